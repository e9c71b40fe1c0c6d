"""Arguments and errors of the readers, reading straight into a solver, and
fast_int / fast_int_list."""
import pathlib
import subprocess
import sys

import pytest

CNF_TEXT = b"c hello\np cnf 3 2\n1 -2 0\n2 3 0\n"
WCNF_TEXT = b"p wcnf 3 4 10\n10 1 2 0\n3 -1 0\n12 2 0\n1.5 3 0\n"


@pytest.fixture
def cnf_path(write_raw):
    return write_raw(CNF_TEXT, "f.cnf")


@pytest.fixture
def wcnf_path(write_raw):
    return write_raw(WCNF_TEXT, "f.wcnf")


def solver_type(name):
    try:
        import brantle.solvers.sat as sat
    except ImportError:
        pytest.skip("solver package not available")
    if not hasattr(sat, name):
        pytest.skip(name + " plug-in not available")
    return getattr(sat, name)


@pytest.mark.parametrize("args,kwargs", [
    ((), {}),
    ((123,), {}),
    (("a\0b",), {}),
    (("f.cnf",), {"colour": 1}),
    (("f.cnf", None, False, 4), {}),
    (("f.cnf",), {"return_complete": type("NoTruth", (), {"__bool__": lambda s: 1 / 0})()}),
], ids=["no path", "int path", "NUL in path", "unknown keyword", "one too many", "bad truth value"])
@pytest.mark.parametrize("load", ["load_cnf", "load_wcnf"])
def test_bad_arguments(satwire, load, args, kwargs):
    with pytest.raises(TypeError) as err:
        getattr(satwire, load)(*args, **kwargs)
    assert str(err.value) == "parameter must be a file path"


@pytest.mark.parametrize("args,kwargs", [
    ((), {}),
    ((123,), {}),
    (("f.cnf",), {"solver": None}),
    (("f.cnf", False, 4), {}),
    (("f.cnf",), {"return_complete": type("NoTruth", (), {"__bool__": lambda s: 1 / 0})()}),
], ids=["no path", "int path", "solver keyword", "one too many", "bad truth value"])
@pytest.mark.parametrize("load", ["load_cnf", "load_wcnf"])
def test_method_bad_arguments(load, args, kwargs):
    solver = solver_type("Recorder")()
    with pytest.raises(TypeError) as err:
        getattr(solver, load)(*args, **kwargs)
    assert str(err.value) == "parameter must be a file path"
    assert solver.get("calls") == ""


def test_path_forms(satwire, cnf_path):
    for path in (cnf_path, cnf_path.encode(), pathlib.Path(cnf_path)):
        assert satwire.load_cnf(path).clauses == [[1, -2], [2, 3]]
        assert satwire.load_cnf(path=path, return_complete=True).clauses == [[1, -2], [2, 3]]


@pytest.mark.parametrize("solver", [None, 5, object()], ids=["None", "int", "object"])
@pytest.mark.parametrize("load", ["load_cnf", "load_wcnf"])
def test_solver_must_be_a_solver(satwire, cnf_path, tmp_path, load, solver):
    with pytest.raises(TypeError) as err:
        getattr(satwire, load)(cnf_path, solver)
    assert str(err.value) == "parameters must be a file path and a pyisat."
    # the file is checked first
    missing = str(tmp_path / "missing")
    with pytest.raises(TypeError) as err:
        getattr(satwire, load)(missing, solver=solver)
    assert str(err.value) == "Could not open file: " + missing


def test_error_path_naming_undecodable_bytes(satwire, tmp_path):
    missing = bytes(tmp_path / "x") + b"\xff.cnf"
    with pytest.raises(TypeError) as err:
        satwire.load_cnf(missing)
    assert str(err.value) == "Could not open file: " + str(tmp_path / "x") + "\\xff.cnf"


def test_recorder_receives_hard_clauses_in_file_order(satwire, write_raw):
    Recorder = solver_type("Recorder")
    path = write_raw(b"1 -2 0\n0\n3\n4 0\n", "f.cnf")
    class Subclass(Recorder):
        pass
    for read, make in ((lambda s: s.load_cnf(path), Recorder),
                       (lambda s: satwire.load_cnf(path, s), Recorder),
                       (lambda s: satwire.load_cnf(path, solver=s), Subclass),
                       (lambda s: s.load_cnf(path=path), Subclass)):
        solver = make()
        formula = read(solver)
        # clauses go in as read: no variables are made or checked first
        assert solver.get("calls") == "addClause 1 -2,addClause,addClause 3 4"
        assert formula.clauses == []
        assert formula.max_var() == 4


