import pytest

from brantle.modelling.expressions import (
    Add, And, Bool, Int, IntConstant, LessThan, Multiply, Not, Or, PseudoBooleanExpression,
)
from brantle.modelling.translators import CNFPlusTranslator, PBNorm, _get_weights, _list_pb_operands

x, y, z, w = (Bool(n) for n in "xyzw")
k = Int("k")


def C(value):
    return IntConstant(value)


def M(coeff, lit):
    return Multiply(C(coeff), lit)


def lt(terms, bound):
    return LessThan(Add(*terms), C(bound))


def normalise(expr):
    return CNFPlusTranslator([expr]).encode()[0]


@pytest.mark.parametrize("expr, expected", [
    (x < 1, lt([x], 1)),
    (x < 2, Bool.TRUE),
    (x < 0, Bool.FALSE),
    (x <= 0, lt([x], 1)),
    (x >= 1, lt([Not(x)], 1)),
    (x > 0, lt([Not(x)], 1)),
    (x + y >= 1, lt([Not(x), Not(y)], 2)),
    (x + y <= 1, lt([x, y], 2)),
    (-2 * x < -1, lt([M(1, Not(x))], 1)),
    (2 * x + 3 * y < -1, Bool.FALSE),
    (x - x < 1, Bool.TRUE),
    (LessThan(C(3), C(5)), Bool.TRUE),
    (LessThan(C(5), C(3)), Bool.FALSE),
    # Weights sorted down, equal ones in first-occurrence order, gcd divided out.
    (2 * x + 4 * y + 2 * z < 5, lt([M(4, y), M(2, x), M(2, z)], 5)),
    (2 * x + 4 * y + 2 * z < 6, lt([M(2, y), M(1, x), M(1, z)], 3)),
    (4 * x + 6 * y < 10, lt([M(3, y), M(2, x)], 5)),
    (x + y == 1, And(lt([x, y], 2), lt([Not(x), Not(y)], 2))),
])
def test_driver_results(expr, expected):
    assert normalise(expr).exactly_equals(expected)


def test_nested_comparison_is_normalised_as_a_literal():
    # The sign step negates the inner x + y <= 1 into x + y >= 2.
    result = normalise((x + y <= 1) + z >= 1)
    assert result.exactly_equals(lt([lt([Not(x), Not(y)], 1), Not(z)], 2))


@pytest.mark.parametrize("step, before, after", [
    (PBNorm.order_sides, LessThan(Add(x, C(3)), Add(y, C(5))), LessThan(Add(x, C(-1) * y), C(2))),
    (PBNorm.order_sides, LessThan(C(3), x), LessThan(Add(C(-1) * x), C(-3))),
    (PBNorm.order_sides, LessThan(C(3), C(5)), LessThan(Add(), C(2))),
    (PBNorm.remove_neg_coeffs, lt([M(-3, x), y], 1), lt([M(3, Not(x)), y], 4)),
    (PBNorm.remove_neg_coeffs, lt([M(0, x), Not(y)], 1), lt([M(0, x), Not(y)], 1)),
    (PBNorm.group_coeffs, lt([x, M(2, x), y], 4), lt([M(3, x), y], 4)),
    (PBNorm.group_coeffs, lt([M(3, x), y, M(2, x), Not(y), z], 6), lt([M(5, x), z], 5)),
    (PBNorm.group_coeffs, lt([M(2, x), M(3, Not(x))], 4), lt([Not(x)], 2)),
    (PBNorm.group_coeffs, lt([x, Not(x)], 1), lt([], 0)),
    (PBNorm.group_coeffs, lt([x, Not(x), Not(Not(x))], 3), lt([Not(Not(x))], 2)),
    (PBNorm.group_coeffs, lt([M(0, x), y], 2), lt([y], 2)),
    (PBNorm.group_coeffs, LessThan(x, C(2)), lt([x], 2)),
    (PBNorm.group_coeffs, lt([Bool.TRUE, Bool.TRUE, Not(Bool.TRUE)], 3), lt([Bool.TRUE], 2)),
    (PBNorm.sort_coeffs, lt([y, M(3, x), z, M(3, w)], 5), lt([M(3, x), M(3, w), y, z], 5)),
    (PBNorm.trim_coeffs, lt([M(7, x), M(5, y), z], 5), lt([M(5, x), M(5, y), z], 5)),
    (PBNorm.trim_coeffs, lt([M(2, x), z], 0), lt([M(0, x), z], 0)),
    (PBNorm.simplify_coeffs, lt([M(4, x), M(6, y)], 10), lt([M(2, x), M(3, y)], 5)),
    (PBNorm.simplify_coeffs, lt([M(2, x), M(2, y)], 4), lt([M(1, x), M(1, y)], 2)),
    (PBNorm.simplify_coeffs, lt([], 6), lt([], 1)),
])
def test_single_steps(step, before, after):
    assert step(before).exactly_equals(after)


