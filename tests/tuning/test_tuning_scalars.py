"""The parameter base and the scalar kinds: domains, defaults, params dicts,
equality, rebuilding, and the package's surface."""
import subprocess
import sys

import pytest

import brantle.tuning
from brantle.tuning import basis
from brantle.tuning.basis import (Bool, Categorical, CfgCall, CfgCls, CfgObj, Choice, Dict, Int, NamedChoice,
                                  Parameter, Real)


class MyInt(Int):
    pass


@pytest.mark.parametrize("build, message", [
    (lambda: Int(0, 10, 11), "Default parameter value: 11 is not in the accepted domain for Int"),
    (lambda: Int(0, 10, 5.0), "Default parameter value: 5.0 is not in the accepted domain for Int"),
    (lambda: Int(10, 0, 5), "Default parameter value: 5 is not in the accepted domain for Int"),
    (lambda: Real(0.0, 1.0, "0.5"), "Default parameter value: 0.5 is not in the accepted domain for Real"),
    (lambda: Bool(1), "Default parameter value: 1 is not in the accepted domain for Bool"),
    (lambda: Categorical(), "Categoricals are not allowed without options"),
    (lambda: Categorical("A", 1, 2), "Categorical can only have strings as options"),
    (lambda: Categorical("A", "B", default="C"),
     "Default parameter value: C is not in the accepted domain for Categorical"),
    (lambda: MyInt(0, 1, 5), "Default parameter value: 5 is not in the accepted domain for MyInt"),
])
def test_constructors_refuse_bad_declarations(build, message):
    with pytest.raises(ValueError) as error:
        build()
    assert str(error.value) == message


@pytest.mark.parametrize("param", [Int(0, 10, 0), Int(-10, 10, -10), Int(-10, 10, 10), Bool(False), Real(0, 1, 0),
                                   Categorical("A", "B", default="B")])
def test_falsy_and_boundary_defaults_are_real_defaults(param):
    assert param.get_params()["default"] == param.default
    assert param.get_params()["default"] is not None


@pytest.mark.parametrize("param, item, expected", [
    (Int(-10, 10), -10, True),
    (Int(-10, 10), 10, True),
    (Int(-10, 10), 11, False),
    (Int(-10, 10), -11, False),
    (Int(0, 10), True, True),
    (Int(0, 10), 5.0, False),
    (Int(0, 10), "5", False),
    (Int(10, 0), 5, False),
    (Real(0.0, 1.0), 1, True),
    (Real(0.0, 1.0), 0.5, True),
    (Real(0.0, 1.0), 1.5, False),
    (Real(0.0, 1.0), "0.5", False),
    (Bool(), True, True),
    (Bool(), False, True),
    (Bool(), 1, False),
    (Bool(), "True", False),
    (Categorical("A", "B"), "A", True),
    (Categorical("A", "B"), "C", False),
    (Categorical("1", "2"), 1, False),
])
def test_in_domain(param, item, expected):
    assert param.in_domain(item) is expected


def test_in_domain_lets_a_failed_comparison_through():
    with pytest.raises(TypeError):
        Int("a", "z").in_domain(1)


@pytest.mark.parametrize("param, params", [
    (Int(0, 10, 3), {"type": "integer", "domain": [0, 10], "default": 3}),
    (Int(0, 10), {"type": "integer", "domain": [0, 10], "default": None}),
    (Real(0.1, 4.8, 1.0), {"type": "real", "domain": [0.1, 4.8], "default": 1.0}),
    (Bool(True), {"type": "bool", "domain": ["True", "False"], "default": True}),
    (Categorical("A", "B", "A", default="A"), {"type": "categorical", "domain": ["A", "B", "A"], "default": "A"}),
])
def test_params_dict(param, params):
    described = param.get_params_dict()
    assert described == params
    assert list(described) == ["type", "domain", "default"]
    assert type(described["default"]) is type(params["default"])
    # A caller may change what it was given without changing the parameter.
    described["domain"].append("x")
    assert param.get_params_dict() == params


def test_get_params_refuses_a_missing_default_until_one_is_injected():
    param = Int(0, 10)
    with pytest.raises(ValueError) as error:
        param.get_params()
    assert str(error.value) == "Parameter: Int should have a default value"
    param.inject(5)
    assert param.get_params() == {"type": "integer", "domain": [0, 10], "default": 5}


def test_inject_replaces_the_constructor_default_after_its_own_check():
    param = Int(0, 10, 3)
    param.inject(7)
    assert param.default == 7
    with pytest.raises(ValueError) as error:
        param.inject(11)
    assert str(error.value) == "Default parameter value: 11 is not in the accepted domain for Int"
    assert param.default == 7
    empty = Int(10, 0)
    with pytest.raises(ValueError):
        empty.inject(5)
    assert empty.default is None


@pytest.mark.parametrize("param", [Int(0, 1), Real(0, 1), Bool(), Categorical("A"), Dict({}), Choice(Int(0, 1, 0)),
                                   NamedChoice({"a": Int(0, 1, 0)})])
def test_inject_none_is_refused_by_every_kind(param):
    with pytest.raises(ValueError) as error:
        param.inject(None)
    assert str(error.value) == "Default Parameter value can never be None"


