"""One evaluation end to end: the configurator's call of wrapper.sh, the child
under the real runsolver (real time and memory limits), the judgement and the
one result line."""
import os
import re
import shutil
import sys

import pytest

from cfghelpers import DATA, run

pytestmark = pytest.mark.runsolver

NUM = r"[0-9.e+-]+"
REPORT_HEAD = "----- STDOUT -----"
REPORT_TAIL = ["----- STDERR -----", "None"]

SMAC_CASES = [
    # scenario, mode, value, last line (pattern), error report, exit status
    ("smac-runtime", "ok", "2.5", rf"SUCCESS, {NUM}, 0, {NUM}, 5, 0", False, 0),
    ("smac-runtime", "raise", "2.5", rf"ABORT, {NUM}, 0, 0, 5, 0", True, 1),
    ("smac-runtime", "exit3", "2.5", rf"CRASHED, {NUM}, 0, {NUM}, 5, 0", True, 3),
    ("smac-runtime", "sleep", "2.5", rf"TIMEOUT, {NUM}, 0, 2147483647\.0, 5, 0", False, 0),
    ("smac-runtime", "hog", "2.5", rf"MEMOUT, {NUM}, 0, {NUM}, 5, 0", False, 0),
    # a quality printed before the time-out still counts; negative values pair
    ("smac-quality", "sleep", "-2.5", rf"SUCCESS, {NUM}, 0, -2\.5, 5, 0", False, 0),
    ("smac-quality", "exit3", "4", rf"SUCCESS, {NUM}, 0, 4\.0, 5, 0", False, 3),
    ("smac-quality", "quiet", "4", rf"CRASHED, {NUM}, 0, None, 5, 0", True, 0),
]

GGA_CASES = [
    ("gga-runtime", "ok", "2.5", rf"GGA SUCCESS {NUM}", False, 0),
    ("gga-runtime", "raise", "2.5", r"GGA ABORT", True, 1),
    ("gga-runtime", "exit3", "2.5", r"GGA CRASHED 1000", True, 3),
    ("gga-runtime", "sleep", "2.5", r"GGA TIMEOUT 1000", False, 0),
    ("gga-runtime", "hog", "2.5", r"GGA MEMOUT 1000", False, 0),
    ("gga-quality", "sleep", "-2.5", r"GGA SUCCESS -2\.5", False, 0),
    ("gga-quality", "quiet", "4", r"GGA CRASHED 1000", True, 0),
]


def _check_output(done, last, report, status, banner_seed="5"):
    lines = done.stdout.splitlines()
    assert lines[0] == "INSTANCE: inst-a, SEED: " + banner_seed
    assert lines[1].startswith("PARAMETERS: Namespace(command='wrapper-args'")
    assert re.fullmatch(last, lines[-1]), lines[-1]
    if report:
        assert lines[2] == REPORT_HEAD
        assert lines[-3:-1] == REPORT_TAIL
    else:
        assert len(lines) == 3, done.stdout
    assert done.returncode == status, done.stdout + done.stderr


@pytest.mark.parametrize("scenario, mode, value, last, report, status", SMAC_CASES)
def test_smac_calls_wrapper_by_path(generated, tmp_path, scenario, mode, value, last, report, status):
    _, runs = generated
    wrapper = runs / scenario / "wrapper.sh"
    done = run([str(wrapper), "inst-a", "0", "4.0", "0", "5", "-_0_0__mode", mode,
                "-_1_0__value", value], cwd=tmp_path)
    _check_output(done, "Result of this algorithm run: " + last, report, status)


@pytest.mark.parametrize("scenario, mode, value, last, report, status", GGA_CASES)
def test_gga_calls_wrapper_through_bash(generated, tmp_path, scenario, mode, value, last, report,
                                        status):
    _, runs = generated
    wrapper = runs / scenario / "wrapper.sh"
    done = run(["bash", str(wrapper), "inst-a", "4", "5", "-_0_0__mode", mode,
                "-_1_0__value", value], cwd=tmp_path)
    _check_output(done, last, report, status)


def test_abort_report_holds_the_child_traceback(generated, tmp_path):
    _, runs = generated
    done = run([str(runs / "smac-runtime" / "wrapper.sh"), "inst-a", "0", "4.0", "0", "5",
                "-_0_0__mode", "raise", "-_1_0__value", "1"], cwd=tmp_path)
    report = done.stdout.split(REPORT_HEAD, 1)[1]
    assert "RuntimeError: boom from target" in report
    assert done.stdout.index("Traceback") < done.stdout.index("Result of this algorithm run:")


def test_missing_wrapper_argument_is_a_usage_error(generated, tmp_path):
    _, runs = generated
    done = run([str(runs / "smac-runtime" / "wrapper.sh"), "inst-a", "0", "2.0"], cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert "the following arguments are required: runlen, seed" in done.stderr


def test_interpreter_path_with_shell_text_runs_and_injects_nothing(tmp_path):
    # The generating interpreter is reached through a folder whose name would
    # run a command if the wrapper let the shell read it as code.
    odd = tmp_path / "py env $(touch pwned)"
    odd.mkdir()
    (odd / "venv").symlink_to(os.path.dirname(os.path.dirname(sys.executable)))
    python = str(odd / "venv" / "bin" / "python")
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(DATA / "tuned.py", work / "tuned.py")
    done = run([python, "tuned.py", "runs"], cwd=work)
    assert done.returncode == 0, done.stderr
    wrapper = work / "runs" / "smac-quality" / "wrapper.sh"
    assert "'" + python + "'" in wrapper.read_text()
    done = run([str(wrapper), "inst-a", "0", "4.0", "0", "5", "-_0_0__mode", "ok", "-_1_0__value", "3"], cwd=tmp_path)
    assert done.stdout.splitlines()[-1].endswith(", 0, 3.0, 5, 0"), done.stdout + done.stderr
    assert not any(p.name == "pwned" for p in tmp_path.rglob("pwned"))
