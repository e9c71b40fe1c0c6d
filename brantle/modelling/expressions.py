"""Boolean and integer expressions of the modelling language.

Expressions are trees of node objects. Leaves are named variables
(:class:`Bool`, :class:`Int`) and integer constants (:class:`IntConstant`);
inner nodes are operations built with the host operators::

    >>> a, b, c = Bool("a"), Bool("b"), Bool("c")
    >>> f = (a | b) & ~c
    >>> print(f)
    (a | b) & ~c
    >>> f.evaluate({"a": True, "b": False, "c": False})
    True

Nodes refuse truth tests, and ``==`` builds an :class:`Equality` node.
Compare trees with :meth:`Expression.exactly_equals` and key dictionaries by
structure with :class:`ExactDictionaryComparator`.
"""

import collections
import copy
import itertools
import re
import uuid
from math import gcd
from functools import reduce

from brantle.modelling.calc import parse_boolean_environment


class ExpressionProperties:
    """Per-node record; ``force_parenthesis`` is true when the node was
    written in parentheses in the expression text."""

    def __init__(self, force_parenthesis=False):
        self.force_parenthesis = force_parenthesis

    def can_unify(self, o):
        return self.force_parenthesis == o.force_parenthesis

    def can_unify_not_expression(self):
        return not self.force_parenthesis

    def unify(self, o):
        if not self.can_unify(o):
            raise ValueError("Cannot unify " + str(o))
        return self

    def unify_not_expression(self):
        return self


def _apply_each(tree, functions):
    # One full pass per function, each over the tree the previous one built.
    for f in functions:
        tree = tree.map_tree(f) if isinstance(tree, Expression) else f(tree)
    return tree


