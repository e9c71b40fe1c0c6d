"""
Applications built on the solvers and encoders of the package.

* :mod:`brantle.applications.linear`: a MaxSAT solver by linear search on the
  cost, with its command line (``python -m brantle.applications.linear``).

The submodule :mod:`brantle.applications.linear` is not imported here, so
that running it as a program does not load a second copy of it; until it is
imported, the attribute ``linear`` of this package is a placeholder function.
"""

from brantle.applications.lsu import linear

__all__ = ["linear"]
