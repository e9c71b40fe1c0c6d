"""
How a stop signal reaches a child: the one rule that the job runner, the
black boxes and the Ozu tool's container loop share.

While a child runs, the signals that would stop this process are taken over
(:class:`Forwarding`) and passed on to the child, and the handlers found are
put back afterwards. Which signals may be taken over is decided here and
nowhere else (:func:`takes`):

- a handler set outside Python reads as None and could not be put back, so
  such a signal is left alone;
- an ignored signal stays ignored: someone meant it (nohup's SIGHUP) -- but
  for SIGINT, which a shell hands every background command ignored without
  anyone asking; a job started that way must still stop on Ctrl-C.

A run stopped by SIGTERM or SIGHUP then ends its caller as that signal would
have (:meth:`Forwarding.end_caller`): a program told to stop does not go on
to its next run.

The rest of the module stops a run's whole tree. The child is runsolver,
unbuffer or the solver itself, and none of them keeps what it starts in one
process group: runsolver moves its command into a group of its own and
unbuffer puts the solver in a session of its own behind a terminal. So the
processes of a run are found as the child and its descendants, read from
``/proc``. Descendants alone are not enough either: a process whose parent
dies is handed to init (a shell's solver when the shell dies of the signal,
a helper that forked twice to leave it), so a child started as the leader of
a process group of its own also has every process of that group counted as
its run's. A process that makes a session of its own (setsid) leaves the
group at once and the tree when its parent dies; unless a look at the tree
saw it before, it is then out of reach (only cgroups would hold it). Every
process is named by its pid and its start time, so that a pid taken over by
an unrelated process is never signalled, and one that ends while it is being
read simply no longer counts.

The module lives with the black boxes, not with the experiments, because the
black boxes and the Ozu tool use it and must load without loading the
experiment layer (which loads them); it imports nothing of brantle.
"""

import os
import select
import signal
import subprocess
import sys
import threading
import time
from typing import Dict, Iterable, List, Set, Tuple

Process = Tuple[int, int]  # (pid, start time in clock ticks since boot)

# The signals that tell a program to stop.
STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
# Those that, once the child has stopped, stop the caller too; SIGINT only
# stops the child, and the caller decides what follows (a configurator's
# wrapper still reports the run).
ENDS_CALLER = (signal.SIGTERM, signal.SIGHUP)
# Seconds a child told to stop gets to end on its own before whatever of
# its tree still runs is killed (an enforcer may ask for another grace).
STOP_GRACE = 8.0
# Python runs a signal's handler between two steps of its main thread, so a
# signal that comes just as the main thread enters a blocking call, or whose
# call the kernel restarts, is acted on only once the call returns: for a
# solver that runs for hours, hours later. A run's waits therefore block for
# this many seconds at most before they look again.
SLICE = 0.1


def takes(signum: int, handler) -> bool:
    """
    Whether a run may take ``signum`` over from its current ``handler``
    (``signal.getsignal``): not a handler set outside Python (None), and not
    an ignored signal other than SIGINT.
    """
    if handler is None:
        return False
    if handler == signal.SIG_IGN:
        return signum == signal.SIGINT
    return True


class Forwarding:
    """
    While entered (on the main thread), the ``signals`` that :func:`takes`
    allows are caught and handed to ``forward(signum)``, which passes them on
    to the child; leaving puts back every handler that was found, whatever
    happened.

    :param signals: the signal numbers to take over.
    :param forward: the handler that passes a signal on, called as
        ``forward(signum, frame)``.
    """

    def __init__(self, signals: Iterable[int], forward):
        self.signals = tuple(signals)
        self.forward = forward
        self.received: List[int] = []
        self._previous: Dict[int, object] = {}

    @property
    def signum(self):
        """The first signal taken over, or None."""
        return self.received[0] if self.received else None

    def __enter__(self):
        try:
            for signum in self.signals:
                current = signal.getsignal(signum)
                if takes(signum, current):
                    signal.signal(signum, self._handler)
                    self._previous[signum] = current
        except BaseException:
            self.restore()
            raise
        return self

    def __exit__(self, *exc):
        self.restore()
        return False

    def _handler(self, signum, frame):
        self.received.append(signum)
        self.forward(signum, frame)

    def restore(self):
        """Put back the handlers found (done on leaving; safe to repeat)."""
        while self._previous:
            signum, handler = self._previous.popitem()
            signal.signal(signum, handler)

    def end_caller(self):
        """
        After the run, with the handlers found back in place: when SIGTERM or
        SIGHUP stopped it, send that signal to this process again, so that the
        program ends as the signal ends it -- or, when the caller installed a
        Python handler for it, that handler runs and this returns.
        """
        for signum in self.received:
            if signum in ENDS_CALLER:
                _raise(signum)
                return

    def pass_on(self):
        """
        After a run that never started its child, with the handlers found
        back in place: the first stop signal taken acts on this process as
        it would have without the run (SIGINT too: Python's handler raises
        KeyboardInterrupt).
        """
        for signum in self.received:
            if signum in STOP_SIGNALS:
                _raise(signum)
                return


