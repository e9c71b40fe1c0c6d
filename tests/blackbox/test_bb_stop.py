"""A stopped black-box run leaves nothing behind, whenever the signal comes and
whatever its child does with it."""

import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from brantle.blackbox import childstop
from brantle.blackbox.childstop import STOP_GRACE

from bbhelpers import write_program
from live_processes import live_processes

# Runs one black box whose command sleeps, saying "ready" just before the
# run; prints "returned" if the run returns. The enforcer is runsolver, none
# ("-"), or "dying": a shell that runs the command in the background and dies
# of a stop signal without passing it on. The output is piped to the caller
# or discarded ("null"). An aim "NAME:MS" has the caller send itself that
# signal MS milliseconds after the run starts its child, and write the two
# moments (monotonic clock) on standard error as "spawn T" and "signal T".
CALLER = textwrap.dedent(
    """
    import os, signal, subprocess, sys, threading, time
    from brantle.blackbox import (BlackBoxRedirection, ExecutionConstraints, RunSolver,
                                  SystemBlackBox)
    from brantle.blackbox.enforcer import Enforcer

    class Dying(Enforcer):
        def assert_support(self, constraints):
            pass
        def format(self, args, constraints):
            return ["/bin/sh", "-c", '"$@" & wait', "sh"] + list(args)
        def parse_exit(self, exit_code):
            return exit_code, {}
        def get_watcher_file(self):
            pass
        def delete_watcher_file(self):
            pass

    enforcer, unbuffer, megabytes, output, aim = sys.argv[1:6]
    command = sys.argv[6:]
    # what the caller holds makes its fork slower: the start takes longer
    held = b"\\1" * (int(megabytes) << 20)
    constraints = None
    if enforcer == "dying":
        constraints = ExecutionConstraints(Dying())
    elif enforcer != "-":
        constraints = ExecutionConstraints(RunSolver(path=enforcer), s_wall_time=300)
    box = SystemBlackBox(command, unbuffer=unbuffer if unbuffer != "-" else False,
                         constraints=constraints)
    if aim != "-":
        name, after, *how = aim.split(":")
        if how == ["restart"]:
            # The kernel resumes a wait that the signal interrupts, as it goes
            # on with one the signal came just before: only a wait that looks
            # again by itself acts on the signal before the child ends.
            from brantle.blackbox import childstop
            attach = childstop.Stopper.attach

            def restarting(stopper, child):
                attach(stopper, child)
                signal.siginterrupt(getattr(signal, name), False)

            childstop.Stopper.attach = restarting
        spawning = threading.Event()
        start_child = subprocess.Popen._execute_child

        def execute_child(popen, *args, **kwargs):
            os.write(2, b"spawn %r\\n" % time.monotonic())
            spawning.set()
            return start_child(popen, *args, **kwargs)

        def stop():
            # Blocked here, so that the signal goes to the main thread.
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT,
                                                      signal.SIGHUP])
            spawning.wait()
            time.sleep(float(after) / 1000)
            os.write(2, b"signal %r\\n" % time.monotonic())
            os.kill(os.getpid(), getattr(signal, name))

        subprocess.Popen._execute_child = execute_child
        threading.Thread(target=stop, daemon=True).start()
    print("ready", flush=True)
    box.run("i", stdout=BlackBoxRedirection.Null if output == "null" else
            BlackBoxRedirection.Default)
    print("returned", flush=True)
    """
)


def processes_with(token):
    """The live processes whose command line or environment holds ``token``;
    one that ends meanwhile does not count."""
    found = []
    for pid, words in live_processes():
        seen = b"\0".join(words)
        if token.encode() not in seen:
            try:
                with open("/proc/%d/environ" % pid, "rb") as f:
                    seen = f.read()
            except OSError:
                continue
        if token.encode() in seen:
            found.append((pid, b" ".join(words).decode(errors="replace")))
    return found


def left_behind(token):
    # SIGKILL is not instant: a process of the run gets a moment to vanish,
    # never enough to end on its own (each sleeps five minutes).
    end = time.monotonic() + 5
    while processes_with(token) and time.monotonic() < end:
        time.sleep(0.05)
    return processes_with(token)


def sweep(token):
    for pid, _ in processes_with(token):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


