import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest


@pytest.fixture(scope="session")
def test_plugins():
    """Folder of the built test plug-ins (see tests/conftest.py)."""
    return Path(os.environ["BRANTLE_TEST_PLUGINS"])


@pytest.fixture
def make_plugin_dir(test_plugins, tmp_path):
    """Makes a folder holding copies of the named test plug-ins under the
    given file names: make_plugin_dir({"mysolver.so": "bare"}).  The broken
    plug-ins are built as <name>.so.off, out of the shared folder's scan."""
    def make(files, name="plugins"):
        folder = tmp_path / name
        folder.mkdir()
        for file_name, plugin in files.items():
            source = test_plugins / (plugin + ".so")
            if not source.exists():
                source = test_plugins / (plugin + ".so.off")
            (folder / file_name).write_bytes(source.read_bytes())
        return folder
    return make


@pytest.fixture
def run_child():
    """Runs code in a child interpreter with BRANTLE_SOLVERS set; discovery
    happens once per process, so every layout needs its own child."""
    return _run_child


def _run_child(code, solvers, timeout=60, home=None):
    env = dict(os.environ)
    env["BRANTLE_SOLVERS"] = str(solvers)
    if home is not None:
        env["HOME"] = str(home)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=timeout)
