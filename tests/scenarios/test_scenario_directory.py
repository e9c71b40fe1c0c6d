"""The scenario base: construction, in-process runs, the scenario directory and
loading it back in other processes."""

import json
import os
import stat
import sys
from pathlib import Path

import pytest

from brantle.abstractscenario import AbstractScenario
from brantle.blackbox import (BlackBox, BlackBoxRedirection, ExecutionConstraints,
                              PythonBlackBox, RunSolver, SystemBlackBox)
from scenario_support import LOCAL_SUBMIT, run


def constraints():
    return ExecutionConstraints(enforcer=RunSolver(path="/bin/true"))


def callback(scenario, context):
    pass


class NeedsArguments(BlackBox):
    def __init__(self, x):
        super().__init__()


class NotABox:
    pass


@pytest.mark.parametrize("runnables, given, kind, message", [
    ([], constraints(), ValueError, "Expected runnables as dictionary"),
    ({"a": len}, constraints(), TypeError,
     "Runnable len is neither of [a function OR a blackbox (class OR object)]"),
    ({"a": NotABox}, constraints(), TypeError,
     "Runnable NotABox is neither of [a function OR a blackbox (class OR object)]"),
    ({"a": 3}, constraints(), TypeError,
     "Runnable 3 is neither of [a function OR a blackbox (class OR object)]"),
    ({"a": len}, None, TypeError,
     "Runnable len is neither of [a function OR a blackbox (class OR object)]"),
    ({}, None, TypeError, "Expected constraints to be ExecutionConstraints, found <class 'NoneType'>"),
])
def test_construction_refusals(runnables, given, kind, message):
    with pytest.raises(kind) as info:
        AbstractScenario(runnables=runnables, constraints=given, scenario_entrypoint=callback)
    assert str(info.value) == message


def test_construction_keeps_a_copy_and_accepts_every_kind():
    runnables = {"f": lambda: 0, "cls": BlackBox, "obj": PythonBlackBox(callback)}
    scenario = AbstractScenario(runnables=runnables, constraints=constraints(),
                                scenario_entrypoint=callback)
    runnables["late"] = BlackBox
    assert list(scenario.runnables) == ["f", "cls", "obj"]
    assert scenario.at_creation_cwd == os.getcwd()
    with pytest.raises(ValueError, match="^Scenario directory not yet defined for this scenario$"):
        scenario.scenario_dir
    with pytest.raises(AttributeError):
        AbstractScenario(runnables=(), constraints=constraints(), scenario_entrypoint=callback)


class RecordingBox(SystemBlackBox):
    def __init__(self):
        super().__init__(["/bin/echo", SystemBlackBox.Instance, "--seed", SystemBlackBox.Seed])

    def run(self, *args, **kwargs):
        return ("ran", args, kwargs)


def recorded(*args, **kwargs):
    return ("fn", args, kwargs)


def test_run_raw_and_get_command():
    scenario = AbstractScenario(
        runnables={"sys": RecordingBox, "py": PythonBlackBox(recorded), "bad": NeedsArguments},
        constraints=constraints(), scenario_entrypoint=callback)
    mine = {"stdout": "x.log"}
    assert scenario.run_raw("sys", "a.cnf", 3, **mine) == ("ran", ("a.cnf", 3), {
        "stdout": BlackBoxRedirection.Process, "stderr": BlackBoxRedirection.Process,
        "constraints": SystemBlackBox._DISABLE_CONSTRAINTS})
    assert mine == {"stdout": "x.log"}
    assert scenario.run_raw("py", "a.cnf", 3, stdout="x")[0] == "fn"

    assert scenario.get_command("sys", "a.cnf") == ["/bin/echo", "a.cnf", "--seed", "1"]
    with pytest.raises(TypeError) as info:
        scenario.get_command("py", "a.cnf", 2)
    assert str(info.value) == ("Can only extract commands from SystemBlackBox.\n"
                               "Failed to extract command from PythonBlackBox")
    with pytest.raises(TypeError) as info:
        scenario.run_raw("bad", "a.cnf")
    assert str(info.value).startswith(
        "Exeception while trying to instantiate the BlackBox class: <NeedsArguments> in running\n")
    assert isinstance(info.value.__cause__, TypeError)
    with pytest.raises(KeyError):
        scenario.run_raw("missing")


# A scenario whose callback reports what it sees, built by its own script.
PRELUDE = """
import os
from brantle.abstractscenario import AbstractScenario
from brantle.abstractscenario.abstractscenario import abstract_scenario_annotation

def report(scenario, context):
    print("callback", os.getcwd(), abstract_scenario_annotation.execution,
          context.original_wd, scenario.runnables["box"].arguments[0], flush=True)
    if os.environ.get("REGENERATE"):
        scenario.generate_abstract_scenario(os.environ["REGENERATE"])

class Box(SystemBlackBox):
    pass
"""

BODY = """
import os
os.umask(0o022)
s = AbstractScenario(runnables={"box": Box(["/bin/true"])},
                     constraints=ExecutionConstraints(enforcer=RunSolver(path="/bin/true")),
                     scenario_entrypoint=report)
s.generate_abstract_scenario(scenario_dir)
"""


