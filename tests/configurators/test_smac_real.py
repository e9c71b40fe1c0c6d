"""The real SMAC 1.4 (from its own venv, scripts/setup.d/20-smac.sh) tunes a
generated scenario: every evaluation goes through wrapper.sh and the real
runsolver, the console log is the worker log, and the incumbent read back
from it replays through the saved runner script."""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from brantle.tuning.configurators.utils import SMACParser

from cfghelpers import DATA, child_env, run

pytestmark = [pytest.mark.smac, pytest.mark.runsolver]


def smac_program():
    venv = os.environ.get("BRANTLE_SMAC_VENV") or str(Path(sys.prefix).parent / ".venv-smac")
    program = Path(venv) / "bin" / "smac"
    if not program.exists():
        message = "SMAC is not installed at " + str(program) + " (scripts/setup.d/20-smac.sh)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return str(program)


def tune(tmp_path, script):
    """Generates the scenario of a data script and lets SMAC run it; the
    console log is logs/worker1.log.  Returns the log text and the run
    history."""
    smac = smac_program()
    shutil.copy(DATA / script, tmp_path / script)
    done = run([sys.executable, script, "runs/smac1"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    (tmp_path / "logs").mkdir()
    # SMAC resolves the scenario's relative paths against its own working
    # directory: it starts where the scenario was generated.
    with open(tmp_path / "logs" / "worker1.log", "w") as log:
        done = subprocess.run([smac, "--scenario", "runs/smac1/scenario.txt", "--seed", "1"],
                              cwd=tmp_path, env=child_env(), stdout=log, stderr=subprocess.STDOUT,
                              timeout=240)
    text = (tmp_path / "logs" / "worker1.log").read_text()
    assert done.returncode == 0, text
    history = json.loads(next((tmp_path / "smac-output").glob("run_1/runhistory.json")).read_text())
    return text, history


def test_smac_tunes_reads_back_and_replays(tmp_path):
    text, history = tune(tmp_path, "smac_tuned.py")
    # ABORT would end the run early yet still exit 0: the incumbent must be there
    assert "Final Incumbent: Configuration(values={" in text, text
    assert "Finished target algorithm runs: 12 / 12.0" in text, text

    statuses = {entry[1][2]["__enum__"] for entry in history["data"]}
    # adaptive capping may hand a run a cutoff below its time, which SMAC
    # then records as capped; nothing may crash
    assert "StatusType.SUCCESS" in statuses and statuses <= {"StatusType.SUCCESS", "StatusType.CAPPED"}
    # the sixth field of every result line (instance specifics, "0") came back
    assert {entry[1][5]["additional_info"] for entry in history["data"]} == {"0"}
    assert {entry[0][1] for entry in history["data"]} <= {"inst-a", "inst-b"}

    configs = SMACParser(str(tmp_path / "logs")).get_configs()
    (path, incumbent), = configs.items()
    assert path == str(tmp_path / "logs" / "worker1.log")
    assert set(incumbent) == {"_0_0__x", "_1_0__fast"}
    SMACParser(str(tmp_path / "logs" / "worker1.log")).save_configs(
        str(tmp_path / "best"), str(tmp_path / "runs" / "smac1"), "best")
    done = run(["bash", str(tmp_path / "best" / "best.sh"), "inst-b", "4"], cwd="/")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "x = " + incumbent["_0_0__x"] + " fast = " + incumbent["_1_0__fast"] + " on inst-b",
        "c Return value: None",
    ]


def test_smac_seed_passed_to_glucose41_completes_the_run(tmp_path):
    text, history = tune(tmp_path, "smac_glucose.py")
    assert "Final Incumbent: Configuration(values={" in text, text
    assert "Finished target algorithm runs: 6 / 6.0" in text, text
    # every evaluation got SMAC's seed 0 and none of them was refused
    assert {entry[0][2] for entry in history["data"]} == {0}
    statuses = {entry[1][2]["__enum__"] for entry in history["data"]}
    assert "StatusType.SUCCESS" in statuses and statuses <= {"StatusType.SUCCESS", "StatusType.CAPPED"}
