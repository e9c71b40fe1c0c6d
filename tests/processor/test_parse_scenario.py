import math
from pathlib import Path

import pandas as pd
import pytest

from brantle.running import processor
from brantle.running.parsing import ModelTag, ParsingInfo

TASKS = ["/d/a.cnf", "/d/b.cnf"]


def sat_info():
    info = ParsingInfo()
    info.add_filter("sat", r"^s\s+([A-Za-z]+)", timestamp=True)
    return info


def cell(df, row, column):
    return df.loc[row, column]


def missing(value):
    return value is None or (isinstance(value, float) and math.isnan(value))


def test_table_of_two_solvers_two_seeds(log_tree):
    jobs = {
        ("glucose", 0, 1): [(1500, "s SATISFIABLE"), (1600, "v 1 -2 0")],
        ("glucose", 0, 2): [(700, "s UNSATISFIABLE")],
        ("glucose", 1, 1): [(20, "c nothing")],
        ("cadical", 1, 2): [(3000, "s SATISFIABLE"), (3001, "v -1 0")],
    }
    path = log_tree(TASKS, jobs)
    df = processor.parse_scenario(path, ParsingInfo.from_template("sat", "standard"))

    assert list(df.columns) == [
        (solver, name)
        for solver in ("glucose", "cadical")
        for name in ("sat", "wall_time_sat", "model", "wall_time_model")
    ]
    assert df.columns.names == [None, None]
    assert df.index.names == ["instance", "seed"]
    assert sorted(df.index) == [("a.cnf", "1"), ("a.cnf", "2"), ("b.cnf", "1"), ("b.cnf", "2")]
    assert cell(df, ("a.cnf", "1"), ("glucose", "sat")) == "SATISFIABLE"
    assert cell(df, ("a.cnf", "1"), ("glucose", "wall_time_sat")) == 1.5
    assert cell(df, ("a.cnf", "1"), ("glucose", "model")) == [1, -2]
    assert cell(df, ("a.cnf", "2"), ("glucose", "sat")) == "UNSATISFIABLE"
    # a filter that matched nothing in a log gives None; a cell no log filled is NaN
    assert cell(df, ("b.cnf", "1"), ("glucose", "sat")) is None
    assert missing(cell(df, ("b.cnf", "2"), ("glucose", "sat")))
    assert missing(cell(df, ("a.cnf", "1"), ("cadical", "sat")))
    assert cell(df, ("b.cnf", "2"), ("cadical", "model")) == [-1]


def test_times_follow_the_scale_and_the_mode(log_tree):
    info = ParsingInfo()
    info.add_filter("cost", r"^o (\d+)", timestamp="cpu", cast_to=int)
    info.add_filter("costs", r"^o (\d+)", timestamp=True, save_history=True, cast_to=int)
    info.add_filter("sat", r"^s (\w+)", timestamp=False)
    jobs = {("s", 0, 1): [(0.5, 1.25, "o 7"), (1.0, 2.5, "o 3"), (1.5, 3.0, "s OPTIMUM")]}
    path = log_tree(TASKS[:1], jobs, timestamp="runsolver")
    df = processor.parse_scenario(path, info, time_scale="ms")

    # a cpu-only filter still has the wall column; history and untimed filters have none
    assert list(df.columns) == [("s", "cost"), ("s", "cpu_time_cost"), ("s", "wall_time_cost"),
                                ("s", "costs"), ("s", "sat")]
    row = df.loc[(".", "1")]
    assert row[("s", "cost")] == 3
    assert row[("s", "cpu_time_cost")] == 1000.0
    assert missing(row[("s", "wall_time_cost")])
    assert row[("s", "costs")] == [((500.0, 1250.0), 7), ((1000.0, 2500.0), 3)]
    assert row[("s", "sat")] == "OPTIMUM"


