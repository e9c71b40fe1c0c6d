"""
Looking at a job's processes from outside, through /proc: which processes a
runner has below it, and whether they still run. A process is named by its
pid and start time so that a reused pid never counts as the old process.

Any process may end between two reads of /proc (and its pid be taken by a
new one): every reader here takes what it needs of a process from one read,
or checks afterwards that the process is still the one it read, and a
process that has ended simply does not count.
"""

import contextlib
import os
import signal
import time


def _stat(pid):
    """(state, parent pid, start time) of ``pid``, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    # The command name may hold blanks and parentheses.
    fields = data[data.rfind(b")") + 2:].split()
    if len(fields) < 20:
        return None
    return fields[0], int(fields[1]), int(fields[19])


def running(proc):
    """Whether the process (pid, start time) still runs (a zombie has ended)."""
    stat = _stat(proc[0])
    return stat is not None and stat[2] == proc[1] and stat[0] not in (b"Z", b"X")


def _table():
    """Every running process, read once: pid to (parent pid, start time)."""
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat is not None and stat[0] not in (b"Z", b"X"):
                table[int(name)] = (stat[1], stat[2])
    return table


def below(pid):
    """Every running process under ``pid``, as (pid, start time) pairs."""
    parents = _table()
    found, todo = set(), [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, start) in parents.items():
            if ppid == parent and (child, start) not in found:
                found.add((child, start))
                todo.append(child)
    return found


def children(pid):
    """The running children of ``pid``, as (pid, start time) pairs."""
    return {(child, start) for child, (ppid, start) in _table().items() if ppid == pid}


def has_children(pid):
    """Whether ``pid`` has a child now (read from its own list: quick enough to poll)."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid), "rb") as f:
            return bool(f.read().split())
    except OSError:
        return False


def maps_compiled_module(pid):
    """
    Whether ``pid``, a Python program, has loaded a compiled module from
    the interpreter's lib-dynload folder: the interpreter's own start-up
    loads none of them, so the program's first lines have run.
    """
    try:
        with open("/proc/%d/maps" % pid, "rb") as f:
            return b"/lib-dynload/" in f.read()
    except OSError:
        return False


def named(pid):
    stat = _stat(pid)
    return pid, stat[2] if stat is not None else -1


def sigint_in(pid, field):
    """
    Whether SIGINT is in the signal set ``field`` of process ``pid``
    ("SigBlk": held back, "SigIgn": ignored, "SigCgt": caught); False once
    the process is gone.
    """
    try:
        with open("/proc/%d/status" % pid) as f:
            mask = next((line.split()[1] for line in f if line.startswith(field + ":")), "0")
    except OSError:
        return False
    return bool(int(mask, 16) & (1 << (signal.SIGINT - 1)))


def kill_running(processes, signum=signal.SIGKILL):
    """Send ``signum`` to each of ``processes`` that still runs."""
    for proc in processes:
        if running(proc):
            # It may end between the look and the signal.
            with contextlib.suppress(ProcessLookupError):
                os.kill(proc[0], signum)


def wait_until(condition, what, timeout=60, every=0.05):
    """Wait for ``condition()`` to hold; fail naming ``what`` after ``timeout``."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(every)


def carrying(entry):
    """The running processes whose environment holds ``entry`` ("NAME=value")."""
    found = set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        proc = named(int(name))
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        # Still the process named before the read: the environment was its own.
        if entry.encode() in environ and running(proc):
            found.add(proc)
    return found
