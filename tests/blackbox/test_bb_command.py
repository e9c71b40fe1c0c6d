from pathlib import Path

import pytest

from brantle.blackbox import DockerEnforcer, ExecutionConstraints, RunSolver, SystemBlackBox
from brantle.blackbox.bb import BlackBoxArgument

I, S = SystemBlackBox.Instance, SystemBlackBox.Seed
W, C, M = SystemBlackBox.WallTime, SystemBlackBox.CPUTime, SystemBlackBox.Memory


@pytest.fixture(scope="module")
def limits(runsolver_path):
    rs = RunSolver(path=runsolver_path)
    return {
        "none": None,
        "soft": ExecutionConstraints(rs, s_wall_time="2 m", s_cpu_time=30, s_real_memory="1 G"),
        "hard": ExecutionConstraints(DockerEnforcer(), h_wall_time="1 m", h_real_memory=64),
        "virtual": ExecutionConstraints(rs, s_virtual_memory=100, s_wall_time=5),
    }


@pytest.mark.parametrize(
    "arguments, instance, seed, constraints, expected",
    [
        (["prog", I, S], "a.cnf", None, "none", ["prog", "a.cnf", "1"]),
        (["prog", I, S], "a.cnf", 0, "none", ["prog", "a.cnf", "0"]),
        (["prog", "--seed=" + S, S + "-" + S], "a", 7, "none", ["prog", "--seed=7", "7-7"]),
        # The instance goes in first, so a seed marker inside it is replaced too.
        (["p", I], "x" + S, 4, "none", ["p", "x4"]),
        (["p", S], "a", I, "none", ["p", I]),
        (["p", W, C, M], "a", None, "soft", ["p", "120", "30", "1024"]),
        (["p", "-t=" + W, M], "a", None, "hard", ["p", "-t=60", "64"]),
        (["p", W], "a", None, "virtual", ["p", "5"]),
        ([Path("/bin/prog"), I], "a", None, "none", ["/bin/prog", "a"]),
        ([], "a", None, "none", []),
        (["p", M], "a", None, "virtual", ValueError("Failed to substitute memory")),
        (["p", C], "a", None, "none", ValueError("Failed to substitute cpu_time")),
        (["p", C], "a", None, "hard", ValueError("Failed to substitute cpu_time")),
        (["p", M, W], "a", None, "none", ValueError("Failed to substitute memory")),
        (["p", 5], "a", None, "none", TypeError()),
        (["p", BlackBoxArgument.Instance], "a", None, "none", TypeError()),
    ],
)
def test_substitution(limits, arguments, instance, seed, constraints, expected):
    box = SystemBlackBox(arguments)
    if isinstance(expected, Exception):
        with pytest.raises(type(expected)) as info:
            box._substitute_args(instance, seed, limits[constraints])
        if str(expected):
            assert str(info.value) == str(expected)
    else:
        assert box._substitute_args(instance, seed, limits[constraints]) == expected
    assert box.arguments == arguments


@pytest.mark.parametrize(
    "configured, args, expected",
    [
        ({}, ["prog"], ["prog"]),
        ({"alpha": 0.5, "verbose": True}, ["prog"], ["prog", "--alpha=0.5", "--verbose=True"]),
        ({"my_opt": "a b", "n": None}, ["p", "x"], ["p", "x", "--my_opt=a b", "--n=None"]),
    ],
)
def test_configuration_flags(configured, args, expected):
    box = SystemBlackBox(["prog"])
    box.configured.update(configured)
    result = box.format_config(args)
    assert result == expected and result is not args
    with pytest.raises(TypeError):
        box.format_config(tuple(args))


@pytest.mark.parametrize(
    "args, message",
    [
        (("a", "b"), None),
        (["a", Path("b")], None),
        ({"a": 1}, "Expected args to be a list or a tuple but got <<class 'dict'>>"),
        (["a", None],
         "Got argument of type <class 'NoneType'> which not a string or a Path object as "
         "argument to BlackBox.\nThe error value is None. Current list of values: ['a', None]"),
        (["a", 3, None],
         "Got argument of type <class 'int'> which not a string or a Path object as "
         "argument to BlackBox.\nThe error value is 3. Current list of values: ['a', 3, None]"),
    ],
)
def test_argument_check(args, message):
    box = SystemBlackBox(["prog"])
    if message is None:
        assert box._verify_args(args) is None
    else:
        with pytest.raises(ValueError) as info:
            box._verify_args(args)
        assert str(info.value) == message


def test_constructor_checks_and_copies():
    arguments = ["prog", I]
    box = SystemBlackBox(arguments=arguments, unbuffer=None)
    assert box.arguments == arguments and box.arguments is not arguments
    assert box.completed is None and box.completed_enforcer is None and box.parsing_info is None
    with pytest.raises(TypeError) as info:
        SystemBlackBox(["prog"], constraints=5)
    assert str(info.value) == ("Expected constraints to be an instance of ExecutionConstraints "
                               "(or None), but found <class 'int'>")
    with pytest.raises(AttributeError):
        SystemBlackBox(("prog",))


def test_unbuffer_setting(tmp_path, monkeypatch, unbuffer_path):
    box = SystemBlackBox(["prog"], unbuffer=None)
    assert box._build_args(box.unbuffer) == []
    for bad in (None, 1, Path(unbuffer_path)):
        with pytest.raises(ValueError, match="^Unbuffer value should be a path string or bool$"):
            box.unbuffer = bad
    assert box.unbuffer is None
    for off in ("", False):
        box.unbuffer = off
        assert box._build_args(box.unbuffer) == []
    box.unbuffer = True
    assert box._build_args(True) == [unbuffer_path]
    assert box._build_args(Path(unbuffer_path)) == [Path(unbuffer_path)]

    plain = tmp_path / "plain"
    plain.write_text("")
    with pytest.raises(ValueError) as info:
        box._build_args(str(plain))
    assert str(info.value) == "Expected " + str(plain) + " to be an executable"
    # A bare name found in the working folder is used by its absolute path.
    local = tmp_path / "unbuffer"
    local.symlink_to(unbuffer_path)
    monkeypatch.chdir(tmp_path)
    assert box._build_args("unbuffer") == [str(local)]
    monkeypatch.setenv("PATH", str(tmp_path / "nowhere"))
    with pytest.raises(ValueError) as info:
        box._build_args(True)
    assert str(info.value) == ("Expected to find unbuffer in PATH.\nPlease add unbuffer to the "
                               "path or provide a path to it. You may also disable it entirely")
