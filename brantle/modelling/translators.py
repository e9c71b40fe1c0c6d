import collections
from typing import List, Union

from brantle.formulas import CNF
from brantle.encoders.pb import Encoder
from functools import singledispatchmethod

from brantle.modelling.expressions import *  # noqa: F401,F403


class ImplicationTranslator:
    """
    Removes implications (``If``) and equivalences (``Iff``) at every depth
    of a list of constraints, rewriting them with ``Not``, ``Or`` and ``And``.

    Every other node is rebuilt in kind over its translated operands; leaves
    are shared with the input, which is never modified.

    .. code-block:: python

        >>> a, b = Bool("a"), Bool("b")
        >>> print(ImplicationTranslator([If(a, b)]).encode()[0])
        ~a | b
    """

    def __init__(self, exprs: List[Expression]):
        self.exprs = exprs

    def encode(self) -> List[Expression]:
        """
        :return: one translated expression per constraint, in order.
        """
        result = []
        for expr in self.exprs:
            result.append(self._encode_expression(expr))
        return result

    @singledispatchmethod
    def _encode_expression(self, expr):
        # Only values that are not expressions get here: they pass unchanged.
        return expr

    @_encode_expression.register(Expression)
    def _general_encode(self, expr):
        cls = type(expr)
        operands = [self._encode_expression(op) for op in expr.list_operands()]
        return cls(*operands)

    @_encode_expression.register(Atom)
    def _base_encode(self, expr):
        return expr

    @_encode_expression.register(If)
    def _encode_if(self, expr):
        return self._encode_expression(Not(expr.left) | expr.right)

    @_encode_expression.register(Iff)
    def _encode_iff(self, expr):
        ops = expr.list_operands()
        if len(ops) == 2:
            a1, a2 = ops
            return self._encode_expression(And(If(a1, a2), If(a2, a1)))
        a1, rest = ops[0], ops[1:]
        # Chained equivalence nests to the right: a1 <-> (a2 <-> ...).
        forward = If(a1, Iff(*rest))
        backward = If(Iff(*rest), a1)
        return self._encode_expression(And(forward, backward))


