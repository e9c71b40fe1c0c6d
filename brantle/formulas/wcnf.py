"""
Weighted CNF formulas for MaxSAT.

A :class:`WCNF` holds hard clauses, which every solution must satisfy, and
soft clauses with positive weights, each of which costs its weight when an
assignment leaves it unsatisfied.

.. code-block:: python

    >>> from brantle.formulas import WCNF
    >>> w = WCNF()
    >>> w.add_clause([1, 2, 3])
    >>> w.add_clauses([[-1], [-2], [-3]], 1)
    >>> w.cost([1, 2])
    3
    >>> print(w)
    p wcnf 3 4 4
    4 1 2 3 0
    1 -1 0
    1 -2 0
    1 -3 0
"""

import copy
import sys
from typing import IO, List, Optional, Union

from .absformula import AbsFormula, CNFException, NewLineStreamer, _print_comments


class WCNFException(Exception):
    """Invalid WCNF operation."""


# The two text forms the writer knows; kept in this order because the list
# itself appears in the error message.
_FORMATS = ["classic", "simplified"]


def _check_format(format) -> None:
    """Refuse an unknown output format before anything is opened or written."""
    if format not in _FORMATS:
        raise ValueError("Unexpected format for write_dimacs " + str(format)
                         + ".Expected options are: " + str(_FORMATS))


