"""Gathering a function's parameters, the ac decorator and value injection."""
import inspect

import pytest

from brantle.tuning import ac
from brantle.tuning.basis import (Bool, CfgCall, Choice, Dict, GlobalConfigurableFn, Int, NamedChoice,
                                  call_with_injectable, get_fn_provided_args, get_params_obj_fn)


def echo(*args, **kwargs):
    return args, kwargs


# --- get_params_obj_fn --------------------------------------------------------

def test_gathering_injects_signature_defaults_into_the_annotations_themselves():
    def fn(seed, p: Int(1, 10) = 4, plain: int = 3, text: str = "", *, q: Bool() = True):
        pass

    params, keyword = get_params_obj_fn(fn)
    assert list(params) == ["p", "q"] and keyword is None
    assert params["p"] is fn.__annotations__["p"] and params["q"] is fn.__annotations__["q"]
    assert params["p"].default == 4 and params["q"].default is True


def test_gathering_a_plain_function():
    def fn(a, b=1, *args, **kwargs):
        pass

    assert get_params_obj_fn(fn) == ({}, None)


def test_gathering_the_keyword_group():
    def fn(a, **kw: Dict({"x": Int(0, 1, 0)})):
        pass

    params, keyword = get_params_obj_fn(fn)
    assert keyword == "kw" and list(params) == ["kw"]


def positional_only(p: Int(0, 1, 0), /):
    pass


def star(*p: Int(0, 1, 0)):
    pass


def keyword_int(**kw: Int(0, 1, 0)):
    pass


def outside(p: Int(1, 10) = 11):
    pass


@pytest.mark.parametrize("fn, error, message", [
    (positional_only, TypeError, "Parameter cannot be defined on a positional only variable or *args"),
    (star, TypeError, "Parameter cannot be defined on a positional only variable or *args"),
    (keyword_int, TypeError, "**kw can only be of type Dict"),
    (outside, ValueError, "Default parameter value: 11 is not in the accepted domain for Int"),
])
def test_gathering_refusals(fn, error, message):
    with pytest.raises(error) as raised:
        get_params_obj_fn(fn)
    assert str(raised.value) == message
    # The decorator reports the same errors and decorates nothing.
    with pytest.raises(error) as raised:
        ac(fn)
    assert str(raised.value) == message


def test_unannotated_positional_only_and_star_are_accepted():
    @ac
    def fn(a, /, *rest, p: Int(0, 9) = 1):
        return a, rest, p

    assert fn(1, 2, 3) == (1, (2, 3), 1)
    assert get_fn_provided_args(fn, (1, 2, 3)) == ["a", "rest"]


def test_a_group_with_a_signature_default_is_gathered_once_only():
    def fn(d: Dict({"x": Int(0, 1, 0)}) = {}):
        pass

    get_params_obj_fn(fn)
    assert fn.__annotations__["d"].default == {}
    with pytest.raises(ValueError) as error:
        get_params_obj_fn(fn)
    assert str(error.value) == "Parameter: Dict should not have a default value"

    def gn(d: Dict({"x": Int(0, 1, 0)}) = {}):
        pass

    with pytest.raises(ValueError) as error:
        ac(gn)
    assert str(error.value) == "Parameter: Dict should not have a default value"


# --- ac and the record ---------------------------------------------------------

@pytest.mark.parametrize("call, text", [
    (lambda: ac(), "<class 'NoneType'>"),
    (lambda: ac(constraints=(1,)), "<class 'tuple'>"),
    (lambda: ac(echo, echo), "<class 'NoneType'>"),
    (lambda: ac(3), "<class 'NoneType'>"),
    (lambda: ac(echo, constraints="x"), "<class 'str'>"),
])
def test_ac_refuses_anything_but_its_two_forms(call, text):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == "constraints expected to be a list, but found " + text


def test_ac_with_constraints_copies_the_list_when_applied():
    def fn(p: Int(0, 3, 1)):
        return p

    constraints = ["a"]
    decorator = ac(fn, constraints=constraints)
    assert not hasattr(fn, "_global_cnfg_fn") and callable(decorator)
    constraints.append("b")
    decorated = decorator(fn)
    constraints.append("c")
    assert decorated._global_cnfg_fn._constraints == ["a", "b"]
    assert ac(echo)._global_cnfg_fn._constraints == []


