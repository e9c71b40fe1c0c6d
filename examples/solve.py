"""Solve DIMACS CNF files with the Cadical plug-in and check every model.

    python examples/solve.py FILE.cnf [FILE.cnf.gz ...]

Prints competition-style lines: "c" comments, "s SATISFIABLE" or
"s UNSATISFIABLE", and the model as "v" lines.
"""
import sys

from brantle.formulas.loaders import load_cnf
from brantle.solvers.sat import Cadical


def solve(path):
    solver = Cadical()
    # One pass over the file: the clauses go to the solver and, for the
    # model check below, into a CNF as well.
    formula = load_cnf(path, solver=solver, return_complete=True)
    print("c %s: %d variables, %d clauses" % (path, formula.max_var(), len(formula.clauses)))
    answer = solver.solve()
    if answer is None:
        print("s UNKNOWN")
        return
    if not answer:
        print("s UNSATISFIABLE")
        return
    model = solver.model()
    assignment = set(model)
    if not all(any(lit in assignment for lit in clause) for clause in formula.clauses):
        raise SystemExit("c model does not satisfy the formula: solver bug")
    print("s SATISFIABLE")
    print("v " + " ".join(map(str, model)) + " 0")


def main(paths):
    for path in paths:
        solve(path)


if __name__ == "__main__":
    main(sys.argv[1:])