def test_soft_clauses_never_reach_the_solver(satwire, wcnf_path):
    Recorder = solver_type("Recorder")
    solver = Recorder()
    formula = solver.load_wcnf(wcnf_path)
    assert solver.get("calls") == "addClause 1 2,addClause 2"
    assert formula.hard_clauses == []
    assert formula.soft_clauses == [(3, [-1]), (1.5, [3])]
    assert formula._sum_soft_weights == 4.5
    assert formula.max_var() == 3


@pytest.mark.parametrize("how", ["method", "function"])
def test_load_into_cadical(satwire, cnf_path, how):
    Cadical = solver_type("Cadical")
    for complete in (False, True):
        solver = Cadical()
        if how == "method":
            formula = solver.load_cnf(cnf_path, return_complete=complete)
        else:
            formula = satwire.load_cnf(cnf_path, solver, complete)
        assert formula.clauses == ([[1, -2], [2, 3]] if complete else [])
        assert formula.max_var() == 3
        assert formula._header == ["hello"]
        assert solver.num_clauses() == 2
        assert solver.solve([-2]) is True
        assert solver.solve([-3, -2]) is False


def test_wcnf_into_cadical(satwire, wcnf_path):
    Cadical = solver_type("Cadical")
    solver = Cadical()
    formula = solver.load_wcnf(wcnf_path, True)
    assert formula.hard_clauses == [[1, 2], [2]]
    assert formula.soft_clauses == [(3, [-1]), (1.5, [3])]
    assert solver.num_clauses() == 2
    assert solver.solve([-2]) is False
    assert solver.solve([-1, -3]) is True


REFUSED = "Solver was given up after a failed load and cannot be called again"

# A text that fails, and whether a clause reached the solver before it did.
FAILED_LOADS = [
    ("syntax error after two clauses", "load_cnf", b"1 0\n-1 2 0\n2 x 0\n", "x", True),
    ("negative weight after hard clauses", "load_wcnf", b"h 1 0\n10 -1 2 0\n-3 2 0\n", "-", True),
    ("cut short after a hard clause", "load_wcnf", b"p wcnf 2 2 10\n3 1 0\n10 2 0\n7 -2", "\\xff",
     True),
    ("syntax error in the first clause", "load_cnf", b"c note\np cnf 1 1\n1 x 0\n", "x", False),
    ("soft clauses only before the error", "load_wcnf", b"3 1 0\n4 -1 0\n-5 1 0\n", "-", False),
]


@pytest.mark.parametrize("how", ["method", "function"])
@pytest.mark.parametrize("load,text,byte,took", [c[1:] for c in FAILED_LOADS],
                         ids=[c[0] for c in FAILED_LOADS])
def test_failed_load_into_a_solver(satwire, write_raw, cnf_path, how, load, text, byte, took):
    Cadical = solver_type("Cadical")
    solver = Cadical()
    path = write_raw(text, "bad." + load[5:])
    with pytest.raises(TypeError) as err:
        if how == "method":
            getattr(solver, load)(path)
        else:
            getattr(satwire, load)(path, solver)
    assert str(err.value) == "Parsing Error. Unexpected character: " + byte
    calls = [solver.solve, lambda: solver.add_clause([1]), lambda: solver.load_cnf(cnf_path),
             lambda: satwire.load_cnf(cnf_path, solver)]
    if took:
        # part of a file is in it: the caller that caught the error cannot solve it
        for call in calls:
            with pytest.raises(TypeError) as err:
                call()
            assert str(err.value) == REFUSED
    else:
        # nothing reached it: it is as it was
        assert solver.num_clauses() == 0
        assert solver.solve() is True
        assert solver.load_cnf(cnf_path).max_var() == 3
        assert solver.solve([-3, -2]) is False


def test_method_path_errors(satwire, tmp_path):
    Cadical = solver_type("Cadical")
    solver = Cadical()
    with pytest.raises(TypeError) as err:
        solver.load_cnf()
    assert str(err.value) == "parameter must be a file path"
    with pytest.raises(TypeError) as err:
        solver.load_wcnf(str(tmp_path), True)
    assert str(err.value) == "Could not open file: " + str(tmp_path)


def test_plugin_errors_while_reading(satwire, cnf_path):
    Bare = solver_type("Bare")
    with pytest.raises(TypeError) as err:
        satwire.load_cnf(cnf_path, Bare())
    assert str(err.value) == "Not implemented exception: addClause"


@pytest.mark.parametrize("call", ["satwire.load_cnf(%r, Thrower())", "Thrower().load_cnf(%r)"],
                         ids=["function", "method"])
