"""
Running scenarios: an experiment of every task with every seed and every
solver, written to a scenario directory whose entry point submits the jobs
through the user's submit script, runs each job with a time-stamped log, and
lists or cleans what the scenario holds.

.. code-block:: python

    from brantle.blackbox import ExecutionConstraints, RunSolver
    from brantle.running import RunningScenario

    if __name__ == "__main__":
        scenario = RunningScenario(
            tasks="instances/*.cnf", submit_file="examples/submit/local.sh",
            constraints=ExecutionConstraints(s_wall_time=60, enforcer=RunSolver()),
            solvers={"cadical": "/usr/bin/cadical"}, seeds=[1, 2])
        scenario.generate_scenario("exp1")

Then ``exp1/python_entrypoint.py exp1 submit`` runs every job.
"""

import contextlib
import glob
import os
import shutil
import signal
import string
import subprocess
import sys
import time
from itertools import product
from pathlib import Path
from types import FunctionType
from typing import Callable, Dict, List, Optional, Tuple, Type, Union

from brantle.abstractscenario import AbstractScenario, AbstractScenarioContext
from brantle.blackbox import (
    BlackBox,
    BlackBoxRedirection,
    ExecutionConstraints,
    PythonBlackBox,
    RunSolver,
    SystemBlackBox,
)
from brantle.internalutils import (
    ErrorHandlerParser,
    get_program,
    is_exe,
    path_or_err,
    user_facing_errors,
)
from brantle.internalutils.usererrors import debugging, error_line
from brantle.blackbox import childstop

_LIMIT_NAMES = (
    "h_wall_time",
    "h_cpu_time",
    "h_virtual_memory",
    "h_real_memory",
    "s_wall_time",
    "s_cpu_time",
    "s_virtual_memory",
    "s_real_memory",
)


# The line that ends the log of a job that a signal stopped, in place of
# the end marker; the signal's name and a blank follow it.
INTERRUPTED_LINE = "c BRANTLE INTERRUPTED "


class RunningSolverType:
    """**NOTE: This is not a class, it is a Type Alias**

    A solver of a running scenario is one of:

    - a string, representing a path to a binary solver;
    - a Python function;
    - a PythonBlackBox (object or class);
    - a SystemBlackBox (object or class).
    """

    TYPES = Union[str, BlackBox, Callable, Type[BlackBox]]


def contains_common_postfix(test, target):
    """True when ``target`` is a suffix of ``test``, character by character."""
    suffix = os.path.commonprefix([test[::-1], target[::-1]])[::-1]
    return suffix == target


class SubmitInterrupted(KeyboardInterrupt):
    """
    A Ctrl-C stopped ``submit``: ``handed`` of ``total`` jobs had been handed
    to the submit script (its call had returned).
    """

    def __init__(self, handed: int, total: int):
        super().__init__("interrupted after " + str(handed) + " of " + str(total)
                         + " jobs were handed to the submit script")
        self.handed = handed
        self.total = total


