"""The modelling problem: a conjunction of Boolean constraints, written as
CNF on demand."""

from brantle.formulas import CNF
from brantle.modelling.expressions import *  # noqa: F401,F403
from brantle.modelling.expressions import And, AtomVariable, Bool, Expression
from brantle.modelling.translators import (
    CNFPlusToCNFTranslator,
    CNFPlusTranslator,
    ImplicationTranslator,
)


class Problem:
    """
    A general class to represent problems that can be solved or manipulated.

    It assumes the conjunction of expressions.

    :param expr: a first constraint (a fully Boolean expression), optional.
    :param name: a display name, optional; :meth:`represent` gives it.

    :ivar mapping: variable name -> ``Bool`` object, in the order the
        variables were met; this order numbers them in :meth:`to_cnf_dimacs`.
    :ivar constraints: the constraints, in the order they were added.
    :ivar name: the display name, or None.

    .. code-block:: python

        >>> from brantle.modelling import Bool, Problem
        >>> a, b, c = Bool('a'), Bool('b'), Bool('c')
        >>> p = Problem((a & b) | c)
        >>> list(p.mapping)
        ['c', 'a', 'b']
        >>> cnf = p.to_cnf_dimacs()
        >>> cnf.var_manager.mapping['c']
        1
    """

    def __init__(self, expr=None, name=None):
        self.mapping = {}
        self.constraints = []
        self.name = name
        if expr is not None:
            self.add_constr(expr)

    def add_var(self, var):
        """
        Register a variable under its name.

        A variable of a name already present replaces the stored object and
        keeps its position.

        :param var: a ``Bool``.
        :raises TypeError: if ``var`` is not a ``Bool``.
        """
        Problem._check_bool(var)
        self.mapping[var.name] = var

    def has_variable(self, variable):
        """
        :param variable: a variable (any ``AtomVariable``).
        :return: True when a variable of that name is registered.
        :raises TypeError: if ``variable`` is not a variable.
        """
        if not isinstance(variable, AtomVariable):
            raise TypeError("Expected variable to be a Variable object, but found " + str(type(variable)))
        return variable.name in self.mapping

    @staticmethod
    def _check_bool(var):
        if not isinstance(var, Bool):
            raise TypeError("Expected variable to be a Bool object, but found " + str(type(var)))

    @staticmethod
    def _as_constr(constr):
        if not isinstance(constr, Expression):
            raise TypeError("Expected constraint to be an Expression object, but found " + str(type(constr)))
        return constr

    def evaluate(self, interpretation):
        """
        Value of the conjunction of the constraints.

        :param interpretation: variable name -> truth value.
        :return: True when every constraint holds (also without constraints).
        :raises KeyError: for a variable the interpretation does not assign.
        """
        return And(*self.constraints).evaluate(interpretation)

    def add_constr(self, constraint):
        """
        Add a constraint and register its variables.

        The variables enter :attr:`mapping` breadth first: the constraint's
        own operands, then theirs, level by level.

        :param constraint: a fully Boolean expression (pseudo-Boolean
            comparisons included).
        :return: ``constraint`` itself.
        :raises TypeError: if it is not an expression, or holds a variable
            that is not a ``Bool``; the problem is unchanged then.
        :raises ValueError: if it is not fully Boolean.
        """
        if not isinstance(constraint, Expression):
            raise TypeError("Expected constraint to be an Expression object, but found " + str(type(constraint)))
        if not constraint.is_fully_boolean():
            raise ValueError("Expected constraint to be fully boolean, but found " + str(constraint))
        constraint = Problem._as_constr(constraint)

        variables = [node for node in constraint.rec_list_operands() if isinstance(node, AtomVariable)]
        if isinstance(constraint, AtomVariable):
            variables.append(constraint)
        # Every variable is checked before anything is stored, so a refused
        # constraint (an Int inside a comparison) leaves no trace behind.
        for var in variables:
            Problem._check_bool(var)

        self.constraints.append(constraint)
        for var in variables:
            self.add_var(var)
        return constraint

    def to_cnf_dimacs(self):
        """
        Translate the problem into a new formula.

        The problem's variables take the ids 1 to n in :attr:`mapping`
        order, also those that no clause uses; auxiliary variables come
        after them. When the pool knows the constants ``Bool.TRUE`` and
        ``Bool.FALSE``, unit clauses fix them (true first).

        :return: a new ``CNF``; its ``decode_dimacs`` turns a model back
            into named literals.
        """
        exprs = ImplicationTranslator(self.constraints).encode()
        exprs = CNFPlusTranslator(exprs).encode()

        cnf = CNF()
        for var in self.mapping.values():
            cnf.var_manager.add_var(var)

        cnf_formula = CNFPlusToCNFTranslator(cnf, exprs).encode()

        try:
            true_lit = cnf.var_manager.get_lit(Bool.TRUE, insert=False)
            cnf_formula.add_clause([true_lit])
        except KeyError:
            pass
        try:
            false_lit = cnf.var_manager.get_lit(Bool.FALSE, insert=False)
            cnf_formula.add_clause([-false_lit])
        except KeyError:
            pass
        return cnf_formula

    def represent(self):
        """
        :return: the name when there is one (returned as stored); otherwise
            the text of the only constraint, or of the conjunction of all.
        """
        if self.name is not None:
            return self.name
        if len(self.constraints) == 1:
            return self.constraints[0].represent()
        constraints = list(self.constraints)
        return And(*constraints).represent()

    def __repr__(self):
        return "<Problem\nMapping: " + str(self.mapping) + "\nConstraints: " + str(self.constraints) + ">"
