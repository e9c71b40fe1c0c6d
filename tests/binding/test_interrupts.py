"""Solving without the interpreter lock: interrupt from another thread, and
SIGINT on the main thread (in children, since a SIGINT abandons the call)."""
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


def test_interrupt_from_another_thread_stops_solve_and_keeps_object_usable():
    from brantle.solvers.sat import Spin
    solver = Spin()
    solver.add_clause([1, 2])
    answers = []

    def interrupt_inside():
        try:
            sigint_aim.wait_for(lambda: sigint_aim.busy(solver), "solve to start")
            answers.append("inside")
        finally:
            answers.append(solver.interrupt())
    interrupter = threading.Thread(target=interrupt_inside)
    interrupter.start()
    assert solver.solve() is None
    interrupter.join()
    assert answers == ["inside", None]
    solver.clear_interrupt()
    assert solver.max_var() == 2


def test_solve_on_worker_thread_runs_beside_main_thread():
    from brantle.solvers.sat import Spin
    solver = Spin()
    result = []
    worker = threading.Thread(target=lambda: result.append(solver.solve([1])))
    worker.start()
    try:
        # The main thread runs while the worker is inside solve.
        sigint_aim.wait_for(lambda: sigint_aim.busy(solver), "solve to start")
        assert worker.is_alive()
    finally:
        solver.interrupt()
        worker.join(10)
    assert result == [None]


SIGINT_DURING_SOLVE = """
import os, signal, threading
from brantle.solvers.sat import Spin
from sigint_aim import sigint_inside
solver = Spin()
solver.add_clause([1])
sender = sigint_inside(solver)
try:
    solver.{call}
except TypeError as e:
    print("1", e)
sender.join()
for call in (lambda: solver.solve(), lambda: solver.model(), lambda: solver.set("seed", 1)):
    try:
        call()
    except TypeError as e:
        print("2", e)
try:
    solver.get_config()         # works on the type: not refused as interrupted
except TypeError as e:
    print("3", e)
try:
    os.kill(os.getpid(), signal.SIGINT)      # the interpreter's handler is back
    threading.Event().wait(50)
except KeyboardInterrupt:
    print("4 KeyboardInterrupt")
del solver
print("5 alive")
"""


