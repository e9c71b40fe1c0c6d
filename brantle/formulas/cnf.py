"""
Formulas in conjunctive normal form.

.. code-block:: python

    >>> from brantle.formulas import CNF
    >>> cnf = CNF()
    >>> cnf.add_clauses([[1, -2], [2, 3]])
    >>> cnf.add_comment('example')
    >>> print(cnf)
    c example
    p cnf 3 2
    1 -2 0
    2 3 0
    >>> cnf.satisfied([1, 2])
    True
"""

from copy import deepcopy
from typing import List

from .absformula import _STDOUT, AbsFormula, CNFException, NewLineStreamer, _print_comments

__all__ = ["CNF", "CNFException"]


class CNF(AbsFormula):
    """
    A formula in conjunctive normal form: an ordered list of clauses over the
    variables of a pool.

    :param var_manager: the variable pool (default: a new one); a given pool
        is shared with its other holders.

    :ivar clauses: the list of clauses, each a list of non-zero integers. It
        may be replaced by assignment; clauses assigned that way are not
        checked.
    """

    ftype = "cnf"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.clauses = []

    def num_clauses(self) -> int:
        """
        :return: the number of clauses.
        """
        return len(self.clauses)

    def satisfied(self, model: List[int]) -> bool:
        """
        Evaluate the formula under a possibly partial assignment.

        :param model: the literals assigned true.
        :return: True if every clause has a true literal, False if some clause
            has only false literals, None otherwise.

        .. code-block:: python

            >>> cnf = CNF()
            >>> cnf.add_clauses([[1, 2, 3], [-1, -2], [-1, -3], [-2, -3]])
            >>> cnf.satisfied([-1, -2, 3]), cnf.satisfied([-1, 2, 3]), cnf.satisfied([-1])
            (True, False, None)
        """
        return AbsFormula._verify(self.clauses, model)

    def copy(self) -> "CNF":
        """
        :return: an independent copy: clauses, comments and its own copy of the
            pool. The source keeps its pool (shared or not).
        """
        cnf = CNF()
        cnf.clauses = deepcopy(self.clauses)
        cnf._header = deepcopy(self._header)
        cnf.var_manager = deepcopy(self.var_manager)
        return cnf

    def add_clauses(self, clauses: List[List[int]]) -> None:
        """
        Add clauses one by one with :meth:`add_clause`.

        A faulty clause stops the call; the clauses before it stay added.
        """
        for clause in clauses:
            self.add_clause(clause)

    def add_clause(self, clause: List[int]) -> None:
        """
        Add one clause.

        Modelling atoms and their negations are turned into literals of the
        pool (unknown atoms are registered), and the pool's highest id is
        raised to cover the clause. The formula stores its own copy.

        :param clause: a non-empty list of literals.
        :raises CNFException: for an empty clause or a variable 0.
        :raises ValueError: for a value that is not a literal.
        """
        clause = self._get_lit_clause(clause)
        self._extend_vars_literals(clause)
        self._add_clause(clause)

    def _add_clause(self, clause):
        self.clauses.append(clause)

    def _write_dimacs(self, stream=_STDOUT):
        printer = NewLineStreamer(stream)
        _print_comments(printer, self._header)
        printer.print("p cnf %d %d" % (self.max_var(), self.num_clauses()))
        for clause in self.clauses:
            printer.print(" ".join(str(lit) for lit in clause) + " 0")

    def shuffle(
        self,
        vars: bool = True,
        clauses: bool = True,
        literals: bool = True,
        polarity: bool = True,
        seed: int = None,
    ) -> None:
        """
        Rename, flip, and reorder the formula in place.

        Each step is random when its argument is True, follows an explicit
        list when one is given, and is skipped when the argument is false.

        :param vars: True for a random permutation of the variables, or a list
            whose entry ``i`` is the new name of variable ``i + 1`` (a
            permutation of 1 to ``max_var()``). False leaves the variables,
            their polarities and literal order alone.
        :param clauses: True for a random clause order, or a list whose entry
            ``i`` is the index of the clause that moves to position ``i``.
        :param literals: shuffle the literals inside each clause (only when the
            variables are renamed).
        :param polarity: True for a random sign per variable, or a list of -1
            and 1, one per variable.
        :param seed: seed of a private generator; None uses the shared
            generator of the ``random`` module.
        :raises ValueError: for explicit lists of the wrong length or content.

        .. code-block:: python

            >>> cnf = CNF()
            >>> cnf.add_clauses([[1, -2], [3]])
            >>> cnf.shuffle(vars=[2, 3, 1], polarity=[1, -1, 1], literals=False, clauses=[1, 0])
            >>> cnf.clauses
            [[1], [2, 3]]
        """
        rnd = self._gen_rnd(seed)
        if vars:
            mapping = self._gen_shuffle_vars(vars, polarity, rnd)
            for clause in self.clauses:
                self._shuffle_vars(clause, mapping, literals, rnd)
        if clauses:
            self.clauses = self._shuffle_clauses(self.clauses, clauses, rnd)

    def statistics(self) -> dict:
        """
        Describe the clauses.

        :return: a dictionary with

            - ``n_vars``: number of distinct variables that occur;
            - ``max_var``: highest id of the pool;
            - ``n_clauses``: number of clauses;
            - ``clauses_by_size``: (size, count) pairs, ascending by size;
            - ``frequency``: (var, positive, negative) occurrence counts,
              ascending by variable, for each variable that occurs;
            - ``n_lits``: total number of literal occurrences.

        .. code-block:: python

            >>> cnf = CNF()
            >>> cnf.add_clauses([[2, 3, 8], [10, 3, 1]])
            >>> cnf.statistics()['frequency']
            [(1, 1, 0), (2, 1, 0), (3, 2, 0), (8, 1, 0), (10, 1, 0)]
        """
        frequency = self._get_frequency()
        return {
            "n_vars": len(frequency),
            "max_var": self.max_var(),
            "n_clauses": self.num_clauses(),
            "clauses_by_size": self._get_clauses_by_size(),
            "frequency": frequency,
            "n_lits": self._get_num_literals(frequency),
        }

    def _get_frequency(self):
        table = [None] * self.max_var()
        for clause in self.clauses:
            for lit in clause:
                slot = abs(lit) - 1
                # Slot -1 (a literal 0) must not wrap around to the last variable.
                if not 0 <= slot < len(table):
                    raise AssertionError
                pos, neg = table[slot] or (0, 0)
                if lit < 0:
                    neg += 1
                else:
                    pos += 1
                table[slot] = (pos, neg)
        return [(slot + 1, counts[0], counts[1]) for slot, counts in enumerate(table) if counts]

    def _get_clauses_by_size(self):
        sizes = {}
        for clause in self.clauses:
            sizes[len(clause)] = sizes.get(len(clause), 0) + 1
        return sorted(sizes.items(), key=lambda item: item[0])

    def _get_num_literals(self, frequency):
        total = 0
        for _, pos, neg in frequency:
            total += pos
            total += neg
        return total
