"""A real local run of a running scenario with CaDiCaL, read back, verified and scored."""

import gzip
import os
import shutil
import subprocess
import sys
import uuid
from pathlib import Path

import pandas as pd
import pytest

from brantle.running import ParsingInfo, parse_scenario
from brantle.running.processor import num_solved, verify

pytestmark = pytest.mark.runsolver

REPO = Path(__file__).resolve().parents[2]
LOCAL_SUBMIT = REPO / "examples" / "submit" / "local.sh"
TIMEOUT = 180

# x1, not x2, x3 is the only model; pigeonhole 3 into 2 has none
UNIQUE = "p cnf 3 4\n1 0\n-2 0\n-1 2 3 0\n1 2 -3 0\n"
PIGEONS = ("p cnf 6 9\n1 2 0\n3 4 0\n5 6 0\n-1 -3 0\n-1 -5 0\n-3 -5 0\n"
           "-2 -4 0\n-2 -6 0\n-4 -6 0\n")

BUILDER = """import sys
from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.running import RunningScenario

if __name__ == "__main__":
    cadical = SystemBlackBox([{cadical!r}, "--seed=" + SystemBlackBox.Seed, SystemBlackBox.Instance])
    RunningScenario(tasks="inst/*", submit_file={submit!r}, solvers={{"cadical": cadical}},
                    seeds=[1, 2], constraints=ExecutionConstraints(RunSolver(), s_wall_time=60),
                    timestamp=True, unbuffer=False).generate_scenario(sys.argv[1])
"""


def child_env():
    # The entry point's interpreter line names "python3": this interpreter.
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    env.pop("PYTHONPATH", None)
    return env


@pytest.fixture
def finished_run(tmp_path):
    cadical = shutil.which("cadical")
    runsolver = shutil.which("runsolver", path=child_env()["PATH"])
    missing = [name for name, found in (("cadical", cadical), ("runsolver", runsolver)) if not found]
    if missing:
        if os.environ.get("CI"):
            pytest.fail("not installed: " + ", ".join(missing))
        pytest.skip("not installed: " + ", ".join(missing))
    inst = tmp_path / "inst"
    inst.mkdir()
    (inst / "unique.cnf").write_text(UNIQUE)
    with gzip.open(inst / "unique2.cnf.gz", "wt") as stream:
        stream.write(UNIQUE)
    (inst / "pigeons.cnf").write_text(PIGEONS)
    # a stem of its own: loading the scenario imports the builder by name
    builder = tmp_path / ("build_{}.py".format(uuid.uuid4().hex[:12]))
    builder.write_text(BUILDER.format(cadical=cadical, submit=str(LOCAL_SUBMIT)))
    scenario = tmp_path / "exp"
    for args in ([sys.executable, str(builder), str(scenario)],
                 [str(scenario / "python_entrypoint.py"), str(scenario), "submit"]):
        done = subprocess.run(args, cwd=str(tmp_path), env=child_env(), capture_output=True,
                              text=True, timeout=TIMEOUT)
        assert done.returncode == 0, done.stderr
    return scenario, inst


def test_logs_of_a_real_run_become_a_verified_run_table(finished_run):
    scenario, inst = finished_run
    df = parse_scenario(scenario, ParsingInfo.from_template("sat", "standard"), trim_path=False)

    times = ["cpu", "wall"]
    assert list(df.columns) == [("cadical", c) for c in
                                ["sat"] + [t + "_time_sat" for t in times]
                                + ["model"] + [t + "_time_model" for t in times]]
    files = {name: str((inst / name).resolve()) for name in
             ("unique.cnf", "unique2.cnf.gz", "pigeons.cnf")}
    assert sorted(df.index) == sorted((path, seed) for path in files.values() for seed in "12")
    for (instance, seed), row in df.iterrows():
        if instance == files["pigeons.cnf"]:
            assert row[("cadical", "sat")] == "UNSATISFIABLE"
            assert row[("cadical", "model")] is None
        else:
            assert row[("cadical", "sat")] == "SATISFIABLE"
            assert row[("cadical", "model")] == [1, -2, 3]
            assert 0 <= row[("cadical", "cpu_time_model")] <= row[("cadical", "wall_time_model")] + 1

    # the long form the score functions read, one row per run
    run_table = pd.DataFrame([
        {"instance": instance, "seed": seed, "solver": "cadical",
         "sat": row[("cadical", "sat")], "model": row[("cadical", "model")]}
        for (instance, seed), row in df.iterrows()
    ])
    checked = verify(run_table)
    expected = [instance != files["pigeons.cnf"] for instance in run_table["instance"]]
    assert checked["verified"].tolist() == expected
    # a model changed after the solver printed it no longer passes
    tampered = run_table.copy()
    tampered["model"] = [[1, 2, 3] if isinstance(m, list) else m for m in tampered["model"]]
    assert not verify(tampered)["verified"].any()
    assert num_solved(run_table)["sat"].tolist() == [3.0]
