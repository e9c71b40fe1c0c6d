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
except Exception:
    satwire = None

if satwire is not None:
    for _name, _member in inspect.getmembers(satwire):
        if inspect.isclass(_member) and not _name.startswith("_"):
            globals()[_name] = _member
    del _name, _member

del _value, _entries
del inspect, Path, PurePosixPath
