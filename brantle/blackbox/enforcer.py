"""
Execution constraints and the enforcers that impose them.

An :class:`ExecutionConstraints` names up to eight limits of one run (hard
and soft wall-clock time, CPU time, virtual memory and real memory) and the
enforcer that imposes them. Times are whole seconds and memory sizes whole
megabytes; both may be given as integers or as texts with a unit:

.. code-block:: python

    >>> from brantle.blackbox import ExecutionConstraints, RunSolver
    >>> c = ExecutionConstraints(RunSolver(), s_wall_time="2 m", s_real_memory="4 GB")
    >>> c.s_wall_time, c.s_real_memory
    (120, 4096)

An enforcer is driven through one run in five steps: :meth:`Enforcer.get_watcher_file`,
:meth:`Enforcer.format`, the child process, :meth:`Enforcer.parse_exit` and
:meth:`Enforcer.delete_watcher_file`.
"""

import os
import re
import tempfile
from abc import ABC, abstractmethod
from pathlib import Path
from signal import Signals
from typing import List, Union

from brantle.blackbox.childstop import STOP_GRACE
from brantle.internalutils import get_program, none_parse_mem_units, none_parse_time_units


class ExecutionConstraints:
    """Describes the execution constraints of a process"""

    def __init__(
        self,
        enforcer: "Enforcer",
        h_wall_time: int = None,
        h_cpu_time: int = None,
        h_virtual_memory: str = None,
        h_real_memory: str = None,
        s_wall_time: int = None,
        s_cpu_time: int = None,
        s_virtual_memory: str = None,
        s_real_memory: str = None,
    ):
        """
        :param enforcer: the enforcer that imposes the limits (mandatory).
        :param h_wall_time: hard wall-clock limit: seconds, or a text such as
            ``"10 m"`` (units s, m, h, d, w).
        :param h_cpu_time: hard CPU-time limit, as a time.
        :param h_virtual_memory: hard virtual-memory limit: megabytes, or a
            text such as ``"2 GB"`` (units M, G, T, optionally followed by B).
        :param h_real_memory: hard real-memory (resident set plus swap) limit.
        :param s_wall_time: soft wall-clock limit.
        :param s_cpu_time: soft CPU-time limit.
        :param s_virtual_memory: soft virtual-memory limit.
        :param s_real_memory: soft real-memory limit.
        :raises ValueError: for a limit text without a known unit, or no enforcer.
        :raises TypeError: for a limit of another type (floats included), or a
            limit the enforcer cannot impose.
        """
        self._h_wall_time = h_wall_time
        self._h_cpu_time = h_cpu_time
        self._h_virtual_memory = h_virtual_memory
        self._h_real_memory = h_real_memory
        self._s_wall_time = s_wall_time
        self._s_cpu_time = s_cpu_time
        self._s_virtual_memory = s_virtual_memory
        self._s_real_memory = s_real_memory

        self.h_wall_time = none_parse_time_units(h_wall_time)
        self.h_cpu_time = none_parse_time_units(h_cpu_time)
        self.h_virtual_memory = none_parse_mem_units(h_virtual_memory)
        self.h_real_memory = none_parse_mem_units(h_real_memory)
        self.s_wall_time = none_parse_time_units(s_wall_time)
        self.s_cpu_time = none_parse_time_units(s_cpu_time)
        self.s_virtual_memory = none_parse_mem_units(s_virtual_memory)
        self.s_real_memory = none_parse_mem_units(s_real_memory)

        if enforcer is None:
            raise ValueError("Enforcer is currently mandatory as part of ExecutionConstraints")
        self.enforcer = enforcer
        enforcer.assert_support(self)


class Enforcer(ABC):
    """Abstract class that enfoces the execution constraints on a given command"""

    @abstractmethod
    def assert_support(self, constraints: ExecutionConstraints):
        """Raise when ``constraints`` sets a limit this enforcer cannot impose."""

    @abstractmethod
    def format(self, args: List[str], constraints: ExecutionConstraints):
        """Return a new list: the enforcer's command line followed by ``args``."""

    @abstractmethod
    def parse_exit(self, exit_code: int):
        """Return the pair (the enforced command's exit status, the enforcer report)."""

    @abstractmethod
    def get_watcher_file(self):
        """Prepare the report file of the next run and return its path."""

    @abstractmethod
    def delete_watcher_file(self):
        """Release what :meth:`get_watcher_file` prepared."""

    # How the enforcer's child is stopped. A stop signal for the run is sent
    # to the enforcer, which stops its command; whatever still runs
    # ``stop_grace()`` seconds later is killed.

    def stop_signal(self, signum: int) -> int:
        """The signal to send the enforcer in place of the stop signal ``signum``."""
        return signum

    def stop_grace(self) -> float:
        """
        Seconds the enforcer gets, once told to stop, to end its command and
        report: the grace of every stopped run and job (``STOP_GRACE`` of
        :mod:`brantle.blackbox.childstop`, 8 s), unless the enforcer needs
        longer.
        """
        return STOP_GRACE

    def report_text(self) -> bytes:
        """
        What the enforcer wrote about the run that just ended (b"" when
        nothing); read it before :meth:`delete_watcher_file` releases it.
        """
        return b""


