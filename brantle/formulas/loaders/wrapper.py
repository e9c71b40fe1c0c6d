"""
Fast readers of DIMACS CNF and WCNF files.

Both functions hand the work to the native readers of the solver binding.
The binding is imported at every call, not when this module loads, so that
importing the loaders does not load any solver plug-in.
"""

from pathlib import Path
from typing import Union

from brantle.formulas import CNF, WCNF


def load_cnf(file_path: Union[str, Path], *args, **kwargs) -> CNF:
    """
    Loads a DIMACS CNF file (plain, gzip or bzip2; a name ending in ".bz2" is
    read as bzip2) into a :class:`~brantle.formulas.CNF`. Being a native
    reader it is fast, and meant for big formulas.

    Comment lines are kept in the header without their "c" and the one
    blank after it, so a formula written back with
    :meth:`~brantle.formulas.CNF.write_dimacs_file` keeps its comments.

    :param file_path: path of the file.
    :param solver: optional solver object that receives every clause.
    :param return_complete: with a solver, also keep the clauses in the
        returned formula.
    :return: the formula.
    :raises TypeError: when the file cannot be opened or parsed. A solver
        that already took clauses of the file is refused from then on.

    .. code-block:: python

        >>> from brantle.formulas.loaders import load_cnf
        >>> cnf = load_cnf("instance.cnf.gz")
        >>> cnf.max_var(), len(cnf.clauses)
        (3, 4)
    """
    from brantle.solvers.sat.satwire import load_cnf as _load_cnf
    return _load_cnf(file_path, *args, **kwargs)


def load_wcnf(file_path: Union[str, Path], *args, **kwargs) -> WCNF:
    """
    Loads a DIMACS WCNF file, classic or simplified (plain, gzip or bzip2; a
    name ending in ".bz2" is read as bzip2) into a
    :class:`~brantle.formulas.WCNF`. Being a native reader it is fast, and
    meant for big formulas.

    Comments are kept as :func:`load_cnf` keeps them. A weight below 0 is a
    syntax error; a weight of 0 gives a soft clause that costs nothing.

    :param file_path: path of the file.
    :param solver: optional solver object that receives every hard clause.
    :param return_complete: with a solver, also keep the hard clauses in the
        returned formula.
    :return: the formula.
    :raises TypeError: when the file cannot be opened or parsed. A solver
        that already took hard clauses of the file is refused from then on.

    .. code-block:: python

        >>> from brantle.formulas.loaders import load_wcnf
        >>> wcnf = load_wcnf("instance.wcnf")
        >>> len(wcnf.hard_clauses), len(wcnf.soft_clauses)
        (4, 3)
    """
    from brantle.solvers.sat.satwire import load_wcnf as _load_wcnf
    return _load_wcnf(file_path, *args, **kwargs)
