"""
Saving configurations found by a configurator, each with a script that
replays it through the scenario's `json` command.
"""
import json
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
