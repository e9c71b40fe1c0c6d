import copy
import subprocess
import sys

import pytest

from brantle.modelling.expressions import (
    Add, And, AtomVariable, Bool, DistributiveCNF, Equality, ExactDictionaryComparator, Expression,
    ExpressionProperties, GreaterOrEqual, GreaterThan, If, Iff, Int, IntConstant, LessOrEqual,
    LessThan, Minus, Multiply, Not, Or, Power, PseudoBooleanExpression, Substract, Xor,
)

a, b, c, d = Bool("a"), Bool("b"), Bool("c"), Bool("d")
x, y, z = Int("x"), Int("y"), Int("z")
TRUE_PROPS = ExpressionProperties(force_parenthesis=True)


def marked(node):
    return node.with_properties(ExpressionProperties(force_parenthesis=True))


# -- construction -----------------------------------------------------------------

@pytest.mark.parametrize("build, structure", [
    (lambda: And(), ("And",)),
    (lambda: Multiply(), ("Multiply",)),
    (lambda: And([a, b], c), ("And", "a", "b", "c")),
    (lambda: And((a, True)), ("And", "a", "TRUE")),
    (lambda: Add(x, 3), ("Add", "i:x", 3)),
    (lambda: Add([x, 3]), ("Add", "i:x", "#3")),
    (lambda: Xor([a, b]), ("Xor", "a", "b")),
    (lambda: Not(True), ("Not", "TRUE")),
    (lambda: Minus(5), ("Minus", 5)),
    (lambda: Minus(True), ("Minus", True)),
    (lambda: LessThan(x, 3), ("LessThan", "i:x", "#3")),
    (lambda: Equality(True, x), ("Equality", "TRUE", "i:x")),
    (lambda: If(a, b), ("If", "a", "b")),
])
def test_constructors(build, structure, shape):
    assert shape(build()) == structure


@pytest.mark.parametrize("build, error, message", [
    (lambda: And(a, True), AttributeError, None),
    (lambda: Add([[x]]), TypeError, "Cannot convert [x] to an expression"),
    (lambda: Xor(a), ValueError, "Expected at least two operands, found 1"),
    (lambda: Xor(), ValueError, "Expected at least two operands, found 0"),
    (lambda: Iff(a), Exception, "Iff requires at least 2 operands, but found 1"),
    (lambda: Xor(x, y), TypeError, "Unexpected non boolean operand in a boolean expression"),
    (lambda: And(a, IntConstant(1)), NotImplementedError,
     "On type <class 'brantle.modelling.expressions.IntConstant'>"),
    (lambda: a & 1, NotImplementedError,
     "On type <class 'brantle.modelling.expressions.IntConstant'>"),
    (lambda: And(a, x - y), NotImplementedError,
     "On type <class 'brantle.modelling.expressions.Substract'>"),
    (lambda: Not(1), NotImplementedError, None),
    (lambda: Not(1.5), TypeError, "Cannot convert 1.5 to an expression"),
    (lambda: If(a, b, c), TypeError, None),
    (lambda: If(a, x), TypeError, "Unexpected non boolean operand in a boolean expression"),
    (lambda: Expression._dispatch_element(None), TypeError, "Cannot convert None to an expression"),
    (lambda: Add(x, keyword=1), TypeError, None),
    (lambda: LessThan(x, y, 1), TypeError, None),
])
def test_constructor_errors(build, error, message):
    with pytest.raises(error) as err:
        build()
    if message is not None:
        assert str(err.value) == message
    if error is Exception:
        assert type(err.value) is Exception


def test_queries():
    assert Or().is_clause()
    assert Not(a).is_literal() and not Not(Not(a)).is_literal()
    assert Or(a, Not(b)).is_clause() and not Or(a, And(b, c)).is_clause()
    assert not x.is_literal() and not IntConstant(1).is_literal()
    assert Not(a).is_unitary() and not And(a, b).is_unitary()
    assert a.list_operands() is not a.list_operands()
    n = And(a, b)
    assert n.list_operands() is n.list_operands()
    assert Minus(5).list_operands() == (5,)
    for node in (IntConstant(1), Substract(x, y), AtomVariable("v")):
        with pytest.raises(NotImplementedError, match="^On type "):
            node.is_fully_boolean()


