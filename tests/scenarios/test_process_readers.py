"""Readers of /proc, the tests' and submit's: any process may end between two of their reads."""

import builtins
import contextlib
import errno
import re
import subprocess
import uuid

import pytest

from brantle.running import runner
from job_processes import below, carrying, children, kill_running, wait_until
from live_processes import live_processes
from scenario_support import child_env


@contextlib.contextmanager
def ending_after_one_look():
    """
    While inside, every process ends, as far as /proc tells, just after the
    first read of any of its files there: the reader's next look at it
    finds it gone.
    """
    real = builtins.open
    looked = set()

    def look(path, *args, **kwargs):
        found = re.match(r"/proc/(\d+)/", str(path))
        if found:
            if found.group(1) in looked:
                raise FileNotFoundError(errno.ENOENT, "No such file or directory", str(path))
            looked.add(found.group(1))
        return real(path, *args, **kwargs)

    builtins.open = look
    try:
        yield
    finally:
        builtins.open = real


@pytest.fixture
def tree():
    """
    A shell with a sleep below it, both marked as submit marks what its
    submit script starts; the mark is a word of the shell's command line too.
    """
    mark = uuid.uuid4().hex
    shell = subprocess.Popen(["sh", "-c", "sleep 60 & wait", mark],
                             env=child_env(**{runner._SUBMIT_MARK: mark}))
    try:
        wait_until(lambda: children(shell.pid), "the sleep")
        yield shell.pid, mark
    finally:
        shell.kill()
        shell.wait(timeout=60)
        kill_running(carrying(runner._SUBMIT_MARK + "=" + mark))


def marked_live_processes(pid, mark):
    return [words for _, words in live_processes() if mark.encode() in words]


# What each reader finds of the tree when every process ends after one look:
# what it read at one look counts, a process it needs a second look at does
# not.
READERS = {
    "children": (lambda pid, mark: children(pid), 1),
    "below": (lambda pid, mark: below(pid), 1),
    "carrying": (lambda pid, mark: carrying(runner._SUBMIT_MARK + "=" + mark), 0),
    "live_processes": (marked_live_processes, 0),
    "submit's own": (lambda pid, mark: runner._group_processes(mark), 0),
}


@pytest.mark.parametrize("read, found", READERS.values(), ids=READERS.keys())
def test_a_reader_of_processes_survives_their_end(tree, read, found):
    with ending_after_one_look():
        assert len(read(*tree)) == found
