import pytest

from brantle.formulas import CNFException, QCNF, QCNFException
from brantle.formulas.loaders import load_qcnf


@pytest.fixture
def qdimacs(tmp_path):
    """Writes the given text (bytes kept as given, so line endings are exact) and returns its path."""
    def write(text):
        path = tmp_path / "f.qdimacs"
        path.write_bytes(text.encode())
        return str(path)
    return write


def shape(q):
    return q._header, q.quants, q.clauses, q.max_var()


@pytest.mark.parametrize("text, header, quants, clauses, max_var", [
    ("", [], [], [], 0),
    ("c only\n\nc comments\n", ["only", "comments"], [], [], 0),
    ("p cnf 5 1\n1 -2 0\n", [], [], [[1, -2]], 2),
    ("p cnf 3 9\ne 1 2 0\na 3 0\n1 -3 0\n2 3 0\nc after\n",
     ["after"], [("e", [1, 2]), ("a", [3])], [[1, -3], [2, 3]], 3),
    ("  p\tcnf  2   1 \n\t1 \t -2\t0  \n", [], [], [[1, -2]], 2),
    ("p cnf 2 2\r\n1 0\r\n-2 0\r\n", [], [], [[1], [-2]], 2),
    ("p cnf 2 2\r1 0\r-2 0\r", [], [], [[1], [-2]], 2),
    ("p cnf 4 1\na 4 0\n", [], [("a", [4])], [], 4),
])
def test_reads(qdimacs, text, header, quants, clauses, max_var):
    q = load_qcnf(qdimacs(text))
    assert isinstance(q, QCNF)
    assert shape(q) == (header, quants, clauses, max_var)


# Comment lines and the header entry each gives: without the "c" and one
# blank, as the CNF and WCNF readers store them.
COMMENTS = [
    ("c made by hand", "made by hand"),
    ("cx", "x"),
    ("cnf 3 2", "nf 3 2"),
    ("c  two blanks", " two blanks"),
    ("c\ttab", "\ttab"),
    ("c", ""),
    ("c ", ""),
]


@pytest.mark.parametrize("line, entry", COMMENTS)
def test_comment_lines(qdimacs, line, entry):
    q = load_qcnf(qdimacs(line + "\np cnf 1 1\n" + line + "\n1 0\n"))
    assert q._header == [entry, entry]
    assert q.clauses == [[1]]


def test_comments_as_the_cnf_reader_stores_them(qdimacs):
    load_cnf = pytest.importorskip("brantle.solvers.sat.satwire").load_cnf
    path = qdimacs("\n".join(line for line, _ in COMMENTS) + "\np cnf 1 1\n1 0\n")
    assert load_qcnf(path)._header == load_cnf(path)._header


@pytest.mark.parametrize("text, exc, message", [
    ("p cnf 3 2 7\n", QCNFException, "Invalid number of elements at line 1"),
    ("c x\np cnf 3 2 7\n", QCNFException, "Invalid number of elements at line 2"),
    ("P cnf 3 2\n1 0\n", QCNFException, "Clause found before preamble"),
    ("p  wcnf 3 2\n", QCNFException, "Clause found before preamble"),
    ("e 1 0\np cnf 1 0\n", QCNFException, "Clause found before preamble"),
    ("p cnf 3 2\n1 0\np cnf 3 2\n", QCNFException, "Found two headers in QCNF"),
    ("p cnf 3 2\n1 -2 0\na 3 0\n", QCNFException, "Found quantifier after starting clauses"),
    ("p cnf 3 2\nc\n\ne 0\n", QCNFException, "Empty clause or missing 0 at the end at line 4"),
    ("p cnf 3 2\nc\n\ne\n", QCNFException, "Empty clause or missing 0 at the end at line 4"),
    ("p cnf 3 2\nc\n\na 1 2\n", QCNFException, "Expected 0 at the end of line 4"),
    ("p cnf 3 2\nc\n\n1 2\n", QCNFException, "Expected 0 at the end of line 4"),
    ("p cnf 3 2\n\n0\n", QCNFException, "Empty clause or missing 0 at the end at line 3"),
    ("p cnf 3 2\r\n\r\n1 2\r\n", QCNFException, "Expected 0 at the end of line 3"),
    ("p cnf 3 2\ne 1 0\ne 2 0\n", QCNFException, "Found two succeeding levels with the same quantifier: e"),
    ("p cnf 3 2\ne -1 0\n", QCNFException, "Expected positive positively quantified variables"),
    ("p cnf 3 2\ne 1 0\na 1 0\n", QCNFException, "Found variable 1 already quantified"),
    ("p cnf 3 2\n1 0 2 0\n", CNFException, "Clause cannot contain variable 0."),
])
def test_errors(qdimacs, text, exc, message):
    with pytest.raises(exc) as err:
        load_qcnf(qdimacs(text))
    assert type(err.value) is exc
    assert err.value.args == (message,)


@pytest.mark.parametrize("text", [
    "p cnf 3 2x\n",
    "p cnf 3 2\nE 1 0\n",
    "p cnf 3 2\n1 x 0\n",
])
def test_non_integer_fields_raise_value_error(qdimacs, text):
    with pytest.raises(ValueError):
        load_qcnf(qdimacs(text))


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        load_qcnf(tmp_path / "absent.qdimacs")


def test_round_trip_through_writer(tmp_path):
    q = QCNF()
    q.add_comment("made by hand")
    q.append_quant_set(QCNF.A, [1, 2])
    q.append_quant_set(QCNF.E, [3, 4])
    q.add_clauses([[1, -3], [2, 3, -4], [-1, 4]])
    path = tmp_path / "rt.qdimacs"
    q.write_dimacs_file(str(path))

    back = load_qcnf(path)
    assert shape(back) == shape(q)
    assert str(back) == str(q)
