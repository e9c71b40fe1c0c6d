"""The MaxSAT command line, run as `python -m brantle.applications.linear`."""
import ast
import concurrent.futures
import os
import random
import signal
import subprocess
import sys
import time

import pytest
from pysat.examples.rc2 import RC2
from pysat.formula import WCNF as PySatWCNF

FORCED_OUTPUT = ["c Not deciding over [] vars", "c Cost: 8; Best Cost: inf", "o 8",
                 "s OPTIMUM FOUND", "[1, 2, -3, 4, -5]"]


@pytest.mark.parametrize("options", [
    [], ["--assumptions"], ["--timeout", "0", "--intermediate_timeout", "0"],
    ["--timeout", "60"], ["--assumptions", "2", "4"],
    # The parser keeps argparse's defaults, abbreviations included.
    ["--t", "60", "--int", "0", "--a", "2"],
], ids=["plain", "empty-assumptions", "zero-timeouts", "timeout", "assumptions", "abbreviated"])
def test_forced_model_exact_output(cli, examples_dir, options):
    run = cli(os.path.join(examples_dir, "forced-model.wcnf"), *options)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == FORCED_OUTPUT


def test_random_instance_reaches_rc2_optimum(cli, examples_dir):
    path = os.path.join(examples_dir, "random-weighted-16.wcnf")
    run = cli(path, "--timeout", "60")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    oracle = PySatWCNF(from_file=path)
    with RC2(oracle) as rc2:
        rc2.compute()
        optimum = rc2.cost
    costs = [int(line[2:]) for line in lines if line.startswith("o ")]
    assert lines[0] == "c Not deciding over [] vars"
    assert lines[-2] == "s OPTIMUM FOUND"
    assert costs[-1] == optimum and costs == sorted(costs, reverse=True)
    model = set(int(lit) for lit in lines[-1].strip("[]").split(", "))
    assert all(model.intersection(c) for c in oracle.hard)
    assert sum(w for w, c in zip(oracle.wght, oracle.soft) if not model.intersection(c)) == optimum


@pytest.mark.parametrize("hard, options", [
    ([[1, 2], [-1], [-2]], []),
    ([[1, 2]], ["--assumptions", "-1", "-2"]),
], ids=["hard-unsat", "assumptions-unsat"])
def test_unsatisfiable(cli, wcnf_file, hard, options):
    run = cli(wcnf_file(hard, [(3, [1]), (2, [-2, 3])]), *options)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["c Not deciding over [] vars", "s UNSATISFIABLE", "[]"]


# What the file argument names, and the one line each ends the run with.
FAILING_INPUTS = [
    ("missing file", None, "error: Could not open file: {path}"),
    ("folder", "folder", "error: Could not open file: {path}"),
    ("CNF file", b"p cnf 2 1\n1 2 0\n", "error: Parsing Error. Unexpected character: c"),
    ("syntax error", b"1 1 0\n2 x 0\n", "error: Parsing Error. Unexpected character: x"),
    ("decimal weights", b"p wcnf 2 2 10\n10 1 0\n2.5 -1 0\n",
     "error: LinearMaxSat needs integer weights, found 2.5 on soft clause 0"),
    # read as hard clauses they used to give "o 0" and "s OPTIMUM FOUND",
    # and "s UNSATISFIABLE" for a formula whose optimum is 2
    ("negative weight", b"-3 1 0\n", "error: Parsing Error. Unexpected character: -"),
    ("negative top weight", b"p wcnf 2 3 -5\n1 1 0\n1 2 0\n1 -1 -2 0\n",
     "error: Parsing Error. Unexpected character: -"),
    # a control byte reaches the terminal escaped
    ("control byte", b"1 1 0\n2 \x07 0\n", "error: Parsing Error. Unexpected character: \\x07"),
]


@pytest.mark.parametrize("content, line", [case[1:] for case in FAILING_INPUTS],
                         ids=[case[0] for case in FAILING_INPUTS])
def test_errors_end_in_one_line(cli, tmp_path, content, line):
    path = tmp_path / "input.wcnf"
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    run = cli(str(path))
    assert (run.returncode, run.stdout) == (1, "")
    assert run.stderr.splitlines() == [line.format(path=path)]


def test_debug_shows_the_traceback(tmp_path):
    path = tmp_path / "input.wcnf"
    path.write_bytes(b"p cnf 2 1\n1 2 0\n")
    run = subprocess.run([sys.executable, "-m", "brantle.applications.linear", str(path)],
                         capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, BRANTLE_DEBUG="1"))
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert lines[0] == "Traceback (most recent call last):"
    assert lines[-1] == "TypeError: Parsing Error. Unexpected character: c"


def test_timeout_gives_unknown(cli, wcnf_file, php):
    at_least, at_most = php(11)
    run = cli(wcnf_file(at_least + at_most, [(1, [1])]), "--timeout", "1")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["c Not deciding over [] vars", "s UNKNOWN", "[]"]