def test_untimed_logs_are_read_whole(log_tree):
    jobs = {("s", 0, 3): ["s SATISFIABLE", "c OUT/5 s UNKNOWN"]}
    path = log_tree(TASKS[:1], jobs, timestamp=False)
    df = processor.parse_scenario(path, sat_info())
    assert list(df.columns) == [("s", "sat")]
    assert df.loc[(".", "3"), ("s", "sat")] == "SATISFIABLE"


def test_task_id_ends_the_file_name(log_tree, tmp_path):
    # every task is called x, so the logs are s/x_7_12.o and t/x_7_2.o
    tasks = ["/d/{}/x".format(i) for i in range(13)]
    logs = tmp_path / "lo[g]s"
    jobs = {("s", 12, 7): [(1, "s TWELVE")], ("t", 2, 7): [(1, "s TWO")]}
    path = log_tree(tasks, jobs, logs=logs)
    assert sorted(p.name for p in (logs / "output").glob("*/*")) == ["x_7_12.o", "x_7_2.o"]
    # names the glob must not take: the same pattern one level too high or too deep
    (logs / "output" / "stray_7_2.o").write_text("OUT/1 s STRAY\n")
    (logs / "output" / "t" / "deep").mkdir()
    (logs / "output" / "t" / "deep" / "x_7_2.o").write_text("OUT/1 s DEEP\n")
    (logs / "output" / "t" / "x_7_2.e").write_text("OUT/1 s ERR\n")

    df = processor.parse_scenario(path, sat_info())
    assert df[("s", "sat")].dropna().to_dict() == {("12/x", "7"): "TWELVE"}
    assert df[("t", "sat")].dropna().to_dict() == {("2/x", "7"): "TWO"}


def test_seed_is_the_second_to_last_field(log_tree):
    # a long name is cut at 30 characters and may hold "_" itself
    task = "/d/uf250-1065_085_hard_instance_v2.cnf"
    path = log_tree([task], {("glucose", 0, 7): [(1, "s SAT")]})
    df = processor.parse_scenario(path, sat_info(), trim_path=False, add_logs="full")
    assert list(df.index) == [(task, "7")]
    assert df.iloc[0][("glucose", "logs_path")].endswith(
        "/output/glucose/uf250-1065_085_hard_instance_v_7_0.o")


@pytest.mark.parametrize(
    "seeds, simplify, one_seed",
    [((1, 1), True, True), ((1, 2), True, False), ((1, 1), False, False)],
)
def test_one_seed_simplification(log_tree, seeds, simplify, one_seed):
    jobs = {("s", 0, seeds[0]): [(1, "s A")], ("s", 1, seeds[1]): [(1, "s B")]}
    path = log_tree(TASKS, jobs)
    df = processor.parse_scenario(path, sat_info(), simplify_index=simplify)
    if one_seed:
        assert not isinstance(df.index, pd.MultiIndex)
        assert df.index.name is None
        assert list(df.index) == ["a.cnf", "b.cnf"]
        assert list(df.columns) == [("s", "seed"), ("s", "sat"), ("s", "wall_time_sat")]
        assert df[("s", "seed")].tolist() == ["1", "1"]
        assert df[("s", "sat")].tolist() == ["A", "B"]
    else:
        assert df.index.names == ["instance", "seed"]
        assert ("s", "seed") not in df.columns
        assert df.loc[("b.cnf", str(seeds[1])), ("s", "sat")] == "B"


def test_seed_columns_alone_make_a_table(log_tree):
    path = log_tree(TASKS, {("s", 0, 1): [], ("s", 1, 1): []})
    df = processor.parse_scenario(path, ParsingInfo(), simplify_index=True)
    assert list(df.columns) == [("s", "seed")]
    assert df[("s", "seed")].tolist() == ["1", "1"]


