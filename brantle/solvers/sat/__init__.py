import inspect
import os
from pathlib import Path, PurePosixPath

# The solver search path: the user's BRANTLE_SOLVERS entries, normalised
# but not resolved, plus the package's own plug-in folder and the user's
# ~/.brantle_solvers.  It is written back into the environment before the
# binding is imported, because the binding reads it from there (and so do
# child processes).
_value = os.environ.get("BRANTLE_SOLVERS", "")
# An empty piece would make the current folder a plug-in folder, so that
# one stray ":" loads every *.so wherever a script starts: drop it.
# PurePosixPath keeps exactly two leading slashes (POSIX leaves "//" to the
# system); here a run of "/" counts as one everywhere.
_entries = {PurePosixPath("/" + piece.lstrip("/") if piece.startswith("/") else piece)
            for piece in _value.split(":") if piece} if _value else set()
_entries.add(Path(__file__).joinpath("..", "solvers").resolve())
_entries.add(Path.home().joinpath(".brantle_solvers").resolve())

solvers_path = {entry.as_posix() for entry in _entries}
os.environ["BRANTLE_SOLVERS"] = ":".join(solvers_path)

try:
    from . import satwire
except Exception as _error:
    # The rest of the package works without the binding; only a solver
    # class asked for fails, with _binding_missing's explanation.
    satwire = None
    _binding_error = _error

if satwire is not None:
    for _name, _member in inspect.getmembers(satwire):
        if inspect.isclass(_member) and not _name.startswith("_"):
            globals()[_name] = _member
    del _name, _member

del _value, _entries
del inspect, Path, PurePosixPath


def _binding_missing():
    """Why the binding is not there and what to do, and the error to chain."""
    import glob

    here = os.path.dirname(os.path.abspath(__file__))
    package = os.path.dirname(os.path.dirname(here))
    root = os.path.dirname(package)
    if glob.glob(os.path.join(here, "satwire*.so")):
        return ("its compiled binding satwire could not be loaded (" + str(_binding_error)
                + "); reinstall brantle.", _binding_error)
    if os.path.isfile(os.path.join(root, "pyproject.toml")):
        # Python found the sources of a checkout before the installed
        # package, typically because it was started in the checkout's root.
        return ("the compiled binding satwire is missing from the source tree " + package
                + ", which Python imported instead of the installed package. Start Python from "
                "another folder, so that the installed package is imported, or run "
                "'bash scripts/dev-mode.sh' in " + root + " to copy the installed binding and "
                "plug-ins into this source tree.", None)
    return "its compiled binding satwire is missing from " + here + "; reinstall brantle.", None


def __getattr__(name):
    if satwire is None and not name.startswith("_"):
        why, cause = _binding_missing()
        # "from brantle.solvers.sat import Cadical" must fail with the
        # reason, as an ImportError; the interpreter would replace an
        # AttributeError by its bare "cannot import name". Plain attribute
        # reads (hasattr, the import system's own probing of submodules)
        # keep getting an AttributeError.
        import dis
        import sys

        caller = sys._getframe(1)
        if caller.f_code.co_code[caller.f_lasti] == dis.opmap["IMPORT_FROM"]:
            raise ImportError("cannot import name " + repr(name) + " from " + repr(__name__)
                              + ": " + why, name=__name__, path=__file__) from cause
        raise AttributeError("module " + repr(__name__) + " has no attribute " + repr(name)
                             + ": " + why) from cause
    raise AttributeError("module " + repr(__name__) + " has no attribute " + repr(name))
