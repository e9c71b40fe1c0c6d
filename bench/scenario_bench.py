#!/usr/bin/env python3
"""
Overhead of one job of a running scenario.

Generates a scenario of 200 jobs (20 tasks x 10 seeds x 1 trivial solver),
submits it through the local submit script (one job after the other), and
compares, in the same run:

- bare:    starting a bare interpreter, ``python3 -c pass``;
- solver:  the trivial solver alone under runsolver, as a job starts it;
- job:     one job of the submit loop (submit script, entry point, loading the
           scenario, the job runner, runsolver, solver).

The job overhead is job - solver, reported against bare as a ratio.

Usage: python bench/scenario_bench.py [--tasks N] [--seeds N] [--mode brantle|runsolver|False]
Needs runsolver on PATH (or next to this interpreter).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
LOCAL_SUBMIT = REPO / "examples" / "submit" / "local.sh"

SOLVER = "#!/bin/sh\necho 's SATISFIABLE'\n"

BUILDER = """
import sys
from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.running import RunningScenario

if __name__ == "__main__":
    mode = {{"False": False}}.get(sys.argv[2], sys.argv[2])
    RunningScenario(tasks="inst/*.cnf", submit_file={submit!r}, solvers={{"trivial": "solver.sh"}},
                    seeds=list(range(1, {seeds} + 1)), timestamp=mode, unbuffer=False,
                    constraints=ExecutionConstraints(enforcer=RunSolver(), s_wall_time=60)
                    ).generate_scenario(sys.argv[1], log=False)
"""


def mean_time(cmd, runs, env, cwd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, env=env, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.mean(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("--tasks", type=int, default=20)
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--mode", default="runsolver")
    args = parser.parse_args()
    jobs = args.tasks * args.seeds

    env = dict(os.environ)
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env.get("PATH", "")
    env["BRANTLE_LOCAL_SLOTS"] = "1"
    # An installed brantle runs from compiled bytecode; with its writing
    # forbidden every job would compile every module it imports again, and
    # that is what would be timed.
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    runsolver = shutil.which("runsolver", path=env["PATH"])
    if runsolver is None:
        sys.exit("runsolver is not on PATH")

    root = Path(tempfile.mkdtemp(prefix="brantle-scenario-bench-"))
    try:
        (root / "inst").mkdir()
        for i in range(args.tasks):
            (root / "inst" / ("t%03d.cnf" % i)).write_text("p cnf 1 1\n1 0\n")
        solver = root / "solver.sh"
        solver.write_text(SOLVER)
        solver.chmod(0o755)
        builder = root / "bench_builder.py"
        builder.write_text(BUILDER.format(submit=str(LOCAL_SUBMIT), seeds=args.seeds))
        subprocess.run([sys.executable, str(builder), "exp", args.mode], cwd=root, env=env,
                       check=True)

        python3 = shutil.which("python3", path=env["PATH"])
        bare = mean_time([python3, "-c", "pass"], 50, env, root)
        watcher = root / "watcher.txt"
        alone = mean_time([runsolver, "-W", "60", "-w", str(watcher), str(solver),
                           str(root / "inst" / "t000.cnf"), "1"], 50, env, root)

        start = time.perf_counter()
        subprocess.run([str(root / "exp" / "python_entrypoint.py"), str(root / "exp"), "submit"],
                       cwd=root, env=env, check=True)
        total = time.perf_counter() - start
        logs = list((root / "exp" / "logs" / "output" / "trivial").glob("*.o"))
        ended = sum(1 for log in logs if log.read_bytes().endswith(b"\nc BRANTLE END \n"))
        if ended != jobs:
            sys.exit("only %d of %d jobs ended their log" % (ended, jobs))

        job = total / jobs
        overhead = job - alone
        print("jobs: %d (timestamp mode %s), python: %s" % (jobs, args.mode, sys.version.split()[0]))
        print("bare interpreter start (python3 -c pass): %.4f s" % bare)
        print("trivial solver alone under runsolver:      %.4f s" % alone)
        print("one job through the submit loop:           %.4f s" % job)
        print("job overhead (job - solver alone):         %.4f s" % overhead)
        print("overhead / bare start:                     %.1fx  (target <= 10x)" % (overhead / bare))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
