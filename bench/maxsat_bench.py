"""
LinearMaxSat against PySAT's RC2 and LSU on generated instances.

Generates instances of two families from fixed seeds, solves each with
LinearMaxSat (Cadical plug-in, incremental encoder) and with RC2 (its default
SAT solver), checks that both report the same optimum and prints the times
and the time ratio LinearMaxSat / RC2. The unit-weight sizes are also solved
with LSU, PySAT's linear search (its default SAT solver), which takes only
unweighted formulas: the same algorithm as LinearMaxSat, so their ratio
measures the implementation, not the algorithm.

    python bench/maxsat_bench.py            # the default sizes
    python bench/maxsat_bench.py --quick    # smaller sizes, a smoke run

Families:

* max2sat: random weighted max-2-SAT: n variables, m binary soft clauses
  with weights 1..10, no hard clauses;
* setcover: weighted set cover: every element of a universe must be covered
  (hard clauses over the sets that contain it), each chosen set costs its
  weight (a unit soft clause on its negation).

A size with max_weight=1 is an unweighted instance of its family.
"""

import argparse
import contextlib
import io
import random
import sys
import time

from pysat.examples.lsu import LSU
from pysat.examples.rc2 import RC2
from pysat.formula import WCNF as PySatWCNF

from brantle.applications.linear import LinearMaxSat
from brantle.formulas import WCNF


def max2sat(seed, num_vars, num_clauses, max_weight=10):
    rng = random.Random(seed)
    soft = []
    for _ in range(num_clauses):
        a, b = rng.sample(range(1, num_vars + 1), 2)
        soft.append((rng.randint(1, max_weight),
                     [a if rng.random() < 0.5 else -a, b if rng.random() < 0.5 else -b]))
    return [], soft


def setcover(seed, num_elements, num_sets, set_size, max_weight=20):
    rng = random.Random(seed)
    sets = [rng.sample(range(num_elements), set_size) for _ in range(num_sets)]
    covering = {e: [] for e in range(num_elements)}
    for index, members in enumerate(sets):
        for e in members:
            covering[e].append(index + 1)
    # An element that no set covers gets a set of its own, so the instance
    # stays satisfiable.
    for e, cover in covering.items():
        if not cover:
            sets.append([e])
            cover.append(len(sets))
    hard = list(covering.values())
    soft = [(rng.randint(1, max_weight), [-(index + 1)]) for index in range(len(sets))]
    return hard, soft


def run_linear(hard, soft, timeout):
    formula = WCNF()
    formula.add_clauses(hard)
    for weight, clause in soft:
        formula.add_clause(clause, weight)
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()) as out:
        cost = LinearMaxSat(formula, verbose=False).solve(timeout=timeout)
    elapsed = time.perf_counter() - start
    status = out.getvalue().splitlines()[0]
    return (cost if status == "s OPTIMUM FOUND" else None), elapsed


def pysat_wcnf(hard, soft):
    formula = PySatWCNF()
    for clause in hard:
        formula.append(clause)
    for weight, clause in soft:
        formula.append(clause, weight=weight)
    return formula


def run_rc2(hard, soft):
    formula = pysat_wcnf(hard, soft)
    start = time.perf_counter()
    with RC2(formula) as rc2:
        model = rc2.compute()
        cost = None if model is None else rc2.cost
    return cost, time.perf_counter() - start


def run_lsu(hard, soft):
    formula = pysat_wcnf(hard, soft)
    start = time.perf_counter()
    with LSU(formula) as lsu:
        cost = lsu.cost if lsu.solve() and lsu.found_optimum() else None
    return cost, time.perf_counter() - start


FULL = [
    ("max2sat", max2sat, dict(num_vars=25, num_clauses=100)),
    ("max2sat", max2sat, dict(num_vars=30, num_clauses=120)),
    ("max2sat", max2sat, dict(num_vars=40, num_clauses=120)),
    ("setcover", setcover, dict(num_elements=150, num_sets=60, set_size=8)),
    ("setcover", setcover, dict(num_elements=200, num_sets=80, set_size=8)),
    ("setcover", setcover, dict(num_elements=300, num_sets=100, set_size=10)),
    ("max2sat", max2sat, dict(num_vars=40, num_clauses=160, max_weight=1)),
    ("max2sat", max2sat, dict(num_vars=50, num_clauses=200, max_weight=1)),
    ("setcover", setcover, dict(num_elements=200, num_sets=80, set_size=8, max_weight=1)),
    ("setcover", setcover, dict(num_elements=300, num_sets=100, set_size=10, max_weight=1)),
]

QUICK = [
    ("max2sat", max2sat, dict(num_vars=20, num_clauses=80)),
    ("setcover", setcover, dict(num_elements=60, num_sets=30, set_size=6)),
    ("max2sat", max2sat, dict(num_vars=30, num_clauses=120, max_weight=1)),
    ("setcover", setcover, dict(num_elements=100, num_sets=50, set_size=8, max_weight=1)),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    parser.add_argument("--seeds", type=int, default=3, help="instances per size")
    parser.add_argument("--timeout", type=int, default=300,
                        help="LinearMaxSat's limit per instance, in seconds")
    args = parser.parse_args()

    header = "{:<9} {:<56} {:>4} {:>7} {:>10} {:>10} {:>8} {:>10} {:>8}".format(
        "family", "size", "seed", "cost", "linear s", "rc2 s", "ratio", "lsu s", "/lsu")
    print(header)
    print("-" * len(header))
    disagreements = 0
    totals = {}
    for family, make, size in (QUICK if args.quick else FULL):
        for seed in range(args.seeds):
            hard, soft = make(seed, **size)
            linear_cost, linear_time = run_linear(hard, soft, args.timeout)
            rc2_cost, rc2_time = run_rc2(hard, soft)
            unweighted = size.get("max_weight") == 1
            lsu_cost, lsu_time = run_lsu(hard, soft) if unweighted else (rc2_cost, None)
            if not linear_cost == rc2_cost == lsu_cost:
                disagreements += 1
            agree = "" if linear_cost == rc2_cost == lsu_cost else \
                "  DISAGREE: linear {0}, lsu {1}".format(linear_cost, lsu_cost)
            ratio = linear_time / rc2_time if rc2_time > 0 else float("inf")
            lsu_columns = "{:>10} {:>8}".format("-", "-") if lsu_time is None else \
                "{:>10.3f} {:>8.2f}".format(lsu_time, linear_time / lsu_time)
            label = ",".join("{0}={1}".format(k, v) for k, v in size.items())
            print("{:<9} {:<56} {:>4} {:>7} {:>10.3f} {:>10.3f} {:>8.2f} {}{}".format(
                family, label, seed, str(rc2_cost), linear_time, rc2_time, ratio, lsu_columns,
                agree), flush=True)
            key = family + (" unweighted" if unweighted else "")
            sums = totals.setdefault(key, [0.0, 0.0, 0.0])
            sums[0] += linear_time
            sums[1] += rc2_time
            sums[2] += lsu_time or 0.0
    print()
    for key, (linear_time, rc2_time, lsu_time) in totals.items():
        line = "{0}: total linear {1:.2f} s, rc2 {2:.2f} s, ratio {3:.2f}".format(
            key, linear_time, rc2_time, linear_time / rc2_time)
        if lsu_time:
            line += "; lsu {0:.2f} s, ratio {1:.2f}".format(lsu_time, linear_time / lsu_time)
        print(line)
    if disagreements:
        print("{0} instance(s) with different costs".format(disagreements))
        return 1
    print("all costs agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
