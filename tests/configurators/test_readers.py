"""Reading the best configurations back: GGA master outputs and SMAC worker
logs in both of ConfigSpace's incumbent forms."""
import json
import shutil

import pytest

from brantle.tuning.configurators.utils import GGAParser, SMACParser

from cfghelpers import DATA


@pytest.mark.parametrize("text, expected", [
    ('x\nLast winner genome: {"a": "1"}\nLast winner genome: {"a": "2"}\n', {"a": "1"}),
    ('  Last winner genome: {"a": "1"}\nLast winner genome:{"b": 2}', {"b": 2}),
    ('Last winner genome: {"a": "1"}\r\nend\r\n', {"a": "1"}),
    ('Last winner genome: {"a": "1"}\rend\r', {"a": "1"}),
])
def test_gga_winner_line(tmp_path, text, expected):
    (tmp_path / "master.log").write_bytes(text.encode())
    parser = GGAParser(str(tmp_path) + "//master.log")
    assert parser.get_config() == expected
    assert parser.get_configs() == {str(tmp_path / "master.log"): expected}


@pytest.mark.parametrize("name, text", [
    ("master.log", "no winner here\n"),
    ("master.log", "Last winner genome: null\n"),
    ("missing.log", None),
    ("folder", "dir"),
])
def test_gga_without_a_configuration(tmp_path, name, text):
    path = tmp_path / name
    if text == "dir":
        path.mkdir()
    elif text is not None:
        path.write_text(text)
    parser = GGAParser(str(path))
    with pytest.raises(ValueError) as info:
        parser.get_config()
    assert info.value.args[0] == "Expected to find config on " + str(path)
    assert parser.get_config(raise_if_incomplete=False) is None
    assert parser.get_configs(raise_if_incomplete=False) == {}


def test_gga_empty_and_broken_genomes(tmp_path):
    (tmp_path / "empty.log").write_text("Last winner genome: {}\n")
    parser = GGAParser(str(tmp_path / "empty.log"))
    assert parser.get_config() == {} and parser.get_configs() == {}
    (tmp_path / "bad.log").write_text("start\nLast winner genome: {oops\n")
    with pytest.raises(ValueError) as info:
        GGAParser(str(tmp_path / "bad.log")).get_config(raise_if_incomplete=False)
    # the column counts from the start of the line, prefix included
    assert info.value.args[0] == (str(tmp_path / "bad.log") + ", line 2, column 22: "
                                  "Expecting property name enclosed in double quotes")
    assert isinstance(info.value.__cause__, json.JSONDecodeError)


OLD_FORM = (
    "INFO:\tFinal Incumbent: Configuration:\n"
    "  _0_0__x, Value: 3\n"
    "  _1_0__fast, Value: 'True'\n"
    "  _0_0__x, Value:  4\n"
    "\n"
    "  _2_0__y, Value: ignored\n"
    "INFO:\tEstimated cost of incumbent: 0.21\n")


def smac_folder(tmp_path, files):
    root = tmp_path / "logs"
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


def test_smac_real_log_of_smac_1_4(tmp_path):
    root = tmp_path / "logs"
    root.mkdir()
    shutil.copy(DATA / "smac14_worker.log", root / "worker1.log")
    assert SMACParser(str(root)).get_configs() == {
        str(root / "worker1.log"): {"_0_0__x": "3", "_1_0__fast": "yes"}}


def test_smac_old_form_keeps_values_as_written(tmp_path):
    root = smac_folder(tmp_path, {"a/w1.log": OLD_FORM})
    # inner blanks and quotes stay; the block ends at the first blank line
    assert SMACParser(str(root)).get_configs() == {
        str(root / "a" / "w1.log"): {"_0_0__x": " 4", "_1_0__fast": "'True'"}}


def test_smac_searches_the_folder_of_a_file(tmp_path):
    dict_form = ("INFO:\tFinal Incumbent: Configuration(values={\n  '_0_0__x': -3,\n"
                 "  '_1_0__m': 'a, b: c',\n  '_2_0__r': 1e-05,\n})\n\n"
                 "INFO:\tEstimated cost of incumbent: 1\n")
    root = smac_folder(tmp_path, {
        "w1.log": OLD_FORM,
        "sub/w2.log": dict_form,
        "not-a-worker.log": OLD_FORM.replace("Estimated cost", "Cost"),
        "other.txt": "Estimated cost of incumbent\nFinal Incumbent: Configuration\n\n",
    })
    configs = SMACParser(str(root / "w1.log")).get_configs()
    assert configs == {
        str(root / "w1.log"): {"_0_0__x": " 4", "_1_0__fast": "'True'"},
        str(root / "sub" / "w2.log"): {"_0_0__x": "-3", "_1_0__m": "a, b: c", "_2_0__r": "1e-05"},
    }


