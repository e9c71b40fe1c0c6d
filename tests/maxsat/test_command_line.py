"""The MaxSAT command line, run as `python -m brantle.applications.linear`."""
import os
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


def interrupt(child, missed=5.0, seconds=60):
    """Sends SIGINT to child until it ends.  A SIGINT in the instants where
    a solve call sets its guard up is ignored and the search goes on: one
    more is sent once the main thread has computed for `missed` seconds of
    processor time since the last.  A process that stopped searching but
    does not end (a timer still running) uses no processor time, and gets
    no second signal."""
    end = time.monotonic() + seconds
    while child.poll() is None and time.monotonic() < end:
        child.send_signal(signal.SIGINT)
        start = main_thread_cpu(child.pid)
        while child.poll() is None and time.monotonic() < end:
            used = main_thread_cpu(child.pid)
            if used is None or start is None or used - start >= missed:
                break
            time.sleep(0.05)


def test_keyboard_interrupt_ends_run_at_once(wcnf_file, php):
    # A timer left running would keep the process alive for the whole
    # overall limit after the interrupt.
    at_least, at_most = php(11)
    path = wcnf_file(at_least + at_most, [(1, [1])])
    child = subprocess.Popen([sys.executable, "-m", "brantle.applications.linear", str(path),
                              "--timeout", "300", "--intermediate_timeout", "300"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "c Not deciding over [] vars\n"
        interrupt(child)
        _, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait(timeout=60)
    assert child.returncode != 0
    assert "Interrupted solver with KeyboardInterrupt" in err or "KeyboardInterrupt" in err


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