# The line of runsolver's report that says a limit stopped the command,
# whichever limit it was; the job runner copies the report into the job's
# error log, where the result processing looks for it.
RUNSOLVER_LIMIT_LINE = re.compile(
    rb"^Maximum (?:CPU time|wall clock time|VSize|memory) exceeded: ", re.MULTILINE)

_MEMORY_OVERRUN = "memory_overrun"
# runsolver's own delay between SIGTERM and SIGKILL, in seconds.
_RUNSOLVER_DELAY = 2


def _report_info():
    # Imported here: brantle.running loads the black boxes, and with them
    # this module, when it loads.
    from brantle.running import ParsingInfo

    info = ParsingInfo()
    info.add_filter("solver_status", r"Child status: (\d+)", cast_to=int)
    info.add_filter("max_cpu_time", r"^Maximum CPU time exceeded:(.)")
    info.add_filter("max_wall_time", r"^Maximum wall clock time exceeded:(.)")
    info.add_filter("max_mem", r"^Maximum VSize exceeded: (\d+)", cast_to=int)
    info.add_filter("wall_time", r"^Real time \(s\): (\d+\.?\d*)", cast_to=float)
    info.add_filter("cpu_time", r"^CPU time \(s\): (\d+\.?\d*)", cast_to=float)
    info.add_filter("usr_time", r"^CPU user time \(s\): (\d+\.?\d*)", cast_to=float)
    # runsolver 3.4 reports a memory overrun without the amount; this extra
    # filter only tells that such a line was there and never reaches the report.
    info.add_filter(_MEMORY_OVERRUN, r"^Maximum (VSize|memory) exceeded: ")
    return info


