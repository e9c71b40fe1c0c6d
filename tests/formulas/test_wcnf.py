import math
import random

import pytest

from brantle.formulas import CNFException, VarManager, WCNF, WCNFException


@pytest.fixture
def w():
    """One hard clause over 1..3 and three unit soft clauses of weight 1."""
    f = WCNF()
    f.add_clause([1, 2, 3])
    f.add_clauses([[-1], [-2], [-3]], 1)
    return f


def test_new_formula():
    f = WCNF()
    assert (f.hard_clauses, f.soft_clauses) == ([], [])
    assert (f.sum_soft_weights(), f.top_weight(), f.num_clauses(), f.max_var()) == (0, 1, 0, 0)
    assert f.feasible([]) is True
    assert f.cost([]) == 0
    assert WCNF.INF_WEIGHT == 0


def test_adding_files_clauses_by_weight(w):
    assert w.hard_clauses == [[1, 2, 3]]
    assert w.soft_clauses == [(1, [-1]), (1, [-2]), (1, [-3])]
    assert all(isinstance(p, tuple) for p in w.soft_clauses)
    assert (w.sum_soft_weights(), w.top_weight(), w.num_clauses(), w.max_var()) == (3, 4, 4, 3)

    w.add_clause([1], 0.0)
    w.add_clause([2], 2.5)
    assert w.hard_clauses[-1] == [1]
    assert w.soft_clauses[-1] == (2.5, [2])
    assert w.sum_soft_weights() == 5.5


def test_stored_clause_is_not_the_callers_list():
    f = WCNF()
    clause = [1, 2]
    f.add_clause(clause, 2)
    clause.append(3)
    assert f.soft_clauses == [(2, [1, 2])]


@pytest.mark.parametrize("clause, weight, exc, message, max_var", [
    ([4, 5], -1, WCNFException, "Unexpected negative weight while adding clauses", 5),
    ([4, 5], math.nan, WCNFException, "Unexpected negative weight while adding clauses", 5),
    ([1, 0, 7], 0, CNFException, "Clause cannot contain variable 0.", 1),
    ([], 1, CNFException, "Clause without literals.", 0),
    ([1, "x"], 1, ValueError, "Unexpected literal x", 0),
])
def test_refused_clause_adds_nothing(clause, weight, exc, message, max_var):
    f = WCNF()
    with pytest.raises(exc) as err:
        f.add_clause(clause, weight)
    assert str(err.value) == message
    assert (f.hard_clauses, f.soft_clauses, f.sum_soft_weights()) == ([], [], 0)
    assert f.max_var() == max_var


def test_add_clauses_keeps_clauses_before_a_failure():
    f = WCNF()
    with pytest.raises(CNFException):
        f.add_clauses([[1], [2], [], [3]], 2)
    assert f.soft_clauses == [(2, [1]), (2, [2])]
    assert f.sum_soft_weights() == 4


def test_string_weight_fails_with_comparison_type_error():
    with pytest.raises(TypeError):
        WCNF().add_clause([1], "3")


@pytest.mark.parametrize("assignment, cost, inverse", [
    ([1, 2], 3, 0),
    ([1, -2], 2, 1),
    ([-1, -2, -3], 0, 3),
    ([], 3, 0),
    ([9], 3, 0),        # a variable above max_var() is skipped
    ([-3, 9, -9], 2, 1),
])
def test_cost(w, assignment, cost, inverse):
    assert w.cost(assignment) == cost
    assert w.cost(assignment, inverse=True) == inverse


@pytest.mark.parametrize("assignment, message", [
    ([0], "Unexpected variable 0 in model while getting the cost"),
    ([1, 0], "Unexpected variable 0 in model while getting the cost"),
    ([2, -2], "Found literals -2 and 2 while getting the cost"),
    ([1, 1], "Found literals 1 and 1 while getting the cost"),
])
def test_cost_refuses_malformed_assignment(w, assignment, message):
    with pytest.raises(ValueError) as err:
        w.cost(assignment)
    assert str(err.value) == message


def test_cost_with_weights_and_soft_weight_zero():
    f = WCNF()
    f.add_clause([1, 2], 2.5)
    f.add_clause([-2], 4)
    # A weight-0 soft clause, as the native reader files it.
    f.soft_clauses.append((0, [-1]))
    assert f.num_clauses() == 3
    assert f.cost([1, 2]) == 4
    assert f.cost([-1, -2]) == 2.5
    assert f.cost([-1, -2], inverse=True) == 4
    assert f.cost([1, -2], inverse=True) == 6.5


@pytest.mark.parametrize("hard, model, expected", [
    ([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]], [-1, 2, 3], False),
    ([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]], [-1, -2, 3], True),
    ([[1, 2, 3], [-1, -2]], [3], None),
    ([[1, 2], [3]], [1, -3], False),     # false after an undefined clause
    ([[1, 2]], [], None),
])
def test_feasible(hard, model, expected):
    f = WCNF()
    f.add_clauses(hard)
    f.add_clause([-1], 5)   # soft clauses play no part
    assert f.feasible(model) is expected


