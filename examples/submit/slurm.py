#!/usr/bin/env python3
"""
Submit script that hands each job of a brantle running scenario to Slurm.

brantle calls it once per job with:
    ENTRY SOLVER SLOTS OUT ERR SCENARIO execute TASK SEED SOLVER
It queues "ENTRY SCENARIO execute TASK SEED SOLVER" with sbatch and returns
once Slurm has accepted it, so the jobs run side by side on the queue.

- The job command goes through --wrap, every word quoted for /bin/sh: task
  names come from globbing folders and may hold any character. The entry
  point is not handed to sbatch as the batch script, because sbatch runs a
  copy from its spool folder, and the entry point finds its scenario through
  its own location.
- Slurm reads "%" in --output and --error as a pattern; "%%" is a plain "%".
- The job runs in the directory submit was called from (the scenario's
  working directory) and with this environment, so the python3 that runs
  the entry point is the one first on PATH here.
- Time and memory for Slurm come from sbatch's own environment variables
  (SBATCH_TIMELIMIT, SBATCH_MEM_PER_NODE, SBATCH_PARTITION, ...): give more
  than the scenario's soft wall time plus runsolver's delay, and more than
  its memory limit. The limits themselves are kept by runsolver.
- The scenario directory, the tasks, the solvers, the script that generated
  the scenario and the Python installation must have the same absolute
  paths on every node.

brantle ignores the exit status of this script, so a job that sbatch
refuses is reported here, on standard error.
"""

import os
import shlex
import subprocess
import sys


def main(argv):
    entry, solver, slots, out, err, *job = argv
    cmd = [
        "sbatch",
        "--job-name=" + solver,
        "--ntasks=1",
        "--cpus-per-task=" + slots,
        "--output=" + out.replace("%", "%%"),
        "--error=" + err.replace("%", "%%"),
        "--chdir=" + os.getcwd(),
        "--export=ALL",
        "--wrap=exec " + shlex.join([entry] + job),
    ]
    status = subprocess.run(cmd).returncode
    if status != 0:
        print("sbatch refused the job for " + out + " (exit status " + str(status) + ")",
              file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
