import pickle
import subprocess
import sys

import pytest

import brantle.running
from brantle.running import parsing
from brantle.running.parsing import ModelTag, ParsingInfo, StandardTag


def test_package_reexports_parsing_info():
    assert brantle.running.ParsingInfo is parsing.ParsingInfo


def test_package_imports_on_its_own():
    # A fresh interpreter, so nothing that other tests loaded first can hide a broken import.
    code = ("import brantle.running as r\n"
            "print(r.ParsingInfo.from_template('sat', 'auto').tags['sat'].match('s SATISFIABLE'))\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "SATISFIABLE\n"


@pytest.mark.parametrize(
    "output_format, model_format, names",
    [
        (None, None, []),
        ("sat", None, ["sat"]),
        ("maxsat", None, ["sat", "cost"]),
        ("maxsat", "binary", ["sat", "cost", "model"]),
        ("sat", "auto", ["sat", "model"]),
        (None, "standard", ["model"]),
    ],
)
def test_from_template_filters(output_format, model_format, names):
    info = ParsingInfo.from_template(output_format, model_format)
    assert type(info) is ParsingInfo
    assert list(info.tags) == names
    for tag in info.tags.values():
        assert tag.timestamp is True and tag.save_history is False
    if model_format is not None:
        assert isinstance(info.tags["model"], ModelTag)
        assert info.tags["model"].model_format == model_format


@pytest.mark.parametrize(
    "output_format, model_format, message",
    [
        ("SAT", None, "Unknown output_format SAT"),
        ("sat", "Standard", "Unknown model_format Standard"),
        (None, 3, "Unknown model_format 3"),
        ("x", "y", "Unknown output_format x"),
    ],
)
def test_from_template_refused(output_format, model_format, message):
    with pytest.raises(ValueError) as err:
        ParsingInfo.from_template(output_format, model_format)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "name, line, expected",
    [
        ("sat", "s SATISFIABLE", "SATISFIABLE"),
        ("sat", "s  UNSATISFIABLE\n", "UNSATISFIABLE"),
        ("sat", "s OPTIMUM FOUND", "OPTIMUM"),
        ("sat", "c s SATISFIABLE", None),
        ("cost", "o 13", 13),
        ("cost", "c o 13", None),
        ("cost", "o -3", None),
    ],
)
def test_template_filters_on_solver_lines(name, line, expected):
    assert ParsingInfo.from_template("maxsat").tags[name].match(line) == expected


def test_add_filter_replaces_in_place():
    info = ParsingInfo()
    info.add_filter("a", r"(x)")
    info.add_filter("b", r"(y)")
    info.add_filter("a", r"(z)", cast_to=str)
    assert list(info.tags) == ["a", "b"]
    assert info.tags["a"].serialize()["expression"] == "(z)"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"expression": "abc"}, ValueError, "Regex must have at least one group"),
        ({"expression": "(a)", "cast_to": bool}, TypeError, "unexpected type <class 'bool'>"),
        ({"expression": "(a)", "timestamp": "both"}, ValueError,
         "Unexpected timestamp both, expected True, False, 'cpu' or 'wall'"),
    ],
)
def test_add_filter_refused_leaves_set_unchanged(kwargs, error, message):
    info = ParsingInfo.from_template("sat")
    with pytest.raises(error) as err:
        info.add_filter("sat", **kwargs)
    assert str(err.value) == message
    assert info.tags["sat"].serialize()["expression"] == r"^s\s+([A-Za-z]+)"


def test_serialised_maxsat_template():
    form = ParsingInfo.from_template("maxsat", "standard").serialize()
    assert form == {
        "sat": {"expression": r"^s\s+([A-Za-z]+)", "timestamp": True, "save_history": False,
                "casting_tag": None},
        "cost": {"expression": r"^o\s+(\d+)", "timestamp": True, "save_history": False,
                 "casting_tag": "int"},
        "model": {"_special_tag_imp": "model_tag", "model_format": "standard", "timestamp": True,
                  "save_history": False},
    }
    assert list(form) == ["sat", "cost", "model"]


def test_round_trip_and_copy():
    info = ParsingInfo.from_template("maxsat", "auto")
    info.add_filter("time", r"time=(\d+\.\d+)", "cpu", True, float)
    back = ParsingInfo.deserialize(info.serialize())
    assert back.serialize() == info.serialize()
    assert list(back.tags) == list(info.tags)
    assert back.tags["time"].match("c time=0.25") == 0.25
    assert ParsingInfo.deserialize({}).tags == {}
    copied = info.copy()
    assert copied.serialize() == info.serialize()
    assert all(copied.tags[n] is not info.tags[n] for n in info.tags)


def test_copy_drops_open_model():
    info = ParsingInfo.from_template(None, "standard")
    info.tags["model"].match("v 1 2")
    assert info.copy().tags["model"].model_carry is None
    assert info.tags["model"].model_carry == [1, 2]


def test_deserialise_refuses_bad_entry():
    with pytest.raises(ValueError) as err:
        ParsingInfo.deserialize({"a": {"_special_tag_imp": "other"}})
    assert str(err.value) == "Unexpected tag other"


def test_merge_with():
    a = ParsingInfo.from_template("sat")
    a.add_filter("x", r"(a)")
    b = ParsingInfo()
    b.add_filter("x", r"(b)")
    b._add_filter_obj("y", ModelTag("binary", False, False))
    before_a, before_b = a.serialize(), dict(b.tags)

    merged = a.merge_with(b)

    assert list(merged.tags) == ["sat", "x", "y"]
    assert merged.tags["x"] is b.tags["x"] and merged.tags["y"] is b.tags["y"]
    assert merged.tags["sat"] is not a.tags["sat"]
    assert merged.tags["sat"].serialize() == a.tags["sat"].serialize()
    assert a.serialize() == before_a and b.tags == before_b


def test_merged_set_shares_open_model_of_other():
    other = ParsingInfo.from_template(None, "standard")
    merged = ParsingInfo.from_template("sat").merge_with(other)
    merged.tags["model"].match("v 4")
    assert other.tags["model"].model_carry == [4]


def test_pickling_keeps_open_model():
    info = ParsingInfo.from_template("sat", "standard")
    info.tags["model"].match("v 1 -2")
    back = pickle.loads(pickle.dumps(info))
    assert back.tags["model"].model_carry == [1, -2]
    assert back.tags["model"].match("v 3 0") == [1, -2, 3]
    assert back.tags["sat"].match("s UNKNOWN") == "UNKNOWN"
    assert isinstance(back.tags["sat"], StandardTag)
