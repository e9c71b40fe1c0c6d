import itertools

import pytest

from brantle.modelling.expressions import (
    Add, And, Bool, Equality, ExpressionProperties, GreaterOrEqual, GreaterThan, If, Iff, Int,
    IntConstant, LessOrEqual, LessThan, Minus, Multiply, Not, Or, Power, Representor, Substract,
    Xor,
)

a, b, c, d = Bool("a"), Bool("b"), Bool("c"), Bool("d")
x, y, z = Int("x"), Int("y"), Int("z")


def marked(node):
    return node.with_properties(ExpressionProperties(force_parenthesis=True))


# (expression built with the operators, its structure, infix text, LaTeX text)
OPERATOR_TABLE = [
    ((a | b) & c, ("And", ("Or", "a", "b"), "c"), "(a | b) & c", r"$(a \vee b) \wedge c$"),
    (a | b & c, ("Or", "a", ("And", "b", "c")), "a | b & c", r"$a \vee b \wedge c$"),
    (a & b & c, ("And", "a", "b", "c"), "a & b & c", r"$a \wedge b \wedge c$"),
    (a & (b & c), ("And", "b", "c", "a"), "b & c & a", r"$b \wedge c \wedge a$"),
    ((a & b) & (c & d), ("And", "a", "b", "c", "d"), "a & b & c & d",
     r"$a \wedge b \wedge c \wedge d$"),
    (~(a & b), ("Not", ("And", "a", "b")), "~(a & b)", r"$\neg{}(a \wedge b)$"),
    (~~a, ("Not", ("Not", "a")), "~~a", r"$\neg{}\neg{}a$"),
    (~a & b, ("And", ("Not", "a"), "b"), "~a & b", r"$\neg{}a \wedge b$"),
    (If(a, b) & ~c, ("And", ("If", "a", "b"), ("Not", "c")), "(a -> b) & ~c",
     r"$(a \rightarrow b) \wedge \neg{}c$"),
    (a._iff(b), ("Iff", "a", "b"), "a <-> b", r"$a \leftrightarrow b$"),
    (a._iff(b)._iff(c), ("Iff", "a", "b", "c"), "a <-> b <-> c",
     r"$a \leftrightarrow b \leftrightarrow c$"),
    (a ^ b, ("Xor", "a", "b"), "a ^ b", r"$a \oplus b$"),
    (a ^ b ^ c | d, ("Or", ("Xor", "a", "b", "c"), "d"), "a ^ b ^ c | d",
     r"$a \oplus b \oplus c \vee d$"),
    (x + 1, ("Add", "i:x", "#1"), "x + 1", "$x + 1$"),
    (1 + x, ("Add", "#1", "i:x"), "1 + x", "$1 + x$"),
    (x + -3, ("Add", "i:x", "#-3"), "x + -3", "$x + -3$"),
    (sum([x, y, z]), ("Add", "#0", "i:x", "i:y", "i:z"), "0 + x + y + z", "$0 + x + y + z$"),
    (2 * x * 3, ("Multiply", "#2", "i:x", "#3"), "2 * x * 3", "$2 * x * 3$"),
    (x - y - z, ("Substract", ("Substract", "i:x", "i:y"), "i:z"), "x - y - z", "$x - y - z$"),
    (x - (y - z), ("Substract", "i:x", ("Substract", "i:y", "i:z")), "x - (y - z)",
     "$x - (y - z)$"),
    (x - (y + z), ("Substract", "i:x", ("Add", "i:y", "i:z")), "x - (y + z)", "$x - (y + z)$"),
    (x + y - z, ("Substract", ("Add", "i:x", "i:y"), "i:z"), "x + y - z", "$x + y - z$"),
    (x ** y ** z, ("Power", "i:x", ("Power", "i:y", "i:z")), "x ** (y ** z)",
     "$x ** (y ** z)$"),
    ((x + y) * z, ("Multiply", ("Add", "i:x", "i:y"), "i:z"), "(x + y) * z", "$(x + y) * z$"),
    (-x + y, ("Add", ("Minus", "i:x"), "i:y"), "-x + y", "$-x + y$"),
    (-(-x), ("Minus", ("Minus", "i:x")), "--x", "$--x$"),
    (-(x + y), ("Minus", ("Add", "i:x", "i:y")), "-(x + y)", "$-(x + y)$"),
    (2 * x + y <= 3, ("LessOrEqual", ("Add", ("Multiply", "#2", "i:x"), "i:y"), "#3"),
     "2 * x + y <= 3", "$2 * x + y <= 3$"),
    (3 < x, ("GreaterThan", "i:x", "#3"), "x > 3", "$x > 3$"),
    (a == b, ("Equality", "a", "b"), "a == b", "$a == b$"),
    (True & a, ("And", "TRUE", "a"), "__CONSTANT_TRUE__ & a", r"$__CONSTANT_TRUE__ \wedge a$"),
    ((x < 3) & a, ("And", ("LessThan", "i:x", "#3"), "a"), "(x < 3) & a",
     r"$(x < 3) \wedge a$"),
]


