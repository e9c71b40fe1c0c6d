"""Flattening parameters and conditions, rebuilding nested configurations and
parameter objects."""
import inspect

import pytest

from brantle.tuning import ac, config_str_to_dict, get_params_as_obj
from brantle.tuning.basis import (Bool, Categorical, Choice, Condition, Dict, Int, NamedChoice, Real,
                                  _check_if_terminal, _config_flatten, _constraints_flatten, config_flatten,
                                  constraints_flatten, get_constraints_target, get_params_target, merge_dict_rec)


def term(kind, domain, default):
    return {"type": kind, "domain": domain, "default": default}


def worked_example():
    first = Int(1, 5, 2)

    @ac
    def tuned(instance, *, alpha: Real(0.0, 1.0) = 0.5,
              solver: Choice(first, Dict({"restarts": Bool(True)}), default=first)):
        return alpha, solver

    return tuned


def test_worked_example_flattens_in_walk_order():
    flat = config_flatten(worked_example())
    assert list(flat.items()) == [
        ("alpha", term("real", [0.0, 1.0], 0.5)),
        ("solver:SEP:choice", term("categorical", ["0", "1"], "0")),
        ("solver:SEP:option0", term("integer", [1, 5], 2)),
        ("solver:SEP:option1:SEP:restarts", term("bool", ["True", "False"], True)),
    ]


def test_worked_example_conditions_under_a_namespace():
    assert constraints_flatten(worked_example(), "0") == [
        Condition("0:SEP:solver:SEP:option0", "0:SEP:solver:SEP:choice", "0"),
        Condition("0:SEP:solver:SEP:option1:SEP:restarts", "0:SEP:solver:SEP:choice", "1"),
    ]


def test_worked_example_configuration_comes_back_nested_and_selects_the_alternative():
    flat = {"alpha": 0.25, "solver:SEP:choice": "1", "solver:SEP:option0": 3,
            "solver:SEP:option1:SEP:restarts": False}
    nested = config_str_to_dict(flat)
    assert nested == {"alpha": 0.25, "solver": {"option1": {"restarts": False}, "option0": 3, "choice": "1"}}
    assert list(nested) == ["alpha", "solver"]
    assert list(nested["solver"]) == ["option1", "option0", "choice"]
    fn = worked_example()
    fn._global_cnfg_fn.configure_default(nested)
    assert fn(None) == (0.25, {"restarts": False})


def test_worked_example_rebuilds_its_parameters():
    rebuilt = get_params_as_obj(get_params_target(worked_example()))
    assert list(rebuilt) == ["alpha", "solver"]
    assert rebuilt["alpha"] == Real(0.0, 1.0, 0.5)
    solver = rebuilt["solver"]
    assert solver == Choice(Int(1, 5, 2), Dict({"restarts": Bool(True)}))
    assert solver.default is solver.choices[0]


def test_named_choice_flattening():
    @ac
    def fn(mode: NamedChoice({"greedy": Int(0, 3, 1), "random": Real(0, 1, 0.5)}, "random")):
        return mode

    assert list(config_flatten(fn)) == ["mode:SEP:named_choice", "mode:SEP:greedy", "mode:SEP:random"]
    assert constraints_flatten(fn, "2") == [
        Condition("2:SEP:mode:SEP:greedy", "2:SEP:mode:SEP:named_choice", "greedy"),
        Condition("2:SEP:mode:SEP:random", "2:SEP:mode:SEP:named_choice", "random"),
    ]
    assert fn() == {"random": 0.5}


def test_a_choice_inside_an_alternative_guards_every_terminal_then_adds_its_own():
    @ac
    def fn(*, n: Int(0, 9) = 1, c: Choice(Bool(True), Choice(Int(0, 3, 1), Real(0, 1, 0.5), default=Int(0, 3, 1)),
                                      default=Bool(True))):
        return n, c

    assert list(config_flatten(fn)) == ["n", "c:SEP:choice", "c:SEP:option0", "c:SEP:option1:SEP:choice",
                                        "c:SEP:option1:SEP:option0", "c:SEP:option1:SEP:option1"]
    assert constraints_flatten(fn, "1") == [
        Condition("1:SEP:c:SEP:option0", "1:SEP:c:SEP:choice", "0"),
        Condition("1:SEP:c:SEP:option1:SEP:choice", "1:SEP:c:SEP:choice", "1"),
        Condition("1:SEP:c:SEP:option1:SEP:option0", "1:SEP:c:SEP:choice", "1"),
        Condition("1:SEP:c:SEP:option1:SEP:option1", "1:SEP:c:SEP:choice", "1"),
        Condition("1:SEP:c:SEP:option1:SEP:option0", "1:SEP:c:SEP:option1:SEP:choice", "0"),
        Condition("1:SEP:c:SEP:option1:SEP:option1", "1:SEP:c:SEP:option1:SEP:choice", "1"),
    ]


