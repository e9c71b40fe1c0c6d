"""
One evaluation for a configurator: the configuration runs as a child under
runsolver, is judged from runsolver's report and its output, and answers with
the one result line GGA or SMAC reads.

A child that exits with status 1 (any uncaught exception in the tuned code)
is judged ABORT, which makes SMAC end the whole tuning run: tuned code should
report a bad configuration through its output or another exit status.
"""
import re
import sys

from brantle.blackbox import SystemBlackBox


def set_wrapper_subparser(configurator, parent):
    wrapper = parent.add_parser(
        "wrapper-args",
        help="Execute a configuration workload with the given parameters by creating a "
        "subprocess and enforcing the constraints",
    )
    wrapper.set_defaults(action=configurator_wrapper_main)
    if configurator.template_name == "smac":
        names = ("instance", "instance_specifics", "cutoff", "runlen", "seed")
    elif configurator.template_name == "gga":
        names = ("instance", "cutoff", "seed")
    else:
        names = ()
    for name in names:
        wrapper.add_argument(name)


def configurator_wrapper_main(configurator, args, params):
    ConfiguratorWrapper(configurator, args, params).main()


def matching_output(content, reg):
    pattern = re.compile(reg)
    result = None
    for line in content.splitlines():
        m = pattern.match(line)
        if m:
            result = m.group(1)
    return result


def _out(text):
    print(text, flush=True)


class ConfiguratorWrapper:
    def __init__(self, configurator, args, params):
        self.configurator = configurator
        self.args = args
        self.params = params

    def get_blackbox(self):
        entrypoint = self.configurator._get_entrypoint_path()
        arguments = [
            sys.executable,
            entrypoint,
            "args",
            SystemBlackBox.Instance,
            SystemBlackBox.Seed,
        ] + list(self.params)
        return SystemBlackBox(arguments=arguments, constraints=self.configurator.constraints)

    def main(self):
        _out("INSTANCE: " + str(self.args.instance) + ", SEED: " + str(self.args.seed))
        _out("PARAMETERS: " + str(self.args))
        bb = self.get_blackbox()
        bb.run(self.args.instance, self.args.seed, constraints=self.configurator.constraints)
        self.report_result(bb)
        status = bb.returncode
        raise SystemExit(0 if status is None else status)

    def report_error(self, bb):
        _out("----- STDOUT -----")
        _out(str(bb.stdout))
        _out("----- STDERR -----")
        _out(str(bb.stderr))

    def report_result(self, bb):
        report = bb.completed_enforcer
        configurator = self.configurator
        run_obj = configurator.run_obj
        if report["solver_status"] == 1:
            status, quality = "ABORT", 0
            self.report_error(bb)
        else:
            quality = report["usr_time"]
            if run_obj == "quality":
                quality = matching_output(bb.stdout, configurator.quality_regex)
            timed_out = report["max_cpu_time"] is not None or report["max_wall_time"] is not None
            if report["max_mem"] is not None:
                status = "MEMOUT"
            elif timed_out and (run_obj == "runtime" or quality is None):
                status, quality = "TIMEOUT", configurator.cost_max
            elif run_obj == "runtime" and report["solver_status"] == 0 and quality is not None:
                status = "SUCCESS"
            elif run_obj == "runtime" and report["solver_status"] == 0:
                status, quality = "CRASHED", None
                _out("PROCESS TERMINATED CORRECTLY BUT QUALITY IS NONE")
                self.report_error(bb)
            elif run_obj == "quality" and quality is not None:
                status = "SUCCESS"
            else:
                status = "CRASHED"
                self.report_error(bb)

        if configurator.template_name == "smac":
            fields = [
                status,
                str(report["cpu_time"]),
                str(self.args.runlen),
                str(quality),
                str(self.args.seed),
                str(self.args.instance_specifics),
            ]
            _out("Result of this algorithm run: " + ", ".join(fields))
        elif configurator.template_name == "gga":
            if status == "ABORT":
                _out("GGA ABORT")
            elif status == "SUCCESS":
                _out("GGA SUCCESS " + str(quality))
            else:
                _out("GGA " + status + " " + str(configurator.cost_max))
