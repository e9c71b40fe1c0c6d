import numpy as np
import pytest

from brantle.running.parsing import CastingTag, ModelTag, StandardTag, Tag


@pytest.mark.parametrize(
    "expression, timestamp, type_, error, message",
    [
        ("(a", True, None, ValueError, "Invalid regex"),
        (5, True, None, ValueError, "Invalid regex"),
        ("abc", True, None, ValueError, "Regex must have at least one group"),
        ("(?:abc)", True, None, ValueError, "Regex must have at least one group"),
        # The expression is checked before the conversion and the time stamp.
        ("(a", "x", bool, ValueError, "Invalid regex"),
        ("(a)", "x", bool, TypeError, "unexpected type <class 'bool'>"),
        ("(a)", "both", None, ValueError, "Unexpected timestamp both, expected True, False, 'cpu' or 'wall'"),
    ],
)
def test_standard_tag_refused(expression, timestamp, type_, error, message):
    with pytest.raises(error) as err:
        StandardTag(expression, timestamp, False, type=type_)
    assert str(err.value) == message


def test_invalid_regex_keeps_the_compile_error_as_context():
    with pytest.raises(ValueError) as err:
        StandardTag("(a", True, False, None)
    assert err.value.__context__ is not None


@pytest.mark.parametrize(
    "expression, type_, line, expected",
    [
        (r"^o\s+(\d+)", int, "o 13", 13),
        (r"^o\s+(\d+)", int, "c o 13", None),
        (r"^o\s+(\d+)", None, "o 13", "13"),
        (r"time=(\d+\.\d+)", float, "c solve time=2.50 s", 2.5),
        (r"(\w+)=(\d+)", str, "c conflicts=7", "conflicts"),
        (r"^c (x)?done", None, "c done", None),
    ],
)
def test_standard_tag_match(expression, type_, line, expected):
    assert StandardTag(expression, False, False, type_).match(line) == expected


@pytest.mark.parametrize("line, error", [("c done", TypeError), ("c xdone", ValueError)])
def test_standard_tag_conversion_errors_pass_through(line, error):
    tag = StandardTag(r"^c (x)?done", False, False, int)
    with pytest.raises(error):
        tag.match(line)


def test_timestamp_equal_to_true_is_stored_unchanged():
    tag = StandardTag("(a)", 1, False, None)
    assert tag.serialize()["timestamp"] == 1 and tag.timestamp is not True


@pytest.mark.parametrize(
    "type_, name, dtype",
    [(int, "int", "int64"), (float, "float", "float64"), (str, "str", "O"), (None, None, "O")],
)
def test_casting_tag(type_, name, dtype):
    tag = CastingTag(type_)
    assert tag.serialize() == name
    assert tag.numpy_type() == np.dtype(dtype)
    assert CastingTag.deserialize(name).type is type_
    assert StandardTag("(a)", False, False, type_).numpy_type() == np.dtype(dtype)


def test_casting_tag_edges():
    assert CastingTag.deserialize("bytes").type is None
    assert CastingTag(int).cast("12") == 12
    with pytest.raises(ValueError):
        CastingTag(int).cast("1.5")
    with pytest.raises(TypeError) as err:
        CastingTag(bool)
    assert str(err.value) == "unexpected type <class 'bool'>"
    assert ModelTag("auto", True, False).numpy_type() == np.dtype("O")


def test_tag_is_abstract():
    with pytest.raises(TypeError):
        Tag()


def read(tag, lines):
    """Feed lines to a tag; return what it answered for each."""
    return [tag.match(line) for line in lines]


def test_standard_model_over_several_lines():
    tag = ModelTag("standard", True, False)
    first = tag.match("v 1 -2\n")
    assert first == [1, -2] and tag.model_carry is first
    assert tag.match("c a comment in between\n") is None
    second = tag.match("v 3 0\n")
    assert second is first and second == [1, -2, 3]
    assert tag.model_carry is None
    # The next value line starts a new model.
    third = tag.match("v -1 0")
    assert third == [-1] and third is not first


