"""The solver methods' contract, on scripted test plug-ins: what reaches the
plug-in, what comes back, and the exact errors."""
import pytest

from brantle.solvers import sat

Recorder = getattr(sat, "Recorder", None)


@pytest.fixture
def rec():
    solver = Recorder()
    solver.add_clause([1, -2, 3])       # max_var 3
    solver.set("clear", 0)
    return solver


def calls(solver):
    text = solver.get("calls")
    return text.split(",") if text else []


def test_values_reach_the_plugin_and_answers_come_back(rec):
    assert rec.solve([1, 2]) is None                 # default answer 2
    rec.set("answer", 1)
    assert rec.solve() is True and rec.solve([]) is True
    rec.set("answer", 0)
    assert rec.solve_limited((x for x in [4])) is False
    rec.set("answer", 3)
    assert rec.solve_hard_limited() is None
    assert rec.value(3) is True                      # E_STATE 3 reads as true
    assert rec.get_polarity(1) is False              # ... but as false here
    assert rec.model() == [1, -2, 3] and rec.core() == [1, -2]
    assert rec.propagate([1, -2]) == (True, [3])
    assert rec.propagate([1, -2], remove_assumptions=False) == (True, [1, -2, 3])
    rec.set("propagated", "-1 3 1")
    assert rec.propagate([1]) == (True, [-1, 3])     # a negated assumption stays
    assert rec.num_conflicts() == 2 ** 40
    assert rec.learnt_clauses() == [[1, 2], [-3]]
    assert rec.get_trail(0) == [1, -2]
    assert rec.get_activities() == [0.5, 1.5]
    assert rec.is_full_model() is True and rec.unsat_state() is False
    rec.set_decision_var(2)
    rec.set_decision_var(2, "yes")
    rec.set_polarity(2, [])
    rec.set_conf_budget(-1)
    rec.set_static_heuristic([3, -1])
    rec.enable_static_heuristic()
    rec.enable_static_heuristic(0)
    rec.trace_proof("/x")
    log = calls(rec)
    for entry in ["solve 1 2", "solveLimit 4", "getValue 3", "setDecisionVariable 2 false",
                  "setDecisionVariable 2 true", "setVarPolarity 2 false", "setConflictsBudget -1",
                  "setStaticHeuristic 3 -1", "enableStaticHeuristic true",
                  "enableStaticHeuristic false", "traceProof /x", "getTrail 0"]:
        assert entry in log
    assert not any(entry.startswith("getUnits") for entry in log)


def test_add_clauses_and_literal_conversions(rec):
    rec.add_clauses([[1, 2], (True, 3), range(5, 7)])
    rec.add_clause([])
    assert calls(rec) == ["addClause 1 2", "addClause 1 3", "addClause 5 6", "addClause"]
    assert rec.max_var() == 6 and rec.num_clauses() == 5
    assert rec.new_var() == 7


NEVER_0 = "literals are never 0 (0 ends a clause in DIMACS)"


