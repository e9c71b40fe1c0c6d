"""A job runner told to stop takes its whole job with it and says so in the log."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import uuid
from pathlib import Path

import pytest

from job_processes import (below, carrying, children, has_children, kill_running,
                           maps_compiled_module, named, running, sigint_in, wait_until)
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


def build(experiment, solver_text, mode, runsolver="", tasks=("t.cnf",), submit="/bin/true",
          prelude=""):
    need_or_skip(shutil.which("unbuffer", path=child_env()["PATH"]) is not None,
                 "unbuffer (expect) is not installed")
    paths = [str(experiment.instance(name)) for name in tasks]
    solver = script(experiment, "solver.sh", solver_text)
    scenario, _ = experiment.build(BODY % (paths, str(submit), str(solver), runsolver, mode),
                                   prelude=prelude)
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
        kill_running(started, signal.SIGTERM)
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


# Finishes at once on the instance "quick.cnf"; sleeps on any other.
QUICK_OR_SLEEPER = """#!/bin/sh
case "$1" in
*quick.cnf) echo "s SATISFIABLE"; exit 10 ;;
esac
echo $$ > "$1.$2.pid"
echo "c sleeping $$"
exec sleep 300
"""


def job_processes(runners):
    """The runners and everything below them, as (pid, start time) pairs."""
    return {proc for pid in runners for proc in below(pid) | {named(pid)}}


def submit_in_a_group(experiment, scenario, env):
    # A group of its own, as a shell gives a command it runs in the
    # foreground: a Ctrl-C at the terminal reaches the whole group.
    return subprocess.Popen(
        [str(scenario / "python_entrypoint.py"), str(scenario), "submit"],
        cwd=str(experiment.root), env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, process_group=0)


def calls_job(pid, log_name):
    """Whether process ``pid`` was started for the job whose logs are named ``log_name``."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return log_name.encode() in f.read()
    except OSError:
        return False


def endings(scenario):
    return {log.name: log.read_bytes().split(b"\n")[-2]
            for log in (scenario / "logs" / "output" / "s").glob("*.o")}


@pytest.mark.runsolver
@pytest.mark.parametrize("slots", [1, 3])
def test_ctrl_c_stops_an_experiment_and_every_stopped_job_says_so(experiment, runsolver, slots):
    # Two jobs that finish at once come first; then the sleepers fill the
    # slots, and the submit script waits for one (or runs the job itself).
    tasks = ("quick.cnf", "t.cnf") if slots == 1 else ("quick.cnf", "t.cnf", "u.cnf")
    scenario = build(experiment, QUICK_OR_SLEEPER, "brantle", tasks=tasks, submit=LOCAL_SUBMIT)
    state = experiment.root / "state"
    env = child_env(BRANTLE_LOCAL_SLOTS=str(slots), BRANTLE_LOCAL_STATE=str(state))
    submit = submit_in_a_group(experiment, scenario, env)
    jobs = set()
    try:
        sleeping = [("t.cnf", 1)] if slots == 1 else [("t.cnf", 1), ("t.cnf", 2), ("u.cnf", 1)]
        for task, seed in sleeping:
            solver_pid(experiment, task, seed)
        if slots == 1:
            (runner,) = children(submit.pid)
            runners = [runner[0]]
            handed = 2
        else:
            # The last job's call of the submit script is waiting for a slot:
            # every earlier call has returned.
            wait_until(lambda: any(calls_job(pid, "u.cnf_2_2.o") for pid, _ in
                                   children(submit.pid)), "the last job's wait for a slot")
            runners = runners_of(state)
            handed = 5
            # Someone waits for the jobs at the same terminal.
            waiter = subprocess.Popen([str(LOCAL_SUBMIT), "--wait"], cwd=str(experiment.root),
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, process_group=submit.pid)
            wait_until(lambda: sigint_in(waiter.pid, "SigCgt"), "the waiting script's trap")
        jobs = job_processes(runners)
        assert len(jobs) >= 3 * len(sleeping), jobs
        os.killpg(submit.pid, signal.SIGINT)
        out, err = submit.communicate(timeout=60)
        if slots > 1:
            assert waiter.communicate(timeout=60) == (
                b"", b"local.sh: interrupted while waiting for the jobs\n")
            assert waiter.returncode == 130
        assert submit.returncode == 130, err
        assert err.decode() == ("error: interrupted after %d of %d jobs were handed to the "
                                "submit script\n" % (handed, 2 * len(tasks)))
        wait_until(lambda: not any(running(proc) for proc in jobs), "the end of every job")
    finally:
        if submit.poll() is None:
            submit.kill()
            submit.wait()
        kill_running(jobs)
    expected = {"quick.cnf_%d_0.o" % seed: b"c BRANTLE END " for seed in (1, 2)}
    for task, seed in sleeping:
        expected["%s_%d_%d.o" % (task, seed, tasks.index(task))] = \
            b"c BRANTLE INTERRUPTED SIGINT "
    assert endings(scenario) == expected


