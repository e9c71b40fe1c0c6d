"""Groups and choices: Dict, Choice and NamedChoice."""
import pytest

from brantle.tuning.basis import Bool, Categorical, Choice, Condition, Dict, Int, NamedChoice, Real


def int_term(start, end, default):
    return {"type": "integer", "domain": [start, end], "default": default}


@pytest.fixture
def group():
    return Dict({"height": Int(3, 10, 7), "width": Int(1, 8, 6)})


@pytest.fixture
def choice():
    return Choice(Int(-7, 8, 3), Real(0.1, 4.8, 1.0), default=Int(-7, 8, 3))


@pytest.fixture
def named():
    return NamedChoice({"low": Int(-7, 8, 3), "high": Real(0.1, 4.8, 1.0)}, default="low")


# --- Dict ---------------------------------------------------------------------

@pytest.mark.parametrize("dt, error, message, printed", [
    ([("x", Int(0, 1, 0))], TypeError, "Dict argument is expected to be a dict", ""),
    ({1: Int(0, 1, 0)}, ValueError, "Key in Dict is expected to be a string", ""),
    ({"x": 5}, ValueError, "Value in Dict is expected to be a Configurable Parameter\nFailed on key: x", "5\n"),
    ({1: 5}, ValueError, "Key in Dict is expected to be a string", ""),
    ({"ok": Int(0, 1, 0), "bad": "v"}, ValueError,
     "Value in Dict is expected to be a Configurable Parameter\nFailed on key: bad", "v\n"),
])
def test_dict_constructor_refusals(capsys, dt, error, message, printed):
    with pytest.raises(error) as raised:
        Dict(dt)
    assert str(raised.value) == message
    assert capsys.readouterr().out == printed


@pytest.mark.parametrize("item, expected", [
    ({"height": 5}, True),
    ({}, True),
    ({"height": 5, "width": 8}, True),
    ({"height": 11}, False),
    ({"depth": 1}, False),
    ([("height", 5)], False),
])
def test_dict_in_domain(group, item, expected):
    assert group.in_domain(item) is expected


def test_dict_instantiate_describe_and_constrain(group):
    assert group.instantiate({"height": 5}) == {"height": 5}
    with pytest.raises(KeyError):
        group.instantiate({"depth": 1})
    params = group.get_params()
    assert list(params) == ["height", "width"]
    assert params == {"height": int_term(3, 10, 7), "width": int_term(1, 8, 6)}
    assert group.get_constraints() == {"height": {}, "width": {}}


def test_empty_dict():
    empty = Dict({})
    assert empty.in_domain({}) and not empty.in_domain({"a": 1})
    assert empty.instantiate({}) == {}
    assert empty.get_params() == {} and empty.get_constraints() == {}


def test_dict_holds_its_own_copies():
    member = Int(0, 10)
    group = Dict({"n": member})
    assert group.dt["n"] is not member
    member.inject(5)
    with pytest.raises(ValueError) as error:
        group.get_params()
    assert str(error.value) == "Parameter: Int should have a default value"
    group.dt["n"].inject(3)
    assert member.default == 5


def test_dict_instantiate_keeps_cfg_order_then_fixed_entries():
    group = Dict({"a": Int(0, 3, 1), "b": Int(0, 3, 1)})
    group.dt["fixed"] = 42          # entries that are no parameter are carried as they are
    result = group.instantiate({"b": 2, "a": 0})
    assert list(result.items()) == [("b", 2), ("a", 0), ("fixed", 42)]
    assert group.in_domain({"fixed": "anything"})
    assert list(group.get_params()) == ["a", "b"] and list(group.get_constraints()) == ["a", "b"]
    with pytest.raises(ValueError) as error:
        group.instantiate({"fixed": 1})
    assert str(error.value) == "Provided instation value for a non parameterizable key"


@pytest.mark.parametrize("word", ["type", "choice", "named_choice"])
def test_reserved_words_are_refused_only_when_instantiated(word):
    group = Dict({word: Int(0, 1, 0), "other": Int(0, 1, 0)})
    assert group.in_domain({word: 1})
    assert word in group.get_params()
    assert group.instantiate({"other": 1}) == {"other": 1}
    with pytest.raises(ValueError) as error:
        group.instantiate({word: 1})
    assert str(error.value) == "Word " + word + " is reserved. Give your parameter a new name"


def test_default_and_domain_are_not_reserved():
    group = Dict({"default": Int(0, 1, 0), "domain": Int(0, 1, 0)})
    assert group.instantiate({"default": 1, "domain": 0}) == {"default": 1, "domain": 0}


def test_dict_equality():
    a = Dict({"x": Int(0, 1, 0), "y": Bool(True)})
    assert a == Dict({"y": Bool(True), "x": Int(0, 1, 0)})
    assert a != Dict({"x": Int(0, 1, 1), "y": Bool(True)})
    assert a != {"x": Int(0, 1, 0), "y": Bool(True)}


