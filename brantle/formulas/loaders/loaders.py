"""
Reader of quantified CNF in the QDIMACS text format.
"""

from pathlib import Path
from typing import Union

from brantle.formulas import QCNF, QCNFException


def _clean_zero(values, lnum) -> None:
    """Checks the terminating 0 of a quantifier or clause line and removes it in place."""
    if len(values) < 2:
        raise QCNFException("Empty clause or missing 0 at the end at line " + str(lnum))
    if values[-1] != 0:
        raise QCNFException("Expected 0 at the end of line " + str(lnum))
    values.pop()


def load_qcnf(file_path: Union[str, Path]) -> QCNF:
    """
    Loads a QDIMACS file into a :class:`~brantle.formulas.QCNF`.

    Comment lines ("c ...") may appear anywhere and are kept as the CNF and
    WCNF readers keep them: without the "c" and the one blank after it.
    The problem line "p cnf <vars> <clauses>" must come before every
    quantifier and clause line; its counts are not checked. Quantifier
    lines ("e ... 0" or "a ... 0") must all come before the first clause.

    :param file_path: path of the file.
    :return: the formula.
    :raises QCNFException: for a malformed file; the message names the line
        where it helps.

    .. code-block:: python

        >>> from brantle.formulas.loaders import load_qcnf
        >>> q = load_qcnf("instance.qdimacs")
        >>> q.num_clauses()
        2
    """
    import re

    qcnf = QCNF()
    problem_line = re.compile(r"^p(\s|\t)+cnf(\s|\t)+\d+(\s|\t)+\d+")
    counts = None

    with open(file_path, "r") as f:
        for lnum, line in enumerate(f, start=1):
            line = line.strip()
            if not line:
                continue
            if line.startswith("c"):
                # As the CNF and WCNF readers store it: without the "c" and
                # one blank, so "cx" keeps its "x".
                text = line[1:]
                qcnf.add_comment(text[1:] if text.startswith(" ") else text)
                continue
            if problem_line.match(line):
                if counts is not None:
                    raise QCNFException("Found two headers in QCNF")
                fields = line.split()
                if len(fields) != 4:
                    raise QCNFException("Invalid number of elements at line " + str(lnum))
                counts = (int(fields[2]), int(fields[3]))
                continue
            if counts is None:
                raise QCNFException("Clause found before preamble")
            fields = line.split()
            if fields[0] in QCNF.QUANTIFIERS:
                if qcnf.num_clauses() > 0:
                    raise QCNFException("Found quantifier after starting clauses")
                variables = [int(v) for v in fields[1:]]
                _clean_zero(variables, lnum)
                qcnf.append_quant_set(fields[0], variables)
            else:
                literals = [int(v) for v in fields]
                _clean_zero(literals, lnum)
                qcnf.add_clause(literals)
    return qcnf
