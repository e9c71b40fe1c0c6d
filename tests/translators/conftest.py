import pytest

from brantle.formulas import CNF
from brantle.modelling.expressions import Bool


@pytest.fixture
def atoms():
    """The atoms a, b, c, d, e."""
    return [Bool(name) for name in "abcde"]


@pytest.fixture
def pool_cnf(atoms):
    """An empty CNF whose pool holds a-e as the ids 1-5."""
    cnf = CNF()
    for atom in atoms:
        cnf.var_manager.add_var(atom)
    return cnf
