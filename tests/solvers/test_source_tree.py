"""A copy of the package without its compiled binding, as Python finds it when
started in a checkout's root: the solver classes say what is missing and
what to do, and the rest of the package still imports."""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import brantle

# The sources under test, installed or in a checkout: only the Python files
# are copied.
PACKAGE = Path(brantle.__file__).resolve().parent

# Probing with hasattr keeps answering False without the binding.
CHILD = """if True:
    import brantle, brantle.formulas
    from brantle.solvers import sat
    from brantle.solvers.sat import pyisat, utils
    print(brantle.__file__, hasattr(sat, "Cadical"))
    try:
        from brantle.solvers.sat import Cadical
    except ImportError as error:
        print(error)
        print(type(error.__cause__).__name__)
"""

MISSING = ("cannot import name 'Cadical' from 'brantle.solvers.sat': the compiled binding "
           "satwire is missing from the source tree {package}, which Python imported instead of "
           "the installed package. Start Python from another folder, so that the installed "
           "package is imported, or run 'bash scripts/dev-mode.sh' in {root} to copy the "
           "installed binding and plug-ins into this source tree.")


def copy_tree(where: Path, checkout: bool, binding: bytes = None):
    shutil.copytree(PACKAGE, where / "brantle",
                    ignore=shutil.ignore_patterns("*.so", "__pycache__"))
    if checkout:
        # What marks a checkout's root beside its package.
        (where / "pyproject.toml").write_text('[project]\nname = "brantle"\n')
    if binding is not None:
        name = "satwire" + sysconfig.get_config_var("EXT_SUFFIX")
        (where / "brantle" / "solvers" / "sat" / name).write_bytes(binding)


# "<error>" stands for the dynamic loader's own words.
@pytest.mark.parametrize("checkout, binding, message, cause", [
    (True, None, MISSING, "NoneType"),
    (False, None, "cannot import name 'Cadical' from 'brantle.solvers.sat': its compiled binding "
     "satwire is missing from {package}/solvers/sat; reinstall brantle.", "NoneType"),
    # A binding that is there but cannot be loaded is not called missing.
    (True, b"not a shared object",
     "cannot import name 'Cadical' from 'brantle.solvers.sat': its compiled binding satwire "
     "could not be loaded (<error>); reinstall brantle.", "ImportError"),
])
def test_solver_classes_without_the_binding(tmp_path, checkout, binding, message, cause):
    copy_tree(tmp_path, checkout, binding)
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run([sys.executable, "-c", CHILD], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    imported, error, chained = result.stdout.splitlines()
    assert imported == str(tmp_path / "brantle" / "__init__.py") + " False"
    expected = re.escape(message.format(package=tmp_path / "brantle", root=tmp_path))
    assert re.fullmatch(expected.replace(re.escape("<error>"), ".+"), error), error
    assert chained == cause