class RunningScenario(AbstractScenario):
    """
    An experiment: tasks (instance files) × seeds × solvers, each job run
    under ``constraints`` and handed to the user's submit script.

    :param tasks: a glob pattern (``**`` recursive) or a list of task files.
    :param submit_file: the executable submit script, started once per job.
    :param constraints: the :class:`~brantle.blackbox.ExecutionConstraints`
        of every job.
    :param solvers: a glob of solver programs, a list of solvers, or a
        dictionary from solver name to solver (see :class:`RunningSolverType`).
    :param logs: the logs folder; by default ``logs`` in the scenario directory.
    :param slots: slots each job asks the submit script to reserve.
    :param seeds: a seed or a list of seeds.
    :param working_dir: where submit, clean and list run; the current directory
        by default.
    :param timestamp: True (runsolver's stamps under RunSolver, else the
        job runner's), False, "brantle" or "runsolver".
    :param unbuffer: run each solver through unbuffer (True), or not.
    """

    SETTINGS_FILENAME = "running_settings.json"

    def __init__(
        self,
        tasks: Union[str, List[str]],
        submit_file: str,
        constraints: ExecutionConstraints,
        solvers: Union[str, Dict[str, RunningSolverType], List[RunningSolverType]],
        logs: str = None,
        slots: int = 1,
        seeds: Optional[Union[int, List[int]]] = 1,
        working_dir: str = None,
        timestamp: bool = True,
        unbuffer: bool = True,
    ):
        self.solvers = None
        self.tasks = None
        self.seeds = None
        self.submit_file = None
        self.slots = None
        self._logs_dir = None
        self.working_dir = None
        self.timestamp = None
        self.unbuffer = None
        self._init_tasks(tasks)
        self._init_seeds(seeds)
        self._init_submitter(submit_file)
        self._init_slots(slots)
        self._init_logs(logs)
        self._init_working_dir(working_dir)
        self._init_unbuffer(unbuffer)
        self._init_names_solvers(solvers)
        AbstractScenario.__init__(
            self,
            runnables=self.solvers,
            constraints=constraints,
            scenario_entrypoint=_scenario_entrypoint,
        )
        self._init_timestamp(timestamp)
        if len(self.runnables) == 0:
            raise ValueError("No solvers detected in RunningScenario")

    # -- option steps -----------------------------------------------------

    def _init_tasks(self, tasks):
        if not isinstance(tasks, list):
            tasks = [p for p in glob.glob(tasks, recursive=True) if Path(p).is_file()]
            if not tasks:
                raise ValueError("Glob does not match any files, no tasks given to RunningScenario")
        if not tasks:
            raise ValueError("No tasks given to RunningScenario")
        self.tasks = []
        for element in tasks:
            p = Path(element)
            resolved = str(p.resolve())
            if resolved in self.tasks:
                raise ValueError("Repeated task " + str(p))
            if not p.is_file():
                if p.exists():
                    raise IsADirectoryError("task " + str(p) + " is a directory")
                raise FileNotFoundError("task " + str(p) + " not found")
            self.tasks.append(resolved)

    def _init_seeds(self, seeds):
        if not isinstance(seeds, (int, list)):
            raise TypeError("seeds must be either an integer or a list")
        if isinstance(seeds, list) and len(seeds) != len(set(seeds)):
            raise ValueError("Repeated seed found")
        if isinstance(seeds, int):
            seeds = [seeds]
        self.seeds = list(seeds)

    def _init_submitter(self, submit_file):
        self.submit_file = str(Path(submit_file).resolve())
        if not os.path.isfile(self.submit_file):
            raise ValueError("Submitter file does not exist: " + self.submit_file)
        if not is_exe(self.submit_file):
            raise PermissionError("Submitter must be executable (" + self.submit_file + ")")

    def _init_slots(self, slots):
        if not isinstance(slots, int):
            raise TypeError("slots must be an integer value")
        if slots <= 0:
            raise ValueError("slots must be strictly larger than 0")
        self.slots = slots

    def _init_logs(self, logs):
        if logs is not None:
            self._logs_dir = str(Path(logs).resolve())

    def _init_working_dir(self, working_dir):
        if working_dir is None:
            working_dir = os.getcwd()
        p = Path(working_dir)
        if not p.exists():
            raise FileNotFoundError("working_dir must be an existing directory")
        if p.is_file():
            raise NotADirectoryError("working_dir must be a directory")
        self.working_dir = str(p.resolve())

    def _init_unbuffer(self, unbuffer):
        if unbuffer is not None and not isinstance(unbuffer, bool):
            raise ValueError("Expected unbuffer parameter to be of type bool")
        self.unbuffer = unbuffer
        if unbuffer:
            # A relative PATH entry gives a relative location, which would
            # break every job that starts in another directory.
            self.unbuffer = os.path.abspath(get_program("unbuffer", unbuffer))

    def _init_timestamp(self, timestamp):
        accepted = [True, False, "brantle", "runsolver"]
        if not any(timestamp == value for value in accepted):
            raise ValueError("Expected timestamp parameter to be one of " + str(accepted))
        self.timestamp = timestamp
        enforcer = self.constraints.enforcer
        if timestamp == "runsolver" and not isinstance(enforcer, RunSolver):
            raise ValueError("Timestamp parameter is runsolver but runsolver is not enabled")
        if timestamp is True:
            self.timestamp = "runsolver" if isinstance(enforcer, RunSolver) else "brantle"
        if self.timestamp == "runsolver":
            enforcer.timestamp = True

    def _get_time_types(self):
        if self.timestamp == "runsolver":
            return ["cpu", "wall"]
        if self.timestamp == "brantle":
            return ["wall"]
        if self.timestamp is False:
            return []
        raise ValueError("Unexpected timestamp value")

    def _settle_in(self, folder: Path):
        # A logs folder named inside the scenario directory belongs to it
        # and follows a copy or a move, as the default "logs" does; one
        # outside stays where the user put it.
        recorded = self._scenario_dir
        super()._settle_in(folder)
        if self._logs_dir is None or recorded is None:
            return
        try:
            inside = Path(self._logs_dir).relative_to(recorded)
        except ValueError:
            return
        self._logs_dir = str(folder / inside)

    @property
    def logs(self):
        """
        The logs folder: the one given, else ``logs`` in the scenario
        directory. A folder given inside the scenario directory moves with
        it when the scenario directory is copied or moved.
        """
        if self._logs_dir is None:
            return Path(self.scenario_dir) / "logs"
        return self._logs_dir

    # -- solvers ----------------------------------------------------------

    def _init_names_solvers(self, solvers):
        if not isinstance(solvers, (str, dict, list)):
            raise ValueError(
                "Solvers parameter should be either a glob string or a list or a dictionary"
            )

        def check_solver_val(val):
            if isinstance(val, (FunctionType, BlackBox, str)):
                return
            if self._is_bb_cls(val):
                return
            raise ValueError("Solvers should be strings or blackbox object/class or a function")

        if isinstance(solvers, list):
            named = {}
            for element in solvers:
                check_solver_val(element)
                if isinstance(element, str):
                    name = Path(element).stem
                elif self._is_bb_cls(element) or isinstance(element, FunctionType):
                    name = element.__name__
                else:
                    name = type(element).__name__
                named[name] = element
            solvers = named

        if isinstance(solvers, dict):
            if len(solvers) == 0:
                raise ValueError("Dictionary passed without solvers")
            for key, value in solvers.items():
                if not isinstance(key, str):
                    raise ValueError("Solvers keys should be strings")
                check_solver_val(value)
            runnables = {}
            for key, value in solvers.items():
                if isinstance(value, str):
                    runnables[key] = self._bb_from_path(value)
                elif isinstance(value, FunctionType):
                    runnables[key] = PythonBlackBox(value)
                elif isinstance(value, (SystemBlackBox, PythonBlackBox)) or self._is_bb_cls(value):
                    runnables[key] = value
                else:
                    raise ValueError(
                        "Blackboxes passed to running need to inherit either from "
                        "SystemBlackBox or PythonBlackBox"
                    )
            solvers = runnables
        else:
            paths = glob.glob(solvers, recursive=True)
            solvers = {}
            allowed = set(string.ascii_letters) | set(string.digits)
            keep = lambda c: c in allowed  # noqa: E731
            for path in paths:
                name = Path(path).stem.replace(",", "").replace(".", "").strip()
                name = "".join(filter(keep, name))
                if name in solvers:
                    raise ValueError("Repeated solver name: " + name)
                if not is_exe(path):
                    raise PermissionError("All solvers must be executable")
                solvers[name] = self._bb_from_path(path)

        self.solvers = solvers
        for key in self.solvers:
            try:
                key.encode("ascii")
            except UnicodeEncodeError as error:
                raise ValueError("Solver names must be ascii") from error
            if "," in key:
                raise ValueError("Solver names cannot have commas")
            if " " in key:
                raise ValueError("Solver names cannot have spaces")
            # A solver name is a folder of the logs tree; these would put logs
            # outside it, where clean and --overwrite remove files.
            if "/" in key:
                raise ValueError("Solver names cannot have slashes")
            if key == "..":
                raise ValueError("Solver names cannot be '..'")

    def _bb_from_path(self, path):
        return SystemBlackBox(
            [str(Path(path).resolve()), SystemBlackBox.Instance, SystemBlackBox.Seed]
        )

    # -- directory and logs -----------------------------------------------

    def generate_scenario(self, scenario_dir: str, log: bool = True):
        """
        Generates all the files required for the scenario

        :param scenario_dir: path where the scenario is saved (must not exist).
        :param log: print a log line to the console when true.

        The folder appears only once every file is in it: a failure (a
        solver that cannot be pickled, say) leaves no folder behind.
        """
        self.generate_abstract_scenario(scenario_dir, write_more=self._write_readme)
        if log:
            print(" ".join([
                "[INFO] Successfully created scenario on " + str(self.scenario_dir),
                "with " + str(len(self.solvers)) + " solvers",
                str(len(self.seeds)) + " seeds",
                "and " + str(len(self.tasks)) + " tasks",
            ]))

    def _write_readme(self, folder):
        # content only, not the permission bits of the installed file
        shutil.copyfile(self._get_readme_path(), Path(folder) / "readme.md")

    def _get_readme_path(self) -> Path:
        return Path(__file__).resolve().parent / "readme.md"

    def _output_files(self, task_id: int, seed: int, solver: str) -> Tuple[Path, Path]:
        name = Path(self.tasks[task_id]).name
        job = name[:30] + "_" + str(seed) + "_" + str(task_id)
        logs = Path(self.logs)
        out = logs / "output" / solver / (job + ".o")
        err = logs / "error" / solver / (job + ".e")
        return out.resolve(), err.resolve()

    # -- selection and submission -----------------------------------------

    def _check_tasks(self, tasks=None):
        if tasks is None:
            return list(range(len(self.tasks)))
        stored = {task: i for i, task in enumerate(self.tasks)}
        result = []
        for selector in tasks:
            if selector in stored:
                result.append(stored[selector])
                continue
            candidates = [(i, t) for i, t in enumerate(self.tasks)
                          if contains_common_postfix(t, selector)]
            if not candidates:
                raise IndexError("Task " + str(selector) + " not in set of tasks")
            if len(candidates) > 1:
                raise ValueError(
                    "Ambiguous task " + str(selector) + ".\nAmbiguous between: "
                    + str([t for _, t in candidates])
                )
            result.append(candidates[0][0])
        return result

    def _check_seeds(self, seeds=None):
        if seeds is None:
            return list(self.seeds)
        if not isinstance(seeds, list):
            raise ValueError("seeds must be a list")
        for seed in seeds:
            if seed not in self.seeds:
                raise ValueError(
                    "Seed " + str(seed) + " not found in the list of seeds " + str(self.seeds)
                )
        return seeds

    def _check_solvers(self, solvers=None):
        if solvers is None:
            return list(self.solvers)
        for name in solvers:
            if name not in self.solvers:
                raise ValueError("Solver " + str(name) + " was not found in this scenario")
        return solvers

    def _format_command_launch(self, task_id, seed, solver):
        task = self.tasks[task_id]
        entrypoint = str(self._get_entrypoint_path())
        head = [self.submit_file, entrypoint, solver]
        out, err = self._output_files(task_id, seed, solver)
        return head + [
            str(self.slots),
            str(out),
            str(err),
            str(self.scenario_dir),
            "execute",
            str(Path(task).resolve()),
            str(seed),
            str(solver),
        ]

    def _launch_tasks(
        self,
        overwrite: bool = False,
        tasks: Optional[List[str]] = None,
        seeds: Optional[List[int]] = None,
        solvers: Optional[List[str]] = None,
        ends_program: bool = False,
    ):
        """
        Hand every selected job to the submit script, one call after the
        other. A Ctrl-C stops what was handed and raises
        :class:`SubmitInterrupted`; with ``ends_program`` (the submit
        command, which ends right after) one that comes once every job was
        handed still stops them, and ends the program with that line and
        status 130.
        """
        seeds = self._check_seeds(seeds)
        tasks = self._check_tasks(tasks)
        solvers = self._check_solvers(solvers)
        jobs = list(product(tasks, seeds, solvers))
        if not overwrite:
            for task_id, seed, solver in jobs:
                for log in self._output_files(task_id, seed, solver):
                    if log.exists():
                        raise ValueError(
                            "Output already exists. Specify overwrite option or remove " + str(log)
                        )
        handed = 0
        # Every process the submit script leaves behind carries this mark, so
        # that a Ctrl-C finds the jobs it started in the background.
        mark = "%d.%d" % childstop.process(os.getpid())
        env = dict(os.environ, **{_SUBMIT_MARK: mark})
        try:
            # A Ctrl-C that the scenario's entry point held back since its
            # first line, while brantle and the scenario loaded, is taken
            # here, where the clause below stops what was handed: nothing yet.
            _release_sigint()
            for task_id, seed, solver in jobs:
                out, err = self._output_files(task_id, seed, solver)
                if overwrite:
                    out.unlink(missing_ok=True)
                    err.unlink(missing_ok=True)
                out.parent.mkdir(parents=True, exist_ok=True)
                err.parent.mkdir(parents=True, exist_ok=True)
                # No shell: every word reaches the script as it is.
                script = subprocess.Popen(self._format_command_launch(task_id, seed, solver),
                                          env=env)
                try:
                    script.wait()
                except KeyboardInterrupt:
                    # The script got the same Ctrl-C; once it has ended, so
                    # has every job it ran in the foreground. A second Ctrl-C
                    # stops the wait.
                    with contextlib.suppress(KeyboardInterrupt):
                        script.wait()
                    raise
                handed += 1
            # Until then a Ctrl-C that came as submit ends would be lost
            # for a runner still starting in the background.
            _wait_until_they_take_sigint(mark, _RUNNER_START)
            if ends_program:
                _stop_at_a_later_sigint(mark, self._stop_wait(),
                                        SubmitInterrupted(handed, len(jobs)))
        except KeyboardInterrupt as interrupt:
            # A second Ctrl-C gives up waiting for the jobs to stop.
            with contextlib.suppress(KeyboardInterrupt):
                _stop_jobs_of(mark, self._stop_wait())
            raise SubmitInterrupted(handed, len(jobs)) from interrupt

    def _stop_wait(self) -> float:
        # How long a job may take to stop: its runner's start (the scenario
        # loaded, its handlers in place), then the enforcer's grace.
        enforcer = self.constraints.enforcer if self.constraints is not None else None
        grace = enforcer.stop_grace() if enforcer is not None else _RunEntrypoint.STOP_GRACE
        return grace + _RUNNER_START

    def _clean_output(self, tasks=None, seeds=None, solvers=None):
        if tasks is None and seeds is None and solvers is None:
            shutil.rmtree(str(self.logs))
            return
        seeds = self._check_seeds(seeds)
        tasks = self._check_tasks(tasks)
        solvers = self._check_solvers(solvers)
        for task_id, seed, solver in product(tasks, seeds, solvers):
            for log in self._output_files(task_id, seed, solver):
                try:
                    log.unlink()
                except FileNotFoundError:
                    pass

    # -- listing ----------------------------------------------------------

    def list_tasks(self):
        for i, task in enumerate(self.tasks):
            print("Task " + str(i) + ": " + str(task))

    def list_seeds(self):
        for seed in self.seeds:
            print("Seed: " + str(seed))

    def list_solvers(self):
        for name in self.solvers:
            print("Solver: " + str(name))


