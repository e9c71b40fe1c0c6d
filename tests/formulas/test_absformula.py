import io
import subprocess
import sys

import pytest

from brantle.formulas import CNF, CNFException, VarManager
from brantle.formulas.absformula import AbsFormula, NewLineStreamer


class TwoLines(AbsFormula):
    def _write_dimacs(self, stream=None):
        printer = NewLineStreamer(stream)
        printer.print("first")
        printer.print("second", 2)


def test_abstract_base_cannot_be_built():
    class NoWriter(AbsFormula):
        pass

    for cls in (AbsFormula, NoWriter):
        with pytest.raises(TypeError):
            cls()


def test_new_line_streamer_separates_lines():
    stream = io.StringIO()
    printer = NewLineStreamer(stream)
    printer.print()
    printer.print("a")
    printer.print("b", 1)
    assert stream.getvalue() == "\na\nb 1"


def test_write_frame_ends_with_one_line_break(tmp_path):
    formula = TwoLines()
    stream = io.StringIO()
    formula.write_dimacs(stream)
    assert stream.getvalue() == "first\nsecond 2\n"
    assert str(formula) == repr(formula) == "first\nsecond 2"
    path = tmp_path / "out.cnf"
    path.write_text("old contents that are longer\n" * 3)
    formula.write_dimacs_file(str(path))
    assert path.read_text() == "first\nsecond 2\n"


def test_write_dimacs_refuses_extra_positional_before_writing():
    stream = io.StringIO()
    with pytest.raises(TypeError):
        CNF().write_dimacs(stream, "extra")
    assert stream.getvalue() == ""


def test_default_stream_is_stdout_of_load_time():
    # A child process, so that the stream is the real standard output.
    code = (
        "import io, sys\n"
        "from brantle.formulas import QCNF\n"
        "keep = sys.stdout\n"
        "sys.stdout = io.StringIO()\n"
        "QCNF().write_dimacs()\n"
        "assert sys.stdout.getvalue() == ''\n"
        "sys.stdout = keep\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "p cnf 0 0\n"


def test_shared_pool_and_fresh_pool():
    assert TwoLines().max_var() == 0
    pool = VarManager()
    first, second = TwoLines(pool), TwoLines(var_manager=pool)
    assert first.new_var() == 1
    assert second.max_var() == 1 and second.var_manager is pool
    second.extend_vars(2)
    first.set_minimum_vars(2)
    assert first.max_var() == 3


def test_comments_keep_order_and_header_is_a_copy():
    formula = TwoLines()
    assert formula.header() == []
    formula.header().append("x")
    formula.add_comment("a")
    formula.add_comment(["b", "c"])
    formula.add_comment("two\nlines")
    assert formula.header() == ["a", "b", "c", "two\nlines"]


@pytest.mark.parametrize(
    "comment, message",
    [
        ([], "String of list of strings is expected. No method to add '[]' comment of type <class 'list'>."),
        (("a",), "String of list of strings is expected. No method to add '('a',)' comment of type <class 'tuple'>."),
        (5, "String of list of strings is expected. No method to add '5' comment of type <class 'int'>."),
        (None, "String of list of strings is expected. No method to add 'None' comment of type <class 'NoneType'>."),
        (["a", 1], "All comments must be of type string."),
    ],
)
def test_add_comment_refusals(comment, message):
    formula = TwoLines()
    formula.add_comment("kept")
    with pytest.raises(CNFException) as err:
        formula.add_comment(comment)
    assert str(err.value) == message
    assert formula.header() == ["kept"]


def test_to_dimacs_translates_and_registers():
    from brantle.modelling import modelling

    formula = TwoLines()
    with pytest.raises(CNFException, match="^Clause without literals.$"):
        formula.to_dimacs([])
    assert formula.to_dimacs([4, -9]) == [4, -9]
    assert formula.max_var() == 0
    assert formula.to_dimacs([modelling.Bool("x"), modelling.Not(modelling.Bool("y"))]) == [1, -2]
    assert formula.var_manager.mapping == {"x": 1, "y": 2}


def test_extend_vars_literals_raises_pool_up_to_a_zero():
    formula = TwoLines()
    with pytest.raises(CNFException, match="^Clause cannot contain variable 0.$"):
        formula._extend_vars_literals([3, 0, 7])
    assert formula.max_var() == 3
    formula._extend_vars_literals([-5, 2])
    assert formula.max_var() == 5
    with pytest.raises(CNFException, match="^Clause without literals.$"):
        formula._extend_vars_literals([])


@pytest.fixture
def pool_of_three():
    formula = TwoLines()
    formula.extend_vars(3)
    return formula


@pytest.mark.parametrize(
    "clause, message",
    [
        ([], "Clause without literals."),
        (None, "Clause without literals."),
        ([2, 0], "Clause cannot contain variable 0."),
        ([-4], "Clause contains variable 4, not defined by new_var()"),
        ([1, 5, 0], "Clause contains variable 5, not defined by new_var()"),
    ],
)
def test_check_literals_refusals(pool_of_three, clause, message):
    with pytest.raises(CNFException) as err:
        pool_of_three._check_literals(clause)
    assert str(err.value) == message
    assert pool_of_three.max_var() == 3


def test_check_clauses(pool_of_three):
    assert pool_of_three._check_clauses([[1, -3], [2]]) is None
    with pytest.raises(CNFException, match="^Clauses must be a list of clauses.$"):
        pool_of_three._check_clauses([])
    with pytest.raises(CNFException, match="^Clause without literals.$"):
        pool_of_three._check_clauses([[1], []])
    empty = TwoLines()
    with pytest.raises(CNFException, match="^Clause cannot contain variable 0.$"):
        empty._check_literals([0, 1])
    with pytest.raises(CNFException, match="^Clause contains variable 1, "):
        empty._check_literals([-1, 0])


@pytest.mark.parametrize(
    "clause, model, value",
    [
        ([1, 2], [1], True),
        ([1, 2], [-1], None),
        ([1, 2], [-1, -2], False),
        ([], [1], False),
        ([1, -2], [2], None),
        ([-1, 2], [1, 2], True),
        ([1], [1, -1], True),
    ],
)
def test_verify_clause(clause, model, value):
    assert AbsFormula._verify_clause(clause, set(model)) is value


EXACTLY_ONE = [[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]]


@pytest.mark.parametrize(
    "clauses, model, value",
    [
        ([], [], True),
        ([[]], [1], False),
        (EXACTLY_ONE, [-1, 2, 3], False),
        (EXACTLY_ONE, [-1, -2, 3], True),
        (EXACTLY_ONE, [-1, 3], None),
        ([[1], [2]], [-2], False),
        ([[1], [2]], [2], None),
        ([[1], [2]], (1, 2, 2), True),
        ([[1], [2]], iter([1, 2]), True),
    ],
)
def test_verify(clauses, model, value):
    assert AbsFormula._verify(clauses, model) is value


def test_verify_needs_an_iterable_model():
    with pytest.raises(TypeError):
        AbsFormula._verify([[1]], 5)
