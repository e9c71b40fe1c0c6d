"""
The scenario base: named runnables, their execution constraints and an
entry-point callback, written once to a scenario directory and loaded back
in other processes.

A scenario directory holds ``abstract_scenario.json`` (where the user's main
script lives), ``python_entrypoint.py`` (the program that brings the
directory to life) and ``abstract_scenario.pkl`` (the scenario object).

Loading a scenario imports the user's main script and unpickles the object:
a scenario directory is trusted code, exactly like the script that made it.
Only load directories you (or someone you trust) generated.

Because every process that loads the scenario imports the main script again,
the script must generate its scenario under ``if __name__ == "__main__":``.

.. code-block:: python

    >>> scenario.generate_abstract_scenario("exp1")
    >>> again = AbstractScenario.load_from_path("exp1")
"""

import inspect
import types
import shutil
from pathlib import Path
from typing import Any, Union
import json
import stat
import pickle
import sys
import hashlib
import importlib.machinery
import importlib.util
import os
import re
import secrets
import errno

from brantle.blackbox import ExecutionConstraints
from brantle.internalutils import ErrorHandlerParser, path_or_err


class GlobalAbstractScenarioAnnotation:
    """Whether this process is executing a loaded scenario."""

    def __init__(self):
        self.execution = False

    def set_execution_flag(self):
        self.execution = True


abstract_scenario_annotation = GlobalAbstractScenarioAnnotation()

SCENARIO_ENTRYPOINT_NAME = "python_entrypoint.py"

_TEMPLATE_NAME = "python_entrypoint_template.template"


