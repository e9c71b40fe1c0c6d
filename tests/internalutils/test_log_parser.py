import pytest

from brantle.internalutils import GeneralParser, TimeConverter, general_parser
from brantle.internalutils.parsing import LogLineError, answer_parser
from brantle.running import ParsingInfo
from brantle.running.parsing import ModelTag

# A job output log as the job runner writes it: header lines without stamps,
# then stamped output lines, then the end marker.
JOB_LOG = (
    "c job header\n"
    "start: 2024-01-01 10:00:00\n"
    "OUT/120 c parsing instance\n"
    "OUT/1500 s SATISFIABLE\n"
    "OUT/1600 v 1 -2\n"
    "OUT/1700 v 3 0\n"
    "c end of job\n"
)

RUNSOLVER_LOG = (
    "Enforcing CPUTime limit\n"
    "0.10/0.20\tc starting\n"
    "0.52/1.03\ts SATISFIABLE\n"
    "1/2 s UNKNOWN\n"
    "0.60/1.10\tv 1 -2 0\n"
)


@pytest.fixture
def write(tmp_path):
    def write(text, name="out.log"):
        path = tmp_path / name
        path.write_text(text)
        return path

    return write


def echo_filter(name, expression, timestamp=False, save_history=False):
    """A set holding one filter that keeps the whole text after a prefix."""
    info = ParsingInfo()
    info.add_filter(name, expression, timestamp, save_history)
    return info


def test_initial_keys_and_their_order():
    info = ParsingInfo()
    info.add_filter("a", r"^a (\d+)", True, False)
    info.add_filter("b", r"^b (\d+)")
    info.add_filter("c", r"^c (\d+)", "wall", False)
    info.add_filter("h", r"^h (\d+)", True, True)
    parser = GeneralParser(info, ["cpu", "wall"])
    assert list(parser.parsed.items()) == [
        ("cpu_time_a", None), ("wall_time_a", None), ("a", None),
        ("b", None),
        ("wall_time_c", None), ("c", None),
        ("h", []),
    ]
    assert parser.info_parser is info


def test_timestamp_one_is_accepted_but_gets_no_time_keys_of_its_own():
    info = echo_filter("a", r"^a (\d+)", timestamp=1)
    assert list(GeneralParser(info, ["cpu", "wall"]).parsed) == ["a"]


def test_empty_file_gives_initial_dictionary(write):
    info = ParsingInfo.from_template("maxsat", "standard")
    info.add_filter("h", r"^x (\d+)", True, True)
    parsed = general_parser(write(""), info, "brantle", ["wall"])
    assert parsed == {
        "wall_time_sat": None, "sat": None, "wall_time_cost": None, "cost": None,
        "wall_time_model": None, "model": None, "h": [],
    }


@pytest.mark.parametrize(
    "time_scale, wall",
    [(None, 1.5), ("", 1.5), ("s", 1.5), ("sec", 1.5), ("ms", 1500.0), ("millisecond", 1500.0)],
)
def test_brantle_stamps(write, time_scale, wall):
    info = ParsingInfo.from_template("sat", "standard")
    info.add_filter("line", r"^(s .*\n)$")
    parsed = general_parser(write(JOB_LOG), info, "brantle", ["cpu", "wall"], time_scale)
    assert parsed["sat"] == "SATISFIABLE"
    # The tags see the text behind the stamp, newline included.
    assert parsed["line"] == "s SATISFIABLE\n"
    assert parsed["wall_time_sat"] == wall
    assert isinstance(parsed["wall_time_sat"], float)
    assert parsed["cpu_time_sat"] is None
    assert parsed["model"] == [1, -2, 3]
    assert parsed["wall_time_model"] == (1.7 if wall == 1.5 else 1700.0)