@pytest.mark.parametrize(
    "tasks, trim_path, labels",
    [
        (["/d/inst1.cnf", "/d/inst2.cnf"], "common", ["../inst1.cnf", "../inst2.cnf"]),
        (["/d/inst1.cnf", "/d/inst2.cnf"], True, ["../inst1.cnf", "../inst2.cnf"]),
        (["/d/a.cnf", "/d/sub/b.cnf"], "common", ["a.cnf", "sub/b.cnf"]),
        (["/d/a.cnf", "/d/x.cnf.gz"], "name", ["a.cnf", "x.cnf.gz"]),
        (["/d/a.cnf", "/d/x.cnf.gz"], False, ["/d/a.cnf", "/d/x.cnf.gz"]),
        (["/d/a.cnf", "/d/x.cnf.gz"], "full", ["/d/a.cnf", "/d/x.cnf.gz"]),
        (["/d/only.cnf"], "common", ["."]),
    ],
)
def test_instance_labels(log_tree, tasks, trim_path, labels):
    jobs = {("s", i, 1): [(1, "s X")] for i in range(len(tasks))}
    path = log_tree(tasks, jobs)
    df = processor.parse_scenario(path, sat_info(), trim_path=trim_path)
    assert sorted(df.index.get_level_values("instance")) == sorted(labels)


def test_common_path_counts_tasks_without_logs(log_tree):
    # the third task has no log but still shortens the shared text
    tasks = ["/d/p/a.cnf", "/d/p/b.cnf", "/d/q.cnf"]
    path = log_tree(tasks, {("s", 0, 1): [(1, "s X")]})
    df = processor.parse_scenario(path, sat_info())
    assert list(df.index) == [("p/a.cnf", "1")]


def test_same_label_keeps_the_later_log(log_tree, capsys):
    tasks = ["/d/one/x.cnf", "/d/two/x.cnf"]
    jobs = {("s", 0, 1): [(1, "s FIRST")], ("s", 1, 1): [(1, "s SECOND")]}
    path = log_tree(tasks, jobs)
    df = processor.parse_scenario(path, sat_info(), trim_path="name")
    assert list(df.index) == [("x.cnf", "1")]
    assert df.loc[("x.cnf", "1"), ("s", "sat")] == "SECOND"
    assert capsys.readouterr().err == (
        "warning: tasks /d/one/x.cnf and /d/two/x.cnf share the instance label 'x.cnf': their "
        "results are read into one row, the later task's value kept in each column; parse "
        'with trim_path="common" to keep them apart\n')


@pytest.mark.parametrize("tasks, jobs, trim_path, pairs", [
    # one line per task that meets a label already taken, naming the task before it
    (["/d/a/x.cnf", "/d/b/x.cnf", "/d/y.cnf", "/d/c/x.cnf"], [0, 1, 2, 3], "name",
     [("/d/a/x.cnf", "/d/b/x.cnf"), ("/d/b/x.cnf", "/d/c/x.cnf")]),
    # a task without logs merges nothing
    (["/d/a/x.cnf", "/d/b/x.cnf"], [1], "name", []),
    (["/d/a/x.cnf", "/d/b/x.cnf"], [0, 1], "common", []),
    (["/d/a/x.cnf", "/d/b/x.cnf"], [0, 1], False, []),
    # a path that holds a line break still warns in one line
    (["/d/a\n/x.cnf", "/d/b/x.cnf"], [0, 1], "name", [("/d/a\\x0a/x.cnf", "/d/b/x.cnf")]),
])
def test_one_warning_line_per_shared_label(log_tree, capsys, tasks, jobs, trim_path, pairs):
    path = log_tree(tasks, {("s", i, 1): [(1, "s X")] for i in jobs})
    processor.parse_scenario(path, sat_info(), trim_path=trim_path)
    lines = capsys.readouterr().err.splitlines()
    assert [line.split(" share ")[0] for line in lines] == [
        "warning: tasks {} and {}".format(*pair) for pair in pairs]
    assert all(line.endswith('trim_path="common" to keep them apart') for line in lines)


