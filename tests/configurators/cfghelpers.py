"""Shared helpers of the configurator tests (imported by name: every test
folder has a conftest, so ``from conftest import`` could find another)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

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


def require_smac_python():
    """SMAC's interpreter; a test without it fails in CI and skips elsewhere."""
    python = smac_python()
    if python is None:
        message = "SMAC is not installed (scripts/setup.d/20-smac.sh)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return python
