"""
Unit propagation under assumptions, and chains of simplification steps.

Propagation is left to the ``Glucose41`` solver plug-in, so importing this
module fails with ``ImportError`` when that plug-in is not on the solver
search path.

.. code-block:: python

    >>> from brantle.formulas import CNF
    >>> from brantle.formulas.preprocessors import PreProcessor
    >>> cnf = CNF()
    >>> cnf.add_clauses([[1, 2], [-1, 3], [-3, 4, 5]])
    >>> pre = PreProcessor(cnf)
    >>> pre.propagate([1])
    >>> pre.process().clauses
    [[1, 2], [4, 5]]
"""

from brantle.solvers.sat import Glucose41
from brantle.formulas import CNF

__all__ = ["PreProcessor", "propagate"]


def propagate(formula, assumptions):
    """
    Simplify a formula by unit propagation under assumptions.

    Clauses satisfied by the propagated literals are dropped and false
    literals are removed from the others. The assumption literals themselves
    are not used for the reduction, only what they imply.

    :param formula: an object with a ``clauses`` list, such as a :class:`CNF`;
        it is not changed.
    :param assumptions: list of integer literals.
    :return: False if propagation finds a conflict, True if every clause is
        satisfied, otherwise a new :class:`CNF` with the remaining clauses.
    """
    solver = Glucose41()
    solver.add_clauses(formula.clauses)
    sat, propagated = solver.propagate(assumptions)
    if not sat:
        return False
    propagated = set(propagated)
    result = CNF()
    added = False
    for clause in formula.clauses:
        reduced = _propagate_clause(clause, propagated)
        if reduced is None:
            continue
        if not reduced:
            raise AssertionError
        result.add_clause(reduced)
        added = True
    if not added:
        return True
    return result


def _propagate_clause(clause, propagated):
    # None marks a satisfied clause; otherwise the literals not yet false.
    remaining = []
    for lit in clause:
        if lit in propagated:
            return None
        if -lit not in propagated:
            remaining.append(lit)
    return remaining


class PreProcessor:
    """
    A chain of simplification steps over a formula.

    Each step is called with the formula that the step before it returned
    (the first with the stored formula). A step that returns a bool ends the
    chain with that answer. Nothing runs before :meth:`process`.

    :param formula: the input formula; it is not changed by the steps that
        this module offers.
    """

    def __init__(self, formula):
        self.formula = formula
        self.steps = []

    def add_call(self, fn, args, kwargs):
        """
        Add a step: ``fn(formula, *args, **kwargs)``.

        :param fn: callable that takes the current formula first.
        :param args: further positional arguments.
        :param kwargs: keyword arguments.
        """
        self.steps.append((fn, args, kwargs))

    @staticmethod
    def call_step(step, formula):
        """
        Run one step on ``formula``.

        :param step: the triple (fn, args, kwargs).
        :return: what the step returns.
        """
        fn, args, kwargs = step
        return fn(formula, *args, **kwargs)

    def propagate(self, assumptions):
        """
        Add a unit-propagation step under ``assumptions`` (see :func:`propagate`).
        """
        self.add_call(propagate, [assumptions], {})

    def process(self):
        """
        Run every step from the stored formula.

        :return: the first bool that a step returns, otherwise the last step's
            result (the stored formula itself when there are no steps).
        """
        current = self.formula
        for step in self.steps:
            current = self.call_step(step, current)
            if isinstance(current, bool):
                return current
        return current
