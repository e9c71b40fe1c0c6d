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
import sys
from pathlib import Path

import numpy as np
import pandas as pd

from brantle.blackbox.enforcer import RUNSOLVER_LIMIT_LINE
from brantle.internalutils.parsing import answer_parser
from brantle.internalutils.usererrors import escape_controls
from brantle.running import RunningScenario
from brantle.running.parsing import CastingTag, ModelTag, ParsingInfo, StandardTag
from brantle.running.runner import INTERRUPTED_LINE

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


_INTERRUPTED = re.compile(rb"^" + re.escape(INTERRUPTED_LINE.encode()), re.MULTILINE)


def _holds(path, pattern):
    try:
        with open(path, "rb") as stream:
            return pattern.search(stream.read()) is not None
    except FileNotFoundError:
        return False


def _read_run(log, errors, solver, fresh_filters, timestamp, time_types, time_scale):
    """
    The values of one job's output log ``log``; ``errors`` is the folder of
    the error logs.

    A run cut while it printed its model has given no answer: when the model
    never reached its closing 0 and the job's logs say that the run was cut
    (the output log holds the job runner's interrupted line, or the error
    log runsolver's report of a limit), the run reads as if its log ended
    just before the answer began, its "s" line and model unread, as a job
    stopped before it answered does. A whole answer counts whatever came
    after it, and a model without its 0 counts when nothing cut the run, as
    some solvers end no model with 0. Only a log whose model was left open
    is looked at again, with its error log.
    """
    parsed, answer = answer_parser(log, fresh_filters(), timestamp, time_types(), time_scale)
    if answer is None:
        return parsed
    error_log = os.path.join(errors, solver, os.path.basename(log)[:-2] + ".e")
    if _holds(log, _INTERRUPTED) or _holds(error_log, RUNSOLVER_LIMIT_LINE):
        parsed, _ = answer_parser(log, fresh_filters(), timestamp, time_types(), time_scale,
                                  before=answer)
    return parsed


