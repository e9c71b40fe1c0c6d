"""
The tuning command line of a configuration scenario's entry point: `json` and
`args` run one configuration in this process, `wrapper-args` (see
configurator_wrapper) runs it as a limited child for a configurator.

The pickled scenario refers to `tuning_execution` by this module's path, so
neither may move.
"""
import argparse
import json
import os

from brantle.internalutils import parse_bool
from brantle.blackbox import BlackBox
from brantle.tuning.configurators.abstract_configurator import AbstractConfigurator
from brantle.tuning.configurators.configurator_wrapper import set_wrapper_subparser


def tuning_execution(configurator, context):
    parser = argparse.ArgumentParser()
    subparsers = parser.add_subparsers(title="command", help="Action to perform with the scenario")
    subparsers.required = True
    subparsers.dest = "command"
    set_execution_subparser(subparsers)
    set_wrapper_subparser(configurator, subparsers)
    # Configuration pairs are not declared: they stay unknown tokens, in
    # command-line order, negative values included.
    args, params = parser.parse_known_args()
    args.action(configurator, args, params)


def set_execution_subparser(parent):
    json_parser = parent.add_parser("json", help="Execute a given configuration")
    json_parser.add_argument("instance")
    json_parser.add_argument("seed", type=int)
    json_parser.add_argument("cfg_json")
    json_parser.set_defaults(action=main)

    args_parser = parent.add_parser(
        "args", help="Execute a configuration workload with the given parameters"
    )
    args_parser.add_argument("instance")
    args_parser.add_argument("seed", type=int)
    args_parser.set_defaults(action=main)


def main(configurator: AbstractConfigurator, args, params):
    TuningEntrypoint(configurator, args, params).main()


class TuningEntrypoint:
    def __init__(self, configurator: AbstractConfigurator, args, params):
        self.configurator = configurator
        self.args = args
        self.params = params
        self.input_type = configurator.input_type_name
        self.cwd = configurator.at_creation_cwd

    def parse_args(self):
        lookup = self.configurator.reverse_index_lookup
        result = {}
        if self.args.command == "json":
            mapping = {}
            if self.args.cfg_json:
                # Still inside the scenario directory: a relative path is
                # taken against it.
                with open(self.args.cfg_json, "r") as f:
                    mapping = json.load(f)
            for key, value in mapping.items():
                result[lookup[key]] = value
        elif self.args.command == "args":
            names = self.params[0::2]
            values = self.params[1::2]
            for name, value in zip(names, values):
                result[lookup[name[1:]]] = value
        return result

    def get_instance(self):
        casts = {"int": int, "str": str, "float": float, "bool": parse_bool}
        return casts[self.input_type](self.args.instance)

    def prepare_kwargs(self):
        data_kwarg = self.configurator.data_kwarg
        seed_kwarg = self.configurator.seed_kwarg
        instance = self.get_instance()
        kwargs = {}
        if data_kwarg is not None:
            kwargs[data_kwarg] = instance
        if seed_kwarg is not None:
            kwargs[seed_kwarg] = self.args.seed
        return kwargs

    def prepare_entrypoint(self):
        entrypoint = self.configurator.entrypoint
        if isinstance(entrypoint, BlackBox):
            return entrypoint.run
        if isinstance(entrypoint, type) and issubclass(entrypoint, BlackBox):
            return entrypoint().run
        return entrypoint

    def main(self):
        config = self.parse_args()
        self.configurator.configure(config)
        kwargs = self.prepare_kwargs()
        # Relative paths used by the entry point resolve as they did when
        # the scenario was built.
        os.chdir(self.cwd)
        res = self.configurator.run_raw(**kwargs)
        if self.args.command == "json":
            print("c Return value: " + str(res), flush=True)
