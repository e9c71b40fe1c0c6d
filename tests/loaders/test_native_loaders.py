import json
import subprocess
import sys

import pytest

from brantle.formulas import CNF, WCNF
from brantle.formulas.loaders import load_cnf, load_wcnf


def test_importing_loaders_does_not_load_the_binding():
    code = ("import json, sys, brantle.formulas.loaders as l; "
            "print(json.dumps([m for m in ('brantle.solvers.sat', 'brantle.solvers.sat.satwire') "
            "if m in sys.modules]))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    assert json.loads(out) == []


@pytest.fixture(scope="module")
def satwire():
    return pytest.importorskip("brantle.solvers.sat.satwire")


@pytest.fixture
def cnf_file(tmp_path):
    path = tmp_path / "f.cnf"
    path.write_text("c hello\np cnf 4 3\n1 -2 0\n2 3 0\n-1 0\n")
    return path


def test_load_cnf_forwards_to_the_binding(satwire, cnf_file):
    cnf = load_cnf(str(cnf_file))
    assert isinstance(cnf, CNF)
    assert cnf.clauses == [[1, -2], [2, 3], [-1]]
    assert cnf.max_var() == 3
    direct = satwire.load_cnf(str(cnf_file))
    assert (cnf.clauses, cnf._header) == (direct.clauses, direct._header)
    assert load_cnf(cnf_file).clauses == cnf.clauses      # path-like objects pass through


def test_load_cnf_passes_arguments_and_errors_unchanged(satwire, cnf_file, tmp_path):
    with pytest.raises(TypeError) as ours:
        load_cnf(str(cnf_file), None)
    with pytest.raises(TypeError) as theirs:
        satwire.load_cnf(str(cnf_file), None)
    assert str(ours.value) == str(theirs.value)

    missing = str(tmp_path / "absent.cnf")
    with pytest.raises(TypeError) as err:
        load_cnf(missing)
    assert str(err.value) == "Could not open file: " + missing


@pytest.mark.parametrize("format", ["classic", "simplified"])
def test_wcnf_written_and_loaded_back(satwire, tmp_path, format):
    w = WCNF()
    w.add_clauses([[1, 2], [-2, 3]])
    w.add_clause([-1], 2)
    w.add_clause([-3, 4], 1.5)
    path = tmp_path / ("f." + format + ".wcnf")
    w.write_dimacs_file(str(path), format=format)

    back = load_wcnf(str(path))
    assert isinstance(back, WCNF)
    assert back.hard_clauses == w.hard_clauses
    assert [(wt, list(c)) for wt, c in back.soft_clauses] == w.soft_clauses
    assert back.sum_soft_weights() == w.sum_soft_weights()
    assert back.max_var() == 4

    direct = satwire.load_wcnf(str(path), return_complete=True)
    via_kw = load_wcnf(str(path), return_complete=True)
    assert via_kw.hard_clauses == direct.hard_clauses
