"""End to end on the two real plug-ins."""
import random
import textwrap
import threading

import pytest

import sigint_aim
from brantle.solvers import sat

SOLVERS = [pytest.param(getattr(sat, name, None), id=name) for name in ("Cadical", "Glucose41")]


@pytest.fixture(params=SOLVERS)
def solver_type(request):
    if request.param is None:
        pytest.fail("plug-in not loaded")
    return request.param


def pigeonhole(holes):
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    for h in range(holes):
        for p in range(holes + 1):
            for q in range(p + 1, holes + 1):
                clauses.append([-var(p, h), -var(q, h)])
    return clauses


def random_3sat(n, m, seed):
    rng = random.Random(seed)
    return [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)]
            for _ in range(m)]


def test_pigeonhole_is_unsat_with_core_inside_assumptions(solver_type):
    clauses = pigeonhole(4)
    selectors = list(range(101, 101 + len(clauses)))
    solver = solver_type()
    solver.add_clauses([clause + [-s] for clause, s in zip(clauses, selectors)])
    solver.add_clause([1, 2, 3, 4, 200])        # not needed for the conflict
    assert solver.solve(selectors + [-200]) is False
    core = solver.core()
    assert core and set(core) <= set(selectors + [-200])
    assert solver.solve() is True               # the selectors alone were the problem


def test_random_satisfiable_model_satisfies_every_clause(solver_type):
    clauses = random_3sat(80, 300, seed=5)
    solver = solver_type()
    solver.add_clauses(clauses)
    assert solver.solve() is True
    model = solver.model()
    assert sorted(map(abs, model)) == list(range(1, solver.max_var() + 1))
    true = set(model)
    assert all(any(lit in true for lit in clause) for clause in clauses)
    assert [solver.value(abs(lit)) for lit in model] == [lit > 0 for lit in model]


def test_assumption_flips_answer_and_new_var_counts_on(solver_type):
    solver = solver_type()
    assert solver.add_clause([1, 2]) is True
    solver.add_clause([-1, 2])
    assert solver.solve([-2]) is False
    assert solver.core() == [-2]
    assert solver.solve([2]) is True
    assert solver.new_var() == 3
    assert solver.max_var() == 3


def test_clone_is_independent(solver_type):
    solver = solver_type()
    solver.add_clauses([[1, 2], [-1, 2]])
    copy = solver.clone()
    assert type(copy) is type(solver)
    copy.add_clause([-2])
    assert copy.solve() is False
    assert solver.solve() is True
    del copy                                     # released once, the original stays usable
    assert solver.solve([2]) is True


def test_interrupt_from_another_thread_stops_a_hard_solve(solver_type):
    solver = solver_type()
    solver.add_clauses(pigeonhole(11))

    inside = []

    def interrupt_inside():
        try:
            sigint_aim.wait_for(lambda: sigint_aim.busy(solver), "solve to start")
            inside.append(True)
        finally:
            solver.interrupt()
    interrupter = threading.Thread(target=interrupt_inside)
    interrupter.start()
    assert solver.solve() is None
    interrupter.join()
    assert inside == [True]
    solver.clear_interrupt()
    solver.add_clause([1])
    assert solver.max_var() >= 1                 # still usable


def test_conflict_budget_gives_unknown(solver_type):
    solver = solver_type()
    solver.add_clauses(pigeonhole(9))
    solver.set_conf_budget(10)
    assert solver.solve_limited() is None


def test_seed_parameter_round_trips(solver_type):
    seed = 7 if solver_type.get_config()["params"]["seed"]["type"] == "integer" else 7.0
    solver = solver_type(seed=seed)
    assert solver.get("seed") == seed
    params = solver_type.get_config()["params"]
    assert set(params["seed"]) == {"type", "domain", "default"}
    with pytest.raises(KeyError, match="Key no-such-option not found in parameters list."):
        solver.get("no-such-option")