@pytest.mark.parametrize("mode, text, answer", [
    ("brantle", JOB_LOG, None),
    # the model lacks its 0: the answer begins at its "s" line
    ("brantle", JOB_LOG.replace("v 3 0", "v 3"), 4),
    ("brantle", JOB_LOG.replace("v 3 0", "v 30"), 4),
    ("brantle", JOB_LOG.replace("v 3 0", "v 3 -0"), None),
    # no "s" line since the last whole model: at its first "v" line
    ("brantle", JOB_LOG + "OUT/1800 c next\nOUT/1900 v 4\nOUT/1950 v 5\n", 9),
    # a verdict alone leaves no model open
    ("brantle", "c x\nOUT/5 s UNSATISFIABLE\nc BRANTLE INTERRUPTED SIGTERM \n", None),
    # lines the mode does not read are no answer
    ("brantle", "c x\nv 1 2\nOUT/5 c y\n", None),
    ("runsolver", RUNSOLVER_LOG.replace("v 1 -2 0", "v 1 -2"), 3),
    (None, "c x\ns SATISFIABLE\nv 1 -2\ns UNKNOWN\nv 1\n", 4),
    (None, "v 1\n", 1),
])
def test_where_an_answer_left_open_begins(write, mode, text, answer):
    info = ParsingInfo.from_template("sat", "standard")
    path = write(text)
    parsed, found = answer_parser(path, info, mode, ["wall"])
    assert found == answer
    assert parsed == general_parser(path, ParsingInfo.from_template("sat", "standard"), mode,
                                    ["wall"])


def test_read_before_a_line(write):
    path = write(JOB_LOG.replace("v 3 0", "v 3"))
    info = ParsingInfo.from_template("sat", "standard")
    info.add_filter("c", r"^c (.*)", True, True)
    parsed, answer = answer_parser(path, info, "brantle", ["wall"], "ms", before=4)
    assert (parsed, answer) == ({"wall_time_sat": None, "sat": None, "wall_time_model": None,
                                 "model": None, "c": [(120.0, "parsing instance")]}, None)


def test_brantle_mode_skips_unstamped_lines(write):
    info = echo_filter("c", r"^c (.*)")
    assert general_parser(write(JOB_LOG), info, "brantle")["c"] == "parsing instance"


@pytest.mark.parametrize(
    "mode, text, line, message",
    [
        ("brantle", "OUT/12\n", 1, "not enough values to unpack (expected 2, got 1)"),
        ("brantle", "OUT/1/2 s SAT\n", 1, "too many values to unpack (expected 2)"),
        ("brantle", JOB_LOG + "OUT/1.5 s SAT\n", 8,
         "invalid literal for int() with base 10: '1.5'"),
        # two blanks make an empty field in a model line
        ("brantle", "c x\nOUT/5 v 1  0\n", 2, "invalid literal for int() with base 10: ''"),
        (None, "c x\nv 1 \xff 0\n".encode("latin-1"), 2,
         "invalid literal for int() with base 10: '\ufffd'"),
        ("runsolver", RUNSOLVER_LOG + "0.7/1.2\to x\n", 6,
         "invalid literal for int() with base 10: 'x'"),
        (None, "c x\no 9\n", 2, "No wall time provided"),
    ],
)
def test_a_bad_line_names_the_file_and_the_line(write, mode, text, line, message):
    info = ParsingInfo.from_template("sat", "standard")
    info.add_filter("cost", r"^o (\w+)", False, False, cast_to=int)
    if mode is None:
        info.add_filter("costs", r"^o (\d+)", True, True, cast_to=int)
    path = write(text) if isinstance(text, str) else write_bytes(write, text)
    with pytest.raises(LogLineError) as err:
        general_parser(path, info, mode)
    assert str(err.value) == "{}:{}: {}".format(path, line, message)
    assert (err.value.path, err.value.line_number) == (path, line)
    assert type(err.value.__cause__) is ValueError and str(err.value.__cause__) == message


def write_bytes(write, data):
    path = write("")
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("mode", ["brantle", None])
def test_bytes_that_are_not_utf8_read_as_replacement_characters(write, mode):
    stamp = "OUT/1500 " if mode else ""
    data = ("c \xff\xfe header\n" + stamp + "c bad \xc3\n" + stamp + "s SATISFIABLE\xff\n"
            + stamp + "v 1 -2 0\n").encode("latin-1")
    info = ParsingInfo.from_template("sat", "standard")
    info.add_filter("bad", r"^c bad (.*)$")
    parsed = general_parser(write_bytes(write, data), info, mode)
    assert parsed["sat"] == "SATISFIABLE" and parsed["model"] == [1, -2]
    assert parsed["bad"] == "\ufffd"


