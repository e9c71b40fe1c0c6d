"""The DIMACS readers over plain, gzip and bzip2 input: one table of inputs
and the formula (or the exact error) each gives."""
import pytest

from brantle.formulas import CNF, WCNF

BLOCK = 524288
ERR = "Parsing Error. Unexpected character: "
# 0xFF (and the end of input) as the error message shows it.
END = ERR + "\\xff"


def cnf(clauses, max_var, header=()):
    return {"clauses": clauses, "max_var": max_var, "header": list(header)}


CNF_CASES = [
    ("basic", b"p cnf 3 2\n1 -2 0\n2 3 0\n", cnf([[1, -2], [2, 3]], 3)),
    ("counts are not checked", b"c hello\np cnf 5 1\n1 2 0\n", cnf([[1, 2]], 2, ["hello"])),
    ("empty file", b"", cnf([], 0)),
    ("clause across lines", b"1\n2\n0\n", cnf([[1, 2]], 2)),
    ("comment after a clause", b"1 2 0 c note\n-3 0", cnf([[1, 2], [-3]], 3, ["note"])),
    ("empty clause", b"0\n", cnf([[]], 0)),
    ("signs and minus zero", b"+1 -2 -0\n+0\n", cnf([[1, -2], []], 2)),
    ("CRLF keeps the CR in comments", b"c one\r\np cnf 2 1\r\n1 -2 0\r\n",
     cnf([[1, -2]], 2, ["one\r"])),
    ("clauses before and between problem lines", b"1 0\np cnf 1 1\np cnf 2\n2\n2 0\n",
     cnf([[1], [2]], 2)),
    ("comment at the end without a line feed", b"1 0\nc last", cnf([[1]], 1, ["last"])),
    ("largest literal", b"-2147483647 2147483647 0\n", cnf([[-2147483647, 2147483647]], 2147483647)),
    ("300-byte comment of e-acute is cut before a split character",
     b"c " + "é".encode() * 149 + b"\n1 0\n", cnf([[1]], 1, ["é" * 126])),
    ("a whole character before a stray continuation byte stays",
     b"c a" + "é".encode() * 126 + b"\x80tail\n1 0\n", cnf([[1]], 1, ["a" + "é" * 126])),
    ("cut right after the lead byte of a 3-byte character",
     b"c " + "€".encode() * 100 + b"\n1 0\n", cnf([[1]], 1, ["€" * 84])),
    ("cut inside a 4-byte character", b"c ab" + "😀".encode() * 70 + b"\n1 0\n",
     cnf([[1]], 1, ["ab" + "😀" * 62])),
    ("Latin-1 comment", b"c caf\xe9\n1 0\n", cnf([[1]], 1, ["caf\ufffd"])),
    ("0xFF inside a comment is text", b"c a\xffb\n1 0\n", cnf([[1]], 1, ["a\ufffdb"])),
    # a comment is stored without its "c" and the one blank after it
    ("comment forms", b"cx\nc  two blanks\nc\nc \nc\ttab\n1 0\nc",
     cnf([[1]], 1, ["x", " two blanks", "", "", "\ttab", ""])),
    ("the cut counts from after the blank", b"c " + b"a" * 300 + b"\ncb" + b"b" * 300 + b"\n",
     cnf([], 0, ["a" * 253, "b" * 253])),
    ("literal across the block boundary", b" " * (BLOCK - 3) + b"123456 -7 0\n",
     cnf([[123456, -7]], 123456)),
    ("comment across the block boundary", b"1 0\n" + b" " * (BLOCK - 6) + b"c abc\n2 0",
     cnf([[1], [2]], 2, ["abc"])),
    # errors
    ("missing final 0", b"1 2 0\n3 4", END),
    ("letter in a clause", b"1 x 0\n", ERR + "x"),
    ("two blanks in the problem line", b"p  cnf 1 1\n", ERR + " "),
    ("problem line cut short", b"p cn", END),
    ("problem line without counts", b"p cnf\n", END),
    ("byte-order mark", b"\xef\xbb\xbfp cnf 1 1\n1 0\n", ERR + "\\xef"),
    ("percent after the last clause", b"1 0\n%\n", ERR + "%"),
    ("0xFF where a token starts", b"1 0\n\xff\n2 0\n", END),
    ("literal 2^31", b"1 2147483648 0\n", ERR + "8"),
    ("literal -2^31", b"-2147483648 0\n", ERR + "8"),
    ("NUL byte", b"1 \x00 0\n", ERR + "\x00"),
    ("sign without digits", b"1 - 2 0\n", ERR + " "),
]


def wcnf(hard, soft, total, max_var, header=()):
    return {"hard": hard, "soft": repr(soft), "sum": repr(total), "max_var": max_var,
            "header": list(header)}


