"""Calls that must not take the process down: plug-ins out of memory, one
solver used from two threads, and SIGINT at random moments."""
import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import sigint_aim
from brantle.solvers import sat

SANITIZED = bool(os.environ.get("BRANTLE_SANITIZED"))
BUSY = "Solver is busy in another thread"
AGAIN = "Interrupted solver cannot be called again"
RAN_OUT = "Solver was given up after running out of memory and cannot be called again"


def pigeonhole(holes):
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return clauses


OUT_OF_MEMORY = """
import resource, sys
from brantle.solvers.sat import Cadical, Glucose41, satwire
def attempt(label, solver, call):
    try:
        call(solver)
        print(label, "no error")
    except MemoryError:
        try:
            solver.solve()
            print(label, "MemoryError; kept")
        except TypeError as e:
            print(label, "MemoryError;", e)
    del solver
def fill(solver):
    # Clauses, not variables: no check stands before these allocations.
    clause = list(range(1, 1001))
    while True:
        solver.add_clause(clause)
path = sys.argv[1]
# Refused by the memory check before the clause reached the solver.
attempt("load_cnf", Cadical(), lambda s: satwire.load_cnf(path, solver=s))
attempt("method", Cadical(), lambda s: s.load_cnf(path))
with open("/proc/self/status") as status:
    size = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
for name, solver_type in (("cadical", Cadical), ("glucose", Glucose41)):
    resource.setrlimit(resource.RLIMIT_AS, (size + 2 ** 28, resource.RLIM_INFINITY))
    attempt(name, solver_type(), fill)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
fresh = Cadical()
fresh.add_clause([1])
print("alive", fresh.solve())
"""


# AddressSanitizer's operator new ends the process on a failed allocation
# instead of throwing, so there is nothing to see under it.
@pytest.mark.skipif(SANITIZED, reason="no std::bad_alloc under AddressSanitizer")
def test_plugin_out_of_memory_raises_memory_error_and_gives_the_object_up(tmp_path):
    cnf = tmp_path / "huge.cnf"
    cnf.write_text("p cnf 2147483647 1\n2147483647 0\n")
    result = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, str(cnf), "limit"],
                            capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stderr
    expected = ["%s MemoryError; kept" % label for label in ("load_cnf", "method")]
    expected += ["%s MemoryError; %s" % (label, RAN_OUT) for label in ("cadical", "glucose")]
    assert result.stdout.splitlines() == expected + ["alive True"]


