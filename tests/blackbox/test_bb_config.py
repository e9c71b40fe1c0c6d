import copy
import pickle
import subprocess
import sys

import pytest

from brantle.blackbox import BlackBox, BlackBoxRedirection, PythonBlackBox, SystemBlackBox
from brantle.blackbox import bb
from brantle.running import ParsingInfo
from brantle.tuning import Int, ac

BETA = {"type": "bool", "domain": ["True", "False"], "default": "True"}


@pytest.fixture
def Box():
    # A fresh class per test: class defaults are process-wide state.
    class Box(BlackBox):
        config = {"alpha": Int(0, 10, default=3), "beta": BETA}

    return Box


def test_vocabulary():
    assert SystemBlackBox.Instance == "__BLACKBOX_SUBS_INSTANCE__" == bb.BlackBoxArgument.Instance.value
    assert SystemBlackBox.Instance != bb.BlackBoxArgument.Instance
    assert SystemBlackBox.SUBS_ARGS == [
        "__BLACKBOX_SUBS_INSTANCE__", "__BLACKBOX_SUBS_SEED__", "__BLACKBOX_SUBS_WALLTIME__",
        "__BLACKBOX_SUBS_CPUTIME__", "__BLACKBOX_SUBS_MEMORY__"]
    assert [m.name for m in bb.BlackBoxArgument] == ["Instance", "Seed", "Memory", "WallTime",
                                                      "CPUTime"]
    assert BlackBoxRedirection(4) is BlackBoxRedirection.Process
    assert BlackBoxRedirection.Process != 4
    a, b = SystemBlackBox(["x"]), SystemBlackBox(["y"])
    assert a._DISABLE_CONSTRAINTS is b._DISABLE_CONSTRAINTS
    assert isinstance(a._DISABLE_CONSTRAINTS, bb.DisableConstraints)
    with pytest.raises(TypeError):
        bb.ParsingBlackBox()
    with pytest.raises(TypeError, match="^Run not implemented$"):
        BlackBox().run()
    import brantle.blackbox as package
    assert not hasattr(package, "ParsingBlackBox") and not hasattr(package, "ULimit")
    # The names load on first use, so they are looked up, not listed.
    for name in ("OzuBlackBox", "SystemBlackBox", "BlackBox", "BlackBoxRedirection",
                 "PythonBlackBox", "ExecutionConstraints", "RunSolver", "DockerEnforcer"):
        assert hasattr(package, name), name


def test_class_or_instance_method_binds_what_it_is_read_through(Box):
    class Sub(Box):
        pass

    assert Sub.get_config.__self__ is Sub
    box = Sub()
    assert box.get_config.__self__ is box
    assert Sub._has_implemented_config() and box._has_implemented_config()
    assert not BlackBox._has_implemented_config()


def test_configuration_description_and_construction(Box):
    for target in (Box, Box()):
        described = target.get_config()
        assert described == {"alpha": {"type": "integer", "domain": [0, 10], "default": 3},
                             "beta": BETA}
        assert described["beta"] is BETA
    Box.config = dict(Box.config, gamma=5)
    assert list(Box.get_config()) == ["alpha", "beta"]
    box = Box()
    assert list(box.configured.items()) == [("alpha", 3), ("beta", "True")]


def test_set_and_get(Box):
    box = Box()
    with pytest.raises(KeyError, match="Cannot configure parameter gamma"):
        box.set("gamma", 1)
    box.set("gamma", 1, check_domain=False)
    assert box.configured["gamma"] == 1
    with pytest.raises(KeyError, match="Cannot configure parameter gamma"):
        box.get("gamma")
    box.set("alpha", 99)
    assert box.get("alpha") == 99
    del box.configured["beta"]
    assert box.get("beta") == "True"
    box.configure({"beta": "False"})
    with pytest.raises(KeyError):
        box.configure({"alpha": 1, "gamma": 2})
    assert box.configured["alpha"] == 1 and box.configured["beta"] == "False"


def test_class_defaults(Box):
    before = Box()
    Box.set_default("alpha", 7)
    assert BlackBox._DEFAULT_CONFIG == {}
    assert Box().configured["alpha"] == 7 and before.configured["alpha"] == 3
    Box.set_default("gamma", 1, check_domain=False)
    assert Box.__dict__["_DEFAULT_CONFIG"] == {"alpha": 7, "gamma": 1}
    with pytest.raises(KeyError, match="Cannot configure parameter gamma"):
        before.set_default("gamma", 1, check_domain=False)
    with pytest.raises(KeyError, match="Cannot configure parameter delta"):
        Box.configure_default({"beta": "False", "delta": 2})
    assert Box.__dict__["_DEFAULT_CONFIG"]["beta"] == "False"


def test_class_defaults_stay_with_their_class(Box):
    class Other(BlackBox):
        config = {"beta": BETA}

    class Sub(Box):
        pass

    class SubSub(Sub):
        pass

    Box.configure_default({"alpha": 7, "beta": "False"})
    # Other classes without alpha, or without any configuration, still build.
    assert Other().configured == {"beta": "True"}
    assert BlackBox().configured == {}
    assert SystemBlackBox(["prog"]).configured == {}
    assert Sub().configured == {"alpha": 7, "beta": "False"}
    Sub.set_default("alpha", 9)
    assert SubSub().configured == {"alpha": 9, "beta": "False"}
    assert Box().configured["alpha"] == 7


