"""The search loop against a scripted solver: output lines, bounds, limits."""
import signal
import sys
import threading
import time
import types

import pytest

import brantle.applications.linear as linear
from brantle.applications.linear import LinearMaxSat
from brantle.formulas import WCNF


class ScriptedSolver:
    """
    Answers solve() from a script of (answer, model) pairs and records every
    call. The answer "block" waits until interrupt() and then answers None;
    "block-false" waits the same way and then answers False, as a plug-in
    might that reports a stopped search as unsatisfiable.
    """

    def __init__(self, script, block_add_clauses_after=None, keeps_interrupt=True, top=0):
        self.script = list(script)
        # The largest variable it knows, as a real solver's max_var().
        self.top = top
        self.keeps_interrupt = keeps_interrupt
        self.calls = []
        self.interrupted = threading.Event()
        self.block_add_clauses_after = block_add_clauses_after
        self.solves = 0
        self._model = []
        self.interrupter = None

    def add_clauses(self, clauses):
        self.calls.append(("add_clauses", [list(c) for c in clauses]))
        self._grow(clauses)
        if self.block_add_clauses_after is not None and self.solves >= self.block_add_clauses_after:
            assert self.interrupted.wait(30)
            # Let the limit that fired finish its callback.
            self.interrupter.join(30)

    def add_clause(self, clause):
        self.calls.append(("add_clause", list(clause)))
        self._grow([clause])
        return True

    def _grow(self, clauses):
        self.top = max([self.top] + [abs(lit) for c in clauses for lit in c
                                     if isinstance(lit, int)])

    def max_var(self):
        return self.top

    def set_decision_var(self, var, dec=False):
        self.calls.append(("set_decision_var", var, dec))

    def solve(self, assumptions=None):
        self.calls.append(("solve", list(assumptions)))
        self.solves += 1
        if self.interrupted.is_set() and self.keeps_interrupt:
            return None
        answer, self._model = self.script.pop(0)
        if answer == "block":
            assert self.interrupted.wait(30)
            return None
        if answer == "block-false":
            assert self.interrupted.wait(30)
            # Let the timer finish its callback, so that the search sees the
            # interrupt whatever the thread switches.
            self.interrupter.join(30)
            return False
        if isinstance(answer, Exception):
            raise answer
        return answer

    def model(self):
        return list(self._model)

    def interrupt(self):
        self.interrupter = threading.current_thread()
        self.interrupted.set()


class RecordingEncoder:
    """Stands in for the incremental encoder; top is the id it claims to use."""
    instances = []
    top = None

    def __init__(self, literals, bound=1, weights=None, max_var=None, encoding="best"):
        self.args = (list(literals), bound, list(weights), max_var)
        self.extends = []
        RecordingEncoder.instances.append(self)

    def get_init_clauses(self):
        top = self.args[3] if RecordingEncoder.top is None else RecordingEncoder.top
        return top, [[-lit for lit in self.args[0]]]

    def extend(self, newbound):
        self.extends.append(newbound)
        return self.args[3], [["extend", newbound]]


@pytest.fixture
def encoder(monkeypatch):
    RecordingEncoder.instances = []
    RecordingEncoder.top = None
    monkeypatch.setattr(linear, "IncrementalEncoder", RecordingEncoder)
    return RecordingEncoder


def formula():
    """Variables 1..3; soft [1] of weight 4 and [2, 3] of weight 3."""
    w = WCNF()
    w.add_clause([1, 2, 3])
    w.add_clause([1], 4)
    w.add_clause([2, 3], 3)
    return w


COST_4 = [-1, 2, 3]
COST_3 = [1, -2, -3]
COST_0 = [1, 2, 3]


