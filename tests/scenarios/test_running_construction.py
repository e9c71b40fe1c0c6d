"""Building a running scenario: the option checks in their order, solver names."""

import os

import pytest

from brantle.blackbox import (BlackBox, DockerEnforcer, ExecutionConstraints, OzuBlackBox,
                              PythonBlackBox, RunSolver, SystemBlackBox)
from brantle.running import RunningScenario


@pytest.fixture
def here(tmp_path, monkeypatch):
    """A folder with tasks, submit scripts and solver programs, made current."""
    monkeypatch.chdir(tmp_path)
    for name in ("a.cnf", "b.cnf"):
        (tmp_path / name).write_text("p cnf 1 1\n1 0\n")
    (tmp_path / "link.cnf").symlink_to(tmp_path / "a.cnf")
    (tmp_path / "inst").mkdir()
    for name, mode in (("sub.sh", 0o755), ("noexec.sh", 0o644)):
        (tmp_path / name).write_text("#!/bin/sh\n")
        (tmp_path / name).chmod(mode)
    for folder, names in (("twins", ["glucose-4.1", "glucose_4.2"]), ("withdir", ["s1"]),
                          ("bin", ["my solver.sh", "unbuffer"]), ("a", ["solver"]),
                          ("b", ["solver"])):
        (tmp_path / folder).mkdir()
        for name in names:
            (tmp_path / folder / name).write_text("#!/bin/sh\n")
            (tmp_path / folder / name).chmod(0o755)
    (tmp_path / "withdir" / "sub").mkdir()
    return tmp_path


def runsolver_stub():
    # Construction only needs some executable for the enforcer.
    return RunSolver(path="/bin/true")


def build(**overrides):
    kwargs = dict(tasks=["a.cnf"], submit_file="sub.sh",
                  constraints=ExecutionConstraints(enforcer=runsolver_stub()),
                  solvers={"s": "/bin/true"}, unbuffer=False)
    kwargs.update(overrides)
    return RunningScenario(**kwargs)


def docker():
    return ExecutionConstraints(enforcer=DockerEnforcer())


