"""A SMAC scenario option cannot replace a line that scenario.txt writes
itself: its name, and every other name under which SMAC 1.4 reads the same
setting, is refused; brantle's list of those names is checked against the
installed SMAC, both against its own tables and by what SMAC reads."""
import json
import subprocess

import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.tuning import Int, ac
from brantle.tuning.configurators import SMACScenario
from brantle.tuning.configurators.smac import _OWN_OPTIONS

from cfghelpers import require_smac_python


@ac
def target(instance, n: Int(1, 3) = 2):
    return n


def limits(**given):
    return ExecutionConstraints(RunSolver(), **dict(dict(s_wall_time=60, s_real_memory=2048), **given))


def smac(constraints=None, **options):
    return SMACScenario(target, constraints or limits(), "runtime", data_kwarg="instance",
                        input_data=["inst-a"], **options)


WRITES_ITSELF = ", which SMACScenario writes itself"

REFUSED = [
    # the review's case: SMAC ran /bin/evil in place of wrapper.sh
    ("algo-exec", "algo", ""),
    ("algo", "algo", ""),
    ("ta", "algo", ""),
    ("paramfile", "paramfile", ""),
    ("pcs-file", "paramfile", ""),
    ("train_inst_fn", "train_inst_fn", ""),
    ("instances", "train_inst_fn", ""),
    ("i", "train_inst_fn", ""),
    ("memory-limit", "memory_limit", " (from the constraints' s_real_memory)"),
    ("run-obj", "run_obj", " (from run_obj)"),
    ("cost-for-crash", "cost_for_crash", " (from cost_for_crash)"),
    ("cutoff_time", "cutoff", " (pass cutoff instead)"),
]


@pytest.mark.parametrize("name, own, hint", REFUSED, ids=[name for name, _, _ in REFUSED])
def test_option_naming_a_written_line_refused(name, own, hint):
    with pytest.raises(ValueError) as info:
        smac(**{name: "/bin/evil"})
    assert info.value.args[0] == ("The option name " + repr(name) + " stands for SMAC's " + own
                                  + WRITES_ITSELF + hint)


def test_refused_before_the_missing_cutoff():
    # the name is the fault to mend, not the missing limit
    with pytest.raises(ValueError, match="^The option name 'cutoff-time' stands for SMAC's cutoff"):
        smac(limits(s_wall_time=None), **{"cutoff-time": 5})


def test_other_options_pass(tmp_path):
    options = {"cutoff": 120, "memory_limit": 4096, "test_inst_fn": "t.txt", "algo_runs_timelimit": 9,
               "Algo": "x", "output_dir": "out", "runcount_limit": 3}
    smac(**options)._generate_scenario_file(tmp_path)
    assert (tmp_path / "scenario.txt").read_text().splitlines()[3:] == [
        "cutoff = 120", "memory_limit = 2048", "test_inst_fn = t.txt", "algo_runs_timelimit = 9", "Algo = x",
        "output_dir = out", "runcount_limit = 3", "run_obj = runtime", "cost_for_crash = 2147483647.0"]


# Run in SMAC's venv with the scenario folder and brantle's list: for each
# setting brantle writes, every name under which SMAC's scenario file
# reaches it (its reader's table of old names, then its option parser),
# and for each listed name the setting SMAC reads from a line under it
# that follows brantle's own lines.
SMAC_NAMES = r"""
import ast, inspect, json, logging, shutil, sys
logging.disable(logging.CRITICAL)
from smac.scenario.scenario import Scenario
from smac.utils.io.cmd_reader import CMDReader
from smac.utils.io.input_reader import InputReader

folder, listed = sys.argv[1], json.loads(sys.argv[2])
source = inspect.cleandoc("\n" + inspect.getsource(InputReader.read_scenario_file))
table = next(ast.literal_eval(node.value) for node in ast.walk(ast.parse(source))
             if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "scenario_option_names")
reader = CMDReader()
dest_of_flag = {flag: action["dest"] for action in reader.scen_cmd_actions.values()
                for flag in action["option_strings"]}
names = {}
for name in set(table) | set(reader.scen_cmd_translations):
    canonical = table.get(name, name)
    if canonical in reader.scen_cmd_translations:
        dest = dest_of_flag.get("--" + canonical.replace("_", "-"))
        if dest is not None:
            names.setdefault(dest, []).append(name)

with open(folder + "/other.pcs", "w") as f:
    f.write("zz categorical {'p','q'} ['p']\n")
with open(folder + "/other.txt", "w") as f:
    f.write("inst-z\n")
probes = {"algo": "/bin/evil", "paramfile": folder + "/other.pcs", "train_inst_fn": folder + "/other.txt",
          "memory_limit": "7", "run_obj": "quality", "cost_for_crash": "7", "cutoff": "7"}
own = open(folder + "/scenario.txt").read()
read = {}
for setting, listed_names in listed.items():
    for name in listed_names:
        with open(folder + "/probe.txt", "w") as f:
            f.write(own + name + " = " + probes[setting] + "\n")
        s = Scenario(folder + "/probe.txt")
        read[name] = {"algo": s.ta, "paramfile": s.cs.get_hyperparameter_names(), "train_inst_fn": s.train_insts,
                      "memory_limit": s.memory_limit, "run_obj": s.run_obj, "cost_for_crash": s.cost_for_crash,
                      "cutoff": s.cutoff}[setting]
print(json.dumps({"names": {dest: sorted(found) for dest, found in names.items()}, "read": read}))
"""

# SMAC's setting behind each line brantle writes.
DEST = {"algo": "ta", "paramfile": "pcs_fn", "train_inst_fn": "train_inst_fn", "memory_limit": "memory_limit",
        "run_obj": "run_obj", "cost_for_crash": "cost_for_crash", "cutoff": "cutoff"}
# What SMAC reads from a line under each name (the probes of SMAC_NAMES).
PROBED = {"algo": ["/bin/evil"], "paramfile": ["zz"], "train_inst_fn": ["inst-z"], "memory_limit": 7.0,
          "run_obj": "quality", "cost_for_crash": 7.0, "cutoff": 7.0}


@pytest.mark.smac
def test_list_matches_the_installed_smac(tmp_path):
    python = require_smac_python()
    folder = tmp_path / "runs"
    smac().generate_scenario(str(folder), log=False)
    done = subprocess.run([python, "-c", SMAC_NAMES, str(folder), json.dumps(_OWN_OPTIONS)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    smac_names = json.loads(done.stdout.splitlines()[-1])
    assert set(_OWN_OPTIONS) == set(DEST)
    for line, dest in DEST.items():
        # memory_limit and cutoff themselves stay the caller's to give
        allowed = {line} & {"memory_limit", "cutoff"}
        assert set(_OWN_OPTIONS[line]) | allowed == set(smac_names["names"][dest]), line
    for line, names in _OWN_OPTIONS.items():
        for name in names:
            assert smac_names["read"][name] == PROBED[line], name