def test_dispatch_element():
    assert Expression._dispatch_element(False) is Bool.FALSE
    assert Expression._dispatch_element(True) is Bool.TRUE
    zero = Expression._dispatch_element(0)
    assert type(zero) is IntConstant and zero.constant == 0
    assert Expression._dispatch_element(a) is a


# -- atoms ------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["x", "_", "x_1", "N2", "__CONSTANT_TRUE__"])
def test_valid_names(name):
    assert Bool(name).name == name
    assert Int(name).name == name


@pytest.mark.parametrize("name", ["1x", "a-b", "a b", "caf\u00e9", "x\n", ""])
def test_invalid_names(name):
    with pytest.raises(ValueError) as err:
        Bool(name)
    assert str(err.value) == "Invalid name " + name


def test_generated_names():
    first, second = Bool(None), Int(None)
    for v in (first, second):
        assert len(v.name) == 32 and set(v.name) <= set("0123456789abcdef")
        assert str(v) == v.name
    assert first.name != Bool(None).name
    with pytest.raises(TypeError):
        Bool(5)
    assert Bool(name="k").name == "k"


def test_constants_and_int_constant():
    assert Bool.TRUE.name == "__CONSTANT_TRUE__" and Bool.FALSE.name == "__CONSTANT_FALSE__"
    assert Bool.get_constant(True) is Bool.TRUE and Bool.get_constant(False) is Bool.FALSE
    assert Bool("__CONSTANT_TRUE__") is not Bool.TRUE
    with pytest.raises(TypeError, match="^Expected a bool, but found <class 'int'>$"):
        Bool.get_constant(1)
    with pytest.raises(TypeError, match="NoneType"):
        Bool.get_constant(None)
    assert IntConstant(-3).is_negative() and not IntConstant(0).is_negative()
    assert IntConstant(True).constant is True and not IntConstant(True).is_negative()
    for bad in (2.0, IntConstant(2)):
        with pytest.raises(TypeError, match="^Expected an int, but found "):
            IntConstant(bad)
    with pytest.raises(TypeError) as err:
        IntConstant(5, 6)
    assert "Expected an int" not in str(err.value)
    assert IntConstant(-5).negate().constant == 5
    assert IntConstant(0).negate().constant == 0


# -- operators and merging ---------------------------------------------------------

@pytest.mark.parametrize("build, structure", [
    (lambda: x + 1, ("Add", "i:x", "#1")),
    (lambda: 1 + x, ("Add", "#1", "i:x")),
    (lambda: True & a, ("And", "TRUE", "a")),
    (lambda: x + True, ("Add", "i:x", "TRUE")),
    (lambda: sum([x, y, z]), ("Add", "#0", "i:x", "i:y", "i:z")),
    (lambda: a & b & c, ("And", "a", "b", "c")),
    (lambda: a & (b & c), ("And", "b", "c", "a")),
    (lambda: (a & b) & (c & d), ("And", "a", "b", "c", "d")),
    (lambda: (a & b) | c, ("Or", ("And", "a", "b"), "c")),
    (lambda: a & a, ("And", "a", "a")),
    (lambda: a._iff(b)._iff(c), ("Iff", "a", "b", "c")),
    (lambda: a ^ b ^ c, ("Xor", "a", "b", "c")),
    (lambda: 2 * x * 3, ("Multiply", "#2", "i:x", "#3")),
    (lambda: x - y - z, ("Substract", ("Substract", "i:x", "i:y"), "i:z")),
    (lambda: 5 - x, ("Substract", "#5", "i:x")),
    (lambda: x ** y ** z, ("Power", "i:x", ("Power", "i:y", "i:z"))),
    (lambda: 2 ** x, ("Power", "#2", "i:x")),
    (lambda: -(-x), ("Minus", ("Minus", "i:x"))),
    (lambda: ~~a, ("Not", ("Not", "a"))),
    (lambda: a == b, ("Equality", "a", "b")),
    (lambda: 3 < x, ("GreaterThan", "i:x", "#3")),
    (lambda: 3 == x, ("Equality", "i:x", "#3")),
    (lambda: x <= y, ("LessOrEqual", "i:x", "i:y")),
    (lambda: x >= 2, ("GreaterOrEqual", "i:x", "#2")),
    (lambda: False | a, ("Or", "FALSE", "a")),
    (lambda: marked(a & b) & c, ("And", ("And", "a", "b"), "c")),
    (lambda: c & marked(a & b), ("And", "c", ("And", "a", "b"))),
])
def test_operator_structure(build, structure, shape):
    assert shape(build()) == structure


