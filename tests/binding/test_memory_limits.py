"""A variable count whose arrays cannot fit is refused with MemoryError
before the plug-in allocates them, whatever bounds the process (nothing,
an address-space limit, a control group), and a formula that fits still
loads.  Every case runs in a child interpreter: a fault here would end the
process, and the child is killed long before it could take the machine."""
import os
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

SANITIZED = bool(os.environ.get("BRANTLE_SANITIZED"))
AGAIN = "Interrupted solver cannot be called again"
# A child that has not been refused by this size is allocating for real.
WATCHDOG_BYTES = 3 * 2 ** 30

PRELUDE = """
import resource, sys
from brantle.solvers.sat import Cadical, Glucose41

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

def attempt(label, solver, call):
    try:
        call(solver)
    except MemoryError:
        try:
            solver.solve()
        except TypeError as e:
            print(label, "MemoryError;", e, flush=True)
        return
    print(label, "no error", flush=True)

def limit_address_space(headroom):
    with open("/proc/self/status") as status:
        size = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + headroom, resource.RLIM_INFINITY))
"""


def resident(pid):
    try:
        with open("/proc/%d/statm" % pid) as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGESIZE")
    except OSError:
        return 0


def run_guarded(code, watchdog=WATCHDOG_BYTES, timeout=240, **popen):
    """Runs PRELUDE + code in a child, killing it if its resident size
    passes 'watchdog'; returns (exit status, output lines, killed)."""
    child = subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             **popen)
    killed = False
    deadline = time.monotonic() + timeout
    while child.poll() is None:
        if resident(child.pid) > watchdog or time.monotonic() > deadline:
            child.kill()
            killed = True
        time.sleep(0.02)
    out, err = child.communicate()
    assert not killed, "the child grew past the watchdog or ran too long: " + err
    assert child.returncode == 0, err
    return out.splitlines()


# (label, solver, call): each must be refused at once on a fresh solver.
ABSURD = [
    ("cadical literal", "Cadical", "lambda s: s.add_clause([2 ** 31 - 1])"),
    ("cadical assumption", "Cadical", "lambda s: s.solve([1, -(2 ** 31 - 1)])"),
    ("glucose literal", "Glucose41", "lambda s: s.add_clause([2 ** 31 - 1])"),
    ("glucose clauses", "Glucose41", "lambda s: s.add_clauses([[1], [2, -(2 ** 31 - 1)]])"),
    ("glucose assumption", "Glucose41", "lambda s: s.solve([2 ** 31 - 1])"),
    ("glucose propagate", "Glucose41", "lambda s: s.propagate([2 ** 31 - 1])"),
]


def test_absurd_variable_counts_are_refused_with_no_limit_set():
    # With no limit of its own, the process may use what the system has
    # available: far less than 2^31 variables take.  Refused before the
    # allocation, the child never grows.
    code = "base = peak()\n"
    code += "".join("attempt(%r, %s(), %s)\n" % case for case in ABSURD)
    code += "print('grew', peak() - base)\n"
    lines = run_guarded(code)
    assert lines[:-1] == ["%s MemoryError; %s" % (case[0], AGAIN) for case in ABSURD]
    assert int(lines[-1].split()[1]) < 2 ** 26


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
def test_variable_counts_past_an_address_space_limit_are_refused():
    lines = run_guarded("""
    limit_address_space(2 ** 29)
    for solver_type in (Cadical, Glucose41):
        name = solver_type.__name__
        attempt(name, solver_type(), lambda s: s.add_clause([10 ** 7]))
        solver, made = solver_type(), 0
        try:
            while made < 10 ** 8:
                solver.new_var()
                made += 1
                if made % 100000 == 0:    # CaDiCaL allocates them at a solve
                    solver.solve()
        except MemoryError:
            print(made, flush=True)
        del solver
        small = solver_type()
        small.add_clauses([[10 ** 5, 1], [-1]])
        print(small.solve(), small.value(10 ** 5), flush=True)
    """)
    assert lines[0::3] == ["cadical MemoryError; " + AGAIN, "glucose41 MemoryError; " + AGAIN]
    assert lines[2::3] == ["True True"] * 2
    # half a gigabyte leaves room for some hundred thousand variables
    for made in lines[1::3]:
        assert 10 ** 5 <= int(made) < 10 ** 7


def own_memory_group():
    """The folder of this process's control group in a unified (v2)
    hierarchy whose memory controller this process may hand to a child
    group, or None."""
    try:
        group = next(line.split("::", 1)[1].strip()
                     for line in Path("/proc/self/cgroup").read_text().splitlines()
                     if line.startswith("0::"))
        mount = next(line.split(" - ")[0].split()[4]
                     for line in Path("/proc/self/mountinfo").read_text().splitlines()
                     if " - cgroup2 " in line)
        folder = Path(mount + group)
        if "memory" not in (folder / "cgroup.subtree_control").read_text().split():
            return None
    except (OSError, StopIteration):
        return None
    return folder if os.access(folder, os.W_OK) else None


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer ends the process on out of memory")
def test_variable_counts_past_a_control_group_limit_are_refused():
    folder = own_memory_group()
    if folder is None:
        pytest.skip("no delegated memory controller in a unified control-group hierarchy")
    group = folder / ("brantle-test-%d" % os.getpid())
    try:
        group.mkdir()
        (group / "memory.max").write_text(str(2 ** 30))
        if (group / "memory.swap.max").exists():
            (group / "memory.swap.max").write_text("0")
    except OSError as e:
        if group.exists():
            group.rmdir()
        pytest.skip("cannot make a limited control group: %s" % e)
    procs = str(group / "cgroup.procs")

    def enter():
        with open(procs, "w") as f:
            f.write(str(os.getpid()))

    try:
        lines = run_guarded("""
        for solver_type in (Cadical, Glucose41):
            attempt(solver_type.__name__, solver_type(), lambda s: s.add_clause([10 ** 7]))
            small = solver_type()
            small.add_clause([10 ** 5])
            print(small.solve(), flush=True)
        """, preexec_fn=enter)
    finally:
        group.rmdir()
    assert lines == ["cadical MemoryError; " + AGAIN, "True",
                     "glucose41 MemoryError; " + AGAIN, "True"]


def available_memory():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer triples the memory of 10^7 variables")
def test_a_large_formula_that_fits_still_loads():
    # 10^7 variables take about 3 GB in CaDiCaL and 1.7 GB in Glucose.
    if available_memory() < 8 * 2 ** 30:
        pytest.skip("needs 8 GB of available memory")
    lines = run_guarded("""
    n = 10 ** 7
    for solver_type in (Cadical, Glucose41):
        solver = solver_type()
        solver.add_clauses([[n, 1], [-1, n - 1], [-n]])
        print(solver.solve(), solver.value(n - 1), solver.max_var(), flush=True)
        del solver
    """, watchdog=6 * 2 ** 30)
    assert lines == ["True True 10000000"] * 2
