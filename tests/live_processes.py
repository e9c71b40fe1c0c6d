"""The processes that run now, read from /proc, for tests that check a run
left nothing behind."""
import os


def _state_and_start(pid):
    # None once the process is gone: it may end between any two reads.
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            fields = f.read().rsplit(b")", 1)[-1].split()
    except OSError:
        return None
    return (fields[0], fields[19]) if len(fields) >= 20 else None


def live_processes():
    """(pid, the words of its command line) of every process that runs now;
    a zombie, or a process that ends while it is read, does not count."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        before = _state_and_start(pid)
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        # The same process still, so the command line read was its own.
        if before is not None and before[0] not in (b"Z", b"X") and _state_and_start(pid) == before:
            found.append((pid, words))
    return found
