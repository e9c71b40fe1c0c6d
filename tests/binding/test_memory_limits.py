"""A variable count whose arrays cannot fit is refused with MemoryError
before the plug-in allocates them, whatever bounds the process (nothing,
an address-space limit, a control group), judged by the memory left at
that moment, in one account for the solvers of both plug-ins, even with
several solvers and clones growing in turn or at once; a solver that has
finished growing withholds nothing; the refused solver (or batch) leaves
the solver as it was and usable, and a formula that fits still loads.
Running out of memory in any call never ends the process.  Every case
runs in a child interpreter: a fault here would end the process, and the
child is killed long before it could take the machine."""
import os
import re
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

SANITIZED = bool(os.environ.get("BRANTLE_SANITIZED"))
NAMES = ["cadical", "glucose41"]   # the solver classes' __name__
FAILED_LOAD = "Solver was given up after a failed load and cannot be called again"
OUT_OF_MEMORY = "Solver was given up after running out of memory and cannot be called again"
# A child that has not been refused by this size is allocating for real.
WATCHDOG_BYTES = 3 * 2 ** 30

PRELUDE = """
import collections, itertools, resource, sys
from brantle.solvers.sat import Cadical, Glucose41

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

def attempt(label, solver, call):
    # How a call that may ask for too much ended: refused by the check
    # with the solver kept (then the message), given up after a failed
    # allocation (then why), or no error.
    try:
        call(solver)
    except MemoryError as e:
        try:
            solver.solve()
        except TypeError as refused:
            print(label, "given up;", refused, flush=True)
            return
        print(label, "kept;", e, flush=True)
        return
    print(label, "no error", flush=True)

def new_vars(solver, count):
    # At the speed of the binding, not of a Python loop.
    collections.deque(itertools.islice(iter(solver.new_var, 0), count), maxlen=0)

def address_space():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024

def limit_address_space(headroom):
    limit = address_space() + headroom
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    return limit

def unlimit():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

def available():
    with open("/proc/meminfo") as info:
        return next(int(l.split()[1]) for l in info if l.startswith("MemAvailable:")) * 1024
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


def refusal(variable):
    """The message of a growth to 'variable' (any, for None) refused by the
    check."""
    number = r"[0-9]+" if variable is None else str(variable)
    return re.compile(r"Not enough memory for variable %s: it needs [0-9.]+ \w+ "
                      r"and the process may use [0-9.]+ \w+$" % number)


def kept(line, label, variable):
    head, _, message = line.partition(" kept; ")
    return head == label and refusal(variable).match(message) is not None


HUGE = 2 ** 31 - 1
# (label, call): each is refused at once, on a solver that holds two
# clauses, and must leave it as it was.
ABSURD = [
    ("literal", "lambda s: s.add_clause([HUGE])"),
    ("clause", "lambda s: s.add_clause([3, -HUGE, 4])"),   # 3 and 4 are not made either
    ("clauses", "lambda s: s.add_clauses([[3, -HUGE], [-2]])"),
    # judged before its first clause: [-2] would make the formula false
    ("late in a batch", "lambda s: s.add_clauses([[-2], [3, -HUGE]])"),
    ("assumption", "lambda s: s.solve([2, -HUGE])"),
]
PROPAGATE = ("propagate", "lambda s: s.propagate([HUGE])")  # Glucose41 only


@pytest.mark.parametrize("headroom", [
    None,
    pytest.param(3 * 2 ** 30, marks=pytest.mark.skipif(
        SANITIZED, reason="AddressSanitizer reserves terabytes of address space")),
])
def test_absurd_variable_counts_are_refused_and_the_solver_kept(headroom):
    # With no limit of its own, the process may use what the system has
    # available: far less than 2^31 variables take; under a 3 GB limit,
    # less still.  Refused before the allocation, the child never grows,
    # and every solver still answers on its own clauses.
    code = "HUGE = %d\n" % HUGE
    if headroom:
        code += "limit_address_space(%d)\n" % headroom
    code += "base = peak()\n"
    cases = [(name, label, call) for name in ("Cadical", "Glucose41")
             for label, call in ABSURD + ([PROPAGATE] if name == "Glucose41" else [])]
    for name, label, call in cases:
        code += textwrap.dedent("""
        s = %s()
        s.add_clauses([[1, 2], [-1]])
        attempt(%r, s, %s)
        print(s.solve(), s.value(2), s.max_var(), s.num_clauses(), flush=True)
        del s
        """ % (name, name + " " + label, call))
    code += "print('grew', peak() - base)\n"
    lines = run_guarded(code)
    assert len(lines) == 2 * len(cases) + 1
    for (name, label, _), outcome, state in zip(cases, lines[0:-1:2], lines[1:-1:2]):
        assert kept(outcome, name + " " + label, HUGE), outcome
        assert state == "True True 2 2", outcome
    assert int(lines[-1].split()[1]) < 2 ** 26


@pytest.mark.parametrize("text, refused", [
    ("p cnf 2 2\n%d 0\n1 2 0\n" % HUGE, False),      # nothing reached the solver
    ("p cnf 2 3\n1 2 0\n-1 0\n%d 0\n" % HUGE, True),  # half a file would answer
])
def test_a_load_refused_by_the_check_says_why(tmp_path, text, refused):
    path = tmp_path / "huge.cnf"
    path.write_text(text)
    lines = run_guarded("""
    from brantle.formulas.loaders import load_cnf
    for solver_type in (Cadical, Glucose41):
        s = solver_type()
        try:
            load_cnf(%r, s)
        except MemoryError as e:
            print("refused;", e, flush=True)
        try:
            print(s.solve(), flush=True)
        except TypeError as e:
            print(e, flush=True)
    """ % str(path))
    after = FAILED_LOAD if refused else "True"
    assert len(lines) == 4, lines
    for outcome, state in zip(lines[0::2], lines[1::2]):
        head, _, message = outcome.partition(" ")
        assert head == "refused;" and refusal(HUGE).match(message), outcome
        assert state == after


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
    assert [kept(line, name, 10 ** 7) for line, name in zip(lines[0::3], NAMES)] == [True] * 2
    assert lines[2::3] == ["True True"] * 2
    # half a gigabyte leaves room for some hundred thousand variables
    for made in lines[1::3]:
        assert 10 ** 5 <= int(made) < 10 ** 7


# One solver grown step by step, by each road that grows it: 200,000
# variables a call, or a million where each step solves the whole formula.
# Each growth past the capacity of the solver's arrays makes them anew, far
# more than the step's own variables take: judged by the step alone, the
# last one runs out inside the solver (an empty MemoryError, the solver
# given up) where it must be refused as one jump would be.
STEPS = {
    "add_clause": (200000, "lambda s, n: s.add_clause([n, 1])"),
    "add_clauses": (200000, "lambda s, n: s.add_clauses([[-1, 2], [n, -2]])"),
    "assumption": (10 ** 6, "lambda s, n: s.solve([n])"),
    "new_var": (10 ** 6, "lambda s, n: (new_vars(s, n - s.max_var()), s.solve())"),
}
STEP_BY_STEP = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (%d, resource.RLIM_INFINITY))
s = {"cadical": Cadical, "glucose41": Glucose41}[%r]()
step, grow = %d, %s
s.add_clause([1, 2])
n = 2
try:
    while n < 10 ** 8:
        n += step
        grow(s, n)
    print("never refused")
except MemoryError as e:
    print("step kept;", e, flush=True)
# as it was (new_var refused at the first variable that does not fit),
# and it still takes clauses and solves
s.add_clause([-1, 3])
print(n - step <= s.max_var() < n, s.solve(), s.solve([1, -3]))
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
@pytest.mark.parametrize("road", list(STEPS))
@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("limit", [2 ** 30, 2 ** 31], ids=["1GiB", "2GiB"])
def test_a_solver_grown_step_by_step_is_refused_and_kept(limit, name, road):
    if available_memory() < limit + 2 ** 30:
        pytest.skip("needs %d GiB of available memory" % (limit // 2 ** 30 + 1))
    lines = run_guarded(STEP_BY_STEP % ((limit, name) + STEPS[road]))
    assert len(lines) == 2 and kept(lines[0], "step", None), lines
    assert lines[1] == "True True False", lines


# A solver grown by new_var alone, in big steps with no solve between,
# until refused; then the first call that hands CaDiCaL the variables, and
# a solve.  CaDiCaL makes what new_var made only when it next grows or
# solves: grown first for some of them (a clause or a file over the first
# variables), or through them one doubling at a time (a batch in
# increasing order, also as a new solver's only growth), it would make its
# tables anew past what the growth claimed and run out inside, giving the
# solver up, where the growth itself must be refused and the solver answer.
GROWN_AHEAD = {
    "a clause over the largest": "s.add_clause([-1, top])",
    "a clause over the first": "s.add_clause([1, 2])",
    "clauses in increasing order": "s.add_clauses(increasing(top))",
    "a file": "s.load_cnf(PATH)",
    "an assumption": "s.solve([2])",
    # the same room claimed by the batch alone, a little short of the top
    # so that what the interpreter took since cannot refuse it
    "a new solver's one batch": "del s; s = solver_type(); s.add_clauses(increasing(top - 10 ** 5))",
}
GROW_AHEAD = """
import resource
PATH, solver_type = %r, {"cadical": Cadical, "glucose41": Glucose41}[%r]
resource.setrlimit(resource.RLIMIT_AS, (%d, resource.RLIM_INFINITY))