def test_a_kind_without_defaults_takes_one_injection_and_never_shows_it():
    group = Dict({"a": Int(0, 1, 0)})
    group.inject({"a": 1})
    assert group.default == {"a": 1}
    assert group.get_params() == {"a": {"type": "integer", "domain": [0, 1], "default": 0}}
    with pytest.raises(ValueError) as error:
        group.inject({"a": 0})
    assert str(error.value) == "Parameter: Dict should not have a default value"
    assert group.default == {"a": 1}


@pytest.mark.parametrize("a, b, expected", [
    (Categorical("A", "B", "A", default="A"), Categorical("B", "A", default="A"), True),
    (Categorical("A", "B", "A", default="A"), Categorical("A", "B", default="B"), False),
    (Categorical("A", "B", default="A"), Categorical("A", "C", default="A"), False),
    (Int(0, 1, 1), Int(0, 1, 1), True),
    (Int(0, 1, 1), Int(0, 1, 0), False),
    (Int(0, 1, 1), Int(0, 2, 1), False),
    (Int(0, 1, 1), Real(0, 1, 1), False),
    (Real(0, 1, 1), Int(0, 1, 1), False),
    (Real(0.0, 1.0, 0.5), Real(0.0, 1.0, 0.5), True),
    (Bool(True), Bool(True), True),
    (Bool(True), Bool(False), False),
    (Bool(True), True, False),
    (Int(0, 1, 1), MyInt(0, 1, 1), True),
])
def test_equality(a, b, expected):
    assert (a == b) is expected


def test_parameters_are_not_hashable_and_the_base_is_abstract():
    for param in (Int(0, 1), Real(0, 1), Bool(), Categorical("A"), Dict({}), Choice(Int(0, 1, 0))):
        with pytest.raises(TypeError):
            hash(param)
    with pytest.raises(TypeError):
        Parameter()


@pytest.mark.parametrize("kind, expected", [
    (Int, True), (Real, True), (Bool, True), (Categorical, True), (Choice, True), (NamedChoice, True),
    (Dict, False), (CfgCall, False), (CfgCls, False), (CfgObj, False),
])
def test_has_default_is_a_class_constant(kind, expected):
    assert kind.has_default is expected


@pytest.mark.parametrize("param", [Int(-3, 8, 2), Real(0.1, 4.8, 1.0), Bool(False),
                                   Categorical("x", "y", "z", default="y")])
def test_from_params_dict_rebuilds_an_equal_parameter(param):
    rebuilt = type(param).from_params_dict(param.get_params())
    assert type(rebuilt) is type(param) and rebuilt == param
    if isinstance(param, Categorical):
        assert rebuilt.options == param.options


@pytest.mark.parametrize("rebuild, params, error", [
    (Bool.from_params_dict, {"default": True}, None),
    (Bool.from_params_dict, {"type": "bool", "domain": [False, True], "default": False}, None),
    (Int.from_params_dict, {"domain": [0, 2, 9], "default": 1}, None),
    (Int.from_params_dict, {"type": "integer", "domain": [0, 2]}, KeyError),
    (Int.from_params_dict, {"default": 1}, KeyError),
    (Real.from_params_dict, {"domain": [0.5], "default": 0.5}, IndexError),
    (Categorical.from_params_dict, {"default": "a"}, KeyError),
    (Int.from_params_dict, {"domain": [0, 2], "default": 3}, ValueError),
])
def test_from_params_dict_reads_domain_and_default_only(rebuild, params, error):
    if error is None:
        assert rebuild(params).default == params["default"]
    else:
        with pytest.raises(error):
            rebuild(params)


def test_scalar_instantiate_passes_the_value_through_and_constraints_are_empty():
    param = Int(0, 10, 1)
    value = "7"
    assert param.instantiate(value) is value
    first, second = param.get_constraints(), Categorical("A", default="A").get_constraints()
    assert first == {} and second == {} and first is not param.get_constraints()


def test_module_constants():
    assert basis.NAMESPACE_SEPARATOR == ":SEP:"
    assert basis.Condition._fields == ("child", "param", "value")
    child, param, value = basis.Condition("option0", "choice", "0")
    assert (child, param, value) == ("option0", "choice", "0")
    assert basis.RESERVERD_WORDS == {"choice", "type", "named_choice"}
    assert list(basis._PARAMS_TO_OBJ.items()) == [("integer", Int), ("categorical", Categorical), ("bool", Bool),
                                                   ("real", Real)]


def _in_fresh_interpreter(code):
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=True)
    return out.stdout.strip()


def test_package_surface():
    exported = ["config_str_to_dict", "ac", "get_params_as_obj", "Int", "Real", "Bool", "Choice", "NamedChoice",
                "Parameter", "Dict", "CfgCall", "CfgObj", "CfgCls", "Categorical"]
    for name in exported:
        assert getattr(brantle.tuning, name) is getattr(basis, name)
    # In a fresh process: other tests may have loaded the configurators,
    # which would add that submodule to the package.
    public = _in_fresh_interpreter(
        "import sys, brantle.tuning as t; "
        "print(sorted(n for n in vars(t) if not n.startswith('_')), 'brantle.tuning.configurators' in sys.modules)")
    assert public == str(sorted(exported + ["basis"])) + " False"


def test_loading_basis_loads_no_other_package_module():
    loaded = _in_fresh_interpreter(
        "import sys, brantle.tuning.basis; "
        "print(sorted(m for m in sys.modules if m == 'brantle' or m.startswith('brantle.')))")
    assert loaded == "['brantle', 'brantle.tuning', 'brantle.tuning.basis']"
