import itertools

import pytest
from pysat.solvers import Minisat22


def weighted_sum(literals, weights, assignment):
    """Sum of the weights of the true occurrences; assignment maps var -> bool."""
    if weights is None:
        weights = [1] * len(literals)
    return sum(w for lit, w in zip(literals, weights) if assignment[abs(lit)] == (lit > 0))


def check_encoding(literals, weights, bound, clauses, top, max_var):
    """
    The oracle: with every assignment of the input variables fixed as
    assumptions, the clauses must be satisfiable exactly when the weighted
    sum is at most the bound. Auxiliary ids must lie above max_var and no id
    above top.
    """
    inputs = sorted({abs(lit) for lit in literals})
    used = {abs(lit) for clause in clauses for lit in clause}
    assert all(clause for clause in clauses), "empty clause returned"
    assert top >= max(used | {max_var}), (top, sorted(used))
    assert all(var > max_var for var in used - set(inputs)), (max_var, sorted(used))
    with Minisat22(bootstrap_with=clauses) as solver:
        for values in itertools.product([False, True], repeat=len(inputs)):
            assignment = dict(zip(inputs, values))
            assumptions = [var if assignment[var] else -var for var in inputs]
            expected = weighted_sum(literals, weights, assignment) <= bound
            assert solver.solve(assumptions=assumptions) == expected, (assignment, bound)


@pytest.fixture
def oracle():
    return check_encoding
