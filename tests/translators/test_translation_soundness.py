"""The three translators chained must give clauses whose models, projected on
the expression's variables, are exactly the assignments that satisfy it."""

import itertools
import random

import pytest
from pysat.solvers import Minisat22

from brantle.formulas import CNF
from brantle.modelling.expressions import (
    Add, And, Bool, Equality, GreaterOrEqual, GreaterThan, If, Iff, IntConstant, LessOrEqual,
    LessThan, Minus, Multiply, Not, Or, Substract,
)
from brantle.modelling.translators import (
    CNFPlusToCNFTranslator, CNFPlusTranslator, ImplicationTranslator,
)

NAMES = ["v1", "v2", "v3", "v4", "v5", "v6"]
COMPARISONS = [LessThan, LessOrEqual, GreaterThan, GreaterOrEqual, Equality]


def to_cnf(expr, names):
    """The chain as a problem runs it: pool holding the variables first,
    the constant atoms fixed last."""
    plus = CNFPlusTranslator(ImplicationTranslator([expr]).encode()).encode()
    cnf = CNF()
    for name in names:
        cnf.var_manager.add_var(Bool(name))
    CNFPlusToCNFTranslator(cnf, plus).encode()
    for constant, sign in ((Bool.TRUE, 1), (Bool.FALSE, -1)):
        try:
            cnf.add_clause([sign * cnf.var_manager.get_lit(constant, insert=False)])
        except KeyError:
            pass
    return cnf


def projected_models(cnf, names):
    ids = [cnf.var_manager.get_lit(Bool(name), insert=False) for name in names]
    found = set()
    with Minisat22(bootstrap_with=cnf.clauses) as solver:
        while solver.solve():
            model = solver.get_model()
            values = [model[i - 1] > 0 if i <= len(model) else None for i in ids]
            # A variable beyond the solver's model occurs in no clause: both values.
            for filled in itertools.product(*[(v,) if v is not None else (False, True) for v in values]):
                found.add(filled)
            solver.add_clause([-i if v else i for i, v in zip(ids, values) if v is not None])
    return found


def truth_table(expr, names):
    return {values for values in itertools.product((False, True), repeat=len(names))
            if expr.evaluate(dict(zip(names, values)))}


def assert_sound(expr, names):
    cnf = to_cnf(expr, names)
    assert projected_models(cnf, names) == truth_table(expr, names), str(expr)


class RandomExpressions:
    """Small random constraints: Boolean structure with implications and
    equivalences, and comparisons over weighted sums whose terms may be
    sub-formulas or comparisons themselves."""

    def __init__(self, seed):
        self.rnd = random.Random(seed)

    def expression(self, names, depth):
        self.vars = [Bool(n) for n in names]
        return self.boolean(depth)

    def literal(self):
        var = self.rnd.choice(self.vars)
        return Not(var) if self.rnd.random() < 0.3 else var

    def boolean(self, depth):
        roll = self.rnd.random()
        if depth <= 0 or roll < 0.1:
            if self.rnd.random() < 0.05:
                return self.rnd.choice([Bool.TRUE, Bool.FALSE])
            return self.literal()
        if roll < 0.45:
            return self.comparison(depth - 1)
        kind = self.rnd.choice([And, Or, And, Or, Not, If, Iff])
        if kind is Not:
            return Not(self.boolean(depth - 1))
        if kind is If:
            return If(self.boolean(depth - 1), self.boolean(depth - 1))
        count = self.rnd.randint(2, 3)
        return kind(*[self.boolean(depth - 1) for _ in range(count)])

    def term(self, depth):
        roll = self.rnd.random()
        if depth > 0 and roll < 0.2:
            inner = self.comparison(depth - 1)
        elif depth > 0 and roll < 0.35:
            inner = self.boolean(depth - 1)
        elif roll < 0.45:
            return IntConstant(self.rnd.randint(-3, 3))
        else:
            inner = self.literal()
        shape = self.rnd.random()
        if shape < 0.4:
            return inner
        if shape < 0.55:
            return Minus(inner)
        return Multiply(IntConstant(self.rnd.choice([-3, -2, -1, 0, 2, 3, 4])), inner)

    def side(self, depth):
        terms = [self.term(depth) for _ in range(self.rnd.randint(1, 4))]
        if len(terms) == 1 and self.rnd.random() < 0.5:
            return terms[0]
        if len(terms) == 2 and self.rnd.random() < 0.3 and not isinstance(terms[1], (Minus, Multiply)):
            return Substract(terms[0], terms[1])
        return Add(*terms)

    def comparison(self, depth):
        kind = self.rnd.choice(COMPARISONS)
        right = IntConstant(self.rnd.randint(-1, 4)) if self.rnd.random() < 0.7 else self.side(depth)
        return kind(self.side(depth), right)


def random_cases(count, seed):
    gen = RandomExpressions(seed)
    cases = []
    for i in range(count):
        names = NAMES[:gen.rnd.randint(3, 6)]
        cases.append((gen.expression(names, gen.rnd.randint(1, 4)), names))
    return cases


@pytest.mark.parametrize("expr, names", random_cases(300, seed=20240601), ids=lambda v: "")
def test_random_expressions(expr, names):
    assert_sound(expr, names)


a, b, c, d, y = (Bool(n) for n in ("v1", "v2", "v3", "v4", "v5"))
x1, x2, x3, x4 = (Bool(n) for n in ("v1", "v2", "v3", "v4"))


@pytest.mark.parametrize("expr", [
    # Disjunction of conjunctions as a term: half-reified inside.
    Or(And(a, b), And(c, d)) < 1,
    Or(And(a, b), And(c, d)) >= 1,
    # A comparison as a term: its encoder variables are free inside.
    (x1 + x2 + x3 + x4 <= 2) + y < 1,
    (x1 + x2 + x3 + x4 <= 2) + y >= 1,
    Or(a, b + c + d >= 2) + y < 1,
    Not(And(a, Or(b, c + d == 1))) + 2 * (a + b + c <= 1) >= 2,
    Or(),
    And(),
    Equality(Add(a, b, c), IntConstant(2)),
    a - a < 1,
    Iff(a, b, c, d),
])
def test_known_hard_cases(expr):
    assert_sound(expr, NAMES[:5])