def test_scalar_arguments_flatten_to_bare_names_without_conditions():
    @ac
    def fn(b: Bool() = False, a: Int(0, 9) = 1, *, m: Categorical("x", "y") = "y"):
        return a, b, m

    assert list(config_flatten(fn)) == ["b", "a", "m"]
    assert constraints_flatten(fn, "0") == []
    assert get_constraints_target(fn) == {"b": {}, "a": {}, "m": {}}


def test_flat_values_are_the_nested_terminals_themselves():
    leaf = term("integer", [0, 1], 0)
    assert _config_flatten({"g": {"x": leaf}}, ["ns"])["ns:SEP:g:SEP:x"] is leaf
    assert _config_flatten(leaf, []) == {"": leaf}


@pytest.mark.parametrize("d, expected", [
    (term("integer", [0, 2], 1), True),
    (term("integer", (0, 2), 1), True),
    ({"type": "integer", "domain": [0, 2], "default": 1, "extra": 0}, False),
    (term("categorical", "ab", "a"), False),
    (term(1, [0, 2], 1), False),
    ({"type": "integer", "domain": [0, 2], "dflt": 1}, False),
    ({"type": "integer", "domain": [0, 2]}, False),
])
def test_terminal_test(d, expected):
    assert _check_if_terminal(d) is expected


def test_flattening_failures():
    with pytest.raises(TypeError):
        _check_if_terminal(5)
    with pytest.raises(TypeError):
        _config_flatten({"x": 5}, [])
    with pytest.raises(AttributeError):      # a fourth key makes it a map, walked one level down
        _config_flatten({"x": {"type": "integer", "domain": [0, 1], "default": 0, "extra": 1}}, [])


def test_conditions_for_an_unknown_member_are_refused_and_stacks_are_restored():
    stack = ["0"]
    constraints = {"c": Choice(Int(0, 1, 0), Bool(True), default=Bool(True)).get_constraints()}
    params = {"c": Choice(Int(0, 1, 0), Bool(True), default=Bool(True)).get_params()}
    assert len(_constraints_flatten(constraints, params, stack)) == 2 and stack == ["0"]
    with pytest.raises(ValueError) as error:
        _constraints_flatten({"a": {}, "y": {"z": {}}}, {"a": term("integer", [0, 1], 0)}, ["0"])
    assert str(error.value) == ("Got namespace constraint for y, but it was not available in the parameters. "
                                "Stack: ['0']")


# --- config_str_to_dict and merge_dict_rec --------------------------------------

@pytest.mark.parametrize("flat, nested", [
    ({}, {}),
    ({"a:SEP:x": 1, "a:SEP:y": 2}, {"a": {"y": 2, "x": 1}}),
    ({"a:SEP:b:SEP:c": 1}, {"a": {"b": {"c": 1}}}),
    ({"a:SEP:": 1}, {"a": {"": 1}}),
    ({"t": 1, "a:SEP:b:SEP:x": 2, "u": 3, "a:SEP:b:SEP:y": 4, "a:SEP:z": 5},
     {"t": 1, "a": {"z": 5, "b": {"y": 4, "x": 2}}, "u": 3}),
])
def test_config_str_to_dict(flat, nested):
    copy = dict(flat)
    result = config_str_to_dict(flat)
    assert result == nested and flat == copy and result is not flat

    def orders(d):
        return [list(d)] + [o for v in d.values() if isinstance(v, dict) for o in orders(v)]

    assert orders(result) == orders(nested)


@pytest.mark.parametrize("flat, error, message", [
    ({"a:SEP:x": 1, "a": 2}, ValueError, "Unexpected nested configuration"),
    ({"a": 2, "a:SEP:x": 1}, TypeError,
     "merge_dict_rec expects dictionaries, but found (<class 'dict'>, <class 'int'>)"),
    ({"a:SEP:b": 1, "a:SEP:b:SEP:c": 2}, TypeError, None),
    ([("a", 1)], TypeError, "Argument config should be a dict"),
    (None, TypeError, "Argument config should be a dict"),
])
def test_config_str_to_dict_refusals(flat, error, message):
    with pytest.raises(error) as raised:
        config_str_to_dict(flat)
    if message is not None:
        assert str(raised.value) == message


def test_merge_dict_rec():
    a, b = {"x": {"p": 1}}, {"x": {"q": 2}, "y": 3}
    merged = merge_dict_rec(a, b)
    assert merged == {"x": {"p": 1, "q": 2}, "y": 3} and list(merged) == ["x", "y"]
    assert a == {"x": {"p": 1}} and b == {"x": {"q": 2}, "y": 3}
    with pytest.raises(TypeError) as error:
        merge_dict_rec({"x": 1}, {"x": 2})
    assert str(error.value) == "merge_dict_rec expects dictionaries, but found (<class 'int'>, <class 'int'>)"
    with pytest.raises(TypeError):
        merge_dict_rec([], {})


# --- get_params_as_obj ----------------------------------------------------------

