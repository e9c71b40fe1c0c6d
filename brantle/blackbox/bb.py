"""
Black boxes: things that can be run on an instance with a seed and a
configuration, and whose output can be parsed.

- :class:`PythonBlackBox` calls a function in this process;
- :class:`SystemBlackBox` runs an outside program, given as an argument list
  in which placeholders stand for the instance, the seed and the limits of
  the run, optionally under :class:`~brantle.blackbox.ExecutionConstraints`
  enforced by runsolver;
- :class:`OzuBlackBox` runs a solver image of the VUR Ozuvevur collection.

.. code-block:: python

    >>> from brantle.blackbox import SystemBlackBox, ExecutionConstraints, RunSolver
    >>> from brantle.running import ParsingInfo
    >>> box = SystemBlackBox(["cadical", SystemBlackBox.Instance, "--seed=" + SystemBlackBox.Seed],
    ...                      constraints=ExecutionConstraints(RunSolver(), s_wall_time="10 s"),
    ...                      parsing_info=ParsingInfo.from_template("sat", "auto"))
    >>> box.run("x.cnf", seed=3)
    >>> box.returncode, box.sat, box.completed_enforcer["max_wall_time"]
    (10, 'SATISFIABLE', None)

Configured values of a system black box follow its command as flags
``--name=value``.
"""

from abc import ABC, abstractmethod, abstractproperty
from typing import Dict, List, Optional, Union

from brantle.formulas import CNF
from brantle.internalutils import get_program

from pathlib import Path
import subprocess
from enum import Enum
import shutil

from brantle.internalutils.utils import exists

from brantle.blackbox.enforcer import ExecutionConstraints, DockerEnforcer

from brantle.tuning.basis import Parameter

from brantle.blackbox import childstop
import os

import signal
from collections import namedtuple
import tempfile
import resource

from brantle.internalutils import is_exe

import threading


class BlackBoxRedirection(Enum):
    """Blackbox redirection options"""

    Default = 1
    Stdout = 2
    Null = 3
    Process = 4


class BlackBoxArgument(Enum):
    Instance = "__BLACKBOX_SUBS_INSTANCE__"
    Seed = "__BLACKBOX_SUBS_SEED__"
    Memory = "__BLACKBOX_SUBS_MEMORY__"
    WallTime = "__BLACKBOX_SUBS_WALLTIME__"
    CPUTime = "__BLACKBOX_SUBS_CPUTIME__"


class ClassOrInstanceMethod:
    # Binds to the object when read through one, else to the class it was
    # read through (possibly a subclass of the declaring class).
    def __init__(self, wrapped):
        self.wrapped = wrapped

    def __get__(self, instance, owner=None):
        if instance is None:
            return self.wrapped.__get__(owner, owner)
        return self.wrapped.__get__(instance, owner)


def _class_defaults(klass):
    # Only the class's own dictionary: defaults are per class, inherited by
    # construction walking the MRO rather than by attribute lookup.
    return klass.__dict__.get("_DEFAULT_CONFIG")


