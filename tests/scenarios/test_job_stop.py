"""A job runner told to stop takes its whole job with it and says so in the log."""

import os
import shutil
import signal
import subprocess

import pytest

from job_processes import below, children, named, running, wait_until
from scenario_support import LOCAL_SUBMIT, child_env, need_or_skip, run

SLEEPER = """#!/bin/sh
# Leaves its pid beside the instance, says it sleeps, then sleeps as itself.
echo $$ > "$1.$2.pid"
echo "c sleeping $$"
exec sleep 300
"""

STUBBORN = """#!/bin/sh
# Ignores every stop signal, and so does the child it waits for.
trap '' TERM INT HUP
echo $$ > "$1.$2.pid"
echo "c sleeping $$"
sleep 300 &
wait
"""

# Stands in for runsolver, but never stops: it ignores the stop signals and
# outlives its command, so only the runner's own kill can end the job.
DEAF_RUNSOLVER = """#!/bin/sh
trap '' TERM INT HUP
while [ "$1" != -w ]; do shift; done
shift 2
"$@" &
while :; do sleep 1; done
"""

BODY = """
RunningScenario(tasks=%r, submit_file=%r, solvers={"s": %r}, seeds=[1, 2],
    constraints=ExecutionConstraints(enforcer=RunSolver(%s), s_wall_time=600),
    timestamp=%r, unbuffer=True).generate_scenario(scenario_dir)
"""


def script(experiment, name, text):
    path = experiment.root / name
    path.write_text(text)
    path.chmod(0o755)
    return path


def build(experiment, solver_text, mode, runsolver="", tasks=("t.cnf",), submit="/bin/true"):
    need_or_skip(shutil.which("unbuffer", path=child_env()["PATH"]) is not None,
                 "unbuffer (expect) is not installed")
    paths = [str(experiment.instance(name)) for name in tasks]
    solver = script(experiment, "solver.sh", solver_text)
    scenario, _ = experiment.build(BODY % (paths, str(submit), str(solver), runsolver, mode))
    return scenario


def solver_pid(experiment, task="t.cnf", seed=1):
    path = experiment.inst / ("%s.%d.pid" % (task, seed))
    wait_until(lambda: path.exists() and path.read_text().strip(), "the solver's pid file")
    return int(path.read_text())


def start_runner(experiment, scenario, log, err):
    with open(log, "wb") as out, open(err, "wb") as error:
        return subprocess.Popen(
            [str(scenario / "python_entrypoint.py"), str(scenario), "execute",
             str(experiment.inst / "t.cnf"), "1", "s"],
            stdout=out, stderr=error, cwd=str(experiment.root), env=child_env())


def check_interrupted_log(log, signame):
    data = log.read_bytes()
    assert b"c sleeping " in data, data
    assert data.endswith(b"\nc BRANTLE INTERRUPTED " + signame.encode() + b" \n"), data
    assert b"c BRANTLE END" not in data, data


@pytest.mark.runsolver
@pytest.mark.parametrize("mode, signame, solver", [
    *[(mode, signame, SLEEPER) for mode in ("brantle", "runsolver", False)
      for signame in ("SIGTERM", "SIGHUP", "SIGINT")],
    ("brantle", "SIGTERM", STUBBORN),
    ("runsolver", "SIGHUP", STUBBORN),
], ids=lambda value: "stubborn" if value is STUBBORN else "sleeper" if value is SLEEPER else None)
def test_a_stopped_runner_leaves_no_process_of_its_job(experiment, runsolver, mode, signame,
                                                       solver):
    scenario = build(experiment, solver, mode)
    log, err = experiment.root / "job.o", experiment.root / "job.e"
    runner = start_runner(experiment, scenario, log, err)
    try:
        sleeper = named(solver_pid(experiment))
        wait_until(lambda: b"c sleeping" in log.read_bytes(), "the solver's line in the log")
        job = below(runner.pid)
        # runsolver, unbuffer's interpreter and the solver, at the least.
        assert sleeper in job and len(job) >= 3, job
        signum = getattr(signal, signame)
        runner.send_signal(signum)
        assert runner.wait(timeout=60) == 128 + signum, err.read_text()
    finally:
        runner.kill()
        runner.wait()
    assert [proc for proc in job if running(proc)] == []
    check_interrupted_log(log, signame)