class Refusing(ModelTag):
    def match(self, line):
        raise TypeError("no lines today")


def test_other_errors_of_a_line_pass_with_a_note(write):
    info = ParsingInfo()
    info.tags["x"] = Refusing("standard", False, False)
    path = write("c x\n")
    with pytest.raises(TypeError) as err:
        general_parser(path, info)
    assert str(err.value) == "no lines today"
    assert err.value.__notes__ == ["while reading line 1 of {}".format(path)]


def test_runsolver_stamps(write):
    info = ParsingInfo.from_template("sat", "standard")
    info.add_filter("text", r"^(c.*)$")
    parsed = general_parser(write(RUNSOLVER_LOG), info, "runsolver", ["cpu", "wall"])
    # "1/2 s UNKNOWN" has no decimal points and is no stamp.
    assert parsed["sat"] == "SATISFIABLE"
    assert (parsed["cpu_time_sat"], parsed["wall_time_sat"]) == (0.52, 1.03)
    assert parsed["model"] == [1, -2]
    assert (parsed["cpu_time_model"], parsed["wall_time_model"]) == (0.60, 1.10)
    # The text loses its leading white space and its newline.
    assert parsed["text"] == "c starting"



@pytest.mark.parametrize(
    "stamped, field",
    [
        ("0.0x/0.11\ts SATISFIABLE\n", "0.0x/0.11"),
        ("0.52/1.0x\ts SATISFIABLE\n", "0.52/1.0x"),   # runs on into the text
        ("0.52/\ts SATISFIABLE\n", "0.52/"),
        ("/1.03\ts SATISFIABLE\n", "/1.03"),
        ("1/2\ts SATISFIABLE\n", "1/2"),
        ("0,52/1,03\ts SATISFIABLE\n", "0,52/1,03"),
        ("-0.52/1.03\ts SATISFIABLE\n", "-0.52/1.03"),
        ("0.52//1.03\ts SATISFIABLE\n", "0.52//1.03"),
        ("0.52/1.03/7\ts SATISFIABLE\n", "0.52/1.03/7"),
    ],
)
def test_runsolver_line_with_a_broken_stamp_names_itself(write, stamped, field):
    # the good lines around it are read; the broken one would otherwise
    # leave the run without an answer, as if the solver had given none
    path = write(RUNSOLVER_LOG + stamped + "0.61/1.20\tc done\n")
    with pytest.raises(LogLineError) as err:
        general_parser(path, ParsingInfo.from_template("sat", "standard"), "runsolver",
                       ["cpu", "wall"])
    message = "broken runsolver time stamp " + repr(field)
    assert str(err.value) == "{}:6: {}".format(path, message)
    assert (err.value.path, err.value.line_number) == (path, 6)
    assert type(err.value.__cause__) is ValueError


@pytest.mark.parametrize(
    "line",
    [
        "c ____BRANTLE_TASK____: /data/a/b.cnf\n",
        "c BRANTLE SOLVER OBJ <SystemBlackBox /usr/bin/x\t-v> \n",
        "\n",
        "1/2 s UNKNOWN\n",                      # no tab: never a stamp
        "Enforcing CPUTime limit 3/4\tsoft\n",  # a blank before the slash
        "0.70/1.30\n",                          # a stamp of an empty line
        "0.70/1.30",                             # cut at the end of the file
    ],
)
def test_runsolver_mode_still_skips_lines_without_a_stamp(write, line):
    parsed = general_parser(write(RUNSOLVER_LOG + line), ParsingInfo.from_template("sat"),
                            "runsolver", ["cpu", "wall"])
    assert (parsed["sat"], parsed["cpu_time_sat"], parsed["wall_time_sat"]) == (
        "SATISFIABLE", 0.52, 1.03)