@pytest.mark.parametrize("args, message", [
    (["--timeout", "x", "missing.wcnf"], "invalid int value: 'x'"),
    (["--assumptions", "1", "a", "missing.wcnf"], "invalid int value: 'a'"),
    ([], "the following arguments are required: formula"),
], ids=["timeout", "assumption", "no-formula"])
def test_usage_errors(cli, args, message):
    run = cli(*args)
    assert run.returncode == 2
    assert run.stdout == ""
    assert "usage:" in run.stderr and message in run.stderr


def main_thread_cpu(pid):
    """Processor time of a process's main thread in seconds, None once it is
    gone."""
    try:
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# How a stopped run ends: (status, lines of standard error).
SOLVER_STOPPED = (1, ("error: Interrupted solver with KeyboardInterrupt",))
STOPPED_ELSEWHERE = (130, ("error: interrupted",))
# Far longer than the search's own limits allow a stop to take, far shorter
# than those limits (300 s): a run that outlives it is kept alive by them.
PROMPTLY = 10


def start_search(path, sigint_ignored=False):
    """Starts the command line on path with 300 s limits (SIGINT ignored from
    the start, as a shell without job control starts a background command,
    when sigint_ignored) and returns it once it has printed its first line,
    right before the search's first solver call."""
    command = [sys.executable, "-m", "brantle.applications.linear", str(path),
               "--timeout", "300", "--intermediate_timeout", "300"]
    if sigint_ignored:
        command = ["sh", "-c", 'trap "" INT; exec "$@"', "sh"] + command
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "c Not deciding over [] vars\n"
    return child


def wait_searching(child, work=0.1, seconds=60):
    """Returns once the child's main thread has computed for `work` seconds
    since its first line: it is then inside the long first solver call."""
    start = main_thread_cpu(child.pid)
    deadline = time.monotonic() + seconds
    while True:
        used = main_thread_cpu(child.pid)
        assert used is not None and child.poll() is None, "the search ended by itself"
        if used - start >= work:
            return
        assert time.monotonic() < deadline, "the search did not get going"
        time.sleep(0.005)


def stop(child, gaps):
    """Sends a SIGINT, and one more after each of the gaps (seconds); answers
    the child's (status, lines of standard error) and the seconds from the
    first SIGINT to its end."""
    try:
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        for gap in gaps:
            time.sleep(gap)
            child.send_signal(signal.SIGINT)
        try:
            _, err = child.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            child.kill()
            _, err = child.communicate(timeout=60)
            err += "(killed: still alive 60 s after the first SIGINT)\n"
        return (child.returncode, tuple(err.splitlines())), time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(timeout=60)


@pytest.fixture
def hard_search(wcnf_file, php):
    # No solver proves this within the 300 s limits.
    at_least, at_most = php(11)
    return wcnf_file(at_least + at_most, [(1, [1])])


def test_keyboard_interrupt_ends_run_at_once(hard_search):
    # One Ctrl-C inside the search's solver call.  The limits' thread must
    # not outlive the run, which it would for the whole 300 s.
    child = start_search(hard_search)
    wait_searching(child)
    ended, took = stop(child, [])
    assert ended == SOLVER_STOPPED
    assert took < PROMPTLY


def stops(seed, runs):
    """The stops of the stress test, drawn from seed: whether SIGINT is
    ignored from the start, the search's processor time before the first
    SIGINT (0: at its first line, before any solver call or inside the
    first) and the gaps of one or two more SIGINTs.  With SIGINT ignored,
    only a solver call can be stopped, so the first is always aimed inside
    one."""
    rng = random.Random(seed)
    for run in range(runs):
        ignored = run % 2 == 1
        work = 0.05 if ignored or rng.random() < 0.5 else 0
        yield ignored, work, [rng.uniform(0, 0.02) for _ in range(rng.choice([1, 2]))]


def test_ctrl_c_pressed_two_or_three_times_ends_run_in_one_line(hard_search):
    # Several runs side by side keep the machine as busy as the load under
    # which a stop went wrong.  Each run ends in one line and promptly,
    # never by a signal, never with a traceback, whatever the moments of
    # the SIGINTs.
    def one(stop_spec):
        ignored, work, gaps = stop_spec
        child = start_search(hard_search, sigint_ignored=ignored)
        if work:
            wait_searching(child, work=work)
        ending, took = stop(child, gaps)
        return stop_spec, ending, took

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = list(pool.map(one, stops(20240611, 240)))
    wrong = [(spec, ending, took) for spec, ending, took in results
             if ending not in (SOLVER_STOPPED, STOPPED_ELSEWHERE) or took >= PROMPTLY
             or (spec[0] and ending != SOLVER_STOPPED)]
    assert wrong == [], "%d of %d runs, the first: %r" % (len(wrong), len(results), wrong[:3])


