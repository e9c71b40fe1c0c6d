"""A scenario folder that was copied or moved acts on itself, wherever it now is."""

import shutil
import sys
from pathlib import Path

import pytest

from brantle.running import ParsingInfo, parse_scenario
from scenario_support import LOCAL_SUBMIT, child_env, run

BODY = """
RunningScenario(tasks=[%r], submit_file=%r, solvers={"s": %r}, seeds=[1], logs=%s,
    constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time=60),
    unbuffer=False).generate_scenario(scenario_dir)
"""

# Where each logs setting puts the logs of the scenario folder ``folder``.
LOGS = {
    "default": lambda folder, root: folder / "logs",
    "inside": lambda folder, root: folder / "named",
    "outside": lambda folder, root: root / "named",
}
LOGS_ARGUMENT = {"default": "None", "inside": "scenario_dir + '/named'", "outside": "'named'"}


def answer(scenario):
    table = parse_scenario(scenario, ParsingInfo.from_template("sat", "standard"))
    return table[("s", "sat")].tolist()


@pytest.mark.runsolver
@pytest.mark.parametrize("how", ["copy", "move"])
@pytest.mark.parametrize("logs", ["default", "inside", "outside"])
def test_a_copied_or_moved_scenario_acts_on_itself(experiment, runsolver, how, logs):
    task = experiment.instance("t.cnf", {"lines": ["s SATISFIABLE\n"]})
    orig, _ = experiment.build(
        BODY % (str(task), str(LOCAL_SUBMIT), str(experiment.solver), LOGS_ARGUMENT[logs]),
        scenario="orig")
    env = child_env(BRANTLE_LOCAL_SLOTS="1")
    assert experiment.entry(orig, "submit", env=env).returncode == 0
    assert answer(orig) == ["SATISFIABLE"]
    orig_logs = LOGS[logs](orig, experiment.root)
    before = {p: p.read_bytes() for p in orig_logs.rglob("*") if p.is_file()}
    assert len(before) == 2

    there = experiment.root / ("copy" if how == "copy" else "moved")
    if how == "copy":
        shutil.copytree(orig, there, symlinks=True)
    else:
        shutil.move(str(orig), str(there))
    new_logs = LOGS[logs](there, experiment.root)
    # The solver now answers otherwise: whose logs a run wrote shows.
    experiment.instance("t.cnf", {"lines": ["s UNSATISFIABLE\n"]})
    result = experiment.entry(there, "submit", "--overwrite", env=env)
    assert result.returncode == 0, result.stderr
    assert answer(there) == ["UNSATISFIABLE"]

    shared = logs == "outside"
    if how == "copy" and not shared:
        assert {p: p.read_bytes() for p in orig_logs.rglob("*") if p.is_file()} == before
        assert answer(orig) == ["SATISFIABLE"]
    if how == "move":
        # Nothing was made again where the folder was.
        assert not orig.exists()

    # Both ways in: the folder's entry point, and the console command.
    if how == "copy":
        cleaned = experiment.entry(there, "clean")
    else:
        cleaned = run([Path(sys.executable).parent / "brantle-running", there, "clean"],
                      cwd=experiment.root)
    assert cleaned.returncode == 0, cleaned.stderr
    assert not new_logs.exists()
    if how == "copy" and not shared:
        assert {p: p.read_bytes() for p in orig_logs.rglob("*") if p.is_file()} == before
