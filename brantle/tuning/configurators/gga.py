"""
The tuning scenario for GGA: `instances.txt`, the parameter tree `conf.xml`
and `settings.txt`.
"""
import os
import xml.etree.ElementTree as ET
from xml.dom import minidom

from brantle.blackbox import ExecutionConstraints
from brantle.tuning.configurators.abstract_configurator import (
    CONFIGURABLE_TYPE_LIST,
    ENTRYPOINT_TYPE,
    AbstractConfigurator,
)
from brantle.tuning.configurators.holdable import (
    BRACE,
    COMMA,
    LINE_BREAK,
    SETTING_VALUE,
    TAB,
    refuse_unholdable,
    refuse_unholdable_conditions,
    refuse_unholdable_params,
    refuse_unholdable_settings,
)

# conf.xml lists the values of a categorical or bool parameter, and the
# value a condition asks for, between braces and split at commas; an XML
# reader turns a line end or a tab in an attribute into a blank.
_LISTED = (COMMA, BRACE, LINE_BREAK, TAB)
_LISTED_TYPES = ("categorical", "bool")


class GGAScenario(AbstractConfigurator):
    """
    A tuning scenario for GGA: ``settings.txt`` (GGA's settings, with
    ``scenario_kwargs`` replacing or adding settings), ``conf.xml`` (the
    parameter tree with the defaults as seed genome) and ``instances.txt``.
    GGA runs ``bash wrapper.sh`` for every evaluation; afterwards
    :class:`~brantle.tuning.configurators.utils.GGAParser` reads the winner
    from GGA's master output.

    A setting (name or value, the seed and ``eval_time_limit`` included) or
    an instance that holds a line break, "=" or "#", or a setting name that
    holds a blank, is refused with ValueError: GGA would read it as a line
    or a setting of its own.  So is a comma or a brace in a categorical
    value, a default or a condition's value, which GGA would read as two
    values, and a line break or a tab there, which it would read as a
    blank.  A setting that ``settings.txt`` fills itself (``wrapper_exe``,
    ``wrapper_name``) keeps brantle's value.
    """

    def __init__(
        self,
        entrypoint: ENTRYPOINT_TYPE,
        constraints: ExecutionConstraints,
        run_obj: str,
        seed: int,
        cost_min: int,
        cost_max: int,
        global_cfg: CONFIGURABLE_TYPE_LIST = [],
        eval_time_limit: int = None,
        data_kwarg: str = None,
        seed_kwarg: str = None,
        input_data: str = None,
        quality_regex: str = None,
        default_as_elite: bool = False,
        **scenario_kwargs,
    ):
        super().__init__(
            "gga",
            entrypoint,
            global_cfg,
            constraints,
            run_obj,
            data_kwarg,
            seed_kwarg,
            quality_regex,
            input_data=input_data,
            cost_max=cost_max,
        )
        self.scenario_kwargs = dict(scenario_kwargs)
        self.scenario_kwargs["cost_min"] = cost_min
        self.scenario_kwargs["cost_max"] = cost_max
        self.default_as_elite = default_as_elite
        if constraints.s_wall_time is None and eval_time_limit is None:
            raise ValueError("Expected to find either constraints.s_wall_time or eval_time_limit set")
        self.eval_time_limit = eval_time_limit if eval_time_limit is not None else constraints.s_wall_time
        self.seed = seed
        # GGA reads both files line by line and its settings as
        # "name = value": a line break, "=" or "#" in what it is handed
        # would make a line, or a setting, of its own.  A blank stays
        # allowed in a value and an instance (a path may hold one).
        settings = dict(self.scenario_kwargs, eval_time_limit=self.eval_time_limit, seed=self.seed)
        refuse_unholdable_settings(settings, "setting", "GGA's settings file")
        for instance in self._get_instances():
            refuse_unholdable(str(instance), "The instance", "GGA's instance file", SETTING_VALUE)
        # A comma or a brace would make one value two, or end the list.
        refuse_unholdable_params(self._generate_params_to_config(), "GGA's parameter file", _LISTED,
                                 _LISTED_TYPES)
        refuse_unholdable_conditions(self._generate_constraints_to_config(), "GGA's parameter file", _LISTED)

    def _generate_inst_file(self, out_dir):
        instances = self._get_instances()
        with open(os.path.join(out_dir, "instances.txt"), "w") as f:
            for instance in instances:
                f.write(str(self.seed) + " " + str(instance) + "\n")

    def _generate_params_file(self, out_dir):
        def domain_from_info(info):
            def format_real(x):
                text = "{:.50f}".format(x)
                if "." not in text:
                    raise ValueError("Expected to find a dot in " + text)
                text = text.rstrip("0")
                if text.endswith("."):
                    text += "0"
                return text

            kind = info["type"]
            domain = info["domain"]
            if kind in ("categorical", "bool"):
                # First-appearance order keeps the file the same from run to run.
                return "{" + ",".join(dict.fromkeys(domain)) + "}"
            if kind == "real":
                return "[" + format_real(domain[0]) + ", " + format_real(domain[1]) + "]"
            return "[" + ", ".join(str(x) for x in domain) + "]"

        params = self._generate_params_to_config()
        algconf = ET.Element("algconf")
        root = ET.SubElement(
            algconf, "node", {"type": "and", "name": "root", "domain": "[0, 0]", "ignore": "true"}
        )
        constraint_by_param, constraint_by_child = self._generate_constraints_tree()

        to_fill = dict(params)
        graph_to_xml = {}
        while to_fill:
            nodes_generated = []
            for name, info in to_fill.items():
                attrs = {"type": "and", "name": name, "prefix": "-" + name + " ",
                         "domain": domain_from_info(info)}
                if name in constraint_by_param:
                    attrs["type"] = "or"
                parent = root
                if name in constraint_by_child:
                    cond = constraint_by_child[name]
                    attrs["or-domain"] = "{" + cond.value + "}"
                    if cond.param not in graph_to_xml:
                        continue
                    parent = graph_to_xml[cond.param]
                graph_to_xml[name] = ET.SubElement(parent, "node", attrs)
                nodes_generated.append(name)
            if not nodes_generated:
                raise ValueError("Expected to generate parameter nodes. Are Choices recursive?")
            for name in nodes_generated:
                del to_fill[name]

        seedgenome = ET.SubElement(algconf, "seedgenome")
        if self.default_as_elite:
            seedgenome.set("elite", "true")
        ET.SubElement(seedgenome, "param", {"name": "root", "value": "0"})
        for name, info in params.items():
            ET.SubElement(seedgenome, "param", {"name": name, "value": str(info["default"])})
        self._generate_conf_file(out_dir, algconf)

    def _generate_conf_file(self, out_dir, algconf):
        # The final text is made in memory, so a failure leaves no
        # half-written file behind.
        pretty = minidom.parseString(ET.tostring(algconf)).toprettyxml(indent="\t")
        lines = [line for line in pretty.split("\n") if line.strip()]
        with open(os.path.join(out_dir, "conf.xml"), "wb") as f:
            f.write("\n".join(lines).encode("utf-8"))

    def _generate_scenario_file(self, out_dir):
        extra = dict(self.scenario_kwargs)
        eval_time_limit = self.eval_time_limit
        seed = self.seed
        instances_dir = os.path.relpath(self.get_instances_directory(out_dir), os.path.abspath(out_dir))
        settings = {
            "population": 25,
            "generations": 30,
            "min_generations": 0,
            "max_age": 3,
            "eval_group_size": 8,
            "eval_time_limit": eval_time_limit,
            "tuner_rt_limit": 9223372036,
            "tuner_evals_limit": 2147483648,
            "winners_percentage": 0.1,
            "mutation_probability": 0.1,
            "sigma_percentage": 1.0,
            "crossover_operator": "gga",
            "crossover_probability": 0.1,
            "objective": "sum",
            "cost_tolerance": 0.05,
            "use_elite_group": True,
            "instances_selector": "ilinear",
            "instances_dir": instances_dir,
            "instances_min": 1,
            "instances_max": 0,
            "instances_gen_max": -2,
            "seed": seed,
        }
        settings.update(extra)
        settings["wrapper_exe"] = "bash"
        settings["wrapper_name"] = "wrapper.sh"
        with open(os.path.join(out_dir, "settings.txt"), "w") as f:
            for key, value in settings.items():
                f.write(str(key) + " = " + str(value) + "\n")

    @staticmethod
    def get_instances_directory(scenario_dir):
        return os.path.join(scenario_dir, "/")
