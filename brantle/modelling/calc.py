"""Text parser of Boolean and pseudo-Boolean formulas.

``parse_boolean_environment("x & ~y -> z")`` gives the expression that the
text denotes, built with the operators of the modelling expressions; a text
of numbers only gives the plain number (``"2 * 3"`` is ``6``).

Operators, from the loosest to the tightest binding::

    ==  <=  <  >=  >          (no chaining)
    <->                       (left)
    ->  IMPLIES               (left)
    +  -                      (left)
    *  /                      (left)
    |  OR                     (left)
    ^                         (left)
    &  AND                    (left)
    unary -                   (right)
    ~                         (right)
    **                        (right)

So every Boolean connective binds tighter than the arithmetic ones:
``a + b & c`` is ``a + (b & c)``. Names start with a letter; a character
that starts no token ("!", a single "=", "_") is refused, never skipped.

The expression classes import this module while they load, so nothing of
the package is imported here at load time: the grammar actions import the
classes they build each time they run.
"""

from sly import Lexer, Parser


class ParsingException(Exception):
    """A text that the formula grammar does not accept.

    :ivar lineno: line of the offending token, or None.
    :ivar token: the offending token, or None when the text ended too early.
        For a character that no token starts with, its type is "ERROR" and
        its value the rest of the text from that character on.
    """

    def __init__(self, lineno, token, message=None):
        self.lineno = lineno
        self.token = token
        if message is None:
            if token and lineno:
                message = "sly: Syntax error at line " + str(lineno) + ", token=" + str(token.type)
            elif token:
                message = "sly: Syntax error, token=" + str(token.type)
            else:
                message = "sly: Parse error in input. EOF"
        super().__init__(message)


class CalcLexer(Lexer):
    """Lexer for boolean expressions."""

    tokens = {
        NAME, NUMBER, NOT, XOR, TRUE, FALSE, AND, ANDAL, OR, ORAL,  # noqa: F821
        PLUS, TIMES, MINUS, DIVIDE, LTEQ, LT, GTEQ, GT,  # noqa: F821
        IF, IMPLIES, IFF, EQUALS, POWER, LPAREN, RPAREN,  # noqa: F821
    }
    ignore = " \t"

    # Patterns are tried in this order and the first match wins: the words
    # come before NAME, and every two-character operator before its prefixes.
    ANDAL = r"AND"
    ORAL = r"OR"
    TRUE = r"True"
    FALSE = r"False"
    IMPLIES = r"IMPLIES"
    NAME = r"[a-zA-Z][_a-zA-Z0-9]*"
    NUMBER = r"\d+"
    NOT = r"\~"
    AND = r"&"
    XOR = r"\^"
    OR = r"\|"
    IF = r"->"
    IFF = r"<->"
    EQUALS = r"=="
    LTEQ = r"<="
    LT = r"<"
    GTEQ = r">="
    GT = r">"
    PLUS = r"\+"
    MINUS = r"-"
    POWER = r"\*\*"
    TIMES = r"\*"
    DIVIDE = r"/"
    LPAREN = r"\("
    RPAREN = r"\)"
    ignore_newline = r"\n+"

    def ignore_newline(self, t):  # noqa: F811
        self.lineno += t.value.count("\n")

    def error(self, t):
        # Skipped, a stray character would change the formula unseen: "!a"
        # would read as "a" and "a => b" as the comparison "a > b".
        raise ParsingException(
            t.lineno, t, "Illegal character '%s' at index %d" % (t.value[0], t.index))