class AbstractScenario:
    """
    A bundle of runnables (functions, black-box objects or black-box classes
    by id), the :class:`~brantle.blackbox.ExecutionConstraints` they run
    under, and the callback that takes over when the scenario's directory is
    started.

    :param runnables: dictionary from runnable id to runnable; copied.
    :param constraints: the execution constraints of the scenario.
    :param scenario_entrypoint: a function ``(scenario, context)`` called
        once the scenario is loaded by its entry point.
    """

    PKL_NAME = "abstract_scenario.pkl"
    JSON_NAME = "abstract_scenario.json"

    def __init__(self, runnables, constraints, scenario_entrypoint):
        self._scenario_dir = None
        self.runnables = runnables.copy()
        self._check_runnables()
        self.scenario_entrypoint = scenario_entrypoint
        self.at_creation_cwd = os.getcwd()
        self.constraints = None
        self._init_contraints(constraints)

    @property
    def scenario_dir(self):
        """
        The scenario directory (absolute, resolved): the one it was generated
        into, and in a scenario loaded from a directory, that directory.
        """
        if self._scenario_dir is None:
            raise ValueError("Scenario directory not yet defined for this scenario")
        return self._scenario_dir

    def _init_contraints(self, constraints):
        if not isinstance(constraints, ExecutionConstraints):
            raise TypeError(
                "Expected constraints to be ExecutionConstraints, found " + str(type(constraints))
            )
        self.constraints = constraints

    def _check_runnables(self):
        if not isinstance(self.runnables, dict):
            raise ValueError("Expected runnables as dictionary")
        from brantle.blackbox import BlackBox

        for value in self.runnables.values():
            if isinstance(value, types.FunctionType):
                continue
            if inspect.isclass(value) and issubclass(value, BlackBox):
                continue
            if not isinstance(value, type) and isinstance(value, BlackBox):
                continue
            # Refused values need not have a name (a number, a string).
            raise TypeError(
                "Runnable " + str(getattr(value, "__name__", value))
                + " is neither of [a function OR a blackbox (class OR object)]"
            )

    def _get_insance_bb(self, runnable_id: Any):
        runnable = self.runnables[runnable_id]
        if self._is_bb_cls(runnable):
            try:
                return runnable()
            except Exception as error:
                raise TypeError(
                    "Exeception while trying to instantiate the BlackBox class: <"
                    + str(runnable.__name__) + "> in running\n"
                    "Make sure your BlackBox class can be instantiated without parameters "
                    "and does not raise exceptions\n"
                    "If necessary, consider using a BlackBox object instead"
                ) from error
        return runnable

    @staticmethod
    def _is_bb_cls(val):
        from brantle.blackbox import BlackBox

        return inspect.isclass(val) and issubclass(val, BlackBox)

    def run_raw(self, runnable_id: Any, *args, **kwargs):
        """
        Run one runnable inside this process and return what its ``run``
        returns. A system black box runs without any limits, writing to this
        process's own standard output and error.
        """
        from brantle.blackbox import SystemBlackBox, BlackBoxRedirection

        bb = self._get_insance_bb(runnable_id)
        if isinstance(bb, SystemBlackBox):
            kwargs = dict(kwargs)
            kwargs["stdout"] = BlackBoxRedirection.Process
            kwargs["stderr"] = BlackBoxRedirection.Process
            kwargs["constraints"] = SystemBlackBox._DISABLE_CONSTRAINTS
        return bb.run(*args, **kwargs)

    def get_command(self, runnable_id: Any, instance: str, seed: int = None):
        """
        The command line of a system black-box runnable for one instance and
        seed, with its configuration flags; nothing is run.
        """
        from brantle.blackbox import SystemBlackBox

        bb = self._get_insance_bb(runnable_id)
        if not isinstance(bb, SystemBlackBox):
            raise TypeError(
                "Can only extract commands from SystemBlackBox.\nFailed to extract command from "
                + str(type(bb).__name__)
            )
        args = bb._substitute_args(instance, seed, bb.constraints)
        args = bb.format_config(args)
        bb._verify_args(args)
        return args

    def _get_abstract_template_folder(self):
        return Path(__file__).resolve().parent / "templates"

    @staticmethod
    def _get_module_path():
        main = sys.modules["__main__"]
        return Path(inspect.getfile(main)).resolve().as_posix()

    def _get_entrypoint_path(self):
        return Path(self.scenario_dir) / SCENARIO_ENTRYPOINT_NAME

    def generate_abstract_scenario(self, path: Union[str, Path], write_more=None):
        """
        Create the scenario directory ``path`` (never an existing one) with
        its JSON file, its entry-point script and, last, the pickled scenario;
        ``write_more(folder)``, when given, then adds files of its own to
        ``folder``.

        Every file is written into a temporary folder beside ``path``, which
        takes that name only once all of them are there: when a step fails
        (a scenario that cannot be pickled, a full disk) nothing is left
        behind, not even the missing parents made for it, and the same call
        can be made again.
        """
        path = Path(path)
        self._scenario_dir = path.resolve()
        module_path = self._get_module_path()
        if path.exists():
            self._refuse_existing()
        made = _make_parents(path.parent)
        try:
            folder = _new_folder_beside(path)
            try:
                with open(folder / AbstractScenario.JSON_NAME, "w+") as f:
                    json.dump({"module_path": module_path}, f, indent=4)
                entrypoint = folder / SCENARIO_ENTRYPOINT_NAME
                shutil.copyfile(self._get_abstract_template_folder() / _TEMPLATE_NAME, entrypoint)
                os.chmod(entrypoint, os.stat(entrypoint).st_mode | stat.S_IEXEC)
                self.save_pickle(folder)
                if write_more is not None:
                    write_more(folder)
                self._rename_into_place(folder, path)
            except BaseException:
                shutil.rmtree(folder, ignore_errors=True)
                raise
        except BaseException:
            _remove_made(made)
            raise

    def _refuse_existing(self):
        if abstract_scenario_annotation.execution:
            raise ValueError(
                "You have tried to create a new scenario in " + str(self._scenario_dir)
                + " where one exists already.\n"
                "Moreover, you are trying to do that while executing an scenario.\n"
                "This error probably happened because you are creating your scenario in the "
                "same file that is imported at runtime by Brantle without using "
                'if __name__ == "__main__"\n'
                "You can fix this by either defining the scenario generation in a separate "
                'file or adding if __name__ == "__main__" before calling generate_scenario()'
            )
        raise ValueError("Directory or File " + str(self._scenario_dir) + " already exists")

    def _rename_into_place(self, folder, path):
        # A rename puts a folder in the place of an empty one without a
        # word, so the place is looked at once more; what appeared there
        # while the files were written is refused as it would have been at
        # the start.
        if os.path.lexists(path):
            self._refuse_existing()
        try:
            os.rename(folder, path)
        except OSError as error:
            if error.errno in (errno.EEXIST, errno.ENOTEMPTY, errno.ENOTDIR) and os.path.lexists(path):
                self._refuse_existing()
            raise

    def save_pickle(self, path: Union[str, Path]):
        """Pickle this scenario into ``abstract_scenario.pkl`` inside ``path``."""
        path = Path(path)
        with open(path / AbstractScenario.PKL_NAME, "wb") as f:
            try:
                pickle.dump(self, f)
            except OSError:
                # a write that failed (a full disk), not an object that
                # cannot be pickled
                raise
            except Exception as error:
                raise ValueError(
                    "Scenario generation with Brantle requires pickling of objects.\n"
                    "There was an error trying to serialize your objects and dumping them into "
                    "the scenario.\nPlease reformat your code so it is compatible with pickle"
                ) from error

    @staticmethod
    def load_pickle(module_path: str, scenario_path: Path) -> "AbstractScenario":
        """
        Unpickle the scenario of ``scenario_path``, resolving the names that
        were pickled from ``__main__`` in the main script at ``module_path``.

        The script is imported from that very file, under a module name of
        its own (not its file name), so two scripts called ``experiment.py``
        in two folders give two scenarios that keep their own functions in
        one process, and a script may share its name with a standard module.
        """
        module_path = Path(module_path)
        # The script's own imports of modules beside it worked when it was
        # started, because its folder came first on the path; they must
        # work here too.
        sys.path.append(str(module_path.parent))
        module = _import_main_script(module_path)

        class CustomUnpickler(pickle.Unpickler):
            main_module = module

            def find_class(self, module_name, name):
                if module_name == "__main__":
                    return getattr(self.main_module, name)
                return super().find_class(module_name, name)

        with open(scenario_path / AbstractScenario.PKL_NAME, "rb") as f:
            return CustomUnpickler(f).load()

    @staticmethod
    def load_from_path(path: Union[str, Path]):
        """
        Load the scenario of a scenario directory. This imports the main
        script that generated it and unpickles the scenario: only load
        directories you trust.

        The scenario loaded is the scenario of ``path``: its directory is
        ``path`` (resolved), also when the folder was copied or moved since
        it was generated, so that a copy acts on itself and never on the
        folder it was copied from.
        """
        sys.path.append(str(path))
        scenario_path = Path(path)
        with open(scenario_path / AbstractScenario.JSON_NAME, "r") as f:
            data = json.load(f)
        module_path = data["module_path"]
        scenario = AbstractScenario.load_pickle(module_path, scenario_path)
        scenario._settle_in(scenario_path.resolve())
        return scenario

    def _settle_in(self, folder: Path):
        """
        Make ``folder``, the directory this scenario was just loaded from,
        its scenario directory. The pickle holds the directory of generation
        time, which a copy or a moved folder no longer is. A subclass that
        keeps paths inside the scenario directory moves them along.
        """
        self._scenario_dir = folder

    @staticmethod
    def run_main_template(scenario_path: Path):
        """Load the entry-point script of a scenario directory and run its ``main()``."""
        location = str((Path(scenario_path) / SCENARIO_ENTRYPOINT_NAME).resolve())
        spec = importlib.util.spec_from_file_location(SCENARIO_ENTRYPOINT_NAME, location)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        module.main()


