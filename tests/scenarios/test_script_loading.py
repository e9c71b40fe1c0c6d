"""Loading a scenario imports the very script that generated it, whatever its
name and whichever other scenarios the same process has loaded."""

import sys
from pathlib import Path

import pytest

from scenario_support import LOCAL_SUBMIT, run

# Every kind of runnable that the pickle stores by a reference into the
# script: a plain function, a tuned function, a black-box class and object.
SCRIPT = """
import sys
from brantle.blackbox import ExecutionConstraints, PythonBlackBox, RunSolver
from brantle.running import RunningScenario
from brantle.tuning import Int, ac

WHO = "this is script {tag}"


def plain(instance, seed):
    print(WHO, "plain", seed, flush=True)


@ac
def tuned(instance, seed, level: Int(1, 9) = 3):
    print(WHO, "tuned", level, flush=True)


class Box(PythonBlackBox):
    def __init__(self):
        super().__init__(plain)


if __name__ == "__main__":
    RunningScenario(tasks=[sys.argv[2]], submit_file={submit!r},
                    solvers={{"plain": plain, "tuned": tuned, "box": Box, "obj": Box()}},
                    seeds=[1], constraints=ExecutionConstraints(enforcer=RunSolver()),
                    unbuffer=False).generate_scenario(sys.argv[1], log=False)
"""

# Loads every scenario named on its command line into this one process, runs
# each runnable of each, then tells whether the module of the script's stem
# is one of the loaded scripts. A module of that name (the standard one, for
# code.py) is imported first, as a debugger or a library would.
LOADER = """if True:
    import importlib, sys
    from brantle.running import RunningScenario

    def by_stem():
        try:
            return importlib.import_module(stem)
        except ImportError:
            return None

    stem, paths = sys.argv[1], sys.argv[2:]
    by_stem()
    loaded = [RunningScenario.load_from_path(p) for p in paths]
    for scenario in loaded:
        for solver in ("plain", "tuned", "box", "obj"):
            scenario.run_raw(solver, "task.cnf", 7)
    scripts = [sys.modules[type(s.runnables["obj"]).__module__] for s in loaded]
    print("stem gives a loaded script:", any(by_stem() is m for m in scripts))
"""


def write_script(folder: Path, name: str, tag: str) -> Path:
    folder.mkdir(parents=True)
    script = folder / name
    script.write_text(SCRIPT.format(tag=tag, submit=str(LOCAL_SUBMIT)))
    return script


@pytest.mark.parametrize("name", ["experiment.py", "code.py", "test.py", "profile.py",
                                  "run-experiment"])
def test_each_scenario_runs_the_script_that_made_it(tmp_path, name):
    task = tmp_path / "task.cnf"
    task.write_text("p cnf 1 1\n1 0\n")
    scenarios = []
    for tag in "ab":
        script = write_script(tmp_path / tag, name, tag)
        scenario = tmp_path / ("exp_" + tag)
        run([sys.executable, script, scenario, task], cwd=tmp_path / tag, check=True)
        scenarios.append(scenario)

    result = run([sys.executable, "-c", LOADER, Path(name).stem, *scenarios], cwd=tmp_path,
                 check=True)
    expected = "".join("this is script %s plain 7\nthis is script %s tuned 3\n"
                       "this is script %s plain 7\nthis is script %s plain 7\n"
                       % (tag, tag, tag, tag) for tag in "ab")
    assert result.stdout.decode() == expected + "stem gives a loaded script: False\n"

    # And the road of a job: the entry point loads the scenario on its own.
    job = run([scenarios[1] / "python_entrypoint.py", scenarios[1], "execute-raw", task, "2",
               "tuned"], cwd=tmp_path, check=True)
    assert job.stdout.decode() == "this is script b tuned 3\n"


# Runs a script as "__main__" with the directory writer replaced by one that
# writes the three files by hand, as earlier releases laid them out.
EARLIER_WRITER = """if True:
    import json, pathlib, pickle, runpy, shutil, sys
    import brantle.abstractscenario.abstractscenario as base

    def write(self, path, write_more=None):
        path = pathlib.Path(path)
        path.mkdir()
        self._scenario_dir = path.resolve()
        main = pathlib.Path(sys.modules["__main__"].__file__).resolve().as_posix()
        (path / "abstract_scenario.json").write_text(
            '{\\n    "module_path": ' + json.dumps(main) + '\\n}')
        template = pathlib.Path(base.__file__).parent / "templates"
        shutil.copyfile(template / "python_entrypoint_template.template",
                        path / "python_entrypoint.py")
        (path / "python_entrypoint.py").chmod(0o744)
        with open(path / "abstract_scenario.pkl", "wb") as f:
            pickle.dump(self, f)
        if write_more is not None:
            write_more(path)

    base.AbstractScenario.generate_abstract_scenario = write
    script = sys.argv[1]
    sys.argv = sys.argv[1:]
    runpy.run_path(script, run_name="__main__")
"""


def test_a_directory_of_the_earlier_layout_loads(tmp_path):
    script = write_script(tmp_path / "src", "experiment.py", "old")
    task = tmp_path / "task.cnf"
    task.write_text("p cnf 1 1\n1 0\n")
    scenario = tmp_path / "old_exp"
    run([sys.executable, "-c", EARLIER_WRITER, script, scenario, task], cwd=tmp_path, check=True)
    assert sorted(p.name for p in scenario.iterdir()) == [
        "abstract_scenario.json", "abstract_scenario.pkl", "python_entrypoint.py", "readme.md"]

    job = run([scenario / "python_entrypoint.py", scenario, "execute-raw", task, "5", "obj"],
              cwd=tmp_path, check=True)
    assert job.stdout.decode() == "this is script old plain 5\n"


FAILING = """
import os
if os.path.exists(os.path.join(os.path.dirname(__file__), "broken")):
    raise RuntimeError("the script is broken")
""" + SCRIPT


def test_a_script_that_is_gone_or_fails_to_import(tmp_path):
    script = tmp_path / "src" / "experiment.py"
    script.parent.mkdir()
    script.write_text(FAILING.format(tag="f", submit=str(LOCAL_SUBMIT)))
    task = tmp_path / "task.cnf"
    task.write_text("p cnf 1 1\n1 0\n")
    run([sys.executable, script, tmp_path / "exp", task], cwd=tmp_path, check=True)

    # A failed first import leaves nothing behind that a second load would
    # take for the loaded script.
    result = run([sys.executable, "-c", """if True:
        import os, sys
        from brantle.running import RunningScenario
        flag = os.path.join(sys.argv[2], "broken")
        open(flag, "w").close()
        try:
            RunningScenario.load_from_path(sys.argv[1])
        except RuntimeError as error:
            print("first:", error)
        os.remove(flag)
        RunningScenario.load_from_path(sys.argv[1]).run_raw("box", "task.cnf", 4)
        """, tmp_path / "exp", script.parent], cwd=tmp_path, check=True)
    assert result.stdout.decode() == "first: the script is broken\nthis is script f plain 4\n"

    script.unlink()
    result = run([sys.executable, "-c", """if True:
        import sys
        from brantle.running import RunningScenario
        try:
            RunningScenario.load_from_path(sys.argv[1])
        except ModuleNotFoundError as error:
            print(error)
        """, tmp_path / "exp"], cwd=tmp_path, check=True)
    assert result.stdout.decode() == (
        "The script that generated this scenario is gone: %s\n" % script.resolve())