@pytest.mark.parametrize("call, message", [
    (lambda s: s.add_clause(5), "parameter must be an int list."),
    (lambda s: s.add_clause([1, "a"]), "parameter must be an int list."),
    (lambda s: s.add_clause([2 ** 31]), "parameter must be an int list."),
    (lambda s: s.add_clauses([[1, 2], 3]), "parameter must be a int list."),
    (lambda s: s.add_clauses([[1, 2], [3, "a"]]), "parameter must be a int list."),
    (lambda s: s.add_clauses([[2 ** 32 + 1]]), "parameter must be a int list."),
    (lambda s: s.add_clauses(None), "parameter must be iterable"),
    (lambda s: s.add_clauses(), "parameter must be a list of integers list."),
    (lambda s: s.add_clauses([[1], [-2 ** 31 - 1]]), "parameter must be a int list."),
    (lambda s: s.solve(None), "parameter must be an int list."),
    (lambda s: s.solve([2 ** 31]), "parameter must be an int list."),
    (lambda s: s.solve_limited([-2 ** 31 - 1]), "parameter must be an int list."),
    (lambda s: s.propagate([2 ** 32 + 1]),
     "parameters can be list of integers [assumptions], a boolean [wether or not to remove "
     "assumptions from propagated literals]"),
    (lambda s: s.set_static_heuristic([2 ** 31]), "parameter must be a list of int."),
    (lambda s: s.solve([1, "x"]), "parameter must be an int list."),
    (lambda s: s.propagate([1], 2, 3),
     "parameters can be list of integers [assumptions], a boolean [wether or not to remove "
     "assumptions from propagated literals]"),
    (lambda s: s.value(0), "Expected variable in range [1, numVars]"),
    (lambda s: s.value(-1), "Expected variable in range [1, numVars]"),
    (lambda s: s.value(4), "Expected variable in range [1, numVars]"),
    (lambda s: s.value(1.5), "parameter must be an integer."),
    (lambda s: s.value(2 ** 40), "parameter must be an integer."),
    (lambda s: s.get_polarity("1"), "parameter must be an integer."),
    (lambda s: s.unset_polarity(9), "Expected variable in range [1, numVars]"),
    (lambda s: s.set_polarity(1), "parameters must be an integer and a boolean value."),
    (lambda s: s.set_decision_var(), "parameter must be an integer and optionally a boolean value."),
    (lambda s: s.set_conf_budget(2 ** 63), "parameter must be an int."),
    (lambda s: s.set_prop_budget("1"), "parameter must be an int."),
    (lambda s: s.get_trail("0"), "parameter must be an integer."),
    (lambda s: s.trace_proof(b"/x"), "parameter must be file name."),
    (lambda s: s.set_static_heuristic(), "parameter must be a list of integers."),
    (lambda s: s.set_static_heuristic([0]), "Expected variable in range [1, numVars]"),
    (lambda s: s.set_static_heuristic([5]), "Expected variable in range [1, numVars]"),
    (lambda s: s.set_static_heuristic([1, 2.5]), "parameter must be a list of int."),
    (lambda s: s.enable_static_heuristic("x"), "parameter must be a boolean value."),
    # a plug-in without the optional entry points is spared them as well
    (lambda s: s.add_clause([1, 0]), "Literal 0 at index 1 of the clause: " + NEVER_0),
    (lambda s: s.add_clauses([[1, 2], [3, 0]]),
     "Literal 0 at index 1 of the clause at index 1 of the batch: " + NEVER_0),
    (lambda s: s.propagate([2, 0]), "Literal 0 at index 1 of the assumptions: " + NEVER_0),
    (lambda s: s.solve_hard_limited([-2 ** 31]),
     "Literal -2147483648 at index 0 of the assumptions: its variable is beyond 2147483647"),
])
def test_argument_errors_do_not_reach_the_plugin(rec, call, message):
    with pytest.raises(TypeError) as error:
        call(rec)
    assert str(error.value) == message
    assert all(c in ("getMaxVar",) for c in calls(rec))


def test_literals_at_the_32_bit_bounds_pass_unchanged(rec):
    assert rec.add_clause([-(2 ** 31 - 1), 2 ** 31 - 1]) is True
    rec.add_clauses([[2 ** 31 - 1]])
    assert calls(rec) == ["addClause -2147483647 2147483647", "addClause 2147483647"]


def test_hosts_own_errors_for_arity():
    solver = Recorder()
    with pytest.raises(TypeError):
        solver.max_var(1)
    with pytest.raises(TypeError):
        solver.enable_static_heuristic(enable=1)
    with pytest.raises(TypeError, match="unhashable"):
        {solver: 1}
    Recorder(1, 2, 3)                          # positional arguments are ignored


@pytest.mark.parametrize("name, method, message", [
    ("Bare", lambda s: s.solve(), "Not implemented exception: solve"),
    ("Bare", lambda s: s.add_clauses([[1]]), "Not implemented exception: addClause"),
    ("Bare", lambda s: s.model(), "Not implemented exception: getModel"),
    ("Bare", lambda s: s.clone(), "Not implemented exception: clone"),
    ("Bare", lambda s: s.get("x"), "Not implemented exception: get"),
    ("Bare", lambda s: s.set("x", True), "On method `set` on key `x` with type `bool`."),
    ("Bare", lambda s: s.set("x", 1), "On method `set` on key `x` with type `int`."),
    ("Bare", lambda s: s.set("x", 1.0), "On method `set` on key `x` with type `double`."),
    ("Bare", lambda s: s.set("x", "v"), "On method `set` on key `x` with type `char*`."),
])
def test_unsupported_operations(name, method, message):
    with pytest.raises(NotImplementedError) as error:
        method(getattr(sat, name)())
    assert str(error.value) == message