WCNF_CASES = [
    ("classic with top weight", b"p wcnf 3 3 10\n10 1 2 0\n3 -1 0\n12 2 0\n",
     wcnf([[1, 2], [2]], [(3, [-1])], 3, 2)),
    ("simplified with h", b"c w\nh 1 2 0\n3 -1 0\n", wcnf([[1, 2]], [(3, [-1])], 3, 2, ["w"])),
    ("h needs no blank", b"h1 0\n", wcnf([[1]], [], 0, 1)),
    ("weight 0 is soft", b"0 1 0\n", wcnf([], [(0, [1])], 0, 1)),
    ("minus zero is no negative weight", b"-0 1 0\n-0.0000000000 2 0\n", wcnf([], [(0, [1]), (0, [2])], 0, 2)),
    ("float weight", b"2.5 1 0\n", wcnf([], [(2.5, [1])], 2.5, 1)),
    ("integral float is an int", b"3.0 1 0\n", wcnf([], [(3, [1])], 3, 1)),
    ("tenth fraction digit ignored", b"3.0000000001 1 0\n", wcnf([], [(3, [1])], 3, 1)),
    ("plus sign", b"+4 3 0\n", wcnf([], [(4, [3])], 4, 3)),
    ("float weights sum to an int", b"1.5 1 0\n1.5 2 0\n", wcnf([], [(1.5, [1]), (1.5, [2])], 3, 2)),
    ("weight beyond 64 bits", b"36893488147419103232 1 0\n",
     wcnf([], [(36893488147419103232, [1])], 36893488147419103232, 1)),
    ("fractional top weight", b"p wcnf 2 2 10.5\n10.5 1 0\n10 2 0\n", wcnf([[1]], [(10, [2])], 10, 2)),
    ("problem line without top weight", b"p wcnf 3 3\n5 1 0\n7 2 0\n",
     wcnf([], [(5, [1]), (7, [2])], 12, 2)),
    ("problem line without top weight, CRLF", b"p wcnf 3 3\r\n5 1 0\r\n",
     wcnf([], [(5, [1])], 5, 1)),
    ("problem line without top weight at the end", b"p wcnf 3 3", wcnf([], [], 0, 0)),
    ("weight across the block boundary", b" " * (BLOCK - 2) + b"2.5 1 0\n",
     wcnf([], [(2.5, [1])], 2.5, 1)),
    ("empty soft clause", b"4 0\n", wcnf([], [(4, [])], 4, 0)),
    # errors
    ("letter as weight", b"x 1 0\n", ERR + "x"),
    ("point without fraction digits", b"2. 1 0\n", ERR + " "),
    ("missing final 0", b"2 1", END),
    ("weight without clause", b"2", END),
    ("cnf problem line in a wcnf file", b"p cnf 1 1\n", ERR + "c"),
    # a weight below 0 is refused at its sign, in both formats, whatever the top weight
    ("negative weight", b"-3 1 0\n", ERR + "-"),
    ("negative fraction", b"1 1 0\n-0.5 2 0\n", ERR + "-"),
    ("negative past the counted fraction digits", b"-0.0000000001 1 0\n", ERR + "-"),
    ("negative weight in a classic file", b"p wcnf 2 2 10\n10 1 0\n-1 2 0\n", ERR + "-"),
    ("negative weight after h clauses", b"h 1 0\nh-2 0\n-7 2 0\n", ERR + "-"),
]

# The top weight of a classic problem line, and what the same three clauses
# give under it: below 0 it is refused at its sign, as a negative clause
# weight is, and the hard marker at its letter; a top weight of 0 makes
# every clause hard.
TOP_WEIGHT_BODY = b"5 1 2 0\n2 -1 0\n0 2 0\n"
TOP_WEIGHT_CASES = [
    ("top 6", b"6", wcnf([], [(5, [1, 2]), (2, [-1]), (0, [2])], 7, 2)),
    ("top 5", b"5", wcnf([[1, 2]], [(2, [-1]), (0, [2])], 2, 2)),
    ("top +5", b"+5", wcnf([[1, 2]], [(2, [-1]), (0, [2])], 2, 2)),
    ("top 2.5", b"2.5", wcnf([[1, 2]], [(2, [-1]), (0, [2])], 2, 2)),
    ("top 0", b"0", wcnf([[1, 2], [-1], [2]], [], 0, 2)),
    ("top -0", b"-0", wcnf([[1, 2], [-1], [2]], [], 0, 2)),
    ("top -5", b"-5", ERR + "-"),
    ("top -0.5", b"-0.5", ERR + "-"),
    ("top below 0 past the counted fraction digits", b"-0.0000000001", ERR + "-"),
    ("hard marker as top", b"h", ERR + "h"),
]
WCNF_CASES += [(name, b"p wcnf 2 3 " + top + b"\n" + TOP_WEIGHT_BODY, expected)
               for name, top, expected in TOP_WEIGHT_CASES]


@pytest.mark.parametrize("data,expected", [c[1:] for c in CNF_CASES], ids=[c[0] for c in CNF_CASES])
def test_load_cnf(satwire, write_input, data, expected):
    path = write_input(data)
    if isinstance(expected, str):
        with pytest.raises(TypeError) as err:
            satwire.load_cnf(path)
        assert str(err.value) == expected
        return
    formula = satwire.load_cnf(path)
    assert type(formula) is CNF
    assert formula.clauses == expected["clauses"]
    assert formula.max_var() == expected["max_var"]
    assert formula._header == expected["header"]