# Runs the command line on a file again and again in one child, each time
# with a SIGINT sent at the AT-th and the (AT+1)-th chance of a
# KeyboardInterrupt (a Python function starting, a C function returning) once
# the first solver call has ended: stopped by a Ctrl-C that its guard took
# ("solver"), or answering ("search"; the SIGINTs then come during the
# search, or after it).  One line per run: AT, status, standard error.
STOP_SWEEP = r"""
import io, os, runpy, signal, sys
from brantle.solvers import sat

variant, path = sys.argv[1:]


class Hook:
    def __init__(self, at):
        self.at, self.armed, self.chances = at, False, 0

    def __call__(self, frame, event, arg):
        if self.armed and event in ("call", "c_return"):
            self.chances += 1
            if self.chances in (self.at, self.at + 1):
                os.kill(os.getpid(), signal.SIGINT)


class Stopped(sat.Cadical):
    def solve(self, assumptions=None):
        if variant == "solver":
            hook.armed = True
            raise TypeError("Interrupted solver with KeyboardInterrupt")
        answer = super().solve(assumptions)
        hook.armed = True
        return answer


sat.Cadical = Stopped
at = 0
while True:
    at += 1
    hook = Hook(at)
    # Each run ends with SIGINT blocked: drop what is held, then take the
    # default handler again.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.argv = ["linear", path]
    sys.stdout, sys.stderr = io.StringIO(), io.StringIO()
    status = 0
    sys.setprofile(hook)
    try:
        runpy.run_module("brantle.applications.linear", run_name="__main__")
    except SystemExit as exit:
        status = exit.code
    except BaseException as error:
        status = "uncaught-" + type(error).__name__
    finally:
        sys.setprofile(None)
        err = sys.stderr.getvalue()
        sys.stdout, sys.stderr = sys.__stdout__, sys.__stderr__
    print(at, status, repr(err), flush=True)
    if hook.chances < at:
        break
"""


@pytest.mark.parametrize("variant, endings", [
    ("solver", {SOLVER_STOPPED}),
    # The SIGINTs may also stop the second solver call, or come once the
    # run is done.
    ("search", {SOLVER_STOPPED, STOPPED_ELSEWHERE, (0, ())}),
])
def test_more_ctrl_c_at_any_moment_change_nothing(examples_dir, variant, endings):
    run = subprocess.run([sys.executable, "-c", STOP_SWEEP, variant,
                          os.path.join(examples_dir, "forced-model.wcnf")],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    wrong, seen = [], set()
    for line in run.stdout.splitlines():
        at, status, err = line.split(" ", 2)
        ending = (int(status) if status.isdigit() else status,
                  tuple(ast.literal_eval(err).splitlines()))
        seen.add(ending)
        if ending not in endings:
            wrong.append((at, ending))
    assert wrong == []
    # The sweep went all through the run's ending.
    assert len(run.stdout.splitlines()) > 20
    if variant == "search":
        assert STOPPED_ELSEWHERE in seen


def test_help_lists_every_argument(cli):
    run = cli("--help")
    assert run.returncode == 0
    help_text = " ".join(run.stdout.split())
    for text in ["formula WCNF formula", "--timeout TIMEOUT Overall timeout (default: unlimited)",
                 "--intermediate_timeout INTERMEDIATE_TIMEOUT Timeout between suboptimal "
                 "solutions (default: unlimited)",
                 "--assumptions [ASSUMPTIONS ...] List of assumptions"]:
        assert text in help_text


# Runs the command line in a child whose Cadical records every `set` call on
# standard error, then reports what the module-level names hold.
WATCHED_RUN = """
import runpy, sys
from brantle.solvers import sat

class Watched(sat.Cadical):
    def set(self, key, value):
        sys.stderr.write("set {0} {1}\\n".format(key, value))
        return super().set(key, value)

sat.Cadical = Watched
sys.argv = ["linear"] + sys.argv[1:]
names = runpy.run_module("brantle.applications.linear", run_name="__main__")
sys.stderr.write("solver {0} hard {1} soft {2} same {3}\\n".format(
    type(names["solver"]).__name__, len(names["formula"].hard_clauses),
    len(names["formula"].soft_clauses), names["msat"].solver is names["solver"]))
"""


def test_solver_gets_the_hard_clauses_and_no_seed(examples_dir):
    run = subprocess.run([sys.executable, "-c", WATCHED_RUN,
                          os.path.join(examples_dir, "forced-model.wcnf")],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == FORCED_OUTPUT
    assert run.stderr.splitlines() == ["solver Watched hard 0 soft 4 same True"]


# Imports in a fresh interpreter: the package must not load the search module.
BINDING_RUN = """
import sys
import brantle.applications as package
from brantle.applications import linear
from brantle.applications import lsu
print(linear is lsu.linear, linear(), "brantle.applications.linear" in sys.modules)
import brantle.applications.linear as module
print(package.linear is module, module.sink(1, 2, key=3), module.sink())
"""


def test_package_binds_the_placeholder_until_the_module_is_imported():
    run = subprocess.run([sys.executable, "-c", BINDING_RUN],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["True None False", "True None None"]
