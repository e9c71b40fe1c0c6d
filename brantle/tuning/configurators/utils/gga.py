"""Reading GGA's winner configuration back from its master output."""
import json
from pathlib import Path
from typing import Any, Dict

from brantle.tuning.configurators.utils.generic import read_log_text, save_configs_generic

_WINNER = "Last winner genome:"


class GGAParser:
    def __init__(self, input_file: str):
        self.input_file = input_file

    def get_config(self, raise_if_incomplete: bool = True) -> Dict[str, Any]:
        path = Path(self.input_file)
        config = None
        if path.is_file():
            config = self._get_config(read_log_text(path), str(path))
        if config is None and raise_if_incomplete:
            raise ValueError("Expected to find config on " + str(path))
        return config

    def get_configs(self, raise_if_incomplete: bool = True) -> Dict[str, Dict[str, Any]]:
        key = str(Path(self.input_file))
        config = self.get_config(raise_if_incomplete)
        return {key: config} if config else {}

    def save_configs(self, output_path: str, scenario_path: str, name: str):
        """
        Saves the winner configuration with a script that replays it.

        The scenario directory is trusted code: the script runs its entry
        point, which loads the pickled scenario and the user's script.
        """
        save_configs_generic(self.get_configs(), output_path, scenario_path, name)

    def _get_config(self, contents, source="<master output>"):
        for number, line in enumerate(contents.split("\n"), start=1):
            if line.startswith(_WINNER):
                try:
                    return json.loads(line[len(_WINNER):])
                except json.JSONDecodeError as error:
                    raise ValueError(
                        source + ", line " + str(number) + ", column "
                        + str(len(_WINNER) + error.colno) + ": " + error.msg) from error
        return None