class BlackBox(ABC):
    _DEFAULT_CONFIG = {}

    def __init__(self):
        self.configured = {}
        if self._has_implemented_config():
            for name, params in self.get_config().items():
                self.set(name, params["default"])
        # Base classes first, so a subclass's default overrides its parent's.
        for klass in reversed(type(self).__mro__):
            defaults = _class_defaults(klass)
            if defaults:
                for name, value in list(defaults.items()):
                    self.set(name, value)

    @ClassOrInstanceMethod
    def _has_implemented_config(cls):
        return getattr(cls, "config", None) is not None

    @ClassOrInstanceMethod
    def get_config(cls) -> Dict[str, dict]:
        """
        Describe the parameters of the black box.

        :return: a new dict from parameter name to its params dict (keys
            "type", "domain", "default").
        :raises TypeError: when the black box declares no ``config``.
        """
        if not cls._has_implemented_config():
            raise TypeError("Configuration not implemented on " + str(cls))
        description = {}
        for name, value in cls.config.items():
            if isinstance(value, dict):
                description[name] = value
            elif isinstance(value, Parameter):
                description[name] = value.get_params_dict()
        return description

    @ClassOrInstanceMethod
    def set_default(cls, key: str, value, check_domain: bool = True):
        """
        On an object, the same as :meth:`set`. On a class, store a default
        value for the black boxes of that class (and of its subclasses) built
        from now on.
        """
        if check_domain and key not in cls.get_config():
            raise KeyError("Cannot configure parameter " + str(key))
        if isinstance(cls, BlackBox):
            cls.set(key, value)
            return
        defaults = _class_defaults(cls)
        if defaults is None:
            defaults = {}
            setattr(cls, "_DEFAULT_CONFIG", defaults)
        defaults[key] = value

    def configure(self, cfg):
        """:meth:`set` for every entry of the mapping ``cfg``, in order."""
        for key, value in cfg.items():
            self.set(key, value)

    @ClassOrInstanceMethod
    def configure_default(cls, cfg):
        """:meth:`set_default` for every entry of the mapping ``cfg``, in order."""
        for key, value in cfg.items():
            cls.set_default(key, value)

    @ClassOrInstanceMethod
    def get_constraints(cls):
        """The constraints between the parameters, by parameter name."""
        if not cls._has_implemented_config():
            raise TypeError("Configuration not implemented")
        from brantle.tuning import Dict as ParamDict

        return ParamDict(cls.config).get_constraints()

    def get(self, key: str) -> Union[int, float, bool, str]:
        """The configured value of ``key``, else its declared default."""
        description = self.get_config()
        if key not in description:
            raise KeyError("Cannot configure parameter " + str(key))
        if key in self.configured:
            return self.configured[key]
        return description[key]["default"]

    def set(self, key: str, value, check_domain: bool = True):
        """
        Configure one parameter. Only the name is checked (when
        ``check_domain`` is true), never the value against its domain.
        """
        if check_domain and key not in self.get_config():
            raise KeyError("Cannot configure parameter " + str(key))
        self.configured[key] = value

    def run(self):
        raise TypeError("Run not implemented")


class PythonBlackBox(BlackBox):
    def __init__(self, fn):
        """
        :param fn: the function to run; its parameters are described through
            the ``ac`` decorator of :mod:`brantle.tuning`.
        """
        self.fn = fn
        self._lazy_cfg_call = None
        super().__init__()

    @property
    def _cfg_call(self):
        from brantle.tuning import CfgCall

        if self._lazy_cfg_call is None:
            self._lazy_cfg_call = CfgCall(self.fn)
        return self._lazy_cfg_call

    def get_config(self) -> Dict[str, dict]:
        return self._cfg_call.get_params_dict()

    def get_constraints(self):
        return self._cfg_call.get_constraints()

    def run(self, *args, **kwargs):
        """Call the function with the configured values as keywords,
        replaced and extended by ``kwargs``."""
        keywords = dict(self.configured)
        keywords.update(kwargs)
        return self.fn(*args, **keywords)


# Objects whose tag lookup is under way on this thread: a field missing from
# an object whose constructor did not run must not send get_parsing_info back
# into __getattr__ forever.
_tag_lookups = threading.local()


class ParsingBlackBox(BlackBox):
    def __init__(self):
        self._parsed = None
        super().__init__()

    @abstractmethod
    def get_parsing_info(self):
        pass

    @abstractproperty
    def stdout(self):
        pass

    @abstractproperty
    def stderr(self):
        pass

    def reset_parsing(self):
        self._parsed = None

    def parse_output(self):
        """Parse the whole standard output of the last run now."""
        parsing_info = self.get_parsing_info()
        if parsing_info is None:
            return None
        from brantle.internalutils import GeneralParser

        parser = GeneralParser(parsing_info, None)
        for line in self.stdout.splitlines():
            parser.process_line(line)
        return parser.parsed

    def _lazy_parse(self):
        if self._parsed is None:
            self._parsed = self.parse_output()

    def __getattr__(self, key):
        own = self.__dict__
        if key in own:
            return own[key]
        if (key.startswith("__") and key.endswith("__")) or key == "config":
            raise AttributeError
        active = getattr(_tag_lookups, "ids", None)
        if active is None:
            active = _tag_lookups.ids = set()
        if id(self) in active:
            raise AttributeError(key)
        active.add(id(self))
        try:
            parsing_info = self.get_parsing_info()
        finally:
            active.discard(id(self))
        if parsing_info is None or key not in parsing_info.tags:
            raise AttributeError
        try:
            self._lazy_parse()
        except Exception as error:
            raise RuntimeError("BlackBox has not been run.") from error
        return self._parsed[key]

    def run(self):
        self.reset_parsing()

    @property
    def parsed(self):
        """Dictionary with all the parsed elements from the execution.
        Accessible after the execution has finished."""
        self._lazy_parse()
        return self._parsed