def test_properties_records_of_built_nodes():
    pair = a & b
    assert pair._properties is a._properties
    assert pair._properties.force_parenthesis is False
    merged = pair & c
    assert merged._properties is not a._properties and merged._properties is not pair._properties
    z1 = a & b
    z2 = z1 & c
    assert len(z1.operands) == 2 and len(z2.operands) == 3


def test_properties_unification():
    plain, forced = ExpressionProperties(), ExpressionProperties(force_parenthesis=True)
    assert plain.unify(ExpressionProperties()) is plain
    with pytest.raises(ValueError, match="^Cannot unify "):
        plain.unify(forced)
    assert forced.unify_not_expression() is forced
    assert not forced.can_unify_not_expression()


def test_unify_or_instantiate_with_plain_values(shape):
    e = Expression._unify_or_instantiate(x, 3, Add)
    assert shape(e) == ("Add", "i:x", 3)
    assert e._properties is x._properties


@pytest.mark.parametrize("action", [
    lambda: bool(a),
    lambda: not a,
    lambda: a and b,
    lambda: 1 <= x <= 3,
    lambda: a != b,
    lambda: a in [b],
])
def test_truth_tests_refused(action):
    with pytest.raises(ValueError, match="^Expression should not be evaluted to a Python boolean expression$"):
        action()


@pytest.mark.parametrize("action, message", [
    (lambda: x / 2, None),
    (lambda: +x, None),
    (lambda: x % 2, None),
    (lambda: a & 1.5, "Cannot convert 1.5 to an expression"),
    (lambda: x == None, "Cannot convert None to an expression"),  # noqa: E711
])
def test_undefined_operators(action, message):
    with pytest.raises(TypeError) as err:
        action()
    if message:
        assert str(err.value) == message


def test_try_flatten(shape):
    assert shape(And(And(a, b), c).try_flatten()) == ("And", "c", "a", "b")
    sub = x - y
    assert sub.try_flatten() is sub


def test_parse_forwards_to_the_parser(monkeypatch):
    import brantle.modelling.expressions as expressions
    monkeypatch.setattr(expressions, "parse_boolean_environment", lambda text: ("parsed", text))
    assert Bool.parse("a & b") == ("parsed", "a & b")


# -- evaluation -------------------------------------------------------------------

@pytest.mark.parametrize("expr, env, value", [
    (Or(a, b), {"a": True}, True),
    (And(a, b), {"a": False}, False),
    (If(a, b), {"a": False}, True),
    (If(a, b), {"a": True, "b": 7}, 7),
    (Bool.TRUE, {}, True),
    (Bool.FALSE, {}, False),
    (Not(Bool.FALSE), {}, True),
    (Iff(a, b, c), {"a": True, "b": True, "c": True}, True),
    (Iff(a, b, c), {"a": False, "b": False, "c": False}, False),
    (Iff(a, b), {"a": True, "b": 2}, False),
    (Or(a, b), {"a": True, "b": 2}, True),
    (Xor(a, b, c), {"a": True, "b": True, "c": True}, True),
    (Xor(a, b), {"a": True, "b": False}, True),
    (Add(a, b, c), {"a": True, "b": True, "c": False}, 2),
    (Multiply([2, 3]), {}, 6),
    (Add(x, 3), {"x": 4}, 7),
    (Minus(5), {}, -5),
    (x - y, {"x": 1, "y": 5}, -4),
    (x ** y, {"x": 2, "y": 3}, 8),
    (2 * x + y <= 3, {"x": 1, "y": 1}, True),
    (x < y, {"x": 1, "y": 1}, False),
    (x > y, {"x": 2, "y": 1}, True),
    (x >= y, {"x": 1, "y": 1}, True),
    (x == y, {"x": 1, "y": 2}, False),
    (And(a, b), {"a": 5, "b": True}, True),
    (Add(), {}, 0),
    (And(), {}, True),
    (Or(), {}, False),
])
def test_evaluate(expr, env, value):
    result = expr.evaluate(env)
    assert result == value and type(result) is type(value)