def test_bare_decoration_of_a_plain_function_changes_nothing():
    def fn(a, b=2, *rest, c, **kw):
        """Doc."""
        return a, b, rest, c, kw

    decorated = ac(fn)
    assert decorated(1, 5, 6, c=3, d=4) == fn(1, 5, 6, c=3, d=4)
    record = decorated._global_cnfg_fn
    assert isinstance(record, GlobalConfigurableFn)
    assert record.get_params() == {} and record._injectable == {} and record._keyword is None
    assert record.get_original_fn() is fn and record._external_configuration is False
    assert decorated.__name__ == "fn" and decorated.__doc__ == "Doc." and decorated.__module__ == fn.__module__
    assert inspect.signature(decorated) == inspect.signature(fn)


def spy_with_signature(*params):
    """A function that reports exactly how it was called, under the given
    signature, so a test sees whether a value came positionally."""
    def spy(*args, **kwargs):
        return args, kwargs

    spy.__signature__ = inspect.Signature(list(params))
    return spy


def test_precedence_of_injected_values():
    POK = inspect.Parameter.POSITIONAL_OR_KEYWORD
    f = ac(spy_with_signature(inspect.Parameter("seed", POK),
                              inspect.Parameter("p", POK, default=4, annotation=Int(1, 10, 2))))
    record = f._global_cnfg_fn
    assert f(0) == ((0,), {"p": 4})            # the signature default beats the constructor's
    record.configure_default({"p": 7})
    assert record._external_configuration is True
    assert f(0) == ((0,), {"p": 7})
    assert f(0, p=2) == ((0,), {"p": 2})
    assert f(0, 3) == ((0, 3), {})
    assert f(0, 3, p=5) == ((0, 3), {})        # a positional value discards the keyword


def test_positional_values_are_removed_from_the_keyword_arguments():
    @ac
    def f(seed, p: Int(1, 10) = 4, *rest, **kw):
        return seed, p, rest, kw

    assert f(0) == (0, 4, (), {})
    assert f(0, 3, 9, seed=1, rest=2, other=5) == (0, 3, (9,), {"other": 5})


def test_configuration_replaces_values_as_a_whole_and_a_failed_one_changes_nothing():
    @ac
    def f(a: Int(0, 9) = 1, b: Bool() = True):
        return a, b

    record = f._global_cnfg_fn
    before = record._injectable
    with pytest.raises(KeyError):
        record.configure_default({"a": 3})
    assert record._injectable is before and record._external_configuration is False
    record._configure_default({"a": 3, "b": False})
    assert f() == (3, False) and record._external_configuration is False
    assert before == {"a": 1, "b": True}
    record.configure_default({"a": 5, "b": True})
    with pytest.raises(KeyError):
        record.configure_default({"b": False})
    assert f() == (5, True) and record._external_configuration is True


def test_a_reference_taken_before_a_configuration_sees_it():
    @ac
    def f(a: Int(0, 9) = 1):
        return a

    alias = f
    f._global_cnfg_fn.configure_default({"a": 8})
    assert alias() == 8


def test_two_decorations_keep_two_records():
    def fn(a: Int(0, 9) = 1):
        return a

    first, second = ac(fn), ac(fn)
    first._global_cnfg_fn.configure_default({"a": 2})
    assert first() == 2 and second() == 1


def test_keyword_group_values_arrive_as_separate_keyword_arguments():
    @ac
    def f(seed, **kw: Dict({"x": Int(0, 9, 1), "y": Bool(False)})):
        return seed, kw

    record = f._global_cnfg_fn
    assert record._keyword == "kw"
    assert f(0) == (0, {"x": 1, "y": False})
    assert f(0) == (0, {"x": 1, "y": False})
    assert f(0, x=5) == (0, {"x": 5, "y": False})
    assert record._injectable == {"kw": {"x": 1, "y": False}}


def test_keyword_group_entries_merge_with_a_parameter_of_the_same_name():
    @ac
    def f(opts: Dict({"a": Int(0, 5, 1)}), **kw: Dict({"opts": Dict({"b": Int(0, 5, 2)})})):
        return opts, kw

    assert f() == ({"b": 2, "a": 1}, {})

    @ac
    def g(x: Int(0, 5, 1), **kw: Dict({"x": Int(0, 5, 2)})):
        return x

    with pytest.raises(TypeError) as error:
        g()
    assert str(error.value) == "merge_dict_rec expects dictionaries, but found (<class 'int'>, <class 'int'>)"


