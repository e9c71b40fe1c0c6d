import os
import pickle
import signal
import sys
from pathlib import Path

import pytest

from brantle.blackbox import DockerEnforcer, ExecutionConstraints, RunSolver
from brantle.blackbox.enforcer import Enforcer, ULimit

TIME_VALUE = ("Invalid human size. Accepted Units: {s, m, h, d, w} without decimals. "
              "Example: '3 s', '10 m', '5 h' etc.")
MEM_VALUE = ("Invalid human size. Accepted Units: {MB or M, GB or G, TB or T} without decimals. "
             "Example: '3 GB'")
TIME_TYPE = "Expected time unit to be a string an integer or None"
MEM_TYPE = "Expected memory size to be a string an integer or None"
NOT_FOUND = ("Expected to find runsolver in PATH.\nPlease add runsolver to the path or provide a "
             "path to it. You may also disable it entirely")


@pytest.fixture
def rs(runsolver_path):
    return RunSolver(path=runsolver_path)


@pytest.mark.parametrize(
    "field, raw, parsed",
    [
        ("s_wall_time", "2 m", 120),
        ("s_wall_time", " 3 D ", 259200),
        ("s_cpu_time", "1w", 604800),
        ("s_wall_time", 90, 90),
        ("s_cpu_time", -5, -5),
        ("s_cpu_time", True, True),
        ("s_real_memory", "4 GB", 4096),
        ("s_real_memory", "3gb", 3072),
        ("s_virtual_memory", "512 MB", 512),
        ("s_virtual_memory", "1 T", 1048576),
        ("s_real_memory", 512, 512),
    ],
)
def test_limits_are_whole_seconds_and_mebibytes(rs, field, raw, parsed):
    c = ExecutionConstraints(rs, **{field: raw})
    assert getattr(c, field) == parsed and getattr(c, "_" + field) is raw
    others = [f for f in ("h_wall_time", "h_cpu_time", "h_virtual_memory", "h_real_memory",
                          "s_wall_time", "s_cpu_time", "s_virtual_memory", "s_real_memory")
              if f != field]
    assert all(getattr(c, f) is None and getattr(c, "_" + f) is None for f in others)
    assert c.enforcer is rs


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"s_wall_time": 1.5}, TypeError, TIME_TYPE),
        ({"s_wall_time": "1.5 h"}, ValueError, TIME_VALUE),
        ({"s_cpu_time": "2 min"}, ValueError, TIME_VALUE),
        ({"s_cpu_time": "-5 s"}, ValueError, TIME_VALUE),
        ({"s_real_memory": "3 KB"}, ValueError, MEM_VALUE),
        ({"s_virtual_memory": [1]}, TypeError, MEM_TYPE),
        # The eight limits are parsed in the constructor's order: the first bad one wins.
        ({"s_real_memory": "x", "h_wall_time": "y"}, ValueError, TIME_VALUE),
        ({"h_wall_time": 10}, TypeError, "RunSolver does not support constraint h_wall_time"),
        ({"h_wall_time": 10, "h_cpu_time": 10}, TypeError,
         "RunSolver does not support constraint h_cpu_time"),
        ({"h_virtual_memory": 10}, TypeError,
         "RunSolver does not support constraint h_virtual_memory"),
    ],
)
def test_bad_constraints(rs, kwargs, error, message):
    with pytest.raises(error) as info:
        ExecutionConstraints(rs, **kwargs)
    assert str(info.value) == message


