"""Solving through the binding against the bare CaDiCaL library.

Generates a random 3-SAT instance at clause/variable ratio 4.26 and a
pigeonhole instance, then prints for each the time of adding the clauses and
solving through ``brantle.solvers.sat.Cadical`` and through a small C++
driver that calls libcadical directly, and their ratio (target: <= 1.05).

    python bench/binding_bench.py [--vars N] [--holes H] [--repeat R] [--driver PATH]
"""
import argparse
import os
import random
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def random_3sat(n, ratio, seed):
    rng = random.Random(seed)
    clauses = []
    for _ in range(int(round(n * ratio))):
        chosen = rng.sample(range(1, n + 1), 3)
        clauses.append([v if rng.random() < 0.5 else -v for v in chosen])
    return n, clauses


def pigeonhole(holes):
    pigeons = holes + 1
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                clauses.append([-var(p, h), -var(q, h)])
    return pigeons * holes, clauses


def write_dimacs(path, n, clauses):
    with open(path, "w") as out:
        out.write("p cnf %d %d\n" % (n, len(clauses)))
        for clause in clauses:
            out.write(" ".join(map(str, clause)) + " 0\n")


def build_driver(workdir):
    exe = os.path.join(workdir, "cadical_solve")
    subprocess.run(["g++", "-O3", "-std=c++17", os.path.join(HERE, "cadical_solve.cpp"),
                    "-o", exe, "-lcadical"], check=True)
    return exe


def time_binding(clauses):
    from brantle.solvers.sat import Cadical
    start = time.perf_counter()
    solver = Cadical()
    solver.add_clauses(clauses)
    answer = solver.solve()
    return answer, time.perf_counter() - start


def time_driver(exe, path):
    out = subprocess.run([exe, path], check=True, capture_output=True, text=True).stdout.split()
    answer = {"10": True, "20": False}.get(out[0])
    return answer, float(out[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vars", type=int, default=360)
    parser.add_argument("--holes", type=int, default=9)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--driver", help="a built cadical_solve (default: compile it now)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as workdir:
        exe = args.driver or build_driver(workdir)
        instances = [("random-3sat n=%d r=4.26" % args.vars, random_3sat(args.vars, 4.26, args.seed)),
                     ("pigeonhole %d->%d" % (args.holes + 1, args.holes), pigeonhole(args.holes))]
        print("%-26s %8s %10s %10s %7s" % ("instance", "answer", "binding s", "library s", "ratio"))
        for name, (n, clauses) in instances:
            path = os.path.join(workdir, "instance.cnf")
            write_dimacs(path, n, clauses)
            # Best of R on each side: the solver is deterministic, so the
            # minimum is the least noisy estimate of the cost itself.
            bind = min((time_binding(clauses) for _ in range(args.repeat)), key=lambda r: r[1])
            lib = min((time_driver(exe, path) for _ in range(args.repeat)), key=lambda r: r[1])
            if bind[0] != lib[0]:
                raise SystemExit("answers differ on %s: %r vs %r" % (name, bind[0], lib[0]))
            print("%-26s %8s %10.3f %10.3f %7.3f" % (name, bind[0], bind[1], lib[1], bind[1] / lib[1]))


if __name__ == "__main__":
    main()
