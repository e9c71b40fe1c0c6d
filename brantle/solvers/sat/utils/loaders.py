"""
Readers of the output of outside SAT and MaxSAT solvers written in the
solver-competition style (``s`` status line, ``o`` cost lines, ``v`` model
lines), and the check of a reported model against a formula.

.. code-block:: python

    >>> from brantle.solvers.sat.utils import load_maxsat_output
    >>> out = load_maxsat_output("solver.out", "standard")
    >>> out.sat, out.cost
    ('OPTIMUM', 3)
    >>> out.verify_on(wcnf)
    True
"""

from typing import List, NamedTuple, Optional

from brantle.formulas import WCNF
from brantle.internalutils import general_parser


class SatSolverOutput(NamedTuple):
    """
    What a SAT solver reported.

    ``model`` is the printed model as DIMACS literals (None without ``v``
    lines; a model whose closing 0 is missing is returned as read so far);
    ``sat`` is the status word of the last ``s`` line as written, such as
    ``"SATISFIABLE"``, or None.
    """

    model: Optional[List[int]]
    sat: Optional[str]

    def verify_on(self, formula):
        """
        Check the reported model on ``formula`` (a :class:`CNF`, or a
        :class:`WCNF` whose hard clauses are checked).

        :return: True or False; an output without a model is True.
        """
        return _verify(self.model, formula)


class MaxSatSolverOutput(NamedTuple):
    """
    What a MaxSAT solver reported: ``model`` and ``sat`` as in
    :class:`SatSolverOutput`, and ``cost``, the value of the last ``o`` line
    (None when there is none).
    """

    model: Optional[List[int]]
    sat: Optional[str]
    cost: Optional[int]

    def verify_on(self, formula):
        """
        Check the reported model on ``formula`` and, when a cost was
        reported, that the model has that cost.

        :return: True or False; an output without a model is True only when
            it reports no cost either.
        """
        return _verify(self.model, formula, self.cost)


def load_sat_output(path, model_format):
    """
    Read the output file of a SAT solver.

    :param path: the output file.
    :param model_format: ``"standard"`` (signed literals ended by 0, over one
        or more ``v`` lines), ``"binary"`` (one ``1``/``0`` character per
        variable) or ``"auto"`` (decided line by line).
    :return: a :class:`SatSolverOutput`.
    :raises ValueError: for an unknown model format.
    :raises KeyError: for the model format None, which reads no model.
    """
    # Imported here: the running package is heavy and only needed once an
    # output is actually read.
    from brantle.running import ParsingInfo

    info = ParsingInfo.from_template(output_format="sat", model_format=model_format)
    parsed = general_parser(path, info)
    return SatSolverOutput(parsed["model"], parsed["sat"])


def load_maxsat_output(path, model_format):
    """
    Read the output file of a MaxSAT solver; as :func:`load_sat_output`,
    and the cost of the last ``o`` line as well.

    :return: a :class:`MaxSatSolverOutput`.
    """
    from brantle.running import ParsingInfo

    info = ParsingInfo.from_template(output_format="maxsat", model_format=model_format)
    parsed = general_parser(path, info)
    return MaxSatSolverOutput(parsed["model"], parsed["sat"], parsed["cost"])


def _is_contradictory(model):
    seen = set()
    for lit in model:
        if lit == 0 or -lit in seen:
            return True
        seen.add(lit)
    return False


def _verify(model, formula, cost=None):
    """
    Check a reported model (and cost) against a formula.

    :param model: list of literals, or None when the solver printed none.
    :param formula: a :class:`WCNF` (its hard clauses are checked) or a
        formula with a ``satisfied`` method, such as a :class:`CNF`.
    :param cost: the reported cost, or None.
    :return: True when the model satisfies the formula (every clause decided
        true) and, with a cost, has that cost; False otherwise. A model
        holding 0 or both signs of a variable is False. Without a model the
        answer is True only when no cost is given.
    """
    if model is None:
        return cost is None
    # Solver output is untrusted: a 0 or a variable of both signs would
    # otherwise satisfy every clause or make the cost computation raise.
    if _is_contradictory(model):
        return False
    if isinstance(formula, WCNF):
        verdict = formula.feasible(model)
    else:
        verdict = formula.satisfied(model)
    if not verdict:
        return False
    if cost is None:
        return True
    # Repeats of a literal are harmless, but the cost computation refuses them.
    return formula.cost(list(dict.fromkeys(model))) == cost
