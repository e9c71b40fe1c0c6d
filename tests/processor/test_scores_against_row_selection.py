"""
The scores found in one pass over the run table agree with the scores found
by selecting each solver's and instance's rows with a comparison of the
whole column (row_selection_scores), cell for cell: values and their types,
None against NaN, column types, row labels and column order, and the errors.
"""

import random

import pandas as pd
import pytest

import row_selection_scores as reference
from brantle.running import processor

NAN = float("nan")
INF = float("inf")

FUNCTIONS = [
    ("average_over_seeds", lambda m, df: m(df, "cost"), "reference_average_over_seeds"),
    ("num_solved", lambda m, df: m(df), "reference_num_solved"),
    ("virtual_best_solver", lambda m, df: m(df), "reference_virtual_best_solver"),
    ("get_scores", lambda m, df: m(df), "reference_get_scores"),
    ("get_scores_solvers", lambda m, df: m(df), "reference_get_scores_solvers"),
]


def run_table(rng, instances, solvers, seeds, missing, kind):
    """
    A long run table: every instance lists the solvers in an order of its
    own, and its rows come back after other instances' rows. Costs and times
    come from a few values, so that they tie; 3.2 and 3.7 tie on the integer
    cost 3. ``missing`` is the share of None and NaN in every column read
    (the instance and solver columns get a fifth of it). ``kind``: "object"
    keeps None as None; "float" stores cost and time as floats (NaN);
    "int" has integer costs and no missing cost.
    """
    names = ["inst%d.cnf" % i for i in range(instances)]
    solver_names = ["solver%d" % s for s in range(solvers)]
    orders = {name: rng.sample(solver_names, solvers) for name in names}

    def maybe(value, share=missing):
        if rng.random() < share:
            return rng.choice([None, NAN])
        return value

    rows = []
    for seed in range(1, seeds + 1):
        visiting = names[:]
        rng.shuffle(visiting)
        for name in visiting:
            # not every solver runs every instance with every seed
            for solver in orders[name][:rng.randint(1, solvers)]:
                cost = rng.choice([0, 1, 2, 2, 3, 3.2, 3.7, 5, 8])
                time = rng.choice([0.5, 1.0, 1.0, 2.0, 3.5])
                sat = rng.choice(["OPTIMUM", "SATISFIABLE", "UNKNOWN", ""])
                rows.append((maybe(name, missing / 5), maybe(solver, missing / 5), str(seed),
                             maybe(cost), maybe(time), maybe(sat)))
    df = pd.DataFrame(rows, columns=["instance", "solver", "seed", "cost", "time_cost", "sat"],
                      dtype=object)
    if kind == "float":
        df["cost"] = df["cost"].astype(float)
        df["time_cost"] = df["time_cost"].astype(float)
    elif kind == "int":
        df["cost"] = df["cost"].astype(float).fillna(4).astype("int64")
        df["time_cost"] = df["time_cost"].astype(float)
    return df


def cells(frame):
    # repr tells None from NaN, 1 from 1.0 and every float bit by bit
    return {
        "columns": [repr(c) for c in frame.columns],
        "index": (repr(frame.index.dtype), frame.index.name,
                  [(type(v).__name__, repr(v)) for v in frame.index]),
        "dtypes": [str(t) for t in frame.dtypes],
        "values": [[(type(v).__name__, repr(v)) for v in frame[c].tolist()]
                   for c in frame.columns],
    }


def outcome(call, module, name, df):
    try:
        result = call(getattr(module, name), df)
    except Exception as err:
        return type(err), str(err)
    return cells(result)


