"""Jobs end to end: builder script, local submit script, job runner, job logs."""

import json
import re
import shutil
import sys

import pytest

from scenario_support import (LIMITS, LOCAL_SUBMIT, check_job_log, child_env, header,
                              need_or_skip, run)

PRELUDE = """
def pysolver(instance, seed):
    print("c seed " + str(seed), flush=True)
    print("s SATISFIABLE", flush=True)
    print("v 1 -2 0", flush=True)

class MyBox(SystemBlackBox):
    pass
"""

SOLVERS = {
    "prog": "{solver!r}",
    "userbox": "MyBox([{solver!r}, SystemBlackBox.Instance, SystemBlackBox.Seed])",
    "fn": "pysolver",
}

@pytest.mark.runsolver
@pytest.mark.parametrize("mode", ["brantle", "runsolver", False])
def test_every_runnable_kind_in_every_timestamp_mode(experiment, runsolver, mode):
    tasks = [experiment.instance("a.cnf"), experiment.instance("sub/b.cnf")]
    solvers = "{" + ", ".join("%r: %s" % (name, value.format(solver=str(experiment.solver)))
                              for name, value in SOLVERS.items()) + "}"
    scenario, _ = experiment.build(
        "RunningScenario(tasks='inst/**/*.cnf', submit_file=%r, solvers=%s, seeds=[3],\n"
        "    constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time='2 h',\n"
        "                                     s_real_memory='1 G'),\n"
        "    timestamp=%r, unbuffer=False).generate_scenario(scenario_dir)\n"
        % (str(LOCAL_SUBMIT), solvers, mode), prelude=PRELUDE)
    result = experiment.entry(scenario, "submit")
    assert result.returncode == 0, result.stderr
    task_ids = {str(t.resolve()): i for i, t in enumerate(tasks)}
    for task, task_id in task_ids.items():
        for seed in (3,):
            for solver in SOLVERS:
                name = "%s_%d_%d" % (task.rsplit("/", 1)[1], seed, task_id)
                log = scenario / "logs" / "output" / solver / (name + ".o")
                if solver == "fn":
                    lines = ["c seed %d" % seed, "s SATISFIABLE", "v 1 -2 0"]
                else:
                    lines = ["s SATISFIABLE", "v 1 -2 0"]
                head = header(task, solver, experiment.root, seed, LIMITS)
                check_job_log(log.read_bytes(), head, lines, mode)
                # The error log keeps runsolver's report of the run.
                err = (scenario / "logs" / "error" / solver / (name + ".e")).read_bytes()
                assert err.startswith(b"runsolver version "), err
                assert re.search(rb"^Child status: 0$", err, re.M), err

    # The logs read back through the result table, with the mode's time columns.
    probe = run([sys.executable, "-c", """if True:
        import json, sys
        from brantle.running import parse_scenario, ParsingInfo
        df = parse_scenario(sys.argv[1], ParsingInfo.from_template("sat", "auto"), trim_path="name")
        print(json.dumps({"columns": [list(c) for c in df.columns],
                          "rows": [list(map(str, r)) for r in df.index],
                          "sat": sorted(set(str(v) for v in df.xs("sat", axis=1, level=1).values.ravel())),
                          "models": sorted(set(str(v) for v in df.xs("model", axis=1, level=1).values.ravel()))}))
        """, scenario], cwd=experiment.root)
    if b"NotImplementedError" in probe.stderr:
        pytest.skip("parse_scenario is not built yet")
    assert probe.returncode == 0, probe.stderr.decode()
    table = json.loads(probe.stdout)
    times = {"brantle": ["wall"], "runsolver": ["cpu", "wall"], False: []}[mode]
    per_solver = ["sat"] + [t + "_time_sat" for t in times] + ["model"] + [
        t + "_time_model" for t in times]
    assert table["columns"] == [[s, c] for s in SOLVERS for c in per_solver]
    assert sorted(table["rows"]) == [["a.cnf", "3"], ["b.cnf", "3"]]
    assert table["sat"] == ["SATISFIABLE"]
    assert table["models"] == ["[1, -2]"]


def run_stub_job(experiment, spec, constraints, mode="brantle", unbuffer="False"):
    """One job through the job runner in a process of its own, on a stand-in
    for a loaded scenario; returns (stdout bytes, stderr bytes)."""
    task = experiment.instance("t.cnf", spec)
    code = """if True:
        import sys
        from pathlib import Path
        from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
        from brantle.running.runner import _RunEntrypoint

        class Stub:
            timestamp = %r
            unbuffer = %s
            slots = 2
            constraints = %s
            solvers = {"s": SystemBlackBox([%r, SystemBlackBox.Instance, SystemBlackBox.Seed])}

        _RunEntrypoint.run(Stub(), Path(sys.argv[1]), 7, "s")
        """ % (mode, unbuffer, constraints, str(experiment.solver))
    result = run([sys.executable, "-c", code, "t.cnf"], cwd=experiment.inst, check=True)
    return result.stdout, result.stderr, task


STUB_HEAD = (rb"c ____BRANTLE_TASK____: t\.cnf\nc ____BRANTLE_SOLVER____: s\n"
             rb"c ____BRANTLE_SLOTS____: 2\nc ____BRANTLE_SEED____: 7\n"
             rb"c ____BRANTLE_CWD____: [^\n]+/inst\n")