@pytest.mark.parametrize(
    "add_logs, expected",
    [
        (True, {"a": "a/a.cnf_1_0.o", "b": "b/b.cnf_1_1.o"}),
        ("trimmed", {"a": "a/a.cnf_1_0.o", "b": "b/b.cnf_1_1.o"}),
        ("full", None),
    ],
)
def test_logs_path_column(log_tree, tmp_path, add_logs, expected):
    jobs = {("a", 0, 1): [(1, "s X")], ("b", 1, 1): [(1, "s Y")]}
    path = log_tree(TASKS, jobs)
    df = processor.parse_scenario(path, sat_info(), add_logs=add_logs)
    assert [name for solver, name in df.columns if solver == "a"] == [
        "sat", "wall_time_sat", "logs_path"]
    found = {"a": df.loc[("a.cnf", "1"), ("a", "logs_path")],
             "b": df.loc[("b.cnf", "1"), ("b", "logs_path")]}
    if expected is None:
        output = tmp_path / "logs" / "output"
        expected = {"a": str(output / "a" / "a.cnf_1_0.o"), "b": str(output / "b" / "b.cnf_1_1.o")}
    assert found == expected


def test_single_log_path_is_dot(log_tree):
    path = log_tree(TASKS[:1], {("s", 0, 1): [(1, "s X")]})
    df = processor.parse_scenario(path, sat_info(), add_logs=True)
    assert df.loc[(".", "1"), ("s", "logs_path")] == "."


def test_filters_named_like_the_added_columns_win(log_tree):
    info = ParsingInfo()
    info.add_filter("logs_path", r"^s (\w+)")
    path = log_tree(TASKS[:1], {("s", 0, 1): [(1, "s MINE")]})
    df = processor.parse_scenario(path, info, add_logs=True)
    assert list(df.columns) == [("s", "logs_path")]
    assert df.iloc[0, 0] == "MINE"


def test_mapping_order_and_solvers_without_logs(log_tree):
    jobs = {("b", 0, 1): [(1, "s B")], ("a", 0, 1): [(1, "s A")]}
    path = log_tree(TASKS[:1], jobs, solvers=["b", "a", "c"])
    # one set for all: the scenario's solver order, solvers without logs left out
    df = processor.parse_scenario(path, sat_info())
    assert list(dict.fromkeys(df.columns.get_level_values(0))) == ["b", "a"]
    # a dict: its own order, a solver without logs keeps its (empty) columns
    other = ParsingInfo()
    other.add_filter("word", r"^s (\w+)")
    mapping = {"c": other, "a": other, "b": sat_info()}
    df = processor.parse_scenario(path, mapping)
    assert list(df.columns) == [("c", "word"), ("a", "word"), ("b", "sat"), ("b", "wall_time_sat")]
    assert df[("c", "word")].isna().all()
    assert df.loc[(".", "1"), ("a", "word")] == "A"


def test_open_model_does_not_leak_into_the_next_log(log_tree):
    # log of task 0 was cut off inside its model; the caller's own filter
    # already carries an open model of an earlier read
    jobs = {("s", 0, 1): [(1, "v 1 -2")], ("s", 1, 1): [(1, "v 3 0")]}
    path = log_tree(TASKS, jobs)
    info = ParsingInfo.from_template(None, "standard")
    carried = [9]
    info.tags["model"].model_carry = carried
    tag = info.tags["model"]

    df = processor.parse_scenario(path, info)
    assert df.loc[("a.cnf", "1"), ("s", "model")] == [1, -2]
    assert df.loc[("b.cnf", "1"), ("s", "model")] == [3]
    assert info.tags["model"] is tag and isinstance(tag, ModelTag)
    assert tag.model_carry is carried and carried == [9]


