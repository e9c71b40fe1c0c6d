"""
The tuning scenario for SMAC 1.4's command line: `instances.txt`,
`params.pcs` and `scenario.txt`.
"""
import os
from pathlib import Path

from brantle.blackbox import ExecutionConstraints
from brantle.tuning.configurators.abstract_configurator import (
    CONFIGURABLE_TYPE_LIST,
    ENTRYPOINT_TYPE,
    AbstractConfigurator,
)
from brantle.tuning.configurators.holdable import (
    BACKSLASH,
    BLANK,
    BRACE,
    COMMA,
    EQUALS,
    HASH,
    LINE_BREAK,
    QUOTE,
    refuse_unholdable,
    refuse_unholdable_settings,
)

_QUOTED_TYPES = ("categorical", "ordinal", "bool")

# What SMAC 1.4's readers split or misread in a categorical value, an
# instance or the scenario folder: its parameter reader deletes every quote
# and splits at commas, braces end a domain, its scenario reader cuts at "#"
# and "=", and every reader splits at white space and line ends.
_SPLIT = (COMMA, QUOTE, BRACE, HASH, EQUALS, BLANK, LINE_BREAK)
# SMAC splits the algo line like a shell command line, so a backslash in
# the folder there escapes the next character away.
_FOLDER_SPLIT = (COMMA, QUOTE, BRACE, HASH, EQUALS, BACKSLASH, BLANK, LINE_BREAK)


def _refuse_unholdable_folder(out_dir):
    refuse_unholdable(str(Path(out_dir)), "The scenario folder", "SMAC's scenario file", _FOLDER_SPLIT)


class SMACScenario(AbstractConfigurator):
    """
    A tuning scenario for the command line of SMAC 1.4.

    What SMAC needs besides the files:

    - a soft real-memory limit in the constraints (``s_real_memory``): it
      becomes ``memory_limit``, and without one the line reads
      ``memory_limit = None``, on which SMAC stops at start;
    - a run limit, passed as a scenario option (``runcount_limit=...`` or
      ``wallclock_limit=...``): SMAC runs forever without one, and only warns
      about option names it does not know;
    - to be started from the folder where the scenario was generated, since
      the paths in ``scenario.txt`` are relative to it::

          smac --scenario runs/smac1/scenario.txt --seed 1 > logs/worker1.log 2>&1

      SMAC writes no log file of its own: its console output is the worker
      log that :class:`~brantle.tuning.configurators.utils.SMACParser` reads.

    An evaluation whose tuned code raises exits with status 1, which is
    reported as ABORT, and SMAC then ends the whole run: report a bad
    configuration through the output or another exit status instead.

    What SMAC's files would misread is refused with ValueError: a comma, a
    quote, a brace, a blank, "#", "=" or a line break in a categorical
    value, an instance or the scenario folder (a backslash in the folder
    too), and a line break, "=" or "#" in a scenario option's name or value
    (a blank in its name too).
    """

    def __init__(
        self,
        entrypoint: ENTRYPOINT_TYPE,
        constraints: ExecutionConstraints,
        run_obj: str,
        global_cfg: CONFIGURABLE_TYPE_LIST = [],
        data_kwarg: str = None,
        seed_kwarg: str = None,
        input_data: str = None,
        quality_regex: str = None,
        cost_for_crash: float = float(2147483647),
        **scenario_kwargs,
    ):
        super().__init__(
            "smac",
            entrypoint,
            global_cfg,
            constraints,
            run_obj,
            data_kwarg,
            seed_kwarg,
            quality_regex,
            input_data=input_data,
            cost_max=cost_for_crash,
        )
        self.scenario_kwargs = dict(scenario_kwargs)
        # SMAC reads memory_limit as a number: a scenario without a soft
        # real-memory limit writes None, which SMAC refuses at start.
        self.scenario_kwargs["memory_limit"] = constraints.s_real_memory
        self.scenario_kwargs["run_obj"] = self.run_obj
        self.scenario_kwargs["cost_for_crash"] = cost_for_crash
        if "cutoff" not in self.scenario_kwargs:
            if constraints.s_wall_time is None:
                raise ValueError("Expected to find either constraints.s_wall_time or cutoff attribute set")
            self.scenario_kwargs["cutoff"] = constraints.s_wall_time
        # Refused here rather than when SMAC starts: SMAC reads a value it
        # cannot hold as other values, an instance as two, or an option's
        # line break as an option of its own (another algo, say), without
        # a word.
        refuse_unholdable_settings(self.scenario_kwargs, "option", "SMAC's scenario file")
        for name, info in self._generate_params_to_config().items():
            if info.get("type") in _QUOTED_TYPES:
                for value in list(info.get("domain", ())) + [info.get("default")]:
                    refuse_unholdable(str(value), "The value", "SMAC's parameter file", _SPLIT, of=name)
        for instance in self._get_instances():
            refuse_unholdable(str(instance), "The instance", "SMAC's instance file", _SPLIT)

    def generate_scenario(self, out_dir: str, log: bool = True):
        """
        Generates all the files SMAC reads, after making sure that the
        scenario folder's path is one SMAC's scenario file can hold.

        :param out_dir: output directory where files will be generated.
        :param log: print a log to the console when true.
        """
        _refuse_unholdable_folder(out_dir)
        super().generate_scenario(out_dir, log)

    def _generate_inst_file(self, out_dir):
        with open(os.path.join(out_dir, "instances.txt"), "w") as f:
            for instance in self._get_instances():
                f.write(str(instance) + "\n")

    def _generate_params_file(self, out_dir):
        params = self._generate_params_to_config()
        _, constraint_by_child = self._generate_constraints_tree()
        for cond in constraint_by_child.values():
            refuse_unholdable(str(cond.value), "The condition value", "SMAC's parameter file", _SPLIT,
                              of=cond.child)
        template = "{param_name} {param_type} {domain_start}{param_domain}{domain_end} [{param_default}]\n"
        with open(os.path.join(out_dir, "params.pcs"), "w") as f:
            for name, info in params.items():
                kind = info["type"]
                domain = [str(x) for x in info["domain"]]
                default = str(info["default"])
                start, end = "[", "]"
                if kind in _QUOTED_TYPES:
                    domain = ["'" + x + "'" for x in domain]
                    default = "'" + default + "'"
                    start, end = "{", "}"
                f.write(template.format(
                    param_name=name,
                    param_type="categorical" if kind == "bool" else kind,
                    domain_start=start,
                    param_domain=",".join(domain),
                    domain_end=end,
                    param_default=default,
                ))
            for cond in constraint_by_child.values():
                f.write(cond.child + " | " + cond.param + " == '" + str(cond.value) + "'\n")

    def _generate_scenario_file(self, out_dir):
        named = self._folder_named(out_dir)
        _refuse_unholdable_folder(named)
        with open(Path(out_dir) / "scenario.txt", "w") as f:
            f.write("algo = " + str(named / "wrapper.sh") + "\n")
            f.write("paramfile = " + str(named / "params.pcs") + "\n")
            f.write("train_inst_fn = " + str(named / "instances.txt") + "\n")
            for key, value in self.scenario_kwargs.items():
                f.write(str(key) + " = " + str(value) + "\n")