def test_foreign_plugin_error_ends_the_process(satwire, cnf_path, call):
    solver_type("Thrower")
    code = ("from brantle.solvers.sat import Thrower, satwire\n" + call % cnf_path + "\n")
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=120)
    assert child.returncode == 255
    assert child.stderr == b"Unexpected Unrecoverable error on Brantle solver: Thrower\n"


@pytest.mark.parametrize("text,value", [
    ("123", 123), ("", 0), ("2147483648", -2147483648), ("4294967297", 1), ("007", 7),
])
def test_fast_int(satwire, text, value):
    assert satwire.fast_int(text) == value


@pytest.mark.parametrize("text,value", [
    ("1 -2 +3 0 9", [1, -2, 3]),
    ("0", []),
    ("\t1\n\r2 0 x", [1, 2]),
    ("-0", []),
    ("2147483647 -2147483647 0", [2147483647, -2147483647]),
])
def test_fast_int_list(satwire, text, value):
    assert satwire.fast_int_list(text) == value


@pytest.mark.parametrize("text,byte", [
    ("1 2", "\\xff"), ("", "\\xff"), ("1 x 0", "x"), ("1 é 0", "\\xc3"), ("2147483648 0", "8"),
    ("- 1 0", " "),
])
def test_fast_int_list_errors(satwire, text, byte):
    with pytest.raises(TypeError) as err:
        satwire.fast_int_list(text)
    assert str(err.value) == "Parsing Error. Unexpected character: " + byte


@pytest.mark.parametrize("call", ["fast_int", "fast_int_list"])
def test_fast_int_takes_one_str(satwire, call):
    for args in ((b"1 0",), (5,), (), ("1 0", "2")):
        with pytest.raises(TypeError):
            getattr(satwire, call)(*args)


INTERRUPTED_THEN_READ = """
import sys
sys.path.insert(0, %(aim)r)
from brantle.solvers.sat import Spin, satwire
from sigint_aim import sigint_inside
solver = Spin()
sender = sigint_inside(solver)
try:
    solver.solve()
except TypeError as e:
    print("solve:", e)
sender.join()
for name, read in (("method", lambda: solver.load_cnf(%(path)r)),
                   ("function", lambda: satwire.load_cnf(%(path)r, solver)),
                   ("missing file", lambda: satwire.load_wcnf(%(missing)r, solver))):
    try:
        read()
    except TypeError as e:
        print(name + ":", e)
"""


def test_interrupted_solver_is_refused(satwire, cnf_path, tmp_path):
    solver_type("Spin")
    missing = str(tmp_path / "missing.wcnf")
    # The helper that sends the SIGINT once the solve runs.
    aim = str(pathlib.Path(__file__).resolve().parent.parent / "binding")
    code = INTERRUPTED_THEN_READ % {"path": cnf_path, "missing": missing, "aim": aim}
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [
        "solve: Interrupted solver with KeyboardInterrupt",
        "method: Interrupted solver cannot be called again",
        "function: Interrupted solver cannot be called again",
        "missing file: Could not open file: " + missing,
    ]


def test_formula_package_errors_come_after_the_file_check(satwire, cnf_path, tmp_path, monkeypatch):
    import brantle.formulas
    missing = str(tmp_path / "missing.cnf")

    def broken():
        raise RuntimeError("no formula today")
    monkeypatch.setattr(brantle.formulas, "CNF", broken)
    monkeypatch.setattr(brantle.formulas, "WCNF", broken)
    for load in (satwire.load_cnf, satwire.load_wcnf):
        with pytest.raises(TypeError) as err:
            load(cnf_path, None)
        assert str(err.value) == "ERROR loading the cnf object."
        with pytest.raises(TypeError) as err:
            load(missing)
        assert str(err.value) == "Could not open file: " + missing

    monkeypatch.setitem(sys.modules, "brantle.formulas", None)
    with pytest.raises(TypeError) as err:
        satwire.load_cnf(cnf_path, None)
    assert str(err.value) == "ERROR loading the brantle.sat module."


def test_failed_fill_step_raises_its_own_error(satwire, cnf_path, monkeypatch):
    import brantle.formulas

    class Refusing(brantle.formulas.CNF):
        def set_minimum_vars(self, minimum):
            raise ValueError("refused %d" % minimum)
    monkeypatch.setattr(brantle.formulas, "CNF", Refusing)
    with pytest.raises(ValueError, match="^refused 3$"):
        satwire.load_cnf(cnf_path)
    # a solver that took the clauses of a load that failed is refused too
    solver = solver_type("Cadical")()
    with pytest.raises(ValueError, match="^refused 3$"):
        solver.load_cnf(cnf_path)
    with pytest.raises(TypeError) as err:
        solver.solve()
    assert str(err.value) == REFUSED
