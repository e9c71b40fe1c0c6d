"""
Turning the job logs of a running scenario into tables, and scoring solvers.

:func:`parse_scenario` reads every job output log of a scenario directory
into one table: a row per instance and seed, a column per solver and parsed
value. The other functions work on a *run table*, one row per run with the
columns ``instance``, ``solver`` and the measures (``model``, ``cost``,
``sat``, ``time_cost``, ...), which the user builds from that table.

.. code-block:: python

    >>> from brantle.running import parse_scenario, ParsingInfo
    >>> df = parse_scenario("exp1", ParsingInfo.from_template("sat", "auto"))
    >>> df[("glucose", "sat")]
"""

import copy
import os
import re
from pathlib import Path

import numpy as np
import pandas as pd

from brantle.internalutils import general_parser
from brantle.running import RunningScenario
from brantle.running.parsing import CastingTag, ModelTag, ParsingInfo, StandardTag

_TRIM_PATH_VALUES = (False, True, "common", "full", "name")
_ADD_LOGS_VALUES = (False, True, "trimmed", "full")


def _accepted(value, accepted):
    # Equality, not identity: the options are compared the way the user
    # would compare them, so 0 and 1 pass as False and True.
    return any(value == option for option in accepted)


def _relative(target, start):
    return os.path.relpath(target, start or os.curdir)


def _deep_fresh_filters(parsing_info):
    filters = copy.deepcopy(parsing_info)
    for tag in filters.tags.values():
        if isinstance(tag, ModelTag):
            tag.model_carry = None
    return filters


# The fields of the built-in filter kinds, none of which a log changes but a
# model tag's open model.
_PLAIN_FIELDS = {
    StandardTag: {"_expression", "_compiled", "_type", "timestamp", "save_history"},
    ModelTag: {"timestamp", "save_history", "model_format", "model_carry"},
}


def _plain_tag(tag):
    fields = _PLAIN_FIELDS.get(type(tag))
    if fields is None or set(vars(tag)) != fields:
        return False
    return type(tag) is ModelTag or type(tag._type) is CastingTag


def _fresh_filters(parsing_info):
    """
    A maker of filter sets for one solver: each call gives a set that no
    earlier log has left anything in, so that a model left open by a log
    that was cut off cannot run on into the next log, and the caller's set
    comes back untouched.

    A deep copy per log keeps filters of the user's own kinds, with whatever
    state they hold. The built-in kinds hold no state but a model tag's open
    model, so for a plain set of them one copy of each tag's fields, whose
    open models are dropped before each log, does the same work at a
    fraction of the cost, which matters at one set per log.
    """
    plain = (
        type(parsing_info) is ParsingInfo
        and set(vars(parsing_info)) == {"tags"}
        and all(_plain_tag(tag) for tag in parsing_info.tags.values())
    )
    if not plain:
        return lambda: _deep_fresh_filters(parsing_info)
    filters = ParsingInfo()
    models = []
    clones = {}
    for name, tag in parsing_info.tags.items():
        # one clone per tag object, so that a tag held under two names stays
        # one tag, as in a deep copy
        clone = clones.get(id(tag))
        if clone is None:
            clone = clones[id(tag)] = object.__new__(type(tag))
            clone.__dict__.update(tag.__dict__)
            if type(tag) is ModelTag:
                models.append(clone)
        filters.tags[name] = clone

    def fresh():
        for tag in models:
            tag.model_carry = None
        return filters

    return fresh


# A job output log's name: anything, "_", anything, "_", the task id, ".o".
_JOB_LOG_NAME = re.compile(r"(?s:.*_.*_([0-9]+)\.o)\Z")


def _job_logs(output, num_tasks):
    """
    The job output logs below ``output``, by task id: for each id, the
    (path text, folder name, file name) of every file that
    ``output.glob("*/*_*_<id>.o")`` yields, in the same order.

    One pass over the tree instead of one glob per task: each glob lists
    every solver folder again, which makes the scan quadratic in the number
    of tasks. A name ends in "_<id>.o" for at most one decimal id (the text
    after its last "_"), so one pass can sort every name to its task.
    """
    found = {}
    base = str(output)
    try:
        with os.scandir(base) as entries:
            folders = list(entries)
    except OSError:
        # A missing or unreadable output folder holds no logs, as for glob.
        return found
    for folder in folders:
        try:
            if not folder.is_dir():
                continue
            with os.scandir(folder.path) as entries:
                names = [entry.name for entry in entries]
        except OSError:
            continue
        prefix = os.path.join(base, folder.name, "")
        for name in names:
            matched = _JOB_LOG_NAME.match(name)
            if matched is None:
                continue
            digits = matched.group(1)
            task_id = int(digits)
            # "_02.o" is no log of task 2, and ids beyond the tasks are no one's.
            if str(task_id) != digits or task_id >= num_tasks:
                continue
            found.setdefault(task_id, []).append((prefix + name, folder.name, name))
    return found