# --- Choice and NamedChoice ---------------------------------------------------

@pytest.mark.parametrize("build, error, message", [
    (lambda: Choice(), ValueError, "Categoricals are not allowed without options"),
    (lambda: NamedChoice({}), ValueError, "Categoricals are not allowed without options"),
    (lambda: Choice(Int(0, 1, 0), 3), TypeError, "Expected Choices to be Parameters"),
    (lambda: NamedChoice([Int(0, 1, 0)]), ValueError, "Expected choices to be dict in NamedChoice"),
    (lambda: NamedChoice({1: Int(0, 1, 0)}), TypeError, "Expected Choices Keys to be strings"),
    (lambda: NamedChoice({"a": 3}), TypeError, "Expected Choices Values to be Parameters"),
    (lambda: NamedChoice({"low": Int(0, 1, 0)}, default="mid"), ValueError,
     "Default parameter value: mid is not in the accepted domain for NamedChoice"),
    (lambda: NamedChoice({"low": Int(0, 1, 0)}, default=Int(0, 1, 0)), ValueError, None),
    (lambda: Choice(Int(0, 1, 0)).get_params(), ValueError, "Parameter: Choice should have a default value"),
    (lambda: NamedChoice({"a": Int(0, 1, 0)}).get_params(), ValueError,
     "Parameter: NamedChoice should have a default value"),
    (lambda: Choice(Int(0, 1, 0)).get_params_dict(), ValueError, None),
])
def test_choice_refusals(build, error, message):
    with pytest.raises(error) as raised:
        build()
    if message is not None:
        assert str(raised.value) == message


def test_choice_default_outside_the_alternatives():
    with pytest.raises(ValueError) as error:
        Choice(Int(0, 1, 0), default=Int(5, 6, 5))
    assert str(error.value).startswith("Default parameter value: ")
    assert str(error.value).endswith(" is not in the accepted domain for Choice")


def test_choice_description(choice):
    params = choice.get_params()
    assert list(params) == ["choice", "option0", "option1"]
    assert params == {
        "choice": {"type": "categorical", "domain": ["0", "1"], "default": "0"},
        "option0": int_term(-7, 8, 3),
        "option1": {"type": "real", "domain": [0.1, 4.8], "default": 1.0},
    }
    assert choice.get_constraints() == {
        "___self": [Condition("option0", "choice", "0"), Condition("option1", "choice", "1")],
        "option0": {}, "option1": {},
    }


def test_named_choice_description(named):
    params = named.get_params()
    assert list(params) == ["named_choice", "low", "high"]
    assert params == {
        "named_choice": {"type": "categorical", "domain": ["low", "high"], "default": "low"},
        "low": int_term(-7, 8, 3),
        "high": {"type": "real", "domain": [0.1, 4.8], "default": 1.0},
    }
    assert named.get_constraints() == {
        "___self": [Condition("low", "named_choice", "low"), Condition("high", "named_choice", "high")],
        "low": {}, "high": {},
    }


def test_choice_default_is_found_by_identity_or_equality_first_match_wins():
    a = Int(0, 1, 0)
    b = Int(0, 1, 0)
    assert Choice(a, b, default=b).get_params()["choice"]["default"] == "0"
    c = Int(0, 2, 2)
    late = Choice(a, c, default=c)
    assert late.get_params()["choice"]["default"] == "1"
    late.inject(Int(0, 1, 0))                   # the latest default is written at every description
    assert late.get_params()["choice"]["default"] == "0"


def test_choice_of_eleven_alternatives_numbers_them_in_decimal():
    many = Choice(*[Int(0, i, 0) for i in range(11)], default=Int(0, 0, 0))
    params = many.get_params()
    assert params["choice"]["domain"] == [str(i) for i in range(11)]
    assert list(params)[1:] == ["option" + str(i) for i in range(11)]


def test_nested_choice_description_and_constraints():
    inner = Choice(Bool(True), Int(0, 3, 1), default=Bool(True))
    outer = Choice(Int(0, 1, 0), inner, default=Int(0, 1, 0))
    assert outer.get_params()["option1"] == {
        "choice": {"type": "categorical", "domain": ["0", "1"], "default": "0"},
        "option0": {"type": "bool", "domain": ["True", "False"], "default": True},
        "option1": int_term(0, 3, 1),
    }
    assert outer.get_constraints()["option1"] == {
        "___self": [Condition("option0", "choice", "0"), Condition("option1", "choice", "1")],
        "option0": {}, "option1": {},
    }