GATE = "This solver does not support this method (implemented interface is older)"


@pytest.mark.parametrize("name, refused, allowed", [
    ("Version2", ["clone", "get_trail", "unsat_state"], []),
    ("Version3", ["get_trail", "unsat_state"], ["clone"]),
    ("Version4", ["unsat_state"], ["clone", "get_trail"]),
])
def test_interface_version_gates(name, refused, allowed):
    solver = getattr(sat, name)()
    run = {"clone": lambda: solver.clone(), "get_trail": lambda: solver.get_trail(0),
           "unsat_state": lambda: solver.unsat_state()}
    for method in refused:
        with pytest.raises(TypeError, match=r"^This solver does not support"):
            run[method]()
    for method in allowed:
        run[method]()


def test_clone_copies_into_a_new_object_of_the_same_type(rec):
    copy = rec.clone()
    assert type(copy) is Recorder and copy is not rec
    copy.add_clause([9])
    assert copy.max_var() == 9 and rec.max_var() == 3


@pytest.mark.parametrize("value, logged", [
    (True, "set bool seed true"), (False, "set bool seed false"), (1, "set int seed 1"),
    (1.0, "set double seed 1"), (2.5, "set double seed 2.5"), ("abc", "set char* seed abc"),
])
def test_set_picks_the_overload_by_kind(rec, value, logged):
    rec.set("seed", value)
    assert calls(rec) == [logged]
    assert rec.get("seed") == value and type(rec.get("seed")) is type(value)


