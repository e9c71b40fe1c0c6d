"""
Simplification of formulas by unit propagation, chained in a
:class:`PreProcessor`. Needs the ``Glucose41`` solver plug-in.
"""

from .preprocessors import PreProcessor

__all__ = ["PreProcessor"]