@pytest.mark.parametrize("script, verbose, lines, result", [
    ([(True, COST_4), (False, [])], True,
     ["c Not deciding over [] vars", "c Cost: 4; Best Cost: inf", "o 4", "s OPTIMUM FOUND"], 4),
    ([(True, COST_4), (False, [])], False, ["s OPTIMUM FOUND", "o 4"], 4),
    ([(True, COST_4), (True, COST_3), (False, [])], True,
     ["c Not deciding over [] vars", "c Cost: 4; Best Cost: inf", "o 4",
      "c Cost: 3; Best Cost: 4", "o 3", "s OPTIMUM FOUND"], 3),
    ([(False, [])], False, ["s UNSATISFIABLE", "o None"], None),
    # None proves nothing, whether a model was found before or not.
    ([(True, COST_3), (None, [])], False, ["s UNKNOWN", "o 3"], 3),
    ([(None, [])], True, ["c Not deciding over [] vars", "s UNKNOWN"], None),
    ([(True, COST_0)], False, ["s OPTIMUM FOUND", "o 0"], 0),
], ids=["optimum", "optimum-quiet", "two-models", "unsat", "none-after-model", "none-first",
        "cost-0"])
def test_output_and_result(encoder, capsys, script, verbose, lines, result):
    calls = []
    msat = LinearMaxSat(formula(), ScriptedSolver(script), verbose=verbose,
                        opt_callback_func=lambda *a: calls.append(a))
    assert msat.solve(assumptions=[5]) == result
    assert capsys.readouterr().out.splitlines() == lines
    assert len(calls) == sum(1 for answer, _ in script if answer is True)
    assert msat.best_cost == (float("inf") if result is None else result)
    expected_model = {4: COST_4, 3: COST_3, 0: COST_0, None: []}[result]
    assert msat.get_model() == expected_model
    # Every tightening asks for one less than the latest cost; a cost-0
    # model asks for none.
    costs = [cost for cost, _, _ in calls]
    assert encoder.instances[0].extends == [c - 1 for c in costs if c != 0]


# The search's own variables start above the formula's (1..10), the
# assumptions' and the solver's largest variable.
@pytest.mark.parametrize("solver_top, assumptions, first_own", [
    (0, [1, -2], 11),
    (10, [1, -2], 11),
    (13, [1, -2], 14),
    (0, [1, -15], 16),
    (12, [17, -2], 18),
], ids=["formula", "solver-within", "solver-above", "assumption-above", "both-above"])
def test_blocking_literals_bound_and_tightening(encoder, solver_top, assumptions, first_own):
    w = WCNF()
    w.add_clause([10, -9])           # the formula's variables are 1..10
    w.add_clause([7], 2)
    w.add_clause([3, -4], 3)
    solver = ScriptedSolver([(True, [1, 2, -3, 4, 5, 6, 7, 8, 9, 10]), (False, [])],
                            top=solver_top)
    msat = LinearMaxSat(w, solver, verbose=False)
    assert msat.solve(assumptions=assumptions) == 3
    assert msat.block_vars == [-7, first_own]
    assert [c for c in solver.calls if c[0] == "add_clause"] == [
        ("add_clause", [first_own, 3, -4])]
    assert solver.calls[0] == ("add_clauses", [[10, -9]])
    enc = encoder.instances[0]
    assert enc.args == ([-7, first_own], 5, [2, 3], first_own)
    assert enc.extends == [2]
    assert ("add_clauses", [["extend", 2]]) in solver.calls
    assert all(c[1] == assumptions for c in solver.calls if c[0] == "solve")
    # Models are still cut to the formula's own variables.
    assert msat.num_vars == 10 and len(msat.get_model()) == 10


# Only the search's own variables lose their decision flag, never one of
# the caller's above the formula.
@pytest.mark.parametrize("solver_top, assumptions, first_own", [
    (0, [], 11), (12, [], 13), (0, [-14], 15)], ids=["formula", "solver", "assumption"])
