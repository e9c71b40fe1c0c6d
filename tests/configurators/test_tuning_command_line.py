"""The tuning command line of a generated scenario: `args` and `json` run one
configuration in process; usage errors are the standard parser's."""
import json
import sys

import pytest

from conftest import run


def entry(runs, name="smac-runtime"):
    return [sys.executable, str(runs / name / "python_entrypoint.py")]


def test_args_pairs_tokens_in_order(generated, tmp_path):
    base, runs = generated
    # A repeated name keeps its last value, a negative value still pairs with
    # its name, and an unpaired last token is dropped.
    done = run(entry(runs) + ["args", "inst-b", "7", "-_1_0__value", "1.0", "-_0_0__mode", "ok",
                              "-_1_0__value", "-3", "-_0_0__mode"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "quality: -3.0",
        # the entry point runs in the folder where the scenario was built
        "run: inst-b 7 in " + str(base),
    ]


def test_json_reads_a_relative_file_from_the_scenario_folder(generated, tmp_path):
    base, runs = generated
    scenario = runs / "gga-quality"
    (scenario / "cfg.json").write_text(json.dumps({"_0_0__mode": "ok", "_1_0__value": 7}))
    done = run(entry(runs, "gga-quality") + ["json", "inst-a", "3", "cfg.json", "ignored"],
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "quality: 7.0",
        "run: inst-a 3 in " + str(base),
        "c Return value: 7.0",
    ]


@pytest.mark.parametrize("argv, message", [
    ([], "the following arguments are required: command"),
    (["execute"], "invalid choice: 'execute'"),
    (["args", "inst-a"], "the following arguments are required: seed"),
    (["args", "inst-a", "x"], "argument seed: invalid int value: 'x'"),
    (["json", "inst-a", "1"], "the following arguments are required: cfg_json"),
])
def test_usage_errors_exit_2(generated, tmp_path, argv, message):
    _, runs = generated
    done = run(entry(runs) + argv, cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.startswith("usage: python_entrypoint.py")


def test_abbreviated_option_is_accepted(generated, tmp_path):
    _, runs = generated
    done = run(entry(runs) + ["--hel"], cwd=tmp_path)
    assert done.returncode == 0
    assert "Action to perform with the scenario" in done.stdout


@pytest.mark.parametrize("argv, error", [
    (["args", "inst-a", "1", "-_9_0__nope", "1"], "KeyError: '_9_0__nope'"),
    (["args", "inst-a", "1", "-_0_0__mode", "ok", "-_1_0__value", "abc"],
     "ValueError: could not convert string to float: 'abc'"),
    (["json", "inst-a", "1", "missing.json"], "FileNotFoundError"),
])
def test_errors_surface_with_the_interpreters_status(generated, tmp_path, argv, error):
    _, runs = generated
    done = run(entry(runs) + argv, cwd=tmp_path)
    assert done.returncode == 1
    assert error in done.stderr
    assert "c Return value" not in done.stdout