class CalcParser(Parser):
    """A parser for Boolean expressions, based on sly, that uses
    :class:`CalcLexer` as its lexer.

    After a successful ``parse`` the value of the whole text is in
    ``expression``.
    """

    tokens = CalcLexer.tokens

    precedence = (
        ("nonassoc", "EQUALS", "LTEQ", "LT", "GTEQ", "GT"),
        ("left", "IFF"),
        ("left", "IF", "IMPLIES"),
        ("left", "PLUS", "MINUS"),
        ("left", "TIMES", "DIVIDE"),
        ("left", "OR", "ORAL"),
        ("left", "XOR"),
        ("left", "AND", "ANDAL"),
        ("right", "UMINUS"),
        ("right", "NOT"),
        ("right", "POWER"),
    )

    def __init__(self):
        self.expression = None

    @_("expr")  # noqa: F821
    def statement(self, p):
        self.expression = p.expr
        return p.expr

    @_("expr PLUS expr")  # noqa: F821
    def expr(self, p):
        return p.expr0 + p.expr1

    @_("expr AND expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 & p.expr1

    @_("expr XOR expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 ^ p.expr1

    @_("expr OR expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 | p.expr1

    @_("expr ANDAL expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 & p.expr1

    @_("expr ORAL expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 | p.expr1

    @_("expr MINUS expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 - p.expr1

    @_("NOT expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return ~p.expr

    @_("expr TIMES expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 * p.expr1

    @_("expr DIVIDE expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 / p.expr1

    @_("expr POWER expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 ** p.expr1

    @_("expr EQUALS expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 == p.expr1

    @_("expr LTEQ expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 <= p.expr1

    @_("expr LT expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 < p.expr1

    @_("expr GTEQ expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 >= p.expr1

    @_("expr GT expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return p.expr0 > p.expr1

    @_("expr IF expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling import If

        return If(p.expr0, p.expr1)

    @_("expr IMPLIES expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling import If

        return If(p.expr0, p.expr1)

    @_("expr IFF expr")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling.expressions import Expression

        # The host has no equivalence operator, so a plain number on the
        # left has to become a node before it can offer one.
        left = p.expr0
        if not isinstance(left, Expression):
            left = Expression._dispatch_element(left)
        return left._iff(p.expr1)

    @_("MINUS expr %prec UMINUS")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return -p.expr

    @_("LPAREN expr RPAREN")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling.modelling import Expression, ExpressionProperties

        # The mark keeps a parenthesised part whole when it becomes an
        # operand of a node of its own class.
        properties = ExpressionProperties(force_parenthesis=True)
        node = p.expr
        if not isinstance(node, Expression):
            node = Expression._dispatch_element(node)
        return node.with_properties(properties)

    @_("NUMBER")  # noqa: F821
    def expr(self, p):  # noqa: F811
        return int(p.NUMBER)

    @_("TRUE")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling import Bool

        return Bool.TRUE

    @_("FALSE")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling import Bool

        return Bool.FALSE

    @_("NAME")  # noqa: F821
    def expr(self, p):  # noqa: F811
        from brantle.modelling import Bool

        return Bool(name=p.NAME)

    def error(self, token):
        # Raise at the first misfit: sly's own error recovery would go on
        # and build a value from what is left.
        if token:
            raise ParsingException(getattr(token, "lineno", 0), token)
        raise ParsingException(None, None)


def parse_boolean_environment(text):
    """
    Parse the text of a Boolean or pseudo-Boolean formula.

    :param text: the formula, e.g. ``"x & ~y -> z"`` or ``"2 * a + b <= 2"``.
    :return: the expression it denotes, or a plain number (int, bool or
        float) when it holds only numbers and no parentheses.
    :raises ParsingException: when the text is not a formula.

    A character that no token starts with ends the call with a
    ``ParsingException`` that names it and its index in the text
    ("Illegal character '!' at index 0"). Errors of building the nodes
    (``TypeError`` for a non-Boolean operand of a connective, for a float
    operand or for ``/`` on a node) pass through unchanged.

    .. code-block:: python

        >>> from brantle.modelling.calc import parse_boolean_environment
        >>> print(parse_boolean_environment("x AND y OR z"))
        x & y | z
        >>> parse_boolean_environment("2 ** 3 ** 2")
        512
    """
    lexer = CalcLexer()
    parser = CalcParser()
    parser.parse(lexer.tokenize(text))
    return parser.expression