@pytest.mark.parametrize("call", ["solve()", "solve([1, -2])", "propagate([1])", "add_clauses([[1, 2], []])"])
def test_sigint_on_main_thread_abandons_call(run_child, test_plugins, tmp_path, call):
    result = run_child(sigint_aim.prelude() + SIGINT_DURING_SOLVE.replace("{call}", call),
                       test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "1 Interrupted solver with KeyboardInterrupt"
    assert lines[1:4] == ["2 Interrupted solver cannot be called again"] * 3
    assert lines[4].startswith("3 ERROR loading the configuration.")
    assert lines[-2:] == ["4 KeyboardInterrupt", "5 alive"]


def test_sigint_while_worker_solves_does_not_abandon_it(run_child, test_plugins, tmp_path):
    code = """
    import os, signal, threading, time
    from brantle.solvers.sat import Spin
    from sigint_aim import busy, wait_for
    solver = Spin()
    out = []
    worker = threading.Thread(target=lambda: out.append(solver.solve()))
    worker.start()
    wait_for(lambda: busy(solver), "the worker's solve to start")
    try:
        os.kill(os.getpid(), signal.SIGINT)
        # Raised here once the main thread runs again, whichever thread the
        # kernel handed the signal to.
        deadline = time.monotonic() + 50
        while time.monotonic() < deadline:
            time.sleep(0.01)
    except KeyboardInterrupt:
        print("main KeyboardInterrupt")
    assert worker.is_alive()
    solver.interrupt()
    worker.join(50)
    print(out, solver.max_var())
    """
    result = run_child(sigint_aim.prelude() + textwrap.dedent(code), test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["main KeyboardInterrupt", "[None] 0"]


def test_sigint_handled_on_another_thread_still_abandons_the_main_call(run_child, test_plugins,
                                                                       tmp_path):
    # The signal is aimed at the sending thread itself: its handler may not
    # jump there and must pass the signal on to the main thread.
    code = """
    from brantle.solvers.sat import Spin
    from sigint_aim import sigint_inside
    solver = Spin()
    sender = sigint_inside(solver, target="self")
    try:
        solver.solve()
    except TypeError as e:
        print(e)
    sender.join()
    try:
        solver.new_var()
    except TypeError as e:
        print(e)
    """
    result = run_child(sigint_aim.prelude() + textwrap.dedent(code), test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["Interrupted solver with KeyboardInterrupt",
                                          "Interrupted solver cannot be called again"]


def test_version_gate_comes_before_the_interrupted_check(run_child, test_plugins, tmp_path):
    code = """
    from brantle.solvers.sat import Spin, Spin2
    from sigint_aim import sigint_inside
    for solver in (Spin2(), Spin()):
        sender = sigint_inside(solver)
        try:
            solver.solve()
        except TypeError as e:
            print(e)
        sender.join()
        for call in (solver.clone, solver.unsat_state, lambda: solver.get_trail(0)):
            try:
                call()
            except TypeError as e:
                print(e)
    """
    result = run_child(sigint_aim.prelude() + textwrap.dedent(code), test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    gate = "This solver does not support this method (implemented interface is older)"
    interrupted = "Interrupted solver with KeyboardInterrupt"
    again = "Interrupted solver cannot be called again"
    assert result.stdout.splitlines() == [interrupted, gate, gate, gate,
                                          interrupted, again, again, again]


# Rounds that the test ends with one SIGINT each: a fresh solver, "go", the
# call over and over, then a line that says how the loop ended.  After a
# KeyboardInterrupt the object must still solve; after the guard stopped a
# call it must be refused.
# How a round of a child ended: the guard's TypeError, then what the object
# answers to a solve; or KeyboardInterrupt, then a solve under 'after'.
ROUND_ENDING = """
import sys
from brantle.solvers import sat
name, rounds = sys.argv[1], int(sys.argv[2])

def ending_of(solver, call, after, conflicts=False):
    try:
        try:
            print("go", flush=True)
            call(solver)
            return "ended"
        except TypeError as e:
            ending = [str(e)]
            try:
                solver.solve()
            except TypeError as again:
                ending.append(str(again))
    except KeyboardInterrupt:
        # how far the interrupted call got, when asked
        ending = ["KeyboardInterrupt"] + ["conflicts %d" % solver.num_conflicts()] * conflicts
        ending.append(str(solver.solve(after)))
    return " / ".join(ending)
"""
SHORT_CALLS = ROUND_ENDING + """
calls = {
    "solve": lambda s: s.solve(),
    "add_clauses": lambda s: s.add_clauses([[1, 2]]),
    "add_clause": lambda s: s.add_clause([1, 2]),
}

def forever(call):
    def loop(solver):
        while True:
            call(solver)
    return loop

for call_name, call in calls.items():
    for _ in range(rounds):
        solver = getattr(sat, name)()
        solver.add_clause([1, -2])
        print(call_name, ending_of(solver, forever(call), []), flush=True)
"""
KEYBOARD = "KeyboardInterrupt / True"
STOPPED = "Interrupted solver with KeyboardInterrupt / Interrupted solver cannot be called again"
ENDINGS = {"solve": {KEYBOARD, STOPPED}, "add_clauses": {KEYBOARD, STOPPED},
           # keeps the lock: the interpreter's own handler takes the signal
           "add_clause": {KEYBOARD}}
ROUNDS = 40
# A lost Ctrl-C leaves the loop running for good: this bound only tells a
# hang from a slow machine.
BOUND = 30


def sigint_rounds(script, name, rounds, longest_delay, tmp_path):
    """Runs 'script' for the solver class 'name' in a child and, in each
    of its rounds, sends one SIGINT at a random moment up to 'longest_delay'
    seconds after its "go"; yields each round's outcome line."""
    rng = random.Random(name)
    errors = tmp_path / "stderr"
    with open(errors, "w") as stderr:
        child = subprocess.Popen([sys.executable, "-c", script, name, str(rounds)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
        try:
            lines = sigint_aim.Lines(child.stdout)
            while True:
                go = lines.next(120)
                if go is None:
                    break
                assert go == "go", errors.read_text()
                time.sleep(rng.uniform(0, longest_delay))
                child.send_signal(signal.SIGINT)
                outcome = lines.next(BOUND)
                assert outcome is not None, "the SIGINT was lost: " + errors.read_text()
                yield outcome
            assert child.wait(60) == 0, errors.read_text()
        finally:
            child.kill()
            child.wait()
            child.stdout.close()


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_sigint_at_a_random_moment_of_short_calls_is_never_lost(name, tmp_path):
    # The signal comes from this process, so its moment owes nothing to the
    # child's interpreter lock: it lands in the interpreter, in a call with
    # the guard armed, or in the instants around a call when the guard's
    # handler is in place but not armed (mostly its own system calls).
    outcomes = list(sigint_rounds(SHORT_CALLS, name, ROUNDS, 0.001, tmp_path))
    assert len(outcomes) == len(ENDINGS) * ROUNDS
    for index, outcome in enumerate(outcomes):
        call, _, ending = outcome.partition(" ")
        assert ending in ENDINGS[call], (index, outcome)


# One solve that cannot end soon (11 pigeons in 10 holes), whose long
# assumption list keeps the call reading its arguments for some
# milliseconds: a Ctrl-C then is Python's, and it must stop the solve
# before it starts rather than after it ends.  A solve that started made
# conflicts, so the count tells the two apart on a machine of any speed.
LONG_ARGUMENTS = ROUND_ENDING + """
def var(p, h):
    return p * 10 + h + 1
clauses = [[var(p, h) for h in range(10)] for p in range(11)]
clauses += [[-var(a, h), -var(b, h)] for h in range(10)
            for a in range(11) for b in range(a + 1, 11)]
assumed = [200] * 2000000
for _ in range(rounds):
    solver = getattr(sat, name)()
    solver.add_clauses(clauses)
    print("solve", ending_of(solver, lambda s: s.solve(assumed), [1, -1], True), flush=True)
"""


@pytest.mark.parametrize("name", ["Cadical", "Glucose41"])
def test_sigint_while_a_call_reads_its_arguments_stops_it_before_it_starts(name, tmp_path):
    outcomes = list(sigint_rounds(LONG_ARGUMENTS, name, 12, 0.02, tmp_path))
    assert len(outcomes) == 12
    for index, outcome in enumerate(outcomes):
        assert outcome in {"solve KeyboardInterrupt / conflicts 0 / False",
                           "solve " + STOPPED}, (index, outcome)


# A SIGINT that the guard's handler takes while the call is set up, after
# its arguments were read: it must stop the call, not wait for its end.  The
# moment is made certain by a Python SIGALRM handler, which the guard runs
# once its own SIGINT handler is in place (the alarm rings while the long
# assumption list is read, where Python runs no handler); it sends the
# SIGINT only when it sees the object busy, that is inside the guard.
SIGINT_IN_SET_UP = """
import signal, threading
from brantle.solvers.sat import Cadical
from sigint_aim import busy
main = threading.main_thread().ident
solver = None
hits = []

def alarm(signum, frame):
    if busy(solver):
        hits.append(True)
        signal.pthread_kill(main, signal.SIGINT)

signal.signal(signal.SIGALRM, alarm)
assumed = [1] * 3000000
outcomes = []
for _ in range(40):
    solver = Cadical()
    solver.add_clause([1, 2])
    before = len(hits)
    try:
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.001)
            outcome = "answered %s" % solver.solve(assumed)
        except TypeError as e:
            outcome = str(e) + " / still usable"
            try:
                solver.solve()
            except TypeError as again:
                outcome = str(e) + " / " + str(again)
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    if len(hits) > before:
        outcomes.append(outcome)
        if len(outcomes) == 3:
            break
print(len(outcomes))
for outcome in outcomes:
    print(outcome)
"""


def test_sigint_while_the_guard_sets_a_call_up_stops_that_call(run_child, test_plugins, tmp_path):
    result = run_child(sigint_aim.prelude() + SIGINT_IN_SET_UP, test_plugins, home=tmp_path)
    assert result.returncode == 0, result.stderr
    count, *outcomes = result.stdout.splitlines()
    assert int(count) >= 1
    assert outcomes == ["Interrupted solver with KeyboardInterrupt / "
                        "Interrupted solver cannot be called again"] * int(count)
