"""
Formula types: :class:`CNF`, :class:`WCNF` (weighted, for MaxSAT) and
:class:`QCNF` (quantified), their error classes and the variable pool
:class:`VarManager`.

The loaders, preprocessors and visualization subpackages are loaded only when
imported by name.
"""

from .cnf import CNF, CNFException
from .wcnf import WCNF, WCNFException
from .qcnf import QCNF, QCNFException
from .absformula import VarManager

__all__ = ["CNF", "CNFException", "WCNF", "WCNFException", "QCNF", "QCNFException", "VarManager"]