def refused_calls(solver, cnf_path):
    """Every method but interrupt and get_config, as called from a second
    thread while the first is inside a call without the lock."""
    return {
        "new_var": lambda: solver.new_var(),
        "add_clause": lambda: solver.add_clause([1, 2]),
        "add_clauses": lambda: solver.add_clauses([[1, 2]]),
        "solve": lambda: solver.solve(),
        "solve_limited": lambda: solver.solve_limited([1]),
        "solve_hard_limited": lambda: solver.solve_hard_limited(),
        "propagate": lambda: solver.propagate([1]),
        "clone": lambda: solver.clone(),
        "model": lambda: solver.model(),
        "core": lambda: solver.core(),
        "value": lambda: solver.value(1),
        "max_var": lambda: solver.max_var(),
        "num_clauses": lambda: solver.num_clauses(),
        "set_conf_budget": lambda: solver.set_conf_budget(5),
        "set_polarity": lambda: solver.set_polarity(1, True),
        "set_decision_var": lambda: solver.set_decision_var(1),
        "clear_interrupt": lambda: solver.clear_interrupt(),
        "learnt_clauses": lambda: solver.learnt_clauses(),
        "get_trail": lambda: solver.get_trail(0),
        "unsat_state": lambda: solver.unsat_state(),
        "set": lambda: solver.set("seed", 3),
        "get": lambda: solver.get("seed"),
        "load_cnf method": lambda: solver.load_cnf(cnf_path),
        "load_cnf function": lambda: sat.satwire.load_cnf(cnf_path, solver=solver),
    }


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_calls_from_another_thread_are_refused_while_a_solve_runs(name, tmp_path):
    cnf = tmp_path / "small.cnf"
    cnf.write_text("p cnf 2 1\n1 2 0\n")
    solver = getattr(sat, name)()
    solver.add_clauses(pigeonhole(12))          # runs until interrupted
    answers = []
    worker = threading.Thread(target=lambda: answers.append(solver.solve()))
    worker.start()
    try:
        deadline = time.monotonic() + 30
        while True:                              # until the worker is inside solve
            try:
                solver.max_var()
            except TypeError as e:
                assert str(e) == BUSY
                break
            assert time.monotonic() < deadline and worker.is_alive()
            time.sleep(0.001)
        refusals = {}
        for label, call in refused_calls(solver, str(cnf)).items():
            try:
                call()
                refusals[label] = "answered"
            except (TypeError, NotImplementedError) as e:
                refusals[label] = str(e)
        assert refusals == {label: BUSY for label in refusals}
        assert "params" in solver.get_config()   # touches no solver state
    finally:
        solver.interrupt()
        worker.join(60)
    assert not worker.is_alive() and answers == [None]
    solver.clear_interrupt()                     # usable again, nothing was added
    assert solver.num_clauses() == len(pigeonhole(12))
    assert solver.add_clause([-1]) is True


def test_two_threads_guarded_calls_on_one_spin_solver():
    # The second thread's guarded call is refused before it reaches the
    # plug-in; the first one is still stopped by interrupt.
    from brantle.solvers.sat import Spin
    solver = Spin()
    first = threading.Thread(target=lambda: solver.propagate([1]))
    first.start()
    deadline = time.monotonic() + 10
    while True:
        try:
            solver.max_var()
            time.sleep(0.001)
        except TypeError:
            break
        assert time.monotonic() < deadline
    for call in (lambda: solver.add_clauses([[]]), lambda: solver.solve()):
        with pytest.raises(TypeError, match="^Solver is busy in another thread$"):
            call()
    solver.interrupt()
    first.join(10)
    assert not first.is_alive()
    assert solver.max_var() == 0


# SIGINTs at these moments (seconds after the first) of one call.
SIGINT_MOMENTS = [0, 0.001, 0.005, 0.05]
STOPPED_AT_ONCE = """
import threading, time
from brantle.solvers.sat import {name}
from sigint_aim import sigint, wait_inside
solver = {name}()
{setup}

def send():
    wait_inside(solver)
    start = time.monotonic()
    for moment in {moments}:
        time.sleep(max(0.0, start + moment - time.monotonic()))
        sigint()
sender = threading.Thread(target=send)
sender.start()
try:
    solver.solve()
except TypeError as e:
    print(e)
sender.join()
try:
    solver.solve()
except TypeError as e:
    print(e)
probe = {name}()
print("live", probe.get("live"), "requests", probe.get("requests"), "checks", probe.get("checks"))
del solver
print("live", probe.get("live"))
"""


@pytest.mark.parametrize("name, setup, moments, expected", [
    # Takes each request and returns at its next check, 200 ms after the
    # first and once all four came: every SIGINT asked, none jumped, and the
    # whole instance is destroyed with its object.
    ("SlowSpin", 'solver.set("expect", %d)' % len(SIGINT_MOMENTS), SIGINT_MOMENTS,
     ["live 2 requests 4 checks 1", "live 1"]),
    # interrupt() throws, so only the jump can end the call: the instance is
    # left where it stopped, never destroyed.
    ("RefusingSpin", "", [0], ["live 2 requests 0 checks 0", "live 2"]),
], ids=["takes-request", "refuses-request"])
def test_sigints_ask_a_plugin_to_stop_and_jump_only_when_it_refuses(
        run_child, test_plugins, tmp_path, name, setup, moments, expected):
    code = (STOPPED_AT_ONCE.replace("{name}", name).replace("{setup}", setup)
            .replace("{moments}", repr(moments)))
    result = run_child(sigint_aim.prelude() + code, test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "Interrupted solver with KeyboardInterrupt", AGAIN] + expected