@pytest.mark.parametrize("data,expected", [c[1:] for c in WCNF_CASES], ids=[c[0] for c in WCNF_CASES])
def test_load_wcnf(satwire, write_input, data, expected):
    path = write_input(data, "f.wcnf")
    if isinstance(expected, str):
        with pytest.raises(TypeError) as err:
            satwire.load_wcnf(path)
        assert str(err.value) == expected
        return
    formula = satwire.load_wcnf(path)
    assert type(formula) is WCNF
    assert formula.hard_clauses == expected["hard"]
    # repr tells an int weight from a float one
    assert repr(formula.soft_clauses) == expected["soft"]
    assert repr(formula._sum_soft_weights) == expected["sum"]
    assert formula.max_var() == expected["max_var"]
    assert formula._header == expected["header"]


def test_many_blocks_give_every_clause(satwire, write_input):
    clauses = [[i, -(i + 1), i + 2] for i in range(1, 120001)]
    data = "".join(" ".join(map(str, c)) + " 0\n" for c in clauses).encode()
    assert len(data) > 3 * BLOCK
    formula = satwire.load_cnf(write_input(data))
    assert formula.clauses == clauses
    assert formula.max_var() == 120002


DAMAGED = [
    ("truncated gzip", "f.cnf.gz", lambda g, b, plain: g[:-12]),
    ("gzip with a flipped byte", "f.cnf.gz", lambda g, b, plain: g[:30] + bytes([g[30] ^ 0x55]) + g[31:]),
    ("bzip2 with a flipped byte", "f.cnf.bz2", lambda g, b, plain: b[:40] + bytes([b[40] ^ 0x55]) + b[41:]),
    ("truncated bzip2", "f.cnf.bz2", lambda g, b, plain: b[:-8]),
    ("bz2 name with plain text", "f.cnf.bz2", lambda g, b, plain: plain),
    ("bzip2 stream followed by garbage", "f.cnf.bz2", lambda g, b, plain: b + b"garbage"),
]


@pytest.mark.parametrize("name,damage", [c[1:] for c in DAMAGED], ids=[c[0] for c in DAMAGED])
def test_damaged_compressed_input_is_a_read_error(satwire, write_raw, name, damage):
    import bz2
    import gzip
    plain = b"c some comment\n" + b"1 -2 3 0\n" * 500  # valid CNF and WCNF
    path = write_raw(damage(gzip.compress(plain), bz2.compress(plain), plain), name)
    for load in (satwire.load_cnf, satwire.load_wcnf):
        with pytest.raises(TypeError) as err:
            load(path)
        assert str(err.value) == "Could not read file: " + path


def test_reader_is_chosen_by_the_exact_suffix(satwire, write_raw):
    import bz2
    import gzip
    plain = b"1 -2 0\n"
    assert satwire.load_cnf(write_raw(plain, "f.BZ2")).clauses == [[1, -2]]
    assert satwire.load_cnf(write_raw(plain, "f.bz2x")).clauses == [[1, -2]]
    assert satwire.load_cnf(write_raw(bz2.compress(plain), ".bz2")).clauses == [[1, -2]]
    # a gzip file is recognised by its content, whatever its name
    assert satwire.load_cnf(write_raw(gzip.compress(plain), "f.cnf")).clauses == [[1, -2]]
    # a bzip2 file under another name is read as its compressed bytes
    with pytest.raises(TypeError, match="^Parsing Error"):
        satwire.load_cnf(write_raw(bz2.compress(plain), "f.BZ2"))


def test_concatenated_streams_are_one_input(satwire, write_raw):
    import bz2
    import gzip
    first, second = b"1 -2 0\n", b"c between\n3 0\n"
    expected = [[1, -2], [3]]
    assert satwire.load_cnf(write_raw(bz2.compress(first) + bz2.compress(second), "f.bz2")).clauses == expected
    assert satwire.load_cnf(write_raw(gzip.compress(first) + gzip.compress(second), "f.gz")).clauses == expected


def test_empty_compressed_files(satwire, write_raw):
    import bz2
    import gzip
    for data, name in ((gzip.compress(b""), "e.gz"), (bz2.compress(b""), "e.bz2"), (b"", "e.cnf")):
        formula = satwire.load_cnf(write_raw(data, name))
        assert (formula.clauses, formula.max_var(), formula._header) == ([], 0, [])


@pytest.mark.parametrize("load", ["load_cnf", "load_wcnf"])
def test_unopenable_paths(satwire, tmp_path, load):
    for path in (str(tmp_path), str(tmp_path / "missing.cnf"), str(tmp_path / "missing.bz2")):
        with pytest.raises(TypeError) as err:
            getattr(satwire, load)(path)
        assert str(err.value) == "Could not open file: " + path
