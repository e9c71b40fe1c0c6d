"""What SMAC's parameter, instance and scenario files cannot hold is refused
before SMAC could misread it; what they can hold reads back unchanged
through SMAC 1.4's own readers."""
import json
import os
import subprocess

import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.tuning import Categorical, Int, ac
from brantle.tuning.basis import Condition
from brantle.tuning.configurators import SMACScenario

from cfghelpers import require_smac_python


def limits():
    return ExecutionConstraints(RunSolver(), s_wall_time=60, s_real_memory=2048)


def scenario_of(options, instances=("inst-a",)):
    @ac
    def target(instance, seed, mode: Categorical(*options) = options[0], n: Int(1, 3) = 2):
        return mode
    return SMACScenario(target, limits(), "runtime", data_kwarg="instance", seed_kwarg="seed",
                        input_data=list(instances))


HELD = [
    (",", "a comma"), ("'", "a quote"), ('"', "a quote"), ("{", "a brace"), ("}", "a brace"),
    ("#", 'a "#"'), ("=", 'an "="'), (" ", "a blank"), ("\t", "a blank"),
    ("\n", "a line break"), ("\r", "a line break"), ("\u2028", "a line break"),
]


@pytest.mark.parametrize("char, held", HELD)
def test_categorical_value_refused(char, held):
    value = "a" + char + "b"
    with pytest.raises(ValueError) as info:
        scenario_of(["fast", value])
    assert info.value.args[0] == ("The value " + repr(value) + " of _0_0__mode holds " + held
                                  + ", which SMAC's parameter file cannot hold")


@pytest.mark.parametrize("char, held", HELD)
def test_instance_refused(char, held):
    value = "/data/a" + char + "b.cnf"
    with pytest.raises(ValueError) as info:
        scenario_of(["fast"], ["/data/ok.cnf", value])
    assert info.value.args[0] == ("The instance " + repr(value) + " holds " + held
                                  + ", which SMAC's instance file cannot hold")


@pytest.mark.parametrize("char, held", HELD + [("\\", "a backslash")])
def test_scenario_folder_refused_before_anything_is_written(tmp_path, char, held):
    folder = str(tmp_path / ("run" + char + "s"))
    with pytest.raises(ValueError) as info:
        scenario_of(["fast"]).generate_scenario(folder)
    assert info.value.args[0] == ("The scenario folder " + repr(folder) + " holds " + held
                                  + ", which SMAC's scenario file cannot hold")
    assert os.listdir(tmp_path) == []


def test_everything_held_is_named_at_once():
    # the case that read back as the domain {fast, a, b, its}
    with pytest.raises(ValueError) as info:
        scenario_of(["fast", "a,b", "it's"])
    assert "'a,b'" in info.value.args[0]
    with pytest.raises(ValueError) as info:
        scenario_of(["fast", "x='1', y"])
    assert info.value.args[0] == ("The value \"x='1', y\" of _0_0__mode holds a comma, a quote, "
                                  "an \"=\" and a blank, which SMAC's parameter file cannot hold")


def test_instance_found_by_a_pattern_refused(tmp_path):
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "a b.cnf").write_text("p cnf 0 0\n")
    (tmp_path / "in" / "ok.cnf").write_text("p cnf 0 0\n")
    with pytest.raises(ValueError, match="^The instance '.*/a b.cnf' holds a blank"):
        SMACScenario(scenario_of(["fast"]).entrypoint, limits(), "runtime", data_kwarg="instance",
                     input_data=str(tmp_path / "in" / "*.cnf"))


class Conditioned(SystemBlackBox):
    config = {
        "mode": {"type": "categorical", "domain": ["on", "off"], "default": "on"},
        "level": {"type": "integer", "domain": [1, 9], "default": 3},
        "kind": {"type": "ordinal", "domain": ["lo", "hi"], "default": "lo"},
    }
    parent_value = "on"

    @classmethod
    def get_constraints(cls):
        return {"___self": [Condition("level", "mode", cls.parent_value)], "level": {}}


class OddOrdinal(Conditioned):
    config = dict(Conditioned.config, kind={"type": "ordinal", "domain": ["lo", "mid hi"], "default": "lo"})


class OddCondition(Conditioned):
    parent_value = "o,n"


def plain(instance, seed):
    return None


