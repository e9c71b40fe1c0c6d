import pytest

from brantle.modelling.expressions import (
    Add, And, Bool, GreaterThan, If, Iff, Int, IntConstant, LessThan, Minus, Multiply, Not, Or,
    Substract, Xor,
)
from brantle.modelling.translators import CNFPlusTranslator

a, b, c, x, y, z = (Bool(n) for n in ("a", "b", "c", "x", "y", "z"))
k = Int("k")


def translate(expr):
    return CNFPlusTranslator([expr]).encode()[0]


def C(value):
    return IntConstant(value)


@pytest.mark.parametrize("expr, expected", [
    (And(x, Bool.TRUE), And(x)),
    (And(Bool.TRUE, Bool.TRUE), And()),
    (And(x, Bool.FALSE, Xor(a, b)), Bool.FALSE),
    (And(a, And(b, c)), And(a, b, c)),
    (And(a, Or(b, c)), And(a, Or(b, c))),
    (Or(a, Bool.TRUE), Or(a, Bool.TRUE)),
    (Or(a, Bool.FALSE), Or(a, Bool.FALSE)),
    (Or(a, Or(b, c)), Or(a, b, c)),
    (Or(a, And(b, c)), Or(a, And(b, c))),
    (Not(Not(x)), x),
    (Not(Bool.TRUE), Not(Bool.TRUE)),
    (Not(And(a, b)), Or(Not(a), Not(b))),
    (Not(Or(a, Not(b))), And(Not(a), b)),
    (Multiply(C(3), x), Multiply(C(3), x)),
    (Multiply(C(1), x), x),
    (Multiply(C(2), C(3)), C(6)),
    (Multiply(C(0), x), Multiply(C(0), x)),
    (Multiply(C(2), Add(x, y)), Add(Multiply(C(2), x), Multiply(C(2), y))),
    (Multiply(C(1), Add(x, y)), Add(x, y)),
    (Multiply(C(2), Multiply(C(3), x)), Multiply(C(6), x)),
    (Minus(x), Multiply(C(-1), x)),
    (Minus(Minus(x)), x),
    (Minus(C(3)), C(-3)),
    (Minus(Multiply(C(2), x)), Multiply(C(-2), x)),
    (Minus(Multiply(x, C(2))), Multiply(C(-2), x)),
    (Substract(x, y), Add(x, Multiply(C(-1), y))),
    (Add(x, Add(y, C(3)), C(2)), Add(x, y, C(3), C(2))),
])
def test_normal_forms(expr, expected):
    assert translate(expr).exactly_equals(expected)


def test_kept_nodes_are_shared():
    negation = Not(x)
    assert translate(negation) is negation
    assert translate(Not(Not(x))) is x
    assert translate(Bool.TRUE) is Bool.TRUE


@pytest.mark.parametrize("negated, plain", [
    (Not(a < b), a >= b),
    (Not(x + y == 1), Or(x + y < 1, x + y > 1)),
])
def test_negated_comparison_as_its_negation(negated, plain):
    assert translate(negated).exactly_equals(translate(plain))


@pytest.mark.parametrize("expr, error, message", [
    (Xor(a, b), NotImplementedError, "Expression " + str(Xor) + " not supported"),
    (Iff(a, b), NotImplementedError, "Expression " + str(Iff) + " not supported"),
    (If(a, b), NotImplementedError, "Expression " + str(If) + " not supported"),
    (And(Xor(a, b), Bool.FALSE), NotImplementedError, "Expression " + str(Xor) + " not supported"),
    (Not(Xor(a, b)), ValueError, "Unknown expression to apply negation: " + str(Not(Xor(a, b)))),
    (Multiply(x, y), ValueError, "Only one boolean literal is valid in the expression " + str(Multiply(x, y))),
    (Multiply(C(2), k), ValueError, "Unknown Multiply expression: " + str(Multiply(C(2), k))),
    (Minus(Add(x, y)), ValueError, "Unknown expression to apply Minus: " + str(Minus(Add(x, y)))),
])
def test_errors(expr, error, message):
    with pytest.raises(error) as info:
        translate(expr)
    assert str(info.value) == message


def test_substract_of_sum_is_refused():
    with pytest.raises(ValueError, match="^Unknown expression to apply Minus: "):
        translate(Substract(x, Add(y, z)))


def test_registries_stay_empty():
    translator = CNFPlusTranslator([x + y < 2, GreaterThan(x, y)])
    translator.encode()
    assert translator.get_reify_registry() == {} and translator.get_pb_registry() == {}
    for method in (translator._register_reify, translator._register_pb):
        with pytest.raises(NotImplementedError, match="^Not implemented yet$"):
            method(x)