class CNFPlusTranslator:
    """
    Rewrites constraints free of ``If`` and ``Iff`` into CNF+: flattened
    conjunctions and disjunctions, negations over variables only, and
    normalised pseudo-Boolean ``LessThan`` constraints (see :class:`PBNorm`).
    A comparison that always holds becomes ``Bool.TRUE``, one that never
    holds ``Bool.FALSE``.

    .. code-block:: python

        >>> x, y = Bool("x"), Bool("y")
        >>> print(CNFPlusTranslator([x + y >= 1]).encode()[0])
        ~x + ~y < 2
    """

    def __init__(self, exprs: List[Expression]):
        self.exprs = exprs
        self._to_reify = collections.defaultdict(lambda: 0)
        self._pb_expressions = collections.defaultdict(lambda: 0)

    def encode(self) -> List[Expression]:
        """
        :return: one CNF+ expression per constraint, in order.
        """
        result = []
        for expr in self.exprs:
            result.append(self._encode_expression(expr))
        return result

    def get_reify_registry(self):
        """:return: a copy of the reification registry (always empty)."""
        return dict(self._to_reify)

    def get_pb_registry(self):
        """:return: a copy of the pseudo-Boolean registry (always empty)."""
        return dict(self._pb_expressions)

    def _register_reify(self, expr):
        raise NotImplementedError("Not implemented yet")

    def _register_pb(self, expr):
        raise NotImplementedError("Not implemented yet")

    @singledispatchmethod
    def _encode_expression(self, expr):
        raise NotImplementedError("Expression " + str(type(expr)) + " not supported")

    @_encode_expression.register(And)
    def _encode_and(self, expr):
        operands = []
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if new_op.exactly_equals(Bool.TRUE):
                continue
            if new_op.exactly_equals(Bool.FALSE):
                return Bool.FALSE
            if isinstance(new_op, And):
                operands.extend(new_op.list_operands())
            else:
                operands.append(new_op)
        return And(*operands)

    @_encode_expression.register(Or)
    def _encode_or(self, expr):
        operands = []
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if isinstance(new_op, Or):
                operands.extend(new_op.list_operands())
            else:
                operands.append(new_op)
        return Or(*operands)

    @_encode_expression.register(Not)
    def _encode_not(self, expr):
        op = expr.operand
        if isinstance(op, Not):
            return self._encode_expression(op.operand)
        if isinstance(op, And):
            return self._encode_expression(Or(*[Not(o) for o in op.list_operands()]))
        if isinstance(op, Or):
            return self._encode_expression(And(*[Not(o) for o in op.list_operands()]))
        if isinstance(op, PseudoBooleanExpression):
            return self._encode_expression(op.negate())
        if isinstance(op, Bool):
            return expr
        raise ValueError("Unknown expression to apply negation: " + str(expr))

    @_encode_expression.register(Equality)
    def _encode_equality(self, expr):
        new_left = self._encode_expression(expr.left)
        new_right = self._encode_expression(expr.right)
        both = LessOrEqual(new_left, new_right) & GreaterOrEqual(new_left, new_right)
        return self._encode_expression(both)

    @_encode_expression.register(PseudoBooleanExpression)
    def _encode_pb(self, expr):
        return self._pb_normalization(self._process_pb(expr))

    def _process_pb(self, pb_expr):
        cls_ = type(pb_expr)
        new_left = self._encode_expression(pb_expr.left)
        new_right = self._encode_expression(pb_expr.right)
        return cls_(new_left, new_right)

    def _pb_normalization(self, pb_expr):
        new_pb = self._process_pb(pb_expr.to_less_than())
        new_pb = self._process_pb(PBNorm.order_sides(new_pb))
        new_pb = self._process_pb(PBNorm.remove_neg_coeffs(new_pb))
        new_pb = PBNorm.group_coeffs(new_pb)
        new_pb = PBNorm.sort_coeffs(new_pb)
        new_pb = PBNorm.trim_coeffs(new_pb)
        new_pb = PBNorm.simplify_coeffs(new_pb)
        # Falsity first: after trimming to a negative bound both tests can pass.
        if PBNorm.is_trivially_false(new_pb):
            return Bool.FALSE
        if PBNorm.is_trivially_true(new_pb):
            return Bool.TRUE
        return new_pb

    @_encode_expression.register(Add)
    def _encode_add(self, expr):
        new_operands = []
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if isinstance(new_op, (And, Or, PseudoBooleanExpression)):
                new_operands.append(new_op)
            elif isinstance(new_op, Add):
                new_operands.extend(new_op.list_operands())
            else:
                new_operands.append(new_op)
        return Add(*new_operands)

    @_encode_expression.register(Substract)
    def _encode_substract(self, expr):
        return self._encode_expression(Add(expr.left, -expr.right))

    @_encode_expression.register(Multiply)
    def _encode_multiply(self, expr):
        int_val = 1
        bool_val = None
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if isinstance(new_op, IntConstant):
                int_val = int_val * new_op.constant
            elif isinstance(new_op, (Bool, Not, Add, Substract, And, Or, PseudoBooleanExpression)):
                if bool_val is not None:
                    raise ValueError("Only one boolean literal is valid in the expression " + str(expr))
                bool_val = new_op
            elif isinstance(new_op, Multiply):
                op_int_val, op_bool_val = new_op.list_operands()
                if bool_val is not None:
                    raise ValueError("Only one boolean literal is valid in the expression " + str(expr))
                int_val = int_val * op_int_val.constant
                bool_val = op_bool_val
            else:
                raise ValueError("Unknown Multiply expression: " + str(expr))
        if bool_val is None:
            return IntConstant(int_val)
        if int_val == 1:
            return bool_val
        if isinstance(bool_val, Add):
            distributed = Add(*[Multiply(IntConstant(int_val), t) for t in bool_val.list_operands()])
            return self._encode_expression(distributed)
        return Multiply(IntConstant(int_val), bool_val)

    @_encode_expression.register(Minus)
    def _encode_minus(self, expr):
        op = expr.operand
        if isinstance(op, Minus):
            return self._encode_expression(op.operand)
        if isinstance(op, IntConstant):
            return IntConstant(-op.constant)
        if isinstance(op, (Bool, Not, And, Or, PseudoBooleanExpression)):
            return IntConstant(-1) * self._encode_expression(op)
        if isinstance(op, Multiply):
            operands = op.list_operands()
            return self._encode_expression(Multiply(-operands[0], *operands[1:]))
        raise ValueError("Unknown expression to apply Minus: " + str(expr))

    @_encode_expression.register(Atom)
    def _encode_as_is(self, expr):
        return expr