def test_enforcer_is_mandatory_but_checked_after_the_limits():
    with pytest.raises(ValueError, match="^Enforcer is currently mandatory as part of "
                                         "ExecutionConstraints$"):
        ExecutionConstraints(None, s_wall_time=10)
    with pytest.raises(ValueError) as info:
        ExecutionConstraints(None, s_wall_time="ten")
    assert str(info.value) == TIME_VALUE


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"s_wall_time": 60}, "Ozu does not support constraint s_wall_time"),
        ({"s_wall_time": 1, "h_cpu_time": 1}, "Ozu does not support constraint h_cpu_time"),
        ({"s_real_memory": 1, "h_virtual_memory": 1},
         "Ozu does not support constraint s_real_memory"),
    ],
)
def test_docker_enforcer_admits_hard_wall_and_real_memory_only(kwargs, message):
    c = ExecutionConstraints(DockerEnforcer(), h_wall_time="1 h", h_real_memory="2 GB")
    assert (c.h_wall_time, c.h_real_memory) == (3600, 2048)
    ExecutionConstraints(DockerEnforcer())
    with pytest.raises(TypeError) as info:
        ExecutionConstraints(DockerEnforcer(), **kwargs)
    assert str(info.value) == message


def test_docker_enforcer_has_no_runs():
    d = DockerEnforcer()
    c = ExecutionConstraints(d)
    for call in (lambda: d.format(["a"], c), lambda: d.parse_exit(0), d.get_watcher_file,
                 d.delete_watcher_file):
        with pytest.raises(NotImplementedError) as info:
            call()
        assert str(info.value) == ""


def test_enforcers_missing_an_operation_are_abstract():
    with pytest.raises(TypeError):
        ULimit()

    class Partial(Enforcer):
        def assert_support(self, constraints): pass
        def format(self, args, constraints): pass
        def parse_exit(self, exit_code): pass
        def get_watcher_file(self): pass

    with pytest.raises(TypeError):
        Partial()


def test_runsolver_location(tmp_path, runsolver_path, monkeypatch):
    link = tmp_path / "rs-link"
    link.symlink_to(runsolver_path)
    monkeypatch.chdir(tmp_path)
    # A relative name and a symbolic link both end up as the real absolute path.
    assert RunSolver(path="rs-link").path == str(Path(runsolver_path).resolve())
    assert RunSolver(path=Path("rs-link")).path == str(Path(runsolver_path).resolve())
    monkeypatch.setenv("PATH", os.path.dirname(runsolver_path))
    assert RunSolver().path == str(Path(runsolver_path).resolve())

    plain = tmp_path / "plain"
    plain.write_text("")
    with pytest.raises(ValueError) as info:
        RunSolver(path=str(plain))
    assert str(info.value) == "Expected " + str(plain) + " to be an executable"
    monkeypatch.setenv("PATH", str(tmp_path / "nowhere"))
    with pytest.raises(ValueError) as info:
        RunSolver()
    assert str(info.value) == NOT_FOUND


@pytest.mark.parametrize(
    "limits, options, expected",
    [
        ({"s_cpu_time": 60, "s_wall_time": 120, "s_virtual_memory": 2048,
          "s_real_memory": 1024}, {"delay": 2, "timestamp": True},
         ["-C", "60", "-W", "120", "-M", "2048", "--rss-swap-limit", "1024", "-d", "2",
          "--timestamp"]),
        ({}, {}, []),
        ({}, {"delay": 0}, ["-d", "0"]),
        ({"s_wall_time": "1 m"}, {"delay": 0.5}, ["-W", "60", "-d", "0.5"]),
        ({}, {"delay": 1, "signal": signal.Signals.SIGTERM, "timestamp": True},
         ["-d", "1", "--sig", "SIGTERM", "--timestamp"]),
        ({"s_real_memory": "1 G"}, {"timestamp": 0}, ["--rss-swap-limit", "1024"]),
    ],
)
def test_command_line(runsolver_path, limits, options, expected):
    rs = RunSolver(path=runsolver_path, delay=options.get("delay"),
                   timestamp=options.get("timestamp", False))
    rs.signal = options.get("signal")
    c = ExecutionConstraints(rs, **limits)
    watcher = rs.get_watcher_file()
    try:
        assert watcher == Path(f"/proc/{os.getpid()}/fd/{rs.tmp_watcher.fileno()}")
        args = ["solver", "-x.cnf"]
        command = rs.format(args, c)
        assert command == [rs.path, *expected, "-w", str(watcher), "solver", "-x.cnf"]
        assert args == ["solver", "-x.cnf"]
    finally:
        rs.delete_watcher_file()
    assert rs.tmp_watcher is None and rs.watcher_path is None


