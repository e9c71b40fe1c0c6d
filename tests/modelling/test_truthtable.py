import pytest

from brantle.modelling import Bool, Int, Problem, TruthTable


@pytest.fixture
def a_or_b():
    return Problem(Bool("a") | Bool("b"))


A_OR_B = """\
| a | b | a | b |
+---+---+-------+
| 0 | 0 |   0   |
| 0 | 1 |   1   |
| 1 | 0 |   1   |
| 1 | 1 |   1   |"""


def test_table_text(a_or_b, capsys):
    table = TruthTable(a_or_b)
    assert table._truth_table() == A_OR_B
    assert table.print() is None
    assert capsys.readouterr().out == A_OR_B + "\n"


@pytest.mark.parametrize("order", [None, []])
def test_print_without_order_is_print_with_empty_order(a_or_b, capsys, order):
    TruthTable(a_or_b).print(order)
    assert capsys.readouterr().out == A_OR_B + "\n"


def test_variable_order_comes_first(a_or_b):
    assert TruthTable(a_or_b)._truth_table(variable_order=[Bool("b")]) == """\
| b | a | a | b |
+---+---+-------+
| 0 | 0 |   0   |
| 0 | 1 |   1   |
| 1 | 0 |   1   |
| 1 | 1 |   1   |"""


def test_extra_variable_doubles_the_rows(a_or_b):
    text = TruthTable(a_or_b)._truth_table(variable_order=[Int("z")])
    lines = text.split("\n")
    assert lines[0] == "| z | a | b | a | b |"
    assert len(lines) == 2 + 8
    assert [line.split("|")[-2].strip() for line in lines[2:]] == list("01110111")


def test_shared_variable_gets_one_column():
    a, b, c = Bool("a"), Bool("b"), Bool("c")
    table = TruthTable(Problem(b & c), Problem(Bool("a") | Bool("c"), name="second"))
    assert table._truth_table() == """\
| b | c | a | b & c | second |
+---+---+---+-------+--------+
| 0 | 0 | 0 |   0   |   0    |
| 0 | 0 | 1 |   0   |   1    |
| 0 | 1 | 0 |   0   |   1    |
| 0 | 1 | 1 |   0   |   1    |
| 1 | 0 | 0 |   0   |   0    |
| 1 | 0 | 1 |   0   |   1    |
| 1 | 1 | 0 |   1   |   1    |
| 1 | 1 | 1 |   1   |   1    |"""


def test_table_without_problems():
    assert TruthTable()._truth_table(variable_order=[Bool("a")]) == """\
| a |
+---+
| 0 |
| 1 |"""


def test_later_constraints_show_in_the_next_printout(a_or_b):
    table = TruthTable(a_or_b)
    a_or_b.add_constr(~Bool("c"))
    assert table._truth_table().split("\n")[0] == "| a | b | c | (a | b) & ~c |"


@pytest.mark.parametrize("order, message", [
    ([Bool("b"), Bool("b")], "^Repeated variable b found in variable_order$"),
    (["a"], "^Expected Variable not type <class 'str'>$"),
    ([Bool("a") & Bool("b")], "^Expected Variable not type "),
])
def test_bad_variable_order(a_or_b, capsys, order, message):
    with pytest.raises(ValueError, match=message):
        TruthTable(a_or_b).print(order)
    assert capsys.readouterr().out == ""


def test_only_problems_are_accepted(a_or_b):
    with pytest.raises(ValueError, match="^Unexpected type <class 'int'>$"):
        TruthTable(a_or_b, 3)
    table = TruthTable(a_or_b)
    with pytest.raises(ValueError, match="^Unexpected type <class 'str'>$"):
        table.add_problem("a | b")
    # The refused entry is not kept: the table still works.
    assert table.problems == [a_or_b]
    assert table._truth_table() == A_OR_B
