import io

import pytest

from brantle.formulas import WCNF


def filled(hard=(), soft=(), nvars=0, comments=()):
    """A WCNF filled the way the native reader fills one (no modelling layer needed)."""
    w = WCNF()
    w.hard_clauses = [list(c) for c in hard]
    w.soft_clauses = [(wt, list(c)) for wt, c in soft]
    w.set_minimum_vars(nvars)
    w._sum_soft_weights = sum(wt for wt, _ in soft)
    w._header = list(comments)
    return w


def text(w, format):
    buf = io.StringIO()
    w.write_dimacs(buf, format=format)
    return buf.getvalue()


CASES = {
    "empty": (filled(), "p wcnf 0 0 1\n", "\n"),
    "example": (
        filled(hard=[[1, 2], [2, 3]], soft=[(1, [-1]), (2, [-2])], nvars=3, comments=["example"]),
        "c example\np wcnf 3 4 4\n4 1 2 0\n4 2 3 0\n1 -1 0\n2 -2 0\n",
        "c example\nh 1 2 0\nh 2 3 0\n1 -1 0\n2 -2 0\n",
    ),
    "no_soft": (filled(hard=[[1, -2]], nvars=2), "p wcnf 2 1 1\n1 1 -2 0\n", "h 1 -2 0\n"),
    "float_weights": (
        filled(hard=[[1, 2]], soft=[(1, [-1]), (2.5, [-2])], nvars=2),
        "p wcnf 2 3 4.5\n4.5 1 2 0\n1 -1 0\n2.5 -2 0\n",
        "h 1 2 0\n1 -1 0\n2.5 -2 0\n",
    ),
    "integral_float_weight": (filled(soft=[(2.0, [1])], nvars=1), "p wcnf 1 1 3.0\n2.0 1 0\n", "2.0 1 0\n"),
    "unused_pool_vars": (filled(soft=[(3, [1])], nvars=5), "p wcnf 5 1 4\n3 1 0\n", "3 1 0\n"),
    "empty_clause": (filled(hard=[[]]), "p wcnf 0 1 1\n1  0\n", "h  0\n"),
    "multi_line_comment": (
        filled(hard=[[1]], nvars=1, comments=["a\nb", ""]),
        "c a\nc b\nc \np wcnf 1 1 1\n1 1 0\n",
        "c a\nc b\nc \nh 1 0\n",
    ),
}


@pytest.mark.parametrize("name", list(CASES))
def test_write_dimacs_exact_text(name):
    w, classic, simplified = CASES[name]
    assert text(w, "classic") == classic
    assert text(w, "simplified") == simplified


def test_default_format_and_str_match_classic():
    w = CASES["example"][0]
    buf = io.StringIO()
    w.write_dimacs(buf)
    assert buf.getvalue() == CASES["example"][1]
    assert str(w) == repr(w) == CASES["example"][1][:-1]


def test_comments_added_after_clauses_come_first():
    w = WCNF()
    w.add_clause([1, -2], 3)
    w.add_comment("late")
    assert str(w) == "c late\np wcnf 2 1 4\n3 1 -2 0"


def test_write_dimacs_file(tmp_path):
    w = CASES["example"][0]
    path = tmp_path / "f.wcnf"
    path.write_text("old contents that must go\n" * 10)
    w.write_dimacs_file(str(path), format="simplified")
    assert path.read_text() == CASES["example"][2]


@pytest.mark.parametrize("fmt, shown", [("Classic", "Classic"), (None, "None"), ("", "")])
def test_unknown_format_is_refused_before_writing(tmp_path, fmt, shown):
    w = CASES["example"][0]
    message = ("Unexpected format for write_dimacs " + shown
               + ".Expected options are: ['classic', 'simplified']")
    buf = io.StringIO()
    buf.write("kept")
    with pytest.raises(ValueError) as err:
        w.write_dimacs(buf, format=fmt)
    assert str(err.value) == message
    assert buf.getvalue() == "kept"

    path = tmp_path / "existing.wcnf"
    path.write_bytes(b"p wcnf 1 1 2\n1 1 0\n")
    with pytest.raises(ValueError) as err:
        w.write_dimacs_file(str(path), format=fmt)
    assert str(err.value) == message
    assert path.read_bytes() == b"p wcnf 1 1 2\n1 1 0\n"


def test_writer_honours_subclass_override():
    class Tagged(WCNF):
        def _write_dimacs(self, stream=None, format="classic"):
            stream.write("tagged " + format)

    buf = io.StringIO()
    Tagged().write_dimacs(buf, format="simplified")
    assert buf.getvalue() == "tagged simplified\n"
