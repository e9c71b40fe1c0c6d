"""GGA's conf.xml lists a parameter's values, and the value a condition asks
for, between braces split at commas: a comma or a brace in one of them is
refused when the scenario is built; what the file can hold reads back
unchanged through the GGA stand-in's reading of it."""
import xml.etree.ElementTree as ET

import pytest

from brantle.blackbox import ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.tuning import Categorical, Int, ac
from brantle.tuning.basis import Condition
from brantle.tuning.configurators import GGAScenario

from gga_driver import domain_values

GGA_PARAMS = ", which GGA's parameter file cannot hold"


def plain(instance, seed):
    return None


def gga(entry=plain, global_cfg=()):
    return GGAScenario(entry, ExecutionConstraints(RunSolver(), s_wall_time=5), "runtime", 1, 0, 10,
                       global_cfg=list(global_cfg))


def box(mode_domain, mode_default, parent_value="on"):
    """A black box whose categorical `mode` governs `level` under
    `parent_value`."""
    class Box(SystemBlackBox):
        config = {
            "mode": {"type": "categorical", "domain": list(mode_domain), "default": mode_default},
            "level": {"type": "integer", "domain": [1, 9], "default": 3},
        }

        @classmethod
        def get_constraints(cls):
            return {"___self": [Condition("level", "mode", parent_value)], "level": {}}
    return Box


@ac
def reviewed(instance, mode: Categorical("a,b", "c") = "c", n: Int(1, 3) = 2):
    return mode


REFUSED = [
    # the review's case: written domain="{a,b,c}", one value became two
    (lambda: gga(reviewed), "The value 'a,b' of _0_0__mode holds a comma"),
    (lambda: gga(global_cfg=[box(["on", "{off"], "on")]), "The value '{off' of _0_0__mode holds a brace"),
    (lambda: gga(global_cfg=[box(["on", "off}"], "on")]), "The value 'off}' of _0_0__mode holds a brace"),
    (lambda: gga(global_cfg=[box(["on", "off"], "{on,off}")]),
     "The value '{on,off}' of _0_0__mode holds a comma and a brace"),
    # refused when built, not only when conf.xml is written
    (lambda: gga(global_cfg=[box(["on", "off"], "on", "on,off")]),
     "The condition value 'on,off' of _1_0__level holds a comma"),
    (lambda: gga(global_cfg=[box(["on", "off"], "on", "{on}")]),
     "The condition value '{on}' of _1_0__level holds a brace"),
    # an XML reader reads a line end or a tab in an attribute as a blank
    (lambda: gga(global_cfg=[box(["on", "of\tf"], "on")]), "The value 'of\\tf' of _0_0__mode holds a tab"),
    (lambda: gga(global_cfg=[box(["on", "off"], "o\nn")]),
     "The value 'o\\nn' of _0_0__mode holds a line break"),
    (lambda: gga(global_cfg=[box(["on", "off"], "on", "o\r\nn")]),
     "The condition value 'o\\r\\nn' of _1_0__level holds a line break"),
]


@pytest.mark.parametrize("build, message", REFUSED, ids=[m.split(" holds")[0] for _, m in REFUSED])
def test_refused_when_built(build, message):
    with pytest.raises(ValueError) as info:
        build()
    assert info.value.args[0] == message + GGA_PARAMS


def test_held_values_read_back_through_the_stand_in(tmp_path):
    # XML quotes what GGA's lists do not split at
    held = ["a b", "x'y", 'q"r', "p<q&r>", "a=b#c", "[1]", "ü"]
    gga(global_cfg=[box(held, "p<q&r>", "x'y")])._generate_params_file(tmp_path)
    algconf = ET.parse(tmp_path / "conf.xml").getroot()
    nodes = {node.get("name"): node for node in algconf.iter("node")}
    assert domain_values(nodes["_0_0__mode"]) == ("categorical", held)
    assert nodes["_1_0__level"].get("or-domain")[1:-1].split(",") == ["x'y"]
    genome = {param.get("name"): param.get("value") for param in algconf.find("seedgenome")}
    assert genome["_0_0__mode"] == "p<q&r>"