def test_filters_of_custom_kinds_get_a_deep_copy_per_log(log_tree):
    class CountingTag(ModelTag):
        """Counts comment lines; its count is state that must not cross logs."""

        def __init__(self):
            super().__init__("standard", False, False)
            self.seen = [0]

        def match(self, line):
            if not line.startswith("c "):
                return None
            self.seen[0] += 1
            return self.seen[0]

    info = ParsingInfo()
    tag = CountingTag()
    info._add_filter_obj("comments", tag)
    jobs = {("s", 0, 1): [(1, "c one"), (2, "c two")], ("s", 1, 1): [(1, "c three")]}
    path = log_tree(TASKS, jobs)
    df = processor.parse_scenario(path, info)
    assert df[("s", "comments")].to_dict() == {("a.cnf", "1"): 2, ("b.cnf", "1"): 1}
    assert info.tags["comments"] is tag and tag.seen == [0]


def broken_time_types():
    return ValueError("Unexpected timestamp value")


def empty_info():
    return ParsingInfo()


@pytest.mark.parametrize(
    "case, kwargs, error, message",
    [
        ("good", dict(trim_path="x"), ValueError, "invalid trim_path value"),
        ("missing", dict(trim_path="x"), ValueError, "invalid trim_path value"),
        ("good", dict(trim_path="x", add_logs="x"), ValueError, "invalid trim_path value"),
        ("missing", dict(add_logs="yes"), ValueError, "invalid add_logs value"),
        ("missing", dict(parsing_info="text"), FileNotFoundError, None),
        ("no_output", dict(parsing_info="text"), ValueError, "No logs found"),
        ("no_match", dict(parsing_info="text"), ValueError, "No logs found"),
        ("good", dict(parsing_info={"a": "text"}), ValueError,
         "No parsing info found for the solver b"),
        ("good", dict(parsing_info="text"), TypeError,
         "unexpected instance of <class 'str'> in parsing_info"),
        ("good", dict(parsing_info={"a": sat_info(), "b": 3}), TypeError,
         "unexpected instance of <class 'int'> in parsing_info"),
        ("bad_time", dict(parsing_info=empty_info()), ValueError, "Unexpected timestamp value"),
        ("good", dict(parsing_info=empty_info(), time_scale="h"), ValueError,
         "Nothing to parse. Please expand ParsingInfo"),
        ("good", dict(time_scale="h"), ValueError, "Unexpected time_scale h"),
    ],
)
def test_error_precedence(log_tree, tmp_path, case, kwargs, error, message):
    jobs = {} if case in ("no_output", "no_match") else {
        ("a", 0, 1): [(1, "s X")], ("b", 1, 1): [(1, "s Y")]}
    path = log_tree(TASKS, jobs, solvers=["b", "a"],
                    time_types_error=broken_time_types() if case == "bad_time" else None)
    if case == "no_match":
        folder = tmp_path / "logs" / "output" / "a"
        folder.mkdir(parents=True)
        (folder / "a.cnf_1_2.o").write_text("")
        (folder / "a.cnf_1.o").write_text("")
    if case == "missing":
        path = str(tmp_path / "nowhere")
    kwargs.setdefault("parsing_info", sat_info())
    with pytest.raises(error) as caught:
        processor.parse_scenario(path, **kwargs)
    if message is not None:
        assert str(caught.value).startswith(message)
        assert not str(caught.value).startswith("invalid") or log_tree.loads == []


def test_loads_the_scenario_once_by_path_object(log_tree):
    path = log_tree(TASKS[:1], {("s", 0, 1): [(1, "s X")]})
    processor.parse_scenario(path, sat_info())
    assert log_tree.loads == [Path(path)]


