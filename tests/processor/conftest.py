import os

import pytest

from brantle.running import processor

TIME_TYPES = {"runsolver": ["cpu", "wall"], "brantle": ["wall"], False: []}


class StubScenario:
    """What the table reads of a loaded running scenario."""

    def __init__(self, tasks, logs, timestamp, solvers, time_types_error=None):
        self.tasks = list(tasks)
        self.logs = logs
        self.timestamp = timestamp
        self.solvers = dict.fromkeys(solvers)
        self._time_types_error = time_types_error

    def _get_time_types(self):
        if self._time_types_error is not None:
            raise self._time_types_error
        return list(TIME_TYPES[self.timestamp])


def job_name(task, seed, task_id):
    return "{}_{}_{}".format(os.path.basename(task)[:30], seed, task_id)


END = "c BRANTLE END "


def job_log(task, solver, seed, lines, timestamp, end=END):
    """
    A job output log as the job runner writes it. ``lines`` holds
    (milliseconds, text) in mode "brantle", (cpu, wall, text) in mode
    "runsolver" and plain texts otherwise; each text is one output line.
    ``end`` is the runner's last line.
    """
    head = (
        "c ____BRANTLE_TASK____: {}\nc ____BRANTLE_SOLVER____: {}\nc ____BRANTLE_SLOTS____: 1\n"
        "c ____BRANTLE_SEED____: {}\nc ____BRANTLE_CWD____: /tmp\n"
        "c STARTING TIME 1700000000000 \nc BRANTLE SOLVER OBJ <SystemBlackBox object> \n"
    ).format(task, solver, seed)
    body = []
    for line in lines:
        if timestamp == "brantle":
            body.append("OUT/{} {}\n".format(*line))
        elif timestamp == "runsolver":
            body.append("{:.2f}/{:.2f}\t{}\n".format(*line))
        else:
            body.append(line + "\n")
    return head + "".join(body) + "\n" + end + "\n"


@pytest.fixture
def log_tree(tmp_path, monkeypatch):
    """
    Writes a logs tree and makes ``parse_scenario`` load a scenario over it.

    ``build(tasks, jobs, timestamp="brantle", solvers=None)``: ``jobs`` maps
    (solver, task id, seed) to the output lines of that job; ``ends`` maps
    some of these keys to the runner's last line in place of the end marker,
    and ``errors`` to the text of the job's error log. Returns the scenario
    path to hand to ``parse_scenario``; ``build.loads`` records what was
    loaded.
    """
    loads = []

    def build(tasks, jobs, timestamp="brantle", solvers=None, logs=None, time_types_error=None,
              ends=None, errors=None):
        logs = tmp_path / "logs" if logs is None else logs
        ends = ends or {}
        for key, lines in jobs.items():
            solver, task_id, seed = key
            folder = logs / "output" / solver
            folder.mkdir(parents=True, exist_ok=True)
            name = job_name(tasks[task_id], seed, task_id)
            (folder / (name + ".o")).write_text(
                job_log(tasks[task_id], solver, seed, lines, timestamp, ends.get(key, END)))
            if errors and key in errors:
                (logs / "error" / solver).mkdir(parents=True, exist_ok=True)
                (logs / "error" / solver / (name + ".e")).write_text(errors[key])
        if solvers is None:
            solvers = list(dict.fromkeys(solver for solver, _, _ in jobs))
        scenario = StubScenario(tasks, logs, timestamp, solvers, time_types_error)

        class Loader:
            @staticmethod
            def load_from_path(path):
                loads.append(path)
                if path != tmp_path / "scenario":
                    raise FileNotFoundError(str(path))
                return scenario

        monkeypatch.setattr(processor, "RunningScenario", Loader)
        return str(tmp_path / "scenario")

    build.loads = loads
    return build