@pytest.mark.runsolver
def test_a_child_that_does_not_stop_is_killed_with_its_job(experiment, runsolver):
    deaf = script(experiment, "deaf_runsolver.sh", DEAF_RUNSOLVER)
    scenario = build(experiment, STUBBORN, False, runsolver="path=%r" % str(deaf))
    log, err = experiment.root / "job.o", experiment.root / "job.e"
    runner = start_runner(experiment, scenario, log, err)
    try:
        solver_pid(experiment)
        wait_until(lambda: b"c sleeping" in log.read_bytes(), "the solver's line in the log")
        job = below(runner.pid)
        runner.send_signal(signal.SIGTERM)
        assert runner.wait(timeout=60) == 128 + signal.SIGTERM, err.read_text()
    finally:
        runner.kill()
        runner.wait()
    assert [proc for proc in job if running(proc)] == []
    check_interrupted_log(log, "SIGTERM")


def runners_of(state):
    """The runners that local.sh runs side by side: the pids its job tokens name."""
    return sorted(int(token.name.split(".")[0]) for token in state.glob("*.job"))


@pytest.mark.runsolver
def test_stopping_jobs_that_local_sh_runs(experiment, runsolver):
    scenario = build(experiment, SLEEPER, "brantle", tasks=("t.cnf", "u.cnf"),
                     submit=LOCAL_SUBMIT)

    # Side by side: the runners run in the background of local.sh, which has
    # already returned, so they are found through its job tokens.
    state = experiment.root / "state"
    env = child_env(BRANTLE_LOCAL_SLOTS="4", BRANTLE_LOCAL_STATE=str(state))
    assert experiment.entry(scenario, "submit", "--tasks", "t.cnf", env=env).returncode == 0
    sleepers = {named(solver_pid(experiment, "t.cnf", seed)) for seed in (1, 2)}
    runners = runners_of(state)
    started = [named(pid) for pid in runners]
    try:
        jobs = [below(pid) for pid in runners]
        assert len(runners) == 2 and all(len(job & sleepers) == 1 for job in jobs)
        for pid, signum in zip(runners, (signal.SIGTERM, signal.SIGHUP)):
            os.kill(pid, signum)
        # --wait returns once no job holds a slot any more.
        run([LOCAL_SUBMIT, "--wait"], cwd=experiment.root, env=env, check=True)
    finally:
        for runner in started:
            if running(runner):
                os.kill(runner[0], signal.SIGTERM)
    assert [proc for job in jobs for proc in job if running(proc)] == []
    logs = (scenario / "logs" / "output" / "s").glob("t.cnf_*.o")
    endings = sorted(log.read_bytes().split(b"\n")[-2] for log in logs)
    assert endings == [b"c BRANTLE INTERRUPTED SIGHUP ", b"c BRANTLE INTERRUPTED SIGTERM "]

    # One after the other: local.sh becomes the runner and submit waits for
    # it, so the next job starts only once the stopped one is gone whole.
    submit = subprocess.Popen(
        [str(scenario / "python_entrypoint.py"), str(scenario), "submit", "--tasks", "u.cnf"],
        cwd=str(experiment.root), env=child_env(BRANTLE_LOCAL_SLOTS="1"),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for seed in (1, 2):
            sleeper = named(solver_pid(experiment, "u.cnf", seed))
            (runner,) = children(submit.pid)
            job = below(runner[0])
            assert sleeper in job
            os.kill(runner[0], signal.SIGTERM)
            wait_until(lambda: not running(runner), "the runner's end")
            assert [proc for proc in job if running(proc)] == []
        assert submit.wait(timeout=60) == 0
    finally:
        submit.kill()
        submit.wait()
    logs = (scenario / "logs" / "output" / "s").glob("u.cnf_*.o")
    assert [log.read_bytes().split(b"\n")[-2] for log in logs] == [
        b"c BRANTLE INTERRUPTED SIGTERM "] * 2
