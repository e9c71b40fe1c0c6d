"""The SMAC venv's set-up installs nothing whose hash it was not given: run
the real set-up step offline against small local wheels."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from wheels import wheel

REPO = Path(__file__).resolve().parents[2]


WRONG = "--hash=sha256:" + "0" * 64


@pytest.fixture
def setup_tree(tmp_path):
    """A copy of the set-up step beside requirement files naming two local
    wheels: a build tool and a package that brings a `smac` program."""
    wheels = tmp_path / "wheels"
    wheels.mkdir()
    hashes = {
        "buildtool": wheel(wheels, "buildtool", {"buildtool.py": ""}),
        "smacstub": wheel(wheels, "smacstub", {
            "smacstub.py": "def main():\n    print('usage: smac')\n",
            "smacstub-1.0.dist-info/entry_points.txt": "[console_scripts]\nsmac = smacstub:main\n"}),
    }
    steps = tmp_path / "repo" / "scripts" / "setup.d"
    steps.mkdir(parents=True)
    shutil.copy(REPO / "scripts" / "setup.d" / "20-smac.sh", steps)

    def run(build_hash=None, hash=None):
        (steps / "smac-build-requirements.txt").write_text(
            "buildtool==1.0 \\\n    " + (build_hash or hashes["buildtool"]) + "\n")
        (steps / "smac-requirements.txt").write_text(
            "# the pins\nsmacstub==1.0 \\\n    " + (hash or hashes["smacstub"]) + "\n")
        env = dict(os.environ, BRANTLE_SMAC_VENV=str(tmp_path / "venv"), PYTHON=sys.executable,
                   PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_FIND_LINKS=str(wheels),
                   PIP_DISABLE_PIP_VERSION_CHECK="1")
        return subprocess.run(["bash", str(steps / "20-smac.sh")], env=env, capture_output=True,
                              text=True, timeout=240)

    return tmp_path / "venv", run


def test_matching_hashes_install_and_a_second_run_keeps_the_venv(setup_tree):
    venv, run = setup_tree
    done = run()
    assert done.returncode == 0, done.stderr
    assert subprocess.run([str(venv / "bin" / "smac")], capture_output=True, text=True).stdout == "usage: smac\n"
    stamp = (venv / "bin" / "smac").stat().st_mtime_ns
    done = run()
    assert done.returncode == 0, done.stderr
    assert (venv / "bin" / "smac").stat().st_mtime_ns == stamp


@pytest.mark.parametrize("wrong, name", [
    (dict(hash=WRONG), "smacstub"),
    (dict(build_hash=WRONG), "buildtool"),
])
def test_a_wrong_hash_fails_the_setup(setup_tree, wrong, name):
    venv, run = setup_tree
    done = run(**wrong)
    assert done.returncode != 0
    assert "DO NOT MATCH THE HASHES" in done.stderr and name + "==1.0" in done.stderr, done.stderr
    assert not (venv / "bin" / "smac").exists()