class PBNorm:
    """
    Normalisation steps of a pseudo-Boolean constraint written as
    ``LessThan(Add(terms...), IntConstant(bound))``: the weighted sum of the
    true terms is less than the bound. A term is a literal (weight 1) or a
    ``Multiply`` of an ``IntConstant`` coefficient and a literal; ``And``,
    ``Or`` and nested comparisons count as literals.

    Every step returns a new constraint and leaves its argument unchanged.
    """

    @staticmethod
    def order_sides(pb_expr):
        """
        Moves every variable term to the left side and sums every integer
        into the bound on the right.

        :raises ValueError: when a side is an integer variable, which is no
            term of a pseudo-Boolean constraint.
        """
        for side in (pb_expr.left, pb_expr.right):
            # A lone Int side has no terms and would silently vanish.
            if isinstance(side, AtomVariable) and not isinstance(side, Bool):
                raise ValueError(
                    "Unknown operand of type " + str(type(side)) + " '" + str(side)
                    + "' when normalizing the expression '" + str(pb_expr) + "'.")
        new_left = []
        new_right_vals = []
        for t in _list_pb_operands(pb_expr.left):
            if isinstance(t, IntConstant):
                new_right_vals.append(-t.constant)
            else:
                new_left.append(t)
        for t in _list_pb_operands(pb_expr.right):
            if isinstance(t, IntConstant):
                new_right_vals.append(t.constant)
            else:
                new_left.append(IntConstant(-1) * t)
        return LessThan(Add(*new_left), IntConstant(sum(new_right_vals)))

    @staticmethod
    def remove_neg_coeffs(pb_expr):
        """
        Turns every term c·x with c < 0 into |c|·~x, raising the bound by |c|.
        """
        new_left = []
        new_right_val = pb_expr.right.constant
        for t in _list_pb_operands(pb_expr.left):
            if isinstance(t, Multiply) and t.list_operands()[0].is_negative():
                int_op, bool_op = t.list_operands()
                new_left.append(Multiply(int_op.negate(), ~bool_op))
                new_right_val += abs(int_op.constant)
            else:
                new_left.append(t)
        return LessThan(Add(*new_left), IntConstant(new_right_val))

    @staticmethod
    def group_coeffs(pb_expr):
        """
        Group the coefficient of the LHS of a LessThan expression.

        :param pb_expr: LessThan expression to convert
        :type pb_expr: LessThan

        :return: A new instance of LessThan with the transformation applied
        :rtype: LessThan
        """

        def build_coeff(int_val, bool_val):
            if int_val == 1:
                return bool_val
            return IntConstant(int_val) * bool_val

        coeffs_dict = collections.defaultdict(int)
        for t in _list_pb_operands(pb_expr.left):
            if isinstance(t, (Bool, And, Or, PseudoBooleanExpression, Not)):
                coeffs_dict[ExactDictionaryComparator(t)] += 1
            elif isinstance(t, Multiply):
                int_val, bool_val = t.list_operands()
                coeffs_dict[ExactDictionaryComparator(bool_val)] += int_val.constant
            else:
                raise ValueError(
                    "Unknown operand of type " + str(type(t)) + " '" + str(t)
                    + "' when normalizing the expression '" + str(pb_expr) + "'.")

        free_coeffs = 0
        # Only values are written here, so walking the table while writing is safe.
        for key in coeffs_dict:
            expr = key.obj
            pos_key = ExactDictionaryComparator(expr.operand) if isinstance(expr, Not) else None
            if pos_key is not None and pos_key in coeffs_dict:
                neg_key = key
            else:
                neg_key = ExactDictionaryComparator(Not(expr))
                if neg_key not in coeffs_dict:
                    continue
                pos_key = key
            pos_val = coeffs_dict[pos_key]
            neg_val = coeffs_dict[neg_key]
            min_val = min(pos_val, neg_val)
            coeffs_dict[pos_key] = pos_val - min_val
            coeffs_dict[neg_key] = neg_val - min_val
            free_coeffs += min_val

        new_terms = [build_coeff(value, key.obj) for key, value in coeffs_dict.items() if value > 0]
        return LessThan(Add(*new_terms), IntConstant(pb_expr.right.constant - free_coeffs))

    @staticmethod
    def sort_coeffs(pb_expr):
        """
        Sorts the coefficients of the LHS of a LessThan expression in descending order.

        :param pb_expr: LessThan expression to convert
        :type pb_expr: LessThan

        :return: A new instance of LessThan with the transformation applied
        :rtype: LessThan
        """
        weights = _get_weights(pb_expr)
        operands = list(_list_pb_operands(pb_expr.left))
        # Keyed on the weight alone: nodes refuse to be compared.
        pairs = sorted(zip(weights, operands), key=lambda pair: pair[0], reverse=True)
        return LessThan(Add(*[term for _, term in pairs]), pb_expr.right)

    @staticmethod
    def trim_coeffs(pb_expr):
        """
        Trims all the coefficients in the LHS of a LessThan expression.

        All the coefficients greater than the bound are trimmed to the bound.

        :param pb_expr: LessThan expression to convert
        :type pb_expr: LessThan

        :return: A new instance of LessThan with the transformation applied
        :rtype: LessThan
        """
        new_terms = []
        for t in _list_pb_operands(pb_expr.left):
            if isinstance(t, (Not, Bool, And, Or, PseudoBooleanExpression)):
                new_terms.append(t)
            elif isinstance(t, Multiply):
                int_val, bool_val = t.list_operands()
                if int_val.constant > pb_expr.right.constant:
                    int_val = pb_expr.right
                new_terms.append(int_val * bool_val)
        return LessThan(Add(*new_terms), pb_expr.right)

    @staticmethod
    def simplify_coeffs(pb_expr):
        # Divides weights and bound by their common divisor; the argument
        # itself comes back when there is none above 1.
        weights = _get_weights(pb_expr)
        bound = pb_expr.right.constant
        gcd_value = reduce(gcd, weights + [bound])
        if gcd_value <= 1:
            return pb_expr
        new_terms = []
        for t in _list_pb_operands(pb_expr.left):
            if isinstance(t, Multiply):
                int_val, bool_val = t.list_operands()
                new_int_val = IntConstant(int_val.constant // gcd_value)
                new_terms.append(new_int_val * bool_val)
        new_bound = IntConstant(bound // gcd_value)
        return LessThan(Add(*new_terms), new_bound)

    @staticmethod
    def is_trivially_false(pb_expr):
        """True when the bound is 0 or less: no sum of weights lies below it."""
        return pb_expr.right.constant <= 0

    @staticmethod
    def is_trivially_true(pb_expr):
        """True when the bound exceeds the sum of all weights."""
        return pb_expr.right.constant > sum(_get_weights(pb_expr))


class Clause:
    def __init__(self, lits: List[int]):
        self.lits = lits


class InnerCNF:
    def __init__(self, clauses: List[List[int]]):
        self.clauses = clauses


class CNFPlusToCNFTranslator:
    """Translates a set of expressions in CNF+ to a single CNF."""

    def __init__(self, cnf: CNF, exprs: List[Expression]):
        self.cnf = cnf
        self.exprs = exprs

    def encode(self) -> CNF:
        """
        Adds the clauses of every expression to the target formula, in list
        order. Nested parts get fresh variables of the formula's pool, and
        pseudo-Boolean constraints go through :meth:`Encoder.at_most_k`.

        ``Bool.TRUE`` and ``Bool.FALSE`` become ordinary variables here; the
        caller fixes their values.

        :return: the target formula.
        """
        for expr in self.exprs:
            result = self._encode_expression(expr)
            if isinstance(result, InnerCNF):
                clauses = []
                for clause in result.clauses:
                    clauses.append(clause if clause else [self._encode_expression(Bool.FALSE)])
                self.cnf.add_clauses(clauses)
            elif isinstance(result, Clause):
                if result.lits:
                    self.cnf.add_clause(result.lits)
                else:
                    # An empty disjunction is false, as inside a sub-CNF.
                    self.cnf.add_clause([self._encode_expression(Bool.FALSE)])
            elif isinstance(result, int):
                self.cnf.add_clause([result])
            else:
                raise ValueError("Unknown expression '" + str(expr) + "' translated into '" + str(result) + "'")
        return self.cnf

    def _get_lit(self, var):
        return self.cnf.var_manager.get_lit(var, insert=True)

    @singledispatchmethod
    def _encode_expression(self, expr):
        raise NotImplementedError("Expression " + str(type(expr)) + " not supported")

    @_encode_expression.register(And)
    def _encode_and(self, expr):
        clauses = []
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if isinstance(new_op, int):
                clauses.append([new_op])
            elif isinstance(new_op, Clause):
                clauses.append(new_op.lits)
            elif isinstance(new_op, InnerCNF):
                clauses.extend(new_op.clauses)
        return InnerCNF(clauses)

    @_encode_expression.register(Or)
    def _encode_or(self, expr):
        new_ops = []
        sub_cnfs = []
        for op in expr.list_operands():
            new_op = self._encode_expression(op)
            if isinstance(new_op, InnerCNF):
                sub_cnfs.append(new_op)
            elif isinstance(new_op, int):
                new_ops.append(new_op)
            else:
                raise ValueError("Unknown expression for OR: '" + str(new_op) + "'")
        if not sub_cnfs:
            return Clause(new_ops)
        # Distribute the first sub-CNF; stand in for the others with a
        # variable that implies them.
        for sub_cnf in sub_cnfs[1:]:
            new_ops.append(self._half_reify(sub_cnf))
        return InnerCNF([new_ops + clause for clause in sub_cnfs[0].clauses])

    @_encode_expression.register(Not)
    def _encode_not(self, expr):
        if isinstance(expr.operand, Bool):
            return -self._get_lit(expr.operand)
        raise ValueError("Unknown expression for Not: " + str(expr))

    @_encode_expression.register(Bool)
    def _encode_bool(self, expr):
        return self._get_lit(expr)

    @_encode_expression.register(LessThan)
    def _encode_pb(self, expr):
        weights = []
        lits = []
        for term in expr.left.list_operands():
            if isinstance(term, (Not, Bool, Or, And, PseudoBooleanExpression)):
                weights.append(1)
                lits.append(self._reify_term(term))
            elif isinstance(term, Multiply):
                coeff, factor = term.list_operands()
                weights.append(coeff.constant)
                lits.append(self._reify_term(factor))
            else:
                raise ValueError("Unknown expression '" + str(term) + "' when translating '"
                                 + str(expr) + "' to CNF.")
        max_var, clauses = Encoder.at_most_k(literals=lits, bound=expr.right.constant - 1,
                                             weights=weights, max_var=self.cnf.max_var())
        self.cnf.var_manager.set_minimum_vars(max_var)
        return InnerCNF(clauses)

    def _reify_term(self, term):
        lit = self._full_reify(self._encode_expression(term))
        if _needs_converse(term):
            self._add_converse(term, lit)
        return lit

    def _add_converse(self, term, lit):
        # Reifying a translation that holds half-reification or encoder
        # variables only gives lit -> term: the solver could pick those free
        # variables to falsify lit while the term holds. Adding ~lit -> ~term
        # makes lit equivalent to the term.
        negation = CNFPlusTranslator([Not(term)]).encode()[0]
        translation = self._encode_expression(negation)
        if isinstance(translation, int):
            clauses = [[translation, lit]]
        elif isinstance(translation, Clause):
            clauses = [translation.lits + [lit]]
        elif isinstance(translation, InnerCNF):
            clauses = [clause + [lit] for clause in translation.clauses]
        else:
            raise ValueError("Unknown expression of type " + str(type(translation))
                             + " to be reified: " + str(translation))
        self.cnf.add_clauses(clauses)

    def _half_reify(self, sub_cnf):
        aux = self.cnf.new_var()
        for clause in sub_cnf.clauses:
            self.cnf.add_clause(clause + [-aux])
        return aux

    def _reify_clause(self, clause):
        aux = self.cnf.new_var()
        self.cnf.add_clause(clause + [-aux])
        for lit in clause:
            self.cnf.add_clause([aux, -lit])
        return aux

    def _full_reify(self, expr: Union[int, Clause, InnerCNF]) -> int:
        if isinstance(expr, int):
            return expr
        if isinstance(expr, Clause):
            return self._reify_clause(expr.lits)
        if isinstance(expr, InnerCNF):
            aux_vars = [self._reify_clause(clause) for clause in expr.clauses]
            aux = self.cnf.new_var()
            self.cnf.add_clauses([[-aux, v] for v in aux_vars])
            self.cnf.add_clause([aux] + [-v for v in aux_vars])
            return aux
        raise ValueError("Unknown expression of type " + str(type(expr)) + " to be reified: " + str(expr))


def _list_pb_operands(expr):
    if isinstance(expr, (Not, Bool, IntConstant, And, Or, PseudoBooleanExpression, Multiply)):
        yield expr
    else:
        yield from expr.list_operands()


def _get_weights(pb_expr):
    weights = []
    for t in _list_pb_operands(pb_expr.left):
        if isinstance(t, (Bool, Not, And, Or, PseudoBooleanExpression)):
            weights.append(1)
        elif isinstance(t, Multiply):
            int_val, _ = t.list_operands()
            weights.append(int_val.constant)
    return weights


def _needs_converse(term):
    # Translations of comparisons (encoder variables) and of disjunctions
    # of two or more conjunctions (half-reification variables) leave free
    # variables behind.
    if isinstance(term, PseudoBooleanExpression):
        return True
    if isinstance(term, Or) and sum(isinstance(op, And) for op in term.list_operands()) >= 2:
        return True
    if isinstance(term, (And, Or)):
        return any(_needs_converse(op) for op in term.list_operands())
    return False
