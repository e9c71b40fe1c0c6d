import importlib
import subprocess
import sys
import types

import pytest

from brantle.formulas import CNF


@pytest.fixture(scope="module")
def pp():
    """The preprocessor module; without a Glucose41 plug-in it is loaded over a
    stand-in solver package, since every table case fakes the solver anyway."""
    name = "brantle.formulas.preprocessors.preprocessors"
    try:
        return importlib.import_module(name)
    except ImportError:
        pass
    stand_in = types.ModuleType("brantle.solvers.sat")
    stand_in.Glucose41 = None
    with pytest.MonkeyPatch.context() as patch:
        patch.setitem(sys.modules, "brantle.solvers.sat", stand_in)
        return importlib.import_module(name)


def fake_solver(monkeypatch, pp, answer):
    calls = []

    class FakeGlucose:
        def __init__(self, *args, **kwargs):
            calls.append(("init", args, kwargs))

        def add_clauses(self, clauses):
            calls.append(("add_clauses", [list(c) for c in clauses]))

        def propagate(self, *args, **kwargs):
            calls.append(("propagate", args, kwargs))
            return answer

    monkeypatch.setattr(pp, "Glucose41", FakeGlucose)
    return calls


def make(clauses):
    cnf = CNF()
    cnf.add_clauses(clauses)
    return cnf


def test_propagate_reduces_and_drops_clauses(monkeypatch, pp):
    source = make([[1, 2], [-1, 3], [-3, 4, 5]])
    calls = fake_solver(monkeypatch, pp, (True, [3]))
    result = pp.propagate(source, [1])
    assert calls == [
        ("init", (), {}),
        ("add_clauses", [[1, 2], [-1, 3], [-3, 4, 5]]),
        ("propagate", ([1],), {}),
    ]
    assert isinstance(result, CNF) and result is not source
    assert result.clauses == [[1, 2], [4, 5]] and result.max_var() == 5
    assert result.var_manager is not source.var_manager
    assert source.clauses == [[1, 2], [-1, 3], [-3, 4, 5]]


@pytest.mark.parametrize(
    "clauses, assumptions, answer, expected",
    [
        ([[1, 2]], [1], (False, [1, 2]), False),
        ([[1, 2]], [1], (0, []), False),
        ([[2], [2, 3]], [], (True, [2]), True),
        ([[1, 2, 3]], [], (True, []), [[1, 2, 3]]),
        ([[1, 1, -2], [2, 4]], [], (True, [-4]), [[1, 1, -2], [2]]),
    ],
)
def test_propagate_cases(monkeypatch, pp, clauses, assumptions, answer, expected):
    fake_solver(monkeypatch, pp, answer)
    source = make(clauses)
    result = pp.propagate(source, assumptions)
    if isinstance(expected, bool):
        assert result is expected
    else:
        assert result is not source and result.clauses == expected


def test_propagate_refuses_a_clause_left_empty(monkeypatch, pp):
    fake_solver(monkeypatch, pp, (True, [-1, -2]))
    with pytest.raises(AssertionError):
        pp.propagate(make([[1, 2]]), [])


def test_propagate_needs_a_pair(monkeypatch, pp):
    fake_solver(monkeypatch, pp, (True, [], "extra"))
    with pytest.raises(ValueError):
        pp.propagate(make([[1]]), [])


@pytest.mark.parametrize(
    "clause, propagated, expected",
    [([1, -2, 3], {2}, [1, 3]), ([1, -2], {-2}, None), ([1, 1], set(), [1, 1])],
)
def test_propagate_clause(pp, clause, propagated, expected):
    assert pp._propagate_clause(clause, propagated) == expected


def test_processor_without_steps_returns_the_formula(pp):
    formula = make([[1]])
    assert pp.PreProcessor(formula).process() is formula


def test_processor_chains_steps_and_stops_at_a_bool(monkeypatch, pp):
    seen = []

    def step(formula, value, k=None):
        seen.append((formula, value, k))
        return value

    formula = make([[1]])
    pre = pp.PreProcessor(formula)
    pre.add_call(step, [7], {"k": 1})
    pre.add_call(step, (True,), {})
    pre.add_call(step, [8], {})
    assert pre.process() is True
    assert seen == [(formula, 7, 1), (7, True, None)]
    assert pre.process() is True and len(seen) == 4
    assert pre.formula is formula and len(pre.steps) == 3


def test_processor_propagation_steps(monkeypatch, pp):
    calls = fake_solver(monkeypatch, pp, (True, [3]))
    pre = pp.PreProcessor(make([[1, 2], [-1, 3], [-3, 4, 5]]))
    pre.propagate([1])
    pre.propagate([4])
    assert pre.steps[0] == (pp.propagate, [[1]], {})
    result = pre.process()
    assert calls[4] == ("add_clauses", [[1, 2], [4, 5]])
    assert calls[5] == ("propagate", ([4],), {})
    assert result.clauses == [[1, 2], [4, 5]]


def test_processor_bad_step(pp):
    pre = pp.PreProcessor(CNF())
    pre.add_call(lambda formula: formula, [], {})
    pre.steps.append((len, []))
    with pytest.raises(ValueError):
        pre.process()


def test_propagate_with_the_real_solver():
    # The plug-in ships with the package, so its absence is a fault, not a reason to skip.
    import brantle.solvers.sat as sat
    from brantle.formulas import preprocessors
    from brantle.formulas.preprocessors import preprocessors as real

    assert real.Glucose41 is sat.Glucose41
    pre = preprocessors.PreProcessor(make([[1, 2], [-1, 3], [-3, 4, 5]]))
    pre.propagate([1])
    result = pre.process()
    assert isinstance(result, CNF)
    assert result.clauses == [[1, 2], [4, 5]] and result.max_var() == 5
    assert real.propagate(make([[1], [-1, 2]]), [-2]) is False
    assert real.propagate(make([[2], [2, 3]]), []) is True


def test_preprocessors_need_the_glucose_plug_in():
    code = (
        "import sys\n"
        "sys.modules['brantle.solvers.sat.satwire'] = None\n"
        "import brantle.formulas\n"
        "try:\n"
        "    import brantle.formulas.preprocessors\n"
        "except ImportError as err:\n"
        "    print(type(err).__name__, 'Glucose41' in str(err))\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ImportError True\n"
