import pytest

from brantle.modelling.expressions import AtomVariable, Bool, Expression, Int, IntConstant


def _shape(node):
    """A tree as nested tuples: ("And", "a", ("Not", "b")); a variable gives
    its name (an Int "i:x"), a constant node "#3", a plain operand value itself."""
    if node is Bool.TRUE:
        return "TRUE"
    if node is Bool.FALSE:
        return "FALSE"
    if isinstance(node, Int):
        return "i:" + node.name
    if isinstance(node, AtomVariable):
        return node.name
    if isinstance(node, IntConstant):
        return "#" + str(node.constant)
    if isinstance(node, Expression):
        return (type(node).__name__,) + tuple(_shape(op) for op in node.list_operands())
    return node


@pytest.fixture(scope="session")
def shape():
    return _shape