@pytest.mark.runsolver
@pytest.mark.parametrize("slots", [1, 2])
def test_a_killed_runner_takes_its_job_along_and_keeps_its_slot(experiment, runsolver, slots):
    # The solver ignores SIGTERM: runsolver needs its delay to kill it, and
    # the slot is not free before then.
    scenario = build(experiment, STUBBORN, "brantle", tasks=("t.cnf", "u.cnf"),
                     submit=LOCAL_SUBMIT)
    state = experiment.root / "state"
    env = child_env(BRANTLE_LOCAL_SLOTS=str(slots), BRANTLE_LOCAL_STATE=str(state))
    submit = submit_in_a_group(experiment, scenario, env)
    job = set()
    try:
        sleeper = solver_pid(experiment, "t.cnf", 1)
        wait_until(lambda: children(sleeper), "the solver's own child")
        if slots == 1:
            (runner,) = children(submit.pid)
            waiting = ("t.cnf", 2)
        else:
            solver_pid(experiment, "t.cnf", 2)
            wait_until(lambda: len(runners_of(state)) == 2, "both runners' tokens")
            (runner,) = [named(pid) for pid in runners_of(state)
                         if named(sleeper) in below(pid)]
            waiting = ("u.cnf", 1)
        job = below(runner[0])
        # runsolver, unbuffer's interpreter, the solver and its sleep.
        assert named(sleeper) in job and len(job) >= 4, job
        os.kill(runner[0], signal.SIGKILL)
        # The job dies with its runner, and its slot stays taken meanwhile.
        solver_pid(experiment, *waiting)
        assert [proc for proc in job if running(proc)] == []
    finally:
        os.killpg(submit.pid, signal.SIGKILL)
        submit.wait()
        # What still runs of the other jobs: their runners stop them.
        others = [named(pid) for pid in runners_of(state)]
        kill_running(others, signal.SIGTERM)
        wait_until(lambda: not any(running(proc) for proc in others), "the other runners")
        kill_running(job)


# A job of five seconds: long enough to outlive a lost Ctrl-C's round.
FIVE_SECONDS = """#!/bin/sh
echo "c sleeping $$"
exec sleep 5
"""

def ctrl_c_round(experiment, target, aim, program=None, path_first=None, tasks=None, prelude="",
                 **env):
    """
    One round: a Ctrl-C of submit ("submit": by default six jobs in three
    slots, so that submit is still handing jobs out, or waiting for a slot,
    through its first second) or of "local.sh --wait" ("wait": two jobs;
    submit has returned, and the waiting script is run as its own command,
    as at a terminal, so the jobs are not in its group). The command runs in
    a group of its own and ``aim(command)`` returns at the moment to press
    Ctrl-C, saying which it is. Checks that no job is left running and none
    ran to its end; returns the command's exit status and standard error.
    """
    if tasks is None:
        tasks = ("t.cnf", "u.cnf", "v.cnf") if target == "submit" else ("t.cnf",)
    scenario = build(experiment, FIVE_SECONDS, "brantle", tasks=tasks, submit=LOCAL_SUBMIT,
                     prelude=prelude)
    # Every process of the round carries its mark, whatever group it is in.
    mark = uuid.uuid4().hex
    env = child_env(BRANTLE_LOCAL_SLOTS="3", BRANTLE_LOCAL_STATE=str(experiment.root / "state"),
                    ROUND=mark, **env)
    if target == "wait":
        assert experiment.entry(scenario, "submit", env=env).returncode == 0
        # submit returns once each runner it left takes a Ctrl-C itself.
        runners = runners_of(experiment.root / "state")
        assert len(runners) == 2 and all(sigint_in(pid, "SigCgt") for pid in runners)
        words = [LOCAL_SUBMIT, "--wait"]
    else:
        words = [program or scenario / "python_entrypoint.py", scenario, "submit"]
    if path_first is not None:
        env = dict(env, PATH=str(path_first) + os.pathsep + env["PATH"])
    command = None
    try:
        command = subprocess.Popen([str(word) for word in words], cwd=str(experiment.root),
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, process_group=0)
        moment = aim(command)
        os.killpg(command.pid, signal.SIGINT)
        _, err = command.communicate(timeout=90)
        # At once: a job that runs on now runs on for good.
        left = carrying("ROUND=" + mark)
        assert left == set(), "a Ctrl-C %s left jobs running" % moment
    finally:
        if command is not None and command.poll() is None:
            command.kill()
            command.wait()
        kill_running(carrying("ROUND=" + mark))
    logs = sorted((scenario / "logs" / "output" / "s").glob("*.o"))
    ended = [log.name for log in logs if b"c BRANTLE END" in log.read_bytes()]
    assert ended == [], "a Ctrl-C %s: %s ran to their end" % (moment, ended)
    return command.returncode, err


