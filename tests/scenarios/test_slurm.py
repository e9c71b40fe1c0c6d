"""The Slurm submit script: against a fake sbatch, then on a real one-node queue."""

import os
import re
import shlex
import subprocess
import time

import pytest

from scenario_support import (LIMITS, SLURM_SUBMIT, check_job_log, child_env, header, run)

ODD = "we ird'$x%1.cnf"

FAKE_SBATCH = """#!/bin/sh
# Records its arguments, then runs the --wrap text the way sbatch's batch
# script would: with /bin/sh.
for a in "$@"; do printf '%s\\n' "$a" >> "{record}"; done
for a in "$@"; do
    case "$a" in --wrap=*) exec /bin/sh -c "${{a#--wrap=}}";; esac
done
"""

ENTRY = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a" >> "{record}"; done
"""


def test_every_word_reaches_the_job_whole(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    sbatch = bin_dir / "sbatch"
    sbatch.write_text(FAKE_SBATCH.format(record=tmp_path / "sbatch.txt"))
    entry = tmp_path / "my entry;$(x).py"
    entry.write_text(ENTRY.format(record=tmp_path / "job.txt"))
    for program in (sbatch, entry):
        program.chmod(0o755)
    task = str(tmp_path / ODD)
    out, err = str(tmp_path / "out 100%.o"), str(tmp_path / "err %j.e")
    env = child_env(PATH=str(bin_dir) + os.pathsep + child_env()["PATH"])
    result = run([SLURM_SUBMIT, entry, "solver", "2", out, err, tmp_path, "execute", task, "3",
                  "solver"], cwd=tmp_path, env=env, check=True)
    assert result.stderr == b""
    assert (tmp_path / "job.txt").read_text().splitlines() == [
        str(tmp_path), "execute", task, "3", "solver"]
    assert (tmp_path / "sbatch.txt").read_text().splitlines() == [
        "--job-name=solver", "--ntasks=1", "--cpus-per-task=2",
        "--output=" + str(tmp_path / "out 100%%.o"), "--error=" + str(tmp_path / "err %%j.e"),
        "--chdir=" + str(tmp_path), "--export=ALL",
        "--wrap=exec " + shlex.join([str(entry), str(tmp_path), "execute", task, "3", "solver"])]


def test_a_refused_job_is_reported(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "sbatch").write_text("#!/bin/sh\nexit 1\n")
    (bin_dir / "sbatch").chmod(0o755)
    env = child_env(PATH=str(bin_dir) + os.pathsep + child_env()["PATH"])
    result = run([SLURM_SUBMIT, "/e", "s", "1", "/o.o", "/e.e", "/d", "execute", "/t", "1", "s"],
                 cwd=tmp_path, env=env)
    assert result.stderr.decode() == "sbatch refused the job for /o.o (exit status 1)\n"


PRELUDE = """
def pysolver(instance, seed):
    print("s SATISFIABLE", flush=True)
    print("v 1 -2 0", flush=True)
"""


def wait_for_empty_queue(env, timeout=180):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        queue = subprocess.run(["squeue", "-h"], capture_output=True, text=True, env=env,
                               timeout=30)
        if queue.returncode == 0 and queue.stdout.strip() == "":
            return
        time.sleep(0.25)
    raise AssertionError("jobs still queued:\n" + queue.stdout)


@pytest.mark.slurm
@pytest.mark.runsolver
def test_a_scenario_runs_on_a_real_slurm_queue(experiment, runsolver, slurm_queue):
    tasks = [experiment.instance(name) for name in ("a.cnf", "b.cnf", ODD)]
    scenario, _ = experiment.build(
        "RunningScenario(tasks='inst/*', submit_file=%r, seeds=[1, 2], unbuffer=False,\n"
        "    solvers={'prog': %r, 'fn': pysolver},\n"
        "    constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time='2 h',\n"
        "                                     s_real_memory='1 G')).generate_scenario(scenario_dir)\n"
        % (str(SLURM_SUBMIT), str(experiment.solver)), prelude=PRELUDE)
    env = child_env(SLURM_CONF=slurm_queue, SBATCH_TIMELIMIT="10")
    result = experiment.entry(scenario, "submit", env=env)
    assert result.returncode == 0, result.stderr
    assert result.stderr == b""
    wait_for_empty_queue(env)

    listed = experiment.entry(scenario, "list", "tasks").stdout.decode().splitlines()
    ids = {line.split(": ", 1)[1]: int(line.split(":")[0][5:]) for line in listed}
    assert sorted(ids) == sorted(str(t.resolve()) for t in tasks)
    for task, task_id in ids.items():
        for seed in (1, 2):
            for solver in ("prog", "fn"):
                name = "%s_%d_%d" % (os.path.basename(task)[:30], seed, task_id)
                log = scenario / "logs" / "output" / solver / (name + ".o")
                head = header(task, solver, experiment.root, seed, LIMITS)
                check_job_log(log.read_bytes(), head, ["s SATISFIABLE", "v 1 -2 0"], "runsolver")
                # Only runsolver's report, which the runner copies there.
                err = (scenario / "logs" / "error" / solver / (name + ".e")).read_bytes()
                assert err.startswith(b"runsolver version "), err
                assert re.search(rb"^Child status: 0$", err, re.M), err