@pytest.mark.parametrize("expr, env", [
    (And(a, b), {"a": True}),
    (Or(a, b), {"a": False}),
    (If(a, b), {"a": True}),
    (Xor(a, b), {"a": True}),
    (Bool("__CONSTANT_TRUE__"), {}),
    (x + y, {"x": 1}),
])
def test_evaluate_undefined_variable(expr, env):
    with pytest.raises(KeyError):
        expr.evaluate(env)


def test_evaluate_host_errors():
    with pytest.raises(TypeError):
        Add(x, y).evaluate({"x": None, "y": 1})


@pytest.mark.parametrize("cls, args, value", [
    (Add, (5,), 5),
    (And, (6, 3), 2),
    (Or, (4, 1), 5),
    (Xor, (3, 1), 2),
    (Multiply, (2, 3, 4), 24),
    (Not, (True,), -2),
    (Minus, (3,), -3),
    (If, (0, "anything"), True),
    (If, (1, 9), 9),
    (Iff, (0, None), True),
    (Iff, (3, 4), 4),
    (Iff, (2, 0), False),
    (Substract, (5, 3), 2),
    (Power, (2, 5), 32),
])
def test_operate(cls, args, value):
    assert cls.operate(*args) == value


def test_operate_errors():
    with pytest.raises(IndexError):
        Add.operate()
    with pytest.raises(NotImplementedError, match="Equality"):
        Equality.operate(1, 2)


# -- folding ----------------------------------------------------------------------

@pytest.mark.parametrize("expr, structure", [
    (Add(x, 2, 3), ("Add", "#5", "i:x")),
    (Add(x, 2), ("Add", "#2", "i:x")),
    (Add([x, 2, 3]), ("Add", "#5", "i:x")),
    (Multiply(2, 3), ("Multiply", "#6")),
    (Multiply([2, x, 3]), ("Multiply", "#6", "i:x")),
    (Not(a), ("Not", "a")),
    (Minus(x), ("Minus", "i:x")),
    (Substract(5, 3), ("Substract", "#5", "#3")),
])
def test_folding(expr, structure, shape):
    folded = expr.try_simplify_constants()
    assert shape(folded) == structure
    assert folded is not expr


def test_folding_returns_the_node_itself_or_plain_values():
    for node in (Add(x, y), a & True, x, IntConstant(3)):
        assert node.try_simplify_constants() is node
    assert Minus(5).try_simplify_constants() == -5
    with pytest.raises(NotImplementedError):
        Equality(x, y).try_simplify_constants()
    with pytest.raises(ValueError):
        If(a, b).try_simplify_constants()


def test_map_tree(shape):
    calls = []

    def log(node):
        calls.append(shape(node))
        return node

    result = (a & ~b).map_tree(log)
    assert calls == ["a", "b", ("Not", "b"), ("And", "a", ("Not", "b"))]
    assert shape(result) == ("And", "a", ("Not", "b"))
    rename = (lambda n: Bool("q") if isinstance(n, Bool) else n)
    swap = (lambda n: Or(*n.operands) if isinstance(n, And) else n)
    assert shape((a & b).map_tree([rename, swap])) == ("Or", "q", "q")
    assert shape(Add(x, 3).map_tree(lambda n: n)) == ("Add", "i:x", 3)


def test_convergence_loops(shape):
    calls = []

    def fold(node):
        calls.append(node)
        return node.try_simplify_constants()

    expr = x + 2
    result = expr.map_tree_convergence(fold)
    assert shape(result) == ("Add", "#2", "i:x")
    # Two passes over three nodes: the second one finds nothing to change.
    assert len(calls) == 6
    ident = []
    assert expr.map_convergence(lambda n: ident.append(n) or n) is expr
    assert len(ident) == 1
    assert shape(Add(x, 1, 2).map_convergence(lambda n: n.try_simplify_constants())) == \
        ("Add", "#3", "i:x")


# -- structural equality and hashing -------------------------------------------------

@pytest.mark.parametrize("left, right, equal", [
    (And(a, b), And(b, a), False),
    (Bool("x"), Bool("x"), True),
    (Bool("x"), Int("x"), False),
    (IntConstant(3), IntConstant(3), True),
    (IntConstant(3), 3, False),
    (And(a, b), 3, False),
    (And(a, b), marked(And(a, b)), True),
    (Minus(3), Minus(3), True),
    (Minus(3), Minus(IntConstant(3)), False),
    (LessThan(a, b), LessThan(b, a), False),
    (Equality(a, b), LessThan(a, b), False),
    (And(a, a), And(b, b), False),
    (Bool("__CONSTANT_TRUE__"), Bool.TRUE, True),
    (And(a, And(b, c)), And(a, b, c), False),
    (Add(x, 3), Add(x, 3), True),
])
def test_exactly_equals(left, right, equal):
    assert left.exactly_equals(right) is equal
    if equal:
        assert hash(left) == hash(right)


