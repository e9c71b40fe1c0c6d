"""
Scoring a long run table: the solved counts and the solver scores against
one vectorized pandas groupby.

Builds a run table of N instances x S solvers x K seeds (by default 5,000 x
10 x 2 = 100,000 rows), one row per run, in the form the scores read: the
columns "instance" (a task path), "solver", "seed", "sat" (the status word,
None for an unsolved run), "cost" (an int, None unsolved) and "time_cost" (a
float, None unsolved), as a table built from parse_scenario's cells holds
them. A fraction --solved of the runs (default 0.7) is solved; each instance
lists its solvers in an order of its own. Then times, in rounds in which
they take turns:

* the floor: one vectorized pandas groupby over (solver, instance) that
  counts what num_solved counts (present "sat" cells and runs), and the
  per-solver sum of the shares;
* average_over_seeds(df, "cost"), num_solved, virtual_best_solver,
  get_scores and get_scores_solvers on the same table.

Target: each function within 20x of the floor.

    python bench/scores_bench.py [--instances N] [--solvers S] [--seeds K]
                                 [--solved F] [--repeat R]

Each time is the best of --repeat rounds; next to it, the ratio of best to
best and the median and range of the ratios round by round.
"""

import argparse
import random

from turns import ratio_text, rounds


def run_table(instances, solvers, seeds, solved, seed=20260223):
    import pandas as pd

    rng = random.Random(seed)
    names = ["solver%d" % s for s in range(solvers)]
    rows = []
    for i in range(instances):
        task = "/data/instances/family-%02d/instance-%05d.wcnf" % (i % 17, i)
        order = names[:]
        rng.shuffle(order)
        for k in range(1, seeds + 1):
            for solver in order:
                if rng.random() < solved:
                    sat = "OPTIMUM" if rng.random() < 0.9 else "SATISFIABLE"
                    # a narrow range, so that costs and times tie now and then
                    cost = rng.randint(100, 140)
                    time_cost = round(rng.uniform(0.0, 60.0), 1)
                else:
                    sat = cost = time_cost = None
                rows.append((task, solver, str(k), sat, cost, time_cost))
    return pd.DataFrame(rows, columns=["instance", "solver", "seed", "sat", "cost", "time_cost"],
                        dtype=object)


def floor(df):
    """One groupby: present "sat" cells and runs per (solver, instance)."""
    counts = df.groupby(["solver", "instance"], sort=False)["sat"].agg(["count", "size"])
    return (counts["count"] / counts["size"]).groupby(level="solver", sort=False).sum()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--instances", type=int, default=5000)
    parser.add_argument("--solvers", type=int, default=10)
    parser.add_argument("--seeds", type=int, default=2)
    parser.add_argument("--solved", type=float, default=0.7)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    from brantle.running.processor import (
        average_over_seeds,
        get_scores,
        get_scores_solvers,
        num_solved,
        virtual_best_solver,
    )

    df = run_table(args.instances, args.solvers, args.seeds, args.solved)
    print("run table: %d rows (%d instances x %d solvers x %d seeds, %.0f%% solved)"
          % (len(df), args.instances, args.solvers, args.seeds, 100 * args.solved))
    named = [
        ("groupby floor", lambda: floor(df)),
        ("average_over_seeds", lambda: average_over_seeds(df, "cost")),
        ("num_solved", lambda: num_solved(df)),
        ("virtual_best_solver", lambda: virtual_best_solver(df)),
        ("get_scores", lambda: get_scores(df)),
        ("get_scores_solvers", lambda: get_scores_solvers(df)),
    ]
    results = rounds(args.repeat, *[fn for _, fn in named])
    (floor_times, floor_value), (_, solved) = results[0], results[2]
    # the floor counts what num_solved counts
    assert all(abs(solved.loc[name, "sat"] - floor_value[name]) < 1e-6 for name in solved.index)
    print("%-20s %8.4f s" % (named[0][0], min(floor_times)))
    for (name, _), (times, _) in zip(named[1:], results[1:]):
        print("%-20s %8.4f s  %s (target 20x)" % (name, min(times), ratio_text(times, floor_times, digits=1)))


if __name__ == "__main__":
    main()
