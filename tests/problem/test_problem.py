import itertools

import pytest
from pysat.solvers import Minisat22

from brantle.formulas import CNF
from brantle.modelling import And, Bool, Int, Not, Or, Problem


@pytest.fixture
def abc():
    return Bool("a"), Bool("b"), Bool("c")


def test_variables_are_registered_breadth_first(abc):
    a, b, c = abc
    problem = Problem(Or(And(a, b), c))
    assert list(problem.mapping) == ["c", "a", "b"]
    cnf = problem.to_cnf_dimacs()
    assert isinstance(cnf, CNF)
    assert [cnf.var_manager.mapping[name] for name in "cab"] == [1, 2, 3]


def test_constructor_equals_add_constr(abc):
    a, b, _ = abc
    constraint = a | ~b
    built = Problem(constraint)
    grown = Problem()
    assert grown.add_constr(constraint) is constraint
    assert built.constraints == grown.constraints == [constraint]
    assert list(built.mapping) == list(grown.mapping) == ["a", "b"]


def test_registration_rules(abc):
    a, b, c = abc
    problem = Problem(a & b)
    later_a = Bool("a")
    problem.add_constr(later_a)
    # One entry per name: the later object, at the first one's position.
    assert list(problem.mapping) == ["a", "b"]
    assert problem.mapping["a"] is later_a
    problem.add_constr(a & b)
    problem.add_var(Bool("unused"))
    assert list(problem.mapping) == ["a", "b", "unused"]
    assert len(problem.constraints) == 3
    cnf = problem.to_cnf_dimacs()
    assert cnf.var_manager.mapping["unused"] == 3
    assert cnf.max_var() >= 3


@pytest.mark.parametrize("constraints, units", [
    ([Bool("a") | Bool.TRUE], [[2]]),
    ([Bool("a") | Bool.FALSE], [[-2]]),
    ([Bool("a") | Bool.FALSE, Bool("b") | Bool.TRUE], [[4], [-2]]),
])
def test_constants_are_fixed_last(constraints, units):
    problem = Problem()
    for constraint in constraints:
        problem.add_constr(constraint)
    cnf = problem.to_cnf_dimacs()
    assert cnf.clauses[-len(units):] == units


def test_no_constant_no_unit_clause(abc):
    a, b, c = abc
    cnf = Problem((a | b) & (~b | c)).to_cnf_dimacs()
    assert "__CONSTANT_TRUE__" not in cnf.var_manager.mapping
    assert "__CONSTANT_FALSE__" not in cnf.var_manager.mapping
    assert cnf.clauses == [[1, 2], [-2, 3]]


def test_each_translation_is_a_new_formula(abc):
    a, b, c = abc
    problem = Problem((a & b) | c)
    first, second = problem.to_cnf_dimacs(), problem.to_cnf_dimacs()
    assert first is not second and first.var_manager is not second.var_manager
    assert first.var_manager.mapping == second.var_manager.mapping
    assert first.clauses == second.clauses


def test_empty_problem():
    problem = Problem()
    assert problem.evaluate({}) is True
    assert problem.represent() == And().represent()
    problem.add_var(Bool("x"))
    cnf = problem.to_cnf_dimacs()
    assert cnf.var_manager.mapping == {"x": 1} and cnf.clauses == []


@pytest.mark.parametrize("name, constraints, text", [
    ("", ["a"], ""),
    ("named", ["a", "b"], "named"),
    (None, ["a | b"], "a | b"),
    (None, ["a | b", "~c"], "(a | b) & ~c"),
])
def test_represent(name, constraints, text):
    problem = Problem(name=name)
    for constraint in constraints:
        problem.add_constr(Bool.parse(constraint))
    assert problem.represent() == text


def test_repr(abc):
    a, b, _ = abc
    assert repr(Problem(a | ~b)) == "<Problem\nMapping: {'a': a, 'b': b}\nConstraints: [a | ~b]>"


def test_has_variable(abc):
    a, _, _ = abc
    problem = Problem(a)
    assert problem.has_variable(Bool("a")) and problem.has_variable(Int("a"))
    assert not problem.has_variable(Bool("z"))


@pytest.mark.parametrize("call, error, message", [
    (lambda p: p.add_var(Int("i")), TypeError,
     "Expected variable to be a Bool object, but found <class 'brantle.modelling.expressions.Int'>"),
    (lambda p: p.has_variable(Bool("a") & Bool("b")), TypeError,
     "Expected variable to be a Variable object, but found <class 'brantle.modelling.expressions.And'>"),
    (lambda p: p.add_constr(3), TypeError,
     "Expected constraint to be an Expression object, but found <class 'int'>"),
    (lambda p: Problem._as_constr("a"), TypeError,
     "Expected constraint to be an Expression object, but found <class 'str'>"),
    (lambda p: p.add_constr(Int("x") + Int("y")), ValueError,
     "Expected constraint to be fully boolean, but found x + y"),
    # Passes the Boolean test, but the Int cannot be registered.
    (lambda p: p.add_constr(Bool("z") + Int("k") < 3), TypeError,
     "Expected variable to be a Bool object, but found <class 'brantle.modelling.expressions.Int'>"),
])
def test_refusals_leave_the_problem_unchanged(abc, call, error, message):
    a, b, _ = abc
    problem = Problem(a | b)
    with pytest.raises(error) as info:
        call(problem)
    assert str(info.value) == message
    assert list(problem.mapping) == ["a", "b"] and len(problem.constraints) == 1


CONSTRAINT_SETS = [
    ["(a & b) | c"],
    ["a -> b", "b <-> ~c", "a | c"],
    ["a + b + c <= 1", "a | b"],
    ["2 * a + b + c >= 2", "~a | ~b"],
    ["(a & b) | (c & d) < 1"],
    ["a | True", "b & ~False"],
    ["a & False"],
]


@pytest.mark.parametrize("texts", CONSTRAINT_SETS)
def test_clauses_agree_with_evaluate(texts):
    problem = Problem()
    for text in texts:
        problem.add_constr(Bool.parse(text))
    cnf = problem.to_cnf_dimacs()
    names = [name for name in problem.mapping if not name.startswith("__")]
    ids = [cnf.var_manager.mapping[name] for name in names]
    with Minisat22(bootstrap_with=cnf.clauses) as solver:
        for values in itertools.product([False, True], repeat=len(names)):
            interp = dict(zip(names, values))
            assumptions = [i if v else -i for i, v in zip(ids, values)]
            assert solver.solve(assumptions=assumptions) == bool(problem.evaluate(interp)), interp


def test_translation_errors_pass_through(abc):
    a, b, c = abc
    problem = Problem(a | b)
    problem.add_constr(a ^ c)
    with pytest.raises(NotImplementedError, match="Xor"):
        problem.to_cnf_dimacs()
    assert len(problem.constraints) == 2 and list(problem.mapping) == ["a", "b", "c"]


def test_models_decode_to_named_literals(abc):
    a, b, c = abc
    problem = Problem(Or(And(a, ~b), c))
    problem.add_constr(~c)
    cnf = problem.to_cnf_dimacs()
    with Minisat22(bootstrap_with=cnf.clauses) as solver:
        assert solver.solve()
        model = solver.get_model()
    decoded = cnf.decode_dimacs(model)
    # Auxiliary variables have no name and are left out.
    assert sorted(str(lit) for lit in decoded) == ["a", "~b", "~c"]
    assert all(isinstance(lit, (Bool, Not)) for lit in decoded)
    assert problem.evaluate({lit.name if isinstance(lit, Bool) else lit.operand.name: isinstance(lit, Bool)
                             for lit in decoded})