def test_ordinal_and_condition_values_refused():
    with pytest.raises(ValueError, match="^The value 'mid hi' of _2_0__kind holds a blank"):
        SMACScenario(plain, limits(), "runtime", global_cfg=[OddOrdinal])
    with pytest.raises(ValueError) as info:
        SMACScenario(plain, limits(), "runtime", global_cfg=[OddCondition])
    assert info.value.args[0] == ("The condition value 'o,n' of _1_0__level holds a comma, "
                                  "which SMAC's parameter file cannot hold")


READ_BACK = """
import json, sys
from smac.scenario.scenario import Scenario
scenario = Scenario(sys.argv[1])
space = scenario.cs
print(json.dumps({
    "algo": scenario.ta,
    "instances": scenario.train_insts,
    "choices": {name: [str(c) for c in space[name].choices]
                for name in space.get_hyperparameter_names() if hasattr(space[name], "choices")},
    "sequences": {name: [str(c) for c in space[name].sequence]
                  for name in space.get_hyperparameter_names() if hasattr(space[name], "sequence")},
    "defaults": {name: str(space[name].default_value) for name in space.get_hyperparameter_names()},
    "conditions": sorted(str(c) for c in space.get_conditions()),
}))
"""


class Holdable(SystemBlackBox):
    config = {
        "mode": {"type": "categorical", "domain": ["a-b", "x.y/z", "1", "a:b;c", "p@q!", "a\\b", "a+b$"],
                 "default": "a:b;c"},
        "flag": {"type": "bool", "domain": ["True", "False"], "default": False},
        "kind": {"type": "ordinal", "domain": ["lo", "mid", "hi"], "default": "mid"},
        "level": {"type": "integer", "domain": [1, 9], "default": 3},
    }

    @classmethod
    def get_constraints(cls):
        return {"___self": [Condition("level", "mode", "x.y/z")], "level": {}}