def parse_scenario(
    path,
    parsing_info,
    trim_path="common",
    add_logs=False,
    simplify_index=False,
    time_scale="s",
):
    """
    Read the job output logs of a running scenario into one table.

    :param path: the scenario directory.
    :param parsing_info: a :class:`ParsingInfo` applied to every solver's
        logs, or a dict from solver name to :class:`ParsingInfo`.
    :param trim_path: how a task path becomes its row label: ``"common"`` or
        True (relative to the text that all task paths share), ``"name"``
        (the file name), False or ``"full"`` (the path unchanged).
    :param add_logs: add a column ``"logs_path"`` per solver: True or
        ``"trimmed"`` (relative to the text that all log paths share),
        ``"full"`` (whole path), False (no column).
    :param simplify_index: when every log has the same seed, label rows by
        instance alone and give each solver a ``"seed"`` column.
    :param time_scale: unit of the time columns, ``"s"`` or ``"ms"`` (and
        their long names).
    :return: a DataFrame with rows (instance, seed) -- levels named
        ``"instance"`` and ``"seed"``, seeds as text -- and columns
        (solver, value). Cells no log filled are NaN.
    :raises ValueError: for a bad ``trim_path`` or ``add_logs``, "No logs
        found", a solver without parsing info, or nothing to parse.
    :raises TypeError: for a parsing info that is no :class:`ParsingInfo`.
    """
    if not _accepted(trim_path, _TRIM_PATH_VALUES):
        raise ValueError("invalid trim_path value")
    if not _accepted(add_logs, _ADD_LOGS_VALUES):
        raise ValueError("invalid add_logs value")

    scenario = RunningScenario.load_from_path(Path(path))
    output = Path(scenario.logs) / "output"

    all_logs = {}
    found_solvers = {}
    seeds = set()
    logs_by_id = _job_logs(output, len(scenario.tasks))
    for task_id, task in enumerate(scenario.tasks):
        for log, solver, name in logs_by_id.get(task_id, ()):
            # the name without its ".o", split at "_": ..., seed, task id
            seed = name[:-2].split("_")[-2]
            found_solvers.setdefault(solver, None)
            seeds.add(seed)
            all_logs.setdefault(task, []).append((log, seed, solver))
    if not all_logs:
        raise ValueError("No logs found")
    one_seed = bool(simplify_index) and len(seeds) == 1

    # The scenario's own solver order, so that neither the column order nor
    # the first error depends on how the file system lists folders.
    solvers = [name for name in scenario.solvers if name in found_solvers]
    solvers += [name for name in found_solvers if name not in scenario.solvers]

    if isinstance(parsing_info, dict):
        for solver in solvers:
            if solver not in parsing_info:
                raise ValueError("No parsing info found for the solver " + solver)
    else:
        parsing_info = {solver: parsing_info for solver in solvers}
    for info in parsing_info.values():
        if not isinstance(info, ParsingInfo):
            raise TypeError("unexpected instance of " + str(type(info)) + " in parsing_info")

    with_logs = add_logs != False  # noqa: E712 -- 0 counts as False
    time_types = scenario._get_time_types()
    columns = {}
    for solver, info in parsing_info.items():
        if one_seed:
            columns[(solver, "seed")] = None
        for name, tag in info.tags.items():
            columns[(solver, name)] = None
            if not tag.save_history and tag.timestamp:
                for kind in time_types:
                    columns[(solver, kind + "_time_" + name)] = None
        if with_logs:
            columns[(solver, "logs_path")] = None

    common_path = os.path.commonprefix([str(task) for task in scenario.tasks])
    if not columns:
        raise ValueError("Nothing to parse. Please expand ParsingInfo")
    common_log_path = os.path.commonprefix(
        [log for logs in all_logs.values() for log, _, _ in logs]
    )

    fresh_filters = {solver: _fresh_filters(parsing_info[solver]) for solver in found_solvers}
    # solver -> column name -> row label -> value; keyed by (solver, name) at the end
    cells = {solver: {} for solver in found_solvers}
    index = []
    unique_index = set()
    for task, logs in all_logs.items():
        if trim_path == "name":
            label = os.path.basename(str(task))
        elif trim_path == "common" or trim_path == True:  # noqa: E712 -- 1 counts as True
            label = _relative(str(task), common_path)
        else:
            label = str(task)
        for log, seed, solver in logs:
            parsed = general_parser(
                log,
                fresh_filters[solver](),
                scenario.timestamp,
                scenario._get_time_types(),
                time_scale,
            )
            row = {}
            if one_seed:
                row["seed"] = seed
                row_label = label
            else:
                row_label = (label, seed)
            if row_label not in unique_index:
                index.append(row_label)
                unique_index.add(row_label)
            if with_logs:
                row["logs_path"] = log if add_logs == "full" else _relative(log, common_log_path)
            if row:
                row.update(parsed)
            else:
                row = parsed
            solver_cells = cells[solver]
            for key, value in row.items():
                column = solver_cells.get(key)
                if column is None:
                    column = solver_cells[key] = {}
                column[row_label] = value

    data = {
        (solver, key): column
        for solver, solver_cells in cells.items()
        for key, column in solver_cells.items()
    }
    column_index = pd.MultiIndex.from_tuples(list(columns))
    if one_seed:
        row_index = index
    else:
        row_index = pd.MultiIndex.from_tuples(index, names=["instance", "seed"])
    return pd.DataFrame(data, index=row_index, columns=column_index)


