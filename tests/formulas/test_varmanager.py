import enum

import pytest

from brantle.formulas import VarManager


@pytest.fixture
def modelling():
    from brantle.modelling import modelling

    return modelling


def test_counter_grows_and_never_shrinks():
    pool = VarManager()
    assert pool.max_var() == 0
    assert [pool.new_var(), pool.new_var()] == [1, 2]
    pool.extend_vars(0)
    assert pool.max_var() == 2
    with pytest.raises(ValueError, match="^Cannot extend a negative quantity$"):
        pool.extend_vars(-1)
    assert pool.max_var() == 2
    pool.extend_vars(3)
    pool.set_minimum_vars(3)
    assert pool.max_var() == 5
    pool.set_minimum_vars(9)
    assert pool.max_var() == 9
    assert pool.mapping == {} and pool.inverse_mapping == {}


@pytest.mark.parametrize("lit", [7, -3, 0])
def test_get_lit_passes_integers_unchanged(modelling, lit):
    pool = VarManager()
    assert pool.get_lit(lit) is lit
    assert pool.max_var() == 0


class Colour(enum.IntEnum):
    RED = 3


@pytest.mark.parametrize("lit, plain", [(True, 1), (False, 0), (Colour.RED, 3)])
def test_get_lit_turns_int_subclasses_into_plain_ints(modelling, lit, plain):
    got = VarManager().get_lit(lit)
    assert type(got) is int and got == plain


def test_clause_of_int_subclasses_is_written_as_numbers_and_loads_back(tmp_path):
    from brantle.formulas import CNF
    from brantle.formulas.loaders import load_cnf

    cnf = CNF()
    cnf.add_clause([True, -2, Colour.RED])
    assert all(type(lit) is int for lit in cnf.clauses[0])
    path = tmp_path / "subclasses.cnf"
    cnf.write_dimacs_file(str(path))
    assert path.read_text().splitlines()[-1] == "1 -2 3 0"
    assert load_cnf(str(path)).clauses == [[1, -2, 3]]


def test_get_lit_registers_atoms_once_and_negates(modelling):
    Bool, Not = modelling.Bool, modelling.Not
    pool = VarManager()
    pool.new_var()
    assert pool.get_lit(Bool("x")) == 2
    assert pool.get_lit(Bool("x")) == 2
    assert pool.max_var() == 2
    assert pool.get_lit(Not(Bool("x"))) == -2
    assert pool.get_lit(Not(Not(Bool("x")))) == 2
    assert pool.mapping == {"x": 2} and pool.inverse_mapping == {2: "x"}


@pytest.mark.parametrize("negated", [False, True])
def test_get_lit_without_insert_refuses_unknown_atom(modelling, negated):
    lit = modelling.Bool("y")
    if negated:
        lit = modelling.Not(lit)
    pool = VarManager()
    with pytest.raises(KeyError) as err:
        pool.get_lit(lit, insert=False)
    assert err.value.args == ("Literal y not found",)
    assert pool.max_var() == 0 and pool.mapping == {}


@pytest.mark.parametrize("make", [lambda m: m.Int("i"), lambda m: "i", lambda m: 1.5])
def test_get_lit_refuses_non_literals(modelling, make):
    value = make(modelling)
    pool = VarManager()
    with pytest.raises(ValueError) as err:
        pool.get_lit(value)
    assert err.value.args == ("Unexpected literal " + str(value),)
    assert pool.max_var() == 0


def test_get_lit_refuses_operator_nodes_also_under_not(modelling):
    Bool, Not = modelling.Bool, modelling.Not
    conjunction = Bool("a") & Bool("b")
    pool = VarManager()
    for value, offending in ((conjunction, conjunction), (Not(conjunction), conjunction)):
        with pytest.raises(ValueError) as err:
            pool.get_lit(value)
        assert err.value.args == ("Unexpected literal " + str(offending),)


def test_add_var_always_draws_and_decodes_both_ids(modelling):
    Bool = modelling.Bool
    pool = VarManager()
    with pytest.raises(TypeError, match="^Argument lit should be an Expression$"):
        pool.add_var(5)
    assert pool.add_var(Bool("x")) == 1
    assert pool.add_var(Bool("x")) == 2
    assert pool.get_lit(Bool("x")) == 2
    assert [atom.name for atom in pool.decode_dimacs([1, 2])] == ["x", "x"]


def test_decode_dimacs_skips_unnamed_ids(modelling):
    Bool, Not = modelling.Bool, modelling.Not
    pool = VarManager()
    pool.add_var(Bool("a"))
    pool.add_var(Bool("b"))
    pool.new_var()
    first, second = pool.decode_dimacs([1, -2, 3, 0])
    assert isinstance(first, Bool) and first.name == "a"
    assert isinstance(second, Not) and isinstance(second.operand, Bool)
    assert second.operand.name == "b"


def test_copy_is_independent(modelling):
    Bool = modelling.Bool
    pool = VarManager()
    pool.add_var(Bool("a"))
    other = pool.copy()
    assert type(other) is VarManager
    assert (other.max_var(), other.mapping, other.inverse_mapping) == (1, {"a": 1}, {1: "a"})
    other.add_var(Bool("b"))
    pool.new_var()
    pool.new_var()
    assert other.max_var() == 2 and pool.max_var() == 3
    assert "b" not in pool.mapping and 2 not in pool.inverse_mapping
