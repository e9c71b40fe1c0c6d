"""Reading GGA's winner configuration back from its master output."""
import json
from pathlib import Path
from typing import Any, Dict

from brantle.tuning.configurators.utils.generic import save_configs_generic

_WINNER = "Last winner genome:"


class GGAParser:
    def __init__(self, input_file: str):
        self.input_file = input_file

    def get_config(self, raise_if_incomplete: bool = True) -> Dict[str, Any]:
        path = Path(self.input_file)
        config = None
        if path.is_file():
            with open(path, "r") as f:
                config = self._get_config(f.read())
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

    def _get_config(self, contents):
        for line in contents.split("\n"):
            if line.startswith(_WINNER):
                return json.loads(line[len(_WINNER):])
        return None