@pytest.mark.parametrize("expr, structure, infix, latex", OPERATOR_TABLE,
                         ids=[row[2] for row in OPERATOR_TABLE])
def test_operator_table(expr, structure, infix, latex, shape):
    assert shape(expr) == structure
    assert str(expr) == infix
    assert repr(expr) == infix
    assert expr.represent(latex=True) == latex


# Trees the printer must wrap so that the text reads back as the same tree.
READ_BACK_TABLE = [
    (Power(Power(x, y), z), "(x ** y) ** z"),
    (Power(x, Power(y, z)), "x ** (y ** z)"),
    (If(a._iff(b), c), "(a <-> b) -> c"),
    (Iff(If(a, b), c), "a -> b <-> c"),
    (If(If(a, b), c), "a -> b -> c"),
    (If(a, If(b, c)), "a -> (b -> c)"),
    (Power(Minus(x), y), "(-x) ** y"),
    (Power(Not(a), b), "(~a) ** b"),
    (Power(IntConstant(-3), 2), "(-3) ** 2"),
    (Power(Minus(x + y), z), "(-(x + y)) ** z"),
    (Power(x, Minus(y)), "x ** -(y)"),
    (Minus(Power(x, y)), "-(x ** y)"),
    (LessThan(LessThan(a, b), c), "(a < b) < c"),
    (Equality(Equality(a, b), c), "(a == b) == c"),
    (LessThan(a, GreaterThan(b, c)), "a < (b > c)"),
    (LessThan(a._iff(b), c), "a <-> b < c"),
]


@pytest.mark.parametrize("expr, infix", READ_BACK_TABLE, ids=[row[1] for row in READ_BACK_TABLE])
def test_read_back_parentheses(expr, infix):
    assert str(expr) == infix


def test_signed_power_base_is_wrapped_whole_under_every_option():
    base = Minus(x)
    p = Power(base, y)
    for option in (None, False, True, [base]):
        text = p.represent(parenthesis=option)
        assert "(-x) ** y" in text
    user = Power(marked(Minus(x)), y)
    assert str(user) == "(-x) ** y"


def test_forced_option_wraps_operations_but_not_unary_root():
    assert (a & b).represent(parenthesis=True) == "(a & b)"
    assert ((a | b) & c).represent(parenthesis="force") == "((a | b) & c)"
    assert (~(a & b)).represent(parenthesis=True) == "~(a & b)"


def test_forced_list_goes_by_identity():
    neg = ~a
    expr = neg & b
    assert expr.represent(parenthesis=[neg]) == "~(a) & b"
    assert expr.represent(parenthesis=[~a]) == "~a & b"
    m = -x
    assert (m + y).represent(parenthesis=[m]) == "-(x) + y"


def test_user_parentheses_kept_unless_simplified():
    expr = And(marked(a & b), c)
    assert str(expr) == "(a & b) & c"
    assert expr.represent(parenthesis=[]) == "(a & b) & c"
    assert expr.represent(parenthesis=False) == "a & b & c"
    assert expr.represent(parenthesis="simplify") == "a & b & c"


