"""
Loader benchmark: how fast a large DIMACS file gets into a formula object
and into a solver.

Generates a random 3-CNF (by default 2,000,000 clauses over 400,000
variables, fixed seed) and times, in one run:

(a) ``satwire.load_cnf(path)`` into a :class:`brantle.formulas.CNF`;
(b) ``Cadical().load_cnf(path)``, the clauses straight into the solver;
(c) PySAT's ``CNF(from_file=path)``;
(d) CaDiCaL's own ``read_dimacs`` into a solver (the C++ driver
    ``cadical_read_dimacs``);
(e) the floor: the same host lists made in C from the literals already in
    memory (an int array), with the cyclic collector paused: the C
    extension ``load_floor.c``, which the script builds;
(f) ``satwire.load_wcnf`` of the same clauses as a WCNF (a third hard, the
    rest soft with weights 1 to 1000) into a :class:`brantle.formulas.WCNF`;
(g) the floor of (f): its hard lists and (weight, clause) tuples made from
    arrays by the same extension,

then prints the ratios (a)/(e) (target: at most 1.3), (b)/(d) (target: at
most 1.1), (c)/(a) and (f)/(g) (held to the target of (a)/(e)).  The files
are read once untimed first so that every reader starts from a warm page
cache.  Each figure is the best of --repeat rounds (default 5), the readers
taking turns within a round.  For the readers that make host lists, (a),
(c), (e), (f) and (g), it also prints the time of the full collection run
right after each call: the collector work the new lists leave behind.

    python bench/load_bench.py [--clauses N] [--vars N] [--repeat R]
                               [--driver PATH] [--keep DIR]

Without ``--driver`` the script compiles ``bench/cadical_read_dimacs.cpp``
against the system's CaDiCaL (``g++ ... -lcadical``) into a scratch folder;
the floor extension is always compiled there (``gcc`` and the interpreter's
headers).
"""

import argparse
import array
import gc
import importlib.util
import os
import random
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def generate(path, clauses, variables, seed=2024):
    """Writes a random 3-CNF with a header that matches its content."""
    rng = random.Random(seed)
    with open(path, "w") as out:
        out.write("c random 3-CNF for the loader benchmark\n")
        out.write("p cnf %d %d\n" % (variables, clauses))
        chunk = []
        for i in range(clauses):
            a, b, c = rng.sample(range(1, variables + 1), 3)
            chunk.append("%d %d %d 0\n" % (a if rng.random() < 0.5 else -a,
                                          b if rng.random() < 0.5 else -b,
                                          c if rng.random() < 0.5 else -c))
            if len(chunk) == 100000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def generate_wcnf(path, cnf_path, variables, clauses, seed=2025):
    """The clauses of the CNF file as a WCNF: a third hard ("h"), the rest
    soft with a weight from 1 to 1000."""
    rng = random.Random(seed)
    with open(cnf_path) as source, open(path, "w") as out:
        out.write("c the loader benchmark's 3-CNF, weighted\n")
        out.write("p wcnf %d %d 1001\n" % (variables, clauses))
        chunk = []
        for line in source:
            if line[0] in "cp":
                continue
            chunk.append(("h " if rng.random() < 1 / 3 else "%d " % rng.randint(1, 1000)) + line)
            if len(chunk) == 100000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))


def flat_wcnf(formula):
    """Hard then soft clauses as one literal array, and one weight per clause
    (-1 for hard)."""
    literals = flat_literals(formula.hard_clauses)
    literals.extend(flat_literals(c for _, c in formula.soft_clauses))
    weights = array.array("q", [-1]) * len(formula.hard_clauses)
    weights.extend(w for w, _ in formula.soft_clauses)
    return literals, weights


def build_driver(scratch):
    binary = os.path.join(scratch, "cadical_read_dimacs")
    subprocess.run(["g++", "-std=c++17", "-O2", os.path.join(HERE, "cadical_read_dimacs.cpp"),
                    "-o", binary, "-lcadical"], check=True, timeout=300)
    return binary


def build_floor(scratch):
    """Compiles load_floor.c into scratch and imports it."""
    target = os.path.join(scratch, "load_floor" + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-I" + sysconfig.get_paths()["include"],
                    os.path.join(HERE, "load_floor.c"), "-o", target], check=True, timeout=300)
    spec = importlib.util.spec_from_file_location("load_floor", target)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def flat_literals(clauses):
    """The clauses as one array of native ints, each clause ended by a 0."""
    flat = array.array("i")
    for clause in clauses:
        flat.extend(clause)
        flat.append(0)
    return flat


