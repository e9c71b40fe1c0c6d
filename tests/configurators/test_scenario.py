"""Building a tuning scenario: refusals in step order, classification, the
parameter index, configuring and casting, and the constraint tree."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from brantle.blackbox import DockerEnforcer, ExecutionConstraints, PythonBlackBox, RunSolver, SystemBlackBox
from brantle.tuning import Choice, Dict, Int, Real, ac
from brantle.tuning.basis import Condition
from brantle.tuning.configurators import GGAScenario, SMACScenario
from brantle.tuning.configurators.abstract_configurator import AbstractConfigurator
from brantle.tuning.configurators.entrypoint import tuning_execution


@ac
def fn(n: Int(0, 9, 1), opts: Dict({"max-depth": Int(1, 5, 3), "mode": Real(0.0, 1.0, 0.5)})):
    return n, opts


@ac
def other(x: Int(0, 3, 1)):
    return x


@ac
def same(x: Int(0, 3, 2)):
    return x


def plain(instance=None, seed=None):
    return instance


class Level(SystemBlackBox):
    config = {"level": Int(0, 4, 1)}


class Nothing(SystemBlackBox):
    config = {}


class OwnRun(SystemBlackBox):
    config = {"level": Int(0, 4, 1)}

    def run(self, *args, **kwargs):
        return None


class InheritsOwnRun(OwnRun):
    pass


class NotBB:
    pass


def rs(**limits):
    return ExecutionConstraints(RunSolver(), s_wall_time=10, **limits)


def build(entry=fn, global_cfg=(), constraints=None, run_obj="runtime", data_kwarg=None,
          seed_kwarg=None, quality_regex=None, input_data=None, cost_for_crash=10.0):
    return SMACScenario(entry, rs() if constraints is None else constraints, run_obj,
                        global_cfg=list(global_cfg), data_kwarg=data_kwarg, seed_kwarg=seed_kwarg,
                        quality_regex=quality_regex, input_data=input_data,
                        cost_for_crash=cost_for_crash)


def docker():
    # Bypasses the docker enforcer's own set-up: only its kind matters here.
    c = ExecutionConstraints.__new__(ExecutionConstraints)
    c.enforcer = DockerEnforcer.__new__(DockerEnforcer)
    return c


REFUSALS = [
    ("sysbb-without-data", dict(entry=Level), ValueError,
     "A SystemBlackBox entrypoint always requires input data to be passed"),
    ("sysbb-odd-kwarg", dict(entry=Level, input_data=["a"], data_kwarg="inst"), ValueError,
     "If entrypoint is a BlackBox (object or class) we expect to pass the data_kwarg instance as "
     "instance, not as inst\nPlease, set data_kwarg to None"),
    ("seed-kwarg-number", dict(seed_kwarg=3), ValueError, "Expected seed_kwarg to be None or a string"),
    ("data-without-kwarg", dict(input_data=["a"]), ValueError,
     "Either specify both input_data and data_kwarg or set them both to None"),
    ("kwarg-without-data", dict(data_kwarg="instance"), ValueError,
     "Either specify both input_data and data_kwarg or set them both to None"),
    ("tuple-data", dict(input_data=("a",), data_kwarg="i"), ValueError,
     "Expected Input Data to be None, or a list or a string"),
    ("empty-glob", dict(input_data="/nonexistent/**/*.cnf", data_kwarg="i"), ValueError,
     "Input data glob does not match any files. Check if input data parameter is correct"),
    # an invalid objective is reported before the enforcer is looked at
    ("objective-before-enforcer", dict(run_obj="Runtime", constraints=docker()), ValueError,
     "Unsupported value for 'run_obj': 'Runtime'. Supported values are 'runtime' or 'quality'"),
    ("quality-without-regex", dict(run_obj="quality"), ValueError,
     "Expected quality regex match if optimizing for quality"),
    ("plain-without-configurables", dict(entry=plain), ValueError,
     "No configurables provided.\nThis may because you missed the @ac decorator on your entrypoint "
     "or because you forgot to add your global configurables to the global_cfg list"),
    ("cost-not-number", dict(cost_for_crash=None), ValueError,
     "Expected the (maximum cost / cost for crash) to be a number"),
    ("empty-list", dict(input_data=[], data_kwarg="i"), ValueError, "No input data was provided"),
    ("mixed-types", dict(input_data=[1, 2.5], data_kwarg="i"), ValueError,
     "Mismatch types between input data elements"),
    ("bool-instances", dict(input_data=[True], data_kwarg="i"), TypeError,
     "Input data is expected to be an string, an int, or a float "),
    ("path-instances", dict(input_data=[Path("a.cnf")], data_kwarg="i"), TypeError,
     "Input data is expected to be an string, an int, or a float "),
    ("nothing-to-configure", dict(entry=plain, global_cfg=[Nothing], constraints=docker()), ValueError,
     "Nothing to configure. Did you add configurable parameters to your configurables?"),
    ("docker", dict(constraints=docker()), ValueError, "Enforcer must be Runsolver in a tuning scenario."),
    ("no-enforcer", dict(constraints=object()), AttributeError, "enforcer"),
]


@pytest.mark.parametrize("kwargs, kind, message", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_construction_refusals_in_step_order(kwargs, kind, message):
    with pytest.raises(kind) as info:
        build(**kwargs)
    text = info.value.args[0] if kind is not AttributeError else str(info.value)
    assert (message in text) if kind is AttributeError else text == message


CLASSIFICATION = [
    ("function-without-ac", dict(global_cfg=[plain]), "Function plain missing configurable decorator"),
    ("plain-class", dict(global_cfg=[NotBB]), "Class NotBB is not a blackbox class"),
    ("bb-object", dict(global_cfg=[Level(["echo"])]),
     "Received object blackbox " + str(Level) + " as configurable. This is not valid.\n"
     "You can only pass as configurables blackbox classes or configurable functions.\n"
     "You CAN pass blackbox objects as a configurable ENTRYPOINT. But not as an object in general"),
    ("number", dict(global_cfg=[3]),
     "Object 3 is neither of [a configurable function OR a blackbox class OR a blackbox object]"),
    ("entry-number", dict(entry=3),
     "Entrypoint of type <class 'int'> is neither of [a function OR a blackbox class OR a blackbox object]"),
    ("entry-plain-class", dict(entry=NotBB),
     "Entrypoint of type <class 'type'> is neither of [a function OR a blackbox class OR a blackbox object]"),
    ("entry-own-run-class", dict(entry=OwnRun, input_data=["a"]),
     "Overriding run method on the entrypoint system black box is not supported!"),
    ("entry-own-run-object", dict(entry=OwnRun(["echo"]), input_data=["a"]),
     "Overriding run method on the entrypoint system black box is not supported!"),
    ("entry-repeated", dict(global_cfg=[fn]),
     "Object fn is is repeated as global configuration becausethe entrypoint is made automatically "
     "configurable.\nPlease remove the entrypoint from the list of configurables"),
    ("configurable-repeated", dict(global_cfg=[other, Level, other]),
     "Object other is is repeated as global configuration.\nThat should not happen.\nIf you want to "
     "configure something depending on the context use a local configurable (CfgCall/CfgCls/CfgObj)."),
]


@pytest.mark.parametrize("kwargs, message", [c[1:] for c in CLASSIFICATION],
                         ids=[c[0] for c in CLASSIFICATION])
def test_classification_type_errors(kwargs, message):
    with pytest.raises(TypeError) as info:
        build(**kwargs)
    assert info.value.args[0] == message


def test_a_run_inherited_from_an_intermediate_class_is_not_seen():
    assert build(entry=InheritsOwnRun, input_data=["a"]).entrypoint is InheritsOwnRun
    # a system black box without declared configuration cannot be described
    with pytest.raises(TypeError, match="^Configuration not implemented on"):
        build(entry=SystemBlackBox(["echo"]), input_data=["a"])


class Lookalikes(SystemBlackBox):
    config = {"a-b": Int(0, 1, 0), "a.b": Int(0, 1, 1)}


def test_index_and_mangled_names():
    s = build(global_cfg=[Level, same])
    assert list(s.reverse_index_lookup.items()) == [
        ("_0_0__n", "0:SEP:n"),
        ("_1_0__opts__max_depth", "0:SEP:opts:SEP:max-depth"),
        ("_2_0__opts__mode", "0:SEP:opts:SEP:mode"),
        ("_3_1__level", "1:SEP:level"),
        ("_4_2__x", "2:SEP:x"),
    ]
    assert s._get_mangle_name() == {v: k for k, v in s.reverse_index_lookup.items()}
    assert list(s._generate_params_to_config()) == list(s.reverse_index_lookup)
    assert isinstance(s.entrypoint, PythonBlackBox) and s.global_cfg == [fn, Level, same]
    assert s.runnables == {0: s.entrypoint}
    assert s.scenario_entrypoint is tuning_execution and s._scenario_dir is None
    assert s.at_creation_cwd == os.getcwd()
    assert AbstractConfigurator._safe_python_id("0:SEP:a.b c-é_d") == "0__a_b_c___d"
    # names that differ only outside the safe characters stay apart
    assert list(build(entry=plain, global_cfg=[Lookalikes]).reverse_index_lookup.items()) == [
        ("_0_0__a_b", "0:SEP:a-b"), ("_1_0__a_b", "0:SEP:a.b")]


def test_plain_function_entry_with_global_configurable():
    s = build(entry=plain, global_cfg=[Level])
    assert s.global_cfg == [Level] and s.entrypoint.fn is plain
    assert list(s.reverse_index_lookup) == ["_0_0__level"]
    assert s.input_data == ["filler"] and s.input_type_name == "str"


def test_system_black_box_entry_keyword_names():
    s = build(entry=Level, input_data=[1, 2])
    assert (s.data_kwarg, s.seed_kwarg, s.input_type_name) == ("instance", "seed", "int")
    assert AbstractConfigurator.get_entrypoint_kwargs(fn, "x", None, None) == ("x", None)


def test_instance_glob(tmp_path):
    (tmp_path / "d" / "e").mkdir(parents=True)
    for name in ("a.cnf", "d/b.cnf", "d/e/c.cnf", "d/skip.txt"):
        (tmp_path / name).write_text("")
    (tmp_path / "d" / "dir.cnf").mkdir()
    (tmp_path / "link.cnf").symlink_to(tmp_path / "a.cnf")
    s = build(input_data=str(tmp_path) + "/**/*.cnf", data_kwarg="instance")
    assert sorted(s.input_data) == sorted(
        [str(tmp_path / "a.cnf")] * 2 + [str(tmp_path / "d/b.cnf"), str(tmp_path / "d/e/c.cnf")])
    data = ["x"]
    s = build(input_data=data, data_kwarg="instance")
    data.append("y")
    assert s._get_instances() == ["x"] and s._get_instances() is not s.input_data


def test_abstract_configurator_cannot_be_built():
    with pytest.raises(TypeError):
        AbstractConfigurator("smac", fn, [], rs(), "runtime", None, None, None, cost_max=1)


@pytest.mark.parametrize("kind, value, expected", [
    ("integer", "5", 5), ("integer", 5.7, 5), ("integer", " -3 ", -3),
    ("real", "1e-3", 0.001), ("real", 2, 2.0),
    ("categorical", 3, "3"), ("ordinal", "mid", "mid"),
    ("bool", "True", True), ("bool", "False", False),
])
def test_cast_table(kind, value, expected):
    cast = AbstractConfigurator.cast_params({"p": value}, {"p": {"type": kind}})["p"]
    assert cast == expected and type(cast) is type(expected)


@pytest.mark.parametrize("kind, value, error, message", [
    ("integer", "5.0", ValueError, None),
    ("bool", "true", ValueError, "Unexpected boolean value: true"),
    ("bool", True, ValueError, "Unexpected boolean value: True"),
    ("nope", "1", KeyError, None),
])
def test_cast_refusals(kind, value, error, message):
    with pytest.raises(error) as info:
        AbstractConfigurator.cast_params({"p": value}, {"p": {"type": kind}})
    if message:
        assert info.value.args[0] == message


def test_cast_nested_keeps_shape():
    params = {"n": {"type": "integer"}, "opts": {"d": {"type": "integer"}, "m": {"type": "categorical"}}}
    assert AbstractConfigurator.cast_params({"opts": {"m": 1, "d": "3"}, "n": "5"}, params) == \
        {"opts": {"m": "1", "d": 3}, "n": 5}


CONFIGURE_SCRIPT = r"""
import sys
from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.tuning import Int, ac
from brantle.tuning.configurators import SMACScenario