def test_directory_files_and_both_ways_in(experiment):
    folder = experiment.root / "dé"
    folder.mkdir()
    experiment.root = folder
    scenario, _ = experiment.build(BODY, prelude=PRELUDE, scenario="nested/exp")
    builder = next(folder.glob("builder_*.py"))
    assert sorted(p.name for p in scenario.iterdir()) == [
        "abstract_scenario.json", "abstract_scenario.pkl", "python_entrypoint.py"]
    text = (scenario / "abstract_scenario.json").read_bytes()
    escaped = json.dumps(str(builder.resolve()))
    assert text == b'{\n    "module_path": ' + escaped.encode() + b"\n}"
    assert "\\u00e9" in escaped
    entry = scenario / "python_entrypoint.py"
    assert stat.S_IMODE(entry.stat().st_mode) == 0o744
    assert entry.read_bytes() == (Path(sys.modules["brantle.abstractscenario"].__file__).parent
                                  / "templates" / "python_entrypoint_template.template"
                                  ).read_bytes()

    expected = "callback %s True %s /bin/true\n" % (scenario.resolve(), folder)
    as_program = run([entry, scenario, "submit", "-x"], cwd=folder, check=True)
    assert as_program.stdout.decode() == expected
    through_cli = run([sys.executable, "-c",
                       "from brantle.abstractscenario.abstractscenario import abstract_scenario_cli;"
                       "abstract_scenario_cli()", "nested/exp", "submit", "-x"],
                      cwd=folder, check=True)
    assert through_cli.stdout.decode() == expected


def test_generation_refusals(experiment):
    scenario, _ = experiment.build(BODY, prelude=PRELUDE)
    before = {p.name: p.read_bytes() for p in scenario.iterdir()}
    _, again = experiment.build(BODY.replace("scenario_dir)", "%r)" % str(scenario)),
                                prelude=PRELUDE, check=False)
    assert again.returncode == 1
    assert again.stderr.decode().rstrip().splitlines()[-1] == (
        "ValueError: Directory or File %s already exists" % scenario)
    assert {p.name: p.read_bytes() for p in scenario.iterdir()} == before

    # Generation from inside an executing scenario gets the long explanation.
    from scenario_support import child_env
    result = run([scenario / "python_entrypoint.py"], cwd=experiment.root,
                 env=child_env(REGENERATE=str(scenario)))
    lines = result.stderr.decode().rstrip().splitlines()
    assert lines[-4:] == [
        "ValueError: You have tried to create a new scenario in %s where one exists already."
        % scenario,
        "Moreover, you are trying to do that while executing an scenario.",
        'This error probably happened because you are creating your scenario in the same file '
        'that is imported at runtime by Brantle without using if __name__ == "__main__"',
        'You can fix this by either defining the scenario generation in a separate file or '
        'adding if __name__ == "__main__" before calling generate_scenario()']


def test_unguarded_generation_is_refused_when_a_job_loads_the_script(experiment):
    target = experiment.root / "exp"
    script = experiment.root / "unguarded_builder.py"
    script.write_text("from brantle.blackbox import *\n" + PRELUDE + BODY.replace(
        "scenario_dir)", "%r)" % str(target)))
    run([sys.executable, script], cwd=experiment.root, check=True)
    result = run([target / "python_entrypoint.py"], cwd=experiment.root)
    assert result.returncode == 1
    assert result.stderr.decode().rstrip().splitlines()[-1] == (
        "ValueError: Directory or File %s already exists" % target)


# Generation that fails part way, then the same call once the cause is gone.
# Each case: the scenario, what breaks it, what mends it.
FAILED_GENERATION = """
import os, resource, signal, stat

def build(solver):
    {build}

before = sorted(os.listdir("."))
solver = {solver}
{breaks}
try:
    build(solver)
except {expected} as error:
    print("failed:", str(error).splitlines()[0], flush=True)
    print("left:", sorted(set(os.listdir(".")) ^ set(before)), flush=True)
solver = solve
{mends}
build(solver)
target = os.path.join(*{target!r})
print("again:", sorted(os.listdir(target)), oct(stat.S_IMODE(os.stat(target).st_mode)))
"""

ABSTRACT = ('AbstractScenario(runnables={{"box": solver}}, constraints=ExecutionConstraints('
            'enforcer=RunSolver(path="/bin/true")), scenario_entrypoint=report'
            ').generate_abstract_scenario({target})')
RUNNING = ('RunningScenario(tasks=[{task!r}], submit_file="/bin/true", solvers={{"s": solver}},'
           'seeds=[1], constraints=ExecutionConstraints(enforcer=RunSolver(path="/bin/true")),'
           'unbuffer=False).generate_scenario({target}, log=False)')
# A limit on the size of any file the process writes; SIGXFSZ ignored makes
# a write past it fail with EFBIG, as a full disk fails it with ENOSPC.
SMALL_FILES = ("signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
               "soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)\n"
               "resource.setrlimit(resource.RLIMIT_FSIZE, (2048, hard))")
