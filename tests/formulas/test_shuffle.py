import random

import pytest

from brantle.formulas import CNF


def make(clauses, max_var=None):
    cnf = CNF()
    cnf.add_clauses(clauses)
    if max_var is not None:
        cnf.set_minimum_vars(max_var)
    return cnf


CLAUSES = [[1, -2, 3], [-4, 5], [2, -5, -1, 6], [6], [-3, 4]]


def expected_random_shuffle(clauses, n, rnd):
    # The documented draw order: permutation, one sign per variable, one
    # shuffle per clause, then the clause order.
    mapping = list(range(1, n + 1))
    rnd.shuffle(mapping)
    for i in range(n):
        mapping[i] *= rnd.choice([-1, 1])
    result = []
    for clause in clauses:
        renamed = [mapping[abs(l) - 1] * (1 if l > 0 else -1) for l in clause]
        rnd.shuffle(renamed)
        result.append(renamed)
    rnd.shuffle(result)
    return result


def test_worked_example_draws_nothing():
    cnf = make([[1, -2], [3]])
    mapping = [2, 3, 1]
    state = random.getstate()
    cnf.shuffle(vars=mapping, polarity=[1, -1, 1], literals=False, clauses=[1, 0])
    assert cnf.clauses == [[1], [2, 3]]
    assert mapping == [2, -3, 1]
    assert random.getstate() == state


@pytest.mark.parametrize("seed", [0, 7, False, "text"])
def test_seed_uses_a_private_generator_in_draw_order(seed):
    cnf = make(CLAUSES)
    state = random.getstate()
    cnf.shuffle(seed=seed)
    assert random.getstate() == state
    assert cnf.clauses == expected_random_shuffle(CLAUSES, 6, random.Random(seed))
    assert cnf.max_var() == 6


def test_same_seed_same_result():
    first, second = make(CLAUSES), make(CLAUSES)
    first.shuffle(seed=11)
    second.shuffle(seed=11)
    assert first.clauses == second.clauses
    random.seed(5)
    first.shuffle()
    random.seed(5)
    second.shuffle()
    assert first.clauses == second.clauses


def test_shared_generator_without_seed():
    cnf = make(CLAUSES)
    random.seed(3)
    cnf.shuffle()
    random.seed(3)
    assert cnf.clauses == expected_random_shuffle(CLAUSES, 6, random)


@pytest.mark.parametrize("vars", [False, []])
def test_no_renaming_ignores_literals_and_polarity(vars):
    cnf = make(CLAUSES)
    cnf.shuffle(vars=vars, literals=True, polarity=True, clauses=False, seed=1)
    assert cnf.clauses == CLAUSES


def test_only_clause_order():
    cnf = make(CLAUSES)
    objects = list(cnf.clauses)
    cnf.shuffle(vars=False, seed=2)
    assert sorted(map(id, cnf.clauses)) == sorted(map(id, objects))
    assert sorted(cnf.clauses) == sorted(CLAUSES)


def test_empty_clause_order_keeps_order():
    cnf = make(CLAUSES)
    cnf.shuffle(vars=False, clauses=[])
    assert cnf.clauses == CLAUSES


def test_explicit_renaming_without_signs():
    cnf = make([[1, -2, 3, -2]])
    cnf.shuffle(vars=[2, 1, 3], polarity=False, literals=False, clauses=False)
    assert cnf.clauses == [[2, -1, 3, -1]]


def test_mapping_list_gets_the_signs_but_a_tuple_does_not():
    as_list, as_tuple = [2, 1, 3], (2, 1, 3)
    first, second = make([[1, 2, 3]]), make([[1, 2, 3]])
    first.shuffle(vars=as_list, polarity=[-1, 1, 1], literals=False, clauses=False)
    second.shuffle(vars=as_tuple, polarity=[-1, 1, 1], literals=False, clauses=False)
    assert as_list == [-2, 1, 3] and as_tuple == (2, 1, 3)
    assert first.clauses == second.clauses == [[-2, 1, 3]]


def test_unused_variables_count_in_the_mapping():
    cnf = make([[2, -4], [5]])
    cnf.shuffle(vars=[5, 4, 3, 2, 1], polarity=False, literals=False, clauses=False)
    assert cnf.clauses == [[4, -2], [1]]


POSITIVE = "Expected polarities to be described by the polarity parameter.\nVariables in the vars list should all be positive"


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"vars": [1, 2]}, "Expected list mapping variables and polarities to have length 3"),
        ({"vars": True, "polarity": [1, 1, 1, 1]}, "Expected list mapping variables and polarities to have length 3"),
        ({"vars": [1, 0, 2]}, POSITIVE),
        ({"vars": [1, -2, 3]}, POSITIVE),
        ({"vars": [1, 2, 4]}, "Expected vars to be a permutation of 1 to 3"),
        ({"vars": (1, 1, 2)}, "Expected vars to be a permutation of 1 to 3"),
        ({"vars": [1, 2, 3], "polarity": [1, 0, 1]}, "Expected polarities to be -1 or 1, found 0"),
        ({"vars": True, "polarity": (1, -1, 2)}, "Expected polarities to be -1 or 1, found 2"),
    ],
)
def test_mapping_refusals_leave_clauses_unchanged(kwargs, message):
    cnf = make([[1, -2], [3]])
    with pytest.raises(ValueError) as err:
        cnf.shuffle(seed=0, **kwargs)
    assert str(err.value) == message
    assert cnf.clauses == [[1, -2], [3]]


@pytest.mark.parametrize(
    "order, message",
    [
        ([2, 0], "Unexpected shuffle index clause: 2"),
        ([-1, 0], "Unexpected shuffle index clause: -1"),
        ([0, 0], "Unexpected shuffle index clause: 0"),
        ([0], "Expected list mapping clauses to index of size 2"),
    ],
)
def test_clause_order_refusals_come_after_renaming(order, message):
    cnf = make([[1, -2], [3]])
    with pytest.raises(ValueError) as err:
        cnf.shuffle(vars=[3, 1, 2], polarity=False, literals=False, clauses=order)
    assert str(err.value) == message
    assert cnf.clauses == [[3, -1], [2]]


def test_empty_formula_shuffles():
    cnf = CNF()
    cnf.shuffle(seed=4)
    assert cnf.clauses == [] and cnf.max_var() == 0


@pytest.mark.parametrize("clauses", [[[1, 0]], [[3]]])
def test_assigned_clauses_outside_the_pool_are_refused(clauses):
    cnf = make([[1], [2]])
    cnf.clauses = clauses
    with pytest.raises(IndexError):
        cnf.shuffle(vars=[2, 1], polarity=False, literals=False, clauses=False)