@pytest.mark.smac
def test_held_values_read_back_through_smac(tmp_path, monkeypatch):
    python = require_smac_python()
    (tmp_path / "in-1.x").mkdir()
    instances = [str(tmp_path / "in-1.x" / name) for name in ("a$b.cnf", "c;d@e.cnf")]
    for path in instances:
        open(path, "w").close()
    scenario = SMACScenario(plain, limits(), "runtime", global_cfg=[Holdable], data_kwarg="instance",
                            input_data=str(tmp_path / "in-1.x" / "*.cnf"), runcount_limit=3)
    folder = "runs/smac-1.x_y"
    monkeypatch.chdir(tmp_path)
    scenario.generate_scenario(folder, log=False)
    done = subprocess.run([python, "-c", READ_BACK, folder + "/scenario.txt"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    read = json.loads(done.stdout.splitlines()[-1])
    assert read["algo"] == [folder + "/wrapper.sh"]
    assert sorted(read["instances"]) == sorted(instances)
    assert read["choices"] == {"_0_0__mode": Holdable.config["mode"]["domain"],
                               "_1_0__flag": ["True", "False"]}
    assert read["sequences"] == {"_2_0__kind": ["lo", "mid", "hi"]}
    assert read["defaults"] == {"_0_0__mode": "a:b;c", "_1_0__flag": "False", "_2_0__kind": "mid",
                                "_3_0__level": "3"}
    assert read["conditions"] == ["_3_0__level | _0_0__mode == 'x.y/z'"]


# SMAC 1.4 reads params.pcs through SMAC's own entry (it tries the old pcs
# grammar, then pcs_new); each file's space, or what stopped the reader.
PCS_READ_BACK = """
import json, sys
from smac.utils.io.input_reader import InputReader
read = []
for path in sys.argv[1:]:
    try:
        space = InputReader.read_pcs_file(path)
    except Exception as error:
        read.append({"error": type(error).__name__ + ": " + str(error)})
        continue
    read.append({
        "choices": {p.name: list(p.choices) for p in space.get_hyperparameters() if hasattr(p, "choices")},
        "defaults": {p.name: str(p.default_value) for p in space.get_hyperparameters()},
        "conditions": {c.child.name: [c.parent.name, c.value] for c in space.get_conditions()},
    })
print(json.dumps(read))
"""


def box(domain, default, condition_value=None):
    """A black box whose categorical mode has `domain` and `default`, and
    whose level is active only while mode is `condition_value` (always
    when it is None)."""
    class Valued(SystemBlackBox):
        config = {"mode": {"type": "categorical", "domain": list(domain), "default": default},
                  "level": {"type": "integer", "domain": [1, 9], "default": 3}}

        @classmethod
        def get_constraints(cls):
            if condition_value is None:
                return {}
            return {"___self": [Condition("level", "mode", condition_value)], "level": {}}
    return Valued


def valued(value, conditioned=True):
    """`value` in every place of params.pcs a user's value goes: the domain,
    the default and, when `conditioned`, the condition."""
    return box(["x", value], value, value if conditioned else None)


def as_read(value, conditioned=True):
    """What SMAC's reader gives back for valued(value) read unchanged."""
    return {"choices": {"_0_0__mode": ["x", value]},
            "defaults": {"_0_0__mode": value, "_1_0__level": "3"},
            "conditions": {"_1_0__level": ["_0_0__mode", value]} if conditioned else {}}


# One word of ASCII letters, digits and the marks of SMAC's parameter grammar.
READABLE = [("a.b", True), ("-a", True), ("01", True), ("a/b", True), ("a:b", True), ("Zz_9", True),
            ("a\\b", True), ("<a>", True), ("a&b", True), ("?!$%*+@;", True), ("in", True),
            ("1e-05", True), ("True", True),
            # "&&" splits only a condition line: a domain value may hold it
            ("a&&b", False)]

OTHER = "a character other than an ASCII letter, a digit or one of _-@.:;\\/?!$%&*+<>"
UNREADABLE = [
    ("é", OTHER, "value"), ("日本", OTHER, "value"), ("a|b", OTHER, "value"), ("[a]", OTHER, "value"),
    ("a\u0663", OTHER, "value"),   # a digit, but not an ASCII one
    ("a(b)^~", OTHER, "value"), ("", "nothing", "value"),
    ("[a,b]", "a comma and " + OTHER, "value"),
    ("a&&b", '"&&"', "condition value"),
]
# What SMAC is handed to show it cannot read back what brantle refuses.
REFUSED = [value for value, _, _ in UNREADABLE] + ["a" + c + "b" for c, _ in HELD]
PLACEHOLDER = "PLACEHOLDER"


@pytest.fixture(scope="module")
def read_back_pcs(tmp_path_factory):
    """Every readable value's params.pcs as brantle writes it, and every
    refused value's as brantle would write it (the writer puts a value in
    as it is, so in place of a placeholder), read at once through SMAC's
    reader; keyed by (value, conditioned)."""
    python = require_smac_python()
    base = tmp_path_factory.mktemp("pcs")
    cases = READABLE + [(value, True) for value in REFUSED]
    paths = []
    for i, (value, conditioned) in enumerate(cases):
        folder = base / str(i)
        folder.mkdir()
        if (value, conditioned) in READABLE:
            scenario = SMACScenario(plain, limits(), "runtime", global_cfg=[valued(value, conditioned)])
            scenario._generate_params_file(folder)
        else:
            SMACScenario(plain, limits(), "runtime", global_cfg=[valued(PLACEHOLDER)])._generate_params_file(folder)
            text = (folder / "params.pcs").read_text()
            (folder / "params.pcs").write_text(text.replace(PLACEHOLDER, value))
        paths.append(str(folder / "params.pcs"))
    done = subprocess.run([python, "-c", PCS_READ_BACK] + paths, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return dict(zip(cases, json.loads(done.stdout.splitlines()[-1])))


@pytest.mark.smac
@pytest.mark.parametrize("value, conditioned", READABLE, ids=[repr(v) for v, _ in READABLE])
def test_readable_value_reads_back_through_smac(read_back_pcs, value, conditioned):
    assert read_back_pcs[(value, conditioned)] == as_read(value, conditioned)


@pytest.mark.parametrize("value, held, whose", UNREADABLE, ids=[repr(v) for v, _, _ in UNREADABLE])
def test_value_smac_cannot_read_back_refused(value, held, whose):
    with pytest.raises(ValueError) as info:
        SMACScenario(plain, limits(), "runtime", global_cfg=[valued(value)])
    of = "_0_0__mode" if whose == "value" else "_1_0__level"
    assert info.value.args[0] == ("The " + whose + " " + repr(value) + " of " + of + " holds " + held
                                  + ", which SMAC's parameter file cannot hold")


@pytest.mark.smac
@pytest.mark.parametrize("value", REFUSED, ids=[repr(v) for v in REFUSED])
def test_refused_value_does_not_read_back_through_smac(read_back_pcs, value):
    # SMAC, handed it, stops or reads another value
    assert read_back_pcs[(value, True)] != as_read(value)


@pytest.mark.parametrize("made, message", [
    (box(["x", "y"], "é"), "The value 'é' of _0_0__mode holds " + OTHER),
    (box(["x", "y"], "x", "[y]"), "The condition value '[y]' of _1_0__level holds " + OTHER),
], ids=["default", "condition value"])
def test_default_and_condition_value_smac_cannot_read_refused(made, message):
    with pytest.raises(ValueError) as info:
        SMACScenario(plain, limits(), "runtime", global_cfg=[made])
    assert info.value.args[0] == message + ", which SMAC's parameter file cannot hold"


OPTIONS_READ_BACK = """
import json, sys
from smac.utils.io.input_reader import InputReader
print(json.dumps(InputReader().read_scenario_file(sys.argv[1])))
"""


@pytest.mark.smac
def test_held_options_read_back_through_smac(tmp_path, monkeypatch):
    python = require_smac_python()
    # what the scenario file holds beside "=", "#" and line breaks: a blank
    # inside a value, commas, quotes, braces, brackets
    options = {"output_dir": "/tmp/my runs,{a}'b'", "wallclock_limit": 3.5, "deterministic": True,
               "intensification_percentage": 1e-05, "instance_order": "[1, 2]", "runcount_limit": 3}
    scenario = SMACScenario(plain, limits(), "runtime", global_cfg=[Holdable], **options)
    monkeypatch.chdir(tmp_path)
    scenario.generate_scenario("runs", log=False)
    done = subprocess.run([python, "-c", OPTIONS_READ_BACK, "runs/scenario.txt"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    read = json.loads(done.stdout.splitlines()[-1])
    assert read == {"algo": "runs/wrapper.sh", "paramfile": "runs/params.pcs",
                    "train_inst_fn": "runs/instances.txt",
                    **{name: str(value) for name, value in options.items()},
                    "memory_limit": "2048", "run_obj": "runtime", "cost_for_crash": "2147483647.0",
                    "cutoff": "60"}


SQUEEZED = [
    # the review's case: SMAC would have written into "/tmp/my out"
    ("/tmp/my  out", "two blanks in a row"),
    ("my\tout", "a tab"),
    ("my\u00a0out", "a white space other than a blank"),
    ("my\u3000out", "a white space other than a blank"),
    (" out", "a blank at its start or end"),
    ("out ", "a blank at its start or end"),
    ("\tmy  out ", "a tab, two blanks in a row and a blank at its start or end"),
]


@pytest.mark.parametrize("value, held", SQUEEZED)
def test_option_value_squeezed_by_smac_refused(value, held):
    with pytest.raises(ValueError) as info:
        SMACScenario(plain, limits(), "runtime", global_cfg=[Holdable], output_dir=value)
    assert info.value.args[0] == ("The value " + repr(value) + " of output_dir holds " + held
                                  + ", which SMAC's scenario file cannot hold")


def test_own_option_values_squeezed_by_smac_refused():
    with pytest.raises(ValueError, match="^The value ' 5' of cutoff holds a blank at its start or end"):
        SMACScenario(plain, limits(), "runtime", global_cfg=[Holdable], cutoff=" 5")


HELD_VALUES = ["/tmp/my out", "a b c", "", "x,y", "'q'", '"d"', "{a}", "[1, 2]", "a\\b", "~/x", "ü ß",
               "-", True, None, 0, 3.5, 1e-05, -2]


@pytest.fixture(scope="module")
def read_back_options(tmp_path_factory):
    """Every held value as an option of one scenario, read back at once
    through SMAC's own scenario reader."""
    python = require_smac_python()
    base = tmp_path_factory.mktemp("held")
    options = {"held_" + str(i): value for i, value in enumerate(HELD_VALUES)}
    SMACScenario(plain, limits(), "runtime", global_cfg=[Holdable], **options).generate_scenario(
        str(base / "runs"), log=False)
    done = subprocess.run([python, "-c", OPTIONS_READ_BACK, str(base / "runs" / "scenario.txt")], cwd=base,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.smac
@pytest.mark.parametrize("i", range(len(HELD_VALUES)), ids=[repr(v) for v in HELD_VALUES])
def test_held_option_value_reads_back_through_smac(read_back_options, i):
    assert read_back_options["held_" + str(i)] == str(HELD_VALUES[i])
