import random

import pytest

from brantle.encoders.pb import Encoder

CARD_ENCODINGS = ["seqcounter", "sortnetwrk", "cardnetwrk", "totalizer", "mtotalizer",
                  "kmtotalizer"]

# (literals, weights, max_var)
CASES = [
    ([1, 2, 3, 4], None, None),
    ([1, -2, 3, -4, 5], [1, 1, 1, 1, 1], 9),
    ([2, 2, -3], None, None),                   # repeated literal counts twice
    ([1, -1, 2], None, 4),                      # complementary pair always adds one
    ([1, -2, 3, 4], [3, 1, 5, 2], None),
    ([-1, 2, -3, 4, 5, -6], [1, 2, 1, 4, 1, 9], 10),
    ([1, 1, -2, 3], [2, 3, 1, 4], None),        # repeated literal with two weights
    ([1, -1, 2, -3], [4, 2, 3, 1], 7),          # complementary pair with weights
    ([1, 2, 3], [0, 2, 5], None),               # a weight of 0
    ([-5], [7], 6),
]


def _random_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        n = rng.randint(1, 6)
        literals = [rng.choice([-1, 1]) * rng.randint(1, 5) for _ in range(n)]
        weights = [rng.choice([1, 1, 2, 3, 6, 13]) for _ in range(n)]
        cases.append((literals, weights, rng.choice([None, 8])))
    return cases


def _bounds(literals, weights):
    total = len(literals) if weights is None else sum(weights)
    return range(0, total + 2)


def _effective_max_var(literals, max_var):
    return max([max_var or 0] + [abs(lit) for lit in literals])


@pytest.mark.parametrize("literals, weights, max_var", CASES + _random_cases(12, 7))
def test_at_most_k_matches_the_weighted_sum(oracle, literals, weights, max_var):
    for bound in _bounds(literals, weights):
        top, clauses = Encoder.at_most_k(literals, bound, weights=weights, max_var=max_var)
        oracle(literals, weights, bound, clauses, top, _effective_max_var(literals, max_var))


@pytest.mark.parametrize("encoding", CARD_ENCODINGS)
@pytest.mark.parametrize("literals, max_var", [([1, -2, 3, 4, -5], 6), ([3, 3, -3, 1], None)])
def test_every_cardinality_encoding_matches_the_count(oracle, encoding, literals, max_var):
    for bound in _bounds(literals, None):
        top, clauses = Encoder.at_most_k(literals, bound, max_var=max_var, encoding=encoding)
        oracle(literals, None, bound, clauses, top, _effective_max_var(literals, max_var))


@pytest.mark.parametrize("encoding", ["pairwise", "bitwise", "ladder"])
def test_restricted_encodings_serve_their_bounds_and_refuse_others(oracle, encoding):
    literals = [1, 2, -3, 4, 5]
    for bound in (0, 1, 4, 5):
        top, clauses = Encoder.at_most_k(literals, bound, max_var=5, encoding=encoding)
        oracle(literals, None, bound, clauses, top, 5)
    with pytest.raises(ValueError, match="cannot encode at most 2 of 5 literals"):
        Encoder.at_most_k(literals, 2, encoding=encoding)


@pytest.mark.parametrize("literals, bound, weights, max_var, expected", [
    ([], 0, None, None, (0, [])),
    ([], 0, [], 12, (12, [])),
    ([1, 2, 3], 3, None, 10, (10, [])),
    ([1, -2], 5, [2, 3], None, (2, [])),
    ([4, 9], 0, [0, 0], 3, (9, [])),
])
def test_trivially_true_constraints_give_no_clauses(literals, bound, weights, max_var, expected):
    assert Encoder.at_most_k(literals, bound, weights=weights, max_var=max_var) == expected


def test_an_unsatisfiable_constraint_gives_no_empty_clause(oracle):
    # x and not x with weights above the bound: one of them is always true.
    top, clauses = Encoder.at_most_k([2, -2], 2, weights=[3, 3], max_var=2)
    oracle([2, -2], [3, 3], 2, clauses, top, 2)


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([1, 2, 3], 1), {"weights": [1, 2]}, ValueError,
     "Same nunber of weights and literals must be provided."),
    (([1, 2], 1), {"weights": [1, 2, 3]}, ValueError,
     "Same nunber of weights and literals must be provided."),
    (([1, 2 ** 31], 1), {}, ValueError, "out of range"),
    (([-(2 ** 31)], 0), {}, ValueError, "out of range"),
    (([1, 0], 1), {}, ValueError, "out of range"),
    (([1, 2], -1), {}, ValueError, "Wrong bound: -1"),
    (([1, 2], 2 ** 63), {}, ValueError, "64-bit"),
    (([1, 2], 1), {"weights": [2 ** 63, 1]}, ValueError, "64-bit"),
    (([1, 2], 1), {"weights": [-1, 2]}, ValueError, "negative"),
    (([1, 2, 3], 2 ** 62), {"weights": [2 ** 62] * 3}, ValueError, "64-bit"),
    (([1, 2], 1), {"max_var": -1}, ValueError, "max_var"),
    (([1, 2], 1), {"encoding": "native"}, ValueError, "Unknown encoding 'native'"),
    (([1, 2], 1), {"weights": [1, 2], "encoding": "seqcounter"}, ValueError,
     "only encodes weights of 1"),
    (([1, 2], 1), {"weights": [1.5, 2]}, TypeError, "weight must be an integer"),
])
def test_refused_arguments(args, kwargs, error, message):
    with pytest.raises(error) as info:
        Encoder.at_most_k(*args, **kwargs)
    assert message in str(info.value)