@pytest.mark.parametrize("option", ["Force", 1, 0, (a,)])
def test_bad_parenthesis_option(option):
    with pytest.raises(ValueError) as err:
        (a & b).represent(parenthesis=option)
    assert str(err.value) == "Unexpected parenthesis param " + str(option)
    # A leaf is printed without looking at the option.
    assert a.represent(parenthesis=option) == "a"


def test_leaves_and_plain_values():
    assert str(IntConstant(-3)) == "-3"
    assert repr(a) == "a"
    assert str([a, b]) == "[a, b]"
    assert str(Minus(5)) == "-5"
    assert str(Add(x, 3)) == "x + 3"
    assert str(And(a)) == "a"
    assert str(And()) == ""
    assert Representor.generate_str(And(), [], True) == "()"


def test_latex_arrow_replacement_order():
    assert Iff(a, b).represent(latex=True) == r"$a \leftrightarrow b$"
    assert "rightarrow" not in Iff(a, b).represent(latex=True).replace("leftrightarrow", "")
    assert Representor.to_latex("a <- b") == r"$a \leftarrow b$"


def test_represent_by_step():
    assert (a & b).represent_by_step() == {"a & b"}
    assert ((a & b) | c).represent_by_step() == {"a & b | c", "(a & b) | c"}


def test_comparison_forms_print():
    assert str(GreaterOrEqual(x, y).to_less_than()) == "y + -1 < x"
    assert str(LessOrEqual(x, 3).to_less_than()) == "x + -1 < 3"
    assert str(GreaterOrEqual(x, 3).to_less_than()) == "3 + -1 < x"
    assert str(Equality(a, b).negate()) == "(a < b) | (a > b)"


def test_priorities_and_rules():
    assert Representor.get_priority(LessThan(a, b)) == 0
    assert Representor.get_priority(Power(x, y)) == 9
    with pytest.raises(ValueError, match="^Unexpected type "):
        Representor.get_priority(3)
    assert Representor._clean_parenthesis_param("simplify") is False
    assert Representor._clean_parenthesis_param("force") is True


BOOLEAN_SONS = [a & b, a | b, a ^ b, a._iff(b), If(a, b), ~a, LessThan(x, y), a]
NUMERIC_SONS = [x + y, x - y, x * y, Power(x, y), -x, x]
BINARY_FATHERS = [And, Or, Xor, Iff, If, Add, Substract, Multiply, Power,
                  Equality, LessThan, LessOrEqual, GreaterThan, GreaterOrEqual]


def _trees():
    """Every father class over every son kind in every operand position;
    combinations the constructors refuse are left out."""
    sons = BOOLEAN_SONS + NUMERIC_SONS
    for father in BINARY_FATHERS:
        for left, right in itertools.product(sons, repeat=2):
            try:
                yield father(left, right)
            except (TypeError, NotImplementedError):
                pass
    for father in (Not, Minus):
        for son in sons:
            try:
                yield father(son)
            except (TypeError, NotImplementedError):
                pass


def _assignments():
    for va, vb, vx, vy in itertools.product((False, True), (False, True), (1, 2), (2, 3)):
        yield {"a": va, "b": vb, "x": vx, "y": vy}


def _outcome(tree, env):
    try:
        return tree.evaluate(env)
    except ArithmeticError as err:
        return type(err)


def test_printed_text_reads_back_as_the_same_expression():
    try:
        Bool.parse("a")
    except NotImplementedError:
        pytest.skip("the expression text parser is not available")
    for tree in _trees():
        text = str(tree)
        parsed = Bool.parse(text)
        for env in _assignments():
            assert _outcome(parsed, env) == _outcome(tree, env), text


def test_printed_arithmetic_evaluates_like_the_tree():
    # The host groups + - * ** and unary minus as the text syntax does.
    env = {"x": 2, "y": 3}
    for father in (Add, Substract, Multiply, Power):
        for left, right in itertools.product(NUMERIC_SONS, repeat=2):
            tree = father(left, right)
            assert eval(str(tree), {}, env) == tree.evaluate(env), str(tree)