def test_missing_configuration(Box):
    class NoConfig(BlackBox):
        config = None

    assert not NoConfig._has_implemented_config()
    with pytest.raises(TypeError) as info:
        NoConfig.get_config()
    assert str(info.value) == "Configuration not implemented on " + str(NoConfig)
    with pytest.raises(TypeError, match="^Configuration not implemented$"):
        NoConfig.get_constraints()
    box = BlackBox()
    with pytest.raises(TypeError) as info:
        box.set("a", 1)
    assert str(info.value) == "Configuration not implemented on " + str(box)

    class NoDefault(BlackBox):
        config = {"x": {"type": "integer", "domain": [0, 1]}}

    with pytest.raises(KeyError):
        NoDefault()


def test_constraints(Box):
    with pytest.raises(ValueError):
        Box.get_constraints()   # beta is a params dict, not a parameter

    class Params(BlackBox):
        config = {"alpha": Int(0, 10, default=3)}

    assert Params.get_constraints() == Params().get_constraints() == {"alpha": {}}


def test_python_black_box():
    def plain(a, b):
        return a + b

    box = PythonBlackBox(plain)
    assert box.configured == {} and box.run(1, 2) == 3
    with pytest.raises(ValueError, match="CfgCall expects a function with the @ac decorator"):
        box.get_config()

    seen = []

    @ac
    def tuned(x, alpha: Int(0, 10) = 3):
        seen.append(alpha)
        return x

    box = PythonBlackBox(tuned)
    assert box.configured == {} and box._cfg_call is box._cfg_call
    assert box.get_config()["alpha"]["default"] == 3 and box.get("alpha") == 3
    assert box.get_constraints() == {"alpha": {}}
    box.run(0)
    box.set("alpha", 5)
    box.run(0)
    box.run(0, alpha=7)
    assert seen == [3, 5, 7] and box.configured == {"alpha": 5}
    with pytest.raises(KeyError, match="Cannot configure parameter zeta"):
        box.set("zeta", 1)
    with pytest.raises(TypeError):
        PythonBlackBox.get_config()


class CountingBox(SystemBlackBox):
    parses = 0

    def parse_output(self):
        CountingBox.parses += 1
        return super().parse_output()


@pytest.fixture
def info():
    return ParsingInfo.from_template("sat", None)


def test_lazy_parse(recorder, info):
    box = CountingBox([recorder, "out:  s UNKNOWN", "out:s SATISFIABLE"], parsing_info=info)
    with pytest.raises(RuntimeError, match="^BlackBox has not been run.$") as caught:
        box.sat
    assert isinstance(caught.value.__cause__, ValueError)
    assert str(caught.value.__cause__) == "Run Blackbox before checking for output"
    with pytest.raises(ValueError, match="^Run Blackbox before checking for output$"):
        box.parsed
    box.run("i")
    CountingBox.parses = 0
    assert box.sat == "SATISFIABLE" and box.parsed == {"sat": "SATISFIABLE"}
    assert CountingBox.parses == 1
    box.arguments[1:] = ["out:s UNSATISFIABLE"]
    box.run("i")
    assert box.sat == "UNSATISFIABLE" and CountingBox.parses == 2
    box.parse_output()
    assert CountingBox.parses == 3


def test_tag_attributes_are_only_tags(recorder, info):
    info.add_filter("__sat__", r"(s)")
    info.add_filter("config", r"(s)")
    box = SystemBlackBox([recorder], parsing_info=info)
    for name in ("sta", "config", "__deepcopy__", "__sat__"):
        with pytest.raises(AttributeError):
            getattr(box, name)
    assert not box._has_implemented_config()
    box.run("i")
    assert box.sat is None
    for name in ("sta", "config", "__sat__"):
        with pytest.raises(AttributeError):
            getattr(box, name)
    # Copying and pickling never take special names for tags.
    assert copy.deepcopy(box).sat is None
    assert pickle.loads(pickle.dumps(box)).completed.returncode == 0


def test_no_parsing_info(recorder):
    box = SystemBlackBox([recorder, "out:s SATISFIABLE"])
    box.run("i")
    assert box.parsed is None and box.parse_output() is None
    with pytest.raises(AttributeError):
        box.sat


def test_lines_reach_the_parser_unstripped(recorder):
    info = ParsingInfo()
    info.add_filter("line", r"^(.*)$")
    info.add_filter("all", r"^(.*)$", save_history=True)
    info.add_filter("never", r"^(zzz)$", save_history=True)
    box = SystemBlackBox([recorder, "bytes:" + b"  a  \r\nb\r\n".hex()], parsing_info=info)
    box.run("i")
    assert box.all == ["  a  ", "b"] and box.line == "b" and box.never == []
    box.run("i", text=False)
    with pytest.raises(RuntimeError, match="^BlackBox has not been run.$"):
        box.line    # the text patterns refuse bytes


def test_parse_failure_in_the_parser_is_wrapped(recorder):
    info = ParsingInfo()
    info.add_filter("t", r"^(x)$", timestamp=True, save_history=True)
    box = SystemBlackBox([recorder, "out:x"], parsing_info=info)
    box.run("i")
    with pytest.raises(RuntimeError) as caught:
        box.t
    assert str(caught.value.__cause__) == "No wall time provided"
    with pytest.raises(ValueError, match="No wall time provided"):
        box.parsed


def test_object_without_constructor_refuses_attributes():
    box = SystemBlackBox.__new__(SystemBlackBox)
    with pytest.raises(AttributeError):
        box.sat
    with pytest.raises(AttributeError):
        box.parsing_info


def test_import_order_leaves_running_for_later():
    code = ("import sys\n"
            "from brantle.blackbox.bb import ParsingBlackBox\n"
            "try:\n"
            "    from brantle.blackbox import ParsingBlackBox\n"
            "except ImportError:\n"
            "    print('refused')\n"
            "print('brantle.running' in sys.modules)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "refused\nFalse\n"