@ac
def fn(n: Int(0, 9, 1)):
    return n

class A(SystemBlackBox):
    config = {"level": Int(0, 4, 1), "width": Int(0, 9, 2)}
    def __init__(self):
        super().__init__(["echo"])

class B(SystemBlackBox):
    config = {"level": Int(0, 4, 1)}
    def __init__(self):
        super().__init__(["echo"])

s = SMACScenario(fn, ExecutionConstraints(RunSolver(), s_wall_time=5), "runtime", global_cfg=[A, B])
s.configure({"0:SEP:n": "5", "_1_:SEP:level": "3", "1:SEP:width": 7, "2:SEP:level": "2"})
s.configure({"1:SEP:level": "4"})
# a plain system black box still builds, and no default leaked between classes
plain = SystemBlackBox(["echo"])
print(fn(), A().configured, B().configured, plain.configured)
try:
    s.configure({"0:SEP:n": "1", "1:SEP:nope": "1"})
except KeyError as e:
    print("KeyError", e.args[0], fn())
"""


def test_configure_in_a_process_of_its_own(tmp_path):
    done = subprocess.run([sys.executable, "-c", CONFIGURE_SCRIPT], capture_output=True, text=True,
                          timeout=60, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "5 {'level': 4, 'width': 7} {'level': 2} {}",
        "KeyError nope 1",
    ]


def test_configure_refusals():
    s = build(global_cfg=[Level])
    with pytest.raises(IndexError):
        s.configure({"5:SEP:x": "1"})
    with pytest.raises(ValueError):
        s.configure({"a:SEP:x": "1"})
    with pytest.raises(TypeError, match="^Argument config should be a dict$"):
        s.configure([])
    assert s.configure({}) is None


# ------------------------------------------------------------ constraint tree

@ac
def nested(a: Choice(Int(1, 3, 2), Choice(Int(0, 1, 0), Real(0.0, 1.0, 0.5), default=Int(0, 1, 0)),
                     default=Int(1, 3, 2))):
    return a


def conditioned(conditions):
    """A black-box class declaring `conditions` between its parameters a, b
    and x; made at module level so that scenarios holding it pickle."""
    children = {c.child: {} for c in conditions}

    def get_constraints(cls):
        return {"___self": list(conditions), **children}

    name = "Conditioned%d" % len([n for n in globals() if n.startswith("Conditioned")])
    cls = type(name, (SystemBlackBox,), {
        "config": {n: Int(0, 1, 0) for n in ("a", "b", "x")},
        "get_constraints": classmethod(get_constraints),
        "__module__": __name__,
    })
    globals()[name] = cls
    return cls


def test_tree_of_nested_choices():
    s = build(entry=nested)
    by_param, by_child = s._generate_constraints_tree()
    outer, inner = "_0_0__a__choice", "_2_0__a__option1__choice"
    assert [c.child for c in by_param[outer]] == [
        "_1_0__a__option0", inner, "_3_0__a__option1__option0", "_4_0__a__option1__option1"]
    assert by_child == {
        "_1_0__a__option0": Condition("_1_0__a__option0", outer, "0"),
        inner: Condition(inner, outer, "1"),
        "_3_0__a__option1__option0": Condition("_3_0__a__option1__option0", inner, "0"),
        "_4_0__a__option1__option1": Condition("_4_0__a__option1__option1", inner, "1"),
    }
    assert s._generate_constraints_tree() == (by_param, by_child)


TREE_ERROR = ("Configurators generally do not support recursive constraints.\n"
              "Constraints have to form a tree. i.e Choice cannot become self recursive")


@pytest.mark.parametrize("conditions", [
    [Condition("x", "a", "1"), Condition("x", "b", "1")],   # two unrelated parents
    [Condition("x", "a", "0"), Condition("x", "a", "1")],   # one parent, two values
])
def test_tree_error(conditions, tmp_path):
    s = build(entry=plain, global_cfg=[conditioned(conditions)])
    with pytest.raises(ValueError) as info:
        s.generate_scenario(tmp_path / "s", log=False)
    assert info.value.args[0] == TREE_ERROR
    # the instance file was written before the error, and went with the rest
    assert list(tmp_path.iterdir()) == []


def test_self_condition_writes_no_parameter_file(tmp_path):
    s = build(entry=plain, global_cfg=[conditioned([Condition("x", "x", "1")])])
    with pytest.raises(IndexError):
        s.generate_scenario(tmp_path / "s", log=False)
    assert not (tmp_path / "s" / "params.pcs").exists()


def test_two_cycle_passes_the_tree_but_not_gga(tmp_path):
    cls = conditioned([Condition("a", "b", "1"), Condition("b", "a", "1")])
    build(entry=plain, global_cfg=[cls]).generate_scenario(tmp_path / "s", log=False)
    assert (tmp_path / "s" / "params.pcs").read_text().splitlines()[-2:] == [
        "_0_0__a | _1_0__b == '1'", "_1_0__b | _0_0__a == '1'"]
    g = GGAScenario(plain, rs(), "runtime", 1, 0, 10, global_cfg=[cls])
    with pytest.raises(ValueError, match=r"^Expected to generate parameter nodes\. Are Choices recursive\?$"):
        g.generate_scenario(tmp_path / "g", log=False)
    assert not (tmp_path / "g" / "conf.xml").exists()
