"""Reading SMAC's incumbent configurations back from its worker logs."""
import ast
import os
from pathlib import Path
from typing import Any, Dict

from brantle.tuning.configurators.utils.generic import read_log_text, save_configs_generic

_WORKER_MARK = "Estimated cost of incumbent"
_BLOCK_MARK = "Final Incumbent: Configuration"
# ConfigSpace 0.5 and later (all SMAC 1.4 can run with) print the incumbent as
# a dict literal, one "'name': value," line each, closed by "})".
_DICT_FORM_MARK = "Configuration(values={"
_DICT_FORM_END = "})"


class SMACParser:
    """
    Reads the incumbent configurations out of SMAC's worker logs (its console
    output, saved to files) anywhere below a folder.

    A log counts as a worker log when it names the estimated cost of the
    incumbent; its incumbent block counts only when it is complete: closed by
    "})" in ConfigSpace's ``Configuration(values={...})`` form, or by an empty
    line in the older ``name, Value: value`` form. A block cut off while SMAC
    printed it is incomplete, like a log without a block.
    """

    def __init__(self, input_path: str):
        self.input_path = input_path

    def get_configs(self, raise_if_incomplete: bool = True) -> Dict[str, Dict[str, Any]]:
        """
        The incumbent of every worker log below the folder (or below the
        folder of the file) given, keyed by the log's path.

        :param raise_if_incomplete: raise ValueError naming the first worker
            log without a complete incumbent block, instead of leaving it out.
        """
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
                text = read_log_text(file_path)
                if _WORKER_MARK not in text:
                    continue
                config = self._get_config(text, str(file_path))
                if config is None and raise_if_incomplete:
                    raise ValueError("Expected to find config on " + str(file_path))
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

    def _get_config(self, contents, source="<log>"):
        # Only pieces followed by a line feed are whole lines: the text after
        # the last one is what was being written when the log was cut.
        lines = contents.split("\n")
        whole = len(lines) - 1
        for start, line in enumerate(lines):
            if _BLOCK_MARK in line:
                break
        else:
            return None
        dict_form = _DICT_FORM_MARK in lines[start]
        config = {}
        for number in range(start + 1, len(lines)):
            line = lines[number].strip()
            if dict_form and line.startswith(_DICT_FORM_END):
                return config
            if number >= whole:
                return None
            if not line:
                # ends the older form; ConfigSpace's form never holds one
                return None if dict_form else config
            try:
                if dict_form:
                    name, value = _read_dict_line(line)
                else:
                    name, value = line.split(", Value: ")
            except ValueError as error:
                raise ValueError(source + ", line " + str(number + 1) + ": " + str(error)) from error
            config[name] = value
        return None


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
