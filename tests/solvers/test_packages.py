"""The package root and the solver package: what they hold, what they load,
and the solver search path they write."""
import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import brantle
from brantle import solvers
from brantle.solvers import sat


def run(code, env_changes, tmp_path):
    env = dict(os.environ, HOME=str(tmp_path))
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)


def test_version_record():
    info = brantle.version_info
    assert type(info).__name__ == "VersionInfo"
    assert type(info)._fields == ("major", "minor", "micro", "release_level")
    assert (info.major, info.minor, info.micro, info.release_level) == (0, 6, 1, "beta")
    assert info == (0, 6, 1, "beta")
    assert brantle.__version__ == "0.6.1"


def test_importing_the_root_loads_nothing_else(tmp_path):
    code = """
    import sys
    import brantle
    print(sorted(name for name in sys.modules if name.startswith("brantle")))
    """
    result = run(code, {}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "['brantle']"


def test_solver_package_reexports_the_binding_classes_only():
    assert solvers.__doc__ is None and sat.__doc__ is None
    assert sat.PyiSAT is sat.satwire.PyiSAT
    classes = {name for name, value in inspect.getmembers(sat.satwire, inspect.isclass)}
    for name in classes - {"_Private"}:
        assert getattr(sat, name) is getattr(sat.satwire, name)
    # A plug-in named with a leading "_" is loaded, but stays in the binding.
    assert "_Private" in classes and not hasattr(sat, "_Private")
    for name in ("load_cnf", "load_wcnf", "fast_int", "fast_int_list"):
        assert hasattr(sat.satwire, name) and not hasattr(sat, name)
    for name in ("inspect", "Path"):
        assert name not in vars(sat)


@pytest.mark.parametrize("value", [None, ""])
def test_unset_or_empty_path_gives_the_two_fixed_folders(tmp_path, value):
    code = """
    import os
    from brantle.solvers import sat
    print(sorted(sat.solvers_path))
    print(sorted(os.environ["BRANTLE_SOLVERS"].split(":")))
    """
    result = run(code, {"BRANTLE_SOLVERS": value}, tmp_path)
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.splitlines()
    assert first == second
    entries = eval(first)
    builtin = os.path.realpath(os.path.join(os.path.dirname(sat.__file__), "solvers"))
    # The per-user folder does not exist here, and is listed all the same.
    assert entries == sorted([builtin, str(tmp_path.resolve() / ".brantle_solvers")])


def test_a_dot_the_user_wrote_stays(tmp_path):
    code = """
    from brantle.solvers import sat
    print("." in sat.solvers_path, len(sat.solvers_path))
    """
    result = run(code, {"BRANTLE_SOLVERS": "./:."}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "3"]


BLOCKED_IMPORT = """
import os, sys
class Block:
    def find_spec(self, name, path=None, target=None):
        if name == "brantle.solvers.sat.satwire":
            raise {error}("blocked")
sys.meta_path.insert(0, Block())
try:
    from brantle.solvers import sat
except BaseException as e:
    print("raised", type(e).__name__)
else:
    print(sat.satwire, hasattr(sat, "PyiSAT"),
          os.environ["BRANTLE_SOLVERS"] == ":".join(sat.solvers_path) and len(sat.solvers_path))
"""


@pytest.mark.parametrize("error, output", [
    ("ImportError", "None False 2"),
    ("RuntimeError", "None False 2"),
    ("KeyboardInterrupt", "raised KeyboardInterrupt"),
])
def test_failed_binding_import(tmp_path, error, output):
    result = run(BLOCKED_IMPORT.replace("{error}", error), {"BRANTLE_SOLVERS": ""}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == output
