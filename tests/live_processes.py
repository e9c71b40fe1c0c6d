"""The processes that run now, read from /proc, for tests that check a run
left nothing behind."""
import os


def live_processes():
    """(pid, the words of its command line) of every process that runs now;
    a zombie does not count."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                words = f.read().split(b"\0")
            with open("/proc/%s/stat" % name, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state not in (b"Z", b"X"):
            found.append((int(name), words))
    return found
