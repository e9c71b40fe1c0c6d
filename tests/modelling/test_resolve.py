import pytest

from brantle.modelling import And, Bool, Int, Not, resolve

a, b, c = Bool("a"), Bool("b"), Bool("c")


def names(clause):
    return None if clause is None else [str(lit) for lit in clause]


@pytest.mark.parametrize("c1, c2, expected", [
    ([a], [~a], []),
    ([~a], [a], []),
    ([a, b], [~a, c], ["b", "c"]),
    ([~a, b], [a, b], ["b"]),
    ([b, a, c], [c, ~a, b], ["b", "c"]),
    ([a, b], [~a, ~b], None),
    ([a, b], [c], ["a", "b", "c"]),
    ([a, b], [b], ["a", "b"]),
    # Clauses are sets: a repeated literal counts once.
    ([a, a], [~a], []),
    ([a], [~a, ~a], []),
    ([], [a, a], ["a"]),
    ([a, b, a], [~b], ["a"]),
    ([a, a, b], [~a, ~b], None),
    # The constants are variables of their own here.
    ([Bool.TRUE], [Bool.FALSE], ["__CONSTANT_TRUE__", "__CONSTANT_FALSE__"]),
    ([Bool.TRUE], [~Bool.TRUE], []),
])
def test_resolvent(c1, c2, expected):
    assert names(resolve(c1, c2)) == expected


def test_inputs_are_left_alone():
    c1, c2 = [a, b, a], [~a, c]
    resolved = resolve(c1, c2)
    assert c1 == [a, b, a] and len(c2) == 2
    assert resolved is not c1 and resolved is not c2
    # Separately built variables of one name clash all the same.
    assert names(resolve([Bool("x")], [~Bool("x")])) == []


@pytest.mark.parametrize("c1, c2, message", [
    ((a,), [a], r"^Not a clause \(not a list\)$"),
    ([a], (a,), r"^Not a clause \(not a list\)$"),
    # c1 is checked whole before c2 is looked at.
    ([a, ~a], (a,), "^Tautologies are not allowed as clauses$"),
    ([b], [c, a, ~a], "^Tautologies are not allowed as clauses$"),
    ([And(a, b)], [a], "^Not in clausal form$"),
    ([Not(And(a, b))], [a], "^Not in clausal form$"),
    ([a], [Int("i")], "^Not in clausal form$"),
    ([Not(Not(a))], [a], "^Not in clausal form$"),
])
def test_refused_clauses(c1, c2, message):
    with pytest.raises(ValueError, match=message):
        resolve(c1, c2)