def test_decision_flags(encoder, capsys, solver_top, assumptions, first_own):
    w = WCNF()
    w.add_clause(list(range(1, 11)))
    w.add_clause([1], 1)
    encoder.top = 25
    solver = ScriptedSolver([(False, [])], top=solver_top)
    LinearMaxSat(w, solver, not_decide_vars=[3, -5], decide_card_vars=False).solve(assumptions)
    flags = [c[1:] for c in solver.calls if c[0] == "set_decision_var"]
    assert flags == [(v, False) for v in range(first_own, 26)] + [(3, False), (5, False)]
    assert capsys.readouterr().out.splitlines()[:2] == [
        "c Not deciding over " + str(list(range(first_own, 26))) + " vars (Num vars formula: 10)",
        "c Not deciding over [3, -5] vars"]


def new_threads(before):
    return [t for t in threading.enumerate() if t not in before]


def settle(before):
    """Threads started since `before` that are still alive after a wait
    that is long for a thread that was told to end, short against the
    limits of the tests that call this (30 s and more)."""
    for t in new_threads(before):
        t.join(10)
    return [t for t in new_threads(before) if t.is_alive()]


@pytest.mark.parametrize("timeouts, script, blocking_after, solves, result", [
    ({"timeout": 0.1}, [("block", [])], None, 1, None),
    ({"intermediate_timeout": 0.1}, [("block", [])], None, 1, None),
    # The limit between answers also runs while the tightening clauses go
    # in, and that interrupt must end the search even with a solver that
    # forgets it before the next call.
    ({"intermediate_timeout": 0.05}, [(True, COST_4), (True, COST_3)], 1, 1, 4),
    # A False that follows an interrupt proves nothing either: neither
    # "s UNSATISFIABLE" nor "s OPTIMUM FOUND".
    ({"timeout": 0.1}, [("block-false", [])], None, 1, None),
    ({"timeout": 0.1}, [(True, COST_4), ("block-false", [])], None, 2, 4),
], ids=["overall", "intermediate", "between-calls", "false-first", "false-after-model"])
def test_limit_interrupt_gives_unknown(encoder, capsys, timeouts, script, blocking_after,
                                       solves, result):
    before = set(threading.enumerate())
    solver = ScriptedSolver(script, block_add_clauses_after=blocking_after,
                            keeps_interrupt=False)
    assert LinearMaxSat(formula(), solver, verbose=False).solve(**timeouts) == result
    lines = capsys.readouterr().out.splitlines()
    assert solver.solves == solves
    assert lines[0] == "s UNKNOWN"
    assert lines[1] == "o " + str(result)
    assert solver.interrupted.is_set()
    assert settle(before) == []


def test_intermediate_limit_counts_from_the_latest_answer(encoder, capsys):
    # The first answer comes after 40% of the limit; the second call waits
    # for the interrupt, which must not come before a whole limit since
    # that answer.  A loaded machine can only make the interrupt later.
    limit = 0.5
    answers = []

    class Timed(ScriptedSolver):
        def solve(self, assumptions=None):
            if self.solves == 0:
                time.sleep(0.4 * limit)
            answer = super().solve(assumptions)
            answers.append(time.monotonic())
            return answer

        def interrupt(self):
            self.interrupted_at = time.monotonic()
            super().interrupt()

    solver = Timed([(True, COST_4), ("block", [])], keeps_interrupt=False)
    called = time.monotonic()
    assert LinearMaxSat(formula(), solver, verbose=False).solve(
        intermediate_timeout=limit) == 4
    assert capsys.readouterr().out.splitlines() == ["s UNKNOWN", "o 4"]
    counted_from = max([called] + [t for t in answers if t <= solver.interrupted_at])
    assert solver.interrupted_at - counted_from >= limit


@pytest.mark.parametrize("timeouts", [{"timeout": 0}, {"intermediate_timeout": 0},
                                      {"timeout": None, "intermediate_timeout": None}])
def test_zero_or_none_timeouts_start_no_thread(encoder, capsys, timeouts):
    seen = []

    class Watching(ScriptedSolver):
        def solve(self, assumptions=None):
            seen.append(new_threads(before))
            return super().solve(assumptions)

    before = set(threading.enumerate())
    LinearMaxSat(formula(), Watching([(True, COST_4), (False, [])])).solve(**timeouts)
    assert seen == [[], []]


