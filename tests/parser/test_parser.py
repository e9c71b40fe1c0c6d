import subprocess
import sys

import pytest

from brantle.modelling import Bool, ParsingException
from brantle.modelling.calc import parse_boolean_environment
from brantle.modelling.expressions import AtomVariable, Expression, IntConstant


def shape(node):
    """A tree as nested tuples: ("And", "a", ("Not", "b")); "#3" for a
    constant node, TRUE/FALSE for the shared constants."""
    if node is Bool.TRUE:
        return "TRUE"
    if node is Bool.FALSE:
        return "FALSE"
    if isinstance(node, AtomVariable):
        return node.name
    if isinstance(node, IntConstant):
        return "#" + str(node.constant)
    return (type(node).__name__,) + tuple(shape(op) for op in node.list_operands())


@pytest.mark.parametrize("text, expected", [
    ("x & ~y -> z", ("If", ("And", "x", ("Not", "y")), "z")),
    ("x AND y OR z", ("Or", ("And", "x", "y"), "z")),
    ("x IMPLIES y", ("If", "x", "y")),
    ("x ANDy", ("And", "x", "y")),
    ("xANDy", "xANDy"),
    ("and", "and"),
    # Boolean connectives bind tighter than arithmetic.
    ("a + b & c", ("Add", "a", ("And", "b", "c"))),
    ("a * b | c", ("Multiply", "a", ("Or", "b", "c"))),
    ("a | b ^ c & d", ("Or", "a", ("Xor", "b", ("And", "c", "d")))),
    ("~a & b", ("And", ("Not", "a"), "b")),
    ("-a ** b", ("Minus", ("Power", "a", "b"))),
    ("a & b & c", ("And", "a", "b", "c")),
    ("x -> y -> z", ("If", ("If", "x", "y"), "z")),
    ("a -> b <-> c", ("Iff", ("If", "a", "b"), "c")),
    ("x <-> y <-> z", ("Iff", "x", "y", "z")),
    ("2 * 3 * x", ("Multiply", "#6", "x")),
    ("x * 2 * 3", ("Multiply", "x", "#2", "#3")),
    ("2 < x", ("GreaterThan", "x", "#2")),
    ("2 == x", ("Equality", "x", "#2")),
    ("x + y <= 1", ("LessOrEqual", ("Add", "x", "y"), "#1")),
    ("2 * a + b <= 2", ("LessOrEqual", ("Add", ("Multiply", "#2", "a"), "b"), "#2")),
    ("x - y >= 1 - 3", ("GreaterOrEqual", ("Substract", "x", "y"), "#-2")),
    ("(2) + (3)", ("Add", "#2", "#3")),
    ("True & x", ("And", "TRUE", "x")),
    ("x\n&\ny", ("And", "x", "y")),
])
def test_text_builds_the_tree(text, expected):
    assert shape(parse_boolean_environment(text)) == expected


@pytest.mark.parametrize("text, value", [
    ("42", 42),
    ("007", 7),
    ("2 ** 3 ** 2", 512),
    ("-2 ** 2", -4),
    ("2 ** -1", 0.5),
    ("7 / 2", 3.5),
    ("2 == 2", True),
    ("1 < 0", False),
    ("~2", -3),
    ("1 & 3", 1),
    ("1 | 2 + 1", 4),
    ("2 - 3 - 4", -5),
])
def test_numbers_combine_without_nodes(text, value):
    result = parse_boolean_environment(text)
    assert type(result) is type(value) and result == value


def test_parentheses_give_a_marked_copy():
    assert parse_boolean_environment("True") is Bool.TRUE
    copy = parse_boolean_environment("(True)")
    assert copy is not Bool.TRUE and copy._properties.force_parenthesis
    assert copy.evaluate({}) is True

    grouped = parse_boolean_environment("(a & b) & c")
    assert shape(grouped) == ("And", ("And", "a", "b"), "c")
    assert grouped.operands[0]._properties.force_parenthesis

    constant = parse_boolean_environment("(2)")
    assert isinstance(constant, IntConstant) and constant.constant == 2


def test_every_occurrence_is_a_new_variable():
    tree = parse_boolean_environment("x & x")
    first, second = tree.operands
    assert first is not second and first.exactly_equals(second)


