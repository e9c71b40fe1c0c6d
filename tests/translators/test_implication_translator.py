import copy

import pytest

from brantle.modelling.expressions import (
    Add, And, Bool, If, Iff, IntConstant, LessThan, Not, Or, Xor,
)
from brantle.modelling.translators import ImplicationTranslator

a, b, c = Bool("a"), Bool("b"), Bool("c")


def translate(expr):
    return ImplicationTranslator([expr]).encode()[0]


def iff_bc():
    return And(Or(Not(b), c), Or(Not(c), b))


@pytest.mark.parametrize("expr, expected", [
    (If(a, b), Or(Not(a), b)),
    (Iff(a, b), And(Or(Not(a), b), Or(Not(b), a))),
    (Iff(a, b, c), And(Or(Not(a), iff_bc()), Or(Not(iff_bc()), a))),
    (Not(If(a, b)), Not(Or(Not(a), b))),
    (If(Bool.TRUE, a), Or(Not(Bool.TRUE), a)),
    # The disjunction operator lets the right Or absorb ~a, which goes last.
    (If(a, Or(b, c)), Or(b, c, Not(a))),
    (Xor(a, b), Xor(a, b)),
    (LessThan(Add(If(a, b), c), IntConstant(2)), LessThan(Add(Or(Not(a), b), c), IntConstant(2))),
])
def test_normal_forms(expr, expected):
    assert translate(expr).exactly_equals(expected)


def test_leaves_shared_and_nodes_rebuilt():
    two = IntConstant(2)
    expr = LessThan(Add(If(a, b), c), two)
    result = translate(expr)
    assert result.right is two
    assert result.left.operands[0].operands[0].operand is a
    assert result.left.operands[1] is c
    plain = And(a, b)
    rebuilt = translate(plain)
    assert rebuilt is not plain and rebuilt.exactly_equals(plain)


def test_iff_chain_copies_are_separate_trees():
    result = translate(Iff(a, b, c))
    first = result.operands[0].operands[1]
    second = result.operands[1].operands[0].operand
    assert first is not second


def test_input_untouched_and_encode_repeatable():
    exprs = [Iff(a, Or(b, If(c, a))), 3]
    snapshot = copy.deepcopy(exprs[0])
    translator = ImplicationTranslator(exprs)
    first = translator.encode()
    second = translator.encode()
    assert exprs[0].exactly_equals(snapshot)
    assert first[0] is not second[0] and first[0].exactly_equals(second[0])
    assert first[1] == 3
    assert ImplicationTranslator([]).encode() == []
