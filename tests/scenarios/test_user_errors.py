"""What the user sees when a command of a scenario fails: one line for the
commands a user types, the full report for a job's commands."""

import sys

import pytest

from scenario_support import child_env, run

BODY = """
RunningScenario(tasks=[%r], submit_file="/bin/true", solvers={"s1": "/bin/true"}, seeds=[1],
                constraints=ExecutionConstraints(enforcer=RunSolver(path="/bin/true")),
                unbuffer=False).generate_scenario(scenario_dir)
"""

CONSOLE = ("import sys; from brantle.running.runner import running_cli_entrypoint; "
           "sys.argv[0] = 'brantle-running'; running_cli_entrypoint()")


@pytest.fixture
def scenario(experiment):
    path, _ = experiment.build(BODY % str(experiment.instance("t0.cnf")))
    return path


def command(experiment, scenario, way, args, debug=False):
    env = child_env(BRANTLE_DEBUG="1") if debug else child_env()
    if way == "console":
        return run([sys.executable, "-c", CONSOLE, *args], cwd=experiment.root, env=env)
    return run([scenario / "python_entrypoint.py", *args], cwd=experiment.root, env=env)


def existing_log(experiment, scenario):
    log = scenario / "logs" / "output" / "s1" / "t0.cnf_1_0.o"
    log.parent.mkdir(parents=True)
    log.write_text("old")
    return "Output already exists. Specify overwrite option or remove %s" % log


CASES = {
    "existing logs": (lambda e, s: (["exp", "submit"], "ValueError", existing_log(e, s))),
    "no such task": (lambda e, s: (["exp", "clean", "--tasks", "nosuch.cnf"], "IndexError",
                                   "Task nosuch.cnf not in set of tasks")),
    "no such folder": (lambda e, s: (["nowhere", "list", "tasks"], "NotADirectoryError",
                                     "nowhere")),
}


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("way", ["entry point", "console"])
def test_user_commands_end_with_one_line(experiment, scenario, way, case):
    args, kind, message = CASES[case](experiment, scenario)
    result = command(experiment, scenario, way, args)
    line = "error: " + message + (": Not a directory" if kind == "NotADirectoryError" else "")
    assert (result.returncode, result.stderr.decode(), result.stdout) == (1, line + "\n", b"")

    debug = command(experiment, scenario, way, args, debug=True)
    report = debug.stderr.decode()
    assert debug.returncode == 1
    assert report.startswith("Traceback (most recent call last):\n"), report
    assert report.endswith("\n%s: %s\n" % (kind, message)), report


def test_a_folder_without_scenario_through_the_console(experiment):
    (experiment.root / "empty").mkdir()
    result = run([sys.executable, "-c", CONSOLE, "empty", "submit"], cwd=experiment.root)
    assert result.returncode == 1
    assert result.stderr.decode() == "error: [Errno 2] No such file or directory: '%s'\n" % (
        experiment.root / "empty" / "python_entrypoint.py")


@pytest.mark.parametrize("way", ["entry point", "console"])
@pytest.mark.parametrize("job", ["execute", "execute-raw"])
def test_job_commands_keep_the_full_report(experiment, scenario, way, job):
    result = command(experiment, scenario, way, ["exp", job, "inst/t0.cnf", "1", "nosuch"])
    report = result.stderr.decode()
    assert result.returncode == 1
    assert report.startswith("Traceback (most recent call last):\n"), report
    assert report.endswith("\nKeyError: 'nosuch'\n"), report


@pytest.mark.parametrize("way", ["entry point", "console"])
def test_the_line_shows_control_characters_escaped(experiment, scenario, way):
    result = command(experiment, scenario, way, ["exp", "clean", "--tasks", "x\x1b]0;t\x07.cnf"])
    assert (result.returncode, result.stderr.decode()) == (
        1, "error: Task x\\x1b]0;t\\x07.cnf not in set of tasks\n")


# --- an entry point acts on its own scenario only ----------------------------

def two_scenarios(experiment):
    """Scenarios s1 and s2, of different tasks, each with one job log."""
    for name, task in (("s1", "t1.cnf"), ("s2", "t2.cnf")):
        folder, _ = experiment.build(BODY % str(experiment.instance(task)), scenario=name)
        log = folder / "logs" / "output" / "s1" / (task + "_1_0.o")
        log.parent.mkdir(parents=True)
        log.write_text("log of " + name)
    (experiment.root / "link-to-s2").symlink_to(experiment.root / "s2")


def snapshot(root):
    return sorted((str(p.relative_to(root)), p.is_file() and p.read_bytes(), p.lstat().st_mtime_ns)
                  for p in root.rglob("*"))


@pytest.mark.parametrize("args", [
    ["clean"],
    ["clean", "--solvers", "s1"],
    ["submit", "--overwrite"],
    ["list", "tasks"],
    ["execute", "inst/t1.cnf", "1", "s1"],
    ["execute-raw", "inst/t1.cnf", "1", "s1"],
])
def test_an_entry_point_refuses_another_scenario(experiment, args):
    two_scenarios(experiment)
    before = snapshot(experiment.root)
    result = run([experiment.root / "s2" / "python_entrypoint.py", "s1", *args],
                 cwd=experiment.root)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == (
        "error: The scenario folder s1 is not %s, the folder of this entry point, "
        "which acts only on its own scenario\n" % (experiment.root / "s2"))
    assert snapshot(experiment.root) == before


@pytest.mark.parametrize("spelling", ["s2", "s2/", "./s2", "s1/../s2", "link-to-s2", "{root}/s2"])
def test_any_spelling_of_its_own_folder_is_the_same_scenario(experiment, spelling):
    two_scenarios(experiment)
    spelling = spelling.format(root=experiment.root)
    entry = experiment.root / "s2" / "python_entrypoint.py"
    listed = run([entry, spelling, "list", "tasks"], cwd=experiment.root, check=True)
    assert listed.stdout.decode() == "Task 0: %s\n" % experiment.inst.joinpath("t2.cnf").resolve()
    run([entry, spelling, "clean"], cwd=experiment.root, check=True)
    assert not (experiment.root / "s2" / "logs").exists()
    assert (experiment.root / "s1" / "logs" / "output" / "s1" / "t1.cnf_1_0.o").exists()


def test_the_console_command_acts_on_the_folder_it_is_given(experiment):
    two_scenarios(experiment)
    for name, task in (("s1", "t1.cnf"), ("s2", "t2.cnf")):
        listed = run([sys.executable, "-c", CONSOLE, name, "list", "tasks"], cwd=experiment.root,
                     check=True)
        assert listed.stdout.decode() == "Task 0: %s\n" % experiment.inst.joinpath(task).resolve()
    run([sys.executable, "-c", CONSOLE, "s1", "clean"], cwd=experiment.root, check=True)
    assert not (experiment.root / "s1" / "logs").exists()
    assert (experiment.root / "s2" / "logs" / "output" / "s1" / "t2.cnf_1_0.o").read_text() == (
        "log of s2")
