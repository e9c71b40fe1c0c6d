"""The configurator input files, byte for byte, and wrapper.sh."""
import os
import shlex
import stat
import sys
from pathlib import Path

import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.tuning import Bool, Categorical, Choice, Int, NamedChoice, Real, ac
from brantle.tuning.basis import Condition
from brantle.tuning.configurators import GGAScenario, SMACScenario


@ac
def target(instance, seed, n: Int(-10, 10, 5), mode: Categorical("fast", "slow", default="fast")):
    return n


@ac
def nested(a: Choice(Int(1, 3, 2), Choice(Real(0.0, 1.0, 1e-05), Bool(False), default=Bool(False)),
                     default=Int(1, 3, 2)),
           nc: NamedChoice({"lo": Int(0, 5, 1), "hi": Real(5.0, 9.0, 6.0)}, default="hi")):
    return a


def plain(instance, seed):
    return None


class EveryType(SystemBlackBox):
    config = {
        "i": {"type": "integer", "domain": [1, 10], "default": 5},
        "r": {"type": "real", "domain": [0, 1], "default": 0.5},
        "tiny": {"type": "real", "domain": [0.0, 1.0], "default": 0.00001},
        "b": {"type": "bool", "domain": ["True", "False"], "default": False},
        "c": {"type": "categorical", "domain": ["1", "2", "a-b"], "default": "2"},
        "o": {"type": "ordinal", "domain": ["low", "mid", "high"], "default": "mid"},
    }

    @classmethod
    def get_constraints(cls):
        return {}


class Tree(SystemBlackBox):
    # C depends on B; in mapping order it comes before its parent.
    config = {
        "C": {"type": "real", "domain": [0.5, 2], "default": 1.5},
        "A": {"type": "integer", "domain": [1, 10], "default": 3},
        "B": {"type": "categorical", "domain": ["0", "1"], "default": "0"},
    }

    @classmethod
    def get_constraints(cls):
        return {"___self": [Condition("C", "B", "1")], "C": {}}


def constraints(**limits):
    return ExecutionConstraints(RunSolver(), **limits)


def smac(entry=target, limits=None, **kwargs):
    limits = dict(s_wall_time=60, s_real_memory=2048) if limits is None else limits
    if entry is target:
        kwargs.setdefault("data_kwarg", "instance")
        kwargs.setdefault("seed_kwarg", "seed")
        kwargs.setdefault("input_data", ["inst-a", "inst-b"])
    return SMACScenario(entry, constraints(**limits), "runtime", **kwargs)


def gga(entry=target, **kwargs):
    if entry is target:
        kwargs.setdefault("data_kwarg", "instance")
        kwargs.setdefault("seed_kwarg", "seed")
        kwargs.setdefault("input_data", ["inst-a", "inst-b"])
    limits = kwargs.pop("limits", dict(s_wall_time=60))
    return GGAScenario(entry, constraints(**limits), "runtime", 1, 0, 1000, **kwargs)


def lines(path):
    return Path(path).read_text().split("\n")


