"""Configurable callables and classes: CfgCall, CfgCls and CfgObj, on plain
classes, black boxes and the real solver plug-ins."""
import pytest

from brantle.blackbox import BlackBox, PythonBlackBox
from brantle.solvers import sat
from brantle.solvers.sat import Cadical, Glucose41
from brantle.tuning import ac
from brantle.tuning.basis import (Bool, Categorical, CfgCall, CfgCls, CfgObj, Choice, Condition, Dict, Int,
                                  config_flatten, config_str_to_dict, constraints_flatten, get_params_as_obj,
                                  get_params_target)


class Recording:
    """A configurable class that records what reaches it."""

    def __init__(self, *args, **kwargs):
        self.args, self.kwargs = args, kwargs
        self.calls = []

    @staticmethod
    def get_config():
        return {"n": {"type": "integer", "domain": [0, 9], "default": 3},
                "mode": {"type": "categorical", "domain": ["fast", "slow"], "default": "fast"}}

    def set(self, name, value):
        self.calls.append((name, value))


class NeedsArgument(Recording):
    def __init__(self, required):
        super().__init__(required)


class Typed(Recording):
    @staticmethod
    def get_config():
        return {"type": {"type": "integer", "domain": [0, 9], "default": 3}}


class Tunable(BlackBox):
    config = {"n": Int(0, 9, 3), "mode": Categorical("a", "b", default="a")}


class Choosing(BlackBox):
    config = {"n": Int(0, 9, 3), "pick": Choice(Bool(True), Int(0, 4, 2), default=Bool(True))}


class Unconfigured(BlackBox):
    pass


@ac
def helper(seed, p: Int(0, 9) = 1, *, q: Bool() = False):
    """Helper doc."""
    return seed, p, q


@ac
def helper_twin(seed, p: Int(0, 9) = 1, *, q: Bool() = False):
    """Helper doc."""
    return seed, p, q


@ac
def bare():
    return "bare"


# --- construction and description ------------------------------------------------

@pytest.mark.parametrize("build, error, message", [
    (lambda: CfgCall(lambda: None), ValueError, "CfgCall expects a function with the @ac decorator"),
    (lambda: CfgCls(object), AttributeError, None),
    (lambda: CfgObj(sat.NoConfig), TypeError, "ERROR loading the configuration. List of options not available. "),
    (lambda: CfgCls(Unconfigured), TypeError, "Configuration not implemented on " + str(Unconfigured)),
    (lambda: CfgCls(type("Odd", (), {"get_config": staticmethod(lambda: {"g": {"x": 1}, "h": 2})})),
     ValueError, None),
])
def test_construction_refusals(build, error, message):
    with pytest.raises(error) as raised:
        build()
    if message is not None:
        assert str(raised.value) == message
    if error is ValueError and message is None:
        assert str(raised.value).startswith("Cannot unserialize description to parameter")


def test_cfg_call_of_a_function_without_parameters():
    param = CfgCall(bare)
    assert param.dt_params == Dict({}) and param.keyword is None and param.default is None
    assert param.get_params() == {} and param.get_constraints() == {}
    assert param.in_domain({}) and not param.in_domain({"x": 1})


def test_descriptions_of_the_three_kinds():
    call = CfgCall(helper)
    assert call.get_params() == {"p": {"type": "integer", "domain": [0, 9], "default": 1},
                                 "q": {"type": "bool", "domain": ["True", "False"], "default": False}}
    cls = CfgCls(Choosing)
    assert list(cls.get_params()) == ["n", "pick"]
    assert cls.get_constraints() == {"n": {}, "pick": {"___self": [Condition("option0", "choice", "0"),
                                                                   Condition("option1", "choice", "1")],
                                                       "option0": {}, "option1": {}}}
    assert CfgObj(Recording).get_params() == Recording.get_config()


@pytest.mark.parametrize("item, expected", [
    ([("n", 1)], False),
    ({}, True),
    ({"n": 4}, True),
    ({"n": 4, "mode": "slow"}, True),
    ({"n": 10}, False),
    ({"mode": "medium"}, False),
    ({"other": 1}, False),
])
def test_in_domain(item, expected):
    assert CfgCls(Recording).in_domain(item) is expected
    assert CfgObj(Recording).in_domain(item) is expected


def test_equality_is_by_identity_of_the_wrapped_function_or_class():
    assert CfgCall(helper) == CfgCall(helper)
    assert CfgCall(helper) != CfgCall(helper_twin)
    assert CfgCls(Recording) == CfgCls(Recording)
    assert CfgObj(Recording) == CfgObj(Recording)
    assert CfgCls(Recording) != CfgCls(NeedsArgument)
    assert CfgCls(Recording) != CfgObj(Recording)
    assert CfgObj(Recording) != CfgCls(Recording)
    assert CfgCall(helper) != CfgCls(Recording) and CfgCls(Recording) != CfgCall(helper)


