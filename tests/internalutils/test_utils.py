import os
import stat
from pathlib import Path

import pytest

import brantle.internalutils as internalutils
from brantle.internalutils import utils
from brantle.internalutils import parsing
from brantle.internalutils.utils import (
    exists,
    get_program,
    is_exe,
    none_parse_mem_units,
    none_parse_time_units,
    parse_bool,
    path_or_err,
)

MEM_VALUE_ERROR = (
    "Invalid human size. Accepted Units: {MB or M, GB or G, TB or T} without decimals. Example: '3 GB'"
)
TIME_VALUE_ERROR = (
    "Invalid human size. Accepted Units: {s, m, h, d, w} without decimals. "
    "Example: '3 s', '10 m', '5 h' etc."
)


@pytest.mark.parametrize(
    "given, expected",
    [
        (None, None),
        (5, 5),
        (True, True),
        ("3 GB", 3072),
        ("3gb", 3072),
        ("3 G", 3072),
        ("3G", 3072),
        ("  3 Gb  ", 3072),
        ("2 T", 2097152),
        ("2tb", 2097152),
        ("0 M", 0),
        ("512 MB\n", 512),
    ],
)
def test_memory_units(given, expected):
    assert none_parse_mem_units(given) == expected


@pytest.mark.parametrize("given", ["1.5 G", "3", "3 KB", "-3 G", "3 B", "3 GBB", "", "G"])
def test_memory_units_refused(given):
    with pytest.raises(ValueError) as err:
        none_parse_mem_units(given)
    assert str(err.value) == MEM_VALUE_ERROR


@pytest.mark.parametrize(
    "given, expected",
    [
        (None, None),
        (90, 90),
        ("10 m", 600),
        ("3 S", 3),
        ("1 w", 604800),
        ("1 d", 86400),
        ("2h", 7200),
        (" 7 s ", 7),
    ],
)
def test_time_units(given, expected):
    assert none_parse_time_units(given) == expected


@pytest.mark.parametrize("given", ["10 min", "10 sec", "1.5 h", "10", "-1 s", "5 y"])
def test_time_units_refused(given):
    with pytest.raises(ValueError) as err:
        none_parse_time_units(given)
    assert str(err.value) == TIME_VALUE_ERROR


@pytest.mark.parametrize(
    "parser, message",
    [
        (none_parse_mem_units, "Expected memory size to be a string an integer or None"),
        (none_parse_time_units, "Expected time unit to be a string an integer or None"),
    ],
)
@pytest.mark.parametrize("given", [3.0, b"3 G", [3]])
def test_unit_parsers_refuse_other_kinds(parser, message, given):
    with pytest.raises(TypeError) as err:
        parser(given)
    assert str(err.value) == message


@pytest.mark.parametrize("given, expected", [("True", True), ("False", False)])
def test_parse_bool(given, expected):
    assert parse_bool(given) is expected


@pytest.mark.parametrize("given", ["true", "FALSE", "1", True, ""])
def test_parse_bool_refused(given):
    with pytest.raises(ValueError) as err:
        parse_bool(given)
    assert str(err.value) == "Unexpected boolean value: " + str(given)


@pytest.fixture
def files(tmp_path):
    """An executable, a plain file, a link to the executable and a directory."""
    exe = tmp_path / "tool"
    exe.write_text("#!/bin/sh\nexit 0\n")
    exe.chmod(exe.stat().st_mode | stat.S_IXUSR)
    plain = tmp_path / "data.txt"
    plain.write_text("x")
    plain.chmod(0o644)
    link = tmp_path / "tool-link"
    link.symlink_to(exe)
    folder = tmp_path / "folder"
    folder.mkdir()
    return {"exe": exe, "plain": plain, "link": link, "folder": folder, "root": tmp_path}


def test_is_exe(files):
    assert is_exe(files["exe"]) is True
    assert is_exe(str(files["exe"])) is True
    assert is_exe(files["link"]) is True
    assert is_exe(files["plain"]) is False
    # A directory may be entered (execute bit) but is no program.
    assert is_exe(files["folder"]) is False
    assert is_exe(files["root"] / "missing") is False


def test_get_program_given_path_is_returned_as_is(files):
    given = files["link"]
    assert get_program("tool", given) is given
    text = str(files["exe"])
    assert get_program("tool", text) is text


@pytest.mark.parametrize("which", ["plain", "folder"])
def test_get_program_given_path_not_executable(files, which):
    with pytest.raises(ValueError) as err:
        get_program("tool", files[which])
    assert str(err.value) == "Expected " + str(files[which]) + " to be an executable"


@pytest.mark.parametrize("flag", [True, None, False])
def test_get_program_searches_path(files, monkeypatch, flag):
    monkeypatch.setenv("PATH", str(files["root"]))
    assert exists("tool") is True
    assert get_program("tool", flag) == str(files["exe"])


def test_get_program_not_on_path(files, monkeypatch):
    monkeypatch.setenv("PATH", str(files["folder"]))
    assert exists("tool") is False
    with pytest.raises(ValueError) as err:
        get_program("tool", True)
    assert str(err.value) == (
        "Expected to find tool in PATH.\nPlease add tool to the path or provide a path to it. "
        "You may also disable it entirely"
    )


def test_path_or_err(files):
    assert path_or_err(files["folder"]) is files["folder"]
    for bad in (files["plain"], files["root"] / "missing"):
        with pytest.raises(NotADirectoryError) as err:
            path_or_err(bad)
        assert err.value.args == (bad,)


@pytest.mark.parametrize(
    "name, module",
    [(name, utils) for name in (
        "none_parse_mem_units", "is_exe", "exists", "get_program", "ErrorHandlerParser",
        "path_or_err", "parse_bool", "none_parse_time_units",
    )] + [(name, parsing) for name in ("GeneralParser", "general_parser", "TimeConverter")],
)
def test_package_binds_submodule_objects(name, module):
    assert getattr(internalutils, name) is getattr(module, name)
