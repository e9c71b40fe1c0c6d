import itertools

import pytest

from brantle.modelling.expressions import And, Bool, DistributiveCNF, If, Iff, Not, Or, Xor
from brantle.modelling.utils import _as_complete_tree

a, b, c, d, e, f, g = (Bool(n) for n in "abcdefg")


def T(x, y):
    return ("T", x, y)


@pytest.mark.parametrize("count, shape", [
    (2, T("a", "b")),
    (3, T(T("a", "b"), "c")),
    (4, T(T("a", "b"), T("c", "d"))),
    (5, T(T(T("a", "b"), T("c", "d")), "e")),
    (6, T(T(T("a", "b"), T("c", "d")), T("e", "f"))),
    (7, T(T(T("a", "b"), T("c", "d")), T(T("e", "f"), "g"))),
])
def test_complete_tree_shapes(count, shape):
    assert _as_complete_tree("abcdefg"[:count], T) == shape


def test_complete_tree_degenerate_inputs():
    assert _as_complete_tree(["a"], T) == ("T", "a", None)
    with pytest.raises(IndexError):
        _as_complete_tree([], T)
    with pytest.raises(Exception):
        _as_complete_tree([a], Xor)


@pytest.mark.parametrize("expr, expected", [
    (Or(a, And(b, c)), And(Or(a, b), Or(a, c))),
    (Or(And(b, c), a), And(Or(a, b), Or(a, c))),
    (Or(And(a, b), And(c, d)), And(Or(b, c), Or(b, d), Or(a, c), Or(a, d))),
    (And(a, And(b, c), d), And(b, c, a, d)),
    (Not(Not(a)), a),
    (Not(And(a, b, c)), Or(Not(a), Not(b), Not(c))),
    (Not(If(a, b)), And(a, Not(b))),
    (Not(Bool.TRUE), Not(Bool.TRUE)),
    (Xor(a, b), And(Or(Not(b), b), Or(Not(b), Not(a)), Or(a, b), Or(a, Not(a)))),
])
def test_rewrites(expr, expected):
    assert DistributiveCNF.to_cnf(expr).exactly_equals(expected)


def test_debug_lines(capsys):
    assert DistributiveCNF.to_cnf(a, debug=True) is a
    assert capsys.readouterr().out == "First step\t a\nSecond step\t a\nThird step\t a\n"
    DistributiveCNF.to_cnf(Or(And(a, b), And(c, d)), debug=True)
    lines = capsys.readouterr().out.splitlines()
    assert [line.split("\t")[0] for line in lines] == [
        "First step", "Second step", "Mid Third step", "Mid Third step", "Third step"]


@pytest.mark.parametrize("expr", [
    Iff(a, b, c), Iff(a, b, c, d), Xor(a, b, c), Xor(a, b, c, d, e), Not(Iff(a, Xor(b, c, d))),
])
def test_long_equivalence_and_xor_by_truth_table(expr):
    result = DistributiveCNF.to_cnf(expr)
    names = "abcde"
    for values in itertools.product((False, True), repeat=len(names)):
        env = dict(zip(names, values))
        assert result.evaluate(env) == expr.evaluate(env)


def test_non_boolean_node_is_named():
    x, y, z = Bool("x"), Bool("y"), Bool("z")
    with pytest.raises(TypeError) as info:
        DistributiveCNF.to_cnf(And(x, y + z < 2))
    assert str(info.value) == "Cannot express " + str(y + z) + " as a distributive cnf"


def test_entry_point_refuses_non_boolean_root():
    x, y = Bool("x"), Bool("y")
    assert (x | And(y, x)).distributive_cnf().exactly_equals(And(Or(x, y), Or(x, x)))
    with pytest.raises(Exception) as info:
        (x + y).distributive_cnf()
    assert str(info.value) == "Cannot express " + str(x + y) + " as a distributive cnf"
