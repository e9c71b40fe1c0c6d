"""Fixtures of the scenario tests; the helpers live in scenario_support."""

import os
import shutil
import socket
import subprocess
import tempfile

import pytest

from scenario_support import SLURM_SERVICE, Experiment, child_env, need_or_skip


@pytest.fixture
def runsolver():
    path = shutil.which("runsolver", path=child_env()["PATH"])
    need_or_skip(path is not None, "runsolver is not installed")
    return path


@pytest.fixture
def experiment(tmp_path):
    return Experiment(tmp_path)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="session")
def slurm_queue():
    """A one-node Slurm queue for the session; yields the SLURM_CONF path.
    Its daemons are stopped by process id whatever happened."""
    have = all(shutil.which(p) for p in ("slurmctld", "slurmd", "munged", "sbatch"))
    need_or_skip(have and os.geteuid() == 0, "one-node Slurm needs root and the slurm packages")
    # munged wants every folder above its socket searchable, which pytest's
    # own temporary folders are not.
    folder = tempfile.mkdtemp(prefix="brantle-slurm-")
    env = child_env(SLURM_TEST_CTLD_PORT=str(_free_port()),
                    SLURM_TEST_SLURMD_PORT=str(_free_port()))
    try:
        started = subprocess.run(["bash", str(SLURM_SERVICE), "start", folder],
                                 capture_output=True, text=True, timeout=90, env=env)
        if started.returncode != 0:
            need_or_skip(False, "Slurm did not start:\n" + started.stderr)
        yield os.path.join(folder, "slurm.conf")
    finally:
        subprocess.run(["bash", str(SLURM_SERVICE), "stop", folder], capture_output=True,
                       timeout=120, env=env)
        shutil.rmtree(folder, ignore_errors=True)