@pytest.mark.parametrize("param, name", [(CfgCall(helper), "CfgCall"), (CfgCls(Recording), "CfgCls"),
                                         (CfgObj(Recording), "CfgObj")])
def test_the_annotation_objects_refuse_to_be_called(param, name):
    for args, kwargs in [((), {}), ((1, 2), {"x": 3})]:
        with pytest.raises(TypeError) as error:
            param(*args, **kwargs)
        assert str(error.value) == (name + " object type hint is not really callable. "
                                           "You probably forgot a configurable decorator.")


def test_the_wrapped_space_is_read_once():
    class Growing(Recording):
        space = {"n": {"type": "integer", "domain": [0, 9], "default": 3}}

        @classmethod
        def get_config(cls):
            return cls.space

    param = CfgCls(Growing)
    Growing.space = {}
    assert list(param.get_params()) == ["n"]


# --- instantiate ------------------------------------------------------------------

def test_cfg_call_makes_a_locally_configured_function():
    call = CfgCall(helper)
    first, second = call.instantiate({"p": 5}), call.instantiate({"q": True})
    assert first(0) == (0, 5, False)           # the record's own value fills what the local one leaves
    assert second(0) == (0, 1, True)
    assert first(0, p=7) == (0, 7, False) and first(0, 8) == (0, 8, False)
    assert helper(0) == (0, 1, False)          # the function's own configuration is untouched
    assert call.instantiate({})(0) == (0, 1, False)
    assert first._configured is True and first.__name__ == "helper" and first.__doc__ == "Helper doc."
    assert first._global_cnfg_fn is helper._global_cnfg_fn and first.__wrapped__ is helper
    with pytest.raises(KeyError):
        call.instantiate({"r": 1})


def test_cfg_call_configuration_without_the_keyword_group():
    @ac
    def grouped(seed, p: Int(0, 9) = 1, **kw: Dict({"z": Int(0, 2, 1)})):
        return seed, p, kw

    @ac
    def empty_group(seed, **kw: Dict({})):
        return seed, kw

    # The group's values then come from the function's own record alone.
    assert CfgCall(grouped).instantiate({})(0) == (0, 1, {"z": 1})
    assert CfgCall(grouped).instantiate({"p": 5})(0) == (0, 5, {"z": 1})
    assert CfgCall(grouped).instantiate({"kw": {"z": 2}})(0) == (0, 1, {"z": 2})

    @ac
    def outer(call: CfgCall(empty_group)):
        return call(3)

    assert outer() == (3, {})


def test_cfg_cls_factory_builds_a_new_configured_object_per_call():
    factory = CfgCls(Recording).instantiate({"mode": "slow", "n": 5})
    one, two = factory(1, n=0), factory()
    assert one is not two
    assert one.args == (1,) and one.kwargs == {"n": 0}
    assert one.calls == [("mode", "slow"), ("n", 5)] and two.calls == [("mode", "slow"), ("n", 5)]
    assert factory._configured is True and factory.__name__ == "Recording"
    assert factory.__doc__ == Recording.__doc__ and factory.__wrapped__ is Recording
    assert CfgCls(Recording).instantiate({})().calls == []
    with pytest.raises(KeyError):
        CfgCls(Recording).instantiate({"other": 1})
    with pytest.raises(ValueError) as error:
        CfgCls(Typed).instantiate({"type": 1})
    assert str(error.value) == "Word type is reserved. Give your parameter a new name"


def test_cfg_obj_builds_one_configured_object():
    obj = CfgObj(Recording).instantiate({"n": 2, "mode": "slow"})
    assert isinstance(obj, Recording) and obj.args == () and obj.kwargs == {}
    assert obj.calls == [("n", 2), ("mode", "slow")] and not hasattr(obj, "_configured")
    assert CfgObj(Recording).instantiate({}).calls == []
    assert CfgObj(Recording).instantiate({}) is not CfgObj(Recording).instantiate({})


def test_a_constructor_needing_an_argument():
    with pytest.raises(TypeError):
        CfgObj(NeedsArgument).instantiate({"n": 1})
    factory = CfgCls(NeedsArgument).instantiate({"n": 1})
    assert factory(5).calls == [("n", 1)]
    with pytest.raises(TypeError):
        factory()