@pytest.mark.parametrize("left, right", [
    (And(a, b), And(b, a)),
    (And(Bool("x"), Bool("x")), And(Bool("y"), Bool("y"))),
])
def test_hash_ignores_operand_order_and_cancels_pairs(left, right):
    assert hash(left) == hash(right)
    assert hash(And(Bool("x"), Bool("x"))) == hash(And)


def test_equality_operator_builds_a_node():
    node = a == b
    assert type(node) is Equality
    assert node.left is a and node.right is b


def test_exact_dictionary_comparator():
    table = {}
    first = And(a, b)
    table[ExactDictionaryComparator(first)] = 1
    table[ExactDictionaryComparator(And(Bool("a"), Bool("b")))] = 2
    table[ExactDictionaryComparator(And(b, a))] = 3
    assert len(table) == 2
    key = next(iter(table))
    assert key.obj is first and table[key] == 2
    assert hash(ExactDictionaryComparator(first)) == hash(first)
    with pytest.raises(TypeError, match="^ExactDictionaryComparator is only intended to be used as a dict wrapper$"):
        ExactDictionaryComparator(first) == first


def test_find_and_list_descendants():
    inner = b & c
    tree = a | inner
    assert tree.find_exactly_equals(a | (b & c)) is tree
    assert tree.find_exactly_equals(Bool("d")) is None
    assert tree.find_exactly_equals(And(Bool("b"), Bool("c"))) is inner
    with pytest.raises(TypeError, match="^Expected an Expression but found <class 'int'>$"):
        tree.find_exactly_equals(3)
    listed = tree.rec_list_operands()
    assert [type(n) for n in listed] == [Bool, And, Bool, Bool]
    assert listed[1] is inner and a.rec_list_operands() == []


# -- comparison forms ---------------------------------------------------------------

@pytest.mark.parametrize("expr, negated, less_than", [
    (Equality(x, y), ("Or", ("LessThan", "i:x", "i:y"), ("GreaterThan", "i:x", "i:y")), None),
    (LessThan(x, y), ("GreaterOrEqual", "i:x", "i:y"), ("LessThan", "i:x", "i:y")),
    (LessOrEqual(x, y), ("GreaterThan", "i:x", "i:y"),
     ("LessThan", ("Add", "i:x", "#-1"), "i:y")),
    (GreaterThan(x, y), ("LessOrEqual", "i:x", "i:y"), ("LessThan", "i:y", "i:x")),
    (GreaterOrEqual(x, y), ("LessThan", "i:x", "i:y"),
     ("LessThan", ("Add", "i:y", "#-1"), "i:x")),
    (GreaterOrEqual(x, 3), ("LessThan", "i:x", "#3"), ("LessThan", ("Add", "#3", "#-1"), "i:x")),
    (LessOrEqual(x + y, 2), ("GreaterThan", ("Add", "i:x", "i:y"), "#2"),
     ("LessThan", ("Add", "i:x", "i:y", "#-1"), "#2")),
])
def test_comparison_forms(expr, negated, less_than, shape):
    n = expr.negate()
    assert shape(n) == negated
    for side in ((n.left, n.right) if not isinstance(n, Or) else
                 (n.operands[0].left, n.operands[1].right)):
        assert side is expr.left or side is expr.right
    if less_than is None:
        with pytest.raises(ValueError, match="^Cannot convert to LessThan an instance of Equality.$"):
            expr.to_less_than()
    else:
        assert shape(expr.to_less_than()) == less_than


def test_comparison_form_identities():
    lt = LessThan(a, b)
    assert lt.to_less_than() is lt
    twice = lt.negate().negate()
    assert twice is not lt and twice.exactly_equals(lt)
    user = marked(GreaterThan(x, y))
    assert not user.negate()._properties.force_parenthesis
    assert not user.to_less_than()._properties.force_parenthesis
    base = PseudoBooleanExpression(a, b)
    for method in (base.negate, base.to_less_than):
        with pytest.raises(NotImplementedError,
                           match="^Not implemented in PseudoBooleanExpression base class.$"):
            method()