def test_smac_incomplete_and_empty_blocks(tmp_path):
    root = smac_folder(tmp_path, {"w.log": "INFO:\tEstimated cost of incumbent: 1\n"})
    with pytest.raises(ValueError) as info:
        SMACParser(str(root) + "//").get_configs()
    assert info.value.args[0] == "Expected to find config on " + str(root / "w.log")
    assert SMACParser(str(root)).get_configs(raise_if_incomplete=False) == {}
    root = smac_folder(tmp_path / "e", {
        "w.log": "Final Incumbent: Configuration:\n\n  x, Value: 1\nEstimated cost of incumbent\n"})
    assert SMACParser(str(root)).get_configs() == {}


@pytest.mark.parametrize("line, message", [
    ("  x, Value: 1, Value: 2", "too many values to unpack (expected 2)"),
    ("  x = 1", "not enough values to unpack (expected 2, got 1)"),
])
def test_smac_split_errors(tmp_path, line, message):
    root = smac_folder(tmp_path, {
        "w.log": "Final Incumbent: Configuration:\n" + line + "\nEstimated cost of incumbent\n"})
    with pytest.raises(ValueError) as info:
        SMACParser(str(root)).get_configs(raise_if_incomplete=False)
    assert info.value.args[0] == str(root / "w.log") + ", line 2: " + message


def test_smac_unreadable_dict_entry(tmp_path):
    root = smac_folder(tmp_path, {"w.log": "Final Incumbent: Configuration(values={\n"
                                           "  '_0_0__x' 3,\n})\nEstimated cost of incumbent\n"})
    with pytest.raises(ValueError) as info:
        SMACParser(str(root)).get_configs()
    assert info.value.args[0] == (str(root / "w.log") + ", line 2: "
                                  "Expected to read an incumbent entry, got: '_0_0__x' 3,")


def test_smac_input_path_must_exist(tmp_path):
    with pytest.raises(ValueError, match="^Expected input path to be a directory$"):
        SMACParser(str(tmp_path / "missing")).get_configs()


DICT_FORM = ("INFO:\tFinal Incumbent: Configuration(values={\n"
             "  '_0_0__x': 3,\n"
             "  '_1_0__fast': 'yes',\n"
             "})\n")


@pytest.mark.parametrize("block, end, expected", [
    (DICT_FORM, DICT_FORM.index("})") + 2, {"_0_0__x": "3", "_1_0__fast": "yes"}),
    (OLD_FORM, OLD_FORM.index("\n\n") + 2, {"_0_0__x": " 4", "_1_0__fast": "'True'"}),
])
def test_smac_block_cut_anywhere_is_incomplete(tmp_path, block, end, expected):
    # The log names its estimated cost before the block, so it stays a
    # worker log however early it was cut.
    head = "INFO:\tEstimated cost of incumbent: 0.5 (first round)\n"
    root = tmp_path / "logs"
    root.mkdir()
    log = root / "w.log"
    for cut in range(end):
        log.write_text(head + block[:cut])
        with pytest.raises(ValueError) as info:
            SMACParser(str(root)).get_configs()
        assert info.value.args[0] == "Expected to find config on " + str(log), repr(block[:cut])
        assert SMACParser(str(root)).get_configs(raise_if_incomplete=False) == {}, repr(block[:cut])
    for rest in ("", "\nINFO:\tmore\n"):
        log.write_text(head + block[:end] + rest)
        assert SMACParser(str(root)).get_configs() == {str(log): expected}


def test_smac_block_needs_its_own_end(tmp_path):
    # an empty line inside ConfigSpace's form is not its end
    root = smac_folder(tmp_path, {"w.log": DICT_FORM.replace("})", "") + "\n})\n"
                                           "Estimated cost of incumbent: 1\n"})
    assert SMACParser(str(root)).get_configs(raise_if_incomplete=False) == {}


@pytest.mark.parametrize("reader, name", [
    (lambda path: SMACParser(str(path.parent)).get_configs(), "w.log"),
    (lambda path: GGAParser(str(path)).get_config(), "master.log"),
])
def test_undecodable_log_names_file_and_line(tmp_path, reader, name):
    path = tmp_path / name
    path.write_bytes(b"Estimated cost of incumbent\r\nLast winner\r\nok \xff\n")
    with pytest.raises(UnicodeDecodeError) as info:
        reader(path)
    assert str(info.value).endswith("invalid start byte in " + str(path) + ", line 3")