def _raise(signum):
    if signal.getsignal(signum) == signal.SIG_DFL:
        # The default action ends the process without Python's clean-up:
        # what the caller printed must not be lost.
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (AttributeError, OSError, ValueError):
                pass
    signal.raise_signal(signum)


def dies_with_parent(signum: int = signal.SIGTERM):
    """
    A function for a child's ``preexec_fn``: the child gets ``signum`` when
    this process ends, even by SIGKILL (Linux's parent-death signal), so a
    job never outlives its runner. None where the call is not available.
    Made here, before the fork: the child only calls it.
    """
    import ctypes  # here: only the job runner needs it

    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None
    parent = os.getpid()

    def setup():
        prctl(1, int(signum), 0, 0, 0)  # PR_SET_PDEATHSIG
        if os.getppid() != parent:
            # The parent died before the call took effect.
            os.kill(os.getpid(), signum)

    return setup


def _stat(pid: int):
    """(state, parent pid, process group, start time) of ``pid``, a zombie
    too, or None once it can no longer be read."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    # The command name may hold blanks and parentheses; the fields after it
    # start behind the last ')'. A process that ends while it is read may
    # leave nothing to parse.
    fields = data[data.rfind(b")") + 2:].split()
    try:
        return fields[0], int(fields[1]), int(fields[2]), int(fields[19])
    except (IndexError, ValueError):
        return None


def _read_stat(pid: int):
    """(parent pid, process group, start time) of ``pid``, or None once it is gone."""
    stat = _stat(pid)
    if stat is None or stat[0] in (b"Z", b"X"):
        return None
    return stat[1:]


def process_table() -> Dict[int, Tuple[int, int, int]]:
    """Every running process: pid to (parent pid, process group, start time)."""
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _read_stat(int(name))
            if stat is not None:
                table[int(name)] = stat
    return table


def processes_of(roots: Iterable[Process], groups: Iterable[Process] = ()) -> Set[Process]:
    """
    The processes among ``roots`` that still run, and those of the process
    ``groups`` (each named by its leader, which may have ended), with all
    their descendants.
    """
    table = process_table()
    children: Dict[int, List[int]] = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    todo = [pid for pid, start in roots if pid in table and table[pid][2] == start]
    for leader, born in groups:
        # A group's number stays taken while a member runs, and every member
        # started after the leader that made the group.
        todo.extend(pid for pid, (_, group, start) in table.items()
                    if group == leader and start >= born)
    found = set()
    while todo:
        pid = todo.pop()
        process = (pid, table[pid][2])
        if process in found:
            continue
        found.add(process)
        todo.extend(children.get(pid, ()))
    return found


def children_of(pid: int) -> Set[Process]:
    """The running children of ``pid``."""
    return {(child, stat[2]) for child, stat in process_table().items() if stat[0] == pid}


def adopt_orphans() -> bool:
    """
    Make this process the one that orphans among its descendants are handed
    to (Linux's child subreaper), instead of init, so that a process left
    behind by a dead runsolver or unbuffer is still found as this process's
    child. Returns whether that worked.
    """
    import ctypes  # here: only a job runner needs it, not every black box

    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        return False


def process(pid: int) -> Process:
    """``pid`` named with its start time (0 when it has already ended)."""
    stat = _read_stat(pid)
    return pid, stat[2] if stat is not None else 0


def _signal(proc: Process, signum: int) -> bool:
    stat = _read_stat(proc[0])
    if stat is None or stat[2] != proc[1]:
        return False
    try:
        os.kill(proc[0], signum)
    except OSError:
        return False
    return True


def kill_all(roots: Iterable[Process], groups: Iterable[Process] = ()):
    """
    Kill ``roots``, the processes of ``groups`` (as :func:`processes_of`
    finds them) and everything they started. The whole tree is stopped
    first (SIGSTOP), again until two looks in a row find no new process, so
    that nothing can fork away between the look and the kill; then each
    process, and the process group of each one that leads its own, gets
    SIGKILL.
    """
    own = {os.getpid(), os.getpgrp()}
    roots = set(roots)
    groups = tuple(groups)
    stopped: Set[Process] = set()
    quiet = 0
    for _ in range(20):
        tree = {p for p in processes_of(roots | stopped, groups) if p[0] not in own}
        fresh = tree - stopped
        if not fresh:
            # A look lists /proc first and reads each process after: one that
            # forks and exits in between hides its child from that look, so
            # only a second look that finds nothing new settles it.
            quiet += 1
            if quiet == 2:
                break
            continue
        quiet = 0
        for proc in fresh:
            _signal(proc, signal.SIGSTOP)
        stopped |= fresh
    for proc in stopped:
        # Read before the kill: a killed process soon shows no group.
        stat = _read_stat(proc[0])
        leads = stat is not None and stat[2] == proc[1] and stat[1] == proc[0]
        if _signal(proc, signal.SIGKILL) and leads:
            try:
                os.killpg(proc[0], signal.SIGKILL)
            except OSError:
                pass


class Stopper:
    """
    Passes the signals taken over for a run on to its child, and stops the
    run's whole tree when one of them is a stop signal: the child gets it
    (through ``translate``), up to ``grace`` seconds to end, and then
    whatever of the tree still runs is killed -- at once when the child
    itself has ended, since nothing is left to stop the rest (a solver
    whose shell died, a command whose enforcer died before it could act).
    The tree is the child's descendants, read when the stop signal came and
    again while the grace runs, so that a process whose parent died is
    still found, and, when the child was started as the leader of a process
    group of its own, every process of that group, whenever it left the
    child's tree (a shell's solver, a helper that forked twice). Only the
    child is sent the signal itself. Its :meth:`handler` is the ``forward``
    of a :class:`Forwarding`, which may be entered before the child exists:
    a signal that comes first is kept and passed on by :meth:`attach`.

    :param grace: seconds the child gets to stop on its own.
    :param translate: called with a signal number, returns the one to send
        in its place (an enforcer's ``stop_signal``); None sends it as is.
    :param adopted: the orphans handed to this process (see
        :func:`adopt_orphans`) belong to the run and are killed with it; a
        program that may have other children passes False.
    """

    def __init__(self, grace: float = STOP_GRACE, translate=None, adopted: bool = True):
        self.grace = grace
        self.translate = translate
        self.adopted = adopted
        self.child = None
        self.signum = None
        self._early: List[int] = []
        self._known: Set[Process] = set()
        self._groups: Tuple[Process, ...] = ()
        self._watch = None
        # Reentrant: a second signal may come while the first one's handler
        # is still forwarding.
        self._lock = threading.RLock()

    def attach(self, child):
        """The child has started; the signals that came before reach it now."""
        # Not yet reaped, so readable even if it has already ended.
        stat = _stat(child.pid)
        start = stat[3] if stat is not None else 0
        if stat is not None and stat[2] == child.pid:
            self._groups = ((child.pid, start),)
        self.child = (child.pid, start)
        early, self._early = self._early, []
        for signum in early:
            self._forward(signum)

    def handler(self, signum, frame):
        if self.signum is None and signum in STOP_SIGNALS:
            self.signum = signum
        if self.child is None:
            self._early.append(signum)
        else:
            self._forward(signum)

    def _forward(self, signum):
        if signum in STOP_SIGNALS:
            with self._lock:
                self._known |= processes_of([self.child], self._groups)
                if self._watch is None:
                    self._watch = threading.Thread(target=self._kill_after_grace, daemon=True)
                    self._watch.start()
        if self.translate is not None:
            signum = self.translate(signum)
        _signal(self.child, signum)

    def _kill_after_grace(self):
        # The main thread may be blocked on the child's output, which the
        # run's orphans keep open, so the end is watched here.
        deadline = time.monotonic() + self.grace
        while time.monotonic() < deadline and _signal(self.child, 0):
            time.sleep(0.05)
            with self._lock:
                self._known |= processes_of(self._known | {self.child}, self._groups)
        self.kill()

    def kill(self):
        """Kill what is left of the run now."""
        with self._lock:
            roots = set(self._known)
            if self.adopted:
                roots |= children_of(os.getpid())
            if self.child is not None:
                roots.add(self.child)
        kill_all(roots, self._groups)

    def finish(self):
        """The child has been reaped: kill what it left behind."""
        self.kill()


def wait(child: subprocess.Popen) -> int:
    """
    Wait for ``child`` to end and return its status, as ``child.wait()``, but
    in slices (:data:`SLICE`), so that a signal taken over for the run is
    acted on at once, whenever it comes. The end is seen as it happens.
    """
    try:
        ended = os.pidfd_open(child.pid)
    except (AttributeError, OSError):
        # No process descriptors: Popen's own polling, a little later at the end.
        while True:
            try:
                return child.wait(timeout=SLICE)
            except subprocess.TimeoutExpired:
                pass
    try:
        poller = select.poll()
        poller.register(ended, select.POLLIN)
        while not poller.poll(SLICE * 1000):
            pass
    finally:
        os.close(ended)
    return child.wait()


def communicate(child: subprocess.Popen):
    """``child.communicate()`` in slices, as :func:`wait` waits."""
    if child.stdin is None and child.stdout is None and child.stderr is None:
        wait(child)
        return None, None
    while True:
        try:
            return child.communicate(timeout=SLICE)
        except subprocess.TimeoutExpired:
            pass


def lines(stream):
    """
    The lines of a child's output pipe ``stream`` (bytes, each with its line
    feed; the last one may have none) as they come, read in slices as
    :func:`wait` waits. ``stream`` itself must not have been read from.
    """
    fd = stream.fileno()
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    pending = b""
    while True:
        if not poller.poll(SLICE * 1000):
            continue
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            if pending:
                yield pending
            return
        pieces = (pending + chunk).split(b"\n")
        pending = pieces.pop()
        for piece in pieces:
            yield piece + b"\n"