# -- copies and the shared constants ---------------------------------------------------

def test_with_properties_copies_deeply():
    tree = a & ~b
    props = ExpressionProperties(force_parenthesis=True)
    copied = tree.with_properties(props)
    assert copied._properties is props and tree._properties is not props
    assert copied is not tree and copied.exactly_equals(tree)
    assert copied.operands[0] is not a
    single = a.with_properties(props)
    assert single is not a and single.name == "a" and single._properties is props


def test_constants_survive_copies():
    assert copy.deepcopy(And(a, Bool.TRUE)).operands[1] is Bool.TRUE
    assert (a & Bool.FALSE).with_properties(TRUE_PROPS).operands[1] is Bool.FALSE
    stand_in = Bool.TRUE.with_properties(ExpressionProperties(force_parenthesis=True))
    assert stand_in is not Bool.TRUE and stand_in.exactly_equals(Bool.TRUE)
    assert stand_in._properties.force_parenthesis
    assert not Bool.TRUE._properties.force_parenthesis
    assert stand_in.evaluate({}) is True
    assert copy.deepcopy(stand_in).evaluate({}) is True
    assert Bool.FALSE.with_properties(TRUE_PROPS).evaluate({}) is False
    with pytest.raises(KeyError):
        Bool("__CONSTANT_TRUE__").evaluate({})


# -- distributive CNF ---------------------------------------------------------------

@pytest.mark.parametrize("expr, structure", [
    (Or(a, And(b, c)), ("And", ("Or", "a", "b"), ("Or", "a", "c"))),
    (Or(And(b, c), a), ("And", ("Or", "a", "b"), ("Or", "a", "c"))),
    (Or(And(a, b), And(c, d)),
     ("And", ("Or", "b", "c"), ("Or", "b", "d"), ("Or", "a", "c"), ("Or", "a", "d"))),
    (And(a, And(b, c), d), ("And", "b", "c", "a", "d")),
    (Not(Not(a)), "a"),
    (Not(And(a, b, c)), ("Or", ("Not", "a"), ("Not", "b"), ("Not", "c"))),
    (Not(If(a, b)), ("And", "a", ("Not", "b"))),
    (Not(Bool.TRUE), ("Not", "TRUE")),
    (Xor(a, b), ("And", ("Or", ("Not", "b"), "b"), ("Or", ("Not", "b"), ("Not", "a")),
                 ("Or", "a", "b"), ("Or", "a", ("Not", "a")))),
])
def test_distributive_cnf(expr, structure, shape):
    assert shape(expr.distributive_cnf()) == structure


@pytest.mark.parametrize("expr", [Iff(a, b, c), Xor(a, b, c), Xor(a, b, c, d), Iff(a, b, c, d)])
def test_distributive_cnf_of_long_chains_is_equivalent(expr):
    import itertools
    cnf = expr.distributive_cnf()
    for values in itertools.product((False, True), repeat=4):
        env = dict(zip("abcd", values))
        assert cnf.evaluate(env) == expr.evaluate(env)


def test_distributive_cnf_debug_and_errors(capsys):
    assert DistributiveCNF.to_cnf(a, debug=True) is a
    assert capsys.readouterr().out == "First step\t a\nSecond step\t a\nThird step\t a\n"
    with pytest.raises(Exception) as err:
        (x + 1).distributive_cnf()
    assert type(err.value) is Exception
    assert str(err.value) == "Cannot express x + 1 as a distributive cnf"
    with pytest.raises(TypeError, match="^Cannot express y \\+ z as a distributive cnf$"):
        And(a, y + z < 2).distributive_cnf()


# -- package ------------------------------------------------------------------------

def test_package_exports():
    import brantle.modelling as modelling
    import brantle.modelling.modelling as helpers
    assert modelling.Bool is Bool and modelling.And is And
    assert not hasattr(modelling, "Expression") and not hasattr(modelling, "IntConstant")
    assert helpers.ExpressionProperties is ExpressionProperties and helpers.gcd and helpers.reduce
    assert issubclass(modelling.ParsingException, Exception)


def test_fresh_interpreter_import():
    result = subprocess.run(
        [sys.executable, "-c", "import brantle.modelling.expressions as e; print(e.Bool.TRUE)"],
        capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "__CONSTANT_TRUE__\n" and result.stderr == ""