def assert_same_as_reference(df):
    before = df.copy()
    for name, call, reference_name in FUNCTIONS:
        expected = outcome(call, reference, reference_name, df)
        assert outcome(call, processor, name, df) == expected, name
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.parametrize("instances, solvers, seeds, missing, kind", [
    (60, 5, 3, 0.15, "object"),
    (60, 5, 3, 0.15, "float"),
    (80, 4, 2, 0.1, "int"),
    (150, 6, 1, 0.2, "object"),       # one seed
    (40, 8, 4, 0.0, "float"),         # nothing missing
    (30, 3, 2, 0.6, "object"),        # mostly missing
])
@pytest.mark.parametrize("seed", range(3))
def test_long_tables(instances, solvers, seeds, missing, kind, seed):
    rng = random.Random(seed * 7919 + instances)
    df = run_table(rng, instances, solvers, seeds, missing, kind)
    # a missing instance among a solver's runs fails average_over_seeds
    # with a division by zero; the other functions still run on it
    assert_same_as_reference(df)
    assert_same_as_reference(df[df["instance"].notna()].reset_index(drop=True))


def test_mixed_labels_and_row_labels():
    # 1, 1.0 and True are one solver to an equality test; each instance
    # names its solvers as its first row there does
    df = pd.DataFrame({
        "instance": ["a", 2, "a", 2.0, "b", "b", "a"],
        "solver": [1, True, 1.0, 1, "x", 0, "x"],
        "cost": [3, 2, 2.5, 4, None, 0, 3.7],
        "time_cost": [1, 2, 1, 0.5, 3, NAN, 1],
        "sat": ["S", None, "S", "S", NAN, "S", "S"],
    }, index=[5, 5, "r", 0, 1, 2, 3], dtype=object)
    assert_same_as_reference(df)


EMPTY = pd.DataFrame(columns=["instance", "solver", "cost", "time_cost", "sat"])


@pytest.mark.parametrize("df", [
    EMPTY,
    EMPTY.astype({"cost": float, "time_cost": float}),
    pd.DataFrame(columns=["instance", "cost"]),
    # rows, but none with both an instance and a cost
    pd.DataFrame({"instance": ["a", NAN], "solver": ["x", "y"], "cost": [None, 1],
                  "time_cost": [1.0, 2.0], "sat": [None, "S"]}, dtype=object),
    # the first instance's costs fail before the missing columns are looked
    # up, the later instances' costs after
    pd.DataFrame({"instance": ["a", "b"], "cost": ["cheap", 1]}, dtype=object),
    pd.DataFrame({"instance": ["a", "b"], "cost": [1, "cheap"]}, dtype=object),
    pd.DataFrame({"instance": ["a", "b", "a"], "solver": ["x", "y", "z"],
                  "cost": [1, "dear", "cheap"], "time_cost": [1, 2, 3]}, dtype=object),
    pd.DataFrame({"instance": ["a", "b"], "solver": ["x", "y"], "cost": [1.0, INF],
                  "time_cost": [1, 2]}),
    pd.DataFrame({"instance": ["a", "b"], "solver": ["x", "y"], "cost": [1.0, INF]}),
    # a text cost that converts to an int but cannot divide
    pd.DataFrame({"instance": ["a", "a"], "solver": ["x", "y"], "cost": [1, "12"],
                  "time_cost": [1, 2]}, dtype=object),
    # a cost that no instance reads
    pd.DataFrame({"instance": [NAN, "b"], "solver": ["x", "y"], "cost": ["cheap", 2],
                  "time_cost": [1, 2], "sat": [None, "S"]}, dtype=object),
    pd.DataFrame({"instance": ["a"], "solver": ["x"], "time_cost": [1], "sat": ["S"]}),
    pd.DataFrame({"solver": ["x"], "cost": [1], "time_cost": [1], "sat": ["S"]}),
    pd.DataFrame({"instance": ["a"], "solver": [NAN], "cost": [1], "time_cost": [1],
                  "sat": ["S"]}),
], ids=lambda df: "%d rows of %s" % (len(df), "/".join(map(str, df.columns))))
def test_edge_tables_and_errors(df):
    assert_same_as_reference(df)

