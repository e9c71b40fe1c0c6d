"""Comments holding line ends, written by every DIMACS writer: every reader
reads exactly the clauses written, and each piece of a comment as a comment
line of its own."""
import pytest
from pysat.formula import CNF as PySatCNF
from pysat.formula import WCNF as PySatWCNF

from brantle.formulas import CNF, QCNF, WCNF
from brantle.formulas.loaders import load_qcnf

# A comment, and the comment lines that brantle's readers give for it.
COMMENTS = [
    ("made by x\r-1 -2 0", ["made by x", "-1 -2 0"]),
    ("made by x\r\n-1 -2 0", ["made by x", "-1 -2 0"]),
    ("made by x\n-1 -2 0", ["made by x", "-1 -2 0"]),
    ("a\rp cnf 9 9\r\n-2 0\n", ["a", "p cnf 9 9", "-2 0", ""]),
    ("\r\r", ["", "\r"]),
    ("x\n\r-1 0", ["x", "", "-1 0"]),
    # a CRLF file's comment: its carriage return meets the writer's line
    # feed, one line end, and reads back whole
    ("crlf\r", ["crlf\r"]),
]


def universal_lines(path):
    """The lines of a file as a reader with universal newlines sees them."""
    with open(path) as f:
        return f.read().splitlines()


@pytest.fixture
def satwire():
    return pytest.importorskip("brantle.solvers.sat.satwire")


@pytest.mark.parametrize("comment, lines", COMMENTS)
def test_cnf(satwire, tmp_path, comment, lines):
    cnf = CNF()
    cnf.add_clauses([[1], [2]])
    cnf.add_comment(comment)
    path = str(tmp_path / "f.cnf")
    cnf.write_dimacs_file(path)
    assert [line for line in universal_lines(path) if not line.startswith("c")] == \
        ["p cnf 2 2", "1 0", "2 0"]
    assert PySatCNF(from_file=path).clauses == [[1], [2]]
    back = satwire.load_cnf(path)
    assert back.clauses == [[1], [2]]
    assert back._header == lines


@pytest.mark.parametrize("comment, lines", COMMENTS)
@pytest.mark.parametrize("form, body", [
    ("classic", ["p wcnf 2 2 4", "4 1 0", "3 2 0"]),
    ("simplified", ["h 1 0", "3 2 0"]),
])
def test_wcnf(satwire, tmp_path, comment, lines, form, body):
    wcnf = WCNF()
    wcnf.add_clause([1])
    wcnf.add_clause([2], 3)
    wcnf.add_comment(comment)
    path = str(tmp_path / "f.wcnf")
    wcnf.write_dimacs_file(path, format=form)
    assert [line for line in universal_lines(path) if not line.startswith("c")] == body
    if form == "classic":
        # PySAT does not read the "h" marker
        oracle = PySatWCNF(from_file=path)
        assert (oracle.hard, oracle.soft, oracle.wght) == ([[1]], [[2]], [3])
    back = satwire.load_wcnf(path)
    assert (back.hard_clauses, back.soft_clauses) == ([[1]], [(3, [2])])
    assert back._header == lines


@pytest.mark.parametrize("comment, lines", COMMENTS)
def test_qcnf(tmp_path, comment, lines):
    qcnf = QCNF()
    qcnf.append_quant_set(QCNF.E, [1, 2])
    qcnf.add_clauses([[1], [2]])
    qcnf.add_comment(comment)
    path = str(tmp_path / "f.qdimacs")
    qcnf.write_dimacs_file(path)
    assert [line for line in universal_lines(path) if not line.startswith("c")] == \
        ["p cnf 2 2", "e 1 2 0", "1 0", "2 0"]
    back = load_qcnf(path)
    assert (back.quants, back.clauses) == ([("e", [1, 2])], [[1], [2]])
    # the QDIMACS reader strips each line at both ends
    assert back._header == [line.strip() for line in lines]
