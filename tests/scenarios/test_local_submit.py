"""examples/submit/local.sh: its private state folder, its lock, and files it will not write."""

import os
import stat
import subprocess

import pytest

from scenario_support import LOCAL_SUBMIT, child_env, run

# Stands in for a scenario's entry point. Its task word is the number of
# slots its job holds; under a lock of its own it adds them to a shared count
# while it runs and notes every sum it saw.
COUNTING_ENTRY = """#!/bin/sh
set -e
n=$3
exec 8>>"$COUNT.lock"
flock 8; total=$(( $(cat "$COUNT" 2>/dev/null || echo 0) + n ))
echo $total > "$COUNT"; echo $total >> "$COUNT.seen"; flock -u 8
sleep 0.2
flock 8; echo $(( $(cat "$COUNT") - n )) > "$COUNT"; flock -u 8
echo done
"""

PRIVATE_VARIABLES = ("HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "BRANTLE_LOCAL_STATE")


@pytest.fixture
def entry(tmp_path):
    path = tmp_path / "entry.sh"
    path.write_text(COUNTING_ENTRY)
    path.chmod(0o755)
    return path


def env_of(tmp_path, slots, **private):
    env = child_env(BRANTLE_LOCAL_SLOTS=str(slots), COUNT=str(tmp_path / "count"))
    for name in PRIVATE_VARIABLES:
        env.pop(name, None)
    env.update({name: str(value) for name, value in private.items()})
    return env


def submit(entry, tmp_path, name, env, slots=1):
    return run([LOCAL_SUBMIT, entry, "solver", slots, tmp_path / (name + ".o"),
                tmp_path / (name + ".e"), "scenario", "execute", slots, 1, "solver"],
               cwd=tmp_path, env=env)


def wait_all(tmp_path, env):
    run([LOCAL_SUBMIT, "--wait"], cwd=tmp_path, env=env, check=True)


@pytest.mark.parametrize("private, folder", [
    ({"HOME": "home"}, "home/.cache/brantle/local-jobs"),
    ({"HOME": "home", "XDG_CACHE_HOME": "cache"}, "cache/brantle/local-jobs"),
    ({"XDG_RUNTIME_DIR": "run"}, "run/brantle/local-jobs"),
    ({"HOME": "home", "BRANTLE_LOCAL_STATE": "mine"}, "mine"),
])
def test_state_goes_to_a_private_folder(tmp_path, entry, private, folder):
    env = env_of(tmp_path, 2, **{k: tmp_path / v for k, v in private.items()})
    assert submit(entry, tmp_path, "job", env).returncode == 0
    wait_all(tmp_path, env)
    assert (tmp_path / "job.o").read_text() == "done\n"
    mode = (tmp_path / folder).stat().st_mode
    assert stat.S_ISDIR(mode) and stat.S_IMODE(mode) == 0o700


def test_no_private_folder_runs_nothing_side_by_side(tmp_path, entry):
    env = env_of(tmp_path, 2)
    for result in (submit(entry, tmp_path, "job", env),
                   run([LOCAL_SUBMIT, "--wait"], cwd=tmp_path, env=env)):
        assert result.returncode == 1
        assert result.stderr.decode() == (
            "local.sh: no private folder for the state of running jobs: "
            "set HOME or BRANTLE_LOCAL_STATE\n")
    assert not (tmp_path / "job.o").exists()
    # One job at a time needs no state.
    assert submit(entry, tmp_path, "alone", env_of(tmp_path, 1)).returncode == 0
    assert (tmp_path / "alone.o").read_text() == "done\n"


def test_never_writes_through_a_link(tmp_path, entry):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # A state folder that is a link is refused, and nothing lands behind it.
    (tmp_path / "state").symlink_to(elsewhere)
    env = env_of(tmp_path, 2, BRANTLE_LOCAL_STATE=tmp_path / "state")
    result = submit(entry, tmp_path, "job", env)
    assert result.returncode == 1
    assert "is a symbolic link" in result.stderr.decode()
    assert not (tmp_path / "job.o").exists()
    # A link planted where a job's log goes is not followed, in either mode.
    for slots in (1, 2):
        env = env_of(tmp_path, slots, HOME=tmp_path / "home")
        planted = tmp_path / ("planted%d.o" % slots)
        planted.symlink_to(elsewhere / planted.name)
        submit(entry, tmp_path, planted.stem, env)
        wait_all(tmp_path, env)
    assert list(elsewhere.iterdir()) == []


def test_many_scripts_at_once_keep_to_the_slots(tmp_path, entry):
    env = env_of(tmp_path, 3, HOME=tmp_path / "home")
    widths = [1, 2, 1, 3, 1, 2, 2, 1, 1, 3, 2, 1]
    scripts = [subprocess.Popen(
        [str(LOCAL_SUBMIT), str(entry), "solver", str(n), str(tmp_path / ("j%d.o" % i)),
         str(tmp_path / ("j%d.e" % i)), "scenario", "execute", str(n), "1", "solver"],
        cwd=str(tmp_path), env=env) for i, n in enumerate(widths)]
    assert [script.wait(timeout=120) for script in scripts] == [0] * len(widths)
    wait_all(tmp_path, env)
    assert all((tmp_path / ("j%d.o" % i)).read_text() == "done\n" for i in range(len(widths)))
    seen = [int(n) for n in (tmp_path / "count.seen").read_text().split()]
    assert len(seen) == len(widths) and max(seen) <= 3
    assert (tmp_path / "count").read_text() == "0\n"


def plant_file(path, tmp_path):
    path.write_text("kept\n")


def plant_fifo(path, tmp_path):
    os.mkfifo(path)
    return path


def plant_linked_fifo(path, tmp_path):
    os.mkfifo(tmp_path / "fifo")
    path.symlink_to(tmp_path / "fifo")
    return tmp_path / "fifo"


def plant_linked_file(path, tmp_path):
    (tmp_path / "file").touch()
    path.symlink_to(tmp_path / "file")


# What may lie where a job's log goes; the function plants it and returns
# the FIFO that a write would reach, if any.
PLANTED = [
    ("a file", ".o", plant_file),
    ("an empty file", ".e", lambda path, tmp_path: path.touch()),
    ("a folder", ".o", lambda path, tmp_path: path.mkdir()),
    ("a FIFO", ".o", plant_fifo),
    ("a link to a FIFO", ".o", plant_linked_fifo),
    ("a link to a FIFO", ".e", plant_linked_fifo),
    ("a link to a device", ".o", lambda path, tmp_path: path.symlink_to("/dev/null")),
    ("a link to a file", ".e", plant_linked_file),
    ("a dangling link", ".o", lambda path, tmp_path: path.symlink_to(tmp_path / "nowhere")),
]


@pytest.mark.parametrize("slots", [1, 2])
@pytest.mark.parametrize("what, suffix, plant", PLANTED,
                         ids=["%s at %s" % (what, suffix) for what, suffix, _ in PLANTED])
def test_a_log_path_that_exists_in_any_form_is_refused(tmp_path, entry, slots, what, suffix, plant):
    env = env_of(tmp_path, slots, HOME=tmp_path / "home")
    planted = tmp_path / ("job" + suffix)
    fifo = plant(planted, tmp_path)
    before = os.lstat(planted)
    # A reader keeps a write to the FIFO from blocking, and shows it.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if fifo else None
    try:
        result = submit(entry, tmp_path, "job", env, slots)
        wait_all(tmp_path, env)
        if reader is not None:
            try:
                written = os.read(reader, 4096)
            except BlockingIOError:
                written = b""
            assert written == b""
    finally:
        if reader is not None:
            os.close(reader)
    assert result.returncode == 1
    assert result.stderr.decode() == (
        "local.sh: %s exists already; refusing to write a job's log there\n" % planted)
    # the job never ran, and its other log was not made
    assert not (tmp_path / "count.seen").exists()
    other = tmp_path / ("job" + (".e" if suffix == ".o" else ".o"))
    assert not os.path.lexists(other)
    after = os.lstat(planted)
    assert (after.st_ino, after.st_mode, after.st_size) == (
        before.st_ino, before.st_mode, before.st_size)