REPORT_KEYS = ["solver_status", "max_cpu_time", "max_wall_time", "max_mem", "wall_time",
               "cpu_time", "usr_time"]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Child status: 3\nReal time (s): 1.5\nCPU time (s): 2\nCPU user time (s): 1.25\n",
         {"solver_status": 3, "wall_time": 1.5, "cpu_time": 2.0, "usr_time": 1.25}),
        ("", {}),
        ("Maximum CPU time exceeded: yes\n", {"max_cpu_time": " "}),
        ("Maximum CPU time exceeded:\n", {}),
        ("Maximum wall clock time exceeded: sending SIGTERM then SIGKILL\n",
         {"max_wall_time": " "}),
        ("  Maximum VSize exceeded: 5\n  Real time (s): 3\n", {}),
        ("Maximum VSize exceeded: 5\n", {"max_mem": 5}),
        ("# pid 4 Child status: 0\n", {"solver_status": 0}),
        ("Child status: 1\nChild status: 2\n", {"solver_status": 2}),
        ("Current children cumulated CPU time: 0.09 s\nCPU time (s): 4e-05\n",
         {"cpu_time": 4.0}),
        ("Real time (s): 12", {"wall_time": 12.0}),
        # runsolver 3.4 names no amount; the report then holds the limit passed to it.
        ("Maximum VSize exceeded: sending SIGTERM then SIGKILL\n", {"max_mem": 700}),
        ("Maximum memory exceeded: sending SIGTERM then SIGKILL\n", {"max_mem": 700}),
    ],
)
def test_report(tmp_path, runsolver_path, text, expected):
    watcher = tmp_path / "w.txt"
    rs = RunSolver(path=runsolver_path, watcher_path=str(watcher))
    c = ExecutionConstraints(rs, s_virtual_memory=700, s_real_memory=900)
    assert rs.get_watcher_file() == watcher and rs.tmp_watcher is None
    rs.format(["x"], c)
    watcher.write_text(text)
    status, report = rs.parse_exit(99)
    assert list(report) == REPORT_KEYS
    assert report == {key: expected.get(key) for key in REPORT_KEYS}
    assert status == expected.get("solver_status")
    rs.delete_watcher_file()
    assert not watcher.exists() and rs.watcher_path is None


def test_memory_overrun_takes_the_real_memory_limit_without_a_virtual_one(tmp_path, rs):
    watcher = tmp_path / "w.txt"
    rs.user_watcher_path = watcher
    rs.get_watcher_file()
    rs.format(["x"], ExecutionConstraints(rs, s_real_memory="1 G"))
    watcher.write_text("Maximum memory exceeded: sending SIGTERM then SIGKILL\n")
    assert rs.parse_exit(0)[1]["max_mem"] == 1024
    rs.delete_watcher_file()


def test_named_watcher_never_written(tmp_path, rs):
    rs.user_watcher_path = tmp_path / "never.txt"
    rs.get_watcher_file()
    with pytest.raises(FileNotFoundError):
        rs.parse_exit(0)
    with pytest.raises(FileNotFoundError):
        rs.delete_watcher_file()
    assert rs.watcher_path == tmp_path / "never.txt"


def test_runsolver_pickles_between_runs(rs, tmp_path):
    rs.get_watcher_file()
    rs.delete_watcher_file()
    again = pickle.loads(pickle.dumps(ExecutionConstraints(rs, s_wall_time=5)))
    assert again.s_wall_time == 5 and again.enforcer.path == rs.path
    assert again.enforcer.tmp_watcher is None


def test_loading_the_enforcers_loads_no_running_package():
    import subprocess

    code = ("import sys, brantle.blackbox\n"
            "print('brantle.running' in sys.modules, 'pandas' in sys.modules)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "False False\n"
