"""Shared helpers of the configurator tests (imported by name: every test
folder has a conftest, so ``from conftest import`` could find another)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parent / "data"
# The venv running the tests holds brantle and runsolver; generated scripts
# find both (and `python3`) through PATH.
VENV_BIN = str(Path(sys.executable).parent)


def child_env():
    env = dict(os.environ)
    env["PATH"] = VENV_BIN + os.pathsep + env.get("PATH", "")
    return env


def run(cmd, cwd, timeout=120, **kwargs):
    return subprocess.run(cmd, cwd=cwd, env=child_env(), capture_output=True, text=True,
                          timeout=timeout, **kwargs)


def smac_python():
    """The interpreter of SMAC 1.4's own venv, or None when it is not set up."""
    venv = os.environ.get("BRANTLE_SMAC_VENV") or str(Path(sys.prefix).parent / ".venv-smac")
    python = Path(venv) / "bin" / "python"
    return str(python) if (Path(venv) / "bin" / "smac").exists() else None
