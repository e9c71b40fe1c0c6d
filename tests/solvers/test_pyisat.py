import inspect
import sys

import pytest

from brantle.solvers.sat.pyisat import PyiSAT

METHODS = [
    "__init__", "new_var", "add_clause", "load_cnf", "load_wcnf", "add_clauses", "max_var",
    "num_clauses", "set_conf_budget", "set_prop_budget", "solve", "solve_limited",
    "solve_hard_limited", "propagate", "model", "is_full_model", "core", "get_polarity",
    "set_polarity", "unset_polarity", "value", "interrupt", "clear_interrupt", "num_conflicts",
    "set_decision_var", "trace_proof", "learnt_clauses", "set_static_heuristic",
    "enable_static_heuristic", "set_incremental", "clone", "get_trail", "unsat_state",
    "get_config", "set", "get",
]

DEFAULTS = {
    "load_cnf": (False,), "load_wcnf": (False,), "solve": (None,), "solve_limited": (None,),
    "solve_hard_limited": (None,), "propagate": (None, True), "set_decision_var": (False,),
    "enable_static_heuristic": (True,),
}


def test_class_shape():
    defined = [name for name, value in vars(PyiSAT).items()
               if callable(value) or isinstance(value, staticmethod)]
    assert defined == METHODS
    assert not hasattr(PyiSAT, "get_activities")
    assert isinstance(vars(PyiSAT)["get_config"], staticmethod)
    assert PyiSAT.clone.__annotations__ == {"return": "PyiSAT"}
    assert sys.modules["brantle.solvers.sat.pyisat"].__doc__ is None
    for name in METHODS[1:]:
        func = inspect.unwrap(getattr(PyiSAT, name))
        assert (func.__defaults__ or ()) == DEFAULTS.get(name, ()), name
        assert func.__doc__


def test_calls_bind_and_return_none():
    s = PyiSAT(seed=1.0)
    assert s.solve() is None
    assert s.propagate([1], remove_assumptions=False) is None
    assert s.set("seed", 1.0) is None
    assert PyiSAT.get_config() is None and s.get_config() is None
    with pytest.raises(TypeError):
        PyiSAT(1)
    with pytest.raises(TypeError):
        s.get_config(1)
    with pytest.raises(TypeError):
        s.add_clause()


def test_unrelated_to_the_working_type():
    import brantle.solvers.sat as sat
    if getattr(sat, "PyiSAT", None) is None:
        pytest.skip("binding not built")
    assert sat.PyiSAT is not PyiSAT
    assert not issubclass(sat.PyiSAT, PyiSAT) and not issubclass(PyiSAT, sat.PyiSAT)