LARGE_FILES = "resource.setrlimit(resource.RLIMIT_FSIZE, (hard, hard))"
BASE_FILES = ["abstract_scenario.json", "abstract_scenario.pkl", "python_entrypoint.py"]


@pytest.mark.parametrize("build, solver, breaks, mends, expected, message, files", [
    # the scenario cannot be pickled: a lambda as runnable or solver
    (ABSTRACT, "lambda: 0", "", "", "ValueError",
     "Scenario generation with Brantle requires pickling of objects.", BASE_FILES),
    (RUNNING, "lambda instance, seed: 0", "", "", "ValueError",
     "Scenario generation with Brantle requires pickling of objects.", BASE_FILES + ["readme.md"]),
    # the pickle, written after two files, is too big for the limit
    (ABSTRACT, 'SystemBlackBox(["/bin/true", "x" * 5000])', SMALL_FILES, LARGE_FILES, "OSError",
     "[Errno 27] File too large", BASE_FILES),
    (RUNNING, 'SystemBlackBox(["/bin/true", "x" * 5000])', SMALL_FILES, LARGE_FILES, "OSError",
     "[Errno 27] File too large", BASE_FILES + ["readme.md"]),
], ids=["abstract lambda", "running lambda", "abstract write", "running write"])
# the last: a name of 240 bytes, near the file system's limit for one
@pytest.mark.parametrize("target", [("exp",), ("new", "parents", "exp"), ("\u3042" * 80,)])
def test_failed_generation_leaves_nothing_and_can_be_made_again(
        experiment, build, solver, breaks, mends, expected, message, files, target):
    task = str(experiment.instance("t.cnf"))
    body = FAILED_GENERATION.format(
        build=build.format(task=task, target="os.path.join(*%r)" % (target,)),
        solver=solver, breaks=breaks, mends=mends, expected=expected, target=target)
    # the mended solver is found again when the scenario is loaded
    prelude = PRELUDE + "\ndef solve(instance, seed):\n    pass\n"
    _, result = experiment.build("os.umask(0o022)\n" + body, prelude=prelude)
    assert result.stdout.decode().splitlines() == [
        "failed: " + message,
        "left: []",
        "again: %r 0o755" % sorted(files),
    ]
    # the scenario loads, and knows the folder it lies in
    scenario = experiment.root.joinpath(*target)
    loaded = run([sys.executable, "-c", "import sys; from brantle.abstractscenario import "
                  "AbstractScenario; print(AbstractScenario.load_from_path(sys.argv[1])"
                  ".scenario_dir)", scenario], cwd=experiment.root, check=True)
    assert loaded.stdout.decode() == "%s\n" % scenario.resolve()


def test_loading_twice_imports_the_script_once(experiment):
    scenario, _ = experiment.build(BODY, prelude=PRELUDE + "\nprint('imported', flush=True)\n")
    result = run([sys.executable, "-c", """if True:
        import sys
        from brantle.abstractscenario import AbstractScenario
        before = len(sys.path)
        a = AbstractScenario.load_from_path(sys.argv[1])
        b = AbstractScenario.load_from_path(sys.argv[1])
        module = type(a.runnables["box"]).__module__
        print(len(sys.path) - before, sys.path[-4] == sys.argv[1], a is not b,
              sys.modules[module].__file__, module.startswith("builder_"), a.scenario_dir)
        """, str(scenario)], cwd=experiment.root, check=True)
    builder = next(experiment.root.glob("builder_*.py"))
    assert result.stdout.decode() == "imported\n4 True True %s False %s\n" % (builder, scenario)


def test_a_nested_class_cannot_be_found_again(experiment):
    prelude = PRELUDE + "\nclass Outer:\n    class Inner(SystemBlackBox):\n        pass\n"
    body = BODY.replace('Box(["/bin/true"])', 'Outer.Inner(["/bin/true"])')
    scenario, _ = experiment.build(body, prelude=prelude)
    result = run([scenario / "python_entrypoint.py"], cwd=experiment.root)
    assert result.returncode == 1
    assert result.stderr.decode().rstrip().splitlines()[-1].startswith("AttributeError")


def test_running_scenario_directory(experiment):
    tasks = [experiment.instance("t%d.cnf" % i) for i in range(10)]
    body = ("s = RunningScenario(tasks=sorted(%r), submit_file=%r, solvers={'a': '/bin/true'},\n"
            "    seeds=[1, 2, 3], constraints=ExecutionConstraints(enforcer=RunSolver(path='/bin/true')),\n"
            "    unbuffer=False)\n"
            "s.generate_scenario(scenario_dir)\n"
            "s.generate_scenario(scenario_dir + '_quiet', log=False)\n"
            % ([str(t) for t in tasks], str(LOCAL_SUBMIT)))
    scenario, result = experiment.build(body)
    assert result.stdout.decode() == (
        "[INFO] Successfully created scenario on %s with 1 solvers 3 seeds and 10 tasks\n"
        % scenario)
    import brantle.running.runner as runner
    readme = (Path(runner.__file__).parent / "readme.md").read_bytes()
    for folder in (scenario, experiment.root / "exp_quiet"):
        assert (folder / "readme.md").read_bytes() == readme
        assert not (folder / "logs").exists()
