"""The tool run as a program (python -m): a user's error ends in one line,
usage errors keep argparse's status, and BRANTLE_DEBUG=1 shows the
traceback."""

import os
import socket
import subprocess
import sys

import pytest

from ozu_helpers import ABG, cache_env, make_archive


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_program(args, env):
    return subprocess.run([sys.executable, "-m", "brantle.blackbox.ozu", *args], env=env,
                          capture_output=True, text=True, timeout=120)


def unreachable_line(url, reason):
    return ("cannot fetch the image list from " + url + " (" + reason + "); the environment "
            "variable OZU_REGISTRY_URL sets its address")


@pytest.fixture
def envs(tmp_path, http_server):
    """A user with no cache and a registry out of reach, one whose registry
    answers with a hostile reason phrase, and one with a cache."""
    http_server.routes["/list/list.tgz"] = ((404, "\x1b]0;owned\x07\x1b[2J\x9b31m"), {}, b"")
    unreachable = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "empty"), no_proxy="*",
                       OZU_REGISTRY_URL="http://127.0.0.1:%d/list/list.tgz" % closed_port())
    hostile = dict(unreachable, OZU_REGISTRY_URL=http_server.url + "/list/list.tgz")
    cached = cache_env(tmp_path, make_archive(**ABG))
    for env in (unreachable, hostile, cached):
        env.pop("BRANTLE_DEBUG", None)
    return {"unreachable": unreachable, "hostile": hostile, "cached": cached}


@pytest.mark.parametrize("env_name, args, debug, status, last_line", [
    ("unreachable", ["list"], False, 1,
     "error: " + unreachable_line("{url}", "[Errno 111] Connection refused")),
    ("hostile", ["list"], False, 1,
     "error: " + unreachable_line("{url}", "HTTP Error 404: \\x1b]0;owned\\x07\\x1b[2J"
                                           "\\x9b31m")),
    ("cached", ["shell", "zeta:9"], False, 1, "error: Unknown image zeta:9"),
    ("unreachable", ["list"], True, 1, "_RegistryUnreachable: "
     + unreachable_line("{url}", "[Errno 111] Connection refused")),
    ("cached", ["list", "--pretend"], False, 2, None),
    ("cached", ["list"], False, 0, None),
])
def test_program_endings(envs, env_name, args, debug, status, last_line):
    env = dict(envs[env_name])
    if last_line:
        last_line = last_line.replace("{url}", env.get("OZU_REGISTRY_URL", ""))
    if debug:
        env["BRANTLE_DEBUG"] = "1"
    done = run_program(args, env)
    assert done.returncode == status, done.stderr
    assert "found in sys.modules" not in done.stderr
    assert ("Traceback" in done.stderr) == debug
    lines = done.stderr.splitlines()
    if last_line:
        assert lines[-1] == last_line
    if status == 2:
        assert lines[0].startswith("usage: ")
    if not debug:
        assert len([line for line in lines if line.startswith("error: ")]) == \
            (1 if status == 1 else 0)
    if status == 0:
        assert done.stdout == "alpha:2002\n" and done.stderr == ""
