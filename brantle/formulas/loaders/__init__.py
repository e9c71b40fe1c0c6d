"""
Readers of formula files: DIMACS CNF and WCNF (through the native readers)
and QDIMACS.
"""

from .wrapper import load_cnf, load_wcnf
from .loaders import load_qcnf
