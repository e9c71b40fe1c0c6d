"""End to end on the real plug-ins and encoder, with RC2 as the oracle."""
import random

import pytest
from maxsat_helpers import random_instance

from brantle.applications.linear import LinearMaxSat
from brantle.solvers import sat

SOLVERS = [pytest.param(name, id=name) for name in ("Cadical", "Glucose41")]


def check_answer(formula_hard, formula_soft, msat, result, expected, out):
    lines = out.splitlines()
    assert result == expected
    assert lines[-2:] == ["s OPTIMUM FOUND", "o " + str(expected)]
    model = msat.get_model()
    true = set(model)
    assert all(true.intersection(clause) for clause in formula_hard)
    assert sum(w for w, clause in formula_soft if not true.intersection(clause)) == expected


HANDMADE = {
    # name: (hard, soft, optimum)
    "conflicting-units": ([[-1, -2]], [(3, [1]), (3, [2]), (2, [1]), (1, [-1])], 4),
    "no-soft": ([[1, 2], [-1]], [], 0),
    "cost-0": ([[1, 2]], [(5, [1, 3]), (2, [-2])], 0),
    "empty-soft": ([[1]], [(4, []), (1, [-1])], 5),
    "chain": ([[-1, 2], [-2, 3], [-3, 4]], [(2, [1]), (3, [-4]), (1, [2, -3])], 2),
}


@pytest.mark.parametrize("solver_name", SOLVERS)
@pytest.mark.parametrize("case", [pytest.param(k, id=k) for k in HANDMADE] +
                         [pytest.param(seed, id="random-{0}".format(seed)) for seed in range(12)])
def test_optimum_matches_rc2(solver_name, case, wcnf_of, optimum_of, instance_of, capsys):
    if isinstance(case, str):
        hard, soft, known = HANDMADE[case]
    else:
        hard, soft = instance_of(case, max_weight=1 if case % 3 == 0 else 5)
        known = None
    expected = optimum_of(hard, soft)
    if known is not None:
        assert expected == known
    if expected is None:
        pytest.skip("hard clauses unsatisfiable for this seed")
    msat = LinearMaxSat(wcnf_of(hard, soft), getattr(sat, solver_name)(), verbose=False)
    result = msat.solve()
    check_answer(hard, soft, msat, result, expected, capsys.readouterr().out)


def test_default_solver_and_callback_see_falling_costs(wcnf_of, optimum_of, instance_of, capsys):
    hard, soft = instance_of(101, num_vars=14)
    costs = []
    msat = LinearMaxSat(wcnf_of(hard, soft), opt_callback_func=lambda c, t, s: costs.append(c))
    result = msat.solve(timeout=120, intermediate_timeout=120)
    out = capsys.readouterr().out
    expected = optimum_of(hard, soft)
    assert out.splitlines()[-1] == "s OPTIMUM FOUND"
    assert costs == sorted(costs, reverse=True) and len(set(costs)) == len(costs)
    assert costs[-1] == result == expected
    assert ["o " + str(c) for c in costs] == [l for l in out.splitlines() if l.startswith("o ")]


@pytest.mark.parametrize("solver_name", SOLVERS)
def test_unsatisfiable_hard_clauses(solver_name, wcnf_of, capsys):
    msat = LinearMaxSat(wcnf_of([[1, 2], [-1], [-2]], [(3, [1]), (1, [2, 3])]),
                        getattr(sat, solver_name)(), verbose=False)
    assert msat.solve() is None
    assert capsys.readouterr().out.splitlines() == ["s UNSATISFIABLE", "o None"]
    assert msat.get_model() == []


def test_assumptions_restrict_every_call(wcnf_of, capsys):
    # Without assumptions the optimum is 0 (1 and 2 true); forcing -1 costs 3.
    msat = LinearMaxSat(wcnf_of([[1, 2]], [(3, [1]), (1, [2])]), verbose=False)
    assert msat.solve(assumptions=[-1]) == 3
    assert -1 in msat.get_model()


def test_overall_timeout_on_hard_instance(php, wcnf_of, capsys):
    at_least, at_most = php(11)
    msat = LinearMaxSat(wcnf_of(at_least + at_most, [(1, [1])]), verbose=False)
    assert msat.solve(timeout=1) is None
    assert capsys.readouterr().out.splitlines() == ["s UNKNOWN", "o None"]


def test_intermediate_timeout_keeps_best_model(php, wcnf_of, capsys):
    # Models come at once, but proving that no pigeon shares a hole is the
    # pigeonhole refutation, out of reach in a second.
    at_least, at_most = php(11)
    msat = LinearMaxSat(wcnf_of(at_least, [(1, c) for c in at_most]))
    result = msat.solve(intermediate_timeout=1)
    lines = capsys.readouterr().out.splitlines()
    assert lines[-1] == "s UNKNOWN"
    assert result is None or result >= 1
    if result is not None:
        assert lines[-2] == "o " + str(result)
        assert msat.best_cost == result


