"""The two real plug-ins under mistakes: the same misuse gives the same
answer or error in both, option values outside their domain are refused,
and an object is released by the plug-in that made it."""
import math

import pytest

from brantle.solvers import sat

ILLEGAL = "Illegal method call on solver on this state"
SOLVERS = [pytest.param(name, id=name) for name in ("Cadical", "Glucose41")]


@pytest.fixture(params=SOLVERS)
def solver_type(request):
    solver_type = getattr(sat, request.param, None)
    if solver_type is None:
        pytest.fail("plug-in not loaded")
    return solver_type


def pigeonhole(holes):
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return clauses


class Illegal:
    """The expected answer when the last step is refused as misuse."""


# (steps, answer of the last step): run as written on a fresh solver `s`.
MISUSE = [
    # A model only after a satisfiable answer, a core only after an
    # unsatisfiable one; never an empty list that reads like a real answer.
    ("s.model()", Illegal),
    ("s.core()", Illegal),
    ("s.add_clause([1]); s.solve(); s.core()", Illegal),
    ("s.add_clauses([[1], [-1]]); s.solve(); s.model()", Illegal),
    ("s.add_clause([1, 2]); s.solve([-1, -2]); s.model()", Illegal),
    ("s.add_clause([1]); s.solve(); s.add_clause([2]); s.model()", Illegal),
    ("s.add_clause([1]); s.solve([-1]); s.add_clause([2]); s.core()", Illegal),
    ("s.add_clauses(php); s.set_conf_budget(10); s.solve_hard_limited(); s.model()", Illegal),
    ("s.add_clauses(php); s.set_conf_budget(10); s.solve_hard_limited(); s.core()", Illegal),
    ("s.add_clause([1]); s.solve([-1]); s.core()", [-1]),
    ("s.add_clauses([[1], [-1]]); s.solve(); s.core()", []),
    ("s.add_clause([1]); s.solve(); s.model()", [1]),
    # Values come from the model of the last call only.
    ("s.add_clause([1]); s.value(1)", None),
    ("s.add_clause([1]); s.solve(); s.value(1)", True),
    ("s.add_clause([1, 2]); s.solve([1]); s.solve([-1, -2]); s.value(1)", None),
    ("s.add_clause([1, 2]); s.solve([1]); s.add_clause([3]); s.value(1)", None),
    ("s.add_clauses(php); s.set_conf_budget(10); s.solve_hard_limited(); s.value(1)", None),
    ("s.add_clause([1]); s.solve(); s.new_var(); s.value(2)", None),
    ("s.add_clause([1, 2]); s.solve([-1, -2]); s.is_full_model()", False),
    ("s.add_clause([1]); s.solve(); s.is_full_model()", True),
    # add_clause answers False exactly when the formula is known to be
    # unsatisfiable without assumptions.
    ("s.add_clauses([[1, 2], [-1, 2], [1, -2]]); s.add_clause([-1, -2])", True),
    # Both learn 1 at the root from the failed assumption, and 2 follows.
    ("s.add_clauses([[1, 2], [-1, 2], [1, -2]]); s.solve([-1]); s.add_clause([-1, -2])", False),
    ("s.add_clause([1]); s.add_clause([-1])", False),
    ("s.add_clause([])", False),
    ("s.add_clauses([[1, 2], [-1, 2], [1, -2], [-1, -2]]); s.solve(); s.add_clause([3])", False),
    ("s.add_clause([1, 2]); s.solve([-1, -2]); s.add_clause([3])", True),
    ("s.add_clause([1, 2]); s.solve([-1, -2]); s.unsat_state()", False),
    ("s.add_clauses([[1], [-1]]); s.solve(); s.unsat_state()", True),
]


@pytest.mark.parametrize("steps, answer", MISUSE, ids=[steps for steps, _ in MISUSE])
def test_both_plugins_answer_misuse_alike(solver_type, steps, answer):
    scope = {"s": solver_type(), "php": pigeonhole(8)}
    *before, last = steps.split("; ")
    for step in before:
        exec(step, scope)
    if answer is Illegal:
        with pytest.raises(TypeError) as error:
            eval(last, scope)
        assert str(error.value) == ILLEGAL
    else:
        assert eval(last, scope) == answer


# (plug-in, key, value, message): refused, and the option keeps its value.
OUT_OF_DOMAIN = [
    ("Cadical", "chrono", 5, "Value 5 of key chrono outside its domain [0, 2]"),
    ("Cadical", "seed", -1, "Value -1 of key seed outside its domain [0, 2000000000]"),
    ("Cadical", "chrono", 5.0, "Value 5 of key chrono outside its domain [0, 2]"),
    ("Glucose41", "seed", -1, "Value -1 of key seed outside its domain [0, 2147483646]"),
    ("Glucose41", "rnd-freq", 1.5, "Value 1.5 of key rnd-freq outside its domain [0, 1]"),
    ("Glucose41", "phase-saving", 3, "Value 3 of key phase-saving outside its domain [0, 2]"),
]


