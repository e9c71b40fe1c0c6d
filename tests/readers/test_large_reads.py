"""Inputs of many blocks, which the readers scan on a thread of their own
and hand over in batches: the result, the order of what reaches a solver,
and what happens when a read fails far into the file."""
import random

import pytest

BLOCK = 524288


def solver_type(name):
    try:
        import brantle.solvers.sat as sat
    except ImportError:
        pytest.skip("solver package not available")
    if not hasattr(sat, name):
        pytest.skip(name + " plug-in not available")
    return getattr(sat, name)


def mixed_wcnf(lines=90000, seed=7):
    """A WCNF text of several blocks mixing every kind of line, and what the
    reader must make of it."""
    rng = random.Random(seed)
    out = ["p wcnf 5000 %d 1000\n" % lines]
    hard, soft, header = [], [], []
    for i in range(lines):
        clause = [rng.choice((-1, 1)) * rng.randint(1, 5000) for _ in range(rng.randint(0, 6))]
        body = " ".join(map(str, clause + [0]))
        kind = rng.random()
        if kind < 0.05:
            header.append("note %d" % i)
            out.append("c note %d\n" % i)
        elif kind < 0.35:
            hard.append(clause)
            out.append(rng.choice(("h ", "1000 ", "1001 ")) + body + "\n")
        elif kind < 0.45:
            soft.append((2.5, clause))
            out.append("2.5 " + body + "\n")
        else:
            weight = rng.randint(0, 999)
            soft.append((weight, clause))
            # a clause may spread over lines
            out.append("%d %s\n" % (weight, body.replace(" ", "\n", 1) if rng.random() < 0.1 else body))
    data = "".join(out).encode()
    assert len(data) > 2 * BLOCK
    most = max((abs(x) for c in hard + [c for _, c in soft] for x in c), default=0)
    return data, hard, soft, header, most


def test_many_blocks_of_every_kind_of_line(satwire, write_input):
    data, hard, soft, header, most = mixed_wcnf()
    formula = satwire.load_wcnf(write_input(data, "f.wcnf"))
    assert formula.hard_clauses == hard
    assert formula.soft_clauses == soft
    assert [type(w) for w, _ in formula.soft_clauses] == [type(w) for w, _ in soft]
    assert formula._sum_soft_weights == sum(w for w, _ in soft)
    assert formula._header == header
    assert formula.max_var() == most


def big_cnf(clauses):
    return "".join("%d %d -%d 0\n" % (i, i + 1, i + 2) for i in range(1, clauses + 1)).encode()


@pytest.mark.parametrize("complete", [False, True])
def test_many_blocks_into_a_solver(satwire, write_raw, complete):
    Cadical = solver_type("Cadical")
    count = 150000
    path = write_raw(big_cnf(count), "f.cnf")
    solver = Cadical()
    formula = solver.load_cnf(path, return_complete=complete)
    assert solver.num_clauses() == count
    assert formula.max_var() == count + 2
    if complete:
        assert formula.clauses == [[i, i + 1, -(i + 2)] for i in range(1, count + 1)]
    else:
        assert formula.clauses == []
    assert solver.solve([-1, -2]) is True


@pytest.mark.parametrize("tail,message", [
    (b"5 x 0\n", "Parsing Error. Unexpected character: x"),
    (b"5 6", "Parsing Error. Unexpected character: \\xff"),
], ids=["syntax error", "cut short"])
def test_failure_far_into_the_file_refuses_the_solver(satwire, write_input, tail, message):
    Cadical = solver_type("Cadical")
    count = 150000
    path = write_input(big_cnf(count) + tail)
    solver = Cadical()
    with pytest.raises(TypeError) as err:
        satwire.load_cnf(path, solver)
    assert str(err.value) == message
    # it holds the clauses before the failure only: never solved as the file
    for call in (solver.solve, solver.num_clauses):
        with pytest.raises(TypeError) as err:
            call()
        assert str(err.value) == "Solver was given up after a failed load and cannot be called again"
    with pytest.raises(TypeError) as err:
        satwire.load_cnf(path)
    assert str(err.value) == message


def test_plugin_error_stops_a_big_read(satwire, write_raw):
    Bare = solver_type("Bare")
    path = write_raw(big_cnf(300000), "f.cnf")
    for _ in range(3):
        with pytest.raises(TypeError) as err:
            satwire.load_cnf(path, Bare())
        assert str(err.value) == "Not implemented exception: addClause"
