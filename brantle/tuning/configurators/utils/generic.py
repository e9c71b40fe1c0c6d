"""
Saving configurations found by a configurator, each with a script that
replays it through the scenario's `json` command.
"""
import json
import locale
import os
import shlex
import stat
from pathlib import Path

from brantle.internalutils import is_exe

_UNSAFE_IN_DOUBLE_QUOTES = set('"$`\\')


def _shell_path(path: str) -> str:
    # Double quotes keep blanks but not `"`, `$`, a backquote or `\`: a path
    # holding any of those is quoted in the form that keeps everything.
    if _UNSAFE_IN_DOUBLE_QUOTES.isdisjoint(path):
        return '"' + path + '"'
    return shlex.quote(path)


def read_log_text(path) -> str:
    """
    The text of a configurator's log in the platform's default encoding,
    with universal line ends; bytes that do not decode raise the decoding
    error with the file and the line added to its reason.
    """
    with open(path, "rb") as f:
        data = f.read()
    encoding = locale.getpreferredencoding(False)
    try:
        text = data.decode(encoding)
    except UnicodeDecodeError as error:
        before = _universal_lines(data[:error.start].decode(encoding, "replace"))
        line = before.count("\n") + 1
        where = " in " + str(path) + ", line " + str(line)
        raise UnicodeDecodeError(error.encoding, error.object, error.start, error.end,
                                 error.reason + where) from error
    return _universal_lines(text)


def _universal_lines(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


def save_configs_generic(configs, output_path, scenario_path, name):
    output_path = Path(output_path)
    scenario_path = Path(scenario_path)
    if not scenario_path.is_dir():
        raise FileNotFoundError("Scenario path does not exist")
    execute = str((scenario_path / "python_entrypoint.py").resolve())
    if not is_exe(execute):
        raise ValueError("Scenario path is not a valid configuration scenario")
    if os.path.lexists(output_path):
        raise FileExistsError("Output directory already exists")
    os.mkdir(output_path)
    count = len(configs)
    for i, config in enumerate(configs.values()):
        base = "{}".format(name) if count == 1 else "{}-{}".format(name, i)
        config_file = output_path / (base + ".json")
        with open(config_file, "w+") as f:
            json.dump(config, f, indent=4)
        execute_file = output_path / (base + ".sh")
        with open(execute_file, "w+") as f:
            f.write("#!/bin/bash\n")
            f.write(
                "python3 " + _shell_path(execute) + ' json "$1" "$2" '
                + _shell_path(str(config_file.resolve())) + "\n"
            )
        mode = os.stat(execute_file).st_mode
        os.chmod(execute_file, stat.S_IMODE(mode) | stat.S_IEXEC)