def test_a_configuration_dictionary_rebuilds_its_inner_parameters():
    rebuilt = get_params_as_obj({"params": {"n": term("integer", [0, 2], 1),
                                            "flag": term("bool", [False, True], True),
                                            "rate": term("real", [0.0, 1.0], 0.5)}})
    assert rebuilt == {"n": Int(0, 2, 1), "flag": Bool(True), "rate": Real(0.0, 1.0, 0.5)}
    assert get_params_as_obj({"params": {}}) == {}


def test_params_is_a_shortcut_only_as_the_first_entry():
    group = {"a": term("integer", [0, 2], 1)}
    rebuilt = get_params_as_obj({"x": group, "params": group})
    assert rebuilt == {"x": Dict({"a": Int(0, 2, 1)}), "params": Dict({"a": Int(0, 2, 1)})}


@pytest.mark.parametrize("d, error, message", [
    ({"g": {"a": term("integer", [0, 2], 1)}, "n": 5}, ValueError,
     "Cannot unserialize description to parameter\nDescription: "
     "{'g': {'a': {'type': 'integer', 'domain': [0, 2], 'default': 1}}, 'n': 5} on g"),
    ({"g": {"a": term("integer", [0, 2], 1)}, 1: {}}, ValueError, None),
    ({"g": {"x": 5}}, TypeError, None),
    ({"n": 5}, TypeError, None),
    ({"n": Int(0, 1, 0)}, TypeError, None),
    ({"n": term("ordinal", [0, 2], 1)}, KeyError, None),
    ({"n": term("integer", [0, 2], 3)}, ValueError, "Default parameter value: 3 is not in the accepted domain for Int"),
])
def test_get_params_as_obj_refusals(d, error, message):
    with pytest.raises(error) as raised:
        get_params_as_obj(d)
    if message is not None:
        assert str(raised.value) == message
    if error is ValueError and message is None:
        assert str(raised.value).startswith("Cannot unserialize description to parameter\nDescription: ")


ANNOTATIONS = {
    "scalars": lambda: {"i": Int(-3, 3, 0), "r": Real(0.5, 2.5, 1.5), "b": Bool(False),
                        "c": Categorical("x", "y", default="y")},
    "dict": lambda: {"d": Dict({"h": Int(3, 10, 7), "w": Int(1, 8, 6), "inner": Dict({"on": Bool(True)})})},
    "choice": lambda: {"c": Choice(Int(1, 5, 2), Dict({"r": Bool(True)}), Real(0, 1, 0.3), default=Real(0, 1, 0.3))},
    "named_choice": lambda: {"m": NamedChoice({"greedy": Int(0, 3, 1),
                                               "random": Dict({"p": Real(0, 1, 0.5)})}, "random")},
}


def configurable_with(annotations):
    def fn(**kwargs):
        return kwargs

    fn.__signature__ = inspect.Signature(
        [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, annotation=param)
         for name, param in annotations.items()])
    return ac(fn)


@pytest.mark.parametrize("kind", list(ANNOTATIONS))
def test_round_trips(kind):
    annotations = ANNOTATIONS[kind]()
    fn = configurable_with(annotations)
    # nested parameters -> params dicts -> parameters
    assert get_params_as_obj(get_params_target(fn)) == annotations
    # nested -> flat -> nested again, through the namespaced keys
    flat = config_flatten(fn)
    assert get_params_as_obj(config_str_to_dict(flat)) == annotations
    # the defaults, flattened and rebuilt, are what the function receives
    defaults = config_str_to_dict({key: params["default"] for key, params in flat.items()})
    expected = {name: param.instantiate(defaults[name]) for name, param in annotations.items()}
    assert fn() == expected


@pytest.mark.parametrize("flat, expected", [
    ({"c:SEP:choice": "1", "c:SEP:option1:SEP:r": False}, {"c": {"r": False}}),
    ({"c:SEP:choice": "2", "c:SEP:option2": 0.9}, {"c": 0.9}),
    ({"m:SEP:named_choice": "greedy", "m:SEP:greedy": 3}, {"m": {"greedy": 3}}),
    ({"m:SEP:named_choice": "random", "m:SEP:random:SEP:p": 0.1}, {"m": {"random": {"p": 0.1}}}),
    ({"d:SEP:h": 4, "d:SEP:inner:SEP:on": False}, {"d": {"h": 4, "w": 6, "inner": {"on": False}}}),
])
def test_a_chosen_flat_configuration_reaches_the_function(flat, expected):
    annotations = {**ANNOTATIONS["choice"](), **ANNOTATIONS["named_choice"](), **ANNOTATIONS["dict"]()}
    fn = configurable_with(annotations)
    record = fn._global_cnfg_fn
    full = {key: params["default"] for key, params in config_flatten(fn).items()}
    full.update(flat)
    record.configure_default(config_str_to_dict(full))
    received = fn()
    for name, value in expected.items():
        assert received[name] == value
