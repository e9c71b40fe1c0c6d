import io

import pytest

from brantle.formulas import CNF, CNFException, VarManager


def dimacs(formula):
    stream = io.StringIO()
    formula.write_dimacs(stream)
    return stream.getvalue()


def make(clauses, comments=()):
    cnf = CNF()
    for comment in comments:
        cnf.add_comment(comment)
    cnf.add_clauses(clauses)
    return cnf


@pytest.mark.parametrize(
    "clauses, comments, text",
    [
        ([], [], "p cnf 0 0\n"),
        ([[1, -2], [2, 3]], ["example"], "c example\np cnf 3 2\n1 -2 0\n2 3 0\n"),
        ([[5]], [], "p cnf 5 1\n5 0\n"),
        ([[1]], ["two\nlines", ""], "c two\nc lines\nc \np cnf 1 1\n1 0\n"),
        ([[1]], ["ends with break\n"], "c ends with break\nc \np cnf 1 1\n1 0\n"),
    ],
)
def test_writer_is_byte_exact(clauses, comments, text):
    cnf = make(clauses, comments)
    assert dimacs(cnf) == text
    assert str(cnf) == text[:-1]
    assert cnf.header() == list(comments)


def test_writer_takes_assigned_clauses_as_they_are():
    cnf = CNF()
    cnf.clauses = [[4], []]
    assert dimacs(cnf) == "p cnf 0 2\n4 0\n 0\n"
    with pytest.raises(AssertionError):
        cnf.statistics()


def test_shared_pool_sets_the_variable_count():
    pool = VarManager()
    other = CNF(pool)
    other.add_clause([9])
    cnf = CNF(var_manager=pool)
    cnf.add_clause([1])
    assert dimacs(cnf) == "p cnf 9 1\n1 0\n"


@pytest.mark.parametrize(
    "clause, message, max_var",
    [
        ([], "Clause without literals.", 0),
        ([3, 0], "Clause cannot contain variable 0.", 3),
        ([0, 3], "Clause cannot contain variable 0.", 0),
    ],
)
def test_add_clause_refusals(clause, message, max_var):
    cnf = CNF()
    with pytest.raises(CNFException) as err:
        cnf.add_clause(clause)
    assert str(err.value) == message
    assert cnf.clauses == [] and cnf.max_var() == max_var


def test_add_clause_refuses_non_literals():
    cnf = CNF()
    with pytest.raises(ValueError, match="^Unexpected literal 1.5$"):
        cnf.add_clause([1, 1.5])
    assert cnf.clauses == []


def test_add_clause_owns_its_copy():
    cnf = CNF()
    clause = [1, -2]
    cnf.add_clause(clause)
    clause.append(7)
    assert cnf.clauses == [[1, -2]] and cnf.max_var() == 2


def test_add_clauses_stops_at_the_first_fault():
    cnf = CNF()
    with pytest.raises(CNFException, match="variable 0"):
        cnf.add_clauses(iter([[1], [2], [0], [4]]))
    assert cnf.clauses == [[1], [2]]
    assert cnf.num_clauses() == 2


def test_add_clause_translates_atoms():
    from brantle.modelling import modelling

    cnf = CNF()
    cnf.new_var()
    cnf.add_clause([modelling.Bool("x"), modelling.Not(modelling.Bool("y")), -1])
    assert cnf.clauses == [[2, -3, -1]]
    assert [atom.name for atom in cnf.decode_dimacs([2])] == ["x"]


@pytest.mark.parametrize(
    "model, value",
    [([-1, 2, 3], False), ([-1, -2, 3], True), ([-1], None), ([], None)],
)
def test_satisfied(model, value):
    cnf = make([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
    assert cnf.satisfied(model) is value


def test_satisfied_without_clauses():
    assert CNF().satisfied([]) is True


def test_copy_is_independent():
    pool = VarManager()
    cnf = make([[1, -2], [2]], ["note"])
    cnf.var_manager = pool
    pool.set_minimum_vars(2)
    duplicate = cnf.copy()
    assert type(duplicate) is CNF
    assert duplicate.clauses == cnf.clauses and duplicate.header() == ["note"]
    assert duplicate.clauses[0] is not cnf.clauses[0]
    assert duplicate._header is not cnf._header
    assert cnf.var_manager is pool and duplicate.var_manager is not pool
    assert duplicate.max_var() == 2
    duplicate.add_clause([3])
    duplicate.clauses[0].append(5)
    assert cnf.clauses == [[1, -2], [2]] and cnf.max_var() == 2


@pytest.mark.parametrize(
    "clauses, expected",
    [
        (
            [[2, 3, 8], [10, 3, 1]],
            {
                "n_vars": 5,
                "max_var": 10,
                "n_clauses": 2,
                "clauses_by_size": [(3, 2)],
                "frequency": [(1, 1, 0), (2, 1, 0), (3, 2, 0), (8, 1, 0), (10, 1, 0)],
                "n_lits": 6,
            },
        ),
        (
            [[1, -1, 1]],
            {
                "n_vars": 1,
                "max_var": 1,
                "n_clauses": 1,
                "clauses_by_size": [(3, 1)],
                "frequency": [(1, 2, 1)],
                "n_lits": 3,
            },
        ),
        (
            [[-2, 3], [1], [-3, -2, 1], [2]],
            {
                "n_vars": 3,
                "max_var": 3,
                "n_clauses": 4,
                "clauses_by_size": [(1, 2), (2, 1), (3, 1)],
                "frequency": [(1, 2, 0), (2, 1, 2), (3, 1, 1)],
                "n_lits": 7,
            },
        ),
    ],
)
def test_statistics(clauses, expected):
    stats = make(clauses).statistics()
    assert stats == expected
    assert list(stats) == list(expected)
    assert all(type(triple) is tuple for triple in stats["frequency"])


@pytest.mark.parametrize("clauses", [[[4]], [[1, 0]]])
def test_statistics_refuses_variables_outside_the_pool(clauses):
    cnf = CNF()
    cnf.set_minimum_vars(1)
    cnf.clauses = clauses
    with pytest.raises(AssertionError):
        cnf.statistics()
    assert cnf.num_clauses() == 1