def test_a_black_box_class_configured_through_an_annotation():
    @ac
    def run(box: CfgObj(Tunable), make: CfgCls(Tunable)):
        return box, make

    box, make = run()
    assert isinstance(box, Tunable) and box.configured == {"n": 3, "mode": "a"}
    assert make().configured == box.configured
    run._global_cnfg_fn.configure_default(config_str_to_dict(
        {"box:SEP:n": 7, "box:SEP:mode": "b", "make:SEP:n": 1, "make:SEP:mode": "a"}))
    box, make = run()
    assert box.configured == {"n": 7, "mode": "b"} and make().configured == {"n": 1, "mode": "a"}


def test_black_boxes_are_told_apart_from_functions():
    flat_cls = config_flatten(Choosing)
    assert list(flat_cls) == ["n", "pick:SEP:choice", "pick:SEP:option0", "pick:SEP:option1"]
    assert constraints_flatten(Choosing, "3") == [
        Condition("3:SEP:pick:SEP:option0", "3:SEP:pick:SEP:choice", "0"),
        Condition("3:SEP:pick:SEP:option1", "3:SEP:pick:SEP:choice", "1"),
    ]
    assert config_flatten(Tunable()) == config_flatten(Tunable) == {
        "n": {"type": "integer", "domain": [0, 9], "default": 3},
        "mode": {"type": "categorical", "domain": ["a", "b"], "default": "a"}}
    assert constraints_flatten(Tunable(), "0") == []
    wrapped = PythonBlackBox(helper)
    assert get_params_target(wrapped) == CfgCall(helper).get_params()
    with pytest.raises(TypeError) as error:
        config_flatten(Unconfigured)
    assert str(error.value) == "Configuration not implemented on " + str(Unconfigured)


# --- the real solver plug-ins ------------------------------------------------------

@pytest.mark.parametrize("solver_type", [Glucose41, Cadical])
def test_cfg_cls_reads_the_plugin_configuration(solver_type):
    reported = solver_type.get_config()["params"]
    param = CfgCls(solver_type)
    assert param.dt_params == Dict(get_params_as_obj(solver_type.get_config()))
    params = param.get_params()
    assert list(params) == list(reported)
    for name, described in params.items():
        native = reported[name]
        assert described["type"] == native["type"] and described["default"] == native["default"]
        if native["type"] == "bool":
            assert native["domain"] == [False, True] and described["domain"] == ["True", "False"]
        else:
            assert described["domain"] == native["domain"]


CHOSEN = {
    Glucose41: {"rinc": 5, "rnd-init": True, "var-decay": 0.9, "seed": 17.0},
    Cadical: {"seed": 7, "elim": False, "chrono": 2},
}


@pytest.mark.parametrize("solver_type", [Glucose41, Cadical])
def test_real_solvers_are_built_and_configured(solver_type):
    @ac
    def run(clauses, solver: CfgObj(solver_type), make: CfgCls(solver_type)):
        return solver, make

    solver, make = run(None)
    assert type(solver) is solver_type                 # built at decoration, from the defaults
    assert run(None)[0] is solver
    defaults = {name: params["default"] for name, params in solver_type.get_config()["params"].items()}
    for name, value in defaults.items():
        assert solver.get(name) == value

    chosen = CHOSEN[solver_type]
    flat = {key: params["default"] for key, params in config_flatten(run).items()}
    flat.update({"solver:SEP:" + name: value for name, value in chosen.items()})
    flat.update({"make:SEP:" + name: value for name, value in chosen.items()})
    run._global_cnfg_fn.configure_default(config_str_to_dict(flat))
    solver, make = run(None)
    built = make()
    assert type(built) is solver_type and built is not make()
    for name, value in chosen.items():
        assert solver.get(name) == value and built.get(name) == value
    for configured in (solver, built):
        configured.add_clauses([[1, 2], [-1, 2], [1, -2]])
        assert configured.solve() is True
        assert configured.solve([-1]) is False


def test_a_plugin_factory_applies_the_configuration_after_the_constructor():
    factory = CfgCls(Glucose41).instantiate({"rinc": 9})
    assert factory(rinc=3).get("rinc") == 9
    with pytest.raises(KeyError):
        CfgObj(Glucose41).instantiate({"nonexistent": 1})


def test_a_plugin_with_an_empty_configuration_is_still_built():
    @ac
    def run(solver: CfgObj(sat.EmptyConfig), n: Int(0, 9) = 2):
        return solver, n

    solver, n = run()
    assert type(solver) is sat.EmptyConfig and n == 2
    run._global_cnfg_fn.configure_default(config_str_to_dict({"n": 5}))
    assert run()[1] == 5 and run()[0] is not solver
