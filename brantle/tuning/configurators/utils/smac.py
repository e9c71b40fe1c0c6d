"""Reading SMAC's incumbent configurations back from its worker logs."""
import ast
import os
from pathlib import Path
from typing import Any, Dict

from brantle.tuning.configurators.utils.generic import save_configs_generic

_WORKER_MARK = "Estimated cost of incumbent"
_BLOCK_MARK = "Final Incumbent: Configuration"
# ConfigSpace 0.5 and later (all SMAC 1.4 can run with) print the incumbent as
# a dict literal, one "'name': value," line each, closed by "})".
_DICT_FORM_MARK = "Configuration(values={"


class SMACParser:
    def __init__(self, input_path: str):
        self.input_path = input_path

    def get_configs(self, raise_if_incomplete: bool = True) -> Dict[str, Dict[str, Any]]:
        path = Path(self.input_path)
        if path.is_file():
            path = path.parent
        elif not path.is_dir():
            raise ValueError("Expected input path to be a directory")
        configs = {}
        for folder, _, files in os.walk(path):
            for file_name in files:
                file_path = Path(folder) / file_name
                if not file_path.is_file():
                    continue
                with open(file_path, "r") as f:
                    text = f.read()
                if _WORKER_MARK not in text:
                    continue
                config = self._get_config(text)
                if config is None and raise_if_incomplete:
                    raise ValueError("Expected to find config on " + str(path))
                if config:
                    configs[str(file_path)] = config
        return configs

    def save_configs(self, output_path: str, scenario_path: str, name: str):
        """
        Saves every incumbent found with a script that replays it.

        The scenario directory is trusted code: the scripts run its entry
        point, which loads the pickled scenario and the user's script.
        """
        save_configs_generic(self.get_configs(), output_path, scenario_path, name)

    def _get_config(self, contents):
        lines = contents.split("\n")
        for start, line in enumerate(lines):
            if _BLOCK_MARK in line:
                break
        else:
            return None
        dict_form = _DICT_FORM_MARK in lines[start]
        config = {}
        for line in lines[start + 1:]:
            line = line.strip()
            if not line:
                return config
            if dict_form:
                if line.startswith("})"):
                    return config
                name, value = _read_dict_line(line)
            else:
                name, value = line.split(", Value: ")
            config[name] = value
        return config


def _read_dict_line(line):
    # Values keep their text form without repr quotes ('slow' -> slow,
    # True -> True), as the replay's casts expect.
    try:
        entry = ast.literal_eval("{" + line + "}")
    except (ValueError, SyntaxError):
        raise ValueError("Expected to read an incumbent entry, got: " + line) from None
    if not isinstance(entry, dict) or len(entry) != 1:
        raise ValueError("Expected to read an incumbent entry, got: " + line)
    (name, value), = entry.items()
    return str(name), str(value)