def _warn_shared_label(label, first, second):
    sys.stderr.write(
        "warning: tasks {} and {} share the instance label {}: their results are read into "
        "one row, the later task's value kept in each column; parse with "
        'trim_path="common" to keep them apart\n'.format(
            escape_controls(str(first)), escape_controls(str(second)),
            escape_controls(repr(label))))
    sys.stderr.flush()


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
        (the file name), False or ``"full"`` (the path unchanged). Tasks
        that get the same label (``"name"`` for ``a/x.cnf`` and
        ``b/x.cnf``) share their rows, each cell holding the later task's
        value, and each such pair is named in a warning line on standard
        error.
    :param add_logs: add a column ``"logs_path"`` per solver: True or
        ``"trimmed"`` (relative to the text that all log paths share),
        ``"full"`` (whole path), False (no column).
    :param simplify_index: when every log has the same seed, label rows by
        instance alone and give each solver a ``"seed"`` column.
    :param time_scale: unit of the time columns, ``"s"`` or ``"ms"`` (and
        their long names).
    :return: a DataFrame with rows (instance, seed) -- levels named
        ``"instance"`` and ``"seed"``, seeds as text -- and columns
        (solver, value). Cells no log filled are NaN. A run cut while it
        printed its model (its ``v`` lines lack their closing 0, and its log
        ends with the job's interrupted line or its error log holds
        runsolver's limit message) reads as a run stopped before its ``s``
        line: no status, no model.
    :raises ValueError: for a bad ``trim_path`` or ``add_logs``, "No logs
        found", a solver without parsing info, or nothing to parse; for a
        log line that cannot be read (a broken stamp, a value that does not
        convert), a :class:`brantle.internalutils.parsing.LogLineError`
        whose message begins with the log's path and the line number. Bytes
        that are not UTF-8 are read as replacement characters.
    :raises TypeError: for a parsing info that is no :class:`ParsingInfo`.
    """
    if not _accepted(trim_path, _TRIM_PATH_VALUES):
        raise ValueError("invalid trim_path value")
    if not _accepted(add_logs, _ADD_LOGS_VALUES):
        raise ValueError("invalid add_logs value")

    scenario = RunningScenario.load_from_path(Path(path))
    output = Path(scenario.logs) / "output"
    errors = str(Path(scenario.logs) / "error")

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
    # label -> the task that last took it; a second task of the same label
    # merges its results into the first's row
    labelled = {}
    shared = []
    for task, logs in all_logs.items():
        if trim_path == "name":
            label = os.path.basename(str(task))
        elif trim_path == "common" or trim_path == True:  # noqa: E712 -- 1 counts as True
            label = _relative(str(task), common_path)
        else:
            label = str(task)
        if label in labelled:
            shared.append((label, labelled[label], task))
        labelled[label] = task
        for log, seed, solver in logs:
            parsed = _read_run(log, errors, solver, fresh_filters[solver], scenario.timestamp,
                               scenario._get_time_types, time_scale)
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
    table = pd.DataFrame(data, index=row_index, columns=column_index)
    for label, first, second in shared:
        _warn_shared_label(label, first, second)
    return table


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


def _codes(values):
    """
    The groups that element-wise equality forms in ``values``: a code per
    row, numbering the distinct values 0, 1, ... in order of first
    appearance, -1 for a missing value (None, NaN), which equals nothing and
    so belongs to no group; and the number of groups. One hashing pass, so
    that the scores grow with the table rather than with the table times
    the number of solvers and instances.
    """
    codes, uniques = pd.factorize(values)
    return codes, len(uniques)


def _first_rows(codes):
    # The row of each code's first appearance, in code order: codes count up
    # in order of first appearance, so a code is new where it passes all the
    # codes before it.
    if len(codes) == 0:
        return codes
    before = np.maximum.accumulate(codes)
    new = np.empty(len(codes), dtype=bool)
    new[0] = True
    new[1:] = codes[1:] > before[:-1]
    return np.flatnonzero(new)


def _present_labels(labels):
    return [label for label in labels if not _missing(label)]


def average_over_seeds(df, column):
    # Per solver, the number of instances with a value in `column`, each
    # instance counting the share of its runs (seeds) that have one.
    solver_column = df["solver"]
    instance_column = df["instance"]
    value_column = df[column]
    labels = list(solver_column.unique())
    solvers, num_solvers = _codes(solver_column)
    instances, num_instances = _codes(instance_column)
    # A missing solver selects no rows and scores the integer 0; a missing
    # instance among a solver's rows selects none either, a share of no runs.
    selected = np.flatnonzero(solvers >= 0)
    solvers = solvers[selected]
    instances = instances[selected]
    if (instances < 0).any():
        raise ZeroDivisionError("division by zero")
    pairs, num_pairs = _codes(solvers * num_instances + instances)
    runs = np.bincount(pairs, minlength=num_pairs)
    present = value_column.notna().to_numpy()[selected].astype(float)
    shares = np.bincount(pairs, weights=present, minlength=num_pairs) / runs
    # bincount adds each solver's shares one after the other, in the order
    # of its instances' first runs: the same float sum as a running total.
    pair_solvers = solvers[_first_rows(pairs)]
    totals = iter(np.bincount(pair_solvers, weights=shares, minlength=num_solvers).tolist())
    scores = [0 if _missing(label) else next(totals) for label in labels]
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


def _int_costs(costs, groups, num_groups):
    # The costs as 64-bit integers. A cost that does not convert fails with
    # the error of the first instance that holds one, as it would when each
    # instance's costs were converted in turn.
    try:
        return costs.astype("int64").to_numpy()
    except Exception as err:
        error = err
    order = np.argsort(groups, kind="stable")
    bounds = np.searchsorted(groups[order], np.arange(num_groups + 1))
    for group in range(num_groups):
        costs.iloc[order[bounds[group]:bounds[group + 1]]].astype("int64")
    raise error


def virtual_best_solver(df):
    # Per instance with at least one cost, the best run over all solvers and
    # seeds: the lowest integer cost, then the lowest time_cost, then the
    # earliest row.
    if "cost" not in df.columns:
        raise KeyError('df does not have a "cost" column')
    cost_column = df["cost"]
    with_cost = np.flatnonzero(cost_column.notna().to_numpy())
    instance_column = df["instance"].iloc[with_cost]
    groups, num_groups = _codes(instance_column)
    if num_groups == 0:
        return pd.DataFrame(columns=["cost", "time_cost", "solver"])
    # A missing instance equals no row, not even its own: it has no run to
    # be the best of.
    rows = with_cost[groups >= 0]
    groups = groups[groups >= 0]
    costs = cost_column.iloc[rows]
    # What reading the instances one by one meets first: the first
    # instance's costs, then the two other columns, then the other costs.
    costs.iloc[np.flatnonzero(groups == 0)].astype("int64")
    time_column = df["time_cost"].iloc[rows]
    solver_column = df["solver"].iloc[rows]
    costs = _int_costs(costs, groups, num_groups)

    # Each instance's rows, lowest cost first, rows of one cost in table order.
    order = np.lexsort((costs, groups))
    sorted_groups = groups[order]
    sorted_costs = costs[order]
    starts = np.flatnonzero(np.r_[True, sorted_groups[1:] != sorted_groups[:-1]])
    best_costs = sorted_costs[starts]
    lengths = np.diff(np.r_[starts, len(order)])
    lowest = (sorted_costs == np.repeat(best_costs, lengths)).astype(np.int64)
    ties = np.add.reduceat(lowest, starts)
    chosen = order[starts]
    # Among the runs of the lowest cost the earliest stays unless a later one
    # has a lower time; a missing time on either side never decides.
    tied = np.flatnonzero(ties > 1)
    if len(tied):
        times = time_column.tolist()
        no_time = time_column.isna().to_numpy()
        for group in tied.tolist():
            start = starts[group]
            best = order[start]
            for row in order[start + 1:start + ties[group]].tolist():
                if not no_time[row] and not no_time[best] and times[row] < times[best]:
                    best = row
            chosen[group] = best

    index = pd.Index(_present_labels(instance_column.unique()), tupleize_cols=False)
    return pd.DataFrame(
        {
            "cost": pd.Series(best_costs.tolist(), index=index, dtype="int64"),
            "time_cost": _column(time_column.iloc[chosen].tolist(), time_column, index),
            "solver": _column(solver_column.iloc[chosen].tolist(), solver_column, index),
        },
        index=index,
        columns=["cost", "time_cost", "solver"],
    )


_NO_BEST = object()


def get_scores(df):
    # Per instance and solver, the mean over the solver's runs of
    # (virtual best cost) / (run cost). A run without a cost scores 0,
    # whether the table holds it as None or, as pandas turns None into in a
    # numeric column, as NaN.
    best_table = virtual_best_solver(df)
    best = dict(zip(best_table.index, best_table["cost"].tolist()))
    instance_column = df["instance"]
    labels = instance_column.unique()
    if len(labels) == 0:
        # no run to read a solver or a cost of
        return pd.DataFrame(
            {"score": [], "solver": [], "instance": []}, columns=["score", "solver", "instance"]
        )
    solver_column = df["solver"]
    cost_column = df["cost"]
    instances, _ = _codes(instance_column)
    solvers, num_solvers = _codes(solver_column)
    # A missing instance or solver equals no row: it has no run to score.
    rows = np.flatnonzero((instances >= 0) & (solvers >= 0))
    instances = instances[rows]
    pairs, num_pairs = _codes(instances * num_solvers + solvers[rows])

    labels = _present_labels(labels)
    instance_best = [best[label] if label in best else _NO_BEST for label in labels]
    run_scores = []
    costs = cost_column.iloc[rows]
    # None, NaN and pandas' NA (a nullable integer column) alike
    missing = costs.isna().tolist()
    for cost, no_cost, best_cost in zip(
        costs.tolist(), missing, [instance_best[i] for i in instances.tolist()]
    ):
        if no_cost:
            run_scores.append(0)
        elif cost == 0:
            run_scores.append(1)
        elif best_cost is _NO_BEST:
            run_scores.append(1)
        else:
            run_scores.append(best_cost / cost)
    # bincount adds the run scores of a pair one after the other in table
    # order, the same float sum as a running total.
    sums = np.bincount(pairs, weights=np.array(run_scores, dtype=float), minlength=num_pairs)
    means = sums / np.bincount(pairs, minlength=num_pairs)

    # Instances in order of first appearance, and within one its solvers in
    # order of their first run on it.
    first = _first_rows(pairs)
    order = np.argsort(instances[first], kind="stable")
    first = first[order]
    return pd.DataFrame(
        {
            "score": means[order].tolist(),
            "solver": solver_column.iloc[rows[first]].tolist(),
            "instance": [labels[i] for i in instances[first].tolist()],
        },
        columns=["score", "solver", "instance"],
    )


def get_scores_solvers(df):
    # Per solver, the mean of its instance scores. A missing cost scores 0
    # and so counts against the solver; a NaN score (which no cost gives) is
    # left out.
    scores = get_scores(df)
    solver_column = scores["solver"]
    score_column = scores["score"]
    labels = list(solver_column.unique())
    solvers, num_solvers = _codes(solver_column)
    order = np.argsort(solvers, kind="stable")
    bounds = np.searchsorted(solvers[order], np.arange(num_solvers + 1))
    # Each solver's scores, in table order, averaged by the Series itself:
    # its sum is not a running total, and the mean must add them the same
    # way. The score table names no missing solver, so its solvers are the
    # codes 0, 1, ... in turn.
    means = [
        score_column.iloc[order[bounds[code]:bounds[code + 1]]].mean()
        for code in range(num_solvers)
    ]
    index = pd.Index(labels, tupleize_cols=False)
    return pd.DataFrame({"score": means}, index=index, columns=["score"])