def test_glucose_propagate_gives_trail_in_order():
    solver = sat.Glucose41()
    solver.add_clauses([[-1, 2], [-2, 3], [-3, -4]])
    assert solver.propagate([1]) == (True, [2, 3, -4])
    assert solver.propagate([1], remove_assumptions=False) == (True, [1, 2, 3, -4])
    solver.add_clause([-2, 4])
    assert solver.propagate([1]) == (False, [])


ILLEGAL = "Illegal method call on solver on this state"


@pytest.mark.parametrize("steps", [
    "s.model()",                                   # CaDiCaL aborts on 'val' before solving
    "s.core()",                                    # ... and on 'failed'
    "s.add_clause([1]); s.solve(); s.core()",      # 'failed' after a satisfiable answer
    "s.add_clause([1]); s.set('seed', 3)",         # most options only before the first clause
    "s.add_clause([1]); s.trace_proof('/dev/null')",
])
def test_cadical_misuse_is_an_error_not_an_abort(steps):
    s = sat.Cadical()
    with pytest.raises(TypeError) as error:
        exec(steps)
    assert str(error.value) == ILLEGAL


def test_cadical_hints_budgets_and_propagate():
    s = sat.Cadical()
    s.add_clauses([[1, 2], [-1, 2]])
    s.set_decision_var(1, False)                 # a recorded hint only
    s.set_conf_budget(2 ** 62)                   # clamped to what CaDiCaL can take
    assert s.solve_limited() is True and s.value(2) is True
    with pytest.raises(NotImplementedError, match="^Not implemented exception: propagate$"):
        s.propagate([1])


NEVER_0 = "literals are never 0 (0 ends a clause in DIMACS)"
BEYOND = "its variable is beyond 2147483647"


# A literal 0 (or -2^31) anywhere in a call is refused before its first
# clause reaches the solver, naming the literal and where it stands: a
# batch whose first clause stayed would make the formula [1, 2] refuse 1.
@pytest.mark.parametrize("call, message", [
    (lambda s: s.add_clause([-1, 0]), "Literal 0 at index 1 of the clause: " + NEVER_0),
    (lambda s: s.add_clauses([[-1], [0, 2]]),
     "Literal 0 at index 0 of the clause at index 1 of the batch: " + NEVER_0),
    (lambda s: s.add_clauses(iter([[-1], (lit for lit in [2, -2 ** 31])])),
     "Literal -2147483648 at index 1 of the clause at index 1 of the batch: " + BEYOND),
    (lambda s: s.solve([-1, 0]), "Literal 0 at index 1 of the assumptions: " + NEVER_0),
    (lambda s: s.solve_limited([0]), "Literal 0 at index 0 of the assumptions: " + NEVER_0),
    (lambda s: s.solve_hard_limited([-2, -2 ** 31]),
     "Literal -2147483648 at index 1 of the assumptions: " + BEYOND),
    (lambda s: s.propagate([-1, 0]), "Literal 0 at index 1 of the assumptions: " + NEVER_0),
], ids=["add_clause", "add_clauses", "add_clauses of iterators", "solve", "solve_limited",
        "solve_hard_limited", "propagate"])
def test_no_literal_is_refused_naming_it_and_its_call_adds_nothing(solver_type, call, message):
    s = solver_type()
    s.add_clause([1, 2])
    with pytest.raises(TypeError) as error:
        call(s)
    assert str(error.value) == message
    assert s.num_clauses() == 1 and s.max_var() == 2
    assert s.solve([1]) is True and s.solve([-1]) is True


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_sigint_abandons_a_real_solve(run_child, test_plugins, tmp_path, name):
    code = """
    from brantle.solvers import sat
    from sigint_aim import sigint_inside
    holes = 11
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    s = sat.{name}()
    s.add_clauses(clauses)
    sender = sigint_inside(s)
    try:
        s.solve()
    except TypeError as e:
        print(e)
    sender.join()
    del s
    fresh = sat.{name}()
    fresh.add_clause([1])
    print(fresh.solve())
    """.replace("{name}", name)
    result = run_child(sigint_aim.prelude() + textwrap.dedent(code), test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["Interrupted solver with KeyboardInterrupt", "True"]