# The environment variable that marks the processes a submit started.
_SUBMIT_MARK = "BRANTLE_SUBMIT"
# Seconds a job runner may take to start before a Ctrl-C of submit stops
# waiting for it.
_RUNNER_START = 30.0


def _group_processes(mark: str):
    """
    The running processes of this process group, but this one, that carry
    ``mark`` in their environment, as (pid, start time) pairs.
    """
    group = os.getpgrp()
    entry = (_SUBMIT_MARK + "=" + mark).encode()
    found = []
    for pid, (_, pgrp, start) in childstop.process_table().items():
        if pgrp != group or pid == os.getpid():
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if entry not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append((pid, start))
    return found


def _sigint_disposition(pid: int) -> str:
    """What process ``pid`` does with SIGINT: "ignored", "caught" or "default"."""
    masks = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("SigIgn:", "SigCgt:")):
                    masks[line[:6]] = int(line.split()[1], 16)
    except (OSError, IndexError, ValueError):
        return "default"
    bit = 1 << (signal.SIGINT - 1)
    if masks.get("SigIgn", 0) & bit:
        return "ignored"
    if masks.get("SigCgt", 0) & bit:
        return "caught"
    return "default"


def _wait_until_they_take_sigint(mark: str, wait: float):
    """
    Wait (at most ``wait`` seconds) until no process that submit's calls of
    the submit script left running in this process group has SIGINT
    ignored: from then on each job runner takes a Ctrl-C itself.
    """
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        if all(_sigint_disposition(pid) != "ignored" for pid, _ in _group_processes(mark)):
            return
        time.sleep(0.02)


