"""Modelling language: Boolean and integer expressions built with operators
or parsed from text, problems written as CNF, truth tables and resolution."""

# The helpers module loads first: it brings in the expression classes (and
# with them the text parser) and the problem (and with it the translators).
from brantle.modelling.modelling import TruthTable, resolve  # noqa: F401
from brantle.modelling.problem import Problem  # noqa: F401
from brantle.modelling.expressions import (  # noqa: F401
    Equality,
    LessThan,
    GreaterThan,
    LessOrEqual,
    GreaterOrEqual,
    Bool,
    Int,
    Add,
    Substract,
    And,
    Xor,
    Or,
    Not,
    Minus,
    If,
    Iff,
    Multiply,
    Power,
    Representor,
)
from brantle.modelling.calc import ParsingException  # noqa: F401