def _make_parents(folder: Path) -> list:
    """
    Make ``folder`` and its missing parents; return the folders made, the
    outermost first, so that a failed generation can take them back.
    """
    missing = []
    while not os.path.lexists(folder) and folder != folder.parent:
        missing.append(folder)
        folder = folder.parent
    made = []
    try:
        for parent in reversed(missing):
            try:
                parent.mkdir()
            except FileExistsError:
                # "a/.." exists once "a" does; something that is no folder
                # fails the first write below it
                continue
            made.append(parent)
    except BaseException:
        _remove_made(made)
        raise
    return made


def _remove_made(made):
    # innermost first; one that something else has filled meanwhile stays,
    # and so do the folders around it
    for folder in reversed(made):
        try:
            folder.rmdir()
        except OSError:
            break


def _new_folder_beside(path: Path) -> Path:
    """
    A new, hidden folder in the folder of ``path``, so that renaming it to
    ``path`` stays on one file system. It is made with the creation mask's
    permissions, as ``path`` itself would have been.
    """
    # The name's first 100 bytes tell a user whose folder it is; a longer
    # part could pass the file system's 255 bytes for a name.
    head = os.fsencode(path.name)[:100].decode("utf-8", "ignore")
    stem = "." + head + ".partial-"
    while True:
        folder = path.parent / (stem + secrets.token_hex(6))
        try:
            folder.mkdir()
        except FileExistsError:
            continue
        return folder