SIGINT_ROUNDS = """
import json, os, random, sys, threading, time, traceback
from brantle.solvers import sat
from sigint_aim import WORK, busy, main_cpu, sigint, wait_for
name, rounds, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
holes = 11                                   # a solve that runs until it is stopped
var = lambda p, h: p * holes + h + 1
hard = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
hard += [[-var(p, h), -var(q, h)] for h in range(holes)
         for p in range(holes + 1) for q in range(p + 1, holes + 1)]
# Satisfiable filler over other variables: adding it takes a while, so the
# signal lands in add_clauses as well as in the search.
filler = [[v if rng.random() < 0.5 else -v for v in rng.sample(range(200, 3200), 3)]
          for _ in range(6000)]
SOLVE = 3
# Processor time the solve runs on after a signal sent at random before it,
# taken as a sign that the signal was missed: a solve that took it stops
# within milliseconds.
MISSED = 2.0

def send(solver, state, delay, solve_only):
    in_solve = lambda: state["call"] == SOLVE and busy(solver)
    def aim(work):
        # The solve never ends by itself: once it has run some processor
        # time under the guard, the SIGINT lands inside it.
        start = main_cpu()
        wait_for(lambda: state["over"] or main_cpu() - start >= work, "the solve to run")
        if not state["over"]:
            state["aimed"] = True
            sigint()
    try:
        wait_for(lambda: in_solve() if solve_only else busy(solver), "a call")
        time.sleep(delay)
        if in_solve():
            return aim(WORK)
        # At a random moment of the shorter calls: it may come between two
        # calls, or in the instants around one where the guard is not armed
        # (KeyboardInterrupt after the call).  Should it be missed, the
        # solve gets an aimed one.
        sigint()
        wait_for(lambda: state["over"] or in_solve(), "the round to go on")
        if not state["over"]:
            aim(MISSED)
    except BaseException:
        traceback.print_exc()
        os._exit(70)

records = []
for index in range(rounds):
    solver = getattr(sat, name)()
    state = {"call": 0, "over": False, "aimed": False}
    delay = rng.uniform(0, 0.06) if index % 2 else rng.uniform(0, 0.003)
    sender = threading.Thread(target=send, args=(solver, state, delay, index % 2 == 1))
    sender.start()
    parts = []
    try:
        try:
            state["call"] = 1
            solver.add_clauses(filler)
            state["call"] = 2
            solver.add_clauses(hard)
            state["call"] = SOLVE
            solver.solve()
            parts.append("finished")
        except TypeError as e:
            parts.append(str(e))
            try:
                solver.new_var()
            except TypeError as again:
                parts.append(str(again))
    except KeyboardInterrupt:
        parts.append("KeyboardInterrupt")
    state["over"] = True
    sender.join()
    records.append([state["aimed"], " / ".join(parts)])
    del solver
print(json.dumps(records))
"""

