"""Runs that runsolver's wall-time limit or a SIGTERM cut while the solver printed its model."""

import signal
import subprocess

import pytest

from brantle.running import ParsingInfo, parse_scenario
from job_processes import wait_until
from scenario_support import child_env

MODEL = [v if v % 2 else -v for v in range(1, 31)]


def v_lines(literals):
    return ["v " + " ".join(map(str, literals[i:i + 6])) + "\n" for i in range(0, len(literals), 6)]


# The fake solver's behaviour, by task: 24 of the 30 variables and then a
# long wait before the rest, or the whole model and then the long wait.
SPECS = {
    "cut.cnf": {"lines": ["s SATISFIABLE\n"] + v_lines(MODEL[:24]), "sleep": 300,
                "after": "v 25 -26 27 -28 29 -30 0\n"},
    "whole.cnf": {"lines": ["s SATISFIABLE\n"] + v_lines(MODEL) + ["v 0\n"], "sleep": 300},
}
# The last line each solver prints before its wait.
LAST = {"cut.cnf": b"v 19 -20 21 -22 23 -24\n", "whole.cnf": b"v 0\n"}

BODY = """
RunningScenario(tasks=%r, submit_file="/bin/true", solvers={"s": %r}, seeds=[1],
    constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time=%d),
    timestamp=%r, unbuffer=False).generate_scenario(scenario_dir)
"""


@pytest.mark.runsolver
@pytest.mark.parametrize("mode", ["brantle", "runsolver", False])
@pytest.mark.parametrize("cut", ["wall_time", "SIGTERM"])
def test_a_model_cut_short_is_no_answer_and_a_whole_one_stays(experiment, runsolver, mode, cut):
    tasks = [str(experiment.instance(name, spec, "p cnf 30 0\n")) for name, spec in SPECS.items()]
    limit = 2 if cut == "wall_time" else 600
    scenario, _ = experiment.build(BODY % (tasks, str(experiment.solver), limit, mode))
    logs = scenario / "logs"
    (logs / "output" / "s").mkdir(parents=True)
    (logs / "error" / "s").mkdir(parents=True)
    jobs = {}
    try:
        for task_id, name in enumerate(SPECS):
            job = "%s_1_%d" % (name, task_id)
            out, err = logs / "output" / "s" / (job + ".o"), logs / "error" / "s" / (job + ".e")
            with open(out, "wb") as stdout, open(err, "wb") as stderr:
                runner = subprocess.Popen(
                    [str(scenario / "python_entrypoint.py"), str(scenario), "execute",
                     tasks[task_id], "1", "s"],
                    stdout=stdout, stderr=stderr, cwd=str(experiment.root), env=child_env())
            jobs[name] = (runner, out, err)
        for name, (runner, out, err) in jobs.items():
            if cut == "SIGTERM":
                wait_until(lambda: LAST[name] in out.read_bytes(), "the solver's last line")
                runner.send_signal(signal.SIGTERM)
                assert runner.wait(timeout=60) == 128 + signal.SIGTERM, err.read_text()
                assert out.read_bytes().endswith(b"\nc BRANTLE INTERRUPTED SIGTERM \n")
            else:
                assert runner.wait(timeout=60) == 0, err.read_text()
                assert b"\nMaximum wall clock time exceeded: " in err.read_bytes()
            # cut where the test means it: after the solver's last line
            # before its wait, not before
            assert LAST[name] in out.read_bytes()
    finally:
        for runner, _, _ in jobs.values():
            runner.kill()
            runner.wait()

    for info in (ParsingInfo.from_template("sat", "standard"), ParsingInfo.from_template("sat")):
        df = parse_scenario(scenario, info, simplify_index=True)
        cut_run, whole_run = df.loc["cut.cnf"], df.loc["whole.cnf"]
        assert cut_run[("s", "sat")] is None
        assert whole_run[("s", "sat")] == "SATISFIABLE"
        times = [c for c in df.columns if c[1].endswith("_time_sat")]
        assert len(times) == {"brantle": 1, "runsolver": 2, False: 0}[mode]
        assert cut_run[times].isna().all() and whole_run[times].notna().all()
        if "model" in info.tags:
            assert cut_run[("s", "model")] is None
            assert whole_run[("s", "model")] == MODEL
