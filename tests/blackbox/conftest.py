import os
import shutil
import sys
import textwrap

import pytest

from bbhelpers import write_program

# A small program driven by its arguments, run as the black boxes' child:
#   out:TEXT / err:TEXT   print a line on stdout / stderr (flushed)
#   argv                  print the JSON of its arguments on stdout
#   pidfile:PATH          write its pid to PATH
#   waitsig:PATH          note SIGINT/SIGTERM, write its pid to PATH, wait up to 20 s
#                         for a signal, print "got <NAME>"
#   sleep:S / exit:N / kill:NAME
#   core / tty            print its RLIMIT_CORE / whether stdout is a terminal
#   bytes:HEX             write raw bytes on stdout
#   spin / hog            busy loop / allocate memory until stopped
RECORDER = textwrap.dedent(
    """
    import json, os, resource, signal, sys, time
    got = []

    def note(signum, frame):
        got.append(signal.Signals(signum).name)

    for op in sys.argv[1:]:
        word, _, value = op.partition(":")
        if word == "out":
            print(value, flush=True)
        elif word == "err":
            print(value, file=sys.stderr, flush=True)
        elif word == "argv":
            print(json.dumps(sys.argv[1:]), flush=True)
        elif word == "pidfile":
            with open(value, "w") as f:
                f.write(str(os.getpid()))
        elif word == "waitsig":
            signal.signal(signal.SIGINT, note)
            signal.signal(signal.SIGTERM, note)
            with open(value + ".tmp", "w") as f:
                f.write(str(os.getpid()))
            os.rename(value + ".tmp", value)
            end = time.time() + 20
            while not got and time.time() < end:
                time.sleep(0.01)
            print("got " + ",".join(got), flush=True)
        elif word == "sleep":
            time.sleep(float(value))
        elif word == "exit":
            sys.exit(int(value))
        elif word == "kill":
            os.kill(os.getpid(), getattr(signal, value))
        elif word == "tty":
            print(os.isatty(1), flush=True)
        elif word == "core":
            print(resource.getrlimit(resource.RLIMIT_CORE), flush=True)
        elif word == "bytes":
            sys.stdout.flush()
            os.write(1, bytes.fromhex(value))
        elif word == "spin":
            while True:
                pass
        elif word == "hog":
            # Slow enough for runsolver's checks (every 0.1 s) to see the
            # soft limit before its hard address-space limit (50 MiB above
            # the soft one) makes an allocation fail.
            keep = []
            while True:
                keep.append(b"x" * (1 << 20))
                time.sleep(0.01)
    """
)


@pytest.fixture(scope="session")
def recorder(tmp_path_factory):
    return str(write_program(tmp_path_factory.mktemp("programs") / "recorder", RECORDER))


@pytest.fixture(scope="session")
def runsolver_path():
    # Set-up installs it into the venv, whose bin/ need not be on PATH here.
    found = shutil.which("runsolver", path=os.path.dirname(sys.executable)) or shutil.which(
        "runsolver"
    )
    if found is None:
        message = "runsolver is not installed (scripts/setup.d/10-runsolver.sh)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return found


@pytest.fixture(scope="session")
def unbuffer_path():
    found = shutil.which("unbuffer")
    if found is None:
        message = "unbuffer is not installed (Debian package expect)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return found