@pytest.fixture
def start_caller(tmp_path):
    """Starts the caller, ``token`` in its environment (and so in that of
    every process of its run); whatever the outcome, nothing of its runs
    survives the test."""
    tokens = []

    def start(enforcer, unbuffer, megabytes, command, token, output="pipe", aim="-"):
        tokens.append(token)
        return subprocess.Popen(
            [sys.executable, "-c", CALLER, enforcer, unbuffer, str(megabytes), output, aim,
             *command],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, BBSTOP_RUN=token))

    yield start
    for token in tokens:
        sweep(token)


def ended(caller, timeout=60):
    # A caller that waits for a child that sleeps five minutes fails here.
    try:
        out, err = caller.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        caller.kill()
        out, err = caller.communicate()
        pytest.fail("the caller did not end: " + err)
    return out, err


# Moments after the caller said "ready": while the child is being started
# (the first milliseconds), while runsolver, unbuffer or the solver start up,
# and once the solver runs.
MOMENTS = [(0.0, 0.002), (0.002, 0.01), (0.01, 0.03), (0.03, 0.15), (0.3, 0.6)]
ROUNDS = 3


@pytest.mark.parametrize("lo, hi", MOMENTS, ids=lambda v: "%gs" % v)
@pytest.mark.parametrize("with_runsolver, with_unbuffer, megabytes", [
    (True, True, 0),
    (True, True, 256),
    (True, False, 0),
    (False, True, 0),
    (False, False, 256),
], ids=["runsolver-unbuffer", "runsolver-unbuffer-256MB", "runsolver", "unbuffer",
        "plain-256MB"])
def test_sigterm_at_any_moment_of_a_run_leaves_nothing(
        start_caller, recorder, runsolver_path, unbuffer_path, tmp_path,
        with_runsolver, with_unbuffer, megabytes, lo, hi):
    chance = random.Random()
    for round_ in range(ROUNDS):
        token = "bbstop-%d-%d" % (os.getpid(), chance.getrandbits(48))
        caller = start_caller(runsolver_path if with_runsolver else "-",
                              unbuffer_path if with_unbuffer else "-", megabytes,
                              [recorder, token, "sleep:300"], token)
        assert caller.stdout.readline() == "ready\n"
        moment = chance.uniform(lo, hi)
        time.sleep(moment)
        caller.send_signal(signal.SIGTERM)
        out, err = ended(caller)
        where = "round %d, SIGTERM %.4f s after ready" % (round_, moment)
        assert caller.returncode == -signal.SIGTERM, (where, err)
        assert out == "", where
        assert left_behind(token) == [], where


def program(path, body):
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)
    return str(path)


# (signal, enforcer, unbuffer, the solver, how the caller ends): a solver
# that ignores the stop signals is killed after the grace (SIGINT only stops
# the run, and the caller goes on); a shell that dies of the signal, or an
# enforcer that does, leaves the solver, which is killed as soon as they
# are gone.
STUBBORN = [
    (signal.SIGTERM, "-", False, "ignoring", -signal.SIGTERM),
    (signal.SIGINT, "-", False, "ignoring", 0),
    (signal.SIGTERM, "-", False, "shell", -signal.SIGTERM),
    (signal.SIGHUP, "-", True, "shell", -signal.SIGHUP),
    (signal.SIGTERM, "dying", False, "solver", -signal.SIGTERM),
]


@pytest.mark.parametrize("signum, enforcer, with_unbuffer, solver, status", STUBBORN,
                         ids=lambda v: v.name if isinstance(v, signal.Signals) else None)
def test_a_child_that_does_not_stop_cannot_hold_its_caller(
        start_caller, recorder, unbuffer_path, tmp_path, signum, enforcer, with_unbuffer,
        solver, status):
    token = "bbstop-%d-%s" % (os.getpid(), tmp_path.name)
    pidfile = tmp_path / "pid"
    run = '%s %s pidfile:%s sleep:300' % (recorder, token, pidfile)
    command = {
        "ignoring": [program(tmp_path / "ignoring.sh", "trap '' TERM INT HUP\nexec " + run + "\n")],
        "shell": [program(tmp_path / "shell.sh", run + "\n")],
        "solver": [recorder, token, "pidfile:" + str(pidfile), "sleep:300"],
    }[solver]
    caller = start_caller(enforcer, unbuffer_path if with_unbuffer else "-", 0, command, token)
    assert caller.stdout.readline() == "ready\n"
    end = time.monotonic() + 60
    while not (pidfile.exists() and pidfile.read_text()):
        assert time.monotonic() < end and caller.poll() is None, "the solver did not start"
        time.sleep(0.01)
    caller.send_signal(signum)
    out, err = ended(caller)
    assert caller.returncode == status, err
    assert out == ("returned\n" if status == 0 else "")
    assert left_behind(token) == []


