"""
Scores computed the way they were before they grew linear with the table:
every solver and instance selects its rows by comparing the whole column
with it. Kept as the reference that the linear code must agree with.
"""

import pandas as pd


def reference_average_over_seeds(df, column):
    # Per solver, the number of instances with a value in `column`, each
    # instance counting the share of its runs (seeds) that have one.
    solver_column = df["solver"]
    instance_column = df["instance"]
    value_column = df[column]
    labels = []
    scores = []
    for solver in solver_column.unique():
        selected = (solver_column == solver).to_numpy()
        instances = instance_column[selected]
        values = value_column[selected]
        total = 0
        for instance in instances.unique():
            runs = values[(instances == instance).to_numpy()]
            total += int(runs.notna().sum()) / len(runs)
        labels.append(solver)
        scores.append(total)
    index = pd.Index(labels, tupleize_cols=False)
    return pd.DataFrame({column: scores}, index=index, columns=[column])


def reference_num_solved(df):
    return reference_average_over_seeds(df, "sat")


def reference_missing(value):
    return pd.api.types.is_scalar(value) and pd.isna(value)


def reference_column(values, like, index):
    # Values taken from a column keep that column's type.
    return pd.Series(values, index=index, dtype=like.dtype)


def reference_virtual_best_solver(df):
    # Per instance with at least one cost, the best run over all solvers and
    # seeds: the lowest integer cost, then the lowest time_cost, then the
    # earliest row.
    if "cost" not in df.columns:
        raise KeyError('df does not have a "cost" column')
    rows = df.dropna(subset=["cost"])
    instance_column = rows["instance"]
    labels = []
    best_costs = []
    best_times = []
    best_solvers = []
    for instance in instance_column.unique():
        selected = rows[(instance_column == instance).to_numpy()]
        if selected.empty:
            # A NaN instance equals no row, not even its own: it has no run
            # to be the best of.
            continue
        costs = selected["cost"].astype("int64").tolist()
        time_column = selected["time_cost"]
        solver_column = selected["solver"]
        best_cost = float("inf")
        best_time = float("inf")
        best_solver = None
        for cost, time, solver in zip(costs, time_column.tolist(), solver_column.tolist()):
            # A missing time never wins a tie, and a tie never beats a
            # missing time: the earlier row keeps its place.
            timed = not reference_missing(time) and not reference_missing(best_time)
            if cost < best_cost or (cost == best_cost and timed and time < best_time):
                best_cost, best_time, best_solver = cost, time, solver
        labels.append(instance)
        best_costs.append(best_cost)
        best_times.append(best_time)
        best_solvers.append(best_solver)
    if not labels:
        return pd.DataFrame(columns=["cost", "time_cost", "solver"])
    index = pd.Index(labels, tupleize_cols=False)
    result = pd.DataFrame(
        {
            "cost": pd.Series(best_costs, index=index, dtype="int64"),
            "time_cost": reference_column(best_times, time_column, index),
            "solver": reference_column(best_solvers, solver_column, index),
        },
        index=index,
        columns=["cost", "time_cost", "solver"],
    )
    return result


def reference_run_score(cost, instance, best):
    if cost == 0:
        return 1
    if reference_missing(cost):
        return 0
    if instance not in best:
        return 1
    return best[instance] / cost


def reference_get_scores(df):
    # Per instance and solver, the mean over the solver's runs of
    # (virtual best cost) / (run cost). A missing cost, None or NaN, scores 0.
    best_table = reference_virtual_best_solver(df)
    best = dict(zip(best_table.index, best_table["cost"].tolist()))
    instance_column = df["instance"]
    scores = []
    solvers = []
    instances = []
    for instance in instance_column.unique():
        selected = df[(instance_column == instance).to_numpy()]
        solver_column = selected["solver"]
        cost_column = selected["cost"]
        for solver in solver_column.unique():
            costs = cost_column[(solver_column == solver).to_numpy()].tolist()
            if not costs:
                # A NaN solver equals no row: it has no run here to score.
                continue
            run_scores = [reference_run_score(cost, instance, best) for cost in costs]
            scores.append(sum(run_scores) / len(run_scores))
            solvers.append(solver)
            instances.append(instance)
    return pd.DataFrame(
        {"score": scores, "solver": solvers, "instance": instances},
        columns=["score", "solver", "instance"],
    )


def reference_get_scores_solvers(df):
    # Per solver, the mean of its instance scores, NaN scores left out.
    scores = reference_get_scores(df)
    solver_column = scores["solver"]
    labels = []
    means = []
    for solver in solver_column.unique():
        labels.append(solver)
        means.append(scores["score"][(solver_column == solver).to_numpy()].mean())
    index = pd.Index(labels, tupleize_cols=False)
    return pd.DataFrame({"score": means}, index=index, columns=["score"])
