import pytest
from pysat.solvers import Minisat22

from brantle.encoders.pb import IncrementalEncoder

# (literals, weights, max_var, bounds after the first): the first bound is the
# sum of the weights, as a MaxSAT search starts.
CASES = [
    ([1, 2, 3, 4, 5, 6], None, 6, [5, 4, 3, 2, 1, 0]),
    ([1, -2, 3, -4, 5], None, 9, [3, 1, 0]),
    ([3, 3, -3, 1], [1, 1, 1, 1], 4, [2, 1, 0]),            # repeated and complementary
    ([1, -2, 3, 4], [3, 1, 5, 2], 5, [10, 9, 6, 4, 3, 0]),
    ([-1, 2, -3, 4, 5, -6], [1, 2, 1, 4, 1, 9], 12, [13, 8, 2, 1, 0]),
    ([1, 1, -2, 3], [2, 3, 1, 4], 3, [7, 5, 4, 1, 0]),
    ([1, -1, 2, -3], [4, 2, 3, 1], 8, [9, 6, 3, 2]),        # ends unsatisfiable
    ([1, 2, 3], [0, 2, 5], None, [6, 5, 1, 0]),             # a weight of 0
]


def _total(literals, weights):
    return len(literals) if weights is None else sum(weights)


@pytest.mark.parametrize("literals, weights, max_var, bounds", CASES)
def test_tightening_from_the_sum_matches_the_weighted_sum(oracle, literals, weights, max_var,
                                                          bounds):
    floor = max([max_var or 0] + [abs(lit) for lit in literals])
    bound = _total(literals, weights)
    encoder = IncrementalEncoder(literals, bound=bound, weights=weights, max_var=max_var)
    top, given = encoder.get_init_clauses()
    given = list(given)
    oracle(literals, weights, bound, given, top, floor)
    for bound in bounds:
        top, clauses = encoder.extend(bound)
        assert not [clause for clause in clauses if clause in given], "clauses given again"
        given += clauses
        oracle(literals, weights, bound, given, top, floor)
        # The id returned is what the clauses use, never more: callers mark
        # ids up to it in a solver that knows only the ids it has seen.
        assert top == max([floor] + [abs(lit) for clause in given for lit in clause])


@pytest.mark.parametrize("weights", [None, [2, 1, 3, 1]])
def test_first_bound_below_the_sum_and_bounds_that_do_not_tighten(oracle, weights):
    literals = [1, -2, 3, 4]
    encoder = IncrementalEncoder(literals, bound=2, weights=weights, max_var=4)
    top, given = encoder.get_init_clauses()
    oracle(literals, weights, 2, given, top, 4)
    assert encoder.extend(2) == (top, [])
    assert encoder.extend(5) == (top, [])
    top, clauses = encoder.extend(1)
    oracle(literals, weights, 1, list(given) + clauses, top, 4)


def test_trivially_true_first_bound_keeps_the_totalizer_small():
    # A tree sized for the sum of 300 unit weights has tens of thousands of
    # clauses; one that counts to 1 is linear.
    literals = list(range(1, 301))
    encoder = IncrementalEncoder(literals, bound=300, max_var=300)
    top, clauses = encoder.get_init_clauses()
    assert len(clauses) < 4 * len(literals)
    top, added = encoder.extend(5)
    with Minisat22(bootstrap_with=clauses + added) as solver:
        assert solver.solve(assumptions=literals[:5] + [-lit for lit in literals[5:]])
        assert not solver.solve(assumptions=literals[:6] + [-lit for lit in literals[6:]])


@pytest.mark.parametrize("weights", [None, []])
def test_no_literals(weights):
    encoder = IncrementalEncoder([], bound=0, weights=weights, max_var=7)
    assert encoder.get_init_clauses() == (7, [])
    assert encoder.extend(0) == (7, [])


@pytest.mark.parametrize("encoding, context", [("best", "None"), ("seqcounter", "seqcounter")])
def test_extend_needs_an_incremental_context(encoding, context):
    encoder = IncrementalEncoder([1, 2, 3], bound=2, encoding=encoding)
    if encoding != "best":
        top, clauses = encoder.get_init_clauses()
        assert clauses
    with pytest.raises(TypeError) as info:
        encoder.extend(1)
    assert str(info.value) == context + " is not an incremental context."


def test_refused_arguments():
    encoder = IncrementalEncoder([1, 2, 3], bound=3, weights=[1, 2])
    with pytest.raises(ValueError) as info:
        encoder.get_init_clauses()
    assert str(info.value) == "Same nunber of weights and literals must be provided."

    encoder = IncrementalEncoder([1, 2, 3], bound=3, weights=[1, 2, 2])
    encoder.get_init_clauses()
    with pytest.raises(ValueError, match="Wrong bound: -1"):
        encoder.extend(-1)