class Expression:
    """Root of every expression node."""

    def __init__(self):
        self._properties = ExpressionProperties()

    def __bool__(self):
        raise ValueError("Expression should not be evaluted to a Python boolean expression")

    # -- structural equality -------------------------------------------------

    @staticmethod
    def _exactly_equal_constant(a, b):
        a_is_expr = isinstance(a, Expression)
        b_is_expr = isinstance(b, Expression)
        if a_is_expr != b_is_expr:
            return False
        if a_is_expr:
            return a.exactly_equals(b)
        return a == b

    def _exactly_equal_operands(self, o):
        mine = self.list_operands()
        theirs = o.list_operands()
        if len(mine) != len(theirs):
            return False
        for a, b in zip(mine, theirs):
            if not Expression._exactly_equal_constant(a, b):
                return False
        return True

    def exactly_equals(self, o):
        """True when ``o`` is the same tree: same classes, same leaves, same
        operand order. Parentheses written by the user are ignored."""
        if type(o) is not type(self):
            return False
        if o is self:
            return True
        return self._exactly_equal_operands(o)

    def find_exactly_equals(self, o):
        """The first node of this tree (the node itself, then its descendants
        level by level) exactly equal to ``o``, or None."""
        if not isinstance(o, Expression):
            raise TypeError("Expected an Expression but found " + str(type(o)))
        if self.exactly_equals(o):
            return self
        for node in self.rec_list_operands():
            if isinstance(node, Expression) and node.exactly_equals(o):
                return node
        return None

    def with_properties(self, properties):
        """A deep copy of the node carrying ``properties`` (the record itself)."""
        result = copy.deepcopy(self)
        result._properties = properties
        return result

    # -- operand conversion ----------------------------------------------------

    @staticmethod
    def _dispatch_element(value):
        if isinstance(value, Expression):
            return value
        if isinstance(value, bool):
            return Bool.get_constant(value)
        if isinstance(value, int):
            return IntConstant(value)
        raise TypeError("Cannot convert " + str(value) + " to an expression")

    @staticmethod
    def _dispatch_elements(*values):
        for value in values:
            yield Expression._dispatch_element(value)

    @staticmethod
    def _evaluate_constant(a, interpretation):
        if isinstance(a, Expression):
            return a.evaluate(interpretation)
        return a

    @staticmethod
    def _dispatch_equality(a, b):
        if a.is_fully_boolean() and b.is_fully_boolean():
            return Iff(a, b)
        return Equality(a, b)

    # -- operators -------------------------------------------------------------

    def __eq__(self, o):
        return Equality(self, Expression._dispatch_element(o))

    def _iff(self, o):
        """Equivalence of this node with ``o`` (the host has no operator)."""
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Iff)

    def __and__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), And)

    def __rand__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, And)

    def __or__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Or)

    def __ror__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Or)

    def __lt__(self, o):
        return LessThan(self, Expression._dispatch_element(o))

    def __le__(self, o):
        return LessOrEqual(self, Expression._dispatch_element(o))

    def __gt__(self, o):
        return GreaterThan(self, Expression._dispatch_element(o))

    def __ge__(self, o):
        return GreaterOrEqual(self, Expression._dispatch_element(o))

    def __add__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Add)

    def __radd__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Add)

    def __xor__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Xor)

    def __rxor__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Xor)

    def __sub__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Substract)

    def __rsub__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Substract)

    def __invert__(self):
        return Not(self)

    def __neg__(self):
        return Minus(self)

    def __mul__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Multiply)

    def __rmul__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Multiply)

    def __pow__(self, o):
        return Expression._unify_or_instantiate(self, Expression._dispatch_element(o), Power)

    def __rpow__(self, o):
        return Expression._unify_or_instantiate(Expression._dispatch_element(o), self, Power)

    @staticmethod
    def _unify_or_instantiate(a, b, cls):
        # A node written in parentheses is kept whole.
        for x in (a, b):
            if isinstance(x, Expression) and not x._properties.can_unify_not_expression():
                return cls(a, b)
        both = isinstance(a, Expression) and isinstance(b, Expression)
        if both and not a._properties.can_unify(b._properties):
            return cls(a, b)
        for first, second in ((a, b), (b, a)):
            if isinstance(first, Expression):
                merged = first.unify(second, cls, is_primary=True)
                if merged is not None:
                    return merged
        e = cls(a, b)
        if both:
            e._properties = a._properties.unify(b._properties)
        elif isinstance(a, Expression):
            e._properties = a._properties.unify_not_expression()
        elif isinstance(b, Expression):
            e._properties = b._properties.unify_not_expression()
        return e

    def unify(self, o, cls, is_primary=False):
        """The node of class ``cls`` absorbing ``o``, or None (this node
        absorbs nothing)."""
        return None

    # -- tree walks ------------------------------------------------------------

    def list_operands(self):
        raise NotImplementedError("On type " + str(type(self)))

    def map_tree(self, fn):
        """Rebuild the tree bottom-up, applying ``fn`` to every rebuilt node.

        ``fn`` may be a list or tuple of functions, applied one full pass
        after the other. The tree itself is not modified."""
        if isinstance(fn, (list, tuple)):
            return _apply_each(self, fn)
        mapped = [op.map_tree(fn) if isinstance(op, Expression) else fn(op)
                  for op in self.list_operands()]
        return fn(type(self)(*mapped))

    def map_tree_convergence(self, fn):
        """Repeat ``map_tree(fn)`` until a pass returns an exactly equal tree."""
        previous = self
        current = previous.map_tree(fn)
        while not current.exactly_equals(previous):
            previous = current
            current = previous.map_tree(fn)
        return current

    def map_convergence(self, fn):
        """Repeat ``fn`` on the tree until it returns an exactly equal tree."""
        previous = self
        current = fn(previous)
        while not current.exactly_equals(previous):
            previous = current
            current = fn(previous)
        return current

    def __hash__(self):
        h = hash(type(self))
        for op in self.list_operands():
            h ^= hash(op)
        return h

    def rec_list_operands(self):
        """All descendants, level by level, one entry per occurrence."""
        result = []
        level = list(self.list_operands())
        while level:
            result.extend(level)
            following = []
            for op in level:
                if isinstance(op, Expression):
                    following.extend(op.list_operands())
            level = following
        return result

    def is_fully_boolean(self):
        raise NotImplementedError("On type " + str(type(self)))

    def distributive_cnf(self, debug=False):
        """An equivalent expression in conjunctive normal form, built by
        distribution (no new variables; may grow exponentially)."""
        if not self.is_fully_boolean():
            raise Exception("Cannot express " + str(self) + " as a distributive cnf")
        return DistributiveCNF.to_cnf(self, debug=debug)

    def assert_boolean_operands(self):
        for op in self.list_operands():
            if not op.is_fully_boolean():
                raise TypeError("Unexpected non boolean operand in a boolean expression")

    # -- printing --------------------------------------------------------------

    def __repr__(self):
        return str(self)

    def __str__(self):
        return self.represent()

    def represent(self, parenthesis=None, latex=False):
        """The infix text of the node.

        ``parenthesis``: None (minimal plus the user's parentheses), False or
        "simplify" (minimal only), True or "force" (wrap every operation), or a
        list of nodes to wrap (by identity). ``latex`` gives a LaTeX formula."""
        return Representor.represent(self, parenthesis=parenthesis, latex=latex)

    def represent_by_step(self):
        """The set of texts obtained by wrapping any subset of the descendants."""
        return Representor.represent_by_step(self)

    def is_clause(self):
        return False

    def is_literal(self):
        return False

    def is_unitary(self):
        return False

    # -- folding ---------------------------------------------------------------

    def try_simplify_constants(self):
        return type(self).operate(*self.list_operands())

    def try_flatten(self):
        return self

    @classmethod
    def operate(cls, *args):
        raise NotImplementedError("On type " + str(cls))