class DisableConstraints:
    pass


# Signals passed on to the direct child while a run waits for it.
_FORWARDED_SIGNALS = (
    signal.SIGABRT,
    signal.SIGFPE,
    signal.SIGHUP,
    signal.SIGILL,
    signal.SIGINT,
    signal.SIGSEGV,
    signal.SIGTERM,
)


def _release_quietly(enforcer):
    # Used on failure paths: a user watcher file that runsolver never wrote
    # must not replace the error that is already on its way, and the enforcer
    # must still be ready for the next run.
    try:
        enforcer.delete_watcher_file()
    except FileNotFoundError:
        if hasattr(enforcer, "watcher_path"):
            enforcer.watcher_path = None


def _open_streams(stdout, stderr, text):
    """The ``subprocess`` options that send a run's two streams where asked,
    and the files opened for them, which the caller closes after the run."""
    options = {}
    files = []
    stdout_file = None

    def fill_dict(name, status):
        nonlocal stdout_file
        if isinstance(status, str):
            path = os.path.abspath(status)
            if name == "stderr" and path == stdout_file:
                # Two descriptors truncating one file would overwrite
                # each other's output.
                options[name] = subprocess.STDOUT
                return
            mode = "w" if text else "wb"
            handle = open(status, mode)
            files.append(handle)
            options[name] = handle
            if name == "stdout":
                stdout_file = path
        elif status == BlackBoxRedirection.Default:
            options[name] = subprocess.PIPE
        elif status == BlackBoxRedirection.Null:
            options[name] = subprocess.DEVNULL
        elif status == BlackBoxRedirection.Process:
            pass
        elif status == BlackBoxRedirection.Stdout:
            options[name] = subprocess.STDOUT

    try:
        fill_dict("stdout", stdout)
        fill_dict("stderr", stderr)
    except BaseException:
        for handle in files:
            handle.close()
        raise
    options["universal_newlines"] = text
    return options, files


