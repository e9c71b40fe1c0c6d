"""The tuning command line of a generated scenario: `args` and `json` run one
configuration in process; usage errors are the standard parser's.  The steps
of an in-process run are also checked on TuningEntrypoint itself, with a
configurator that records what it is asked to do."""
import json
import os
import sys
from types import SimpleNamespace

import pytest

from brantle.blackbox import PythonBlackBox, SystemBlackBox
from brantle.tuning.configurators.entrypoint import TuningEntrypoint

from cfghelpers import run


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


class Recorder(SimpleNamespace):
    """A loaded configurator as TuningEntrypoint sees it, recording the calls."""

    def configure(self, config):
        self.calls.append(("configure", config, os.getcwd()))

    def run_raw(self, **kwargs):
        self.calls.append(("run", kwargs, os.getcwd()))
        return "done"


def recorder(input_type="int", data_kwarg="instance", seed_kwarg="seed", cwd="/"):
    return Recorder(input_type_name=input_type, at_creation_cwd=cwd, data_kwarg=data_kwarg,
                    seed_kwarg=seed_kwarg, reverse_index_lookup={"_0_0__n": "0:SEP:n"}, calls=[])


@pytest.mark.parametrize("input_type, text, expected", [
    ("int", "-3", -3),
    ("float", "2.5", 2.5),
    ("str", "007", "007"),
    ("bool", "False", False),
])
def test_instance_cast_table(input_type, text, expected):
    entry = TuningEntrypoint(recorder(input_type), SimpleNamespace(instance=text, seed=4), [])
    instance = entry.get_instance()
    assert instance == expected and type(instance) is type(expected)


@pytest.mark.parametrize("input_type, text, error, message", [
    ("int", "abc", ValueError, "invalid literal for int() with base 10: 'abc'"),
    ("float", "1,5", ValueError, "could not convert string to float: '1,5'"),
    ("bool", "true", ValueError, "Unexpected boolean value: true"),
    ("bytes", "x", KeyError, "bytes"),
])
def test_instance_cast_refusals(input_type, text, error, message):
    entry = TuningEntrypoint(recorder(input_type), SimpleNamespace(instance=text, seed=4), [])
    with pytest.raises(error) as info:
        entry.get_instance()
    assert info.value.args[0] == message


@pytest.mark.parametrize("data_kwarg, seed_kwarg, expected", [
    ("instance", "seed", {"instance": 5, "seed": 4}),
    ("inst", None, {"inst": 5}),
    (None, "rng", {"rng": 4}),
    (None, None, {}),
])
def test_keyword_arguments(data_kwarg, seed_kwarg, expected):
    entry = TuningEntrypoint(recorder("int", data_kwarg, seed_kwarg),
                             SimpleNamespace(instance="5", seed=4), [])
    assert entry.prepare_kwargs() == expected
    # the instance is converted even when the entry point does not take it
    entry = TuningEntrypoint(recorder("int", data_kwarg, seed_kwarg),
                             SimpleNamespace(instance="abc", seed=4), [])
    with pytest.raises(ValueError):
        entry.prepare_kwargs()


def test_in_process_run_order(tmp_path, monkeypatch):
    start = tmp_path / "scenario"
    start.mkdir()
    monkeypatch.chdir(start)
    args = SimpleNamespace(command="args", instance="abc", seed=1)
    configurator = recorder(cwd=str(tmp_path))
    # an instance that does not convert fails after configuring, before the
    # entry point runs and before the working directory changes
    with pytest.raises(ValueError):
        TuningEntrypoint(configurator, args, ["-_0_0__n", "3"]).main()
    assert configurator.calls == [("configure", {"0:SEP:n": "3"}, str(start))]
    assert os.getcwd() == str(start)
    args.instance = "7"
    configurator.calls = []
    TuningEntrypoint(configurator, args, ["-_0_0__n", "3"]).main()
    assert configurator.calls == [("configure", {"0:SEP:n": "3"}, str(start)),
                                  ("run", {"instance": 7, "seed": 1}, str(tmp_path))]
    assert os.getcwd() == str(tmp_path)


class Echo(SystemBlackBox):
    def __init__(self):
        super().__init__(["echo"])


def test_entry_point_callable():
    def fn():
        return None

    obj = PythonBlackBox(fn)
    for entrypoint, check in [
        (obj, lambda run: run.__self__ is obj),
        (Echo, lambda run: type(run.__self__) is Echo and run.__func__ is SystemBlackBox.run),
        (fn, lambda run: run is fn),
    ]:
        chosen = TuningEntrypoint(SimpleNamespace(input_type_name="str", at_creation_cwd="/",
                                                  entrypoint=entrypoint), None, []).prepare_entrypoint()
        assert check(chosen), entrypoint
