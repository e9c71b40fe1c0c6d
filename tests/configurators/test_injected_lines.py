"""No caller's text can add a line, or a setting, to a configurator's file:
SMAC's scenario options (names and values) and GGA's settings and instances
that hold a line break, "=" or "#" (a name also a blank) are refused when
the scenario is built; what the files can hold is written unchanged."""
import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver
from brantle.tuning import Int, ac
from brantle.tuning.configurators import GGAScenario, SMACScenario


@ac
def target(instance, n: Int(1, 3) = 2):
    return n


def limits():
    return ExecutionConstraints(RunSolver(), s_wall_time=60, s_real_memory=2048)


def smac(instances=("/d/a.cnf",), **options):
    return SMACScenario(target, limits(), "runtime", data_kwarg="instance", input_data=list(instances),
                        **options)


def gga(instances=("/d/a.cnf",), seed=1, **settings):
    return GGAScenario(target, limits(), "runtime", seed, 0, 1000, data_kwarg="instance",
                       input_data=list(instances), **settings)


SMAC_FILE = ", which SMAC's scenario file cannot hold"
GGA_SETTINGS = ", which GGA's settings file cannot hold"
GGA_INSTANCES = ", which GGA's instance file cannot hold"

REFUSED = [
    # the review's case: SMAC would have run /bin/evil
    (lambda: smac(cutoff="5\nalgo = /bin/evil"),
     "The value '5\\nalgo = /bin/evil' of cutoff holds an \"=\" and a line break" + SMAC_FILE),
    (lambda: smac(runcount_limit="3 # more"), "The value '3 # more' of runcount_limit holds a \"#\"" + SMAC_FILE),
    (lambda: smac(wallclock_limit="a=b"), "The value 'a=b' of wallclock_limit holds an \"=\"" + SMAC_FILE),
    (lambda: smac(output_dir="out\r"), "The value 'out\\r' of output_dir holds a line break" + SMAC_FILE),
    (lambda: smac(**{"x = 1\nalgo": "/bin/evil"}),
     "The option name 'x = 1\\nalgo' holds an \"=\", a blank and a line break" + SMAC_FILE),
    (lambda: smac(**{"run count": 3}), "The option name 'run count' holds a blank" + SMAC_FILE),
    (lambda: smac(**{"a\tb": 3}), "The option name 'a\\tb' holds a blank" + SMAC_FILE),
    (lambda: smac(**{"limit#": 3}), "The option name 'limit#' holds a \"#\"" + SMAC_FILE),
    (lambda: gga(population="25\nwrapper_exe = sh"),
     "The value '25\\nwrapper_exe = sh' of population holds an \"=\" and a line break" + GGA_SETTINGS),
    (lambda: gga(instances_dir="/data#x"), "The value '/data#x' of instances_dir holds a \"#\"" + GGA_SETTINGS),
    (lambda: gga(objective="a=b"), "The value 'a=b' of objective holds an \"=\"" + GGA_SETTINGS),
    (lambda: gga(eval_time_limit="5\u2028"),
     "The value '5\\u2028' of eval_time_limit holds a line break" + GGA_SETTINGS),
    # the seed is written on every instance line as well
    (lambda: gga(seed="1\n2 /bin/evil"), "The value '1\\n2 /bin/evil' of seed holds a line break" + GGA_SETTINGS),
    (lambda: gga(**{"pop ulation": 3}), "The setting name 'pop ulation' holds a blank" + GGA_SETTINGS),
    (lambda: gga(**{"a=b": 3}), "The setting name 'a=b' holds an \"=\"" + GGA_SETTINGS),
    (lambda: gga(instances=["/d/ok.cnf", "/d/a#b.cnf"]), "The instance '/d/a#b.cnf' holds a \"#\"" + GGA_INSTANCES),
    (lambda: gga(instances=["/d/a=b.cnf"]), "The instance '/d/a=b.cnf' holds an \"=\"" + GGA_INSTANCES),
    (lambda: gga(instances=["/d/a.cnf\n7 /d/b.cnf"]),
     "The instance '/d/a.cnf\\n7 /d/b.cnf' holds a line break" + GGA_INSTANCES),
]


@pytest.mark.parametrize("build, message", REFUSED, ids=[m.split(" holds")[0] for _, m in REFUSED])
def test_refused_when_built(build, message):
    with pytest.raises(ValueError) as info:
        build()
    assert info.value.args[0] == message


def test_gga_writes_blanks_commas_and_brackets_unchanged(tmp_path):
    # GGA's lines are "seed instance" and "name = value": a blank inside a
    # value or a path is no separator there.
    instances = ["/d/a b.cnf", "/d/a,b<c>.cnf"]
    gga(instances, crossover_operator="a, b < c", instances_dir="/my data/set").generate_scenario(
        str(tmp_path / "g"), log=False)
    assert (tmp_path / "g" / "instances.txt").read_text() == "1 /d/a b.cnf\n1 /d/a,b<c>.cnf\n"
    settings = (tmp_path / "g" / "settings.txt").read_text().splitlines()
    assert "crossover_operator = a, b < c" in settings and "instances_dir = /my data/set" in settings
    assert len(settings) == 26