REFUSED = [
    (dict(tasks="nomatch/*.cnf"), ValueError,
     "Glob does not match any files, no tasks given to RunningScenario"),
    (dict(tasks="in*"), ValueError,
     "Glob does not match any files, no tasks given to RunningScenario"),
    (dict(tasks=[]), ValueError, "No tasks given to RunningScenario"),
    (dict(tasks=["a.cnf", "./a.cnf"]), ValueError, "Repeated task a.cnf"),
    (dict(tasks=["a.cnf", "link.cnf"]), ValueError, "Repeated task link.cnf"),
    (dict(tasks=["inst/"]), IsADirectoryError, "task inst is a directory"),
    (dict(tasks=["x.cnf"]), FileNotFoundError, "task x.cnf not found"),
    (dict(tasks=["x.cnf"], seeds="1"), FileNotFoundError, "task x.cnf not found"),
    (dict(seeds="1"), TypeError, "seeds must be either an integer or a list"),
    (dict(seeds=None), TypeError, "seeds must be either an integer or a list"),
    (dict(seeds=[3, 1, 3]), ValueError, "Repeated seed found"),
    (dict(submit_file="inst"), ValueError, "Submitter file does not exist: {here}/inst"),
    (dict(submit_file="noexec.sh"), PermissionError,
     "Submitter must be executable ({here}/noexec.sh)"),
    (dict(slots=2.0), TypeError, "slots must be an integer value"),
    (dict(slots=0), ValueError, "slots must be strictly larger than 0"),
    (dict(working_dir="missing"), FileNotFoundError, "working_dir must be an existing directory"),
    (dict(working_dir="a.cnf"), NotADirectoryError, "working_dir must be a directory"),
    (dict(unbuffer="yes"), ValueError, "Expected unbuffer parameter to be of type bool"),
    (dict(solvers=None), ValueError,
     "Solvers parameter should be either a glob string or a list or a dictionary"),
    (dict(solvers=("/bin/true",)), ValueError,
     "Solvers parameter should be either a glob string or a list or a dictionary"),
    (dict(solvers=[len]), ValueError,
     "Solvers should be strings or blackbox object/class or a function"),
    (dict(solvers={"s": 3}), ValueError,
     "Solvers should be strings or blackbox object/class or a function"),
    (dict(solvers=[]), ValueError, "Dictionary passed without solvers"),
    (dict(solvers={}), ValueError, "Dictionary passed without solvers"),
    (dict(solvers={1: "/bin/true"}), ValueError, "Solvers keys should be strings"),
    (dict(solvers={"b": BlackBox()}), ValueError,
     "Blackboxes passed to running need to inherit either from SystemBlackBox or PythonBlackBox"),
    (dict(solvers="twins/*"), ValueError, "Repeated solver name: glucose4"),
    (dict(solvers="withdir/*"), PermissionError, "All solvers must be executable"),
    (dict(solvers={"a,b": "/bin/true"}), ValueError, "Solver names cannot have commas"),
    (dict(solvers={"a b": "/bin/true"}), ValueError, "Solver names cannot have spaces"),
    (dict(solvers=["bin/my solver.sh"]), ValueError, "Solver names cannot have spaces"),
    (dict(solvers={"a/b": "/bin/true"}), ValueError, "Solver names cannot have slashes"),
    (dict(solvers={"/abs": "/bin/true"}), ValueError, "Solver names cannot have slashes"),
    (dict(solvers={"..": "/bin/true"}), ValueError, "Solver names cannot be '..'"),
    (dict(constraints=None), TypeError,
     "Expected constraints to be ExecutionConstraints, found <class 'NoneType'>"),
    (dict(constraints=None, solvers=[len]), ValueError,
     "Solvers should be strings or blackbox object/class or a function"),
    (dict(timestamp="cpu"), ValueError,
     "Expected timestamp parameter to be one of [True, False, 'brantle', 'runsolver']"),
    (dict(timestamp="runsolver", constraints=docker()), ValueError,
     "Timestamp parameter is runsolver but runsolver is not enabled"),
    (dict(solvers="nothing/*"), ValueError, "No solvers detected in RunningScenario"),
    (dict(solvers="nothing/*", timestamp="runsolver", constraints=docker()), ValueError,
     "Timestamp parameter is runsolver but runsolver is not enabled"),
]


@pytest.mark.parametrize("overrides, kind, message", REFUSED)
def test_refused_options_in_order(here, overrides, kind, message):
    with pytest.raises(kind) as info:
        build(**overrides)
    assert str(info.value) == message.format(here=here)


def test_non_ascii_name_is_refused_with_the_encoding_error_as_cause(here):
    with pytest.raises(ValueError, match="^Solver names must be ascii$") as info:
        build(solvers={"é": "/bin/true"})
    assert isinstance(info.value.__cause__, UnicodeEncodeError)


def test_unbuffer_missing_from_path(here, monkeypatch):
    monkeypatch.setenv("PATH", str(here / "inst"))
    with pytest.raises(ValueError) as info:
        build(unbuffer=True)
    assert str(info.value) == (
        "Expected to find unbuffer in PATH.\nPlease add unbuffer to the path or provide a path "
        "to it. You may also disable it entirely")


def test_unbuffer_found_through_a_relative_path_entry_is_stored_absolute(here, monkeypatch):
    monkeypatch.setenv("PATH", "bin")
    assert build(unbuffer=True).unbuffer == str(here / "bin" / "unbuffer")
    assert build(unbuffer=None).unbuffer is None


def top_level_solver(instance, seed):
    return 0


