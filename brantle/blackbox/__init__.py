"""
Black boxes, execution constraints and enforcers.

The names are loaded on first use: ``python -m brantle.blackbox.ozu`` loads
this package before it runs the Ozu tool, and black boxes loaded here at once
would load the tool first (the Ozu black box uses it), so that it would run
as a second copy of itself.
"""

import importlib

_names = {
    "OzuBlackBox": "bb",
    "SystemBlackBox": "bb",
    "BlackBox": "bb",
    "BlackBoxRedirection": "bb",
    "PythonBlackBox": "bb",
    "ExecutionConstraints": "enforcer",
    "RunSolver": "enforcer",
    "DockerEnforcer": "enforcer",
}
# what ``from brantle.blackbox import *`` binds, now that the names are not
# in the package until first used
__all__ = list(_names)


def __getattr__(name):
    module = _names.get(name)
    if module is None:
        raise AttributeError("module %r has no attribute %r" % (__name__, name))
    value = getattr(importlib.import_module("." + module, __name__), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_names))
