import os

import pytest

from maxsat_helpers import make_wcnf, pigeonhole, random_instance, rc2_optimum, run_linear, write_wcnf


@pytest.fixture
def wcnf_of():
    return make_wcnf


@pytest.fixture
def optimum_of():
    return rc2_optimum


@pytest.fixture
def instance_of():
    return random_instance


@pytest.fixture
def php():
    return pigeonhole


@pytest.fixture
def wcnf_file(tmp_path):
    """Writes the hard and soft clauses to a WCNF file under tmp_path."""
    def write(hard, soft, name="instance.wcnf"):
        return write_wcnf(tmp_path / name, hard, soft)
    return write


@pytest.fixture
def cli():
    return run_linear


@pytest.fixture
def examples_dir():
    return os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "examples")