@pytest.mark.parametrize(
    "model_format, lines, expected",
    [
        ("standard", ["v 1 -2 0 5"], [1, -2]),
        ("standard", ["V 1 0", "v1 0", "s SATISFIABLE"], None),
        ("standard", ["v   1 -2 0  \n"], [1, -2]),
        ("binary", ["v 1010"], [1, -2, 3, -4]),
        ("binary", ["v 10x11"], [1, -2]),
        ("binary", ["v 10", "v 01"], [-1, 2]),
        ("auto", ["v 1 -2", "v 3 0"], [1, -2, 3]),
        ("auto", ["v 0110"], [-1, 2, 3, -4]),
        ("auto", ["v 1"], [1]),
        ("auto", ["v 1 -2 0"], [1, -2]),
        ("auto", ["v -1"], [-1]),
        # An open standard model takes the following lines, and a lone 0 closes it.
        ("auto", ["v 1 -2", "v 10", "v 0"], [1, -2, 10]),
        ("auto", ["v -3", "v 0"], [-3]),
        ("auto", ["v 1 2", "v ", "v 0"], [1, 2]),
    ],
)
def test_model_formats(model_format, lines, expected):
    tag = ModelTag(model_format, False, False)
    answers = read(tag, lines)
    assert answers[-1] == expected


def test_auto_model_is_closed_by_lone_zero():
    tag = ModelTag("auto", False, False)
    read(tag, ["v 1 -2", "v 0"])
    assert tag.model_carry is None


def test_auto_binary_line_extends_open_model_without_closing_it():
    tag = ModelTag("auto", False, False)
    tag.model_carry = [5, -6]
    assert tag.match("v ") == [5, -6]
    assert tag.model_carry == [5, -6]


def test_binary_lines_never_open_a_model():
    tag = ModelTag("binary", False, False)
    tag.match("v 11")
    assert tag.model_carry is None


@pytest.mark.parametrize("line", ["v 1  -2", "v 1 x 0", "v "])
def test_standard_model_bad_field(line):
    tag = ModelTag("standard", False, False)
    with pytest.raises(ValueError):
        tag.match(line)
    assert tag.model_carry is None


def test_failing_line_grows_open_model_but_keeps_it_open():
    tag = ModelTag("standard", False, False)
    model = tag.match("v 1")
    with pytest.raises(ValueError):
        tag.match("v 2 oops 0")
    assert tag.model_carry is model and model == [1, 2]


def test_model_tag_refuses_unknown_format():
    with pytest.raises(ValueError) as err:
        ModelTag("Standard", True, False)
    assert str(err.value) == "Unexpected model_format Standard"


@pytest.mark.parametrize(
    "tag, form",
    [
        (
            StandardTag(r"^o\s+(\d+)", True, False, int),
            {"expression": r"^o\s+(\d+)", "timestamp": True, "save_history": False, "casting_tag": "int"},
        ),
        (
            StandardTag(r"(x)", "cpu", True, None),
            {"expression": "(x)", "timestamp": "cpu", "save_history": True, "casting_tag": None},
        ),
        (
            ModelTag("binary", "wall", True),
            {"_special_tag_imp": "model_tag", "model_format": "binary", "timestamp": "wall",
             "save_history": True},
        ),
    ],
)
def test_tag_round_trip(tag, form):
    assert tag.serialize() == form
    assert list(tag.serialize()) == list(form)
    back = Tag.deserialize(tag.serialize())
    assert type(back) is type(tag)
    assert back.serialize() == form
    assert back.timestamp == tag.timestamp and back.save_history == tag.save_history


def test_deserialised_model_tag_has_no_open_model():
    tag = ModelTag("standard", True, False)
    tag.match("v 1 2")
    assert Tag.deserialize(tag.serialize()).model_carry is None


def test_deserialised_standard_tag_matches_again():
    back = Tag.deserialize(StandardTag(r"^o\s+(\d+)", True, False, int).serialize())
    assert back.match("o 42") == 42


@pytest.mark.parametrize(
    "form, error, message",
    [
        ({"_special_tag_imp": "other"}, ValueError, "Unexpected tag other"),
        ({"timestamp": True, "save_history": False, "casting_tag": None}, KeyError, "'expression'"),
        ({"_special_tag_imp": None, "expression": "abc", "timestamp": True, "save_history": False,
          "casting_tag": None}, ValueError, "Regex must have at least one group"),
        ({"_special_tag_imp": "model_tag", "timestamp": True, "save_history": False}, KeyError,
         "'model_format'"),
    ],
)
def test_tag_deserialise_refused(form, error, message):
    with pytest.raises(error) as err:
        Tag.deserialize(form)
    assert str(err.value) == message