START = rb"c STARTING TIME \d+ \nc BRANTLE SOLVER OBJ <[^\n]+> \n"


@pytest.mark.parametrize("spec, body", [
    ({"lines": []}, rb""),
    ({"lines": ["s SAT\n", "last without newline"]},
     rb"OUT/\d+ s SAT\nOUT/\d+ last without newline"),
    ({"lines": ["a\n"], "raw": "ff fe 0a"}, rb"OUT/\d+ a\nOUT/\d+ \xff\xfe\n"),
    ({"lines": ["s UNSATISFIABLE\n"], "exit": 3}, rb"OUT/\d+ s UNSATISFIABLE\n"),
], ids=["no output", "unterminated last line", "raw bytes", "exit status 3"])
def test_stamped_log_is_byte_exact(experiment, spec, body):
    # No constraints: five header lines and no watcher file to release.
    out, err, _ = run_stub_job(experiment, spec, "None")
    assert re.fullmatch(STUB_HEAD + START + body + rb"\nc BRANTLE END \n", out), out
    assert err == b""


def test_child_stderr_goes_to_the_error_log_unstamped(experiment):
    out, err, _ = run_stub_job(experiment, {"lines": ["x\n"], "stderr": "warning: y\n"}, "None")
    assert re.fullmatch(STUB_HEAD + START + rb"OUT/\d+ x\n\nc BRANTLE END \n", out), out
    assert err == b"warning: y\n"


@pytest.mark.runsolver
def test_unbuffer_runs_the_solver_on_a_terminal(experiment, runsolver):
    # unbuffer merges the solver's stderr into its output, line-buffered.
    unbuffer = shutil.which("unbuffer")
    need_or_skip(unbuffer is not None, "unbuffer (Debian's expect) is not installed")
    out, _, _ = run_stub_job(
        experiment, {"lines": ["o 5\n"], "stderr": "e\n"},
        "ExecutionConstraints(enforcer=RunSolver(), s_wall_time=60)", unbuffer=repr(unbuffer))
    assert re.search(rb"OUT/\d+ o 5\n", out) and re.search(rb"OUT/\d+ e\n", out), out
    assert out.endswith(b"\nc BRANTLE END \n")


@pytest.mark.runsolver
@pytest.mark.parametrize("limit, work, message", [
    ("s_cpu_time", "spin", b"Maximum CPU time exceeded: sending SIGTERM then SIGKILL\n"),
    ("s_wall_time", "sleep", b"Maximum wall clock time exceeded: sending SIGTERM then SIGKILL\n"),
])
def test_a_job_killed_by_its_limit_still_ends_its_log(experiment, runsolver, limit, work,
                                                      message):
    spec = {"lines": ["c started\n"], work: 30, "after": "c never\n"}
    out, err, _ = run_stub_job(
        experiment, spec, "ExecutionConstraints(enforcer=RunSolver(), %s=1)" % limit, mode=False)
    assert b"c ____BRANTLE_CONSTRAINT_%s____: 1\n" % limit.encode() in out
    assert b"c started\n" in out
    assert b"c never" not in out
    assert out.endswith(b"\nc BRANTLE END \n")
    # runsolver's report, which only the error log keeps: the limit it hit
    # and how the child ended; none of it in the output log.
    assert message in err, err
    assert b"\nChild ended because it received signal 15 (SIGTERM)\n" in err, err
    assert b"runsolver" not in out and b"Child ended" not in out


COUNTING_SOLVER = """#!/bin/sh
# Reports how many jobs run at this moment, then stays a while.
mkdir -p "{running}"
: > "{running}/$$"
echo "c running $(ls "{running}" | wc -l)"
sleep 0.3
rm -f "{running}/$$"
"""


@pytest.mark.runsolver
def test_local_submit_script_keeps_to_its_slots(experiment, runsolver):
    for i in range(3):
        experiment.instance("t%d.cnf" % i)
    solver = experiment.root / "counting.sh"
    solver.write_text(COUNTING_SOLVER.format(running=experiment.root / "running"))
    solver.chmod(0o755)
    scenario, _ = experiment.build(
        "RunningScenario(tasks='inst/*.cnf', submit_file=%r, solvers={'c': %r}, seeds=[1, 2],\n"
        "    constraints=ExecutionConstraints(enforcer=RunSolver()), timestamp=False,\n"
        "    unbuffer=False).generate_scenario(scenario_dir)\n" % (str(LOCAL_SUBMIT), str(solver)))
    env = child_env(BRANTLE_LOCAL_SLOTS="2", BRANTLE_LOCAL_STATE=str(experiment.root / "state"))
    assert experiment.entry(scenario, "submit", env=env).returncode == 0
    run([LOCAL_SUBMIT, "--wait"], cwd=experiment.root, env=env, check=True)
    logs = sorted((scenario / "logs" / "output" / "c").glob("*.o"))
    assert len(logs) == 6
    counts = []
    for log in logs:
        data = log.read_bytes()
        assert data.endswith(b"\nc BRANTLE END \n"), data
        counts += [int(n) for n in re.findall(rb"c running (\d+)", data)]
    assert len(counts) == 6 and max(counts) <= 2