@pytest.mark.parametrize("solver_name", SOLVERS)
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_decision_flags_on_real_solvers(solver_name, seed, wcnf_of, optimum_of, instance_of,
                                        capsys):
    # Every blocking and encoding variable must be one the solver knows, or
    # set_decision_var refuses it. Glucose41 honours the flags and then may
    # stop with only the decision variables assigned, which proves nothing;
    # Cadical takes them as hints and reaches the optimum.
    hard, soft = instance_of(seed, max_weight=1 if seed == 0 else 5)
    expected = optimum_of(hard, soft)
    formula = wcnf_of(hard, soft)
    num_vars = formula.max_var()
    msat = LinearMaxSat(formula, getattr(sat, solver_name)(), decide_card_vars=False,
                        not_decide_vars=[1, -2])
    result = msat.solve()
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("c Not deciding over [" + str(num_vars + 1) + ", ")
    assert lines[0].endswith(" vars (Num vars formula: " + str(num_vars) + ")")
    assert lines[1] == "c Not deciding over [1, -2] vars"
    if solver_name == "Cadical":
        assert lines[-1] == "s OPTIMUM FOUND" and result == expected
    else:
        assert lines[-1] in ("s OPTIMUM FOUND", "s UNKNOWN")
        if lines[-1] == "s OPTIMUM FOUND":
            assert result == expected
        elif result is not None:
            assert result >= expected


# The caller's constraints over variables the formula does not use: clauses
# the solver already holds and assumptions.  The formula's variables are
# 1..3 (handmade) or 1..11 (random); RC2 gets them all as hard clauses.
OUTSIDE = {
    # name: (hard, soft, solver clauses, assumptions)
    "assumption-above": ([[1, 2]], [(1, [-1]), (1, [-2])], [], [4]),
    "negated-assumption-above": ([[1, 2]], [(1, [-1]), (1, [-2])], [], [-3]),
    "solver-unit-above": ([[1, 2, 3]], [(1, [1, 2]), (1, [-1, 3]), (1, [-2, -3])], [[5]], []),
    "solver-links-above": ([[1, 2, 3]], [(2, [-1, -2]), (1, [2, 3]), (3, [-3])],
                           [[-6, 1], [-7, -3]], [6, 7]),
    "assumption-above-unsat": ([[1, 2]], [(1, [-1]), (1, [-2, 3])], [[-5, -1], [-5, -2]], [5]),
}


def outside_case(case, held_clauses=True):
    """A case of OUTSIDE, or, for a seed, a random instance with one to four
    solver clauses (a unit, or one tying the variable to one of the
    formula's) and assumptions (alone, or with such a tie) over the next
    variables above it; only assumptions without `held_clauses`."""
    if isinstance(case, str):
        return OUTSIDE[case]
    hard, soft = random_instance(case)
    rng = random.Random(case)
    top = max(abs(lit) for c in hard + [c for _, c in soft] for lit in c)
    extra, held, assumptions = top + 1, [], []
    kinds = ["unit", "link", "assumed", "assumed-link"] if held_clauses else ["assumed"]
    for var in range(extra, extra + rng.randint(1, 4)):
        lit = rng.choice([1, -1]) * rng.randint(1, top)
        kind = rng.choice(kinds)
        if kind == "unit":
            held.append([rng.choice([var, -var])])
        elif kind == "link":
            held.append([var, lit])
        else:
            assumptions.append(rng.choice([var, -var]))
            if kind == "assumed-link":
                held.append([-assumptions[-1], lit])
    return hard, soft, held, assumptions


OUTSIDE_CASES = ([pytest.param(k, id=k) for k in OUTSIDE] +
                 [pytest.param(seed, id="random-{0}".format(seed)) for seed in range(16)])


@pytest.mark.parametrize("solver_name", SOLVERS)
@pytest.mark.parametrize("case", OUTSIDE_CASES)
def test_caller_variables_outside_the_formula(solver_name, case, wcnf_of, optimum_of, capsys):
    hard, soft, held, assumptions = outside_case(case)
    expected = optimum_of(hard + held + [[lit] for lit in assumptions], soft)
    formula = wcnf_of(hard, soft)
    num_vars = formula.max_var()
    solver = getattr(sat, solver_name)()
    solver.add_clauses(held)
    msat = LinearMaxSat(formula, solver, verbose=False)
    result = msat.solve(assumptions=assumptions)
    lines = capsys.readouterr().out.splitlines()
    if expected is None:
        assert (result, lines) == (None, ["s UNSATISFIABLE", "o None"])
        return
    check_answer(hard, soft, msat, result, expected, "\n".join(lines))
    assert len(msat.get_model()) == num_vars


@pytest.mark.parametrize("case", [pytest.param(k, id=k) for k in OUTSIDE if not OUTSIDE[k][2]] +
                         [pytest.param(seed, id="random-{0}".format(seed)) for seed in range(6)])
def test_command_line_assumptions_outside_the_formula(case, cli, wcnf_file, optimum_of):
    hard, soft, held, assumptions = outside_case(case, held_clauses=False)
    assert held == []
    expected = optimum_of(hard + [[lit] for lit in assumptions], soft)
    run = cli(wcnf_file(hard, soft), "--assumptions", *assumptions)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    if expected is None:
        assert lines == ["c Not deciding over [] vars", "s UNSATISFIABLE", "[]"]
        return
    assert lines[-2] == "s OPTIMUM FOUND"
    assert [line for line in lines if line.startswith("o ")][-1] == "o " + str(expected)
    model = set(int(lit) for lit in lines[-1].strip("[]").split(", "))
    assert all(model.intersection(c) for c in hard)
    assert sum(w for w, c in soft if not model.intersection(c)) == expected
