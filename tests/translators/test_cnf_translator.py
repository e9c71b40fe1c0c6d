import subprocess
import sys

import pytest

from brantle.formulas import CNFException
from brantle.modelling import translators
from brantle.modelling.expressions import (
    Add, And, Bool, IntConstant, LessThan, Multiply, Not, Or, Xor,
)
from brantle.modelling.translators import CNFPlusToCNFTranslator, InnerCNF


def lt(terms, bound):
    return LessThan(Add(*terms), IntConstant(bound))


@pytest.fixture
def encoder_calls(monkeypatch):
    """Records the calls of Encoder.at_most_k and answers with one marker
    clause over a fresh variable."""
    calls = []

    def fake(literals, bound, weights=None, max_var=None, encoding="best"):
        calls.append(dict(literals=literals, bound=bound, weights=weights, max_var=max_var))
        return max_var + 1, [[max_var + 1]]

    monkeypatch.setattr(translators.Encoder, "at_most_k", staticmethod(fake))
    return calls


def clauses_of(cnf, exprs):
    return CNFPlusToCNFTranslator(cnf, exprs).encode().clauses


def test_or_of_conjunctions_half_reifies_later_ones(pool_cnf, atoms):
    a, b, c, d, e = atoms
    assert clauses_of(pool_cnf, [Or(a, And(b, c), And(d, e))]) == [[4, -6], [5, -6], [1, 6, 2], [1, 6, 3]]


def test_full_reification_of_sub_cnf(pool_cnf):
    translator = CNFPlusToCNFTranslator(pool_cnf, [])
    pool_cnf.var_manager._max_var = 3
    assert translator._full_reify(InnerCNF([[1, 2], [3]])) == 6
    assert pool_cnf.clauses == [[1, 2, -4], [4, -1], [4, -2], [3, -5], [5, -3], [-6, 4], [-6, 5], [6, -4, -5]]


def test_reify_edge_cases(pool_cnf):
    translator = CNFPlusToCNFTranslator(pool_cnf, [])
    assert translator._full_reify(7) == 7 and pool_cnf.clauses == []
    assert translator._reify_clause([]) == 6
    assert translator._full_reify(InnerCNF([])) == 7
    assert pool_cnf.clauses == [[-6], [7]]
    with pytest.raises(ValueError) as info:
        translator._full_reify("x")
    assert str(info.value) == "Unknown expression of type " + str(str) + " to be reified: x"


@pytest.mark.parametrize("exprs, expected", [
    ("nothing", []),
    ("a", [[1]]),
    ("~a", [[-1]]),
    ("a & (b | c)", [[1], [2, 3]]),
    ("a | b | c", [[1, 2, 3]]),
    ("a | (b & c)", [[1, 2], [1, 3]]),
    ("(a & b) | (c & d)", [[3, -6], [4, -6], [6, 1], [6, 2]]),
    ("Or()", [[6]]),
    ("Or(And(Or()))", [[6]]),
    ("And()", []),
    ("TRUE", [[6]]),
])
def test_clauses(pool_cnf, atoms, exprs, expected):
    a, b, c, d, e = atoms
    table = {
        "nothing": [], "a": [a], "~a": [Not(a)], "a & (b | c)": [And(a, Or(b, c))], "a | b | c": [Or(a, b, c)],
        "a | (b & c)": [Or(a, And(b, c))], "(a & b) | (c & d)": [Or(And(a, b), And(c, d))],
        "Or()": [Or()], "Or(And(Or()))": [Or(And(Or()))], "And()": [And()], "TRUE": [Bool.TRUE],
    }
    assert clauses_of(pool_cnf, table[exprs]) == expected


def test_empty_disjunction_is_the_false_atom(pool_cnf):
    clauses_of(pool_cnf, [Or()])
    assert pool_cnf.var_manager.get_lit(Bool.FALSE, insert=False) == 6


def test_pb_constraint_goes_to_encoder(pool_cnf, atoms, encoder_calls):
    a, b = atoms[:2]
    clauses = clauses_of(pool_cnf, [lt([Multiply(IntConstant(2), b), a], 3)])
    assert encoder_calls == [dict(literals=[2, 1], bound=2, weights=[2, 1], max_var=5)]
    assert clauses == [[6]] and pool_cnf.max_var() == 6


def test_compound_terms_are_reified(pool_cnf, atoms, encoder_calls):
    a, b, c = atoms[:3]
    clauses_of(pool_cnf, [lt([Or(a, b), And(b, c), Not(c)], 2)])
    # Or: one clause variable (6); And: two clause variables and one more (7, 8, 9).
    assert encoder_calls == [dict(literals=[6, 9, -3], bound=1, weights=[1, 1, 1], max_var=9)]
    assert pool_cnf.clauses[:3] == [[1, 2, -6], [6, -1], [6, -2]]


def test_nested_constraint_is_encoded_first(pool_cnf, atoms, encoder_calls):
    a, b, c = atoms[:3]
    inner = lt([a, b], 2)
    clauses_of(pool_cnf, [lt([inner, c], 2)])
    # Inner encoder takes 6; its reification uses 7 (clause) and 8; the
    # converse for the term is encoded next (9); the outer call sees 9.
    assert encoder_calls[0] == dict(literals=[1, 2], bound=1, weights=[1, 1], max_var=5)
    assert encoder_calls[-1] == dict(literals=[8, 3], bound=1, weights=[1, 1], max_var=9)


@pytest.mark.parametrize("expr, error, message", [
    (Xor(Bool("a"), Bool("b")), NotImplementedError, "Expression " + str(Xor) + " not supported"),
    (Add(Bool("a")), NotImplementedError, "Expression " + str(Add) + " not supported"),
    (Not(And(Bool("a"), Bool("b"))), ValueError, "Unknown expression for Not: ~(a & b)"),
    (Or(Bool("a"), Or(Bool("b"))), ValueError, "Unknown expression for OR: '"),
    (lt([IntConstant(2)], 3), ValueError, "Unknown expression '2' when translating '"),
])
def test_errors(pool_cnf, expr, error, message):
    with pytest.raises(error) as info:
        clauses_of(pool_cnf, [expr])
    assert str(info.value).startswith(message)


def test_clause_errors_pass_through(pool_cnf):
    translator = CNFPlusToCNFTranslator(pool_cnf, [])
    with pytest.raises(CNFException):
        translator._half_reify(InnerCNF([[0]]))


def test_modules_load_alone():
    # A fresh interpreter catches import cycles hidden by an earlier import.
    run = subprocess.run([sys.executable, "-c", "import brantle.modelling.translators, brantle.modelling.utils"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and run.stderr == ""