class Operation(Expression):
    """Base of the operation nodes."""


class AbelianSemiGroup(Operation):
    """Base of the n-ary nodes; operands are kept in the given order."""

    def __init__(self, *args, **kwargs):
        Expression.__init__(self, *args, **kwargs)

    def _unpack_args(self, args):
        operands = []
        for arg in args:
            if isinstance(arg, (list, tuple)):
                operands.extend(Expression._dispatch_element(e) for e in arg)
            else:
                operands.append(arg)
        return tuple(operands)

    def try_flatten(self):
        return self.flatten()

    def flatten(self):
        """A new node where nested operands of this class give their operands."""
        cls = type(self)
        collected = []
        level = list(self.list_operands())
        while level:
            following = []
            for op in level:
                if isinstance(op, cls):
                    following.extend(op.list_operands())
                else:
                    collected.append(op)
            level = following
        return cls(*collected)

    def try_simplify_constants(self):
        cls = type(self)
        found = False
        accumulated = None
        carried = []
        for op in self.operands:
            if isinstance(op, IntConstant):
                value = op.constant
            elif isinstance(op, int):
                value = op
            else:
                carried.append(op)
                continue
            accumulated = cls.operate(accumulated, value) if found else value
            found = True
        if not found:
            return self
        return cls(IntConstant(accumulated), *carried)

    def list_operands(self):
        return self.operands

    def unify(self, o, cls, is_primary=False):
        if not isinstance(self, cls):
            return None
        absorbed = tuple(o.operands) if isinstance(o, cls) else (o,)
        if is_primary:
            operands = tuple(self.operands) + absorbed
        else:
            operands = absorbed + tuple(self.operands)
        return cls(*operands)


class Add(AbelianSemiGroup):
    """Sum of its operands."""

    symbol = "+"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)

    def evaluate(self, interpretation):
        result = 0
        for op in self.operands:
            result += self._evaluate_constant(op, interpretation)
        return result

    def is_fully_boolean(self):
        return False

    @staticmethod
    def operate(*args):
        result = args[0]
        for v in args[1:]:
            result += v
        return result


class And(AbelianSemiGroup):
    """Conjunction of Boolean operands."""

    symbol = "&"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)
        self.assert_boolean_operands()

    def is_fully_boolean(self):
        return True

    def evaluate(self, interpretation):
        for op in self.operands:
            if not self._evaluate_constant(op, interpretation):
                return False
        return True

    @staticmethod
    def operate(*args):
        result = args[0]
        for v in args[1:]:
            result &= v
        return result


