import pytest
import termcolor
from termcolor import colored

from brantle.formulas.visualization import print_clauses_color
from brantle.formulas.visualization.visualization import get_color_tuples_to_consider


@pytest.fixture
def force_colour(monkeypatch):
    """Make termcolor emit codes although stdout is captured."""
    monkeypatch.delenv("NO_COLOR", raising=False)
    monkeypatch.delenv("ANSI_COLORS_DISABLED", raising=False)
    monkeypatch.setenv("FORCE_COLOR", "1")
    cached = getattr(termcolor.termcolor, "can_colorize", None)
    clear = getattr(cached, "cache_clear", lambda: None)
    clear()
    assert colored("x", "red") != "x"
    yield
    clear()


def c(lit, fg, bg):
    return colored(str(lit), color=fg, on_color=bg, attrs=["bold"])


def lines(capsys):
    out = capsys.readouterr().out
    return out.splitlines()


def test_default_pairs():
    basic = ["red", "green", "yellow", "blue", "magenta", "cyan", "white"]
    expected = ([(col, "on_grey") for col in basic]
                + [(col, "on_white") for col in ["grey", "red", "green", "yellow", "blue", "magenta"]]
                + [("grey", "on_" + col) for col in ["red", "green", "yellow", "blue", "magenta", "cyan"]])
    before = (dict(termcolor.COLORS), dict(termcolor.HIGHLIGHTS))
    assert get_color_tuples_to_consider() == expected
    assert (dict(termcolor.COLORS), dict(termcolor.HIGHLIGHTS)) == before


def test_highlights_with_default_colours(force_colour, capsys):
    print_clauses_color([[-2], [3, 4]], [[1, -2, 3], [5, 6], [4], [2]])
    assert lines(capsys) == [
        "[1, " + c(-2, "red", "on_grey") + ", " + c(3, "green", "on_grey") + "]",
        "[" + c(4, "green", "on_grey") + "]",
    ]


def test_first_set_wins_and_equal_pairs_allowed(force_colour, capsys):
    pairs = [("red", "on_white"), ("blue", "on_grey"), ("red", "on_white")]
    print_clauses_color([[1], [1, 2], [3]], [[1, 2, 3, -1]], colors=pairs)
    assert lines(capsys) == [
        "[" + ", ".join([c(1, "red", "on_white"), c(2, "blue", "on_grey"), c(3, "red", "on_white")])
        + ", -1]"
    ]


def test_single_colour_for_every_set(force_colour, capsys):
    print_clauses_color([[1], [2], [3]], [[1, 2, 3, 4]], colors="magenta")
    assert lines(capsys) == [
        "[" + ", ".join(c(lit, "magenta", "on_grey") for lit in (1, 2, 3)) + ", 4]"
    ]


@pytest.mark.parametrize("colors", [
    (("red", "on_grey"),),
    [["red", "on_grey"]],
    [("red", "on_grey"), ("blue", "on_white")],   # extra pairs are accepted, unused
])
def test_pair_containers(force_colour, capsys, colors):
    print_clauses_color([[1]], [[1, 2]], colors=colors)
    assert lines(capsys) == ["[" + c(1, "red", "on_grey") + ", 2]"]


@pytest.mark.parametrize("filter_clauses, expected", [
    (True, []),
    (False, ["[1, 2]", "[]", "[-3]"]),
])
def test_no_sets_and_filtering(capsys, filter_clauses, expected):
    print_clauses_color([], [[1, 2], [], [-3]], filter_clauses=filter_clauses)
    assert lines(capsys) == expected


def test_unfiltered_prints_every_clause(force_colour, capsys):
    print_clauses_color([[2]], [[1], [2], []], filter_clauses=False)
    assert lines(capsys) == ["[1]", "[" + c(2, "red", "on_grey") + "]", "[]"]


@pytest.mark.parametrize("sets, colors, message", [
    ([[1]] * 20, None, "Not enough colors by default, specify a single color or a list of colors"),
    ([[1]], 5, "colors must be a string, list or tuple"),
    ([[1], [2]], [("red", "on_grey")], "Not enough colors for the given literals"),
    ([[1]], ["red"], "colors must be a list of tuples"),
    ([[1]], [("red",)], "colors must be a list of tuples of length 2"),
    ([[1]], [("red", 1)], "colors must be a list of tuples of strings"),
    ([[1]], [(1, "on_red")], "colors must be a list of tuples of strings"),
    ([[1]], [("rojo", "on_red")], "Invalid color: rojo"),
    ([[1]], [("red", "blue")], "Invalid color highlight: blue"),
    ([[1]], [("red", "on_grey"), ("red", "red")], "Invalid color highlight: red"),
    ({1: [1]}, [("red", "on_grey")], "sets_of_literals must be a list or tuple"),
    ([{1}], [("red", "on_grey")], "sets_of_literals must be a list of lists or tuples"),
    ([[1, "2"]], [("red", "on_grey")], "sets_of_literals must be a list of lists of integers"),
])
def test_validation(capsys, sets, colors, message):
    with pytest.raises(ValueError) as err:
        print_clauses_color(sets, [[1, 2]], colors=colors)
    assert str(err.value) == message
    assert capsys.readouterr().out == ""


def test_nineteen_sets_fit_the_defaults(capsys):
    print_clauses_color([[i] for i in range(1, 20)], [[20]], filter_clauses=False)
    assert lines(capsys) == ["[20]"]