def test_check_weight():
    with pytest.raises(CNFException) as err:
        WCNF._check_weight(0)
    assert str(err.value) == "Soft clause weight can not be under 1."
    WCNF._check_weight(0.5)


def test_copy_is_independent_also_of_a_shared_pool(w):
    pool = VarManager()
    src = WCNF(var_manager=pool)
    other = WCNF(var_manager=pool)
    src.add_clauses(w.hard_clauses)
    src.add_clauses([c for _, c in w.soft_clauses], 2)
    src.add_comment("hello")

    c = src.copy()
    assert c.max_var() == src.max_var() == 3
    assert c.cost([1, -2]) == src.cost([1, -2]) == 4
    assert (c.hard_clauses, c.soft_clauses, c._header) == (src.hard_clauses, src.soft_clauses, ["hello"])

    c.add_clause([7], 1)
    c.add_clause([8])
    c.new_var()
    c.soft_clauses[0][1].append(5)
    c.add_comment("more")
    assert src.var_manager is pool and other.var_manager is pool
    assert pool.max_var() == 3
    assert src.hard_clauses == [[1, 2, 3]]
    assert src.soft_clauses == [(2, [-1]), (2, [-2]), (2, [-3])]
    assert src.sum_soft_weights() == 6
    assert src._header == ["hello"]


def make_formula():
    f = WCNF()
    f.add_clauses([[1, -2, 3], [2, 4], [-1, -3, -4, 5]])
    f.add_clause([-5, 1], 3)
    f.add_clause([2, 3, -4], 1.5)
    f.add_clause([-2], 2)
    return f


def snapshot(f):
    return f.hard_clauses, f.soft_clauses


def test_shuffle_seed_is_reproducible_and_keeps_shape():
    a, b = make_formula(), make_formula()
    before = make_formula()
    a.shuffle(seed=7)
    b.shuffle(seed=7)
    assert snapshot(a) == snapshot(b)
    assert snapshot(a) != snapshot(before)
    assert sorted(map(len, a.hard_clauses)) == [2, 3, 4]
    assert sorted(wt for wt, _ in a.soft_clauses) == [1.5, 2, 3]
    assert (a.sum_soft_weights(), a.num_clauses(), a.max_var()) == (6.5, 6, 5)
    # every soft clause keeps its weight: the literal count per weight is kept
    assert {wt: len(c) for wt, c in a.soft_clauses} == {3: 2, 1.5: 3, 2: 1}


def test_shuffle_draw_order():
    f = make_formula()
    soft_list = f.soft_clauses
    f.shuffle(seed=11)

    ref = make_formula()
    rnd = random.Random(11)
    mapping = list(range(1, 6))
    rnd.shuffle(mapping)
    mapping = [v * rnd.choice((-1, 1)) for v in mapping]
    rename = [[(mapping[abs(l) - 1] if l > 0 else -mapping[abs(l) - 1]) for l in c]
              for c in [c for _, c in ref.soft_clauses] + ref.hard_clauses]
    for c in rename:
        rnd.shuffle(c)
    soft = [(wt, c) for (wt, _), c in zip(ref.soft_clauses, rename[:3])]
    hard = rename[3:]
    rnd.shuffle(soft)
    rnd.shuffle(hard)
    assert snapshot(f) == (hard, soft)
    assert f.soft_clauses is soft_list   # random reordering is in place


def test_shuffle_explicit_lists():
    f = make_formula()
    f.shuffle(vars=[2, 1, 3, 5, 4], polarity=[1, -1, 1, 1, -1], literals=False,
              soft_clauses=[2, 0, 1], hard_clauses=[1, 2, 0])
    # mapping becomes [2, -1, 3, 5, -4]
    assert f.hard_clauses == [[-1, 5], [-2, -3, -5, -4], [2, 1, 3]]
    assert f.soft_clauses == [(2, [1]), (3, [4, 2]), (1.5, [-1, 3, -5])]


def test_shuffle_with_nothing_selected_changes_nothing():
    f = make_formula()
    f.shuffle(vars=False, soft_clauses=False, hard_clauses=False, literals=True, polarity=True, seed=3)
    assert snapshot(f) == snapshot(make_formula())


def test_shuffle_seed_leaves_module_generator_alone():
    random.seed(5)
    expected = random.random()
    random.seed(5)
    make_formula().shuffle(seed=0)
    assert random.random() == expected


def test_shuffle_failure_keeps_earlier_steps():
    f = make_formula()
    with pytest.raises(ValueError) as err:
        f.shuffle(vars=False, soft_clauses=[2, 1, 0], hard_clauses=[0, 1])
    assert str(err.value) == "Expected list mapping clauses to index of size 3"
    assert [wt for wt, _ in f.soft_clauses] == [2, 1.5, 3]
    assert f.hard_clauses == make_formula().hard_clauses