def _main_script_module_name(module_path: Path) -> str:
    """
    The module name under which a scenario's main script is loaded: made of
    its whole path, so that scripts of the same name in two folders (two
    ``experiment.py``) stay two modules, and prefixed so that a script called
    ``code.py`` or ``profile.py`` never takes the place of, or is taken for,
    the standard module of that name.
    """
    digest = hashlib.sha256(module_path.as_posix().encode("utf-8", "surrogateescape"))
    stem = re.sub(r"\W", "_", module_path.stem, flags=re.ASCII)
    return "_brantle_script_" + stem + "_" + digest.hexdigest()[:16]


def _import_main_script(module_path: Path) -> types.ModuleType:
    """
    Import the script at ``module_path`` by its path, once per process: a
    second scenario of the same script reuses the module.
    """
    module_path = module_path.resolve()
    name = _main_script_module_name(module_path)
    module = sys.modules.get(name)
    if module is not None:
        return module
    if not module_path.is_file():
        raise ModuleNotFoundError(
            "The script that generated this scenario is gone: " + str(module_path),
            name=name, path=str(module_path))
    spec = importlib.util.spec_from_file_location(name, module_path)
    if spec is None:
        # A script started without a ".py" suffix is still Python source.
        loader = importlib.machinery.SourceFileLoader(name, str(module_path))
        spec = importlib.util.spec_from_file_location(name, module_path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    # Registered before it runs, as the import system does: dataclasses and
    # pickling look the module of the script's classes up there.
    sys.modules[name] = module
    try:
        spec.loader.exec_module(module)
    except BaseException:
        # A half-run script must not be taken for a loaded one next time.
        sys.modules.pop(name, None)
        raise
    return module


class AbstractScenarioContext:
    """
    What a scenario's entry point knows when it starts: the directory it was
    started from and the scenario directory.
    """

    def __init__(self, original_wd, scenario_path, **kwargs):
        self.original_wd = original_wd
        self.scenario_path = scenario_path
        self.kwargs = kwargs


def abstract_scenario_entrypoint(context: AbstractScenarioContext):
    """
    Enter the scenario directory, load its scenario and hand it to the
    scenario's callback with ``context``.
    """
    os.chdir(str(context.scenario_path))
    scenario = AbstractScenario.load_from_path(".")
    abstract_scenario_annotation.set_execution_flag()
    scenario.scenario_entrypoint(scenario, context)


class CliAbstractScenario:
    def parse_args(self):
        parser = ErrorHandlerParser(description="Brantle Scenario CLI")
        parser.add_argument("scenario_path", type=path_or_err, help="Path to the scenario")
        args, _ = parser.parse_known_args()
        return args


def abstract_scenario_cli():
    """Run the entry point of the scenario directory named first on the command line."""
    args = CliAbstractScenario().parse_args()
    AbstractScenario.run_main_template(Path(args.scenario_path))
