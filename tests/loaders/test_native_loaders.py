import inspect
import json
import subprocess
import sys
import types
from pathlib import Path
from typing import Union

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


# Comment lines as files write them, and the header entry each one gives.
COMMENTS = [
    (b"c description: made by hand", "description: made by hand"),
    (b"cx", "x"),
    (b"c  two blanks", " two blanks"),
    (b"c", ""),
    (b"c ", ""),
    (b"c\ttab", "\ttab"),
    (b"c crlf\r", "crlf\r"),
    (b"c " + b"a" * 300, "a" * 253),
    (b"c" + b"b" * 300, "b" * 253),
]
BODIES = {
    "cnf": b"p cnf 3 2\n1 -2 0\n2 3 0\n",
    "classic": b"p wcnf 3 3 10\n10 1 -2 0\n3 -1 0\n2.5 3 0\n",
    "simplified": b"h 1 -2 0\n3 -1 0\n2.5 3 0\n",
}


@pytest.mark.parametrize("kind", sorted(BODIES))
def test_comments_survive_load_write_load(satwire, tmp_path, kind):
    text = b"\n".join(line for line, _ in COMMENTS) + b"\n" + BODIES[kind]
    first = tmp_path / "first"
    first.write_bytes(text)
    if kind == "cnf":
        load, write = load_cnf, (lambda f, path: f.write_dimacs_file(str(path)))
    else:
        load, write = load_wcnf, (lambda f, path: f.write_dimacs_file(str(path), format=kind))
    formula = load(str(first))
    assert formula._header == [entry for _, entry in COMMENTS]
    # every further round gives the same header and the same text
    written = []
    for round in range(2):
        path = tmp_path / ("round%d" % round)
        write(formula, path)
        written.append(path.read_bytes())
        again = load(str(path))
        assert again._header == formula._header
        formula = again
    assert written[0] == written[1]
    assert written[0].startswith(b"c description: made by hand\nc x\nc  two blanks\nc \n")


FORWARDERS = [(load_cnf, "load_cnf", CNF), (load_wcnf, "load_wcnf", WCNF)]


@pytest.mark.parametrize("forwarder, name, result", FORWARDERS)
def test_forwarder_signature(forwarder, name, result):
    params = inspect.signature(forwarder).parameters
    assert [(p.name, p.kind) for p in params.values()] == [
        ("file_path", inspect.Parameter.POSITIONAL_OR_KEYWORD),
        ("args", inspect.Parameter.VAR_POSITIONAL),
        ("kwargs", inspect.Parameter.VAR_KEYWORD),
    ]
    assert params["file_path"].annotation == Union[str, Path]
    assert inspect.signature(forwarder).return_annotation is result


@pytest.fixture
def fake_binding(monkeypatch):
    """Replaces the binding module by a recorder, after the solver package itself was set
    up, so that only the forwarders' own look-up meets the replacement."""
    import brantle.solvers.sat  # noqa: F401

    calls = []
    fake = types.ModuleType("brantle.solvers.sat.satwire")

    def reader(name):
        def read(*args, **kwargs):
            calls.append((name, args, kwargs))
            if isinstance(args[0], Exception):
                raise args[0]
            return (name, "result")
        return read

    fake.load_cnf = reader("load_cnf")
    fake.load_wcnf = reader("load_wcnf")
    monkeypatch.setitem(sys.modules, "brantle.solvers.sat.satwire", fake)
    return calls


@pytest.mark.parametrize("forwarder, name, result", FORWARDERS)
def test_forwarder_looks_the_binding_up_at_each_call(fake_binding, forwarder, name, result):
    solver = object()
    path = Path("some.file")
    assert forwarder(path, solver, return_complete=True) == (name, "result")
    assert forwarder(file_path="x") == (name, "result")
    assert fake_binding == [(name, (path, solver), {"return_complete": True}),
                            (name, ("x",), {})]

    failure = RuntimeError("from the binding")
    with pytest.raises(RuntimeError) as err:
        forwarder(failure)
    assert err.value is failure


@pytest.mark.parametrize("forwarder, name, result", FORWARDERS)
def test_forwarder_raises_the_import_error_of_a_missing_binding(monkeypatch, forwarder, name,
                                                                result):
    import brantle.solvers.sat  # noqa: F401

    monkeypatch.setitem(sys.modules, "brantle.solvers.sat.satwire", None)
    with pytest.raises(ImportError):
        forwarder("any.file")


def test_load_cnf_gives_the_clauses_to_a_solver(satwire, cnf_file):
    from brantle.solvers.sat import Glucose41

    solver = Glucose41()
    cnf = load_cnf(str(cnf_file), solver)
    assert cnf.clauses == [] and cnf.max_var() == 3
    assert solver.max_var() == 3
    assert solver.solve() is True and solver.solve([2]) is False

    complete = load_cnf(str(cnf_file), solver=Glucose41(), return_complete=True)
    assert complete.clauses == [[1, -2], [2, 3], [-1]]
