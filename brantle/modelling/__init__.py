"""Modelling language: Boolean and integer expressions built with operators
or parsed from text."""

# The helpers module loads first; it brings in the expression classes.
from brantle.modelling import modelling  # noqa: F401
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
