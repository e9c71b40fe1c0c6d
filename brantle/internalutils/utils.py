"""
Small helpers shared across the package: unit parsers for memory and time
amounts, the look-up of outside programs, path checks, a strict boolean
parser and the command-line parser used by the scenario entry points.

Memory amounts are integers in megabytes and time amounts integers in
seconds:

.. code-block:: python

    >>> from brantle.internalutils import none_parse_mem_units, none_parse_time_units
    >>> none_parse_mem_units("3 GB")
    3072
    >>> none_parse_time_units("10 m")
    600
"""

import argparse
import os
import re
import shutil
import sys
from pathlib import Path

from .usererrors import escape_controls

#: Megabytes per memory unit letter.
UNITS_MB = {"M": 1, "G": 1024, "T": 1048576}

#: Seconds per time unit letter.
UNITS_TIME = {"s": 1, "m": 60, "h": 3600, "d": 86400, "w": 604800}

_MEM_PATTERN = re.compile(r"^\s*(\d+)\s*([MGT])B?\s*$")
_TIME_PATTERN = re.compile(r"^\s*(\d+)\s*([smhdw])\s*$")


def _parse_units(value, pattern, units, normalise, type_message, value_message):
    if value is None:
        return None
    # Plain integers (booleans included) are taken as already being in the base unit.
    if isinstance(value, int):
        return value
    if not isinstance(value, str):
        raise TypeError(type_message)
    found = pattern.match(normalise(value))
    if found is None:
        raise ValueError(value_message)
    return int(found.group(1)) * units[found.group(2)]


def none_parse_mem_units(size):
    """
    Turn a memory amount into megabytes.

    :param size: None, an integer (taken as megabytes) or a text such as
        ``"512 MB"``, ``"3G"`` or ``"2 tb"`` (case is ignored).
    :return: None for None, else the amount in megabytes as an integer.
    :raises TypeError: for any other kind of value (floats included).
    :raises ValueError: for a text with decimals, a sign, no unit or an
        unknown unit.
    """
    return _parse_units(
        size,
        _MEM_PATTERN,
        UNITS_MB,
        str.upper,
        "Expected memory size to be a string an integer or None",
        "Invalid human size. Accepted Units: {MB or M, GB or G, TB or T} without decimals. "
        "Example: '3 GB'",
    )


def none_parse_time_units(t):
    """
    Turn a time amount into seconds.

    :param t: None, an integer (taken as seconds) or a text such as
        ``"30 s"``, ``"10 m"``, ``"5 h"``, ``"1 d"`` or ``"2 w"`` (case is
        ignored).
    :return: None for None, else the amount in seconds as an integer.
    :raises TypeError: for any other kind of value (floats included).
    :raises ValueError: for a text with decimals, a sign, no unit or a unit
        of more than one letter.
    """
    return _parse_units(
        t,
        _TIME_PATTERN,
        UNITS_TIME,
        str.lower,
        "Expected time unit to be a string an integer or None",
        "Invalid human size. Accepted Units: {s, m, h, d, w} without decimals. "
        "Example: '3 s', '10 m', '5 h' etc.",
    )


def is_exe(fpath):
    """
    Tell whether a path names an executable regular file.

    :param fpath: the path, as text or path object; symbolic links are
        followed.
    :return: True when the file exists, is a regular file and may be executed
        by this process; False otherwise (directories included).
    """
    fpath = str(fpath)
    if not os.path.isfile(fpath):
        return False
    return os.access(os.path.realpath(fpath), os.X_OK)


def exists(name):
    """
    Tell whether a program can be found.

    :param name: a bare program name, searched on ``PATH``, or a path, tested
        directly.
    :return: True when the program is found.
    """
    return shutil.which(name) is not None


def get_program(name, flag):
    """
    Find the program to run for an outside tool.

    :param name: the program's name, searched on ``PATH`` when ``flag`` is
        not a path.
    :param flag: the user's setting: a path (text or :class:`pathlib.Path`)
        to use that very file; any other value (True, None, False) asks for a
        search on ``PATH``. False does not switch the program off: callers
        that allow that test the setting before calling.
    :return: ``flag`` itself when it is a path to an executable, else the full
        path found on ``PATH``.
    :raises ValueError: when the given path is not an executable file, or the
        program is not on ``PATH``.
    """
    if isinstance(flag, (str, Path)):
        if is_exe(flag):
            return flag
        raise ValueError("Expected " + str(flag) + " to be an executable")
    if exists(name):
        return shutil.which(name)
    raise ValueError(
        "Expected to find " + name + " in PATH.\nPlease add " + name
        + " to the path or provide a path to it. You may also disable it entirely"
    )


def path_or_err(name):
    """
    Accept a path only when it names an existing directory; meant as the
    ``type`` converter of a command-line argument.

    :param name: the path.
    :return: ``name`` unchanged.
    :raises NotADirectoryError: when ``name`` is not an existing directory.
    """
    if os.path.isdir(name):
        return name
    raise NotADirectoryError(name)


def parse_bool(val):
    """
    Read the texts ``"True"`` and ``"False"`` as booleans (exact and
    case-sensitive).

    :raises ValueError: for any other value.
    """
    if val == "True":
        return True
    if val == "False":
        return False
    raise ValueError("Unexpected boolean value: " + str(val))


class ErrorHandlerParser(argparse.ArgumentParser):
    """
    Command-line parser of the scenario entry points.

    It takes the same arguments as :class:`argparse.ArgumentParser`, but
    never accepts an abbreviated long option, and reports a usage error as
    ``error: <message>`` on standard error followed by the full help on
    standard output, ending the program with exit status 2.
    """

    def __init__(self, *args, **kwargs):
        super().__init__(*args, allow_abbrev=False, **kwargs)

    def error(self, message):
        # The stream is looked up at call time so redirections made by the
        # caller are honoured.
        sys.stderr.write("error: %s\n" % escape_controls(message))
        self.print_help()
        raise SystemExit(2)
