import bz2
import gzip

import pytest


@pytest.fixture(scope="session")
def satwire():
    return pytest.importorskip("brantle.solvers.sat.satwire")


COMPRESSIONS = {
    "plain": ("", lambda data: data),
    "gzip": (".gz", gzip.compress),
    "bzip2": (".bz2", bz2.compress),
}


@pytest.fixture(params=sorted(COMPRESSIONS))
def write_input(request, tmp_path):
    """Writes bytes as a DIMACS file, plain or compressed (one run per
    compression) and answers its path as str."""
    suffix, compress = COMPRESSIONS[request.param]

    def write(data, name="f.cnf"):
        path = tmp_path / (name + suffix)
        path.write_bytes(compress(data))
        return str(path)
    return write


@pytest.fixture
def write_raw(tmp_path):
    """Writes bytes unchanged under the given file name."""
    def write(data, name):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)
    return write
