"""The running command line, as the entry point and the console command see it."""

import sys

import pytest

from scenario_support import run

PRELUDE = """
import os

def show(instance, seed):
    print("args", repr(instance), repr(seed), os.getcwd(), flush=True)
"""

BODY = """
RunningScenario(tasks=[%r, %r], submit_file="/bin/true", solvers={"s1": show, "s2": "/bin/true"},
                seeds=[4, 2], constraints=ExecutionConstraints(enforcer=RunSolver(path="/bin/true")),
                unbuffer=False).generate_scenario(scenario_dir)
"""

CONSOLE = ("import sys; from brantle.running.runner import running_cli_entrypoint; "
           "sys.argv[0] = 'brantle-running'; running_cli_entrypoint()")


@pytest.fixture
def scenario(experiment):
    tasks = [experiment.instance("t0.cnf"), experiment.instance("t1.cnf")]
    path, _ = experiment.build(BODY % (str(tasks[0]), str(tasks[1])), prelude=PRELUDE)
    experiment.tasks = [str(t.resolve()) for t in tasks]
    return path


@pytest.mark.parametrize("args, message", [
    (["submit", "--over"], "unrecognized arguments: --over"),
    (["clean", "--overwrite"], "unrecognized arguments: --overwrite"),
    (["submit", "--seeds", "1,,2"], "argument --seeds: invalid GenericList value: '1,,2'"),
    (["list"], "the following arguments are required: {solvers,tasks,seeds}"),
    ([], "the following arguments are required: {submit,clean,list,execute,execute-raw}"),
    (["execute", "t0.cnf", "x", "s1"], "argument seed: invalid int value: 'x'"),
])
@pytest.mark.parametrize("way", ["entry point", "console"])
def test_usage_errors(experiment, scenario, args, message, way):
    if way == "console":
        # The console command checks the line before it opens the directory,
        # so a directory without a scenario reports the same usage error.
        empty = experiment.root / "empty"
        empty.mkdir()
        result = run([sys.executable, "-c", CONSOLE, empty, *args], cwd=experiment.root)
    else:
        result = experiment.entry(scenario, *args)
    assert result.returncode == 2
    assert result.stderr.decode().startswith("error: " + message + "\n")
    assert result.stdout.decode().startswith("usage: ")


def test_a_scenario_path_that_is_no_directory(experiment, scenario):
    result = run([scenario / "python_entrypoint.py", "nowhere", "list", "tasks"],
                 cwd=experiment.root)
    assert result.returncode == 1
    assert result.stderr.decode() == "error: nowhere: Not a directory\n"
    assert result.stdout == b""


@pytest.mark.parametrize("component, lines", [
    ("tasks", ["Task 0: {t0}", "Task 1: {t1}"]),
    ("seeds", ["Seed: 4", "Seed: 2"]),
    ("solvers", ["Solver: s1", "Solver: s2"]),
])
def test_list(experiment, scenario, component, lines):
    expected = "".join(line.format(t0=experiment.tasks[0], t1=experiment.tasks[1]) + "\n"
                       for line in lines)
    by_entry = experiment.entry(scenario, "list", component)
    by_console = run([sys.executable, "-c", CONSOLE, scenario.name, "list", component],
                     cwd=experiment.root)
    for result in (by_entry, by_console):
        assert result.returncode == 0, result.stderr
        assert result.stdout.decode() == expected


def test_execute_raw_runs_in_the_starting_directory(experiment, scenario):
    where = experiment.root / "inst"
    result = run([scenario / "python_entrypoint.py", scenario, "execute-raw", "t0.cnf", "7", "s1"],
                 cwd=where)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode() == "args PosixPath('t0.cnf') 7 %s\n" % where
