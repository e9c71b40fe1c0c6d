"""A system black box as the entry point: its command under a configuration,
and its run in process."""
import shutil
import sys

import pytest

from brantle.tuning.configurators.abstract_configurator import AbstractConfigurator

from cfghelpers import DATA, run


@pytest.fixture(scope="module")
def echo_scenario(tmp_path_factory):
    base = tmp_path_factory.mktemp("system")
    shutil.copy(DATA / "system_tuned.py", base / "system_tuned.py")
    done = run([sys.executable, "system_tuned.py", "runs/echo"], cwd=base)
    assert done.returncode == 0, done.stderr
    return base / "runs" / "echo"


def test_get_command_of_a_stored_scenario(echo_scenario):
    # The class keeps what a configuration set on it for this process, so
    # the unconfigured command comes first.
    assert AbstractConfigurator.get_command(str(echo_scenario), {}, "x.cnf") == \
        ["echo", "solve", "x.cnf", "--seed", "1", "--level=1"]
    with pytest.raises(KeyError):
        AbstractConfigurator.get_command(str(echo_scenario), {"level": "3"}, "x.cnf")
    assert AbstractConfigurator.get_command(str(echo_scenario), {"_0_0__level": "3"}, "x.cnf", 4) == \
        ["echo", "solve", "x.cnf", "--seed", "4", "--level=3"]


def test_args_runs_the_program_in_process(echo_scenario, tmp_path):
    done = run([sys.executable, str(echo_scenario / "python_entrypoint.py"), "args", "inst-a", "3",
                "-_0_0__level", "2"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "solve inst-a --seed 3 --level=2\n"


def test_get_command_needs_a_system_black_box(generated):
    _, runs = generated
    with pytest.raises(TypeError) as info:
        AbstractConfigurator.get_command(str(runs / "smac-runtime"), {}, "x")
    assert info.value.args[0] == \
        "Can only extract commands from SystemBlackBox.\nFailed to extract command from PythonBlackBox"
