"""
The configurator-independent tuning scenario: what is tuned, on which
instances, under which limits and objective, and the parameter index that
every configurator file and every evaluation shares.
"""
import glob
import inspect
import os
import shlex
import shutil
import stat
import string
import sys
import types
from abc import ABC, abstractmethod
from pathlib import Path
from typing import Any, Callable, Dict, List, Type, Union

from brantle.internalutils import parse_bool
from brantle.blackbox import RunSolver
from brantle.tuning.basis import (
    config_flatten,
    config_str_to_dict,
    constraints_flatten,
    NAMESPACE_SEPARATOR,
    Condition,
)
from brantle.blackbox import BlackBox, SystemBlackBox, PythonBlackBox
from brantle.abstractscenario import AbstractScenario


class TuningEntrypointType:
    """
    Not a real class: a type alias that documents what may be tuned.

    An entry point is one of:

    - a function (when it has parameters of its own it must carry the ``ac``
      decorator);
    - a ``PythonBlackBox`` object or class;
    - a ``SystemBlackBox`` object or class.
    """

    TYPES = Union[BlackBox, Callable[..., Any], Type[BlackBox]]


class TuningGlobalConfigurableType:
    """
    Not a real class: a type alias that documents what may be configured once
    for a whole tuning run besides the entry point.

    A global configurable is one of:

    - a function carrying the ``ac`` decorator;
    - a ``PythonBlackBox`` class;
    - a ``SystemBlackBox`` class.
    """

    TYPES = Union[Callable[..., Any], Type[BlackBox]]


ENTRYPOINT_TYPE = TuningEntrypointType
CONFIGURABLE_TYPE = TuningGlobalConfigurableType
CONFIGURABLE_TYPE_LIST = List[CONFIGURABLE_TYPE]

_PYTHON_MARKER = "__@PYTHON#@PATH#__"


def _name_of(obj) -> str:
    name = getattr(obj, "__name__", None)
    return str(name) if name is not None else repr(obj)