def _release_sigint():
    """
    Let SIGINT through if it is held back; a SIGINT that came meanwhile is
    acted on now (Python's handler raises KeyboardInterrupt here).
    """
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGINT])


def _report_interrupt(interrupt: SubmitInterrupted):
    sys.stderr.write(error_line(interrupt) + "\n")
    sys.stderr.flush()


def _stop_at_a_later_sigint(mark: str, wait: float, interrupt: SubmitInterrupted):
    """
    Once every job was handed, all that is left of submit is its return and
    the interpreter's exit, where a KeyboardInterrupt would end it with a
    traceback and leave the jobs stopping behind it. From now on a Ctrl-C
    stops them as one during submit does and ends the program with the line
    of ``interrupt`` and status 130. Left alone when SIGINT is not Python's
    own (ignored) or BRANTLE_DEBUG asks for the traceback.
    """
    if signal.getsignal(signal.SIGINT) is not signal.default_int_handler or debugging():
        return

    def stop(signum, frame):
        # A second Ctrl-C gives up waiting, as during submit.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        with contextlib.suppress(KeyboardInterrupt):
            _stop_jobs_of(mark, wait)
        sys.stdout.flush()
        _report_interrupt(interrupt)
        # Wherever the program was, it ends here: the exit unwinds no
        # frame that could print a traceback or be stopped half-way.
        os._exit(130)

    signal.signal(signal.SIGINT, stop)