STOPPED = "Interrupted solver with KeyboardInterrupt / " + AGAIN


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_many_sigints_at_random_moments_never_abort_or_hang(name):
    rounds, children = (6, 2) if SANITIZED else (15, 4)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        filter(None, [os.environ.get("PYTHONPATH"), sigint_aim.HERE])))
    procs = [subprocess.Popen([sys.executable, "-c", SIGINT_ROUNDS, name, str(rounds), str(seed)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
             for seed in range(children)]
    # A round's SIGINT is sent once its call runs without the lock, at a
    # random moment after that.  Odd rounds send it in the solve, where it
    # surely lands; even rounds may send it while clauses are added, where
    # it can also come between calls or in the instants around one
    # (KeyboardInterrupt).  A signal the interpreter took just before a call
    # is raised after it.
    allowed = {STOPPED, STOPPED + " / KeyboardInterrupt", "KeyboardInterrupt",
               "Interrupted solver with KeyboardInterrupt / KeyboardInterrupt"}
    aimed = 0
    for proc in procs:
        try:
            out, err = proc.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            for other in procs:
                other.kill()
            pytest.fail("a child hung after SIGINT")
        assert proc.returncode == 0, err
        records = json.loads(out)
        assert len(records) == rounds
        for was_aimed, outcome in records:
            assert outcome in allowed, records
            if was_aimed:
                assert outcome.startswith(STOPPED), records
        aimed += sum(was_aimed for was_aimed, _ in records)
    assert aimed >= children * (rounds // 2)


# A library program with a thread of its own beside a long solve, stopped by
# bursts of two or three SIGINTs: each round's stopped solver is dropped and
# a new one must answer right.  Outside the solve a SIGINT of the burst is
# counted, not raised, so that the rounds themselves stay deterministic.
SIGINT_BURSTS = """
import signal, sys, threading
from brantle.solvers import sat
name, rounds = sys.argv[1], int(sys.argv[2])
signal.signal(signal.SIGINT, lambda signum, frame: None)
holes = 11
var = lambda p, h: p * holes + h + 1
hard = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
hard += [[-var(p, h), -var(q, h)] for h in range(holes)
         for p in range(holes + 1) for q in range(p + 1, holes + 1)]
for _ in range(rounds):
    timer = threading.Timer(3600, lambda: None)
    timer.start()
    solver = getattr(sat, name)()
    solver.add_clauses(hard)
    print("go", flush=True)
    try:
        solver.solve()
        print("finished", flush=True)
    except TypeError as e:
        print(e, flush=True)
    sys.stdin.readline()
    timer.cancel()
    timer.join()
    del solver
    check = getattr(sat, name)()
    check.add_clauses([[1, 2], [-1, 2], [1, -2]])
    print("answer", check.solve(), check.model(), check.solve([-2]), check.core(), flush=True)
"""


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_bursts_of_sigints_never_crash_and_later_solvers_answer(name, tmp_path):
    rounds = 20 if SANITIZED else 300
    rng = random.Random(name)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        filter(None, [os.environ.get("PYTHONPATH"), sigint_aim.HERE])))
    errors = tmp_path / "stderr"
    with open(errors, "w") as stderr:
        child = subprocess.Popen([sys.executable, "-c", SIGINT_BURSTS, name, str(rounds)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                 env=env)
        try:
            lines = sigint_aim.Lines(child.stdout)
            rescued = 0
            for index in range(rounds):
                assert lines.next(120) == "go", (index, errors.read_text())
                time.sleep(rng.uniform(0, 0.02))
                # Half the bursts as close as a held key, half up to 20 ms apart.
                gap = 0.0003 if index % 2 else 0.02
                for _ in range(rng.choice([2, 3])):
                    child.send_signal(signal.SIGINT)
                    time.sleep(rng.uniform(0, gap))
                outcome = lines.next(2)
                while outcome is None:
                    # Every SIGINT of the burst came before the guard was in
                    # place: one more stops the solve.
                    assert child.poll() is None, (index, child.returncode, errors.read_text())
                    rescued += 1
                    child.send_signal(signal.SIGINT)
                    outcome = lines.next(2)
                assert outcome == "Interrupted solver with KeyboardInterrupt", (index, outcome)
                child.stdin.write(b"\n")
                child.stdin.flush()
                assert lines.next(60) == "answer True [1, 2] False [-2]", (index,
                                                                          errors.read_text())
            assert child.wait(60) == 0, errors.read_text()
        finally:
            child.kill()
            child.wait()
            child.stdout.close()
            child.stdin.close()
    assert rescued < rounds // 2