def test_smac_scenario_files(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    smac().generate_scenario("./runs/smac1/")
    assert capsys.readouterr().out == \
        "[INFO] Successfully created scenario on runs/smac1 with 2 instances\n"
    d = tmp_path / "runs" / "smac1"
    assert (d / "scenario.txt").read_text() == (
        "algo = runs/smac1/wrapper.sh\n"
        "paramfile = runs/smac1/params.pcs\n"
        "train_inst_fn = runs/smac1/instances.txt\n"
        "memory_limit = 2048\n"
        "run_obj = runtime\n"
        "cost_for_crash = 2147483647.0\n"
        "cutoff = 60\n")
    assert (d / "params.pcs").read_text() == (
        "_0_0__n integer [-10,10] [5]\n"
        "_1_0__mode categorical {'fast','slow'} ['fast']\n")
    assert (d / "instances.txt").read_text() == "inst-a\ninst-b\n"
    assert sorted(p.name for p in d.iterdir()) == [
        "abstract_scenario.json", "abstract_scenario.pkl", "instances.txt", "params.pcs",
        "python_entrypoint.py", "scenario.txt", "wrapper.sh"]


@pytest.mark.parametrize("kwargs, limits, options", [
    # a caller's cutoff wins and keeps its place
    (dict(cutoff=120), dict(s_wall_time=60, s_real_memory=2048),
     ["cutoff = 120", "memory_limit = 2048", "run_obj = runtime", "cost_for_crash = 2147483647.0"]),
    (dict(cutoff=120), dict(s_real_memory=2048),
     ["cutoff = 120", "memory_limit = 2048", "run_obj = runtime", "cost_for_crash = 2147483647.0"]),
    # memory_limit always takes the constraint's value, at the caller's place
    (dict(runcount_limit=12, memory_limit=4096, deterministic=False), dict(s_wall_time=60, s_real_memory=2048),
     ["runcount_limit = 12", "memory_limit = 2048", "deterministic = False", "run_obj = runtime",
      "cost_for_crash = 2147483647.0", "cutoff = 60"]),
    (dict(memory_limit=4096), dict(s_wall_time="1 m"),
     ["memory_limit = None", "run_obj = runtime", "cost_for_crash = 2147483647.0", "cutoff = 60"]),
    (dict(cost_for_crash=1000, test_inst_fn="t.txt"), dict(s_wall_time=5, s_real_memory="1G"),
     ["test_inst_fn = t.txt", "memory_limit = 1024", "run_obj = runtime", "cost_for_crash = 1000", "cutoff = 5"]),
])
def test_smac_scenario_options(tmp_path, kwargs, limits, options):
    smac(limits=limits, **kwargs)._generate_scenario_file(tmp_path)
    assert lines(tmp_path / "scenario.txt")[3:] == options + [""]


def test_smac_scenario_in_current_and_absolute_folders(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    scenario = smac()
    scenario._generate_scenario_file(Path("."))
    assert lines("scenario.txt")[:3] == [
        "algo = wrapper.sh", "paramfile = params.pcs", "train_inst_fn = instances.txt"]
    (tmp_path / "abs").mkdir()
    scenario._generate_scenario_file(tmp_path / "abs")
    assert lines(tmp_path / "abs" / "scenario.txt")[0] == "algo = " + str(tmp_path / "abs" / "wrapper.sh")


def test_smac_needs_a_cutoff():
    with pytest.raises(ValueError, match="^Expected to find either constraints.s_wall_time or cutoff attribute set$"):
        smac(limits=dict(s_real_memory=2048))


def test_params_every_type(tmp_path):
    smac(plain, global_cfg=[EveryType])._generate_params_file(tmp_path)
    assert (tmp_path / "params.pcs").read_text() == (
        "_0_0__i integer [1,10] [5]\n"
        "_1_0__r real [0,1] [0.5]\n"
        "_2_0__tiny real [0.0,1.0] [1e-05]\n"
        "_3_0__b categorical {'True','False'} ['False']\n"
        "_4_0__c categorical {'1','2','a-b'} ['2']\n"
        "_5_0__o ordinal {'low','mid','high'} ['mid']\n")


def test_params_nested_choices(tmp_path):
    smac(nested)._generate_params_file(tmp_path)
    assert (tmp_path / "params.pcs").read_text() == (
        "_0_0__a__choice categorical {'0','1'} ['0']\n"
        "_1_0__a__option0 integer [1,3] [2]\n"
        "_2_0__a__option1__choice categorical {'0','1'} ['1']\n"
        "_3_0__a__option1__option0 real [0.0,1.0] [1e-05]\n"
        "_4_0__a__option1__option1 categorical {'True','False'} ['False']\n"
        "_5_0__nc__named_choice categorical {'lo','hi'} ['hi']\n"
        "_6_0__nc__lo integer [0,5] [1]\n"
        "_7_0__nc__hi real [5.0,9.0] [6.0]\n"
        "_1_0__a__option0 | _0_0__a__choice == '0'\n"
        "_2_0__a__option1__choice | _0_0__a__choice == '1'\n"
        "_3_0__a__option1__option0 | _2_0__a__option1__choice == '0'\n"
        "_4_0__a__option1__option1 | _2_0__a__option1__choice == '1'\n"
        "_6_0__nc__lo | _5_0__nc__named_choice == 'lo'\n"
        "_7_0__nc__hi | _5_0__nc__named_choice == 'hi'\n")


SETTINGS = [
    "population = 25", "generations = 30", "min_generations = 0", "max_age = 3",
    "eval_group_size = 8", "eval_time_limit = 60", "tuner_rt_limit = 9223372036",
    "tuner_evals_limit = 2147483648", "winners_percentage = 0.1", "mutation_probability = 0.1",
    "sigma_percentage = 1.0", "crossover_operator = gga", "crossover_probability = 0.1",
    "objective = sum", "cost_tolerance = 0.05", "use_elite_group = True",
    "instances_selector = ilinear", "instances_dir = {up}", "instances_min = 1",
    "instances_max = 0", "instances_gen_max = -2", "seed = 1", "cost_min = 0", "cost_max = 1000",
    "wrapper_exe = bash", "wrapper_name = wrapper.sh",
]


def test_gga_scenario_files(tmp_path, capsys):
    out = tmp_path / "runs" / "gga1"
    gga().generate_scenario(str(out))
    up = "/".join([".."] * (len(out.parts) - 1))
    assert (out / "settings.txt").read_text() == "\n".join(SETTINGS).format(up=up) + "\n"
    assert (out / "instances.txt").read_text() == "1 inst-a\n1 inst-b\n"
    assert (out / "conf.xml").read_text() == (
        '<?xml version="1.0" ?>\n'
        "<algconf>\n"
        '\t<node type="and" name="root" domain="[0, 0]" ignore="true">\n'
        '\t\t<node type="and" name="_0_0__n" prefix="-_0_0__n " domain="[-10, 10]"/>\n'
        '\t\t<node type="and" name="_1_0__mode" prefix="-_1_0__mode " domain="{fast,slow}"/>\n'
        "\t</node>\n"
        "\t<seedgenome>\n"
        '\t\t<param name="root" value="0"/>\n'
        '\t\t<param name="_0_0__n" value="5"/>\n'
        '\t\t<param name="_1_0__mode" value="fast"/>\n'
        "\t</seedgenome>\n"
        "</algconf>")
    assert capsys.readouterr().out.endswith(" with 2 instances\n")


def test_gga_settings_overrides(tmp_path):
    scenario = gga(population=50, foo=3, wrapper_exe="sh", instances_dir="/data", flag=None,
                   eval_time_limit=12.5)
    scenario._generate_scenario_file(tmp_path)
    expected = [line.format(up="/data") for line in SETTINGS]
    expected[0] = "population = 50"
    expected[5] = "eval_time_limit = 12.5"
    expected[22:22] = ["foo = 3", "wrapper_exe = bash", "flag = None"]
    del expected[-2]
    assert lines(tmp_path / "settings.txt") == expected + [""]


@pytest.mark.parametrize("limits, eval_time_limit, expected", [
    (dict(s_wall_time=60), None, 60),
    (dict(s_wall_time=60), 30, 30),
    (dict(), 0, 0),
])
def test_gga_eval_time_limit(limits, eval_time_limit, expected):
    assert gga(limits=limits, eval_time_limit=eval_time_limit).eval_time_limit == expected


def test_gga_needs_a_time_limit():
    with pytest.raises(ValueError, match="^Expected to find either constraints.s_wall_time or eval_time_limit set$"):
        gga(limits=dict())


def test_gga_files_without_input_data(tmp_path):
    scenario = GGAScenario(plain, constraints(s_wall_time=5), "runtime", 7, 0, 10,
                           global_cfg=[EveryType])
    scenario._generate_inst_file(tmp_path)
    assert (tmp_path / "instances.txt").read_text() == "7 filler\n"
    assert GGAScenario.get_instances_directory(".") == "/"


def test_gga_parameter_tree(tmp_path):
    # The tree of the fifteen-line example: C placed under B in a later pass.
    GGAScenario(plain, constraints(s_wall_time=5), "runtime", 1, 0, 10, global_cfg=[Tree],
                default_as_elite=True)._generate_params_file(tmp_path)
    assert (tmp_path / "conf.xml").read_bytes() == (
        '<?xml version="1.0" ?>\n'
        "<algconf>\n"
        '\t<node type="and" name="root" domain="[0, 0]" ignore="true">\n'
        '\t\t<node type="and" name="_1_0__A" prefix="-_1_0__A " domain="[1, 10]"/>\n'
        '\t\t<node type="or" name="_2_0__B" prefix="-_2_0__B " domain="{0,1}">\n'
        '\t\t\t<node type="and" name="_0_0__C" prefix="-_0_0__C " domain="[0.5, 2.0]" or-domain="{1}"/>\n'
        "\t\t</node>\n"
        "\t</node>\n"
        '\t<seedgenome elite="true">\n'
        '\t\t<param name="root" value="0"/>\n'
        '\t\t<param name="_0_0__C" value="1.5"/>\n'
        '\t\t<param name="_1_0__A" value="3"/>\n'
        '\t\t<param name="_2_0__B" value="0"/>\n'
        "\t</seedgenome>\n"
        "</algconf>").encode()




def test_gga_tree_of_nested_choices(tmp_path):
    # A choice inside a choice is a dependent with dependents of its own.
    gga(nested)._generate_params_file(tmp_path)
    assert (tmp_path / "conf.xml").read_text().split("\n")[3:15] == [
        '\t\t<node type="or" name="_0_0__a__choice" prefix="-_0_0__a__choice " domain="{0,1}">',
        '\t\t\t<node type="and" name="_1_0__a__option0" prefix="-_1_0__a__option0 " domain="[1, 3]"'
        ' or-domain="{0}"/>',
        '\t\t\t<node type="or" name="_2_0__a__option1__choice" prefix="-_2_0__a__option1__choice "'
        ' domain="{0,1}" or-domain="{1}">',
        '\t\t\t\t<node type="and" name="_3_0__a__option1__option0" prefix="-_3_0__a__option1__option0 "'
        ' domain="[0.0, 1.0]" or-domain="{0}"/>',
        '\t\t\t\t<node type="and" name="_4_0__a__option1__option1" prefix="-_4_0__a__option1__option1 "'
        ' domain="{True,False}" or-domain="{1}"/>',
        "\t\t\t</node>",
        "\t\t</node>",
        '\t\t<node type="or" name="_5_0__nc__named_choice" prefix="-_5_0__nc__named_choice "'
        ' domain="{lo,hi}">',
        '\t\t\t<node type="and" name="_6_0__nc__lo" prefix="-_6_0__nc__lo " domain="[0, 5]"'
        ' or-domain="{lo}"/>',
        '\t\t\t<node type="and" name="_7_0__nc__hi" prefix="-_7_0__nc__hi " domain="[5.0, 9.0]"'
        ' or-domain="{hi}"/>',
        "\t\t</node>",
        "\t</node>",
    ]

class NumberCondition(SystemBlackBox):
    # A condition whose value is a number, not the option text.
    config = dict(Tree.config)

    @classmethod
    def get_constraints(cls):
        return {"___self": [Condition("C", "B", 1)], "C": {}}


def test_condition_value_must_be_text_for_gga(tmp_path):
    g = GGAScenario(plain, constraints(s_wall_time=5), "runtime", 1, 0, 10,
                    global_cfg=[NumberCondition])
    with pytest.raises(TypeError):
        g._generate_params_file(tmp_path)
    assert not (tmp_path / "conf.xml").exists()
    # SMAC writes any value in its text form
    smac(plain, global_cfg=[NumberCondition])._generate_params_file(tmp_path)
    assert lines(tmp_path / "params.pcs")[-2:] == ["_0_0__C | _2_0__B == '1'", ""]

def test_gga_domains_and_defaults(tmp_path):
    GGAScenario(plain, constraints(s_wall_time=5), "runtime", 1, 0, 10,
                global_cfg=[EveryType])._generate_params_file(tmp_path)
    text = (tmp_path / "conf.xml").read_text()
    assert 'name="_1_0__r" prefix="-_1_0__r " domain="[0.0, 1.0]"' in text
    assert 'name="_2_0__tiny" prefix="-_2_0__tiny " domain="[0.0, 1.0]"' in text
    assert 'domain="{True,False}"' in text and 'domain="{1,2,a-b}"' in text
    assert '<param name="_2_0__tiny" value="1e-05"/>' in text
    assert '<param name="_3_0__b" value="False"/>' in text
    assert "<seedgenome>" in text


class Reals(SystemBlackBox):
    config = {"x": {"type": "real", "domain": [0.1, 1.0], "default": 0.1},
              "y": {"type": "categorical", "domain": ["a", "b", "a"], "default": "a"}}

    @classmethod
    def get_constraints(cls):
        return {}


def test_gga_real_bounds_carry_fifty_decimals(tmp_path):
    GGAScenario(plain, constraints(s_wall_time=5), "runtime", 1, 0, 10,
                global_cfg=[Reals])._generate_params_file(tmp_path)
    text = (tmp_path / "conf.xml").read_text()
    assert 'domain="[0.1000000000000000055511151231257827021181583404541, 1.0]"' in text
    assert 'domain="{a,b}"' in text


@pytest.mark.parametrize("umask", [0o000, 0o077])
def test_wrapper_script(tmp_path, umask):
    old = os.umask(umask)
    try:
        smac().generate_scenario(tmp_path / "s", log=False)
    finally:
        os.umask(old)
    wrapper = tmp_path / "s" / "wrapper.sh"
    assert stat.S_IMODE(wrapper.stat().st_mode) == 0o755
    template = (Path(sys.modules[SMACScenario.__module__].__file__).parent / "templates"
                / "wrapper_template.sh").read_text()
    assert wrapper.read_text() == template.replace("__@PYTHON#@PATH#__", sys.executable)



def test_wrapper_template_rewrite_keeps_every_line_end(tmp_path, monkeypatch):
    templates = tmp_path / "templates"
    templates.mkdir()
    (templates / "wrapper_template.sh").write_bytes(
        b"#!/bin/bash\r\nexec __@PYTHON#@PATH#__ x __@PYTHON#@PATH#__\nplain\r\nlast")
    scenario = smac()
    monkeypatch.setattr(scenario, "_get_template_folder", lambda: templates)
    out = tmp_path / "s"
    out.mkdir()
    (out / "wrapper.sh").write_text("old content\n" * 20)
    (out / "wrapper.sh").chmod(0o600)
    scenario._store_autocfg(out)
    python = shlex.quote(sys.executable)
    assert (out / "wrapper.sh").read_bytes() == (
        "#!/bin/bash\r\nexec " + python + " x " + python + "\nplain\r\nlast").encode()
    assert stat.S_IMODE((out / "wrapper.sh").stat().st_mode) == 0o755

def test_existing_folder_is_refused(tmp_path, capsys):
    (tmp_path / "taken").mkdir()
    with pytest.raises(ValueError, match="already exists"):
        smac().generate_scenario(tmp_path / "taken")
    assert list((tmp_path / "taken").iterdir()) == []
    assert capsys.readouterr().out == ""


def unpicklable_entry():
    @ac
    def local(instance, seed, n: Int(-10, 10, 5)):
        return n

    return smac(local, data_kwarg="instance", seed_kwarg="seed", input_data=["inst-a"])


def without_wrapper_template(monkeypatch, scenario, tmp_path):
    empty = tmp_path / "no-templates"
    empty.mkdir()
    # on the class: the scenario object is pickled as it is
    monkeypatch.setattr(type(scenario), "_get_template_folder", lambda self: empty)


# Each case: a scenario whose generation fails, what the failure raises, and
# the scenario that the same call then generates.
FAILURES = [
    # a function that pickling cannot find again
    ("unpicklable entry", unpicklable_entry, None, ValueError, lambda: smac(), "scenario.txt"),
    # a condition value that GGA's file cannot take, after the instance file
    ("bad condition", lambda: gga(plain, global_cfg=[NumberCondition]), None, TypeError,
     lambda: gga(plain, global_cfg=[Tree]), "conf.xml"),
    # the wrapper, the last file, cannot be written
    ("no wrapper template", smac, without_wrapper_template, FileNotFoundError, None,
     "scenario.txt"),
]


@pytest.mark.parametrize("make, breaks, error, mended, written", [f[1:] for f in FAILURES],
                         ids=[f[0] for f in FAILURES])
def test_failed_generation_leaves_no_folder(tmp_path, monkeypatch, capsys, make, breaks, error,
                                            mended, written):
    monkeypatch.chdir(tmp_path)
    scenario = make()
    if breaks is not None:
        breaks(monkeypatch, scenario, tmp_path)
    before = sorted(tmp_path.iterdir())
    with pytest.raises(error):
        scenario.generate_scenario("runs/t1", log=False)
    assert sorted(tmp_path.iterdir()) == before
    if mended is None:
        monkeypatch.undo()
        monkeypatch.chdir(tmp_path)
    else:
        scenario = mended()
    scenario.generate_scenario("runs/t1")
    out = tmp_path / "runs" / "t1"
    assert capsys.readouterr().out == (
        "[INFO] Successfully created scenario on runs/t1 with %d instances\n"
        % len(scenario.input_data))
    assert (out / written).exists() and (out / "wrapper.sh").exists()
    # the files name the folder by the path given, never the one they were written in
    assert sorted(p.name for p in (tmp_path / "runs").iterdir()) == ["t1"]
    if written == "scenario.txt":
        assert lines(out / "scenario.txt")[0] == "algo = runs/t1/wrapper.sh"
    assert SMACScenario.load_from_path(out).scenario_dir == out.resolve()