class LazyVerify:
    # One verifier per instance: the file is read on the first model that
    # needs it and never again.

    def __init__(self, input, formula_type):
        self.input = input
        self.formula_type = formula_type
        self.formula = None

    def _load_formula(self):
        from brantle.formulas.loaders import load_cnf, load_wcnf

        if self.formula_type == "sat":
            self.formula = load_cnf(self.input)
        else:
            self.formula = load_wcnf(self.input)

    def verify(self, model, cost):
        from brantle.solvers.sat.utils.loaders import _verify

        if self.formula is None:
            self._load_formula()
        return _verify(model, self.formula, cost)


def _positions_by_value(column):
    """
    The row positions of each distinct value of ``column``, the values in
    order of first appearance: the rows that an element-wise equality test
    with the value selects, found in one pass instead of one comparison with
    the whole column per value. A missing value (None, NaN) equals nothing,
    so its rows belong to no value.
    """
    groups = {}
    missing = column.isna().to_numpy()
    for position, value in enumerate(column.tolist()):
        if not missing[position]:
            groups.setdefault(value, []).append(position)
    return groups


def verify(df):
    # Returns a copy of the run table with a column "verified": True when the
    # row's model satisfies its instance (and, with a "cost" column, has the
    # claimed cost). Results are kept per row position, so every row gets its
    # own result whatever its label and wherever its instance's other rows lie.
    df = df.copy()
    if "model" not in df.columns:
        raise KeyError('df does not have a "model" column')
    instance_column = df["instance"]
    formula_type = "maxsat" if "cost" in df.columns else "sat"
    models = df["model"].tolist()
    costs = df["cost"].tolist() if formula_type == "maxsat" else None
    results = [False] * len(df)
    for instance, positions in _positions_by_value(instance_column).items():
        verifier = LazyVerify(instance, formula_type)
        for position in positions:
            model = models[position]
            if not isinstance(model, list):
                continue
            cost = costs[position] if costs is not None else None
            try:
                results[position] = verifier.verify(model, cost)
            except OverflowError:
                # A literal beyond the native integer range cannot be part
                # of a valid model of the instance.
                results[position] = False
    df["verified"] = results
    return df


def average_over_seeds(df, column):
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


def num_solved(df):
    return average_over_seeds(df, "sat")


def par_score(df, objective, par, max_value):
    # A copy of the table with a column "par_<objective>": the objective, or
    # the penalty par * max_value where it is missing or above max_value.
    df = df.copy()
    penalty = par * max_value
    values = []
    # Read from the column itself: a row of mixed columns would turn ints
    # into floats.
    for value in df[objective].tolist():
        if value is None or np.isnan(value) or value > max_value:
            values.append(penalty)
        else:
            values.append(value)
    df["par_{}".format(objective)] = values
    return df


def _missing(value):
    return pd.api.types.is_scalar(value) and pd.isna(value)


def _column(values, like, index):
    # Values taken from a column keep that column's type.
    return pd.Series(values, index=index, dtype=like.dtype)


def virtual_best_solver(df):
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
            timed = not _missing(time) and not _missing(best_time)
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
            "time_cost": _column(best_times, time_column, index),
            "solver": _column(best_solvers, solver_column, index),
        },
        index=index,
        columns=["cost", "time_cost", "solver"],
    )
    return result


def _run_score(cost, instance, best):
    if cost == 0:
        return 1
    if cost is None:
        return 0
    if instance not in best:
        return 1
    return best[instance] / cost


def get_scores(df):
    # Per instance and solver, the mean over the solver's runs of
    # (virtual best cost) / (run cost). The cost column is read as stored:
    # None (no cost reported) scores 0, NaN scores 1 without a virtual best
    # and NaN with one.
    best_table = virtual_best_solver(df)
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
            run_scores = [_run_score(cost, instance, best) for cost in costs]
            scores.append(sum(run_scores) / len(run_scores))
            solvers.append(solver)
            instances.append(instance)
    return pd.DataFrame(
        {"score": scores, "solver": solvers, "instance": instances},
        columns=["score", "solver", "instance"],
    )


def get_scores_solvers(df):
    # Per solver, the mean of its instance scores, NaN scores left out.
    scores = get_scores(df)
    solver_column = scores["solver"]
    labels = []
    means = []
    for solver in solver_column.unique():
        labels.append(solver)
        means.append(scores["score"][(solver_column == solver).to_numpy()].mean())
    index = pd.Index(labels, tupleize_cols=False)
    return pd.DataFrame({"score": means}, index=index, columns=["score"])