def test_runsolver_time_keys_created_on_first_write_go_last(write):
    info = ParsingInfo.from_template("sat")
    info.add_filter("b", r"^(v .*)")
    parsed = general_parser(write(RUNSOLVER_LOG), info, "runsolver")
    assert list(parsed) == ["sat", "b", "cpu_time_sat", "wall_time_sat"]


def test_no_mode_reads_whole_lines_without_times(write):
    info = echo_filter("out", r"^(OUT/\d+ s .*)$", timestamp=True)
    parsed = general_parser(write(JOB_LOG), info, None, ["cpu", "wall"])
    assert parsed == {"cpu_time_out": None, "wall_time_out": None, "out": "OUT/1500 s SATISFIABLE"}


def test_last_match_wins_with_its_own_times(write):
    text = "OUT/100 o 9\nOUT/200 o 7\nOUT/300 c nothing\n"
    parsed = general_parser(write(text), ParsingInfo.from_template("maxsat"), "brantle", ["wall"])
    assert (parsed["cost"], parsed["wall_time_cost"]) == (7, 0.2)


@pytest.mark.parametrize(
    "timestamp, mode, expected",
    [
        (True, "brantle", [(0.1, 9), (0.2, 7)]),
        (True, "runsolver", [((0.05, 0.1), 9), ((0.15, 0.2), 7)]),
        (False, "runsolver", [9, 7]),
        ("cpu", "brantle", [(None, 9), (None, 7)]),
        ("cpu", "runsolver", [(0.05, 9), (0.15, 7)]),
        ("wall", "runsolver", [(0.1, 9), (0.2, 7)]),
        ("wall", None, [(None, 9), (None, 7)]),
    ],
)
def test_history_entries(write, timestamp, mode, expected):
    text = {
        "brantle": "OUT/100 o 9\nOUT/150 c x\nOUT/200 o 7\n",
        "runsolver": "0.05/0.10 o 9\n0.10/0.15 c x\n0.15/0.20 o 7\n",
        None: "o 9\nc x\no 7\n",
    }[mode]
    info = ParsingInfo()
    info.add_filter("costs", r"^o (\d+)", timestamp, True, cast_to=int)
    parsed = general_parser(write(text), info, mode, ["cpu", "wall"])
    # History never writes time keys.
    assert parsed == {"costs": expected}


def test_process_line_offers_each_line_to_every_tag():
    info = ParsingInfo()
    info.add_filter("word", r"^(\w+)")
    info.add_filter("num", r"(\d+)$", "cpu", cast_to=int)
    parser = GeneralParser(info, None)
    parser.process_line("abc 12", 3.0, 4.0)
    parser.process_line("??", 5.0, 6.0)
    assert parser.parsed == {"word": "abc", "num": 12, "cpu_time_num": 3.0}


def test_a_failing_tag_keeps_the_values_of_earlier_tags():
    info = ParsingInfo()
    info.add_filter("first", r"^(\w+)")
    info.add_filter("second", r"^(\w+)", cast_to=int)
    parser = GeneralParser(info, None)
    with pytest.raises(ValueError):
        parser.process_line("abc")
    assert parser.parsed == {"first": "abc", "second": None}


@pytest.mark.parametrize("name, scale", [("s", 1), ("sec", 1), ("second", 1), ("ms", 1000),
                                         ("msec", 1000), ("millisecond", 1000)])
def test_time_converter(name, scale):
    converter = TimeConverter(name)
    assert converter.scale == scale
    assert converter.convert(1.5) == 1.5 * scale


@pytest.mark.parametrize("name", ["S", "minutes", "MS", None])
def test_time_converter_refuses(name):
    with pytest.raises(ValueError) as err:
        TimeConverter(name)
    assert str(err.value) == (
        "Unexpected time_scale " + str(name)
        + ", expected one of ['s', 'sec', 'second', 'ms', 'msec', 'millisecond']"
    )


def test_bad_time_scale_fails_before_the_file_is_opened(tmp_path):
    with pytest.raises(ValueError, match="Unexpected time_scale minutes"):
        general_parser(tmp_path / "missing.log", ParsingInfo(), "brantle", None, "minutes")


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        general_parser(tmp_path / "missing.log", ParsingInfo())