class Xor(AbelianSemiGroup):
    """Exclusive or of at least two Boolean operands."""

    symbol = "^"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)
        if len(self.operands) < 2:
            raise ValueError("Expected at least two operands, found " + str(len(self.operands)))
        self.assert_boolean_operands()

    def is_fully_boolean(self):
        return True

    def evaluate(self, interpretation):
        ops = self.operands
        result = (self._evaluate_constant(ops[0], interpretation)
                  ^ self._evaluate_constant(ops[1], interpretation))
        for op in ops[2:]:
            result ^= self._evaluate_constant(op, interpretation)
        return result

    @staticmethod
    def operate(*args):
        result = args[0]
        for v in args[1:]:
            result ^= v
        return result


class Or(AbelianSemiGroup):
    """Disjunction of Boolean operands."""

    symbol = "|"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)
        self.assert_boolean_operands()

    def evaluate(self, interpretation):
        for op in self.operands:
            if self._evaluate_constant(op, interpretation):
                return True
        return False

    def is_clause(self):
        for op in self.operands:
            if not op.is_literal():
                return False
        return True

    def is_fully_boolean(self):
        return True

    @staticmethod
    def operate(*args):
        result = args[0]
        for v in args[1:]:
            result |= v
        return result


class Iff(AbelianSemiGroup):
    """Chained equivalence of at least two Boolean operands: true when an
    even number of them are false."""

    symbol = "<->"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)
        if len(self.operands) < 2:
            raise Exception("Iff requires at least 2 operands, but found " + str(len(self.operands)))
        self.assert_boolean_operands()

    def evaluate(self, interpretation):
        result = True
        for op in self.operands:
            result = result == self._evaluate_constant(op, interpretation)
        return result

    def is_fully_boolean(self):
        return True

    @staticmethod
    def operate(a, b):
        if a and b:
            return b
        if not a and not b:
            return True
        return False


class Multiply(AbelianSemiGroup):
    """Product of its operands."""

    symbol = "*"

    def __init__(self, *args):
        super().__init__()
        self.operands = self._unpack_args(args)

    def evaluate(self, interpretation):
        result = 1
        for op in self.operands:
            result *= self._evaluate_constant(op, interpretation)
        return result

    @staticmethod
    def operate(*args):
        result = args[0]
        for v in args[1:]:
            result *= v
        return result

    def is_fully_boolean(self):
        return False


class UnitaryExpression(Operation):
    """Base of the one-operand nodes."""

    def __init__(self, *args, **kwargs):
        Expression.__init__(self, *args, **kwargs)

    def is_unitary(self):
        return True

    def list_operands(self):
        return (self.operand,)


class Not(UnitaryExpression):
    """Boolean negation."""

    symbol = "~"

    def __init__(self, operand):
        super().__init__()
        self.operand = Expression._dispatch_element(operand)
        self.assert_boolean_operands()

    def is_literal(self):
        if not isinstance(self.operand, AtomVariable):
            return False
        return self.operand.is_literal()

    def is_fully_boolean(self):
        return True

    def evaluate(self, interpretation):
        return not self._evaluate_constant(self.operand, interpretation)

    @staticmethod
    def operate(a):
        # Bitwise inversion, as for ints: True gives -2.  Through int() so
        # that newer interpreters, which deprecate ~ on bool, agree.
        return ~int(a) if isinstance(a, bool) else ~a


class Minus(UnitaryExpression):
    """Arithmetic negation; the operand is stored as given."""

    symbol = "-"

    def __init__(self, operand):
        super().__init__()
        self.operand = operand

    def evaluate(self, interpretation):
        return -self._evaluate_constant(self.operand, interpretation)

    @staticmethod
    def operate(a):
        return -a

    def is_fully_boolean(self):
        return False


