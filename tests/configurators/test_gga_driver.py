"""GGA's side, through a stand-in written from our expectations of GGA (see
gga_driver.py): it is not the real GGA, which cannot be installed here."""
import json
import shutil
import sys
from pathlib import Path

import pytest

from brantle.tuning.configurators.utils import GGAParser

from cfghelpers import DATA, run

pytestmark = pytest.mark.runsolver

DRIVER = str(Path(__file__).resolve().parent / "gga_driver.py")


def test_gga_stand_in_tunes_and_the_winner_replays(tmp_path):
    shutil.copy(DATA / "gga_tuned.py", tmp_path / "gga_tuned.py")
    done = run([sys.executable, "gga_tuned.py", "runs/gga1"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    scenario = tmp_path / "runs" / "gga1"
    done = run([sys.executable, DRIVER, str(scenario)], cwd=tmp_path, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    evaluated = [line.split(" ") for line in done.stdout.splitlines() if line.startswith("evaluated")]
    # seed genome and four more, on both instances; every answer a success
    assert len(evaluated) == 10 and {e[-2] for e in evaluated} == {"SUCCESS"}
    (tmp_path / "master.log").write_text(done.stdout)

    winner = GGAParser(str(tmp_path / "master.log")).get_config()
    assert set(winner) == {"_0_0__x", "_1_0__fast"}
    GGAParser(str(tmp_path / "master.log")).save_configs(str(tmp_path / "best"), str(scenario), "best")
    done = run(["bash", str(tmp_path / "best" / "best.sh"), "inst-a", "1"], cwd="/")
    assert done.returncode == 0, done.stderr
    cost = (int(winner["_0_0__x"]) - 3) ** 2 + (0 if winner["_1_0__fast"] == "yes" else 5)
    assert done.stdout.splitlines() == ["cost: " + str(cost), "c Return value: " + str(cost)]
    # the winner is the cheapest genome the stand-in saw
    costs = [int(e[-1]) for e in evaluated]
    assert 2 * cost == min(a + b for a, b in zip(costs[0::2], costs[1::2]))