def _stop_jobs_of(mark: str, wait: float):
    """
    After a Ctrl-C of submit: stop what its calls of the submit script left
    running, and wait for it to end (at most ``wait`` seconds).

    A submit script that runs jobs side by side (local.sh) starts each job
    runner in the background, in this process group, with SIGINT ignored,
    as a shell starts every background command; the runner takes SIGINT
    over once its handlers are in place. A Ctrl-C that came before then was
    lost for it, so each such process is sent SIGINT once it no longer
    ignores it. The runners stop their solvers before they end, so once
    this returns no solver of the experiment runs.
    """
    told = set()
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        left = _group_processes(mark)
        if not left:
            return
        for proc in left:
            if proc in told:
                continue
            disposition = _sigint_disposition(proc[0])
            if disposition == "ignored":
                continue
            # A handler is told once. A process that has SIGINT as it was
            # by default (a shell that has just forked a background job and
            # not yet set it ignored) may have it ignored by the time the
            # signal comes, so it is looked at again until it is gone.
            if disposition == "caught":
                told.add(proc)
            if childstop.process(proc[0]) == proc:
                with contextlib.suppress(OSError):
                    os.kill(proc[0], signal.SIGINT)
        time.sleep(0.02)


class _RunEntrypoint:
    """The job runner: one job, its log written to standard output."""

    # The grace of a job without an enforcer, which is the solver itself or
    # unbuffer: the one every stopped black-box run gives its child.
    STOP_GRACE = childstop.STOP_GRACE

    @staticmethod
    def _print(message):
        # Bytes, flushed at once: the child may write to the same file, and
        # the log must be complete up to here if the job is killed.
        buffer = sys.stdout.buffer
        buffer.write(message.encode("utf-8"))
        buffer.flush()

    @classmethod
    def _print_header(cls, task_path: Path, name: str, constraints: ExecutionConstraints,
                      slots: int, seed: int):
        text = (
            "c ____BRANTLE_TASK____: " + str(task_path)
            + "\nc ____BRANTLE_SOLVER____: " + str(name)
            + "\nc ____BRANTLE_SLOTS____: " + str(slots)
            + "\nc ____BRANTLE_SEED____: " + str(seed)
            + "\nc ____BRANTLE_CWD____: " + os.getcwd() + "\n"
        )
        if constraints is not None:
            for limit in _LIMIT_NAMES:
                text += ("c ____BRANTLE_CONSTRAINT_" + limit + "____: "
                         + str(getattr(constraints, limit)) + "\n")
        cls._print(text)

    @classmethod
    def run(cls, runner: "RunningScenario", task_path: Path, seed: int, solver: str):
        """
        Run one job, its log on standard output. SIGTERM, SIGHUP and SIGINT
        (also when this process was started with SIGINT ignored, as a shell's
        background job is) stop the job: the signal is passed on to the child
        (runsolver, unbuffer or the solver), whatever of the job still runs
        after the enforcer's grace is killed, the log ends with
        "c BRANTLE INTERRUPTED " and the signal's name instead of the end
        marker, and the process exits with status 128 + the signal.

        The child runs in a process group of its own, so that a Ctrl-C at
        the terminal reaches it only through this runner, and it is sent
        SIGTERM when this process dies, even by SIGKILL. The enforcer's
        report is copied to standard error (the job's error log) before its
        file is released.
        """
        timestamp = runner.timestamp
        runnable = runner.solvers[solver]
        unbuffer = runner.unbuffer
        constraints = runner.constraints
        enforcer = constraints.enforcer if constraints is not None else None
        if enforcer is not None:
            stopper = childstop.Stopper(enforcer.stop_grace(), enforcer.stop_signal)
        else:
            stopper = childstop.Stopper(cls.STOP_GRACE)
        with childstop.Forwarding(childstop.STOP_SIGNALS, stopper.handler):
            cls._run_job(stopper, runner, runnable, unbuffer, constraints, timestamp,
                         task_path, seed, solver)

    @classmethod
    def _run_job(cls, stopper, runner, runnable, unbuffer, constraints, timestamp,
                 task_path, seed, solver):
        cls._print_header(task_path, solver, constraints, runner.slots, seed)
        start = int(time.time() * 1000)
        cls._print("c STARTING TIME " + str(start) + " \n")
        if isinstance(runnable, SystemBlackBox):
            bb = runnable
        else:
            bb = SystemBlackBox([
                str(runner._get_entrypoint_path()),
                str(runner.scenario_dir),
                "execute-raw",
                SystemBlackBox.Instance,
                SystemBlackBox.Seed,
                solver,
            ])
        bb.unbuffer = unbuffer if isinstance(unbuffer, str) else False
        stamped = timestamp == "brantle"
        stdout = BlackBoxRedirection.Default if stamped else BlackBoxRedirection.Process
        if stopper.signum is not None:
            cls._end_interrupted(stopper, None)
        # Orphans of the job (a solver whose unbuffer died) come back to this
        # process, where a stop still finds them.
        childstop.adopt_orphans()
        child, _ = bb._spawn_subprocess(
            instance=str(Path(task_path).resolve()),
            seed=seed,
            constraints=constraints,
            stdout=stdout,
            stderr=BlackBoxRedirection.Process,
            text=False,
            child_setup=childstop.dies_with_parent(signal.SIGTERM),
            process_group=0,
        )
        stopper.attach(child)
        cls._print("c BRANTLE SOLVER OBJ " + str(runnable) + " \n")
        if stamped:
            for piece in childstop.lines(child.stdout):
                stamp = int(time.time() * 1000) - start
                cls._print("OUT/" + str(stamp) + " ")
                buffer = sys.stdout.buffer
                buffer.write(piece)
                buffer.flush()
            child.stdout.close()
        # Blocks in slices, not polling: the solver is being measured in this
        # slot, and its end is seen as it happens.
        childstop.wait(child)
        if stopper.signum is not None:
            cls._end_interrupted(stopper, constraints)
        cls._print("\nc BRANTLE END \n")
        if constraints is not None:
            cls._copy_report(constraints.enforcer)
            constraints.enforcer.delete_watcher_file()
        if stopper.signum is not None:
            # The job had ended on its own and its log is whole; the runner
            # still stops as it was told.
            stopper.finish()
            raise SystemExit(128 + stopper.signum)

    @classmethod
    def _end_interrupted(cls, stopper, constraints):
        stopper.finish()
        name = signal.Signals(stopper.signum).name
        cls._print("\n" + INTERRUPTED_LINE + name + " \n")
        if constraints is not None:
            cls._copy_report(constraints.enforcer)
            try:
                constraints.enforcer.delete_watcher_file()
            except FileNotFoundError:
                # runsolver was stopped before it wrote the watcher file.
                pass
        raise SystemExit(128 + stopper.signum)

    @staticmethod
    def _copy_report(enforcer):
        # The watcher file goes away with the run; the job's error log keeps
        # what the enforcer said of it (a limit hit, the child's status).
        report = enforcer.report_text()
        if report:
            stream = sys.stderr
            stream.flush()
            stream.buffer.write(report)
            stream.buffer.flush()