def sigint_blocked(thread):
    with open("/proc/self/task/%d/status" % thread.native_id) as f:
        mask = int(next(line for line in f if line.startswith("SigBlk:")).split()[1], 16)
    return bool(mask >> (signal.SIGINT - 1) & 1)


def test_limits_thread_never_takes_a_sigint(encoder, capsys):
    # The process's SIGINT must reach the main thread, where the solver's
    # guard or Python's handler takes it, also once the interpreter has put
    # the default disposition back on its way out.  The caller's own mask
    # stays as it was.
    seen = []

    class Watching(ScriptedSolver):
        def solve(self, assumptions=None):
            seen.append([sigint_blocked(t) for t in new_threads(before)])
            return super().solve(assumptions)

    before = set(threading.enumerate())
    LinearMaxSat(formula(), Watching([(True, COST_4), (False, [])])).solve(
        timeout=30, intermediate_timeout=30)
    assert seen == [[True], [True]]
    assert not sigint_blocked(threading.current_thread())


def test_error_passes_through_and_ends_the_limits(encoder):
    before = set(threading.enumerate())
    solver = ScriptedSolver([(TypeError("Interrupted solver with KeyboardInterrupt"), [])])
    with pytest.raises(TypeError, match="Interrupted solver with KeyboardInterrupt"):
        LinearMaxSat(formula(), solver).solve(timeout=60, intermediate_timeout=60)
    assert settle(before) == []
    assert not solver.interrupted.is_set()


class InterruptAt:
    """
    Raises KeyboardInterrupt on the thread it profiles at its `at`-th chance
    once `armed`: a chance is where the interpreter raises one for a Ctrl-C,
    as a Python function starts or a C function returns.  The profile hook
    is dropped once it has raised.
    """

    def __init__(self, at):
        self.at = at
        self.armed = False
        self.chances = 0
        self.raised = False

    def __call__(self, frame, event, arg):
        if self.armed and event in ("call", "c_return"):
            self.chances += 1
            if self.chances == self.at:
                self.raised = True
                raise KeyboardInterrupt


@pytest.mark.parametrize("last", [(False, []), (TypeError("Interrupted solver with "
                                                          "KeyboardInterrupt"), [])],
                         ids=["proof", "given-up-solver"])
def test_keyboard_interrupt_at_any_moment_ends_the_limits(encoder, capsys, last):
    # From the first answer on, a KeyboardInterrupt comes at each chance in
    # turn, one per search: through the limit's restarts, the tightening,
    # the last answer (the solver's error, for the given-up solver) and the
    # ending.  Whatever it hits, the search ends, no thread of it outlives
    # it, and the solver is never interrupted.  (Each search runs on a
    # thread of its own, so that one that hangs fails the test.)
    class Arming(ScriptedSolver):
        def solve(self, assumptions=None):
            answer = super().solve(assumptions)
            hook.armed = True
            return answer

    def search():
        sys.setprofile(hook)
        try:
            msat.solve(timeout=30, intermediate_timeout=30)
        except (KeyboardInterrupt, TypeError):
            pass
        finally:
            sys.setprofile(None)

    at = 0
    while True:
        at += 1
        assert at < 5000, "the search never ended unhit"
        hook = InterruptAt(at)
        solver = Arming([(True, COST_4), (True, COST_3), last])
        msat = LinearMaxSat(formula(), solver, verbose=False)
        worker = threading.Thread(target=search, daemon=True)
        before = set(threading.enumerate()) | {worker}
        worker.start()
        worker.join(30)
        moment = "a KeyboardInterrupt at chance %d" % at
        assert not worker.is_alive(), moment + " hung the search"
        assert settle(before) == [], moment
        assert not solver.interrupted.is_set(), moment
        if not hook.raised:
            break
    capsys.readouterr()


def test_second_solve_is_refused(encoder):
    msat = LinearMaxSat(formula(), ScriptedSolver([(TypeError("boom"), [])]))
    with pytest.raises(TypeError):
        msat.solve()
    # Even a call that failed half-way has filled the solver.
    with pytest.raises(RuntimeError, match="can be called only once"):
        msat.solve()


