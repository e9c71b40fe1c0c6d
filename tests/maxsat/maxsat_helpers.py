"""Shared helpers of the MaxSAT tests (imported by name: every test folder
has a conftest, so ``from conftest import`` could find another)."""
import os
import random
import subprocess
import sys

from pysat.examples.rc2 import RC2
from pysat.formula import WCNF as PySatWCNF

from brantle.formulas import WCNF


def make_wcnf(hard, soft):
    """A brantle WCNF from hard clauses and (weight, clause) soft clauses."""
    formula = WCNF()
    for clause in hard:
        formula.add_clause(clause)
    for weight, clause in soft:
        if clause:
            formula.add_clause(clause, weight)
        else:
            # add_clause refuses an empty clause; a file can still hold one.
            formula.soft_clauses.append((weight, []))
    return formula


def rc2_optimum(hard, soft):
    """The optimum cost according to PySAT's RC2, None when the hard part is unsatisfiable."""
    oracle = PySatWCNF()
    for clause in hard:
        oracle.append(clause)
    for weight, clause in soft:
        if clause:
            oracle.append(clause, weight=weight)
    # RC2 cannot take an empty soft clause: it is falsified by every model.
    always = sum(weight for weight, clause in soft if not clause)
    with RC2(oracle) as rc2:
        return None if rc2.compute() is None else rc2.cost + always


def random_instance(seed, num_vars=10, max_weight=5):
    """
    Small random weighted instance: a few hard clauses, soft clauses of 1 to
    3 literals, a variable seen only in a unit soft clause and a duplicate
    and a complementary unit soft clause.
    """
    rng = random.Random(seed)

    def clause(size):
        return [v if rng.random() < 0.5 else -v
                for v in rng.sample(range(1, num_vars + 1), size)]

    hard = [clause(3) for _ in range(rng.randint(2, 6))]
    soft = [(rng.randint(1, max_weight), clause(rng.randint(1, 3))) for _ in range(12)]
    lonely = num_vars + 1
    soft += [(rng.randint(1, max_weight), lit) for lit in ([-lonely], [4], [4], [-4])]
    return hard, soft


def pigeonhole(holes):
    """Clauses saying holes + 1 pigeons sit in `holes` holes, one per hole."""
    var = lambda p, h: p * holes + h + 1
    at_least = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    at_most = [[-var(p, h), -var(q, h)] for h in range(holes)
               for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return at_least, at_most


def write_wcnf(path, hard, soft):
    """Writes a classic DIMACS WCNF file (top weight one above the soft sum)."""
    top = sum(w for w, _ in soft) + 1
    num_vars = max((abs(lit) for _, c in soft for lit in c), default=0)
    num_vars = max([num_vars] + [abs(lit) for c in hard for lit in c])
    lines = ["p wcnf {0} {1} {2}".format(num_vars, len(hard) + len(soft), top)]
    lines += [" ".join(map(str, [top] + c + [0])) for c in hard]
    lines += [" ".join(map(str, [w] + c + [0])) for w, c in soft]
    path.write_text("\n".join(lines) + "\n")
    return path


def run_linear(*args, timeout=60):
    """Runs the MaxSAT command line in a child interpreter."""
    return subprocess.run([sys.executable, "-m", "brantle.applications.linear", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, env=dict(os.environ))