@pytest.mark.parametrize("solvers, names", [
    # A later element with the same name wins and keeps the first place.
    (["a/solver", "/bin/true", "b/solver"], ["solver", "true"]),
    ([SystemBlackBox(["/bin/true"]), SystemBlackBox(["/bin/false"])], ["SystemBlackBox"]),
    ([lambda i, s: 0, top_level_solver, PythonBlackBox], ["<lambda>", "top_level_solver",
                                                         "PythonBlackBox"]),
    ({"a..b": "/bin/true", "": "/bin/true", ".": "/bin/true"}, ["a..b", "", "."]),
    ("twins/glucose-4*", ["glucose4"]),
    ({"ozu": OzuBlackBox}, ["ozu"]),
])
def test_solver_forms_and_names(here, solvers, names):
    scenario = build(solvers=solvers)
    assert list(scenario.solvers) == names
    assert scenario.runnables == scenario.solvers


def test_solver_runnables(here):
    box = SystemBlackBox(["/bin/true"])
    scenario = build(solvers={"path": "a/solver", "fn": top_level_solver, "box": box,
                              "cls": PythonBlackBox})
    path = scenario.solvers["path"]
    assert isinstance(path, SystemBlackBox)
    assert path.arguments == [str(here / "a" / "solver"), SystemBlackBox.Instance,
                              SystemBlackBox.Seed]
    assert isinstance(scenario.solvers["fn"], PythonBlackBox)
    assert scenario.solvers["fn"].fn is top_level_solver
    assert scenario.solvers["box"] is box
    assert scenario.solvers["cls"] is PythonBlackBox
    assert build(solvers=["a/solver", "b/solver"]).solvers["solver"].arguments[0] == str(
        here / "b" / "solver")


def test_paths_are_kept_absolute(here):
    scenario = build(tasks="[ab].cnf", logs="out", working_dir="inst", seeds=5)
    assert sorted(scenario.tasks) == [str(here / "a.cnf"), str(here / "b.cnf")]
    assert scenario.submit_file == str(here / "sub.sh")
    assert scenario.logs == str(here / "out")
    assert scenario.working_dir == str(here / "inst")
    assert scenario.seeds == [5]
    with pytest.raises(ValueError, match="^Scenario directory not yet defined for this scenario$"):
        build().logs


@pytest.mark.parametrize("given, docker_enforcer, mode, time_types", [
    (True, False, "runsolver", ["cpu", "wall"]),
    (True, True, "brantle", ["wall"]),
    (False, False, False, []),
    ("brantle", False, "brantle", ["wall"]),
    ("runsolver", False, "runsolver", ["cpu", "wall"]),
])
def test_timestamp_resolution(here, given, docker_enforcer, mode, time_types):
    constraints = docker() if docker_enforcer else ExecutionConstraints(enforcer=runsolver_stub())
    scenario = build(timestamp=given, constraints=constraints)
    assert scenario.timestamp == mode and type(scenario.timestamp) is type(mode)
    assert scenario._get_time_types() == time_types
    if not docker_enforcer:
        # The caller's own RunSolver now stamps every run.
        assert constraints.enforcer.timestamp is (mode == "runsolver")


def test_timestamp_that_only_equals_true_stays_unresolved(here):
    scenario = build(timestamp=1)
    assert scenario.timestamp == 1
    with pytest.raises(ValueError, match="^Unexpected timestamp value$"):
        scenario._get_time_types()


def test_output_files(here, tmp_path):
    long_name = "uf250-1065_085_hard_instance_v2.cnf"
    (here / "d").mkdir()
    for i in range(5):
        (here / "d" / ("t%d.cnf" % i)).write_text("")
    (here / "d" / long_name).write_text("")
    tasks = ["d/t%d.cnf" % i for i in range(4)] + ["d/" + long_name, "a.cnf"]
    scenario = build(tasks=tasks, solvers={"glucose": "/bin/true"}, logs="L")
    out, err = scenario._output_files(4, 7, "glucose")
    assert out == here / "L" / "output" / "glucose" / "uf250-1065_085_hard_instance_v_7_4.o"
    assert err == here / "L" / "error" / "glucose" / "uf250-1065_085_hard_instance_v_7_4.e"
    assert scenario._output_files(5, 1, "glucose")[0].name == "a.cnf_1_5.o"