def _generic_list_cls(cls):
    class GenericList:
        def __init__(self, arg):
            self.arg = [cls(piece) for piece in arg.split(",")]

    return GenericList


class CliEntrypoint:
    """The running command line: submit, clean, list, execute, execute-raw."""

    # The commands a user types; a job's commands (execute, execute-raw) keep
    # the full report of an error for the job's error log.
    _USER_COMMANDS = ("launch", "clean", "list_tasks", "list_solvers", "list_seeds")

    def __call__(self, scenario, scenario_folder=None):
        # A command line that names no scenario directory, or the directory
        # of another scenario than ``scenario_folder`` (the one the scenario
        # was loaded from), is its caller's mistake, whatever the command.
        with user_facing_errors():
            args = self._parse_args()
            if scenario_folder is not None:
                _refuse_other_folder(args.scenario_path, scenario_folder)
        kwargs = self._cli_args_to_kwargs(args, drop=["action", "scenario_path"])
        with self._errors_of(args.action):
            args.action(scenario, **kwargs)

    @classmethod
    def _errors_of(cls, action):
        """The block a command runs in: its errors are the user's, but for a job's."""
        if getattr(action, "__name__", None) in cls._USER_COMMANDS:
            return user_facing_errors()
        return contextlib.nullcontext()

    @staticmethod
    def _cli_args_to_kwargs(args, drop=None):
        kwargs = dict(vars(args))
        for key in drop or ():
            del kwargs[key]
        return kwargs

    @staticmethod
    def execute(scenario, task, seed, solver):
        _RunEntrypoint.run(scenario, task, seed, solver)

    @staticmethod
    def execute_raw(scenario: "RunningScenario", task, seed, solver):
        scenario.run_raw(solver, task, seed)

    @staticmethod
    def launch(scenario, tasks, seeds, solvers, overwrite):
        os.chdir(scenario.working_dir)
        tasks, seeds, solvers = (None if s is None else s.arg for s in (tasks, seeds, solvers))
        try:
            scenario._launch_tasks(overwrite, tasks=tasks, seeds=seeds, solvers=solvers,
                                   ends_program=True)
        except SubmitInterrupted as interrupt:
            # Ctrl-C is how a user stops an experiment: one line, the shell's
            # status for it, no traceback (but with BRANTLE_DEBUG).
            if debugging():
                raise
            _report_interrupt(interrupt)
            raise SystemExit(130) from None

    @staticmethod
    def clean(scenario, tasks, seeds, solvers):
        os.chdir(scenario.working_dir)
        tasks, seeds, solvers = (None if s is None else s.arg for s in (tasks, seeds, solvers))
        scenario._clean_output(tasks=tasks, seeds=seeds, solvers=solvers)

    @staticmethod
    def list_tasks(scenario):
        os.chdir(scenario.working_dir)
        scenario.list_tasks()

    @staticmethod
    def list_solvers(scenario):
        os.chdir(scenario.working_dir)
        scenario.list_solvers()

    @staticmethod
    def list_seeds(scenario):
        os.chdir(scenario.working_dir)
        scenario.list_seeds()

    def _parse_args(self):
        parser = ErrorHandlerParser(description="Solver executer wrapper")
        parser.add_argument("scenario_path", type=path_or_err, help="Path to the scenario")
        commands = parser.add_subparsers(title="command", help="Action to perform with the scenario")
        commands.required = True
        self._set_launch_subparser(commands)
        self._set_clean_subparser(commands)
        self._set_list_subparser(commands)
        self._set_execute_subparser(commands)
        self._set_execute_raw_subparser(commands)
        return parser.parse_args()

    def _set_job_arguments(self, command):
        command.add_argument("task", type=Path, default=None, help="Task to execute")
        command.add_argument("seed", type=int, default=None, help="Seed to execute")
        command.add_argument("solver", type=str, default=None, help="Solver to execute")

    def _set_execute_subparser(self, parent):
        command = parent.add_parser("execute", help="Executes the given instance locally")
        self._set_job_arguments(command)
        command.set_defaults(action=self.execute)

    def _set_execute_raw_subparser(self, parent):
        command = parent.add_parser(
            "execute-raw",
            help="Executes the given instance locally directly, without spawning unnecessary "
                 "processes or enforcing constraints",
        )
        self._set_job_arguments(command)
        command.set_defaults(action=self.execute_raw)

    def _set_launch_subparser(self, parent):
        command = parent.add_parser("submit", help="Submits the scenario for execution")
        command.add_argument("--overwrite", action="store_true", help="Overwrite output folder")
        command.add_argument(
            "--tasks", type=_generic_list_cls(str), default=None,
            help="Task(s) to execute (if none are specified it defaults to all tasks)")
        command.add_argument(
            "--seeds", type=_generic_list_cls(int), default=None,
            help="Seed(s) to execute (if none are specified it defaults to all seeds)")
        command.add_argument(
            "--solvers", type=_generic_list_cls(str), default=None,
            help="Solver(s) to execute (if none are specified it defaults to all solvers)")
        command.set_defaults(action=self.launch)

    def _set_clean_subparser(self, parent):
        command = parent.add_parser("clean", help="Removes the logs for an executed scenario")
        command.add_argument(
            "--tasks", type=_generic_list_cls(str), default=None,
            help="Task(s) whose logs will be removed (if none are specified it defaults to all tasks)")
        command.add_argument(
            "--seeds", type=_generic_list_cls(int), default=None,
            help="Seed(s) whose logs will be removed (if none are specified it defaults to all seeds)")
        command.add_argument(
            "--solvers", type=_generic_list_cls(str), default=None,
            help="Solver(s) whose logs will be removed "
                 "(if none are specified it defaults to all solvers)")
        command.set_defaults(action=self.clean)

    def _set_list_subparser(self, parent):
        command = parent.add_parser(
            "list",
            help="List the components that compose the scenario (solvers, tasks or seeds)")
        components = command.add_subparsers(title="component", help="Component to list")
        components.required = True
        solvers = components.add_parser("solvers", help="List the solvers that compose the scenario")
        solvers.set_defaults(action=self.list_solvers)
        tasks = components.add_parser("tasks", help="List the tasks that compose the scenario")
        tasks.set_defaults(action=self.list_tasks)
        seeds = components.add_parser("seeds", help="List the seeds that compose the scenario")
        seeds.set_defaults(action=self.list_seeds)