class RunSolver(Enforcer):
    """
    Enforces the soft constraints through the outside program runsolver.

    runsolver is a separate program that must be installed (the project's
    set-up builds it and puts it on the virtual environment's ``PATH``). It
    watches the full tree of processes spawned by the command and kills them
    when the constraints are not respected. It wakes up routinely to check
    them, which costs some cache misses and context switches, so reserving an
    extra processor core for it helps.

    Only the soft constraints can be set: runsolver enforces the hard ones
    only after ``delay`` seconds have passed. runsolver reads ``delay`` as a
    whole number of seconds, so a fraction is cut off by runsolver itself.

    :param path: the runsolver program; None searches ``PATH``.
    :param delay: runsolver's delay between the soft and the hard kill, in
        seconds; None keeps runsolver's default.
    :param watcher_path: a file for runsolver's report. None (the default,
        and the safer choice) uses an unnamed temporary file per run that only
        this process and its children can reach. A named file is deleted after
        every run and serves one run at a time: runs in parallel (for example
        the jobs of one scenario) must not share it.
    :param timestamp: have runsolver stamp every output line of the command
        with its CPU and wall-clock times (standard error is then merged into
        standard output).

    The field ``signal`` may be set to a :class:`signal.Signals` member, the
    signal runsolver sends first when a limit is reached (its option
    ``--sig``). runsolver 3.4.0 accepts the option but does not implement it:
    it prints "unimplemented" and runs nothing, so leave ``signal`` None with
    that version.

    With a virtual-memory limit runsolver also sets a hard address-space
    limit 50 MiB higher: a program that allocates faster than runsolver's
    checks (every 0.1 s) may fail its allocation there and end with its own
    exit status, and then the report shows no memory overrun.
    """

    def __init__(
        self,
        path: Path = None,
        delay: int = None,
        watcher_path: Union[str, Path] = None,
        timestamp: bool = False,
    ):
        self.path = str(Path(get_program("runsolver", path)).resolve())
        self.delay = delay
        self.signal = None
        self.user_watcher_path = Path(watcher_path) if watcher_path is not None else None
        self.tmp_watcher = None
        self.watcher_path = None
        self.timestamp = timestamp
        # Memory limit (MiB) passed by the last format; the report needs it
        # because runsolver's overrun lines carry no amount.
        self._memory_limit = None

    def assert_support(self, constraints: ExecutionConstraints):
        for name in ("h_cpu_time", "h_real_memory", "h_virtual_memory", "h_wall_time"):
            if getattr(constraints, name) is not None:
                raise TypeError("RunSolver does not support constraint " + name)

    def format(self, args: List[str], constraints: ExecutionConstraints):
        command = [self.path]
        for option, value in (
            ("-C", constraints.s_cpu_time),
            ("-W", constraints.s_wall_time),
            ("-M", constraints.s_virtual_memory),
            ("--rss-swap-limit", constraints.s_real_memory),
        ):
            if value is not None:
                command += [option, str(value)]
        if self.delay is not None:
            command += ["-d", str(self.delay)]
        if self.signal is not None:
            command += ["--sig", self.signal.name]
        if self.timestamp:
            command.append("--timestamp")
        command += self._get_runsolver_file_args()
        if constraints.s_virtual_memory is not None:
            self._memory_limit = constraints.s_virtual_memory
        else:
            self._memory_limit = constraints.s_real_memory
        return command + list(args)

    def parse_exit(self, exit_code: int):
        """
        Read runsolver's report of the run that just ended.

        :param exit_code: runsolver's own exit status; not used, the command's
            status is the one runsolver wrote into its report.
        :return: the pair (``solver_status``, the report): a dict with the keys
            ``solver_status``, ``max_cpu_time``, ``max_wall_time``, ``max_mem``,
            ``wall_time``, ``cpu_time``, ``usr_time``, each None when runsolver
            wrote no such line. ``max_mem`` holds the memory limit in MiB when
            the command was stopped for using more memory.
        """
        from brantle.internalutils import general_parser

        parsed = general_parser(self.watcher_path, _report_info(), None, None, None)
        overrun = parsed.pop(_MEMORY_OVERRUN)
        if parsed["max_mem"] is None and overrun is not None:
            parsed["max_mem"] = getattr(self, "_memory_limit", None)
        return parsed["solver_status"], parsed

    def stop_signal(self, signum: int) -> int:
        # runsolver stops its command on SIGTERM and SIGINT only; SIGHUP
        # would end runsolver at once and leave the command running.
        return Signals.SIGTERM if signum == Signals.SIGHUP else signum

    def stop_grace(self) -> float:
        # runsolver sends SIGKILL ``delay`` seconds after SIGTERM, then
        # writes its report: the shared grace holds its default delay, a
        # longer one adds to it.
        delay = _RUNSOLVER_DELAY if self.delay is None else self.delay
        return STOP_GRACE + max(0, delay - _RUNSOLVER_DELAY)

    def report_text(self) -> bytes:
        """runsolver's report of the last run (limits, the child's status, times)."""
        if self.watcher_path is None:
            return b""
        try:
            with open(self.watcher_path, "rb") as report:
                return report.read()
        except OSError:
            # Stopped before it wrote one.
            return b""

    def _get_runsolver_file_args(self):
        return ["-w", str(self.watcher_path)]

    def _get_tmp_watcher_path(self):
        return Path("/proc/" + str(os.getpid()) + "/fd/" + str(self.tmp_watcher.fileno()))

    def get_watcher_file(self):
        if self.user_watcher_path is not None:
            self.watcher_path = self.user_watcher_path
        else:
            self.tmp_watcher = tempfile.TemporaryFile()
            self.watcher_path = self._get_tmp_watcher_path()
        return self.watcher_path

    def delete_watcher_file(self):
        if self.user_watcher_path is not None:
            self.watcher_path.unlink()
        else:
            self.tmp_watcher.close()
            self.tmp_watcher = None
        self.watcher_path = None


class DockerEnforcer(Enforcer):
    """
    Implements the enforcer interface and uses docker to enforce the
    execution constraints.

    Only the hard wall-clock time and the hard real memory are admitted; the
    Ozu black box writes them into its own docker command line, so the other
    operations of the interface are not available.  The wall-clock limit is
    also held from the host: a container that runs a few seconds past it is
    killed.
    """

    def assert_support(self, constraints: ExecutionConstraints):
        for name in (
            "h_cpu_time",
            "s_cpu_time",
            "s_real_memory",
            "h_virtual_memory",
            "s_virtual_memory",
            "s_wall_time",
        ):
            if getattr(constraints, name) is not None:
                raise TypeError("Ozu does not support constraint " + name)

    def format(self, args: List[str], constraints: ExecutionConstraints):
        raise NotImplementedError()

    def parse_exit(self, exit_code: int):
        raise NotImplementedError()

    def get_watcher_file(self):
        raise NotImplementedError()

    def delete_watcher_file(self):
        raise NotImplementedError()


class ULimit(Enforcer):
    pass
