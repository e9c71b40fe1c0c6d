import math

import numpy as np
import pandas as pd
import pytest

from brantle.running.processor import (
    average_over_seeds,
    get_scores,
    get_scores_solvers,
    num_solved,
    par_score,
    virtual_best_solver,
)

NAN = float("nan")


def runs(rows, columns=("instance", "solver", "cost", "time_cost")):
    """A run table from row tuples, kept as object columns so None stays None."""
    return pd.DataFrame([list(row) for row in rows], columns=list(columns), dtype=object)


def same(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


# --- averages over seeds and solved counts -------------------------------

def seeded(solver, instances, present):
    """Five seeds per instance; `present[i]` of them have a value."""
    rows = []
    for instance, count in zip(instances, present):
        for seed in range(5):
            rows.append((instance, solver, seed, 3.5 if seed < count else None))
    return rows


@pytest.mark.parametrize(
    "present, score",
    [((5, 5, 5), 3.0), ((5, 2, 5), 2.4), ((0, 0, 0), 0.0)],
)
def test_average_over_seeds(present, score):
    df = runs(seeded("s", "abc", present), ("instance", "solver", "seed", "time"))
    result = average_over_seeds(df, "time")
    assert list(result.columns) == ["time"]
    assert list(result.index) == ["s"] and result.index.name is None
    assert result.loc["s", "time"] == pytest.approx(score)
    assert isinstance(result.loc["s", "time"], float)


def test_average_keeps_solver_order_and_uneven_seeds():
    rows = seeded("zeta", "ab", (5, 5)) + [("a", "alpha", 0, 1.0), ("a", "alpha", 1, NAN),
                                            ("b", "alpha", 0, 2.0)]
    df = runs(rows, ("instance", "solver", "seed", "time"))
    result = average_over_seeds(df, "time")
    assert list(result.index) == ["zeta", "alpha"]
    # instance a has one of two runs, b one of one: each instance counts at most 1
    assert result["time"].tolist() == pytest.approx([2.0, 1.5])


def test_num_solved_counts_any_word():
    df = runs([("a", "s", "SATISFIABLE"), ("b", "s", ""), ("c", "s", False), ("d", "s", None),
               ("e", "s", NAN), ("a", "t", "UNKNOWN")], ("instance", "solver", "sat"))
    result = num_solved(df)
    assert list(result.columns) == ["sat"]
    assert result["sat"].tolist() == [3.0, 1.0]


def test_average_edge_cases():
    empty = average_over_seeds(pd.DataFrame(columns=["instance", "solver", "x"]), "x")
    assert list(empty.columns) == ["x"] and len(empty) == 0
    with pytest.raises(KeyError):
        average_over_seeds(runs([("a", "s", 1)], ("instance", "solver", "y")), "x")
    # NaN equals nothing: a NaN instance has no runs to divide by
    with pytest.raises(ZeroDivisionError):
        average_over_seeds(runs([(NAN, "s", 1)], ("instance", "solver", "x")), "x")
    assert average_over_seeds(runs([("a", NAN, 1)], ("instance", "solver", "x")), "x")[
        "x"].tolist() == [0]


# --- PAR scores ------------------------------------------------------------

def test_par_score_penalties():
    df = pd.DataFrame({"time": [5, 10, 11, None, NAN, 0.5],
                       "solver": list("abcdef")}, dtype=object)
    before = df.copy()
    result = par_score(df, "time", 2, 10)
    # equal to the limit stays, above it, None and NaN become par * limit
    assert result["par_time"].tolist() == [5, 10, 20, 20, 20, 0.5]
    assert list(result.columns) == ["time", "solver", "par_time"]
    pd.testing.assert_frame_equal(df, before)


def test_par_score_replaces_an_existing_column_in_place():
    df = pd.DataFrame({"par_3": ["old", "old"], 3: [4, 12], "other": [0.5, 1.5]})
    result = par_score(df, 3, 10, 10.0)
    assert list(result.columns) == ["par_3", 3, "other"]
    assert result["par_3"].tolist() == [4, 100.0]


def test_par_score_refuses_text():
    with pytest.raises(TypeError):
        par_score(pd.DataFrame({"time": ["fast"]}), "time", 2, 10)
    with pytest.raises(KeyError):
        par_score(pd.DataFrame({"time": [1]}), "cost", 2, 10)


# --- virtual best solver ---------------------------------------------------

@pytest.mark.parametrize(
    "rows, best",
    [
        # equal cost: the lower time wins
        ([("i", "a", 5, 2.0), ("i", "b", 5, 1.0)], (5, 1.0, "b")),
        # equal cost and time: the earlier row keeps its place
        ([("i", "a", 5, 1.0), ("i", "b", 5, 1.0)], (5, 1.0, "a")),
        # 3.7 and 3.2 both count as 3, so the time decides
        ([("i", "a", 3.7, 2.0), ("i", "b", 3.2, 1.0)], (3, 1.0, "b")),
        ([("i", "a", 3.2, 2.0), ("i", "b", 3.7, 1.0)], (3, 1.0, "b")),
        # a missing first time is never replaced by an equal cost ...
        ([("i", "a", 4, NAN), ("i", "b", 4, 1.0)], (4, NAN, "a")),
        ([("i", "a", 4, None), ("i", "b", 4, 1.0)], (4, None, "a")),
        ([("i", "a", 4, 2.0), ("i", "b", 4, None)], (4, 2.0, "a")),
        # ... but by a lower one
        ([("i", "a", 4, NAN), ("i", "b", 3, 9.0)], (3, 9.0, "b")),
        # missing costs take no part
        ([("i", "a", None, 0.1), ("i", "b", NAN, 0.1), ("i", "c", 8, 5.0)], (8, 5.0, "c")),
    ],
)
def test_virtual_best_choice(rows, best):
    result = virtual_best_solver(runs(rows))
    assert list(result.columns) == ["cost", "time_cost", "solver"]
    assert list(result.index) == ["i"] and result.index.name is None
    found = tuple(result.loc["i"])
    assert all(same(x, y) for x, y in zip(found, best)), found
    assert result["cost"].dtype == np.int64


def test_virtual_best_over_instances_keeps_time_values():
    df = pd.DataFrame({
        "instance": ["y", "x", "y", "z", "x"],
        "solver": ["a", "a", "b", "a", "b"],
        "cost": [2.0, 7.0, 1.0, NAN, 7.0],
        "time_cost": [10, 20, 30, 40, 5],
    })
    result = virtual_best_solver(df)
    # first appearance order; z has no cost at all and no row
    assert list(result.index) == ["y", "x"]
    assert result["cost"].tolist() == [1, 7]
    times = result["time_cost"].tolist()
    assert times == [30, 5] and all(type(t) is int for t in times)
    assert result["solver"].tolist() == ["b", "b"]


def test_virtual_best_failures():
    with pytest.raises(KeyError, match='df does not have a "cost" column'):
        virtual_best_solver(pd.DataFrame({"instance": ["i"], "solver": ["a"], "time_cost": [1]}))
    with pytest.raises(KeyError, match="time_cost"):
        virtual_best_solver(pd.DataFrame({"instance": ["i"], "solver": ["a"], "cost": [1]}))
    with pytest.raises(ValueError):
        virtual_best_solver(runs([("i", "a", "cheap", 1.0)]))
    with pytest.raises(ValueError):
        virtual_best_solver(pd.DataFrame({"instance": ["i"], "solver": ["a"],
                                          "cost": [float("inf")], "time_cost": [1.0]}))


# --- instance and solver scores --------------------------------------------

def test_scores_against_the_virtual_best():
    df = runs([
        ("i", "a", 5, 1.0),
        ("i", "b", 10, 1.0),
        ("i", "c", None, 1.0),
        ("i", "d", NAN, 1.0),
        ("i", "b", 5, 2.0),          # a second seed of b: mean of 0.5 and 1
        ("j", "a", 0, 1.0),          # cost 0 scores 1
        ("j", "b", 4, 1.0),          # best is 0: 0 / 4
        ("k", "a", NAN, 1.0),        # no virtual best: a missing cost still scores 0
        ("k", "b", None, 1.0),
    ])
    before = df.copy()
    result = get_scores(df)
    assert list(result.columns) == ["score", "solver", "instance"]
    assert list(result.index) == list(range(8))
    found = list(zip(result["instance"], result["solver"], result["score"]))
    expected = [("i", "a", 1.0), ("i", "b", 0.75), ("i", "c", 0.0), ("i", "d", 0.0),
                ("j", "a", 1.0), ("j", "b", 0.0), ("k", "a", 0.0), ("k", "b", 0.0)]
    assert len(found) == len(expected)
    for got, want in zip(found, expected):
        assert got[:2] == want[:2] and same(float(got[2]), want[2]), (got, want)
    pd.testing.assert_frame_equal(df, before)

    solvers = get_scores_solvers(df)
    assert list(solvers.columns) == ["score"]
    assert list(solvers.index) == ["a", "b", "c", "d"]
    # a ran on i, j and k; b too; c and d never reported a cost
    assert solvers["score"].tolist() == pytest.approx([2 / 3, 0.25, 0.0, 0.0])


def test_scores_use_the_integer_best_and_the_raw_cost():
    df = runs([("i", "a", 3.7, 2.0), ("i", "b", 3.2, 1.0)])
    # best cost 3 (cast); each run divides by its own cost
    assert get_scores(df)["score"].tolist() == pytest.approx([3 / 3.7, 3 / 3.2])


def test_solver_without_a_job_on_an_instance():
    df = runs([("i", "a", 2, 1.0), ("i", "b", 4, 1.0), ("j", "a", 1, 1.0)])
    scores = get_scores(df)
    assert list(zip(scores["instance"], scores["solver"])) == [("i", "a"), ("i", "b"), ("j", "a")]
    assert get_scores_solvers(df)["score"].tolist() == pytest.approx([1.0, 0.5])


def test_empty_results_keep_their_columns():
    df = pd.DataFrame(columns=["instance", "solver", "cost"])
    assert list(virtual_best_solver(df).columns) == ["cost", "time_cost", "solver"]
    assert list(get_scores(df).columns) == ["score", "solver", "instance"]
    assert list(get_scores_solvers(df).columns) == ["score"]
    assert len(get_scores_solvers(df)) == 0
    with pytest.raises(KeyError, match='df does not have a "cost" column'):
        get_scores_solvers(pd.DataFrame(columns=["instance", "solver"]))


def test_nan_instance_and_solver_select_no_runs():
    # NaN equals nothing, not even itself: such a value has no runs to be
    # the best of or to score, and gives no row instead of a division by 0
    df = runs([("i", "a", 2, 1.0), (NAN, "a", 1, 1.0), ("i", NAN, 1, 0.5)])
    best = virtual_best_solver(df)
    assert list(best.index) == ["i"]
    assert best.loc["i", "cost"] == 1 and same(best.loc["i", "solver"], NAN)
    scores = get_scores(df)
    assert list(zip(scores["instance"], scores["solver"], scores["score"])) == [("i", "a", 0.5)]
    assert get_scores_solvers(df)["score"].to_dict() == {"a": 0.5}


# --- a missing cost, None or NaN -------------------------------------------

@pytest.mark.parametrize(
    "rows, scores, solver_scores",
    [
        # the table: a solver that answered half its runs is not as
        # good as the one that answered them all
        ([("i", "good", 3, 1.0), ("i", "half", 3, 1.0), ("j", "good", 4, 1.0),
          ("j", "half", None, 1.0)],
         [("i", "good", 1.0), ("i", "half", 1.0), ("j", "good", 1.0), ("j", "half", 0.0)],
         {"good": 1.0, "half": 0.5}),
        # an instance without any cost has no virtual best; its runs score 0
        ([("i", "a", None, 1.0), ("i", "b", None, 2.0), ("j", "a", 2, 1.0)],
         [("i", "a", 0.0), ("i", "b", 0.0), ("j", "a", 1.0)],
         {"a": 0.5, "b": 0.0}),
        # one seed without a cost halves the instance score
        ([("i", "a", 5, 1.0), ("i", "a", None, 1.0), ("i", "b", 10, 1.0)],
         [("i", "a", 0.5), ("i", "b", 0.5)],
         {"a": 0.5, "b": 0.5}),
        # a missing cost never becomes the virtual best, a cost of 0 still scores 1
        ([("i", "a", None, 0.1), ("i", "b", 0, 9.0), ("i", "c", 2, 1.0)],
         [("i", "a", 0.0), ("i", "b", 1.0), ("i", "c", 0.0)],
         {"a": 0.0, "b": 1.0, "c": 0.0}),
    ],
)
def test_a_missing_cost_scores_0_whether_none_or_nan(rows, scores, solver_scores):
    as_none = runs(rows)
    # built as a user builds it: pandas stores the missing costs as NaN
    as_nan = pd.DataFrame([list(row) for row in rows],
                          columns=["instance", "solver", "cost", "time_cost"])
    mixed = as_none.copy()
    mixed["cost"] = [NAN if c is None and n % 2 else c for n, c in enumerate(mixed["cost"])]
    numpy_nan = as_none.copy()
    numpy_nan["cost"] = [np.float64("nan") if c is None else c for c in numpy_nan["cost"]]
    assert as_nan["cost"].dtype == np.float64
    # pandas' own missing value, as convert_dtypes() gives it
    nullable = as_nan.copy()
    nullable["cost"] = as_nan["cost"].astype("Float64")
    best = virtual_best_solver(as_none)
    for df in (as_none, as_nan, mixed, numpy_nan, nullable):
        found = get_scores(df)
        assert list(zip(found["instance"], found["solver"], found["score"])) == scores
        assert get_scores_solvers(df)["score"].to_dict() == pytest.approx(solver_scores)
        chosen = virtual_best_solver(df)
        assert list(chosen.index) == list(best.index)
        assert [float(c) for c in chosen["cost"]] == [float(c) for c in best["cost"]]
        assert chosen["solver"].tolist() == best["solver"].tolist()