def running_cli_entrypoint():
    """
    Console command: ``brantle-running <scenario dir> <command> ...``
    (reached through :mod:`brantle.runningcommand`, which loads first).

    An error of submit, clean or list (logs that exist, a selection that
    matches nothing, a folder that holds no scenario) ends the program with
    one "error: ..." line and exit status 1; ``BRANTLE_DEBUG=1`` shows the
    traceback instead.
    """
    # The whole command line is checked before the scenario is opened.
    with user_facing_errors():
        args = CliEntrypoint()._parse_args()
    from brantle.abstractscenario.abstractscenario import abstract_scenario_cli

    with CliEntrypoint._errors_of(args.action):
        abstract_scenario_cli()


def _refuse_other_folder(given, own):
    # An entry point loads the scenario beside it; obeying a command line
    # that names another folder would act on the wrong experiment (clean
    # would delete this one's logs). Another spelling of the same folder,
    # or a link to it, is the same folder.
    if not os.path.samefile(given, own):
        raise ValueError(
            "The scenario folder " + str(given) + " is not " + str(own)
            + ", the folder of this entry point, which acts only on its own scenario")


def _scenario_entrypoint(scenario: "RunningScenario", context: AbstractScenarioContext):
    os.chdir(context.original_wd)
    CliEntrypoint()(scenario, scenario_folder=context.scenario_path)
