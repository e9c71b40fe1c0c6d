import os
import re
import shutil
from pathlib import Path

import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.running import ParsingInfo

pytestmark = pytest.mark.runsolver

DATA = Path(__file__).parent / "data"
STAMPED = re.compile(r"^(\d+\.\d+)/(\d+\.\d+)\s*(.*)$")


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


@pytest.fixture
def rs(runsolver_path):
    return RunSolver(path=runsolver_path)


def run_limited(rs, arguments, **limits):
    box = SystemBlackBox(arguments, constraints=ExecutionConstraints(rs, **limits))
    box.run("i")
    assert rs.tmp_watcher is None and rs.watcher_path is None
    return box, box.completed_enforcer


def test_cpu_hog_stopped_at_its_cpu_limit(rs, recorder):
    # The wall limit only bounds the test should the CPU limit not hold; it
    # is far off so that a loaded machine, where the hog gets a small share
    # of a core, still reaches the CPU limit first.
    box, report = run_limited(rs, [recorder, "spin"], s_cpu_time=1, s_wall_time=120)
    assert report["max_cpu_time"] is not None and report["max_wall_time"] is None
    assert report["max_mem"] is None
    # Killed by a signal: runsolver writes no child status.
    assert report["solver_status"] is None and box.returncode is None
    # Processor time, which a loaded machine does not stretch.
    assert 0.9 <= report["cpu_time"] < 5
    assert 0 < report["usr_time"] <= report["cpu_time"]


def test_sleeper_and_its_children_stopped_at_the_wall_limit(rs, recorder, tmp_path):
    pidfile = tmp_path / "pid"
    # The grandchild shows that the whole tree goes, not only runsolver's child.
    box, report = run_limited(
        rs, ["/bin/sh", "-c", f"{recorder} pidfile:{pidfile} sleep:60 & wait"], s_wall_time=1)
    assert report["max_wall_time"] is not None and report["max_cpu_time"] is None
    assert report["wall_time"] >= 0.9
    # The shell outlives its killed children by a moment (the tree goes bottom up).
    assert box.returncode == report["solver_status"]
    assert gone(int(pidfile.read_text()))


@pytest.mark.parametrize("limit", ["s_virtual_memory", "s_real_memory"])
def test_memory_hog_stopped_and_reported(rs, recorder, tmp_path, limit):
    pidfile = tmp_path / "pid"
    box, report = run_limited(rs, [recorder, "pidfile:" + str(pidfile), "hog"],
                              **{limit: "100 M"}, s_wall_time=30)
    assert report["max_mem"] == 100
    assert report["max_wall_time"] is None
    assert box.returncode is None and gone(int(pidfile.read_text()))


def test_exit_status_and_anonymous_watcher(rs, recorder):
    box, report = run_limited(rs, [recorder, "out:hello", "exit:3"], s_wall_time=10)
    assert box.returncode == 3 and report["solver_status"] == 3
    assert list(report) == ["solver_status", "max_cpu_time", "max_wall_time", "max_mem",
                            "wall_time", "cpu_time", "usr_time"]
    assert report["max_wall_time"] is None and report["wall_time"] is not None
    args = box.completed.args
    assert args[0] == rs.path and args[1:3] == ["-W", "10"]
    watcher = args[args.index("-w") + 1]
    assert re.fullmatch(rf"/proc/{os.getpid()}/fd/\d+", watcher)
    assert "hello\n" in box.stdout


def test_named_watcher_is_read_then_deleted(runsolver_path, recorder, tmp_path):
    watcher = tmp_path / "report.txt"
    rs = RunSolver(path=runsolver_path, watcher_path=str(watcher))
    for status in (0, 5):
        box, report = run_limited(rs, [recorder, f"exit:{status}"], s_cpu_time=10)
        assert box.returncode == report["solver_status"] == status
        assert not watcher.exists() and rs.user_watcher_path == watcher


def test_timestamped_lines(runsolver_path, recorder):
    rs = RunSolver(path=runsolver_path, timestamp=True, delay=0)
    box, report = run_limited(rs, [recorder, "out:s SATISFIABLE", "err:on stderr"],
                              s_wall_time=10)
    assert box.completed.args[3:7] == ["-d", "0", "--timestamp", "-w"]
    lines = [STAMPED.match(line) for line in box.stdout.splitlines()]
    stamped = [m.group(3) for m in lines if m]
    assert stamped == ["s SATISFIABLE", "on stderr"]
    assert report["solver_status"] == 0


def test_disabled_constraints_keep_the_last_report(rs, recorder):
    box, report = run_limited(rs, [recorder, "exit:2"], s_wall_time=10)
    box.run("i", constraints=SystemBlackBox._DISABLE_CONSTRAINTS)
    assert box.completed.args == [recorder, "exit:2"] and box.returncode == 2
    assert box.completed_enforcer is report


@pytest.mark.parametrize("unbuffer", [False, True])
@pytest.mark.parametrize("instance, status, word", [("sat.cnf", 10, "SATISFIABLE"),
                                                     ("unsat.cnf", 20, "UNSATISFIABLE")])
def test_cadical_output_parsed(rs, unbuffer_path, instance, status, word, unbuffer):
    cadical = shutil.which("cadical")
    if cadical is None:
        message = "Debian's cadical is not installed"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    box = SystemBlackBox(["cadical", SystemBlackBox.Instance, "--seed=" + SystemBlackBox.Seed],
                         unbuffer=unbuffer,
                         constraints=ExecutionConstraints(rs, s_wall_time=30),
                         parsing_info=ParsingInfo.from_template("sat", "auto"))
    box.run(DATA / instance, seed=4)
    assert box.returncode == status and box.completed_enforcer["solver_status"] == status
    assert box.completed.args[-2:] == [str(DATA / instance), "--seed=4"]
    assert (unbuffer_path in box.completed.args) == unbuffer
    assert box.sat == word
    if status == 10:
        clauses = [[1, 2], [-1, 3], [-2, -3], [1, -3]]
        model = set(box.model)
        assert all(any(lit in model for lit in clause) for clause in clauses)
        assert sorted(map(abs, box.model)) == [1, 2, 3]


def test_spawn_leaves_the_child_and_the_watcher_to_the_caller(rs, recorder):
    import signal

    from brantle.blackbox import BlackBoxRedirection as R

    box = SystemBlackBox([recorder, "out:a", "err:b", SystemBlackBox.Seed],
                         constraints=ExecutionConstraints(rs, s_wall_time=10))
    child, files = box._spawn_subprocess(instance="/x.cnf", seed=None, constraints=box.constraints,
                                         stdout=R.Default, stderr=R.Process, text=False)
    try:
        assert files == [] and signal.getsignal(signal.SIGINT) is signal.default_int_handler
        assert rs.tmp_watcher is not None and child.args[-1] == "1"
        output = child.stdout.read()
        assert child.wait(timeout=30) == 0
        assert b"a\n" in output and b"b\n" not in output
        assert rs.parse_exit(child.returncode)[0] == 0
    finally:
        child.stdout.close()
        rs.delete_watcher_file()
    assert box.completed is None