@pytest.mark.parametrize("expr", [
    lt([M(4, x), M(6, y)], 9), lt([M(4, x), y], 8), lt([], -4), lt([], 0), lt([M(0, x)], 0),
])
def test_simplify_without_divisor_returns_argument(expr):
    assert PBNorm.simplify_coeffs(expr) is expr


def test_steps_share_nodes():
    bound = C(5)
    first_x = x
    grouped = PBNorm.group_coeffs(LessThan(Add(first_x, M(2, Bool("x"))), C(4)))
    assert grouped.left.operands[0].operands[1] is first_x
    trimmed = PBNorm.trim_coeffs(LessThan(Add(M(7, x), M(5, y)), bound))
    assert trimmed.right is bound and trimmed.left.operands[0].operands[0] is bound
    assert PBNorm.sort_coeffs(LessThan(Add(y), bound)).right is bound


def test_trivial_tests():
    assert not PBNorm.is_trivially_true(lt([x, y], 2)) and PBNorm.is_trivially_true(lt([x, y], 3))
    assert PBNorm.is_trivially_false(lt([x], 0)) and not PBNorm.is_trivially_false(lt([x], 1))


def test_term_reading():
    conj = And(x, y)
    side = Add(x, M(2, y), conj)
    assert [t is o for t, o in zip(_list_pb_operands(side), side.operands)] == [True] * 3
    for single in (Not(x), M(2, y), C(4), x < 1):
        assert [t is single for t in _list_pb_operands(single)] == [True]
    assert list(_list_pb_operands(k)) == []
    assert _get_weights(LessThan(Add(M(3, x), Not(y), Or(x, y)), C(4))) == [3, 1, 1]
    assert _get_weights(lt([], 4)) == []


@pytest.mark.parametrize("expr, term", [
    (x + k < 2, k),
    (x < k, k),
    (k > x, k),
    (x <= k, k),
])
def test_integer_variable_is_refused(expr, term):
    with pytest.raises(ValueError) as info:
        normalise(expr)
    message = str(info.value)
    assert message.startswith("Unknown operand of type " + str(Int) + " '" + str(term) + "'")
    assert message.endswith("'.")


def test_group_refuses_constant_term():
    expr = lt([x, C(2)], 3)
    with pytest.raises(ValueError) as info:
        PBNorm.group_coeffs(expr)
    assert str(info.value) == ("Unknown operand of type " + str(IntConstant) + " '2' when normalizing "
                               "the expression '" + str(expr) + "'.")


def test_normalised_form_invariants():
    # A mixed constraint: repeated, complementary and nested literals.
    conj = And(x, y)
    expr = 3 * x + 2 * conj - y + 2 * Not(x) + 5 * z >= 2
    result = normalise(expr)
    assert isinstance(result, LessThan)
    weights = _get_weights(result)
    bound = result.right.constant
    assert 1 <= bound <= sum(weights) and all(1 <= wt <= bound for wt in weights)
    assert weights == sorted(weights, reverse=True)
    for term in result.left.operands:
        literal = term.operands[1] if isinstance(term, Multiply) else term
        assert not isinstance(literal, PseudoBooleanExpression) or isinstance(literal, LessThan)
