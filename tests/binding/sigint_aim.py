"""Aiming a SIGINT (or an interrupt) at a moment inside a solver call.

A second thread cannot see from the interpreter where the main thread is
inside a call, so these helpers look at what can be seen: the object answers
"Solver is busy in another thread" once the call runs without the
interpreter lock, the kernel tells in /proc which system call a thread
sleeps in and which signals are pending, and the main thread's processor
clock tells how far it got.  Between giving the lock up and arming the SIGINT
guard the main thread runs a few instructions; a signal there does not stop
the call (the interpreter raises KeyboardInterrupt after it), which is why
"busy" alone is not enough to aim a signal at the guard.

Children import this module after `sys.path.insert(0, HERE)`: `prelude()`
gives that line.
"""
import os
import select
import signal
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
BUSY = "Solver is busy in another thread"
# nanosleep, clock_nanosleep, restart_syscall: where the test plug-ins wait.
SLEEPS = {"35", "230", "219"}
# Far more processor time than arming the guard takes, far less than a hard
# solve runs.
WORK = 0.02


def prelude():
    """The first line of a child's code that makes this module importable."""
    return "import sys; sys.path.insert(0, %r)\n" % HERE


def busy(solver):
    """True while another thread is inside a call of solver that runs
    without the interpreter lock."""
    try:
        solver.max_var()
    except TypeError as e:
        return str(e) == BUSY
    return False


def wait_for(condition, what, timeout=50):
    """Polls condition until it holds; AssertionError after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.0005)


def main_sleeping():
    """True when the main thread sleeps in nanosleep (never done by the
    binding itself, only by a plug-in's wait)."""
    with open("/proc/self/task/%d/syscall" % os.getpid()) as f:
        return f.read().split()[0] in SLEEPS


def main_cpu():
    """Processor time the main thread has used, in seconds."""
    return time.clock_gettime(time.pthread_getcpuclockid(threading.main_thread().ident))


def sigint_pending():
    """True while a SIGINT waits for delivery to the process or its main
    thread (the handler has not started yet)."""
    bit = 1 << (signal.SIGINT - 1)
    with open("/proc/self/status") as f:
        masks = [int(line.split()[1], 16) for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    return any(mask & bit for mask in masks)


def wait_inside(solver, work=WORK, timeout=50):
    """Returns once the main thread is surely inside a guarded call of
    solver with the guard armed: the object is busy and the main thread
    either sleeps inside the plug-in or has run work seconds of processor
    time since the object was first seen busy.  Meant for one long call."""
    deadline = time.monotonic() + timeout
    while True:
        wait_for(lambda: busy(solver), "the call to start", max(deadline - time.monotonic(), 0))
        start = main_cpu()
        while busy(solver):
            if main_sleeping() or main_cpu() - start >= work:
                return
            if time.monotonic() > deadline:
                raise AssertionError("gave up waiting for the call to get going")
            time.sleep(0.0005)


def sigint(target=None):
    """Sends SIGINT to the process (or to the thread ident target) and
    returns once it has been delivered, so that a next one comes after the
    handler of this one."""
    if target is None:
        os.kill(os.getpid(), signal.SIGINT)
    else:
        signal.pthread_kill(target, signal.SIGINT)
    wait_for(lambda: not sigint_pending(), "the SIGINT to be delivered")


def sigint_inside(solver, count=1, target=None):
    """From a new thread: once the main thread is inside a call of solver,
    sends count SIGINTs, each once the call is seen going on after the one
    before (target: a thread ident, "self" for the sending thread, or None
    for the process).  Answers the thread; join it after the call."""
    def send():
        try:
            for _ in range(count):
                wait_inside(solver)
                sigint(threading.get_ident() if target == "self" else target)
        except BaseException:
            # The main thread may be stuck in the call: end the child.
            traceback.print_exc()
            os._exit(70)
    thread = threading.Thread(target=send)
    thread.start()
    return thread


class Lines:
    """The lines of a child's output, each awaited up to a deadline."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def next(self, timeout):
        """The next line, or None if none came within timeout seconds."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()