def test_one_pass_scan_finds_what_the_per_task_glob_finds(tmp_path):
    output = tmp_path / "output"
    names = ["x_7_2.o", "x_7_12.o", "x_7_02.o", "x_2.o", "a__2.o", "__2.o", ".h_1_2.o",
             "x_7_2.o.o", "x_7_2.O", "x_7_99.o", "x_7_\u0662.o", "a_b_1_0.o", "x_7_2.e",
             "sp ace_[1]_1.o", "x_7_-1.o"]
    for solver in ("s", "t"):
        (output / solver).mkdir(parents=True)
        for name in names:
            (output / solver / name).write_text("")
    (output / "s" / "dir_1_1.o").mkdir()          # a folder with a log's name still matches
    (output / "top_1_1.o").write_text("")         # not inside a solver folder
    (output / "link").symlink_to(output / "t")    # a linked solver folder is one
    (output / "dangling").symlink_to(tmp_path / "gone")

    found = processor._job_logs(output, 13)
    for task_id in range(13):
        expected = [str(p) for p in output.glob("*/*_*_{}.o".format(task_id))]
        assert [entry[0] for entry in found.get(task_id, [])] == expected, task_id
        for text, solver, name in found.get(task_id, []):
            assert Path(text).parent.name == solver and Path(text).name == name
    assert sorted(found) == [0, 1, 2, 12]
    assert processor._job_logs(tmp_path / "missing", 13) == {}


def good_jobs(timestamp="brantle", model="v 1 -2 0"):
    lines = {"brantle": [(10, "s SATISFIABLE"), (11, model)],
             "runsolver": [(0.1, 0.2, "s SATISFIABLE"), (0.1, 0.3, model)],
             False: ["s SATISFIABLE", model]}[timestamp]
    return {(solver, task, 1): lines for solver in ("a", "b") for task in (0, 1)}


@pytest.mark.parametrize("line, message", [
    ("OUT/5 v 1  0", "invalid literal for int() with base 10: ''"),
    ("OUT/5x s SATISFIABLE", "invalid literal for int() with base 10: '5x'"),
    ("OUT/5", "not enough values to unpack (expected 2, got 1)"),
])
def test_one_bad_log_names_its_path_and_line(log_tree, tmp_path, line, message):
    path = log_tree(TASKS, good_jobs())
    bad = tmp_path / "logs" / "output" / "b" / "b.cnf_1_1.o"
    lines = bad.read_text().splitlines(keepends=True)
    lines.insert(8, line + "\n")
    bad.write_text("".join(lines))
    with pytest.raises(ValueError) as caught:
        processor.parse_scenario(path, ParsingInfo.from_template("sat", "standard"))
    assert str(caught.value) == "{}:9: {}".format(bad, message)
    assert str(caught.value.__cause__) == message


def test_bytes_that_are_not_utf8_do_not_fail_the_table(log_tree, tmp_path):
    path = log_tree(TASKS, good_jobs())
    log = tmp_path / "logs" / "output" / "a" / "a.cnf_1_0.o"
    data = log.read_bytes().replace(b"s SATISFIABLE", b"s SATISFIABLE\xff")
    log.write_bytes(data.replace(b"c ____BRANTLE_CWD____: /tmp", b"c ____BRANTLE_CWD____: /t\xe9"))
    df = processor.parse_scenario(path, ParsingInfo.from_template("sat", "standard"))
    assert (df.loc[:, (slice(None), "sat")] == "SATISFIABLE").all().all()
    assert df.loc[("a.cnf", "1"), ("a", "model")] == [1, -2]


def in_mode(texts, timestamp):
    """The output lines ``texts`` as the log fixture takes them in ``timestamp`` mode."""
    if timestamp == "brantle":
        return [(10 * i, text) for i, text in enumerate(texts)]
    if timestamp == "runsolver":
        return [(0.01 * i, 0.1 * i, text) for i, text in enumerate(texts)]
    return list(texts)


END = "c BRANTLE END "
INTERRUPTED = "c BRANTLE INTERRUPTED SIGTERM "
# runsolver's report as the job runner copies it into the error log
REPORT = ("Enforcing wall clock limit (soft limit, will send SIGTERM then SIGKILL): 2 seconds\n"
          "[startup+0.1 s]\n")
LIMIT_REPORT = (REPORT + "\n\nMaximum wall clock time exceeded: sending SIGTERM then SIGKILL\n"
                "Sending SIGTERM to process tree (bottom up)\nChild status: 0\n")
ENDED_REPORT = REPORT + "Child status: 10\n"
ANSWER = ["o 7", "s SATISFIABLE", "v 1 -2", "v 3 0"]


