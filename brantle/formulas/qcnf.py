"""
Quantified formulas in conjunctive normal form (QDIMACS).

.. code-block:: python

    >>> from brantle.formulas import QCNF
    >>> q = QCNF()
    >>> q.append_quant_set(QCNF.A, [1, 2])
    >>> q.append_quant_set(QCNF.E, [3])
    >>> q.add_clauses([[1, -3], [2, 3]])
    >>> print(q)
    p cnf 3 2
    a 1 2 0
    e 3 0
    1 -3 0
    2 3 0
"""

from copy import deepcopy
from typing import List

from .absformula import _STDOUT, AbsFormula, NewLineStreamer, _print_comments
from .cnf import CNF

__all__ = ["QCNF", "QCNFException"]


class QCNFException(Exception):
    """Invalid QCNF operation."""


class QCNF(AbsFormula):
    """
    A quantifier prefix over a matrix of clauses.

    The prefix is a list of levels, outermost first; a level binds a list of
    variables existentially (:attr:`E`) or universally (:attr:`A`), and
    neighbouring levels have different quantifiers. A variable may be bound
    by one level only.

    :param var_manager: the variable pool (default: a new one).

    :ivar quants: the levels, each a pair (quantifier, list of variables). The
        lists are those given to :meth:`append_quant_set`, not copies.
    :ivar quantified_vars: the set of all bound variables.
    """

    E = "e"
    A = "a"
    QUANTIFIERS = (E, A)

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._matrix = CNF()
        self.quantified_vars = set()
        self.quants = []

    def num_clauses(self) -> int:
        """
        :return: the number of clauses of the matrix.
        """
        return self._matrix.num_clauses()

    def num_quant_levels(self) -> int:
        """
        :return: the number of quantifier levels.
        """
        return len(self.quants)

    @property
    def clauses(self):
        """The matrix's list of clauses (not a copy)."""
        return self._matrix.clauses

    def is_fully_quantified(self) -> bool:
        """
        :return: True if every variable from 1 to ``max_var()`` is bound by a level.
        """
        return len(self.quantified_vars) == self.max_var()

    def quant_level(self, index: int):
        """
        :param index: position of the level, from 0 (outermost).
        :return: the level pair itself (its variable list is the stored one).
        :raises QCNFException: if there is no level at ``index``.
        """
        self._check_quant_index(index)
        return self.quants[index]

    def _check_quant_index(self, index):
        if index < 0 or index >= len(self.quants):
            raise QCNFException(
                "Index {} out of quant levels range [0-{}].".format(index, len(self.quants))
            )

    def new_var(self) -> int:
        """
        :return: a fresh variable id of the formula's pool.
        """
        return super().new_var()

    def extend_vars(self, how_many: int) -> None:
        """
        Reserve ``how_many`` further variable ids.

        :raises ValueError: if ``how_many`` is negative.
        """
        super().extend_vars(how_many)

    def set_minimum_vars(self, minimum: int) -> None:
        """Make sure the highest variable id is at least ``minimum``."""
        super().set_minimum_vars(minimum)

    def add_clause(self, clause: List[int]) -> None:
        """
        Add one clause to the matrix.

        Modelling atoms are numbered in the formula's own pool, so they never
        share an id with variables drawn by :meth:`new_var`.

        :raises CNFException: for an empty clause or a variable 0.
        """
        self._matrix.add_clause(self.to_dimacs(clause))
        self.set_minimum_vars(self._matrix.max_var())

    def add_clauses(self, clauses: List[List[int]]) -> None:
        """
        Add clauses one by one; a faulty clause stops the call and the clauses
        before it stay added.
        """
        self._matrix.add_clauses(self.to_dimacs(clause) for clause in clauses)
        self.set_minimum_vars(self._matrix.max_var())

    def _extend_vars(self, values):
        highest = max(abs(value) for value in values)
        self.set_minimum_vars(highest)
        self._matrix.set_minimum_vars(highest)

    def get_quant_levels(self):
        """
        :return: a copy of the levels (new pairs and lists).
        """
        return deepcopy(self.quants)

    def split_quant(self):
        """
        :return: the pair (existential variable lists, universal variable
            lists), each in prefix order.
        """
        return self.filter_quantifier(self.E), self.filter_quantifier(self.A)

    def append_quant_set(self, quantifier: str, variables: List[int]) -> None:
        """
        Add an innermost level.

        :param quantifier: :attr:`E` or :attr:`A`; it must differ from the
            quantifier of the current innermost level.
        :param variables: non-empty list of positive variable ids not bound by
            an earlier level. The list is kept, not copied.
        :raises QCNFException: for a bad quantifier or variable; the formula
            is left unchanged.
        :raises ValueError: for an empty list of variables.
        """
        if quantifier not in self.QUANTIFIERS:
            raise QCNFException("Unexpected quantifier: " + str(quantifier))
        last = self.quants[-1][0] if self.quants else None
        if quantifier == last:
            raise QCNFException(
                "Found two succeeding levels with the same quantifier: {}".format(quantifier)
            )
        for var in variables:
            if var <= 0:
                raise QCNFException("Expected positive positively quantified variables")
            if var <= self.max_var() and var in self.quantified_vars:
                raise QCNFException("Found variable " + str(var) + " already quantified")
        self._extend_vars(variables)
        self.quantified_vars.update(variables)
        self.quants.append((quantifier, variables))

    def append_quant_sets(self, sets) -> None:
        """
        Add levels in order with :meth:`append_quant_set`.

        :param sets: iterable of (quantifier, variables) pairs. A faulty pair
            stops the call; the levels before it stay.
        """
        for quantifier, variables in sets:
            self.append_quant_set(quantifier, variables)

    def copy(self) -> "QCNF":
        """
        :return: an independent copy with its own pool, matrix and levels.
        """
        qcnf = QCNF()
        qcnf._matrix = self._matrix.copy()
        qcnf._header = deepcopy(self._header)
        qcnf.var_manager = self.var_manager.copy()
        qcnf.quants = deepcopy(self.quants)
        qcnf.quantified_vars = self.quantified_vars.copy()
        return qcnf

    def _write_dimacs(self, stream=_STDOUT):
        printer = NewLineStreamer(stream)
        _print_comments(printer, self._header)
        printer.print("p cnf %d %d" % (self.max_var(), self.num_clauses()))
        for quantifier, variables in self.quants:
            printer.print(str(quantifier) + " " + " ".join(str(var) for var in variables) + " 0")
        for clause in self._matrix.clauses:
            printer.print(" ".join(str(lit) for lit in clause) + " 0")

    def filter_quantifier(self, f_quantifier):
        """
        :param f_quantifier: :attr:`E` or :attr:`A`.
        :return: copies of the variable lists of the levels with that
            quantifier, in prefix order.
        """
        return [list(variables) for quantifier, variables in self.quants if quantifier == f_quantifier]