def test_bool_parse_is_the_entry_point():
    assert shape(Bool.parse("a | ~b")) == ("Or", "a", ("Not", "b"))


@pytest.mark.parametrize("text, message, lineno, token_type", [
    ("", "sly: Parse error in input. EOF", None, None),
    (" \t\n\n ", "sly: Parse error in input. EOF", None, None),
    ("x &", "sly: Parse error in input. EOF", None, None),
    ("x y", "sly: Syntax error at line 1, token=NAME", 1, "NAME"),
    ("x &\n\n)", "sly: Syntax error at line 3, token=RPAREN", 3, "RPAREN"),
    ("ANDY", "sly: Syntax error at line 1, token=ANDAL", 1, "ANDAL"),
    ("Trueish", "sly: Syntax error at line 1, token=NAME", 1, "NAME"),
    ("a < b < c", "sly: Syntax error at line 1, token=LT", 1, "LT"),
    ("a == b == c", "sly: Syntax error at line 1, token=EQUALS", 1, "EQUALS"),
    ("x - > y", "sly: Syntax error at line 1, token=GT", 1, "GT"),
])
def test_syntax_errors(text, message, lineno, token_type):
    with pytest.raises(ParsingException) as info:
        parse_boolean_environment(text)
    err = info.value
    assert str(err) == message
    assert err.lineno == lineno
    assert (err.token.type if err.token is not None else None) == token_type


def test_exception_message_without_line():
    class Token:
        type = "NAME"

    assert str(ParsingException(0, Token())) == "sly: Syntax error, token=NAME"


@pytest.mark.parametrize("text, message", [
    ("!a & a", "Illegal character '!' at index 0"),
    ("a => b", "Illegal character '=' at index 2"),
    ("_x | y", "Illegal character '_' at index 0"),
    ("x & $y", "Illegal character '$' at index 4"),
    ("a $$ | b", "Illegal character '$' at index 2"),
    ("x = y", "Illegal character '=' at index 2"),
    ("$", "Illegal character '$' at index 0"),
    # the index counts from the start of the text, across its lines
    ("a &\n\n b ? c", "Illegal character '?' at index 8"),
    ("a &\r\nb", "Illegal character '\r' at index 3"),
    ("a\x0cb", "Illegal character '\x0c' at index 1"),
    ("x ≤ y", "Illegal character '≤' at index 2"),
])
def test_illegal_characters_are_refused_silently(capsys, text, message):
    with pytest.raises(ParsingException) as info:
        Bool.parse(text)
    assert str(info.value) == message
    assert info.value.token.type == "ERROR"
    assert capsys.readouterr() == ("", "")


def test_parse_stops_before_a_later_illegal_character():
    # Tokens are read on demand: the syntax error comes before the "$".
    with pytest.raises(ParsingException, match="^sly: Syntax error at line 1, token=NAME$"):
        parse_boolean_environment("x y $")


@pytest.mark.parametrize("text, error, message", [
    ("x + 7 / 2", TypeError, "Cannot convert 3.5 to an expression"),
    ("x / 2", TypeError, "unsupported operand"),
    ("(a + b) & c", TypeError, "Unexpected non boolean operand in a boolean expression"),
    ("x -> y + 1", TypeError, "Unexpected non boolean operand in a boolean expression"),
    ("x <-> 2 * y", TypeError, "Unexpected non boolean operand in a boolean expression"),
    # The negation takes the whole power, which is not Boolean.
    ("~a ** b", TypeError, "Unexpected non boolean operand in a boolean expression"),
    ("~(y + 1)", TypeError, "Unexpected non boolean operand in a boolean expression"),
    ("1 / 0", ZeroDivisionError, "division by zero"),
])
def test_errors_of_building_pass_through(text, error, message):
    with pytest.raises(error, match=message):
        parse_boolean_environment(text)


def test_package_imports_cleanly_in_a_fresh_interpreter():
    # A load-time import of the expression classes in the parser would be
    # circular; grammar conflicts would be reported on stderr.
    result = subprocess.run([sys.executable, "-c", "import brantle.modelling"],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == "" and result.stdout == ""