def measure(runs, repeat, collect):
    """Best wall time of each run over repeat rounds, the runs taking turns
    within a round so that a busy spell of the machine hits them alike.  A
    run may answer its own time (a float); for the keys in collect it
    answers its result instead, and the full collection run right after
    it, while that result is alive, is timed too."""
    made = {key: [] for key in runs}
    collected = {key: [] for key in runs if key in collect}
    for _ in range(repeat):
        for key, run in runs.items():
            gc.collect()
            start = time.perf_counter()
            result = run()
            middle = time.perf_counter()
            if key in collect:
                gc.collect()
                collected[key].append(time.perf_counter() - middle)
                made[key].append(middle - start)
            else:
                made[key].append(result if isinstance(result, float) else middle - start)
            del result
    gc.collect()
    return ({key: min(times) for key, times in made.items()},
            {key: min(times) for key, times in collected.items()})


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clauses", type=int, default=2000000)
    parser.add_argument("--vars", type=int, default=400000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--driver", help="path of a built cadical_read_dimacs")
    parser.add_argument("--keep", help="folder to keep (and reuse) the generated file in")
    args = parser.parse_args(argv)

    from brantle.solvers.sat import satwire
    try:
        from brantle.solvers.sat import Cadical
    except ImportError:
        Cadical = None
    try:
        from pysat.formula import CNF as PySATCNF
    except ImportError:
        PySATCNF = None

    scratch = tempfile.mkdtemp(prefix="load-bench-")
    try:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "random-%d-%d.cnf" % (args.clauses, args.vars))
        if not os.path.exists(path):
            print("generating %s ..." % path, flush=True)
            generate(path, args.clauses, args.vars)
        print("file: %d clauses, %.1f MB" % (args.clauses, os.path.getsize(path) / 1e6))
        with open(path, "rb") as warm:
            while warm.read(1 << 24):
                pass

        wcnf_path = path[:-len(".cnf")] + ".wcnf"
        if not os.path.exists(wcnf_path):
            print("generating %s ..." % wcnf_path, flush=True)
            generate_wcnf(wcnf_path, path, args.vars, args.clauses)
        with open(wcnf_path, "rb") as warm:
            while warm.read(1 << 24):
                pass

        runs = {}

        def run_a():
            formula = satwire.load_cnf(path)
            assert len(formula.clauses) == args.clauses
            return formula
        runs["a"] = run_a

        floor = None
        try:
            floor = build_floor(scratch)
        except (OSError, subprocess.SubprocessError, ImportError) as error:
            print("cannot build load_floor: %s" % error, file=sys.stderr)
        if floor is not None:
            literals = flat_literals(satwire.load_cnf(path).clauses)

            def run_e():
                clauses = floor.build(literals)
                assert len(clauses) == args.clauses
                return clauses
            runs["e"] = run_e

        def run_f():
            formula = satwire.load_wcnf(wcnf_path)
            assert len(formula.hard_clauses) + len(formula.soft_clauses) == args.clauses
            return formula
        runs["f"] = run_f

        if floor is not None:
            wcnf_literals, weights = flat_wcnf(satwire.load_wcnf(wcnf_path))

            def run_g():
                hard, soft = floor.build_wcnf(wcnf_literals, weights)
                assert len(hard) + len(soft) == args.clauses
                return hard, soft
            runs["g"] = run_g

        if Cadical is not None:
            def run_b():
                solver = Cadical()
                solver.load_cnf(path)
                assert solver.num_clauses() == args.clauses
                # released after the clock stops, as (d) releases its solver
                return solver
            runs["b"] = run_b

        driver = args.driver
        if driver is None:
            try:
                driver = build_driver(scratch)
            except (OSError, subprocess.SubprocessError) as error:
                print("cannot build cadical_read_dimacs: %s" % error, file=sys.stderr)
        if driver is not None:
            def run_d():
                out = subprocess.run([driver, path], check=True, capture_output=True, text=True,
                                     timeout=600).stdout
                return float(out.split()[-1])
            runs["d"] = run_d

        if PySATCNF is not None:
            def run_c():
                formula = PySATCNF(from_file=path)
                assert len(formula.clauses) == args.clauses
                return formula
            runs["c"] = run_c

        results, collections = measure(runs, args.repeat, collect="acefg")

        labels = {
            "a": "(a) satwire.load_cnf -> CNF",
            "b": "(b) Cadical().load_cnf",
            "c": "(c) PySAT CNF(from_file=...)",
            "d": "(d) CaDiCaL read_dimacs (C++)",
            "e": "(e) floor: lists from an int array",
            "f": "(f) satwire.load_wcnf -> WCNF",
            "g": "(g) floor of (f), from arrays",
        }
        print("%d cores (load average %.1f); best of %d round(s)"
              % (os.cpu_count() or 0, os.getloadavg()[0], args.repeat))
        for key in "abcdefg":
            if key not in results:
                print("%-36s %8s" % (labels[key], "n/a"))
            elif key in collections:
                print("%-36s %8.3f s   then gc.collect() %6.3f s"
                      % (labels[key], results[key], collections[key]))
            else:
                print("%-36s %8.3f s" % (labels[key], results[key]))
        if "a" in results and "e" in results:
            ratio = results["a"] / results["e"]
            print("(a)/(e) = %.2fx  (target <= 1.3x: %s)" % (ratio, "met" if ratio <= 1.3 else "MISSED"))
        if "b" in results and "d" in results:
            ratio = results["b"] / results["d"]
            print("(b)/(d) = %.2fx  (target <= 1.1x: %s)" % (ratio, "met" if ratio <= 1.1 else "MISSED"))
        if "a" in results and "c" in results:
            print("(c)/(a) = %.1fx" % (results["c"] / results["a"]))
        if "f" in results and "g" in results:
            print("(f)/(g) = %.2fx  (WCNF, held to the target of (a)/(e): %s)"
                  % (results["f"] / results["g"], "met" if results["f"] / results["g"] <= 1.3 else "MISSED"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
