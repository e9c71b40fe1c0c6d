import pytest

import brantle.internalutils
import brantle.solvers.sat.utils as sat_utils
from brantle.formulas import CNF, WCNF
from brantle.solvers.sat.utils.loaders import (
    MaxSatSolverOutput,
    SatSolverOutput,
    _verify,
    load_maxsat_output,
    load_sat_output,
)

OUTPUTS = {
    "crashed": "c solver starting\nSegmentation fault\n",
    "sat_two_lines": "c Glucose\ns SATISFIABLE\nv 1 -2\nv 3 0\n",
    "unsat": "c done\ns UNSATISFIABLE\n",
    "binary": "s SATISFIABLE\nv 101\n",
    "maxsat": (
        "c MaxSAT solver\no 9\no 4\nc improving\no 3\n"
        "s SATISFIABLE\ns  OPTIMUM FOUND\nv -1 2\nv 3 0\n"
    ),
    "unterminated": "s SATISFIABLE\nv 1 -2\n",
}


@pytest.fixture
def output(tmp_path):
    def output(name):
        path = tmp_path / (name + ".out")
        path.write_text(OUTPUTS[name])
        return path

    return output


def cnf(clauses, num_vars):
    """A CNF filled through the attributes the DIMACS readers fill."""
    formula = CNF()
    formula.clauses = [list(c) for c in clauses]
    formula.set_minimum_vars(num_vars)
    return formula


def wcnf(hard, soft, num_vars):
    formula = WCNF()
    formula.hard_clauses = [list(c) for c in hard]
    formula.soft_clauses = [(w, list(c)) for w, c in soft]
    formula._sum_soft_weights = sum(w for w, _ in soft)
    formula.set_minimum_vars(num_vars)
    return formula


def test_package_reexports():
    assert sat_utils.general_parser is brantle.internalutils.general_parser
    assert sat_utils.load_sat_output is load_sat_output
    assert sat_utils.load_maxsat_output is load_maxsat_output


@pytest.mark.parametrize(
    "name, model_format, expected",
    [
        ("crashed", "standard", SatSolverOutput(None, None)),
        ("sat_two_lines", "standard", SatSolverOutput([1, -2, 3], "SATISFIABLE")),
        ("sat_two_lines", "auto", SatSolverOutput([1, -2, 3], "SATISFIABLE")),
        ("unsat", "auto", SatSolverOutput(None, "UNSATISFIABLE")),
        ("binary", "binary", SatSolverOutput([1, -2, 3], "SATISFIABLE")),
        ("binary", "auto", SatSolverOutput([1, -2, 3], "SATISFIABLE")),
        ("unterminated", "standard", SatSolverOutput([1, -2], "SATISFIABLE")),
    ],
)
def test_load_sat_output(output, name, model_format, expected):
    result = load_sat_output(output(name), model_format)
    assert type(result) is SatSolverOutput
    assert result == expected
    assert (result.model, result.sat) == tuple(expected)


@pytest.mark.parametrize(
    "name, expected",
    [
        ("crashed", MaxSatSolverOutput(None, None, None)),
        ("maxsat", MaxSatSolverOutput([-1, 2, 3], "OPTIMUM", 3)),
        ("unsat", MaxSatSolverOutput(None, "UNSATISFIABLE", None)),
    ],
)
def test_load_maxsat_output(output, name, expected):
    result = load_maxsat_output(str(output(name)), "standard")
    assert type(result) is MaxSatSolverOutput
    assert result == expected


@pytest.mark.parametrize("reader", [load_sat_output, load_maxsat_output])
def test_reader_format_errors(output, reader):
    with pytest.raises(KeyError) as err:
        reader(output("unsat"), None)
    assert err.value.args == ("model",)
    with pytest.raises(ValueError) as err:
        reader(output("unsat"), "Standard")
    assert str(err.value) == "Unknown model_format Standard"


def test_reader_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        load_sat_output(tmp_path / "missing.out", "auto")


# x1 or x2, not x2 or x3, on three variables.
SMALL_CNF = ([[1, 2], [-2, 3]], 3)


@pytest.mark.parametrize(
    "model, cost, expected",
    [
        (None, None, True),
        (None, 0, False),
        ([1, -2, 3], None, True),
        ([1, 2, 3], None, True),
        ([-1, -2, 3], None, False),
        # Undecided clause ([-2, 3] with 2 true and 3 unassigned).
        ([2], None, False),
        ([1, -1, 2, -2, 3, -3], None, False),
        ([0, 1, 3], None, False),
        ([1, 1, -2, 3], None, True),
        ([], None, False),
    ],
)
def test_verify_on_cnf(model, cost, expected):
    assert _verify(model, cnf(*SMALL_CNF), cost) is expected


def wcnf_case():
    # Hard: x1 or x2. Soft: not x1 (weight 2), not x2 (weight 3), x3 (weight 1).
    return wcnf([[1, 2]], [(2, [-1]), (3, [-2]), (1, [3])], 3)


@pytest.mark.parametrize(
    "model, cost, expected",
    [
        ([1, -2, 3], 2, True),
        ([1, -2, 3], None, True),
        ([1, -2, 3], 3, False),
        ([-1, 2, -3], 4, True),
        ([-1, -2, 3], None, False),
        # Partial: the undecided soft clause x3 counts as violated.
        ([1, -2], 3, True),
        ([1, 1, -2, 3], 2, True),
        ([1, -1, 3], 2, False),
        ([0, 1, -2, 3], 2, False),
        (None, 2, False),
        (None, None, True),
    ],
)
def test_verify_on_wcnf(model, cost, expected):
    assert _verify(model, wcnf_case(), cost) is expected


@pytest.mark.parametrize(
    "formula, cost, expected",
    [
        (cnf([], 0), None, True),
        (wcnf([], [(1, [1])], 1), None, True),
        (wcnf([], [(1, [1])], 1), 1, True),
        (cnf([[1]], 1), None, False),
        (wcnf([[1]], [], 1), None, False),
    ],
)
def test_verify_empty_model(formula, cost, expected):
    assert _verify([], formula, cost) is expected


def test_verify_on_from_records(output):
    sat = load_sat_output(output("sat_two_lines"), "auto")
    assert sat.verify_on(cnf(*SMALL_CNF)) is True
    assert sat.verify_on(cnf([[-3]], 3)) is False

    maxsat = load_maxsat_output(output("maxsat"), "auto")
    # -1 2 3: soft "not x2" (3) violated, so the stated cost 3 holds.
    assert maxsat.verify_on(wcnf_case()) is True
    lying = maxsat._replace(cost=1)
    assert lying.verify_on(wcnf_case()) is False


def test_verify_leaves_formula_alone():
    formula = wcnf_case()
    model = [1, 1, -2, 3]
    _verify(model, formula, 2)
    assert model == [1, 1, -2, 3]
    assert formula.hard_clauses == [[1, 2]] and formula.soft_clauses[0] == (2, [-1])


def test_cost_needs_a_weighted_formula():
    with pytest.raises(AttributeError):
        _verify([1, -2, 3], cnf(*SMALL_CNF), 0)