def test_injected_values_are_passed_as_stored():
    @ac
    def f(d: Dict({"x": Int(0, 5, 1)})):
        return d

    assert f() is f()


def test_functions_may_have_arguments_named_like_the_injection_helper():
    @ac
    def f(fn, injectable=None, keyword: Int(0, 9) = 2):
        return fn, injectable, keyword

    assert f(1) == (1, None, 2)
    assert f(fn=1, injectable=2, keyword=3) == (1, 2, 3)


def test_empty_groups_are_configured_without_any_value():
    @ac
    def inner(a, b):
        return a + b

    @ac
    def f(d: Dict({}), call: CfgCall(inner), n: Int(0, 9) = 1):
        return d, call(1, 2), n

    assert f() == ({}, 3, 1)
    f._global_cnfg_fn.configure_default({"n": 4})
    assert f() == ({}, 3, 4)
    with pytest.raises(KeyError):
        f._global_cnfg_fn.configure_default({"d": {}})


def test_a_kind_needing_a_default_without_one_cannot_be_decorated():
    def needs(p: Int(0, 9)):
        pass

    with pytest.raises(ValueError) as error:
        ac(needs)
    assert str(error.value) == "Parameter: Int should have a default value"


# --- errors of the call --------------------------------------------------------

@ac
def target(a, b, *, k, p: Int(0, 9) = 1):
    return a, b, k, p


REWRITTEN = ("Detected error while calling configurable function target.\n"
             "This error happened because the configurable function is missing parameters.\n"
             "This maybe because you forgot to add the function to the list of configurable functions or you "
             "forgot to consider other non configurable parameters.")


@pytest.mark.parametrize("call, rewritten", [
    (lambda: target(1, k=2), True),
    (lambda: target(k=2), True),
    (lambda: target(1, 2), False),             # keyword-only argument missing
    (lambda: target(1, 2, 3, k=4), False),     # too many positional arguments
    (lambda: target(1, 2, k=3, z=4), False),   # unexpected keyword argument
])
def test_missing_positional_arguments_are_explained(call, rewritten):
    with pytest.raises(TypeError) as error:
        call()
    if rewritten:
        assert str(error.value) == REWRITTEN
        cause = error.value.__cause__
        assert isinstance(cause, TypeError) and "required positional argument" in str(cause)
    else:
        assert str(error.value).startswith("target()") and "Detected" not in str(error.value)


def test_other_errors_of_the_body_pass_unchanged():
    @ac
    def f():
        raise TypeError("unrelated")

    with pytest.raises(TypeError) as error:
        f()
    assert str(error.value) == "unrelated" and error.value.__cause__ is None


def test_two_layers_rewrite_a_missing_argument_once():
    @ac
    def inner(a, q: Int(0, 9) = 1):
        return a, q

    @ac
    def outer(call: CfgCall(inner)):
        return call()

    with pytest.raises(TypeError) as error:
        outer()
    assert str(error.value).startswith("Detected error while calling configurable function inner.")
    assert "required positional argument" in str(error.value.__cause__)


def test_call_with_injectable_directly():
    assert call_with_injectable(echo, {"x": 1, "y": 2}, None, 5, y=3) == ((5,), {"y": 3, "x": 1})
    injectable = {"kw": {"a": {"p": 1}}, "a": {"q": 2}, "b": 3}
    assert call_with_injectable(echo, injectable, "kw") == ((), {"a": {"p": 1, "q": 2}, "b": 3})
    assert injectable == {"kw": {"a": {"p": 1}}, "a": {"q": 2}, "b": 3}


def test_names_of_the_positional_arguments():
    def fn(a, b, /, c, *rest, d, **kw):
        pass

    assert get_fn_provided_args(fn, ()) == []
    assert get_fn_provided_args(fn, (1, 2)) == ["a", "b"]
    assert get_fn_provided_args(fn, (1, 2, 3, 4, 5, 6)) == ["a", "b", "c", "rest"]


def test_choices_in_signatures_take_their_default_from_the_signature():
    low, high = Int(0, 3, 1), Bool(True)

    @ac
    def f(c: Choice(low, high) = Int(0, 3, 1), n: NamedChoice({"l": Int(0, 3, 2), "h": Bool(False)}) = "h"):
        return c, n

    assert f() == (1, {"h": False})
