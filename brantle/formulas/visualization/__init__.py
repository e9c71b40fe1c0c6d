"""
Coloured printing of clauses on a terminal.
"""

from .visualization import print_clauses_color