class WCNF(AbsFormula):
    """
    Weighted CNF formula: hard clauses plus soft clauses with weights.

    A clause is a list of non-zero int literals (or modelling ``Bool`` atoms
    and their negations, which are turned into variable ids of the formula's
    pool).  The weight :attr:`INF_WEIGHT` (0) marks a hard clause and is the
    default weight of :meth:`add_clause` and :meth:`add_clauses`.

    :param var_manager: the variable pool to use; a new empty pool when None.
        Formulas built on the same pool share its variables.

    Fields:

    * ``hard_clauses``: list of clauses, in the order added;
    * ``soft_clauses``: list of ``(weight, clause)`` tuples, in the order added.
    """

    INF_WEIGHT = 0

    def __init__(self, var_manager=None):
        super().__init__(var_manager)
        self.hard_clauses = []
        self.soft_clauses = []
        self._sum_soft_weights = 0

    def sum_soft_weights(self) -> Union[int, float]:
        """
        :return: the sum of the weights of the soft clauses added so far.
        """
        return self._sum_soft_weights

    def num_clauses(self) -> int:
        """
        :return: the number of hard clauses plus the number of soft clauses.
        """
        return len(self.hard_clauses) + len(self.soft_clauses)

    def top_weight(self) -> Union[int, float]:
        """
        :return: the sum of the soft weights plus one, the weight given to
            hard clauses in the classic DIMACS format.
        """
        return self._sum_soft_weights + 1

    def feasible(self, model: List[int]) -> Optional[bool]:
        """
        Checks an assignment against the hard clauses only.

        :param model: iterable of literals, possibly partial.
        :return: False when some hard clause is falsified, else None when some
            hard clause is undecided, else True.

        .. code-block:: python

            >>> w = WCNF()
            >>> w.add_clauses([[1, 2, 3], [-1, -2]])
            >>> w.feasible([-1, 2])
            True
            >>> w.feasible([3])
            >>> w.feasible([1, 2])
            False
        """
        return AbsFormula._verify(self.hard_clauses, model)

    def copy(self) -> 'WCNF':
        """
        :return: an independent copy of the formula, with its own clause
            lists, comments and variable pool (a pool the source shares with
            other formulas is not shared by the copy).
        """
        other = WCNF()
        other.soft_clauses = copy.deepcopy(self.soft_clauses)
        other.hard_clauses = copy.deepcopy(self.hard_clauses)
        other._header = copy.deepcopy(self._header)
        other._sum_soft_weights = self._sum_soft_weights
        other.var_manager = copy.deepcopy(self.var_manager)
        return other

    def add_clause(self, clause: List[int], weight: int = INF_WEIGHT) -> None:
        """
        Adds one clause.

        :param clause: the literals of the clause.
        :param weight: 0 (:attr:`INF_WEIGHT`) for a hard clause, a positive
            int or float for a soft one.
        :raises CNFException: for an empty clause or a literal 0.
        :raises WCNFException: for a negative weight.

        .. code-block:: python

            >>> w = WCNF()
            >>> w.add_clause([1, 2])
            >>> w.add_clause([-1], 2.5)
            >>> w.hard_clauses, w.soft_clauses
            ([[1, 2]], [(2.5, [-1])])
        """
        literals = self._get_lit_clause(clause)
        self._extend_vars_literals(literals)
        self._add_clause(literals, weight)

    def add_clauses(self, clauses: List[List[int]], weight: int = INF_WEIGHT) -> None:
        """
        Adds every clause of ``clauses`` with the same weight, in order.
        Stops at the first clause refused; the clauses before it stay added.

        :param clauses: list of clauses.
        :param weight: as in :meth:`add_clause`.
        """
        for c in clauses:
            self.add_clause(c, weight)

    def _add_clause(self, literals, weight) -> None:
        # Equality, not identity: 0.0 is hard as well.
        if weight == WCNF.INF_WEIGHT:
            self.hard_clauses.append(literals)
        elif weight > 0:
            self.soft_clauses.append((weight, literals))
            self._sum_soft_weights += weight
        else:
            # Also reached by NaN, which is neither equal to nor above 0.
            raise WCNFException("Unexpected negative weight while adding clauses")

    @staticmethod
    def _check_weight(weight) -> None:
        if weight <= 0:
            raise CNFException("Soft clause weight can not be under 1.")

    def cost(self, assignment: List[int], inverse: bool = False) -> Union[int, float]:
        """
        The weight of the soft clauses that an assignment does not satisfy.
        A soft clause left undecided by a partial assignment counts as
        unsatisfied; literals of variables above :meth:`max_var` are ignored.

        :param assignment: list of literals.
        :param inverse: when True, return the weight of the satisfied soft
            clauses instead.
        :raises ValueError: for a literal 0 or two literals of one variable.

        .. code-block:: python

            >>> w = WCNF()
            >>> w.add_clause([1, 2, 3])
            >>> w.add_clauses([[-1], [-2], [-3]], 1)
            >>> w.cost([1, -2])
            2
            >>> w.cost([1, -2], inverse=True)
            1
        """
        if not assignment:
            return 0 if inverse else self._sum_soft_weights
        dense = self._get_ordered_interpretation(assignment)
        unsat = self._cost_full_interpretation(dense)
        if inverse:
            return self._sum_soft_weights - unsat
        return unsat

    def _get_ordered_interpretation(self, interpret):
        dense = [None] * self.max_var()
        for lit in interpret:
            var = abs(lit)
            if var == 0:
                raise ValueError("Unexpected variable 0 in model while getting the cost")
            if var > self.max_var():
                continue
            if dense[var - 1] is not None:
                raise ValueError("Found literals {} and {} while getting the cost"
                                 .format(lit, dense[var - 1]))
            dense[var - 1] = lit
        return dense

    def _cost_full_interpretation(self, assignment):
        total = 0
        for weight, clause in self.soft_clauses:
            if not self._satisfied_clause(clause, assignment):
                total += weight
        return total

    @staticmethod
    def _satisfied_clause(clause, assignment) -> bool:
        for lit in clause:
            if assignment[abs(lit) - 1] == lit:
                return True
        return False

    def shuffle(self, vars: bool = True, soft_clauses: bool = True,
                hard_clauses: bool = True, literals: bool = True,
                polarity: bool = True, seed: int = None) -> None:
        """
        Rewrites the formula in place into a variant of the same shape.
        Weights stay with their clauses; the sum of the weights, the number
        of clauses and :meth:`max_var` do not change. With a seed the result
        is reproducible.

        :param vars: rename the variables by a random permutation when True,
            by the given list of new variables when a list, not at all when
            False (``literals`` and ``polarity`` then have no effect).
        :param soft_clauses: reorder the soft clauses randomly when True, by
            the given list of indices when a list.
        :param hard_clauses: the same for the hard clauses.
        :param literals: shuffle the literals inside every clause.
        :param polarity: flip the sign of each variable at random when True,
            apply the given list of -1/1 signs when a list.
        :param seed: seed of a private random generator; None uses the
            module-level generator of :mod:`random`.
        """
        rnd = self._gen_rnd(seed)
        if vars:
            mapping = self._gen_shuffle_vars(vars, polarity, rnd)
            for _, clause in self.soft_clauses:
                self._shuffle_vars(clause, mapping, literals, rnd)
            for clause in self.hard_clauses:
                self._shuffle_vars(clause, mapping, literals, rnd)
        if soft_clauses:
            self.soft_clauses = self._shuffle_clauses(self.soft_clauses, soft_clauses, rnd)
        if hard_clauses:
            self.hard_clauses = self._shuffle_clauses(self.hard_clauses, hard_clauses, rnd)

    def write_dimacs(self, stream: IO = sys.stdout, format="classic") -> None:
        """
        Writes the formula as DIMACS WCNF text, ended by a line break.

        :param stream: writable text stream; standard output by default.
        :param format: "classic" (problem line, hard clauses carry the top
            weight) or "simplified" (no problem line, hard clauses marked
            with "h").
        :raises ValueError: for any other format, before anything is written.
        """
        self._write_dimacs(stream=stream, format=format)
        print("", file=stream)

    def write_dimacs_file(self, file_path: str, format="classic") -> None:
        """
        Writes the formula as DIMACS WCNF text into a file, replacing its
        contents.

        :param file_path: path of the file.
        :param format: "classic" or "simplified", as in :meth:`write_dimacs`.
        :raises ValueError: for any other format; the file is then left
            untouched.
        """
        # Checked before opening: "w+" would already have emptied the file.
        _check_format(format)
        with open(file_path, "w+") as f:
            self.write_dimacs(f, format=format)

    def _write_dimacs(self, stream=sys.stdout, format="classic"):
        _check_format(format)
        out = NewLineStreamer(stream)
        _print_comments(out, self._header)
        if format == "classic":
            hard_weight = self.top_weight()
            out.print("p wcnf", self.max_var(), self.num_clauses(), hard_weight)
        else:
            hard_weight = "h"
        for clause in self.hard_clauses:
            out.print(hard_weight, " ".join(str(lit) for lit in clause), "0")
        for weight, clause in self.soft_clauses:
            out.print(weight, " ".join(str(lit) for lit in clause), "0")