class SystemBlackBox(ParsingBlackBox):
    """Blackbox that runs an external subprocess (usually a binary)."""

    Instance = BlackBoxArgument.Instance.value
    Seed = BlackBoxArgument.Seed.value
    WallTime = BlackBoxArgument.WallTime.value
    CPUTime = BlackBoxArgument.CPUTime.value
    Memory = BlackBoxArgument.Memory.value
    SUBS_ARGS = [Instance, Seed, WallTime, CPUTime, Memory]
    _DISABLE_CONSTRAINTS = DisableConstraints()

    def __init__(
        self,
        arguments: List[Union[str, BlackBoxArgument]],
        unbuffer: Union[str, bool] = False,
        constraints: Optional[ExecutionConstraints] = None,
        parsing_info: Optional["ParsingInfo"] = None,
    ):
        """
        :param arguments: the program and its arguments (texts or paths); the
            placeholders ``SystemBlackBox.Instance``, ``Seed``, ``WallTime``,
            ``CPUTime`` and ``Memory`` may stand anywhere inside the items.
        :param unbuffer: put the program unbuffer in front of the command:
            False for none, True to find it on ``PATH``, or its path.
        :param constraints: the default constraints of the runs.
        :param parsing_info: the filters that parse the standard output.
        """
        if constraints is not None and not isinstance(constraints, ExecutionConstraints):
            raise TypeError(
                "Expected constraints to be an instance of ExecutionConstraints (or None), "
                "but found " + str(constraints.__class__)
            )
        self.arguments = arguments.copy()
        self._unbuffer = unbuffer
        self.constraints = constraints
        self.completed = None
        self.completed_enforcer = None
        self.parsing_info = parsing_info
        super().__init__()

    @property
    def unbuffer(self):
        return self._unbuffer

    @unbuffer.setter
    def unbuffer(self, value):
        if not isinstance(value, (str, bool)):
            raise ValueError("Unbuffer value should be a path string or bool")
        self._unbuffer = value

    def get_parsing_info(self):
        return self.parsing_info

    def _check_completed(self):
        if self.completed is None:
            raise ValueError("Run Blackbox before checking for output")

    @property
    def returncode(self) -> int:
        """Return code of the execution
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.returncode

    @property
    def stdout(self) -> str:
        """Stdout output of the execution.
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.stdout

    @property
    def stderr(self) -> str:
        """Stderr output of the execution.
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.stderr

    def _build_args(self, unbuffer):
        if not unbuffer:
            return []
        program = get_program("unbuffer", unbuffer)
        # A bare name that passed the check is a file in the working folder;
        # unbuffer itself would look the name up on PATH instead.
        if isinstance(program, (str, Path)) and "/" not in str(program):
            program = os.path.abspath(str(program))
        return [program]

    def _raise_failed_to_subs(self, name):
        raise ValueError("Failed to substitute " + str(name))

    def _limit(self, constraints, soft, hard, name):
        if constraints is not None:
            value = getattr(constraints, soft)
            if value is None:
                value = getattr(constraints, hard)
            if value is not None:
                return str(value)
        self._raise_failed_to_subs(name)

    def _substitute_args(self, instance: str, seed: int, constraints: ExecutionConstraints):
        result = []
        for item in self.arguments:
            if isinstance(item, Path):
                item = str(item)
            for marker in self.SUBS_ARGS:
                if marker in item:
                    if marker is self.Instance:
                        value = instance
                    elif marker is self.Seed:
                        value = "1" if seed is None else str(seed)
                    elif marker is self.WallTime:
                        value = self._limit(constraints, "s_wall_time", "h_wall_time", "wall_time")
                    elif marker is self.CPUTime:
                        value = self._limit(constraints, "s_cpu_time", "h_cpu_time", "cpu_time")
                    else:
                        value = self._limit(constraints, "s_real_memory", "h_real_memory", "memory")
                    item = item.replace(marker, value)
            result.append(item)
        return result

    def format_config(self, args: List[str]):
        """
        Format the configurable parameters of the black box and concatenate
        them with ``args``. The default format is one flag per parameter,
        ``--name=value``; override this method for programs that expect their
        parameters in another form (same signature, returning the final list
        of texts).
        """
        flags = ["--" + str(name) + "=" + str(value) for name, value in self.configured.items()]
        return args + flags

    def _build_communication(self, stdout, stderr, text, child_setup=None):
        def setlimits():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if child_setup is not None:
                child_setup()

        options, files = _open_streams(stdout, stderr, text)
        options["preexec_fn"] = setlimits
        return options, files

    def _verify_args(self, args):
        if not isinstance(args, (list, tuple)):
            raise ValueError(
                "Expected args to be a list or a tuple but got <" + str(args.__class__) + ">"
            )
        for item in args:
            if not isinstance(item, (str, Path)):
                raise ValueError(
                    "Got argument of type " + str(item.__class__)
                    + " which not a string or a Path object as argument to BlackBox.\n"
                    + "The error value is " + str(item)
                    + ". Current list of values: " + str(args)
                )

    def _resolve_program(self):
        program = self.arguments[0]
        if "/" not in str(program) and is_exe(program):
            # Left bare, the name would be looked up on PATH by exec, not
            # taken from the working folder where it was found.
            self.arguments[0] = os.path.abspath(str(program))
        elif not is_exe(program) and exists(program):
            self.arguments[0] = shutil.which(program)
        if not is_exe(self.arguments[0]):
            raise PermissionError(
                "First parameter of blackbox argument should be an executable.\n"
                "If it is an executable make sure the path/name is correct and you have "
                "executable permissions\n"
                "Found the error while trying to execute: " + str(self.arguments[0])
            )

    def _spawn_subprocess(
        self,
        instance,
        constraints: Optional[ExecutionConstraints] = None,
        seed=None,
        stdout=BlackBoxRedirection.Default,
        stderr=BlackBoxRedirection.Stdout,
        text=True,
        child_setup=None,
        process_group=None,
    ):
        """
        Build the command and start the child without waiting for it.

        :param child_setup: called in the child before its program starts,
            after its core-dump limit is set.
        :param process_group: as :class:`subprocess.Popen`'s (0: a group of
            the child's own).
        :return: the pair (the started :class:`subprocess.Popen`, the files
            opened for its streams). On success the caller owns the child, the
            files and the enforcer's watcher file; on failure everything
            prepared here has been released.
        """
        if instance is None:
            raise TypeError("None is not a valid value for instance")
        if constraints is not None and not isinstance(constraints, ExecutionConstraints):
            raise TypeError(
                "Expected constraints to be an instance of ExecutionConstraints (or None), "
                "but found " + str(constraints.__class__)
            )
        self._resolve_program()

        enforcer = constraints.enforcer if constraints is not None else None
        if enforcer is not None:
            enforcer.get_watcher_file()
        files = []
        try:
            args = self._substitute_args(str(instance), seed, constraints)
            command = self._build_args(self.unbuffer) + self.format_config(args)
            if constraints is not None:
                command = constraints.enforcer.format(command, constraints)
            self._verify_args(command)
            options, files = self._build_communication(stdout, stderr, text, child_setup)
            if process_group is not None:
                options["process_group"] = process_group
            child = subprocess.Popen(command, **options)
        except BaseException:
            for handle in files:
                handle.close()
            if enforcer is not None:
                _release_quietly(enforcer)
            raise
        return child, files

    def _run_params(
        self,
        instance,
        constraints: ExecutionConstraints,
        seed: int = None,
        stdout=BlackBoxRedirection.Default,
        stderr=BlackBoxRedirection.Stdout,
        text=True,
    ):
        enforcer = constraints.enforcer if isinstance(constraints, ExecutionConstraints) else None
        # The signals are taken over before the child exists: one that comes
        # while it is being started is kept and reaches it once it runs.
        stopper = childstop.Stopper(
            enforcer.stop_grace() if enforcer is not None else childstop.STOP_GRACE,
            enforcer.stop_signal if enforcer is not None else None,
            adopted=False)
        forwarding = childstop.Forwarding(_FORWARDED_SIGNALS, stopper.handler)
        files = []
        started = succeeded = False
        try:
            with forwarding:
                # A group of its own: what the child starts stays in it even
                # once its parent has died, so a stop can find all of it.
                child, files = self._spawn_subprocess(
                    instance, constraints, seed=seed, stdout=stdout, stderr=stderr, text=text,
                    process_group=0,
                )
                started = True
                stopper.attach(child)
                try:
                    output, error = childstop.communicate(child)
                except BaseException:
                    child.kill()
                    child.wait()
                    for stream in (child.stdout, child.stderr):
                        if stream is not None:
                            stream.close()
                    raise
                finally:
                    if stopper.signum is not None:
                        # What the child left of its tree goes with it (a
                        # solver whose shell or enforcer died of the signal).
                        stopper.finish()

            returncode = child.poll()
            if constraints is not None:
                if constraints.enforcer is None:
                    raise AssertionError("Expected to always find enforcer")
                returncode, report = constraints.enforcer.parse_exit(returncode)
                self.completed_enforcer = report
            self.completed = subprocess.CompletedProcess(child.args, returncode, output, error)
            succeeded = True
        finally:
            for handle in files:
                handle.close()
            if started and enforcer is not None:
                if succeeded:
                    enforcer.delete_watcher_file()
                else:
                    _release_quietly(enforcer)
            # Last, with every file released: a SIGTERM or SIGHUP ends the
            # caller here, and one that came before a child could start acts
            # as it would have without the run.
            if started:
                forwarding.end_caller()
            else:
                forwarding.pass_on()

    def run(
        self,
        instance: str,
        seed: int = None,
        constraints: ExecutionConstraints = None,
        stdout: Union[str, BlackBoxRedirection] = BlackBoxRedirection.Default,
        stderr: Union[str, BlackBoxRedirection] = BlackBoxRedirection.Stdout,
        text: bool = True,
    ):
        """Executes the blackbox and stores its standard output

        The results are read afterwards through ``returncode``, ``stdout``,
        ``stderr``, ``completed_enforcer`` and the parsed values. From before
        the child is started until it has ended, SIGABRT, SIGFPE, SIGHUP,
        SIGILL, SIGINT, SIGSEGV and SIGTERM are passed on to the direct
        child (runsolver, else unbuffer, else the program) instead of acting
        on this process (runsolver gets SIGHUP as SIGTERM); one that comes
        while the child is being started reaches it once it runs. A run
        must therefore be made on the main thread. After a stop signal
        (SIGTERM, SIGHUP, SIGINT) the child gets the enforcer's
        ``stop_grace()`` (8 s without one) to end; then, or as soon as the
        child has ended, whatever of its process tree still runs is killed
        (a program that ignores the signal, a solver whose shell died of
        it), and so is every process of its process group: the child runs
        in a group of its own, where what it starts stays even once its
        parent has died (a helper that forked twice to leave the tree). So a
        Ctrl-C at the terminal reaches the child only through this process.
        A process that starts a session of its own (setsid) leaves the group
        too, and is out of reach if its parent died before the stop saw it.
        A SIGTERM or SIGHUP then ends this program too, as the signal would
        have (a Python handler of the caller for it runs instead); after a
        SIGINT the run returns, and the caller goes on. An ignored
        SIGINT is taken too; another ignored signal, or one whose handler
        was set outside Python, is left as it is. The child sets its
        core-dump limit to 0
        between fork and exec, which is unsafe while other threads of this
        process run: never start a black box while, for instance, the timers
        of :class:`~brantle.applications.linear.LinearMaxSat` are alive.

        :param instance: the instance, put in place of ``SystemBlackBox.Instance``.
        :param seed: put in place of ``SystemBlackBox.Seed`` (None gives 1).
        :param constraints: If it is None, the default constraints of the
            constructor will be used. Otherwise, these new constraints will be
            used. ``SystemBlackBox._DISABLE_CONSTRAINTS`` runs without any.
        :param stdout: where the standard output goes: a
            :class:`BlackBoxRedirection` member. If it is a string, the output
            will be redirected to the specified path.
        :param stderr: where the standard error goes (by default merged into
            the standard output). If it is a string, the output will be
            redirected to the specified path; the same path as ``stdout``
            writes both streams into that one file.
        :param text: capture text (True) or bytes (False).
        """
        super().run()
        if constraints is self._DISABLE_CONSTRAINTS:
            constraints = None
        elif constraints is None:
            constraints = self.constraints
        self._run_params(
            constraints=constraints,
            instance=instance,
            seed=seed,
            stdout=stdout,
            stderr=stderr,
            text=text,
        )


# ===== Ozu black box: BEGIN (section maintained with brantle/blackbox/ozu.py) =====

OzuArgsInfo = namedtuple("OzuArgsInfo", ["pattern", "refresh_list"])
OzuArgsInfoNoPattern = namedtuple("OzuArgsInfoNoPattern", ["all", "refresh_list"])
OzuArgsRun = namedtuple("OzuArgsRun", ["pretend", "pull"])
OzuArgsRunTimeout = namedtuple("OzuArgsRunTimeout", ["pretend", "pull", "timeout", "fail_if_timeout"])


# Whether the last ozu run was stopped by a signal (the tool's own flag, read
# back after each run); shared by every ozu black box of the process (they
# also share one container name), so runs must not overlap.
stop = False

# How long past its wall-time limit an ozu run may go before the black box
# kills the container itself: the image is handed the limit in TIMEOUT and
# ought to end on its own, but nothing outside the image makes it.
KILL_GRACE = 5


def _ozu():
    # The image tool is loaded with the first Ozu black box, so that a job
    # runner or a run of another black box does not pay for its imports.
    import brantle.blackbox.ozu as ozu
    return ozu


def _ozu_tool(what, function, *args):
    # The tool ends the process through SystemExit after its red line; inside
    # a library call that must be an ordinary error the caller can handle.
    try:
        return function(*args)
    except SystemExit as exit:
        raise RuntimeError(
            "The ozu tool stopped while " + what + " (exit status "
            + str(exit.code) + "); its message is on standard error") from exit


class OzuBlackBox(ParsingBlackBox):
    def __init__(self, solver: str, constraints: ExecutionConstraints = None):
        """
        A solver image of the VUR Ozuvevur docker collection.

        :param solver: the whole image name of the solver, ``name:tag`` as
            :meth:`available_solvers` gives it (``"cadical:sc2021"``; a bare
            ``"cadical"`` selects nothing), or a glob pattern that selects
            exactly one image.  A run shows the image its instance file
            alone, read-only.
        :param constraints: the default constraints of a run; only a
            :class:`DockerEnforcer` with a hard wall-time and a hard real-memory
            limit is accepted.  The image is handed the wall-time limit in
            TIMEOUT; one that runs :data:`KILL_GRACE` seconds past it is
            killed from the host, and the run's ``returncode`` is then 124.

        SIGINT, SIGTERM and SIGHUP are taken over for the whole run, which
        goes through the Ozu tool's container loop: during the run they kill
        the container; one that comes before the container is started (while
        a :class:`CNF` is written out, or the image pulled) keeps it from
        starting. After a SIGINT the run returns normally, with the status
        docker reports for the killed container (a SIGINT that kept it from
        starting acts as it would have without a run: KeyboardInterrupt); a
        SIGTERM or SIGHUP then ends this program as the signal would have (a
        Python handler of the caller for it runs instead).
        """
        self.solver = solver
        self.repo = _ozu_tool("reading the image registry", _ozu().Repository,
                              OzuArgsInfo(pattern=solver, refresh_list=False))
        self.constraints = constraints
        self._check_constraints(constraints)
        self.completed = None
        self._check_solver()
        # a name that only starts well never reaches docker
        _ozu_tool("checking the image name", _ozu().docker_image,
                  next(iter(self.repo.images)))
        super().__init__()

    @staticmethod
    def available_solvers(pattern: Optional[str] = None) -> List[str]:
        """The solvers of the ozu image collection whose image names match
        the pattern (every image, of any status, without one)."""
        if pattern is None:
            args = OzuArgsInfoNoPattern(all=True, refresh_list=False)
        else:
            args = OzuArgsInfo(pattern=pattern, refresh_list=False)
        # the registry leaves out names that could not be run
        return list(_ozu_tool("reading the image registry", _ozu().Repository, args).images)

    @property
    def is_sat(self) -> bool:
        """Whether the last run answered SATISFIABLE."""
        return self.sat == "SATISFIABLE"

    @property
    def sat(self) -> str:
        """The status word of the solver's ``s`` line in the last run."""
        return ParsingBlackBox.__getattr__(self, "sat")

    @property
    def model(self) -> List[int]:
        """The model of the last run, from the solver's ``v`` lines."""
        return ParsingBlackBox.__getattr__(self, "model")

    @staticmethod
    def _check_constraints(constraints):
        if constraints is None:
            return None
        if not isinstance(constraints, ExecutionConstraints):
            raise TypeError(
                "Expected constraints to be an instance of ExecutionConstraints (or None), but found "
                + str(type(constraints)))
        if not isinstance(constraints.enforcer, DockerEnforcer):
            raise TypeError(
                "Expected constraints.enforcer to be an instance of DockerEnforcer, but found "
                + str(type(constraints.enforcer)))
        constraints.enforcer.assert_support(constraints)
        return None

    def get_parsing_info(self):
        from brantle.running import ParsingInfo

        return ParsingInfo.from_template(output_format="sat", model_format="auto")

    def _check_solver(self):
        names = list(self.repo.images.keys())
        if len(names) > 1:
            raise ValueError("More than one solver found: " + str(names))
        if not names:
            raise ValueError("No matching images!")

    def _check_completed(self):
        if self.completed is None:
            raise ValueError("Run Blackbox before checking for output")

    @property
    def returncode(self):
        """Exit status of the docker run.
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.returncode

    @property
    def stdout(self):
        """Standard output of the docker run.
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.stdout

    @property
    def stderr(self):
        """Standard error of the docker run.
        Accessible after the execution has finished."""
        self._check_completed()
        return self.completed.stderr

    def _build_args(self, timeout):
        if timeout:
            return OzuArgsRunTimeout(pretend=False, pull=False, timeout=timeout,
                                     fail_if_timeout=False)
        return OzuArgsRun(pretend=False, pull=False)

    def _build_communication(self, stdout, stderr, text):
        return _open_streams(stdout, stderr, text)

    def _run_images(self, instance, args, kwargs, memory_limit):
        # the instance alone, read-only: the image is someone else's code
        docker_args, image_args = _ozu().instance_mount(instance)
        if memory_limit is not None:
            limit = str(int(memory_limit)) + "m"
            docker_args += ["-m", limit, "--memory-swap", limit]
        try:
            self.completed = self._docker_runs(args, self.repo.images, docker_args,
                                               image_args, kwargs)
        except subprocess.CalledProcessError as error:
            output = error.output
            if isinstance(output, bytes):
                output = output.decode("utf-8", errors="replace")
            if not output or not output.strip():
                # the pull captures nothing: say at least what failed
                output = str(error)
            raise ValueError("Unexpected Called Process Error: " + output) from error

    def _docker_runs(self, args, images, docker_args=(), image_args=(), run_args=None):
        # The tool's container loop, quiet, with the wall-time limit also
        # held on the host. A stop signal kills the container; run() acts on
        # it once the instance file is gone.
        global stop
        run_args = dict(run_args) if run_args is not None else {}
        if getattr(args, "quiet", False):
            run_args["stdout"] = run_args["stderr"] = subprocess.DEVNULL
        timeout = getattr(args, "timeout", None)
        try:
            completed, self._stopped_by = _ozu().run_containers(
                args, images, docker_args, image_args, run_args,
                judge=self._judge(args), limit=timeout + KILL_GRACE if timeout else None,
                tell=False, pending=self._stop_pending)
        except SystemExit as exit:
            raise RuntimeError(
                "The ozu tool stopped while running the image (exit status "
                + str(exit.code) + "); its message is on standard error") from exit
        finally:
            stop = _ozu().stop
        return completed

    def _stop_pending(self):
        before = getattr(self, "_before", None)
        return before is not None and bool(before.received)

    @staticmethod
    def _judge(args):
        def judge(image, completed):
            if completed.returncode == 124 and getattr(args, "fail_if_timeout", False):
                raise subprocess.TimeoutExpired(image, args.timeout)
        return judge

    def _run_params(
        self,
        instance,
        constraints: ExecutionConstraints,
        stdout=BlackBoxRedirection.Default,
        stderr=BlackBoxRedirection.Stdout,
        text=True,
    ):
        self._check_constraints(constraints)
        if instance is None:
            raise TypeError("None is not a valid value for instance")
        kwargs, files = self._build_communication(stdout, stderr, text)
        cnf_file = None
        cnf_folder = None
        try:
            timeout = constraints.h_wall_time if constraints is not None else None
            args = self._build_args(timeout)
            if isinstance(instance, (str, os.PathLike)):
                path = str(instance)
            elif isinstance(instance, CNF):
                # a private folder: the whole of /dev/shm is never mounted
                cnf_folder = tempfile.mkdtemp(dir="/dev/shm", prefix="brantle_ozu")
                cnf_file = tempfile.NamedTemporaryFile(mode="w+", dir=cnf_folder,
                                                       prefix="brantle_ozu")
                instance.write_dimacs(stream=cnf_file)
                cnf_file.flush()
                path = cnf_file.name
            else:
                raise TypeError("Unexpected instance " + str(type(instance))
                                + ", expected CNF or path")
            memory_limit = constraints.h_real_memory if constraints is not None else None
            self._run_images(path, args, kwargs, memory_limit)
        finally:
            if cnf_file is not None:
                cnf_file.close()
            if cnf_folder is not None:
                shutil.rmtree(cnf_folder, ignore_errors=True)
            for handle in files:
                handle.close()

    def run(
        self,
        instance: Union[str, CNF],
        constraints: ExecutionConstraints = None,
        stdout: Union[str, BlackBoxRedirection] = BlackBoxRedirection.Default,
        stderr: Union[str, BlackBoxRedirection] = BlackBoxRedirection.Stdout,
    ):
        """
        Executes the SAT solver and stores its output.  This launches a docker
        container and may first pull the image, so start-up may not be
        instantaneous.

        :param instance: the path of a CNF file, or a :class:`CNF` object,
            which is written to a file in memory (/dev/shm) rather than on disk.
        :param constraints: the run's constraints; None means those given to
            the constructor.
        """
        ParsingBlackBox.run(self)
        if constraints is None:
            constraints = self.constraints
        self._stopped_by = None
        # Taken from the start: a stop signal while the instance file is
        # written must not leave it behind, and keeps the container from
        # starting; the container loop takes the signals over in turn.
        before = self._before = childstop.Forwarding(childstop.STOP_SIGNALS,
                                                     lambda signum, frame: None)
        try:
            with before:
                self._run_params(instance=instance, constraints=constraints, stdout=stdout,
                                 stderr=stderr, text=True)
        finally:
            stopped, self._stopped_by = self._stopped_by, None
            self._before = None
            # Last, with the instance file removed: a SIGTERM or SIGHUP
            # ends the caller here, and a stop signal that kept the
            # container from starting acts as it would have without a run.
            if stopped is not None and stopped.received:
                if self.completed is None:
                    stopped.pass_on()
                else:
                    stopped.end_caller()
            else:
                before.pass_on()

# ===== Ozu black box: END =====