class BiExpression(Operation):
    """Base of the two-operand nodes."""

    def __init__(self, left, right, *args, **kwargs):
        Expression.__init__(self, *args, **kwargs)
        sides = self._dispatch_elements(left, right)
        self.left = next(sides)
        self.right = next(sides)

    def list_operands(self):
        return (self.left, self.right)


class Substract(BiExpression):
    """Left minus right."""

    symbol = "-"

    def evaluate(self, interpretation):
        return (self._evaluate_constant(self.left, interpretation)
                - self._evaluate_constant(self.right, interpretation))

    @staticmethod
    def operate(a, b):
        return a - b


class If(BiExpression):
    """Implication: left implies right."""

    symbol = "->"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.assert_boolean_operands()

    def evaluate(self, interpretation):
        if self._evaluate_constant(self.left, interpretation):
            return self._evaluate_constant(self.right, interpretation)
        return True

    def is_fully_boolean(self):
        return True

    @staticmethod
    def operate(a, b):
        if not a:
            return True
        return b


class Power(BiExpression):
    """Left to the power of right."""

    symbol = "**"

    def evaluate(self, interpretation):
        return (self._evaluate_constant(self.left, interpretation)
                ** self._evaluate_constant(self.right, interpretation))

    @staticmethod
    def operate(a, b):
        return a ** b

    def is_fully_boolean(self):
        return False


class PseudoBooleanExpression(BiExpression):
    """Base of the comparison constraints."""

    def is_fully_boolean(self):
        return True

    def negate(self):
        """The complementary constraint."""
        raise NotImplementedError("Not implemented in PseudoBooleanExpression base class.")

    def to_less_than(self):
        """The same constraint written with a strict less-than."""
        raise NotImplementedError("Not implemented in PseudoBooleanExpression base class.")

    def _evaluate_sides(self, interpretation):
        return (self._evaluate_constant(self.left, interpretation),
                self._evaluate_constant(self.right, interpretation))


class Equality(PseudoBooleanExpression):
    """Left equals right."""

    symbol = "=="

    def evaluate(self, interpretation):
        l, r = self._evaluate_sides(interpretation)
        return l == r

    def negate(self):
        return LessThan(self.left, self.right) | GreaterThan(self.left, self.right)

    def to_less_than(self):
        raise ValueError("Cannot convert to LessThan an instance of Equality.")


class LessThan(PseudoBooleanExpression):
    """Left is less than right."""

    symbol = "<"

    def evaluate(self, interpretation):
        l, r = self._evaluate_sides(interpretation)
        return l < r

    def negate(self):
        return GreaterOrEqual(self.left, self.right)

    def to_less_than(self):
        return self


class LessOrEqual(PseudoBooleanExpression):
    """Left is at most right."""

    symbol = "<="

    def evaluate(self, interpretation):
        l, r = self._evaluate_sides(interpretation)
        return l <= r

    def negate(self):
        return GreaterThan(self.left, self.right)

    def to_less_than(self):
        return LessThan(self.left + -1, self.right)


class GreaterThan(PseudoBooleanExpression):
    """Left is greater than right."""

    symbol = ">"

    def evaluate(self, interpretation):
        l, r = self._evaluate_sides(interpretation)
        return l > r

    def negate(self):
        return LessOrEqual(self.left, self.right)

    def to_less_than(self):
        return LessThan(self.right, self.left)


class GreaterOrEqual(PseudoBooleanExpression):
    """Left is at least right."""

    symbol = ">="

    def evaluate(self, interpretation):
        l, r = self._evaluate_sides(interpretation)
        return l >= r

    def negate(self):
        return LessThan(self.left, self.right)

    def to_less_than(self):
        return LessThan(self.right + -1, self.left)


class Atom(Expression):
    """Base of the leaves."""

    def try_simplify_constants(self):
        return self