@pytest.mark.parametrize("timestamp", ["brantle", "runsolver", False])
@pytest.mark.parametrize("lines, end, report, reads_as", [
    # cut inside the model: read as the job stopped before its answer
    (["o 7", "s SATISFIABLE", "v 1 -2"], INTERRUPTED, None, ["o 7"]),
    (["o 7", "s SATISFIABLE", "v 1 -2"], END, LIMIT_REPORT, ["o 7"]),
    (ANSWER[:3] + ["c cut off", "v 3"], INTERRUPTED, ENDED_REPORT, ["o 7"]),
    (["o 7", "v 1 -2 0", "o 5", "v 1"], END, LIMIT_REPORT, ["o 7", "v 1 -2 0", "o 5"]),
    # a whole answer stays whole, whatever came after it
    (ANSWER + ["c stats"], INTERRUPTED, LIMIT_REPORT, ANSWER + ["c stats"]),
    (["s UNSATISFIABLE"], INTERRUPTED, None, ["s UNSATISFIABLE"]),
    # nothing cut: a model without its 0 is read as it stands
    (["o 7", "s SATISFIABLE", "v 1 -2"], END, ENDED_REPORT, ["o 7", "s SATISFIABLE", "v 1 -2"]),
], ids=["signal", "wall-limit", "signal-mid-model-lines", "limit-second-model",
        "cut-after-answer", "cut-after-unsat", "not-cut"])
def test_a_run_cut_inside_its_model_has_no_answer(log_tree, timestamp, lines, end, report,
                                                   reads_as):
    # Task 0 is the run; task 1 holds the lines it must read as, in a log
    # that nothing cut.
    key, reference = ("s", 0, 1), ("s", 1, 1)
    jobs = {key: in_mode(lines, timestamp), reference: in_mode(reads_as, timestamp)}
    errors = {key: report} if report is not None else {}
    path = log_tree(TASKS, jobs, timestamp=timestamp, ends={key: end}, errors=errors)
    for info in (ParsingInfo.from_template("maxsat", "standard"),
                 ParsingInfo.from_template("sat", "auto"),
                 ParsingInfo.from_template("sat")):
        df = processor.parse_scenario(path, info, add_logs=True)
        run, expected = df.loc[("a.cnf", "1")], df.loc[("b.cnf", "1")]
        assert run[("s", "logs_path")] == "a.cnf_1_0.o"
        answer = [column for column in df.columns if column[1] != "logs_path"]
        assert run[answer].to_dict() == expected[answer].to_dict(), info.tags


def test_a_cut_model_is_no_answer_for_the_time_columns_and_the_status(log_tree):
    jobs = {("s", 0, 1): [(5, "c started"), (10, "s SATISFIABLE"), (20, "v 1 -2")],
            ("s", 1, 1): [(5, "c started")]}
    path = log_tree(TASKS, jobs, ends={("s", 0, 1): INTERRUPTED, ("s", 1, 1): INTERRUPTED})
    df = processor.parse_scenario(path, ParsingInfo.from_template("sat", "standard"))
    assert df.loc[("a.cnf", "1")].to_dict() == df.loc[("b.cnf", "1")].to_dict() == {
        ("s", "sat"): None, ("s", "wall_time_sat"): None,
        ("s", "model"): None, ("s", "wall_time_model"): None}
    # the same log with its model whole keeps its answer, although cut
    log = next(Path(path).parent.glob("logs/output/s/a.cnf_1_0.o"))
    log.write_text(log.read_text().replace("v 1 -2\n", "v 1 -2 0\n"))
    df = processor.parse_scenario(path, ParsingInfo.from_template("sat", "standard"))
    assert df.loc[("a.cnf", "1"), ("s", "sat")] == "SATISFIABLE"
    assert df.loc[("a.cnf", "1"), ("s", "model")] == [1, -2]
    assert df.loc[("a.cnf", "1"), ("s", "wall_time_model")] == 0.02