def increasing(top):
    return [[-1, 2 ** k] for k in range(1, top.bit_length())] + [[-1, top]]

s = solver_type()
try:
    while s.max_var() < 10 ** 8:
        new_vars(s, 10 ** 6)
    print("never refused")
except MemoryError as e:
    print("new_var kept;", e, flush=True)
top = s.max_var()
%s
print(s.max_var() > 10 ** 6, s.solve(), s.solve([-1]), s.solve([-s.max_var()]))
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
@pytest.mark.parametrize("then", list(GROWN_AHEAD))
@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("limit", [2 ** 30, 2 ** 31], ids=["1GiB", "2GiB"])
def test_a_solver_grown_by_new_var_alone_is_refused_and_answers(tmp_path, limit, name, then):
    if available_memory() < limit + 2 ** 30:
        pytest.skip("needs %d GiB of available memory" % (limit // 2 ** 30 + 1))
    path = tmp_path / "first.cnf"
    path.write_text("p cnf 3 2\n1 -2 0\n2 3 0\n")
    lines = run_guarded(GROW_AHEAD % (str(path), name, limit, GROWN_AHEAD[then]))
    assert len(lines) == 2 and kept(lines[0], "new_var", None), lines
    assert lines[1] == "True True True True", lines


def growth_outcomes(lines, label, variable):
    """Checks that of the solvers labelled 'label' some grew and the rest
    were refused by the check, all of them after the ones that grew;
    answers how many grew."""
    ours = [line for line in lines if line.startswith(label + " ")]
    grew = 0
    while grew < len(ours) and ours[grew] == label + " no error":
        grew += 1
    assert grew > 0, ours
    assert grew < len(ours), "none refused: " + repr(ours)
    for line in ours[grew:]:
        assert kept(line, label, variable), ours
    return grew


# Each solver claims a little first, then grows in turn to a size of
# which only a few fit in the headroom left; then one grown solver is
# cloned in turn.  A grant left over from the first claim, or a clone that
# claims nothing, lets the solvers together reach the limit, where an
# allocation inside the solver fails instead ("given up") or the process
# dies.
SIZES = {"cadical": 1500000, "glucose41": 2000000}
SOLVERS_IN_TURN = """
for solver_type in (Cadical, Glucose41):
    name = solver_type.__name__
    n = %r[name]
    solvers = [solver_type() for _ in range(6)]
    for s in solvers:
        s.add_clause([1])
    for s in solvers:
        attempt(name + " grow", s, lambda s: s.add_clause([-n, 2]))
    print(name, "solved", *[s.solve() for s in solvers], flush=True)
    del solvers, s
    origin = solver_type()
    origin.add_clauses([[1], [n, -1]])
    copies = []
    attempt(name + " clone", origin, lambda s: copies.extend(s.clone() for _ in range(6)))
    print(name, "copies", *[c.solve() and c.value(n) for c in copies], flush=True)
    del origin, copies
""" % SIZES


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
def test_solvers_and_clones_growing_in_turn_stop_at_an_address_space_limit():
    lines = run_guarded("limit_address_space(3 * 2 ** 29)\n" + SOLVERS_IN_TURN)
    for name in NAMES:
        grew = growth_outcomes(lines, name + " grow", SIZES[name])
        # refused or not, every solver answers on its clauses
        assert name + " solved" + " True" * 6 in lines
        # the origin (solved by attempt) is copied until copies no longer fit
        clone_line = next(line for line in lines if line.startswith(name + " clone"))
        assert kept(clone_line, name + " clone", SIZES[name]), clone_line
        copies = next(line for line in lines if line.startswith(name + " copies")).split()[2:]
        assert 1 <= len(copies) <= grew and copies == ["True"] * len(copies), lines


# Cadical holds the variables that new_var makes as claimed until a solve
# hands them over, so the claims of several solvers and clones add up
# while nothing is allocated: a process with no limit of its own can
# check them against all the memory the system has available without
# taking any of it.
CLAIMS_IN_TURN = """
def available():
    with open("/proc/meminfo") as info:
        return next(int(l.split()[1]) for l in info if l.startswith("MemAvailable:")) * 1024

# A solve would allocate what the solvers hold claimed, so a refusal is
# seen by the message alone, and the solvers stay unsolved.
def claim(label, call):
    try:
        call()
        print(label, "no error", flush=True)
    except MemoryError as e:
        print(label, "kept;", e, flush=True)

# A Cadical with no clause yet makes its tables to the size asked, about
# 150 bytes a variable, and its maps, trail and levels at the next power of
# two, some 46 bytes a slot: between 194 and 240 bytes a variable.
share = available() * 3 // 10 // 217
solvers = [Cadical() for _ in range(4)]
for s in solvers:
    claim("grow", lambda: new_vars(s, share))
print(share, *[s.max_var() for s in solvers], flush=True)
del solvers, s
origin = Cadical()
new_vars(origin, share)
copies = []
claim("clone", lambda: copies.extend(origin.clone() for _ in range(4)))
print(len(copies), *[c.max_var() for c in copies], flush=True)
"""


@pytest.mark.skipif(SANITIZED, reason="tens of millions of new_var calls are too slow under "
                                        "AddressSanitizer")
def test_claims_of_solvers_and_clones_add_up_with_no_limit_set():
    lines = run_guarded(CLAIMS_IN_TURN, watchdog=2 ** 30)
    share, *made = map(int, lines[4].split())
    grew = growth_outcomes(lines, "grow", None)
    # the solvers that grew fit in what was available; a refused one kept
    # the variables it had made before the refusal
    assert grew <= 3 and made[:grew] == [share] * grew, lines
    assert all(count < share for count in made[grew:]), lines
    copies, *copied = map(int, lines[-1].split())
    assert 1 <= copies <= 2 and copied == [share] * copies, lines
    assert kept(lines[-2], "clone", share), lines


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
    assert lines[1::2] == ["True"] * 2
    assert [kept(line, name, 10 ** 7) for line, name in zip(lines[0::2], NAMES)] == [True] * 2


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


# Every call below runs with the process at its address-space limit, a
# few MiB above its size; in later rounds a ballast of small blocks takes
# whatever the limit leaves (the heap's free chunks included), then a
# little of it or nothing is freed.  The call repeats until something
# fails.  Out of memory may come from the binding's own
# lists (MemoryError or the conversions' TypeError, the solver kept), from
# the check (kept), or from inside the solver (given up); never may the
# process end.  Each call runs for several rounds, on both plug-ins, after
# given-up solvers were called and deleted; the last call is two solvers
# adding clauses in two threads at once.
AT_THE_WALL = """
import random, sys, threading
rng = random.Random(1)
N = 3000
model = [v if rng.random() < 0.5 else -v for v in range(1, N + 1)]

def planted():
    # a clause the model satisfies: the formula stays easy however large
    clause = [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, N + 1), 3)]
    if not any(model[abs(lit) - 1] == lit for lit in clause):
        clause[0] = -clause[0]
    return clause

formula = [planted() for _ in range(3 * N)]
batch = [planted() for _ in range(1000)]
path = %r
with open(path, "w") as out:
    out.write("p cnf %%d %%d\\n" %% (N, 20 * N))
    for _ in range(20 * N):
        out.write(" ".join(map(str, planted())) + " 0\\n")

copies = []

def repeat(call, times=10 ** 5):
    def loop(s):
        for _ in range(times):
            call(s)
    return loop

# name: (call, 64 KiB blocks of room left it); all but propagate grow
# the solver until the wall.  A load must get past its read buffer to
# reach the solver.
CALLS = {
    "add_clauses": (repeat(lambda s: s.add_clauses(batch)), 8),
    "solve": (repeat(lambda s: (s.add_clauses(batch), s.solve())), 8),
    "propagate": (repeat(lambda s: s.propagate(model, False), 200), 1),
    "clone": (repeat(lambda s: copies.append(s.clone())), 8),
    "load_cnf": (repeat(lambda s: s.load_cnf(path)), 64),
}

def at_the_wall(room):
    # The first round leaves the heap as it is; the others fill what the
    # limit leaves, its free chunks included, then free 'room' blocks (or
    # none: the next allocation fails, wherever it is).
    ballast = []
    limit_address_space(2 ** 22)
    if room is None:
        return ballast
    try:
        while True:
            ballast.append(bytearray(1 << 16))
    except MemoryError:
        pass
    if room:
        del ballast[-room:]
    return ballast

def ending(call, s):
    try:
        call(s)
        return "no error"
    except (MemoryError, TypeError, NotImplementedError) as e:
        return type(e).__name__ + ": " + str(e)

def after(s):
    try:
        return "kept" if s.solve() else "wrong"
    except TypeError as e:
        return str(e)

records = []
for wall in range(3):
    for solver_type in (Cadical, Glucose41):
        for name, (call, room) in CALLS.items():
            s = solver_type()
            s.add_clauses(formula)
            ballast = at_the_wall([None, room, 0][wall])
            end = ending(call, s)
            del ballast, copies[:]
            unlimit()
            records.append((NAMES[solver_type is Glucose41], name, end, after(s)))
            del s
    pair = [Cadical(), Glucose41()]
    for s in pair:
        s.add_clauses(formula)
    ends, go = [None, None], threading.Event()
    def run(index):
        pair[index].max_var()   # this thread has used the binding before
        go.wait()
        ends[index] = ending(CALLS["add_clauses"][0], pair[index])
    # threads start before the limit: their stacks are mapped at the start
    threads = [threading.Thread(target=run, args=(index,)) for index in range(2)]
    for thread in threads:
        thread.start()
    ballast = at_the_wall([None, 8, 0][wall])
    go.set()
    for thread in threads:
        thread.join()
    del ballast
    unlimit()
    for solver_name, s, end in zip(NAMES, pair, ends):
        records.append((solver_name, "together", end, after(s)))
    del pair, s
for record in records:
    print(*record, sep=" | ")
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer ends the process on out of memory")
def test_out_of_memory_in_any_call_never_ends_the_process(tmp_path):
    lines = run_guarded("NAMES = %r\n" % NAMES + AT_THE_WALL % str(tmp_path / "load.cnf"))
    assert len(lines) == 3 * (2 * 5 + 2), lines
    walls = set()
    for line in lines:
        solver, call, end, state = line.split(" | ")
        error, _, message = end.partition(": ")
        if (solver, call) == ("cadical", "propagate"):
            assert (error, state) == ("NotImplementedError", "kept"), line
            continue
        # propagate grows nothing: it may find room each time
        assert error in {"MemoryError", "TypeError"} | ({"no error"} if call == "propagate" else set()), line
        assert state in {"kept", OUT_OF_MEMORY, FAILED_LOAD}, line
        # every MemoryError says what happened, and one that gave the
        # solver up says so
        assert message or error != "MemoryError", line
        assert state != OUT_OF_MEMORY or (error, message) == ("MemoryError", OUT_OF_MEMORY), line
        if state != "kept":
            walls.add(call)
    # the solvers themselves ran out in every kind of call that grows them
    assert walls >= {"add_clauses", "solve", "load_cnf", "together"}, lines


@pytest.mark.skipif(SANITIZED, reason="100,000 solvers are too slow under AddressSanitizer")
def test_many_small_solvers_are_all_made_with_no_limit_set():
    # A solver that has finished growing withholds nothing from the next
    # one, so a process with no limit of its own makes as many as its
    # memory holds (under a GB for these).
    if available_memory() < 4 * 2 ** 30:
        pytest.skip("needs 4 GB of available memory")
    lines = run_guarded("""
    solvers = []
    try:
        for _ in range(100000):
            s = Cadical()
            s.add_clause([1, 2])
            solvers.append(s)
    except MemoryError as e:
        print("refused;", e)
    print(len(solvers), all(s.solve() for s in solvers[::997]), flush=True)
    """, watchdog=2 * 2 ** 30)
    assert lines == ["100000 True"]


def bytes_of(text):
    number, unit = text.split()
    units = {"bytes": 1, "KiB": 2 ** 10, "MiB": 2 ** 20, "GiB": 2 ** 30, "TiB": 2 ** 40}
    return float(number) * units[unit]


# Solvers of one size made and solved one after another under a limit,
# each kept: the one refused is refused because the room left is short,
# and its message names that room, as the child measures it right after.
# (Until its first solve, a Cadical still holds the room its search will
# fill.)
ONE_AFTER_ANOTHER = """
for solver_type, n in ((Cadical, 300000), (Glucose41, 400000)):
    limit = limit_address_space(2 ** 30)
    solvers = []
    try:
        while len(solvers) < 50:
            s = solver_type()
            s.add_clause([n, 1])
            s.solve()
            solvers.append(s)
    except MemoryError as e:
        room = min(limit - address_space(), available())
        print(len(solvers), room, e, flush=True)
    unlimit()
    print(all(s.solve() for s in solvers), flush=True)
    del solvers, s
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
def test_solvers_made_one_after_another_are_refused_only_when_the_room_is_short():
    if available_memory() < 3 * 2 ** 30:
        pytest.skip("needs 3 GB of available memory")
    lines = run_guarded(ONE_AFTER_ANOTHER)
    assert len(lines) == 4 and lines[1::2] == ["True", "True"], lines
    for line in lines[0::2]:
        made, room, message = line.split(" ", 2)
        assert refusal(None).match(message), line
        needs, may_use = re.search(r"it needs (.*) and the process may use (.*)$", message).groups()
        # a gigabyte holds several of these solvers, and the last was
        # refused only when it did not fit
        assert int(made) >= 4 and bytes_of(needs) > int(room), line
        assert abs(bytes_of(may_use) - int(room)) < 2 ** 22, line


# A Cadical holds the variables new_var made as claimed until its next
# solve makes them; a Glucose41 growing meanwhile must see that claim, in
# the one ledger of the process, or both grow and the solve runs into the
# limit inside CaDiCaL.  Each claim takes more than half the room.
AT_ONCE = """
limit_address_space(2 ** 30)
share = int(0.7 * 2 ** 30)
first = Cadical()
first.add_clause([1])
new_vars(first, share // 320)
second = Glucose41()
attempt("beside", second, lambda s: s.add_clause([share // 224]))
print(first.solve(), flush=True)
del first
attempt("alone", second, lambda s: s.add_clause([share // 224]))
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves terabytes of address space")
def test_solvers_of_both_plugins_growing_at_once_are_judged_together():
    if available_memory() < 3 * 2 ** 30:
        pytest.skip("needs 3 GB of available memory")
    lines = run_guarded(AT_ONCE)
    assert len(lines) == 3, lines
    assert kept(lines[0], "beside", int(0.7 * 2 ** 30) // 224), lines
    assert lines[1:] == ["True", "alone no error"]
