"""
The tuning scenario for SMAC 1.4's command line: `instances.txt`,
`params.pcs` and `scenario.txt`.
"""
import os
import string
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
    END_BLANK,
    EQUALS,
    HASH,
    LINE_BREAK,
    OTHER_SPACE,
    QUOTE,
    SETTING_VALUE,
    TAB,
    TWO_BLANKS,
    only,
    refuse_unholdable,
    refuse_unholdable_conditions,
    refuse_unholdable_params,
    refuse_unholdable_settings,
)

_QUOTED_TYPES = ("categorical", "ordinal", "bool")

# What SMAC 1.4's readers split or misread in a categorical value, an
# instance or the scenario folder: its parameter reader deletes every quote
# and splits at commas, braces end a domain, its scenario reader cuts at "#"
# and "=", and every reader splits at white space and line ends.
_SPLIT = (COMMA, QUOTE, BRACE, HASH, EQUALS, BLANK, LINE_BREAK)

# SMAC 1.4 reads params.pcs with ConfigSpace's pcs_new grammar, in which a
# value (and a name) is one word of ASCII letters, digits and these marks;
# any other character, or no character at all, makes SMAC stop at start
# ("Could not parse").  The kinds of _SPLIT only name the commonest.
_PCS_MARKS = "_-@.:;\\/?!$%&*+<>"
_PCS_WORD = frozenset(string.ascii_letters + string.digits + _PCS_MARKS)
_PARAM_VALUE = only(_PCS_WORD, "an ASCII letter, a digit or one of " + _PCS_MARKS, _SPLIT)
# The reader splits a condition line at "&&" (its "and") even inside a
# value, so a domain value holding one cannot be a condition's value.
_CONDITION_VALUE = _PARAM_VALUE + (('"&&"', lambda text: "&&" in text),)
# SMAC splits the algo line like a shell command line, so a backslash in
# the folder there escapes the next character away.
_FOLDER_SPLIT = (COMMA, QUOTE, BRACE, HASH, EQUALS, BACKSLASH, BLANK, LINE_BREAK)


# A scenario option's value: SMAC's scenario reader squeezes the white
# space of every value, so only a lone blank inside one reads back as it was.
_OPTION_VALUE = SETTING_VALUE + (TAB, OTHER_SPACE, TWO_BLANKS, END_BLANK)

# The settings scenario.txt writes itself, each with every name under which
# a line of SMAC 1.4's scenario file reaches the same setting (the old names
# its reader translates and its option parser's spellings; the tests hold
# the list against the installed SMAC): a caller's line under one of them
# would replace brantle's, the wrapper included.
# memory_limit and cutoff themselves are the caller's to give: brantle
# writes its value at the caller's place (memory_limit) or keeps the
# caller's (cutoff), so there is only ever one line of each.
_OWN_OPTIONS = {
    "algo": ("algo", "algo-exec", "algoExec", "ta"),
    "paramfile": ("paramfile", "paramFile", "param-file", "param_file", "pcs-file", "pcs-fn", "pcs_fn"),
    "train_inst_fn": ("train_inst_fn", "train-inst-fn", "instance_file", "instance-file", "instanceFile",
                      "instance-dir", "instance_seed_file", "instances", "i"),
    "memory_limit": ("memory-limit",),
    "run_obj": ("run_obj", "run-obj", "run-objective", "runObj"),
    "cost_for_crash": ("cost_for_crash", "cost-for-crash"),
    "cutoff": ("cutoff_time", "cutoff-time", "cutoffTime", "algo-cutoff-time", "target_run_cputime_limit",
               "target-run-cputime-limit"),
}
_OWN_BY_NAME = {name: own for own, names in _OWN_OPTIONS.items() for name in names}
_OWN_HINT = {
    "memory_limit": " (from the constraints' s_real_memory)",
    "run_obj": " (from run_obj)",
    "cost_for_crash": " (from cost_for_crash)",
    "cutoff": " (pass cutoff instead)",
}


def _refuse_own_options(options):
    for name in options:
        own = _OWN_BY_NAME.get(name)
        if own is not None:
            raise ValueError("The option name " + repr(name) + " stands for SMAC's " + own
                             + ", which SMACScenario writes itself" + _OWN_HINT.get(own, ""))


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

    What SMAC's files would misread is refused with ValueError.  A
    categorical, ordinal or bool value, a default and a condition's value
    must each be one word of ASCII letters, digits and the marks
    ``_-@.:;\\/?!$%&*+<>``, the only text SMAC's parameter reader takes
    (a condition's value without "&&", at which it splits the line):
    ``"a.b"``, ``"-a"`` or ``"01"`` are fine, ``"é"``, ``"a|b"``, ``"[a]"``
    or an empty value are refused.  An instance or the scenario folder
    may hold no comma, quote, brace, blank, "#", "=" or line break (the
    folder no backslash either), and a scenario option's name or value no
    line break, "=" or "#" (its name no blank either).  An option's value
    may hold a lone blank inside, but no tab or other white space, no two
    blanks in a row and no blank at its start or end: SMAC's reader
    squeezes them, and ``output_dir="my  out"`` would be another folder.
    An option that names what ``scenario.txt`` writes itself (``algo``,
    ``paramfile``, ``train_inst_fn``, ``run_obj``, ``cost_for_crash``), or
    one of SMAC's other names for these or for ``memory_limit`` and
    ``cutoff`` (``algo-exec``, ``cutoff_time``...), is refused naming it.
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
        _refuse_own_options(scenario_kwargs)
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
        refuse_unholdable_settings(self.scenario_kwargs, "option", "SMAC's scenario file", _OPTION_VALUE)
        refuse_unholdable_params(self._generate_params_to_config(), "SMAC's parameter file", _PARAM_VALUE,
                                 _QUOTED_TYPES)
        refuse_unholdable_conditions(self._generate_constraints_to_config(), "SMAC's parameter file",
                                     _CONDITION_VALUE)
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
