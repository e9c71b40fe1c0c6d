"""
Tools over finished expressions: :class:`TruthTable`, the truth table of
problems printed as a text table, and :func:`resolve`, the resolution rule on
clauses of modelling literals.

The module also carries every public name of
:mod:`brantle.modelling.expressions`, so the node classes can be imported
from here as well.
"""

import itertools

from tabulate import tabulate

from brantle.modelling.expressions import *  # noqa: F401,F403
from brantle.modelling.expressions import AtomVariable, Not
from brantle.modelling.problem import Problem


class TruthTable:
    """
    Truth table of one or more problems over their variables.

    Each problem gets one column with its value (1 or 0) under every
    assignment of the variable columns; a variable shared by several
    problems (by name) gets one column.

    :param problems: the problems (:class:`Problem` objects).
    :raises ValueError: if an argument is not a :class:`Problem`.

    .. code-block:: python

        >>> from brantle.modelling import Bool, Problem, TruthTable
        >>> a, b = Bool('a'), Bool('b')
        >>> TruthTable(Problem(a | b)).print()
        | a | b | a | b |
        +---+---+-------+
        | 0 | 0 |   0   |
        | 0 | 1 |   1   |
        | 1 | 0 |   1   |
        | 1 | 1 |   1   |
    """

    def __init__(self, *problems: "Problem"):
        self.problems = list(problems)
        self._verify_types()

    def add_problem(self, problem: "Problem"):
        """
        Add one more problem (one more column).

        :param problem: a :class:`Problem`.
        :raises ValueError: if ``problem`` is not a :class:`Problem`; the
            table is unchanged then.
        """
        # Checked before it goes in: a refused entry must not stay behind
        # and break every later printout.
        if not isinstance(problem, Problem):
            raise ValueError("Unexpected type " + str(type(problem)))
        self.problems.append(problem)

    def print(self, variable_order=None):
        """
        Print the table on standard output.

        :param variable_order: variables whose columns come first, in this
            order; the remaining variables of the problems follow in the
            order the problems register them.
        :raises ValueError: for an entry of ``variable_order`` that is not
            a variable, or a variable named twice in it.
        """
        if variable_order is None:
            variable_order = []
        print(self._truth_table(variable_order=variable_order))

    def _truth_table(self, variable_order=None):
        if variable_order is None:
            variable_order = []

        all_vars = {}
        for problem in self.problems:
            for name, var in problem.mapping.items():
                if name in all_vars and not all_vars[name].exactly_equals(var):
                    raise ValueError("Internal Error. Expected formula manipulation to be exactly equal")
                all_vars[name] = var

        header = []
        variables = []
        seen_vars = set()
        for var in variable_order:
            if not isinstance(var, AtomVariable):
                raise ValueError("Expected Variable not type " + str(type(var)))
            name = var.name
            if name in seen_vars:
                raise ValueError("Repeated variable " + name + " found in variable_order")
            header.append(name)
            variables.append(name)
            seen_vars.add(name)

        for name in all_vars:
            if name is None or name in seen_vars:
                continue
            header.append(name)
            variables.append(name)

        for problem in self.problems:
            header.append(problem.represent())

        rows = [header]
        for bin_interp in itertools.product([False, True], repeat=len(variables)):
            interp = {name: value for name, value in zip(variables, bin_interp)}
            row = [1 if value else 0 for value in bin_interp]
            for problem in self.problems:
                truth_value = problem.evaluate(interp)
                row.append(1 if truth_value else 0)
            rows.append(row)

        table = tabulate(rows, headers="firstrow", tablefmt="pretty")
        lines = table.split("\n")
        return "\n".join(lines[1:-1])

    def _verify_types(self):
        for problem in self.problems:
            if not isinstance(problem, Problem):
                raise ValueError("Unexpected type " + str(type(problem)))


def _check_clause(clause):
    if not isinstance(clause, list):
        raise ValueError("Not a clause (not a list)")
    for lit in clause:
        if not lit.is_literal():
            raise ValueError("Not in clausal form")


def _check_tautology(c):
    if _is_tautology(c):
        raise ValueError("Tautologies are not allowed as clauses")


def _is_tautology(c):
    for i, lit in enumerate(c):
        next_range = c[i + 1:]
        if _find_negation(lit, next_range) is not None:
            return True
    return False


def _find_negation(l1, c):
    for i, l2 in enumerate(c):
        if Not(l1).exactly_equals(l2):
            return i
        if Not(l2).exactly_equals(l1):
            return i
    return None


def _has_equals(l1, c):
    for l2 in c:
        if l1.exactly_equals(l2):
            return True
    return False


def _without_repeats(c):
    unique = []
    for lit in c:
        if not _has_equals(lit, unique):
            unique.append(lit)
    return unique


def resolve(c1, c2):
    """
    Resolvent of two clauses of modelling literals.

    A clause is a list of literals (``Bool`` variables or ``Not`` over one)
    and stands for the set of its literals: a repeated literal counts once.

    :param c1: first clause.
    :param c2: second clause.
    :return: a new list: the literals of ``c1`` but the clashing one,
        followed by those of ``c2`` but its complement and those already
        present; the union of both when no literal clashes; None when two or
        more literals clash (the resolvent would be a tautology).
    :raises ValueError: "Not a clause (not a list)", "Not in clausal form"
        or "Tautologies are not allowed as clauses", checked on ``c1``
        first, then on ``c2``.

    .. code-block:: python

        >>> from brantle.modelling import Bool, resolve
        >>> a, b, c = Bool('a'), Bool('b'), Bool('c')
        >>> [str(lit) for lit in resolve([a, b], [~a, c])]
        ['b', 'c']
    """
    _check_clause(c1)
    _check_tautology(c1)
    _check_clause(c2)
    _check_tautology(c2)

    # Repeats are dropped first: otherwise a repeated clashing literal
    # would count as two clashes, and a repeated complement would survive
    # in the resolvent.
    c1 = _without_repeats(c1)
    c2 = _without_repeats(c2)

    resolved = []
    conflict = None
    for lit in c1:
        i = _find_negation(lit, c2)
        if i is None:
            resolved.append(lit)
        elif conflict is not None:
            return None
        else:
            conflict = i

    for i, lit in enumerate(c2):
        if i == conflict:
            continue
        if not _has_equals(lit, resolved):
            resolved.append(lit)
    return resolved