# Solvers of a run without enforcer or unbuffer that leave processes outside
# the child's tree once the signal has come: a shell dies of it and leaves
# its sleep to init; a helper that forked twice (and ignores the stop
# signals) was never in the tree.
LEAVING = {
    "shell": "sleep 30\n",
    "double-fork": "( sh -c 'trap \"\" TERM INT HUP; sleep 40' & ); sleep 40\n",
}
# Milliseconds after the run starts its child: while it is being started,
# while the shell starts, and once it runs.
AIMS = (0, 1, 2, 4, 8, 50, 300)
STOPS = [(signal.SIGTERM, solver, output, aim)
         for solver in LEAVING for output in ("pipe", "null") for aim in AIMS]
STOPS += [(signal.SIGINT, "double-fork", "pipe", aim) for aim in (2, 300)]
STOPS += [(signal.SIGHUP, "shell", "null", aim) for aim in (2, 300)]


@pytest.mark.parametrize("signum, solver, output, aim", STOPS,
                         ids=lambda v: v.name if isinstance(v, signal.Signals) else str(v))
def test_a_stopped_run_without_enforcer_ends_all_it_started(
        start_caller, tmp_path, signum, solver, output, aim):
    command = [program(tmp_path / "solver.sh", LEAVING[solver])]
    chance = random.Random()
    # The races lie in the first milliseconds; later the run is settled.
    for round_ in range(ROUNDS if aim <= 8 else 1):
        token = "bbstop-%d-%d" % (os.getpid(), chance.getrandbits(48))
        caller = start_caller("-", "-", 0, command, token, output, "%s:%d" % (signum.name, aim))
        out, err = ended(caller)
        now = time.monotonic()
        moments = dict(line.split() for line in err.splitlines()
                       if line.startswith(("spawn ", "signal ")))
        assert "signal" in moments, err
        signalled = float(moments["signal"])
        where = "round %d, %s %.4f s after the spawn" % (
            round_, signum.name, signalled - float(moments["spawn"]))
        assert caller.returncode == (0 if signum == signal.SIGINT else -signum), (where, err)
        assert out == ("ready\nreturned\n" if signum == signal.SIGINT else "ready\n"), where
        assert now - signalled <= STOP_GRACE + 2, where
        assert left_behind(token) == [], where


@pytest.mark.parametrize("output", ["pipe", "null"])
def test_a_stop_signal_the_wait_missed_still_stops_the_run(start_caller, tmp_path, output):
    command = [program(tmp_path / "solver.sh", LEAVING["shell"])]
    token = "bbstop-%d-%d" % (os.getpid(), random.getrandbits(48))
    caller = start_caller("-", "-", 0, command, token, output, "SIGTERM:300:restart")
    out, err = ended(caller)
    now = time.monotonic()
    signalled = float(dict(line.split() for line in err.splitlines()
                           if line.startswith("signal "))["signal"])
    assert caller.returncode == -signal.SIGTERM, err
    assert now - signalled <= STOP_GRACE + 2
    assert left_behind(token) == []


class Missed(Exception):
    pass


@pytest.fixture
def missed_signal():
    """SIGUSR1 raises Missed, and a wait it interrupts goes on in the kernel,
    as one that the signal came just before does; ``send(after)`` sends it
    to this process ``after`` seconds from now."""
    previous = signal.signal(signal.SIGUSR1, lambda signum, frame: _raise_missed())
    signal.siginterrupt(signal.SIGUSR1, False)
    timers = []

    def send(after):
        timer = threading.Timer(after, os.kill, (os.getpid(), signal.SIGUSR1))
        timers.append(timer)
        timer.start()

    yield send
    for timer in timers:
        timer.cancel()
    signal.signal(signal.SIGUSR1, previous)


def _raise_missed():
    raise Missed()


@pytest.mark.parametrize("how", ["wait", "communicate", "lines"])
def test_the_waits_of_a_run_act_on_a_signal_they_would_have_missed(missed_signal, how):
    child = subprocess.Popen(["sleep", "20"], stdout=subprocess.PIPE if how != "wait" else None)
    try:
        missed_signal(0.2)
        begun = time.monotonic()
        with pytest.raises(Missed):
            if how == "lines":
                list(childstop.lines(child.stdout))
            else:
                getattr(childstop, how)(child)
        assert time.monotonic() - begun < 5
    finally:
        child.kill()
        child.wait()
        if child.stdout is not None:
            child.stdout.close()