@pytest.mark.parametrize("args, error, message", [
    (("seed",), TypeError, "parameter must be a key and its value."),
    (("seed", 1, 2), TypeError, "parameter must be a key and its value."),
    (("seed", None), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("seed", [1]), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    ((1, 1), TypeError, "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("seed", 2 ** 31), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("seed", -2 ** 31 - 1), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("seed", "a\0b"), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("se\0ed", 1), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    ((b"seed", 1), TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
    (("missing", 1), KeyError, "Key missing not found in parameters list."),
    (("illegal", 1), TypeError, "Illegal method call on solver on this state"),
    (("illegal", "x"), TypeError, "Illegal method call on solver on this state"),
    (("noimpl", 2.5), NotImplementedError, "On method `set` on key `noimpl` with type `double`."),
])
def test_set_errors(rec, args, error, message):
    with pytest.raises(error) as raised:
        rec.set(*args)
    assert raised.value.args[0] == message


@pytest.mark.parametrize("key, expected", [
    ("int", 7), ("uint", -2 ** 31), ("long", 2 ** 40), ("ulong", -2 ** 63), ("float", 0.5),
    ("double", 2.5), ("bool", True), ("text", "hello"),
])
def test_get_converts_each_cell_type(rec, key, expected):
    value = rec.get(key)
    assert value == expected and type(value) is type(expected)


@pytest.mark.parametrize("key, error, message", [
    ("undef", TypeError, "parameter type not supported."),
    ("badtype", TypeError, "parameter type not supported."),
    ("badutf8", TypeError, "error parsing returned argument."),
    ("missing", KeyError, "Key missing not found in parameters list."),
    ("illegal", TypeError, "Illegal method call on solver on this state"),
    ("noimpl", NotImplementedError, "Not implemented exception: get"),
])
def test_get_errors(rec, key, error, message):
    with pytest.raises(error) as raised:
        rec.get(key)
    assert raised.value.args[0].startswith(message[:30])
    if error is not NotImplementedError:
        assert raised.value.args[0] == message
    with pytest.raises(TypeError, match="^parameter must be a string.$"):
        rec.get(1)


def test_get_config_lists_descriptors_in_order():
    assert Recorder.get_config() == {"params": {
        "rinc": {"type": "integer", "domain": [2, 2147483647], "default": 2},
        "gc-frac": {"type": "real", "domain": [0.001, 3.4e+38], "default": 0.2},
        "rnd-init": {"type": "bool", "domain": [False, True], "default": False},
    }}
    assert list(Recorder().get_config()["params"]["rinc"]) == ["type", "domain", "default"]
    assert sat.EmptyConfig.get_config() == {"params": {}}
    for tp in (sat.NoConfig, sat.PyiSAT, sat.Bare):
        with pytest.raises(TypeError) as error:
            tp.get_config()
        assert str(error.value) == "ERROR loading the configuration. List of options not available. "


def test_get_config_repeated_name_replaces_the_entry_in_its_place():
    params = sat.DupConfig.get_config()["params"]
    assert list(params) == ["rinc", "gc-frac", "rnd-init"]
    assert params["rinc"] == {"type": "bool", "domain": [False, True], "default": True}
    with pytest.raises(TypeError) as error:
        sat.BadConfig.get_config()
    assert str(error.value) == "config parameter type not supported."


def live(solver):
    return solver.get("live")


@pytest.mark.parametrize("kwargs, error, message", [
    ({"illegal": 1}, TypeError, "Illegal method call on solver on this state"),
    ({"seed": 1, "illegal": "x"}, TypeError, "Illegal method call on solver on this state"),
    ({"noimpl": True}, NotImplementedError, "On method `set` on key `noimpl` with type `bool`."),
    ({"missing": 1.5}, KeyError, "Key missing not found in parameters list."),
    ({"seed": "a\0b"}, TypeError,
     "parameter must be a key (string) and its value (int, float, bool or str)."),
])
def test_failing_keyword_destroys_the_half_made_instance_once(rec, kwargs, error, message):
    before = live(rec)
    with pytest.raises(error) as raised:
        Recorder(**kwargs)
    assert raised.value.args[0] == message
    assert live(rec) == before


def test_clone_and_release_keep_instances_balanced(rec):
    before = live(rec)
    copy = rec.clone()
    assert live(rec) == before + 1
    del copy
    assert live(rec) == before


def test_keyword_arguments_at_creation():
    solver = Recorder(seed=1.5, flag=True, name="x")
    assert calls(solver) == ["set double seed 1.5", "set bool flag true", "set char* name x"]
    with pytest.raises(KeyError) as error:
        Recorder(missing=1)
    assert error.value.args[0] == "Key missing not found in parameters list."
    with pytest.raises(TypeError) as error:
        Recorder(seed=[1])
    assert str(error.value) == "parameter must be a key (string) and its value (int, float, bool or str)."
    with pytest.raises(TypeError, match="Error creating Solver"):
        sat.PyiSAT()


def test_host_subclass_of_a_plugin_type_works():
    class Mine(Recorder):
        pass
    solver = Mine(seed=2)
    solver.add_clause([4])
    assert solver.max_var() == 4 and "rinc" in Mine.get_config()["params"]
    assert type(solver.clone()) is Mine


@pytest.mark.parametrize("call", [
    "s.solve()", "s.new_var()", "s.add_clause([1])", "s.set('seed', 1)", "s.get('seed')",
    "s.propagate([1])",
])
def test_foreign_exception_ends_the_process(run_child, test_plugins, tmp_path, call):
    code = "from brantle.solvers.sat import Thrower\ns = Thrower()\n" + call + "\nprint('survived')"
    result = run_child(code, test_plugins, home=tmp_path)
    assert result.returncode == 255
    assert result.stderr == "Unexpected Unrecoverable error on Brantle solver: Thrower\n"
    assert "survived" not in result.stdout


@pytest.mark.parametrize("code", [
    "Recorder(foreign=1)",
    "Recorder().set('foreign', 'x')",
])
def test_foreign_exception_from_set_ends_the_process(run_child, test_plugins, tmp_path, code):
    result = run_child("from brantle.solvers.sat import Recorder\n" + code + "\nprint('survived')",
                       test_plugins, home=tmp_path)
    assert result.returncode == 255
    assert result.stderr == "Unexpected Unrecoverable error on Brantle solver: Recorder\n"
    assert "survived" not in result.stdout
