"""
What a SystemBlackBox run under runsolver costs beyond runsolver itself.

Times, in one process, N runs of a trivial program (/bin/true) through
``SystemBlackBox.run`` with ``RunSolver`` constraints (watcher file, command
building, core limit, signal forwarding, report parsing) against N runs of
the very same runsolver command line started directly with
``subprocess.run`` (output captured the same way, one fixed watcher file).
The two kinds of run alternate in small batches so that drift of the
machine's speed falls on both alike. Prints the median and mean time per run
of each, the overhead per run and the ratio (target: at most 1.10).

    python bench/blackbox_bench.py [--runs N] [--batch B] [--runsolver PATH]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--batch", type=int, default=10)
    parser.add_argument("--runsolver", default=None,
                        help="the runsolver program (default: next to this Python, else PATH)")
    options = parser.parse_args()

    runsolver = options.runsolver or shutil.which(
        "runsolver", path=os.path.dirname(sys.executable)) or shutil.which("runsolver")
    if runsolver is None:
        sys.exit("runsolver not found: run scripts/setup.d/10-runsolver.sh")
    program = shutil.which("true")

    rs = RunSolver(path=runsolver)
    constraints = ExecutionConstraints(rs, s_wall_time=60, s_cpu_time=60)
    box = SystemBlackBox([program], constraints=constraints)

    watcher = tempfile.NamedTemporaryFile(prefix="blackbox-bench-", suffix=".txt", delete=False)
    watcher.close()
    direct_command = [rs.path, "-C", "60", "-W", "60", "-w", watcher.name, program]

    def through_box():
        box.run("instance")
        assert box.returncode == 0, box.completed_enforcer

    def direct():
        done = subprocess.run(direct_command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        assert done.returncode == 0

    # The first report loads the running package (and pandas) once.
    for _ in range(3):
        through_box()
        direct()

    times = {"box": [], "direct": []}
    done = 0
    while done < options.runs:
        size = min(options.batch, options.runs - done)
        for name, call in (("box", through_box), ("direct", direct)):
            for _ in range(size):
                start = time.perf_counter()
                call()
                times[name].append(time.perf_counter() - start)
        done += size
    os.unlink(watcher.name)

    box_median = statistics.median(times["box"])
    direct_median = statistics.median(times["direct"])
    box_mean = statistics.fmean(times["box"])
    direct_mean = statistics.fmean(times["direct"])
    print(f"runsolver: {rs.path}; program: {program}; {options.runs} runs each")
    print(f"SystemBlackBox + RunSolver : median {box_median * 1e3:8.2f} ms, "
          f"mean {box_mean * 1e3:8.2f} ms per run")
    print(f"subprocess.run (direct)    : median {direct_median * 1e3:8.2f} ms, "
          f"mean {direct_mean * 1e3:8.2f} ms per run")
    print(f"overhead per run           : median {(box_median - direct_median) * 1e3:8.2f} ms, "
          f"mean {(box_mean - direct_mean) * 1e3:8.2f} ms")
    ratio = box_median / direct_median
    print(f"ratio (medians)            : {ratio:.3f} (target <= 1.10: "
          f"{'met' if ratio <= 1.10 else 'NOT met'})")
    print(f"ratio (means)              : {box_mean / direct_mean:.3f}")


if __name__ == "__main__":
    main()