@pytest.mark.parametrize("written, expected", [
    (b"", []),
    (b"a\nb\n", [b"a\n", b"b\n"]),
    (b"a\r\nb", [b"a\r\n", b"b"]),
    (b"progress\rmore\rdone\n" + b"x" * 200000 + b"\n",
     [b"progress\rmore\rdone\n", b"x" * 200000 + b"\n"]),
], ids=["nothing", "lines", "no-last-feed", "carriage-returns-and-a-long-line"])
def test_lines_of_a_pipe_split_at_line_feeds_only(tmp_path, written, expected):
    data = tmp_path / "out"
    data.write_bytes(written)
    child = subprocess.Popen(["cat", str(data)], stdout=subprocess.PIPE)
    try:
        assert list(childstop.lines(child.stdout)) == expected
    finally:
        child.stdout.close()
        child.wait(timeout=30)


@pytest.fixture
def ending(monkeypatch):
    """``ending(n)`` makes each process, as the stop machinery reads it from
    /proc, end after its first ``n`` reads; it returns the reads counted so
    far, by pid."""
    reads = {}
    real_open = open

    def start(after):
        def ending_open(path, *args, **kwargs):
            words = str(path).split("/")
            if len(words) > 2 and words[1] == "proc" and words[2].isdigit():
                reads[words[2]] = reads.get(words[2], 0) + 1
                if reads[words[2]] > after:
                    raise FileNotFoundError(path)
            return real_open(path, *args, **kwargs)

        monkeypatch.setattr(childstop, "open", ending_open, raising=False)
        return reads

    return start


@pytest.mark.parametrize("after", [1, 2, 3])
def test_the_readers_of_processes_survive_a_process_that_ends_while_they_read(ending, after):
    # A real tree in a group of its own: a shell and its sleep.
    shell = subprocess.Popen(["timeout", "60", "sh", "-c", "sleep 60; :"], process_group=0)
    try:
        root = childstop.process(shell.pid)
        end = time.monotonic() + 30
        while len(childstop.processes_of([root])) < 3:
            assert time.monotonic() < end, "the sleep did not start"
            time.sleep(0.01)
        reads = ending(after)
        childstop.process_table()
        childstop.processes_of([root], [root])
        childstop.children_of(shell.pid)
        childstop.process(shell.pid)
        stopper = childstop.Stopper(adopted=False)
        stopper.attach(shell)
        stopper.kill()
        childstop.kill_all([root], [root])
        assert reads, "the readers no longer read /proc through open"
        # By now every process has ended, as far as the readers can see.
        assert childstop.processes_of([root], [root]) == set()
        assert childstop.children_of(shell.pid) == set()
    finally:
        os.killpg(shell.pid, signal.SIGKILL)
        shell.wait()


def test_a_process_that_forks_and_exits_while_the_stop_looks_cannot_hide_its_child(
        monkeypatch, tmp_path):
    # A run's group of its own: a shell that, once told, starts a sleep in
    # the background and exits.  It is told right after the stop has listed
    # /proc, and the stop's look goes on only once the shell is gone and the
    # sleep runs: the sleep was never listed, its parent is no longer there
    # to be read, and only a further look finds it.
    fifo = tmp_path / "go"
    os.mkfifo(fifo)
    shell = subprocess.Popen(["sh", "-c", 'read x < "$0"; sleep 60 & exit 0', str(fifo)],
                             process_group=0)
    group = childstop.process(shell.pid)
    real_listdir = os.listdir
    told = []

    def listdir(path):
        names = real_listdir(path)
        if path == "/proc" and not told:
            told.append(True)
            with open(fifo, "w") as go:
                go.write("go\n")
            shell.wait(timeout=30)
            end = time.monotonic() + 30
            while not any(pgid == group[0] for _, pgid, _ in childstop.process_table().values()):
                assert time.monotonic() < end, "the sleep did not start"
                time.sleep(0.005)
        return names

    try:
        monkeypatch.setattr(childstop.os, "listdir", listdir)
        childstop.kill_all([group], [group])
        monkeypatch.undo()
        assert told
        end = time.monotonic() + 5
        while any(pgid == group[0] for _, pgid, _ in childstop.process_table().values()):
            assert time.monotonic() < end, "the sleep outlived the stop"
            time.sleep(0.01)
    finally:
        monkeypatch.undo()
        try:
            os.killpg(shell.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if shell.poll() is None:
            shell.wait()
