"""
The log parser reads whole files through a loop of its own, with the matching
of the built-in filter kinds done in place; these tests hold it to what
GeneralParser.process_line does line by line, for every kind of filter.
"""

import copy

import pandas as pd
import pytest

from brantle.internalutils import GeneralParser, general_parser
from brantle.running import processor
from brantle.running.parsing import CastingTag, ModelTag, ParsingInfo, StandardTag

# (cpu seconds, wall seconds, text) of each output line
LINES = [
    (0.01, 0.02, "c o 5 is no cost line"),
    (0.10, 0.20, "o 9"),
    (0.15, 0.25, "v 1 -2"),
    (0.20, 0.30, "s SATISFIABLE"),
    (0.25, 0.35, "v 3 0 x"),
    (0.30, 0.40, "o 7"),
    (0.35, 0.45, "v 0101"),
    (0.40, 0.50, "v 4 -0 6"),
    (0.45, 0.55, "x"),
]


def stamped(mode):
    """The file text in ``mode`` and the (text, cpu, wall) process_line gets."""
    out, offered = [], []
    for cpu, wall, text in LINES:
        if mode == "brantle":
            out.append("OUT/{} {}\n".format(int(wall * 1000), text))
            offered.append((text + "\n", None, int(wall * 1000) / 1000))
        elif mode == "runsolver":
            out.append("{:.2f}/{:.2f}\t{}\n".format(cpu, wall, text))
            offered.append((text, float("{:.2f}".format(cpu)), float("{:.2f}".format(wall))))
        else:
            out.append(text + "\n")
            offered.append((text + "\n", None, None))
    return "c header\n" + "".join(out) + "\nc BRANTLE END \n", offered


class UpperTag(StandardTag):
    # a subclass with a matching of its own
    def match(self, line):
        value = super().match(line)
        return value.upper() if value is not None else None


class Counter:
    # no Tag at all: only what the parser reads of a filter
    timestamp = "wall"
    save_history = False

    def __init__(self):
        self.seen = 0

    def match(self, line):
        self.seen += 1
        return self.seen if line.startswith("o") else None


class Doubling(CastingTag):
    def cast(self, e):
        return 2 * int(e)


def regex_kinds():
    info = ParsingInfo.from_template("maxsat", "standard")
    info.add_filter("first", r"^(\w)(\w)?", "cpu")
    info.add_filter("opt", r"^x(y)?")                       # group that takes no part: None
    info.add_filter("costs", r"^o (\d+)", True, True, cast_to=int)
    info.add_filter("wcosts", r"^o (\d+)", "wall", True, cast_to=float)
    info.add_filter("plain", r"^o (\d+)", False, True)
    return info


def custom_kinds():
    info = ParsingInfo()
    info._add_filter_obj("upper", UpperTag(r"^s (\w+)", True, False, None))
    replaced = StandardTag(r"^o (\d+)", "wall", False, None)
    replaced.match = lambda line: "seen" if line.startswith("o") else None
    info._add_filter_obj("replaced", replaced)
    doubled = StandardTag(r"^o (\d+)", True, False, None)
    doubled._type = Doubling(None)
    info._add_filter_obj("doubled", doubled)
    info._add_filter_obj("count", Counter())
    info._add_filter_obj("auto", ModelTag("auto", True, True))
    info._add_filter_obj("binary", ModelTag("binary", "cpu", False))
    # a filter named like another's time key: the later write wins
    info.add_filter("wall_time_sat", r"^o (\d+)", False, False)
    info.add_filter("sat", r"^s (\w+)", True, False)
    return info


def one_tag_twice():
    info = ParsingInfo()
    shared = ModelTag("standard", True, False)
    info._add_filter_obj("m1", shared)
    info._add_filter_obj("m2", shared)
    return info


@pytest.mark.parametrize("mode", ["brantle", "runsolver", None])
@pytest.mark.parametrize("make", [regex_kinds, custom_kinds, one_tag_twice])
def test_whole_file_equals_line_by_line(tmp_path, mode, make):
    text, offered = stamped(mode)
    path = tmp_path / "job.o"
    path.write_text(text)
    kinds = ["cpu", "wall"]
    for scale, factor in (("s", 1), ("ms", 1000)):
        expected = GeneralParser(make(), kinds)
        try:
            for line, cpu, wall in offered:
                expected.process_line(line, None if cpu is None else cpu * factor,
                                      None if wall is None else wall * factor)
        except ValueError as error:
            # without times, a history of both times fails on its first match
            with pytest.raises(ValueError, match=str(error)):
                general_parser(path, make(), mode, kinds, scale)
            continue
        parsed = general_parser(path, make(), mode, kinds, scale)
        assert list(parsed.items()) == list(expected.parsed.items()), scale


def test_a_replaced_match_of_the_class_is_used(tmp_path, monkeypatch):
    path = tmp_path / "job.o"
    path.write_text("s SATISFIABLE\nv 1 0\n")
    monkeypatch.setattr(StandardTag, "match", lambda self, line: "patched")
    monkeypatch.setattr(ModelTag, "match", lambda self, line: [7])
    parsed = general_parser(path, ParsingInfo.from_template("sat", "standard"))
    assert (parsed["sat"], parsed["model"]) == ("patched", [7])


@pytest.mark.parametrize(
    "lines, model, carry",
    [
        (["v 1 -2 0"], [1, -2], None),
        (["v 1 0 x"], [1], None),             # nothing after the 0 is read
        (["v 1 -0 5"], [1], None),            # -0 is a 0
        (["v 1 2", "v 3"], [1, 2, 3], [1, 2, 3]),
        (["v +1 \t-2\t 0"], [1, -2], None),   # the host's integer reading
    ],
)
def test_standard_value_lines(lines, model, carry):
    tag = ModelTag("standard", False, False)
    for line in lines:
        found = tag.match(line)
    assert found == model and tag.model_carry == carry


def test_each_log_reads_as_a_deep_copy_would(log_tree):
    # the log of task 0 ends inside its model
    jobs = {("s", 0, 1): [(1, "v 1 -2"), (2, "o 3")], ("s", 1, 1): [(1, "v 3 0")]}
    path = log_tree(["/d/a.cnf", "/d/b.cnf"], jobs)
    for info in (one_tag_twice(), regex_kinds(), custom_kinds()):
        before = copy.deepcopy(info)
        df = processor.parse_scenario(path, info)
        logs = processor.parse_scenario(path, info, add_logs="full")
        for label in (("a.cnf", "1"), ("b.cnf", "1")):
            log = logs.loc[label, ("s", "logs_path")]
            expected = general_parser(log, copy.deepcopy(before), "brantle", ["wall"], "s")
            for key, value in expected.items():
                cell = df.loc[label, ("s", key)]
                # a None among numbers is missing in the table
                assert cell == value or (value is None and pd.isna(cell)), (label, key)
