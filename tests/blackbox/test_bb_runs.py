import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest

from brantle.blackbox import (BlackBoxRedirection as R, DockerEnforcer, ExecutionConstraints,
                              RunSolver, SystemBlackBox)
from brantle.blackbox import bb
from bbhelpers import write_program

OUTPUT = ["out:O1", "err:E1", "out:O2"]


def open_fds():
    return sorted(os.listdir("/proc/self/fd"))


def poll_until(condition, what, seconds=60):
    end = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < end, "gave up waiting for " + what
        time.sleep(0.01)


def proc_status(pid, field):
    """A field of the process's status, None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return next((line.split()[1] for line in f if line.startswith(field + ":")), None)
    except OSError:
        return None


def catches(pid, *signums):
    caught = proc_status(pid, "SigCgt")
    return caught is not None and all(int(caught, 16) & (1 << (signum - 1)) for signum in signums)


def wait_until_forwarding(pidfile, caller):
    """Returns the child's pid once a signal sent to the caller surely
    reaches it: the child wrote its pid file (after setting its handlers),
    the caller put its forwarding handlers in place (it writes pidfile
    + ".forwarding" then), and a runsolver in between catches the two
    signals."""
    poll_until(lambda: os.path.exists(pidfile), "the child to start")
    poll_until(lambda: os.path.exists(pidfile + ".forwarding"), "the caller's handlers")
    child = int(Path(pidfile).read_text())
    parent = proc_status(child, "PPid")
    assert parent is not None, "the child ended before its run was stopped"
    parent = int(parent)
    if parent != caller.pid:
        poll_until(lambda: catches(parent, signal.SIGINT, signal.SIGTERM),
                   "runsolver's signal handlers")
    return child


@pytest.mark.parametrize(
    "stdout, stderr, text, captured, files",
    [
        (R.Default, R.Stdout, True, ("O1\nE1\nO2\n", None), {}),
        (R.Default, R.Default, True, ("O1\nO2\n", "E1\n"), {}),
        (R.Default, R.Null, True, ("O1\nO2\n", None), {}),
        (R.Null, R.Default, True, (None, "E1\n"), {}),
        (R.Default, R.Stdout, False, (b"O1\nE1\nO2\n", None), {}),
        (R.Default, R.Default, False, (b"O1\nO2\n", b"E1\n"), {}),
        ("out.txt", R.Default, True, (None, "E1\n"), {"out.txt": "O1\nO2\n"}),
        ("out.txt", "err.txt", False, (None, None), {"out.txt": "O1\nO2\n", "err.txt": "E1\n"}),
        # One file named twice (even by two spellings) is opened once and keeps both streams.
        ("both.txt", "./both.txt", True, (None, None), {"both.txt": "O1\nE1\nO2\n"}),
        ("out.txt", R.Stdout, True, (None, None), {"out.txt": "O1\nE1\nO2\n"}),
    ],
)
def test_streams(recorder, tmp_path, monkeypatch, stdout, stderr, text, captured, files):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out.txt").write_text("old content that must go away\n" * 3)
    box = SystemBlackBox([recorder, *OUTPUT])
    before = open_fds()
    box.run("i", stdout=stdout, stderr=stderr, text=text)
    assert open_fds() == before
    assert (box.stdout, box.stderr) == captured
    assert box.returncode == 0
    for name, content in files.items():
        assert (tmp_path / name).read_text() == content


@pytest.mark.parametrize(
    "stdout, stderr, out, err",
    [
        (R.Process, R.Process, "O1\nO2\n", "E1\n"),
        (Path("out.txt"), 5, "O1\nO2\n", "E1\n"),     # anything but a member or a str inherits
        (R.Process, R.Stdout, "O1\nE1\nO2\n", ""),
    ],
)
def test_inherited_streams(recorder, tmp_path, monkeypatch, capfd, stdout, stderr, out, err):
    monkeypatch.chdir(tmp_path)
    box = SystemBlackBox([recorder, *OUTPUT])
    box.run("i", stdout=stdout, stderr=stderr)
    assert capfd.readouterr() == (out, err)
    assert (box.stdout, box.stderr) == (None, None)
    assert not (tmp_path / "out.txt").exists()


@pytest.mark.parametrize(
    "ops, returncode",
    [(["exit:3"], 3), (["kill:SIGKILL"], -9), (["kill:SIGTERM"], -15), ([], 0)],
)
def test_exit_statuses_without_constraints(recorder, ops, returncode):
    box = SystemBlackBox([recorder, *ops])
    box.run("i")
    assert box.returncode == returncode and box.completed_enforcer is None


def test_command_and_core_limit(recorder):
    box = SystemBlackBox([recorder, "argv", "core", "--in=" + SystemBlackBox.Instance,
                          SystemBlackBox.Seed])
    box.configured.update({"alpha": 0.5, "flag": True})
    box.run(Path("a.cnf"), seed=9)
    args = ["argv", "core", "--in=a.cnf", "9", "--alpha=0.5", "--flag=True"]
    assert box.completed.args == [recorder, *args]
    assert box.stdout == json.dumps(args) + "\n(0, 0)\n"


def test_unbuffer_gives_the_program_a_terminal(recorder, unbuffer_path):
    box = SystemBlackBox([recorder, "tty", "out:x"], unbuffer=True)
    box.run("i")
    assert box.completed.args[0] == unbuffer_path
    assert box.stdout == "True\nx\n" and box.returncode == 0
    box.unbuffer = False
    box.run("i")
    assert box.stdout == "False\nx\n" and box.completed.args[0] == recorder


def test_program_resolution(tmp_path, monkeypatch):
    box = SystemBlackBox(["true"])
    box.run("i")
    assert box.arguments[0] == subprocess.run(["which", "true"], capture_output=True,
                                              text=True, timeout=30).stdout.strip()
    # A bare name in the working folder runs that file, not the program on PATH.
    write_program(tmp_path / "true", "print('local')\n")
    monkeypatch.chdir(tmp_path)
    box = SystemBlackBox(["true"])
    box.run("i")
    assert box.stdout == "local\n" and box.arguments[0] == str(tmp_path / "true")

    (tmp_path / "plain").write_text("")
    for name in ("plain", "no-such-program-here"):
        with pytest.raises(PermissionError) as info:
            SystemBlackBox([name]).run("i")
        assert str(info.value) == (
            "First parameter of blackbox argument should be an executable.\n"
            "If it is an executable make sure the path/name is correct and you have executable "
            "permissions\nFound the error while trying to execute: " + name)


def test_refused_runs_start_nothing(recorder, tmp_path, runsolver_path):
    rs = RunSolver(path=runsolver_path)
    marker = str(tmp_path / "started")
    box = SystemBlackBox([recorder, "pidfile:" + marker],
                         constraints=ExecutionConstraints(rs, s_wall_time=5))
    with pytest.raises(TypeError, match="^None is not a valid value for instance$"):
        box.run(None)
    with pytest.raises(TypeError, match="^Expected constraints to be an instance of "
                                        "ExecutionConstraints \\(or None\\), but found "
                                        "<class 'str'>$"):
        box.run("i", constraints="5 s")
    with pytest.raises(NotImplementedError):
        box.run("i", constraints=ExecutionConstraints(DockerEnforcer(), h_wall_time=5))
    assert rs.tmp_watcher is None and not os.path.exists(marker)


@pytest.mark.parametrize(
    "arguments, stdout, stderr, error",
    [
        (["out:x", SystemBlackBox.Memory], R.Default, R.Stdout, ValueError),
        (["out:x"], "out.txt", "missing/err.txt", FileNotFoundError),
        (["out:x"], R.Stdout, R.Default, OSError),      # refused by the process start
    ],
)
def test_failed_start_releases_what_it_prepared(recorder, tmp_path, monkeypatch, runsolver_path,
                                                arguments, stdout, stderr, error):
    monkeypatch.chdir(tmp_path)
    for watcher in (None, tmp_path / "w.txt"):
        rs = RunSolver(path=runsolver_path, watcher_path=watcher)
        box = SystemBlackBox([recorder, *arguments],
                             constraints=ExecutionConstraints(rs, s_wall_time=5))
        before = open_fds()
        with pytest.raises(error):
            box.run("i", stdout=stdout, stderr=stderr)
        assert open_fds() == before
        assert rs.tmp_watcher is None and rs.watcher_path is None
        assert box.completed is None


def test_strict_decoding_keeps_the_previous_run(recorder):
    box = SystemBlackBox([recorder, "out:first"])
    box.run("i")
    box.arguments[1:] = ["bytes:ff00fe", "exit:4"]
    before = open_fds()
    with pytest.raises(UnicodeDecodeError):
        box.run("i")
    assert open_fds() == before
    assert box.returncode == 0 and box.stdout == "first\n"
    box.run("i", text=False)
    assert box.stdout == b"\xff\x00\xfe" and box.returncode == 4


def test_results_before_any_run():
    box = SystemBlackBox(["true"])
    for name in ("returncode", "stdout", "stderr"):
        with pytest.raises(ValueError, match="^Run Blackbox before checking for output$"):
            getattr(box, name)


def test_run_off_the_main_thread_starts_no_child(recorder, monkeypatch):
    # The signals are taken over before the child is started, and only the
    # main thread can take them.
    started = []

    class Recording(subprocess.Popen):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            started.append(self)

    monkeypatch.setattr(bb.subprocess, "Popen", Recording)
    errors = []
    box = SystemBlackBox([recorder, "sleep:30"])

    def target():
        try:
            box.run("i")
        except Exception as error:
            errors.append(error)

    thread = threading.Thread(target=target)
    thread.start()
    thread.join(60)
    assert [type(e) for e in errors] == [ValueError] and "main thread" in str(errors[0])
    assert started == [] and box.completed is None
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


CALLER = textwrap.dedent(
    """
    import json, signal, sys, threading, time
    from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox

    recorder, pidfile, runsolver, own = sys.argv[1:5]
    def mine(signum, frame):
        print("caller interrupted " + signal.Signals(signum).name, flush=True)
    if own == "own":
        signal.signal(signal.SIGTERM, mine)
        signal.signal(signal.SIGHUP, mine)
    found = [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]

    def tell_when_forwarding():
        # run() replaces the handlers while its child runs.
        while signal.getsignal(signal.SIGINT) is found[0]:
            time.sleep(0.001)
        open(pidfile + ".forwarding", "w").close()
    threading.Thread(target=tell_when_forwarding, daemon=True).start()
    constraints = None
    if runsolver != "-":
        constraints = ExecutionConstraints(RunSolver(path=runsolver), s_wall_time=30)
    # A program that loops over runs: the first one waits for the signal.
    for argument in ("waitsig:" + pidfile, "out:second"):
        box = SystemBlackBox([recorder, argument], constraints=constraints)
        box.run("i")
        print(json.dumps({
            "stdout": box.stdout, "returncode": box.returncode,
            "report": box.completed_enforcer and box.completed_enforcer["wall_time"] is not None,
            "restored": [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM,
                         signal.SIGHUP)] == found and signal.getsignal(signal.SIGSEGV) is
                         signal.SIG_DFL,
        }), flush=True)
    """
)


def pid_running(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
    except OSError:
        return False
    return state not in (b"Z", b"X")


# (signal, the caller's own handler for SIGTERM and SIGHUP?, how the caller
# ends, what it printed before). SIGINT only stops the child; SIGTERM and
# SIGHUP stop the caller too, once the child is gone, unless the caller
# handles them itself.
STOPS = [
    (signal.SIGINT, False, 0, ["run", "run"]),
    (signal.SIGTERM, False, -signal.SIGTERM, []),
    (signal.SIGHUP, False, -signal.SIGHUP, []),
    (signal.SIGTERM, True, 0, ["caller interrupted SIGTERM", "run", "run"]),
    (signal.SIGHUP, True, 0, ["caller interrupted SIGHUP", "run", "run"]),
]


@pytest.mark.parametrize("signum, own, status, printed", STOPS,
                         ids=lambda v: v.name if isinstance(v, signal.Signals) else None)
@pytest.mark.parametrize("through_runsolver",
                         [False, pytest.param(True, marks=pytest.mark.runsolver)])
def test_a_signal_stops_the_child_and_what_follows_depends_on_it(
        recorder, tmp_path, runsolver_path, signum, own, status, printed, through_runsolver):
    pidfile = str(tmp_path / "pid")
    caller = subprocess.Popen(
        [sys.executable, "-c", CALLER, recorder, pidfile,
         runsolver_path if through_runsolver else "-", "own" if own else "default"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        child = wait_until_forwarding(pidfile, caller)
        caller.send_signal(signum)
        out, err = caller.communicate(timeout=60)
    finally:
        caller.kill()
        caller.wait()
    assert caller.returncode == status, err
    assert not pid_running(child)
    lines = out.splitlines()
    assert [line if line.startswith("caller") else "run" for line in lines] == printed
    if status != 0:
        return
    # runsolver passes every stop on to the command as SIGTERM; without it
    # the child gets the signal itself, and SIGHUP ends the recorder.
    if through_runsolver:
        child_saw = ("got SIGTERM\n", 0)
    elif signum == signal.SIGHUP:
        child_saw = ("", -signal.SIGHUP)
    else:
        child_saw = ("got " + signum.name + "\n", 0)
    first, second = (json.loads(line) for line in lines[-2:])
    assert first == {"stdout": child_saw[0], "returncode": child_saw[1],
                     "report": through_runsolver or None, "restored": True}
    assert second["stdout"] == "second\n" and second["restored"]


def test_a_signal_the_caller_was_started_to_ignore(recorder, tmp_path):
    # A shell's background job starts with SIGINT ignored: a run still
    # passes it on. An ignored SIGTERM was meant, and stays ignored.
    def ignore():
        for signum in (signal.SIGINT, signal.SIGTERM):
            signal.signal(signum, signal.SIG_IGN)

    pidfile = str(tmp_path / "pid")
    caller = subprocess.Popen([sys.executable, "-c", CALLER, recorder, pidfile, "-", "default"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              preexec_fn=ignore)
    try:
        wait_until_forwarding(pidfile, caller)
        caller.send_signal(signal.SIGTERM)
        caller.send_signal(signal.SIGINT)
        out, err = caller.communicate(timeout=60)
    finally:
        caller.kill()
        caller.wait()
    assert caller.returncode == 0, err
    first, second = (json.loads(line) for line in out.splitlines())
    assert first == {"stdout": "got SIGINT\n", "returncode": 0, "report": None,
                     "restored": True}
    assert second["restored"]


def test_run_under_faulthandler(recorder):
    code = textwrap.dedent(
        """
        import faulthandler, signal, sys
        from brantle.blackbox import SystemBlackBox
        box = SystemBlackBox([sys.argv[1], "out:x"])
        box.run("i")
        print(box.stdout.strip(), faulthandler.is_enabled(), signal.getsignal(signal.SIGSEGV))
        """
    )
    done = subprocess.run([sys.executable, "-X", "faulthandler", "-c", code, recorder],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "x True None\n"


def test_class_configuration_becomes_flags(recorder):
    from brantle.tuning import Int

    class Solver(SystemBlackBox):
        config = {"alpha": Int(0, 10, default=3), "beta": Int(0, 10, default=1)}

    Solver.set_default("beta", 4)
    box = Solver([recorder, "argv"])
    box.set("alpha", 8)
    box.run("i")
    assert box.stdout == json.dumps(["argv", "--alpha=8", "--beta=4"]) + "\n"
    assert SystemBlackBox([recorder]).configured == {}
