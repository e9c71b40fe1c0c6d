import io

import pytest

from brantle.formulas import CNFException, QCNF, QCNFException


def dimacs(formula):
    stream = io.StringIO()
    formula.write_dimacs(stream)
    return stream.getvalue()


@pytest.fixture
def sample():
    q = QCNF()
    q.add_comment("sample")
    q.append_quant_set(QCNF.A, [1, 2])
    q.append_quant_set(QCNF.E, [3])
    q.add_clauses([[1, -3], [2, 3]])
    return q


def test_writer_is_byte_exact(sample):
    text = "c sample\np cnf 3 2\na 1 2 0\ne 3 0\n1 -3 0\n2 3 0\n"
    assert dimacs(sample) == text
    assert str(sample) == repr(sample) == text[:-1]


def test_empty_formula():
    q = QCNF()
    assert (q.num_quant_levels(), q.num_clauses(), q.is_fully_quantified()) == (0, 0, True)
    assert dimacs(q) == "p cnf 0 0\n"


def test_multi_line_comment_and_repeated_level_entry():
    q = QCNF()
    q.add_comment("one\ntwo")
    q.append_quant_set("e", [2, 2])
    assert dimacs(q) == "c one\nc two\np cnf 2 0\ne 2 2 0\n"
    assert q.header() == ["one\ntwo"]


def test_write_dimacs_takes_no_options():
    with pytest.raises(TypeError):
        QCNF().write_dimacs(io.StringIO(), format="x")


def test_alternation():
    q = QCNF()
    q.append_quant_set("e", [1, 2])
    with pytest.raises(QCNFException) as err:
        q.append_quant_set("e", [3])
    assert str(err.value) == "Found two succeeding levels with the same quantifier: e"
    q.append_quant_set("a", [3])
    assert q.get_quant_levels() == [("e", [1, 2]), ("a", [3])]


@pytest.mark.parametrize(
    "quantifier, variables, message",
    [
        ("E", [3], "Unexpected quantifier: E"),
        ("a", [4, 0], "Expected positive positively quantified variables"),
        ("a", [-4], "Expected positive positively quantified variables"),
        ("a", [4, 2], "Found variable 2 already quantified"),
        ("a", [2, 0], "Found variable 2 already quantified"),
    ],
)
def test_refused_level_leaves_formula_unchanged(quantifier, variables, message):
    q = QCNF()
    q.append_quant_set("e", [1, 2])
    with pytest.raises(QCNFException) as err:
        q.append_quant_set(quantifier, variables)
    assert str(err.value) == message
    assert q.quants == [("e", [1, 2])] and q.quantified_vars == {1, 2}
    assert q.max_var() == 2 and q._matrix.max_var() == 2


def test_empty_level_is_refused():
    q = QCNF()
    with pytest.raises(ValueError):
        q.append_quant_set("e", [])
    assert q.quants == [] and q.max_var() == 0


def test_level_raises_both_pools():
    q = QCNF()
    q.append_quant_set("a", [5])
    assert q.max_var() == 5 and q._matrix.max_var() == 5
    assert not q.is_fully_quantified()
    q.append_quant_set("e", [1, 2, 3, 4])
    assert q.is_fully_quantified()


def test_append_quant_sets_keeps_levels_before_a_fault():
    q = QCNF()
    with pytest.raises(QCNFException):
        q.append_quant_sets([("a", [1]), ("e", [2]), ("e", [3])])
    assert q.num_quant_levels() == 2
    with pytest.raises(ValueError):
        q.append_quant_sets([("a", [3], "extra")])


def test_quant_level_indexes():
    q = QCNF()
    with pytest.raises(QCNFException, match=r"^Index 0 out of quant levels range \[0-0\]\.$"):
        q.quant_level(0)
    q.append_quant_sets([("a", [1]), ("e", [2])])
    for index in (-1, 2):
        with pytest.raises(QCNFException) as err:
            q.quant_level(index)
        assert str(err.value) == "Index {} out of quant levels range [0-2].".format(index)
    q.quant_level(1)[1].append(7)
    assert q.quants[1] == ("e", [2, 7])


def test_level_lists_are_kept_but_queries_return_copies():
    variables = [1]
    q = QCNF()
    q.append_quant_set("a", variables)
    q.append_quant_sets([("e", [2]), ("a", [3, 4])])
    assert q.split_quant() == ([[2]], [[1], [3, 4]])
    assert q.filter_quantifier("x") == []
    q.get_quant_levels()[0][1].append(9)
    q.filter_quantifier("a")[0].append(9)
    assert q.quants[0] == ("a", [1])
    variables.append(8)
    assert q.quant_level(0) == ("a", [1, 8])


def test_new_vars_raise_only_the_formula_pool():
    q = QCNF()
    q.new_var()
    q.extend_vars(3)
    assert q.max_var() == 4 and q._matrix.max_var() == 0
    assert dimacs(q) == "p cnf 4 0\n"
    with pytest.raises(ValueError):
        q.extend_vars(-1)


def test_clauses_need_no_level(sample):
    sample.add_clause([7])
    assert sample.max_var() == 7 and sample.clauses[-1] == [7]
    assert sample.clauses is sample._matrix.clauses


def test_clause_refusals_pass_through():
    q = QCNF()
    with pytest.raises(CNFException, match="^Clause without literals.$"):
        q.add_clause([])
    with pytest.raises(CNFException, match="^Clause cannot contain variable 0.$"):
        q.add_clauses([[1], [2, 0], [3]])
    assert q.clauses == [[1]]


def test_atoms_never_collide_with_drawn_variables():
    from brantle.modelling import modelling

    q = QCNF()
    assert q.new_var() == 1
    q.add_clause([modelling.Bool("x"), -1])
    q.add_clauses([[modelling.Not(modelling.Bool("y"))]])
    assert q.clauses == [[2, -1], [-3]]
    assert q.max_var() == 3
    assert [atom.name for atom in q.decode_dimacs([2, 3])] == ["x", "y"]


def test_copy_is_independent(sample):
    duplicate = sample.copy()
    assert type(duplicate) is QCNF
    assert str(duplicate) == str(sample)
    assert duplicate.var_manager is not sample.var_manager
    duplicate.append_quant_set("a", [4])
    duplicate.add_clause([4])
    sample.quants[0][1].append(5)
    assert duplicate.quants[0] == ("a", [1, 2])
    assert sample.num_quant_levels() == 2 and sample.num_clauses() == 2
    assert sample.max_var() == 3 and 4 not in sample.quantified_vars