class AtomVariable(Atom):
    """A named variable. The name is its identity: interpretations, equality,
    hashing and printing all go by name. ``None`` gives a random name."""

    name_pattern = re.compile("[_a-zA-Z][A-Za-z0-9_]*")

    def __init__(self, name, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.name = name
        self.name = self._check_name()

    def exactly_equals(self, o):
        return type(o) is type(self) and self.name == o.name

    def _check_name(self):
        name = self.name
        if name is None:
            return str(uuid.uuid4()).replace("-", "")
        if self.name_pattern.fullmatch(name) is None:
            raise ValueError("Invalid name " + str(name))
        return name

    def evaluate(self, interpretation):
        return interpretation[self.name]

    def __str__(self):
        return self.name

    def __hash__(self):
        return hash(type(self)) ^ hash(self.name)

    def list_operands(self):
        return []

    def map_tree(self, fn):
        if isinstance(fn, (list, tuple)):
            return _apply_each(self, fn)
        return fn(self)


class Bool(AtomVariable):
    """A Boolean variable. ``Bool.TRUE`` and ``Bool.FALSE`` are the shared
    constants, recognised by identity."""

    def __init__(self, name):
        super().__init__(name)

    @staticmethod
    def parse(txt):
        """
        The expression that the text ``txt`` denotes.

        :raises ParsingException: for a text that is not a formula, also one
            holding a character that no token starts with ("Illegal
            character '!' at index 0").
        """
        return parse_boolean_environment(txt)

    def is_literal(self):
        return True

    def is_fully_boolean(self):
        return True

    @staticmethod
    def get_constant(value):
        if not isinstance(value, bool):
            raise TypeError("Expected a bool, but found " + str(type(value)))
        return Bool.TRUE if value else Bool.FALSE

    def _constant(self):
        # A marked copy of a shared constant remembers which one it copies.
        if self is Bool.TRUE or self is Bool.FALSE:
            return self
        return self.__dict__.get("_copy_of")

    def evaluate(self, interpretation):
        constant = self._constant()
        if constant is Bool.TRUE:
            return True
        if constant is Bool.FALSE:
            return False
        return interpretation[self.name]

    def __deepcopy__(self, memo):
        # The shared constants stay shared in copies of trees holding them.
        if self is Bool.TRUE or self is Bool.FALSE:
            return self
        result = Bool.__new__(type(self))
        memo[id(self)] = result
        for key, value in self.__dict__.items():
            setattr(result, key, copy.deepcopy(value, memo))
        return result

    def with_properties(self, properties):
        if self is Bool.TRUE or self is Bool.FALSE:
            # Never mark the shared object: give a marked stand-in for it.
            result = Bool(self.name)
            result._copy_of = self
            result._properties = properties
            return result
        return super().with_properties(properties)


class Int(AtomVariable):
    """An integer variable."""

    def __init__(self, name):
        super().__init__(name)

    def is_fully_boolean(self):
        return False


Bool.TRUE = Bool("__CONSTANT_TRUE__")
Bool.FALSE = Bool("__CONSTANT_FALSE__")


class IntConstant(Atom):
    """An integer constant."""

    def __init__(self, constant, *args, **kwargs):
        super().__init__(*args, **kwargs)
        if not isinstance(constant, int):
            raise TypeError("Expected an int, but found " + str(type(constant)))
        self.constant = constant

    def exactly_equals(self, o):
        return type(o) is type(self) and self.constant == o.constant

    def evaluate(self, interpretation):
        return self.constant

    def __str__(self):
        return str(self.constant)

    def list_operands(self):
        return []

    def map_tree(self, fn):
        if isinstance(fn, (list, tuple)):
            return _apply_each(self, fn)
        return fn(self)

    def is_negative(self):
        return self.constant < 0

    def negate(self):
        return IntConstant(-self.constant)

    def __hash__(self):
        return hash(type(self)) ^ hash(self.constant)


class ExactDictionaryComparator:
    """Dictionary key wrapping an expression, equal by structure."""

    def __init__(self, obj):
        self.obj = obj

    def __eq__(self, o):
        if type(o) is not ExactDictionaryComparator:
            raise TypeError("ExactDictionaryComparator is only intended to be used as a dict wrapper")
        return self.obj.exactly_equals(o.obj)

    def __hash__(self):
        return hash(self.obj)


class Representor:
    """Printer of expressions; used through its static methods."""

    # Loosest first; matched by instance.
    priorities = [
        (PseudoBooleanExpression,),
        (Atom,),
        (If, Iff),
        (Or,),
        (Xor,),
        (And,),
        (Add, Substract),
        (Multiply,),
        (Minus, Not),
        (Power,),
    ]

    # (father class, son class, son must be primary): no parentheses needed.
    # There is no (If, Iff) row: "->" binds tighter than "<->" when read back.
    associative_rules = [
        (Add, Substract, False),
        (Substract, Add, True),
        (Iff, If, True),
    ]

    @staticmethod
    def get_priority(op):
        for index, level in enumerate(Representor.priorities):
            for cls in level:
                if isinstance(op, cls):
                    return index
        raise ValueError("Unexpected type " + str(type(op)))

    @staticmethod
    def should_have_parens(father, son, is_primary_operand, parenthesis):
        if parenthesis is True and not son.is_unitary():
            return True
        if isinstance(parenthesis, list) and any(e is son for e in parenthesis):
            return True
        if (isinstance(son, Expression) and son._properties.force_parenthesis
                and parenthesis is not False):
            return True
        if father is None:
            return False
        if isinstance(father, UnitaryExpression):
            return len(son.list_operands()) >= 2
        # Comparisons do not chain in the text syntax.
        if isinstance(father, PseudoBooleanExpression) and isinstance(son, PseudoBooleanExpression):
            return True
        # "**" groups to the right, so a Power base always needs parentheses.
        if (type(father) is type(son) and not isinstance(son, Power)
                and (isinstance(son, AbelianSemiGroup) or is_primary_operand)):
            return False
        for father_cls, son_cls, primary in Representor.associative_rules:
            if type(father) is father_cls and type(son) is son_cls and is_primary_operand == primary:
                return False
        return Representor.get_priority(father) >= Representor.get_priority(son)

    @staticmethod
    def _clean_parenthesis_param(parenthesis):
        if parenthesis is None or isinstance(parenthesis, (list, bool)):
            return parenthesis
        if isinstance(parenthesis, str):
            if parenthesis == "simplify":
                return False
            if parenthesis == "force":
                return True
        raise ValueError("Unexpected parenthesis param " + str(parenthesis))

    @staticmethod
    def _is_signed(op):
        return (isinstance(op, UnitaryExpression)
                or (isinstance(op, IntConstant) and op.is_negative()))

    @staticmethod
    def _represent_power_base(base, parenthesis):
        # A signed base is wrapped whole: "-x ** y" would read as -(x ** y).
        if isinstance(base, UnitaryExpression):
            inner = Representor.represent(base.operand, base, True, parenthesis)
            return "(" + base.symbol + inner + ")"
        return "(" + str(base) + ")"

    @staticmethod
    def represent(root, father=None, is_primary_operand=True, parenthesis=None, latex=False):
        if not isinstance(root, Expression) or isinstance(root, Atom):
            return str(root)
        parenthesis = Representor._clean_parenthesis_param(parenthesis)
        texts = []
        for index, op in enumerate(root.list_operands()):
            if index == 0 and isinstance(root, Power) and Representor._is_signed(op):
                texts.append(Representor._represent_power_base(op, parenthesis))
            else:
                texts.append(Representor.represent(op, root, index == 0, parenthesis))
        wrap = Representor.should_have_parens(father, root, is_primary_operand, parenthesis)
        text = Representor.generate_str(root, texts, wrap)
        if latex:
            text = Representor.to_latex(text)
        return text

    @staticmethod
    def to_latex(str_repr):
        for plain, latex in (("<->", "\\leftrightarrow"), ("->", "\\rightarrow"),
                             ("<-", "\\leftarrow"), ("~", "\\neg{}"), ("&", "\\wedge"),
                             ("|", "\\vee"), ("^", "\\oplus")):
            str_repr = str_repr.replace(plain, latex)
        return "$" + str_repr + "$"

    @staticmethod
    def represent_by_step(root):
        nodes = root.rec_list_operands()
        texts = set()
        for mask in itertools.product((True, False), repeat=len(nodes)):
            chosen = [node for node, keep in zip(nodes, mask) if keep]
            texts.add(Representor.represent(root, parenthesis=chosen))
        return texts

    @staticmethod
    def generate_str(root, operands, parenthesis):
        if isinstance(root, UnitaryExpression):
            if parenthesis:
                return root.symbol + "(" + operands[0] + ")"
            return root.symbol + operands[0]
        text = (" " + root.symbol + " ").join(operands)
        if parenthesis:
            return "(" + text + ")"
        return text


class DistributiveCNF:
    """Textbook CNF conversion by rewriting: implications, equivalences and
    exclusive ors removed, negations pushed down, disjunction distributed
    over conjunction. Adds no variables; the result may grow exponentially."""

    @staticmethod
    def first_step(c):
        if isinstance(c, If):
            return Or(Not(c.left), c.right)
        if isinstance(c, Iff):
            ops = c.operands
            if len(ops) == 2:
                a, b = ops
                return And(If(a, b), If(b, a)).map_tree(DistributiveCNF.first_step)
            # Equivalence is associative: nest to the right.
            nested = ops[-1]
            for op in reversed(ops[:-1]):
                nested = Iff(op, nested)
            return nested.map_tree(DistributiveCNF.first_step)
        if isinstance(c, Xor):
            ops = c.operands
            if len(ops) > 2:
                # Imported here so that loading this module still pulls in
                # nothing but the text parser.
                from brantle.modelling.utils import _as_complete_tree
                ops = _as_complete_tree(ops, Xor).operands
            if len(ops) != 2:
                raise ValueError("Internal Error. Expected formula to only have two operands.")
            a, b = ops
            return Not(Iff(a, b)).map_tree(DistributiveCNF.first_step)
        if isinstance(c, (And, Or, Not, AtomVariable)):
            return c
        raise TypeError("Cannot express " + str(c) + " as a distributive cnf")

    @staticmethod
    def second_step(c):
        if not isinstance(c, Not):
            return c
        op = c.operand
        if isinstance(op, AtomVariable):
            return c
        if isinstance(op, Not):
            return op.operand
        if isinstance(op, And):
            return Or(*[Not(o) for o in op.operands])
        if isinstance(op, Or):
            return And(*[Not(o) for o in op.operands])
        return c

    @staticmethod
    def third_step(c):
        if not isinstance(c, (And, Or)):
            return c
        cls = type(c)
        same_cls = []
        first_and = None
        distributive = []
        for i, op in enumerate(c.operands):
            if isinstance(op, cls):
                same_cls.append(i)
            if isinstance(op, And) and first_and is None:
                first_and = op
            elif op.is_literal() or isinstance(op, And):
                distributive.append(op)
        if same_cls:
            operands = list(c.operands)
            acc_op = []
            for i in reversed(same_cls):
                acc_op.extend(operands[i].operands)
                del operands[i]
            return cls(*(acc_op + operands))
        if cls is And or first_and is None:
            return c
        return And(*[Or(*(distributive + [x])) for x in first_and.operands])

    @staticmethod
    def to_cnf(c, debug=False):
        first = c.map_tree(DistributiveCNF.first_step)
        if debug:
            print("First step\t", first)
        second_pre = first
        second_post = second_pre.map_tree(DistributiveCNF.second_step)
        while not second_pre.exactly_equals(second_post):
            if debug:
                print("Mid Second step\t", second_post)
            second_pre = second_post
            second_post = second_pre.map_tree(DistributiveCNF.second_step)
        if debug:
            print("Second step\t", second_post)
        third_pre = second_post
        third_post = third_pre.map_tree(DistributiveCNF.third_step)
        while not third_pre.exactly_equals(third_post):
            if debug:
                print("Mid Third step\t", third_post)
            third_pre = third_post
            third_post = third_pre.map_tree(DistributiveCNF.third_step)
        if debug:
            print("Third step\t", third_post)
        return third_post