@pytest.mark.parametrize("name, key, value, message", OUT_OF_DOMAIN)
def test_out_of_domain_values_are_refused_naming_key_value_and_domain(name, key, value, message):
    solver_type = getattr(sat, name)
    with pytest.raises(TypeError) as error:
        solver_type(**{key: value})
    assert str(error.value) == message
    solver = solver_type()
    before = solver.get(key)
    with pytest.raises(TypeError) as error:
        solver.set(key, value)
    assert str(error.value) == message
    assert solver.get(key) == before


# The values each option's set and creation keyword accept, bounds
# included; the tuning range that get_config reports must lie inside.
VALID = {
    "Cadical": {
        "seed": (0, 2000000000), "chrono": (0, 2), "restartint": (1, 2000000000),
        "reduceint": (10, 1000000), "elim": (0, 1), "phase": (0, 1), "stabilize": (0, 1),
        "walk": (0, 1), "lucky": (0, 1),
    },
    "Glucose41": {
        "seed": (0, 2147483646), "rinc": (2, 2147483647), "gc-frac": (1e-300, math.inf),
        "rnd-init": (0, 1), "rnd-freq": (0, 1), "var-decay": (1e-300, 1),
        "cla-decay": (1e-300, 1), "phase-saving": (0, 2), "ccmin-mode": (0, 2),
    },
}
GLUCOSE_DEFAULT_SEED = 91648253.0


def just_outside(kind, bound, direction):
    if kind == "real":
        return math.nextafter(bound, direction * math.inf)
    value = bound + direction
    return value if -2 ** 31 <= value < 2 ** 31 else float(value)


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_every_tuning_range_lies_inside_what_set_and_creation_accept(name):
    # A tuner samples from get_config's ranges and hands the values to the
    # creation keywords: both ends must be taken, and a step beyond the
    # valid domain refused, not clamped.
    solver_type = getattr(sat, name)
    params = solver_type.get_config()["params"]
    assert set(params) == set(VALID[name])
    for key, param in params.items():
        low, high = VALID[name][key]
        first, last = param["domain"]
        assert low <= first <= param["default"] <= last <= high, key
        for value in (first, last):
            # Glucose's generator is stuck at 0, so 0 stands for its default.
            expected = GLUCOSE_DEFAULT_SEED if (name, key, value) == ("Glucose41", "seed", 0) \
                else value
            assert solver_type(**{key: value}).get(key) == expected, (key, value)
            solver = solver_type()
            solver.set(key, value)
            assert solver.get(key) == expected, (key, value)
        if param["type"] == "bool":
            continue
        for bound, direction in ((low, -1), (high, 1)):
            if math.isinf(bound):
                continue
            value = just_outside(param["type"], bound, direction)
            with pytest.raises(TypeError, match="outside its domain"):
                solver_type(**{key: value})
            with pytest.raises(TypeError, match="outside its domain"):
                solver_type().set(key, value)


def test_glucose_takes_every_seed_cadical_takes():
    low, high = VALID["Cadical"]["seed"]
    for seed in (low, 1, high):
        sat.Glucose41(seed=seed)
    # Seed 0 runs as the default seed does, not with a generator stuck at 0:
    # with random decisions, the same search to the same conflict count.
    runs = []
    for seed in ({"seed": 0}, {}):
        solver = sat.Glucose41(**{"rnd-freq": 0.5, "rnd-init": True}, **seed)
        solver.add_clauses(pigeonhole(7))
        runs.append((solver.solve(), solver.get("seed"), solver.num_conflicts()))
    assert runs[0] == runs[1]
    assert runs[0][1] != GLUCOSE_DEFAULT_SEED    # the generator moved on


def test_release_goes_to_the_plugin_that_made_the_object():
    from brantle.solvers.sat import NoConfig, Recorder
    live = lambda solver_type: solver_type().get("live") - 1
    recorders, others = live(Recorder), live(NoConfig)
    made = Recorder()
    made.__class__ = NoConfig                    # allowed: same layout
    copy = made.clone()
    assert type(copy) is NoConfig
    assert (live(Recorder), live(NoConfig)) == (recorders + 2, others)
    del made, copy
    assert (live(Recorder), live(NoConfig)) == (recorders, others)


def test_swapped_class_between_real_plugins_releases_cleanly(run_child, tmp_path):
    code = """
    from brantle.solvers.sat import Cadical, Glucose41
    c = Cadical()
    c.add_clauses([[1, 2], [-1, 2], [-1]])
    c.__class__ = Glucose41
    print(c.solve(), c.model())
    copy = c.clone()
    del c, copy
    g = Glucose41()
    g.__class__ = Cadical
    g.add_clause([1])
    print(g.propagate([]))
    del g
    print("alive")
    """
    result = run_child(code, "", home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True [-1, 2]", "(True, [1])", "alive"]