@pytest.mark.parametrize("weight, ok", [(2.5, False), ("3", False), (3.0, True), (7, True)])
def test_weights_must_be_integral(encoder, weight, ok):
    w = formula()
    w.soft_clauses.append((weight, [3]))
    if ok:
        LinearMaxSat(w, ScriptedSolver([]))
    else:
        with pytest.raises(ValueError, match="needs integer weights, found .* on soft clause 2"):
            LinearMaxSat(w, ScriptedSolver([]))


def test_get_model_before_solve():
    with pytest.raises(AttributeError):
        LinearMaxSat(formula(), ScriptedSolver([])).get_model()


class SeedWatching:
    """Stands in for the default solver type and records its `set` calls."""
    made = []

    def __init__(self, *args, **kwargs):
        self.sets = []
        SeedWatching.made.append(self)

    def set(self, key, value):
        self.sets.append((key, value))


@pytest.mark.parametrize("kwargs, made, sets", [
    ({}, 1, [("seed", 1234)]),
    ({"seed": 7}, 1, [("seed", 7)]),
    # A solver of the caller's is used as it is.
    ({"solver": "given", "seed": 7}, 0, None),
], ids=["default-seed", "own-seed", "given-solver"])
def test_only_the_default_solver_is_seeded(monkeypatch, kwargs, made, sets):
    SeedWatching.made = []
    monkeypatch.setattr(linear, "Cadical", SeedWatching)
    given = ScriptedSolver([])
    if kwargs.get("solver") == "given":
        kwargs = dict(kwargs, solver=given)
    msat = LinearMaxSat(formula(), **kwargs)
    assert len(SeedWatching.made) == made
    if made:
        assert msat.solver is SeedWatching.made[0]
        assert msat.solver.sets == sets
    else:
        assert msat.solver is given and given.calls == []


def test_callback_times_and_previous_model(encoder, monkeypatch):
    # The clock is stepped by hand: start_time comes before the clauses go
    # in, every timestamp right before its callback.
    clock = iter(range(100, 200))
    monkeypatch.setattr(linear, "time", types.SimpleNamespace(time=lambda: float(next(clock))))
    heard = []

    class Clocked(ScriptedSolver):
        def add_clauses(self, clauses):
            self.calls.append(("add_clauses at", next(clock)))
            super().add_clauses(clauses)

    solver = Clocked([(True, COST_4), (True, COST_3), (False, [])])
    msat = LinearMaxSat(formula(), solver, verbose=False,
                        opt_callback_func=lambda *a: heard.append(a))
    assert msat.prev_model_ == []
    msat.solve()
    first_add = next(c[1] for c in solver.calls if c[0] == "add_clauses at")
    assert [cost for cost, _, _ in heard] == [4, 3]
    start_times = {start for _, _, start in heard}
    assert len(start_times) == 1 and start_times.pop() < first_add
    stamps = [stamp for _, stamp, _ in heard]
    assert first_add < stamps[0] < stamps[1]
    # The best model before the latest improvement.
    assert msat.prev_model_ == COST_4 and msat.best_model_ == COST_3


def test_integral_float_weights(encoder, capsys):
    w = WCNF()
    w.add_clause([1, 2, 3])
    w.add_clause([1], 4.0)
    w.add_clause([2, 3], 3)
    solver = ScriptedSolver([(True, COST_4), (False, [])])
    assert LinearMaxSat(w, solver).solve() == 4.0
    # Costs print as the formula computes them; the encoder counts in ints.
    assert capsys.readouterr().out.splitlines()[1:] == [
        "c Cost: 4.0; Best Cost: inf", "o 4.0", "s OPTIMUM FOUND"]
    enc = encoder.instances[0]
    assert enc.args[1:3] == (7, [4, 3]) and type(enc.args[1]) is int
    assert enc.extends == [3] and type(enc.extends[0]) is int
    assert all(type(weight) is int for weight in enc.args[2])