# Moments in the first second of the command the Ctrl-C is for, one row per
# tenth: a round takes a random moment in its row, and its outcome must hold
# whichever moment it is (before the first job, while runners are starting,
# while they run).
TENTHS = [(i / 10, (i + 1) / 10) for i in range(10)]


@pytest.mark.runsolver
@pytest.mark.parametrize("target", ["submit", "wait"])
@pytest.mark.parametrize("row", TENTHS, ids=lambda row: "%.1f-%.1fs" % row)
def test_a_ctrl_c_at_any_moment_stops_every_job(experiment, runsolver, target, row):
    def aim(command):
        moment = random.uniform(*row)
        time.sleep(moment)
        return "%.3f s after the start" % moment

    ctrl_c_round(experiment, target, aim)


def after_first_line(moment, begun):
    """
    Aims ``moment`` seconds after the command's first line has run, which
    ``begun(pid)`` tells from outside (an interpreter's own start-up comes
    before it, and takes no Ctrl-C of ours).
    """
    def aim(command):
        wait_until(lambda: begun(command.pid) or command.poll() is not None,
                   "the command's first line", every=0.0002)
        time.sleep(moment)
        return "%g ms after the command's first line" % (moment * 1000)

    return aim


def submit_has_begun(pid):
    # Its first line holds SIGINT back (until submit can stop what it hands
    # out); the imports that follow load compiled modules.
    return sigint_in(pid, "SigBlk") or maps_compiled_module(pid)


def wait_has_begun(pid):
    # Its first line takes SIGINT; the lines that follow run commands (to
    # set its state folder up).
    return sigint_in(pid, "SigCgt") or has_children(pid)


def milliseconds(moment):
    return "%gms" % (moment * 1000)


# submit loads brantle and its scenario for about a tenth of a second
# before it hands out the first job.
SUBMIT_INSTANTS = [0, 0.005, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.12]


@pytest.mark.runsolver
@pytest.mark.parametrize("road", ["entry point", "console"])
@pytest.mark.parametrize("moment", SUBMIT_INSTANTS, ids=milliseconds)
def test_a_ctrl_c_in_the_first_instants_of_submit_ends_it_with_one_line(experiment, runsolver,
                                                                       road, moment):
    program = None if road == "entry point" else Path(sys.executable).parent / "brantle-running"
    status, err = ctrl_c_round(experiment, "submit", after_first_line(moment, submit_has_begun),
                               program=program)
    assert status == 130, err
    assert re.fullmatch(rb"error: interrupted after [0-6] of 6 jobs were handed to the submit "
                        rb"script\n", err), err


# A state folder that is slow to set up (a chmod of 50 ms, as on a network
# file system), so that a Ctrl-C in the first milliseconds of "local.sh
# --wait" surely comes while it still looks for its jobs.
SLOW_CHMOD = """#!/bin/sh
sleep 0.05
exec %s "$@"
"""

WAIT_INSTANTS = [0, 0.0005, 0.001, 0.002, 0.003, 0.004]


@pytest.mark.runsolver
@pytest.mark.parametrize("moment", WAIT_INSTANTS, ids=milliseconds)
def test_a_ctrl_c_in_the_first_instants_of_local_sh_wait_stops_its_jobs(experiment, runsolver,
                                                                        moment):
    slow = experiment.root / "slow"
    slow.mkdir()
    script(experiment, "slow/chmod", SLOW_CHMOD % shutil.which("chmod"))
    status, err = ctrl_c_round(experiment, "wait", after_first_line(moment, wait_has_begun),
                               path_first=slow)
    assert status == 130, err
    assert err == b"local.sh: interrupted while waiting for the jobs\n"


# A generating script that makes submit slow to exit (a clean-up when the
# interpreter exits) and says when it gets there. By then submit has handed
# every job and waited until their runners take a Ctrl-C themselves.
SLOW_EXIT = """
import atexit, os, time
if "submit" in sys.argv:
    atexit.register(lambda: (open(os.environ["EXITING"], "w").close(), time.sleep(30)))
"""


@pytest.mark.runsolver
def test_a_ctrl_c_as_submit_exits_stops_every_job(experiment, runsolver):
    exiting = experiment.root / "exiting"

    def aim(command):
        wait_until(lambda: exiting.exists() or command.poll() is not None, "submit's exit")
        return "as submit exits"

    status, err = ctrl_c_round(experiment, "submit", aim, tasks=("t.cnf",), prelude=SLOW_EXIT,
                               EXITING=str(exiting))
    assert status == 130, err
    assert err == b"error: interrupted after 2 of 2 jobs were handed to the submit script\n"