class AbstractConfigurator(AbstractScenario, ABC):
    SAFE_CHAR_SET = frozenset(string.ascii_letters + string.digits)
    AS_RUNNABLE_ID = 0

    def __init__(
        self,
        template_name,
        entrypoint,
        global_cfg,
        constraints,
        run_obj,
        data_kwarg,
        seed_kwarg,
        quality_regex,
        input_data=None,
        cost_max=None,
    ):
        self.template_name = template_name
        self.entrypoint = None
        self.global_cfg = None
        data_kwarg, seed_kwarg = AbstractConfigurator.get_entrypoint_kwargs(
            entrypoint, data_kwarg, seed_kwarg, input_data
        )
        self.input_data = None
        self.data_kwarg = None
        self.seed_kwarg = None
        self.run_obj = None
        self.quality_regex = None
        self.cost_max = None
        self.input_type = None
        self.input_type_name = None
        self._init_kwargs(input_data, data_kwarg, seed_kwarg)
        self._init_objective(run_obj, quality_regex)
        self._init_global_cfg(entrypoint, global_cfg)
        self._init_cost_max(cost_max)
        self._init_input_types()
        self._init_config()
        if not isinstance(constraints.enforcer, RunSolver):
            raise ValueError("Enforcer must be Runsolver in a tuning scenario.")
        # The entry-point module imports this one, so it can only be loaded
        # once this module is complete; doing it after the checks also keeps
        # a refused construction from loading the running layer.
        from brantle.tuning.configurators.entrypoint import tuning_execution

        AbstractScenario.__init__(
            self,
            runnables={self.AS_RUNNABLE_ID: self.entrypoint},
            constraints=constraints,
            scenario_entrypoint=tuning_execution,
        )

    # ----------------------------------------------------------------- inputs

    def _init_kwargs(self, input_data, data_kwarg, seed_kwarg):
        if (input_data is None) != (data_kwarg is None):
            raise ValueError(
                "Either specify both input_data and data_kwarg or set them both to None"
            )
        if input_data is None:
            instances = ["filler"]
        elif isinstance(input_data, list):
            instances = list(input_data)
        elif isinstance(input_data, str):
            instances = [
                os.path.realpath(p)
                for p in glob.glob(input_data, recursive=True)
                if os.path.isfile(p)
            ]
            if not instances:
                raise ValueError(
                    "Input data glob does not match any files. Check if input data parameter is correct"
                )
        else:
            raise ValueError("Expected Input Data to be None, or a list or a string")
        self.input_data = instances
        self.data_kwarg = data_kwarg
        self.seed_kwarg = seed_kwarg

    def _init_objective(self, run_obj, quality_regex):
        if not (run_obj == "runtime" or run_obj == "quality"):
            raise ValueError(
                "Unsupported value for 'run_obj': '"
                + str(run_obj)
                + "'. Supported values are 'runtime' or 'quality'"
            )
        if run_obj == "quality" and not isinstance(quality_regex, str):
            raise ValueError("Expected quality regex match if optimizing for quality")
        self.run_obj = run_obj
        self.quality_regex = quality_regex

    def _init_cost_max(self, cost_max):
        if not isinstance(cost_max, (int, float)):
            raise ValueError("Expected the (maximum cost / cost for crash) to be a number")
        self.cost_max = cost_max

    def _init_input_types(self):
        kinds = [type(x) for x in self.input_data]
        if not self.input_data:
            raise ValueError("No input data was provided")
        if len(set(kinds)) > 1:
            raise ValueError("Mismatch types between input data elements")
        kind = kinds[0]
        if kind is not str and kind is not int and kind is not float:
            raise TypeError("Input data is expected to be an string, an int, or a float ")
        self.input_type = kind
        self.input_type_name = kind.__name__

    def _get_instances(self):
        return list(self.input_data)

    # ------------------------------------------------ configurables and index

    def _init_global_cfg(self, entrypoint, global_cfg):
        self.global_cfg = []
        sequence = [entrypoint] + list(global_cfg)
        for i, obj in enumerate(sequence):
            is_plain_function = isinstance(obj, types.FunctionType)
            is_class = isinstance(obj, type)
            is_bb_object = not is_class and isinstance(obj, BlackBox)
            is_cfg_function = not is_bb_object and hasattr(obj, "_global_cnfg_fn")
            is_bb_class = is_class and issubclass(obj, BlackBox)
            is_sysbb_object = not is_class and isinstance(obj, SystemBlackBox)
            is_sysbb = is_sysbb_object or (is_class and issubclass(obj, SystemBlackBox))
            is_valid_cfg = is_bb_class or is_cfg_function
            is_valid_entry = is_valid_cfg or is_bb_object or is_plain_function

            if i != 0:
                if is_plain_function and not is_cfg_function:
                    raise TypeError("Function " + _name_of(obj) + " missing configurable decorator")
                if is_class and not is_bb_class:
                    raise TypeError("Class " + _name_of(obj) + " is not a blackbox class")
                if is_bb_object:
                    raise TypeError(
                        "Received object blackbox "
                        + str(type(obj))
                        + " as configurable. This is not valid.\n"
                        "You can only pass as configurables blackbox classes or configurable functions.\n"
                        "You CAN pass blackbox objects as a configurable ENTRYPOINT. But not as an object in general"
                    )
                if not is_valid_cfg:
                    raise TypeError(
                        "Object "
                        + _name_of(obj)
                        + " is neither of [a configurable function OR a blackbox class OR a blackbox object]"
                    )
            else:
                if not is_valid_entry:
                    raise TypeError(
                        "Entrypoint of type "
                        + str(type(obj))
                        + " is neither of [a function OR a blackbox class OR a blackbox object]"
                    )
                if is_sysbb:
                    cls = obj if is_class else type(obj)
                    own_run = vars(cls).get("run", SystemBlackBox.run)
                    if own_run != SystemBlackBox.run:
                        raise TypeError(
                            "Overriding run method on the entrypoint system black box is not supported!"
                        )

            if i != 0:
                if obj is entrypoint:
                    raise TypeError(
                        "Object "
                        + _name_of(obj)
                        + " is is repeated as global configuration becausethe entrypoint is made "
                        "automatically configurable.\nPlease remove the entrypoint from the list of "
                        "configurables"
                    )
                if any(obj is later for later in sequence[i + 1:]):
                    raise TypeError(
                        "Object "
                        + _name_of(obj)
                        + " is is repeated as global configuration.\nThat should not happen.\n"
                        "If you want to configure something depending on the context use a local "
                        "configurable (CfgCall/CfgCls/CfgObj)."
                    )

            if is_valid_cfg or is_bb_object:
                self.global_cfg.append(obj)

        if not self.global_cfg:
            raise ValueError(
                "No configurables provided.\nThis may because you missed the @ac decorator on your "
                "entrypoint or because you forgot to add your global configurables to the global_cfg list"
            )
        if isinstance(entrypoint, types.FunctionType):
            self.entrypoint = PythonBlackBox(entrypoint)
        else:
            self.entrypoint = entrypoint

    def _init_config(self):
        self.generated_dict_params = {}
        for p, configurable in enumerate(self.global_cfg):
            for key, params in config_flatten(configurable).items():
                self.generated_dict_params[str(p) + NAMESPACE_SEPARATOR + key] = params
        if not self.generated_dict_params:
            raise ValueError(
                "Nothing to configure. Did you add configurable parameters to your configurables?"
            )
        self.reverse_index_lookup = {
            "_" + str(n) + "_" + AbstractConfigurator._safe_python_id(key): key
            for n, key in enumerate(self.generated_dict_params)
        }

    @staticmethod
    def _safe_python_id(name):
        name = name.replace(NAMESPACE_SEPARATOR, "__")
        safe = AbstractConfigurator.SAFE_CHAR_SET
        return "".join(c if c in safe else "_" for c in name)

    def _get_mangle_name(self):
        return {key: mangled for mangled, key in self.reverse_index_lookup.items()}

    def _generate_params_to_config(self):
        mangle = self._get_mangle_name()
        return {mangle[key]: params for key, params in self.generated_dict_params.items()}

    # ------------------------------------------------------------ configuring

    def configure(self, config):
        nested_no_cast = config_str_to_dict(config)
        configurables = self.global_cfg
        for position, values in nested_no_cast.items():
            configurable = configurables[int(position.strip("_"))]
            is_bb = isinstance(configurable, BlackBox) or (
                isinstance(configurable, type) and issubclass(configurable, BlackBox)
            )
            if is_bb:
                target = configurable
                description = configurable.get_config()
            elif hasattr(configurable, "_global_cnfg_fn"):
                target = configurable._global_cnfg_fn
                description = target.get_params()
            else:
                raise TypeError("Unexpected configurable " + str(configurable))
            cast = AbstractConfigurator.cast_params(values, description)
            if isinstance(configurable, BlackBox):
                target.configure(cast)
            else:
                target.configure_default(cast)

    @staticmethod
    def cast_params(cfg, params):
        types_func = {
            "integer": int,
            "real": float,
            "ordinal": str,
            "categorical": str,
            "bool": parse_bool,
        }
        d = {}
        for name, value in cfg.items():
            if isinstance(value, dict):
                d[name] = AbstractConfigurator.cast_params(value, params[name])
            else:
                d[name] = types_func[params[name]["type"]](value)
        return d

    # -------------------------------------------------------- constraint tree

    def _generate_constraints_to_config(self):
        mangle = self._get_mangle_name()
        result = []
        for i, configurable in enumerate(self.global_cfg):
            for child, param, value in constraints_flatten(configurable, str(i)):
                result.append(Condition(mangle[child], mangle[param], value))
        return result

    def _generate_constraints_tree(self):
        def depends_on(i, j, edges):
            if i not in edges:
                return False
            return any(c.param == j for c in edges[i])

        def del_dependency(i, j, edges):
            conds = edges[i]
            for pos in range(len(conds) - 1, -1, -1):
                if conds[pos].param == j:
                    del conds[pos]

        constraint_by_param = {}
        constraint_by_child_expanded = {}
        for cond in self._generate_constraints_to_config():
            constraint_by_param.setdefault(cond.param, []).append(cond)
            constraint_by_child_expanded.setdefault(cond.child, []).append(cond)
        constraint_by_child = {k: list(v) for k, v in constraint_by_child_expanded.items()}

        for i, conds in constraint_by_child_expanded.items():
            for cond in conds:
                j = cond.param
                for k in constraint_by_param:
                    if depends_on(j, k, constraint_by_child_expanded) and depends_on(
                        i, k, constraint_by_child_expanded
                    ):
                        del_dependency(i, k, constraint_by_child)

        for conds in constraint_by_child.values():
            if len(conds) > 1:
                raise ValueError(
                    "Configurators generally do not support recursive constraints.\n"
                    "Constraints have to form a tree. i.e Choice cannot become self recursive"
                )
        constraint_by_child = {k: v[0] for k, v in constraint_by_child.items()}
        return constraint_by_param, constraint_by_child

    # ---------------------------------------------------------------- running

    def run_raw(self, *args, **kwargs):
        return AbstractScenario.run_raw(self, self.AS_RUNNABLE_ID, *args, **kwargs)

    def _get_command(self, instance: str, seed: int = None):
        return AbstractScenario.get_command(self, self.AS_RUNNABLE_ID, instance, seed)

    @staticmethod
    def get_command(scenario_path: str, config: Dict[str, Any], instance: str, seed: int = None):
        """
        Generates the execution command of the scenario.
        Only usable if the entrypoint is a BlackBox.

        The scenario directory is loaded as trusted code: its pickled scenario
        and the user's script it names are imported and run, like any script.

        :param scenario_path: path to the scenario directory.
        :param config: a configuration extracted from a parser (mangled
            parameter names to values).
        :param instance: the instance to substitute in the black box.
        :param seed: the seed to substitute in the black box.
        :return: the command as a list of arguments.
        """
        configurator = AbstractConfigurator.load_from_path(scenario_path)
        lookup = configurator.reverse_index_lookup
        translated = {lookup[key]: value for key, value in config.items()}
        configurator.configure(translated)
        return configurator._get_command(instance, seed)

    @staticmethod
    def get_entrypoint_kwargs(entrypoint, data_kwarg, seed_kwarg, input_data):
        is_cls = inspect.isclass(entrypoint)
        is_obj = not isinstance(entrypoint, type)
        is_obj_sysbb = is_obj and isinstance(entrypoint, SystemBlackBox)
        is_sysblackbox_cls = is_cls and issubclass(entrypoint, SystemBlackBox)
        is_sysbb = is_sysblackbox_cls or is_obj_sysbb
        if is_sysbb and input_data is None:
            raise ValueError("A SystemBlackBox entrypoint always requires input data to be passed")
        kept = []
        for name, given, expected in (
            ("data_kwarg", data_kwarg, "instance"),
            ("seed_kwarg", seed_kwarg, "seed"),
        ):
            if given is not None and not isinstance(given, str):
                raise ValueError("Expected " + name + " to be None or a string")
            if is_sysbb:
                if given is None:
                    given = expected
                elif given != expected:
                    raise ValueError(
                        "If entrypoint is a BlackBox (object or class) we expect to pass the "
                        + name
                        + " instance as "
                        + expected
                        + ", not as "
                        + given
                        + "\nPlease, set "
                        + name
                        + " to None"
                    )
            kept.append(given)
        return kept[0], kept[1]

    # ------------------------------------------------------------- generation

    def generate_scenario(self, out_dir: str, log: bool = True):
        """
        Generates all the files required by the Automatic Configurator.

        :param out_dir: output directory where files will be generated.
        :param log: print a log to the console when true.

        The folder appears only once every file is in it: a failure (a
        parameter condition that is no tree, say) leaves no folder behind.
        """
        out_dir = Path(out_dir)

        def write_configurator_files(folder):
            self._generating = (folder, out_dir)
            try:
                self._generate_inst_file(folder)
                self._generate_params_file(folder)
                self._generate_scenario_file(folder)
                self._store_autocfg(folder)
            finally:
                del self._generating

        self.generate_abstract_scenario(out_dir, write_more=write_configurator_files)
        if log:
            print(
                "[INFO] Successfully created scenario on "
                + str(out_dir)
                + " "
                + "with "
                + str(len(self.input_data))
                + " instances",
                flush=True,
            )

    def _folder_named(self, folder):
        """
        The path by which the configurator will find the scenario folder
        whose files are being written into ``folder``: the one given to
        ``generate_scenario``, as given, while the files go into the
        temporary folder that takes its name once they are all written.
        """
        generating = getattr(self, "_generating", None)
        if generating is not None and Path(folder) == generating[0]:
            return generating[1]
        return Path(folder)

    def _get_template_folder(self):
        return Path(__file__).resolve().parent / "templates"

    def _store_autocfg(self, out_dir):
        target = Path(out_dir) / "wrapper.sh"
        source = self._get_template_folder() / "wrapper_template.sh"
        shutil.copyfile(source, target)
        # Group and others may run the wrapper but never rewrite it: the
        # configurator runs it for every evaluation.
        os.chmod(target, 0o755)
        # The interpreter path goes into command position, so it is quoted
        # for the shell; an ordinary path comes out unchanged.
        python = shlex.quote(sys.executable)
        with open(target, "r", newline="") as f:
            lines = f.readlines()
        with open(target, "w", newline="") as f:
            for line in lines:
                f.write(line.replace(_PYTHON_MARKER, python))
        mode = os.stat(target).st_mode
        os.chmod(target, stat.S_IMODE(mode) | stat.S_IXUSR)

    @abstractmethod
    def _generate_inst_file(self, out_dir):
        pass

    @abstractmethod
    def _generate_params_file(self, out_dir):
        pass

    @abstractmethod
    def _generate_scenario_file(self, out_dir):
        pass
