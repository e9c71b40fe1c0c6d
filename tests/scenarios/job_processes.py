"""
Looking at a job's processes from outside, through /proc: which processes a
runner has below it, and whether they still run. A process is named by its
pid and start time so that a reused pid never counts as the old process.
"""

import os
import time


def _stat(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rfind(b")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[19])


def running(proc):
    """Whether the process (pid, start time) still runs (a zombie has ended)."""
    stat = _stat(proc[0])
    return stat is not None and stat[2] == proc[1] and stat[0] not in (b"Z", b"X")


def below(pid):
    """Every running process under ``pid``, as (pid, start time) pairs."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat is not None and stat[0] not in (b"Z", b"X"):
                parents[int(name)] = (stat[1], stat[2])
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
    return {proc for proc in below(pid) if _stat(proc[0])[1] == pid}


def named(pid):
    stat = _stat(pid)
    return pid, stat[2] if stat is not None else -1


def wait_until(condition, what, timeout=60):
    """Wait for ``condition()`` to hold; fail naming ``what`` after ``timeout``."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def carrying(entry):
    """The running processes whose environment holds ``entry`` ("NAME=value")."""
    found = set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if entry.encode() in environ:
            proc = named(int(name))
            if running(proc):
                found.add(proc)
    return found