@pytest.mark.parametrize("a, b, expected", [
    (Choice(Int(0, 1, 0), Bool(True)), Choice(Int(0, 1, 0), Bool(True), default=Int(0, 1, 0)), True),
    (Choice(Int(0, 1, 0), Bool(True)), Choice(Bool(True), Int(0, 1, 0)), False),
    (Choice(Int(0, 1, 0)), Choice(Int(0, 1, 0), Bool(True)), False),
    (NamedChoice({"low": Int(0, 1, 0), "high": Bool(True)}, "low"),
     NamedChoice({"high": Bool(True), "low": Int(0, 1, 0)}, "low"), True),
    (NamedChoice({"low": Int(0, 1, 0), "high": Bool(True)}, "low"),
     NamedChoice({"low": Int(0, 1, 0), "high": Bool(True)}, "high"), False),
    (Choice(Int(0, 1, 0)), NamedChoice({"0": Int(0, 1, 0)}), False),
    (NamedChoice({"0": Int(0, 1, 0)}), Choice(Int(0, 1, 0)), False),
])
def test_choice_equality(a, b, expected):
    assert (a == b) is expected


def test_choice_in_domain_tests_alternatives_and_named_choice_tests_names(choice, named):
    assert choice.in_domain(choice.choices[1]) and choice.in_domain(Int(-7, 8, 3))
    assert not choice.in_domain("0") and not choice.in_domain(Int(-7, 8, 4))
    assert named.in_domain("low") and not named.in_domain("mid") and not named.in_domain(Int(-7, 8, 3))


def test_named_choice_shares_the_callers_mapping():
    mapping = {"a": Int(0, 1, 0)}
    assert NamedChoice(mapping, "a").choices is mapping


@pytest.mark.parametrize("cfg, expected", [
    ({"choice": "1", "option0": 3, "option1": 2.5}, 2.5),
    ({"choice": 1, "option1": 2.5}, 2.5),
    ({"choice": "0", "option0": 3, "option1": 2.5}, 3),
    ({"choice": "2"}, {}),
    ({"choice": "2", "option2": {"x": 1}}, {"x": 1}),
])
def test_choice_instantiate(cfg, expected):
    param = Choice(Int(-7, 8, 3), Real(0.1, 4.8, 1.0), Dict({"x": Int(0, 1, 0)}), default=Int(-7, 8, 3))
    assert param.instantiate(cfg) == expected


@pytest.mark.parametrize("cfg, error", [
    ({"option0": 3}, KeyError),
    ({"choice": "x"}, ValueError),
    ({"choice": "2"}, IndexError),
    ({"choice": "-1", "option1": 2.5}, IndexError),
    ({"choice": -2}, IndexError),
])
def test_choice_instantiate_refusals(choice, cfg, error):
    with pytest.raises(error):
        choice.instantiate(cfg)


def test_named_choice_instantiate(named):
    assert named.instantiate({"named_choice": "high", "low": 3, "high": 2.5}) == {"high": 2.5}
    grouped = NamedChoice({"plain": Bool(True), "sized": Dict({"w": Int(0, 9, 1), "h": Int(0, 9, 1)})}, "plain")
    assert grouped.instantiate({"named_choice": "sized", "sized": {"w": 4}}) == {"sized": {"w": 4}}
    assert grouped.instantiate({"named_choice": "sized"}) == {"sized": {}}
    with pytest.raises(KeyError):
        named.instantiate({"named_choice": "mid"})
    with pytest.raises(KeyError):
        named.instantiate({"low": 3})


def test_choice_from_params_dict():
    a, b = Int(0, 1, 0), Bool(True)
    params = {"choice": Categorical("0", "1", default="1"), "option0": a, "option1": b}
    rebuilt = Choice.from_params_dict(params)
    assert rebuilt.choices == (a, b) and rebuilt.default is b
    assert "choice" not in params


@pytest.mark.parametrize("params, error", [
    ({"option0": Int(0, 1, 0)}, KeyError),
    ({"choice": Categorical("0", "1", default="0"), "option0": Int(0, 1, 0), "option2": Bool(True)}, KeyError),
    ({"choice": Categorical("0", "1", "2", default="2"), "option0": Int(0, 1, 0), "option1": Bool(True)},
     IndexError),
])
def test_choice_from_params_dict_refusals(params, error):
    had_selector = "choice" in params
    with pytest.raises(error):
        Choice.from_params_dict(params)
    if had_selector:
        assert "choice" not in params


def test_named_choice_from_params_dict_keeps_the_remaining_mapping():
    params = {"named_choice": Categorical("x", "y", default="y"), "x": Int(0, 1, 0), "y": Bool(False)}
    rebuilt = NamedChoice.from_params_dict(params)
    assert rebuilt.choices is params and list(params) == ["x", "y"] and rebuilt.default == "y"
    with pytest.raises(KeyError):
        NamedChoice.from_params_dict({"x": Int(0, 1, 0)})
