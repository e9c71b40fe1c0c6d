"""The ozu black box's wall-time limit and stop signals, held from the host on
a real engine, with an image that ignores TIMEOUT and sleeps."""

import os
import random
import signal
import subprocess
import sys
import tarfile
import time

import pytest

from live_processes import live_processes
from ozu_helpers import HERE, cache_env, make_archive, wait_for

pytestmark = pytest.mark.docker

SLEEPER = dict(index=["test"], solvers={"test": {"sleeper": {"status": "ok"}}}, setup={})


@pytest.fixture(scope="module")
def sleeper_image(docker_services):
    services = docker_services.services
    work = os.path.join(docker_services.work, "sleeper")
    os.makedirs(work)
    binary = os.path.join(work, "sleeper")
    subprocess.run(["gcc", "-static", "-O2", "-o", binary,
                    os.path.join(HERE, "images", "sleeper.c")],
                   check=True, timeout=120, capture_output=True)
    rootfs = os.path.join(work, "rootfs.tar")
    with tarfile.open(rootfs, "w") as tar:
        for folder in ("data", "tmp"):
            info = tarfile.TarInfo(folder)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        tar.add(binary, arcname="sleeper")
    services.docker("import", "-c", 'ENTRYPOINT ["/sleeper"]', rootfs,
                    docker_services.ns + "/sleeper:test", capture_output=True)
    return docker_services.ns + "/sleeper:test"


@pytest.fixture
def caller(engine, sleeper_image, tmp_path):
    """A child interpreter that runs the sleeper through the black box, with
    its container removed whatever the test's outcome."""
    (tmp_path / "x.cnf").write_text("p cnf 1 1\n1 0\n")
    env = cache_env(tmp_path, make_archive(**SLEEPER), DOCKER_HOST=engine.services.host)
    children = []

    def start(constraints, runs=1):
        # a program that loops over ``runs`` runs
        script = tmp_path / "caller.py"
        script.write_text(
            "import signal, sys\n"
            "from brantle.blackbox import DockerEnforcer, ExecutionConstraints, OzuBlackBox, ozu\n"
            "ozu.DOCKER_NS = %r\n"
            "bb = OzuBlackBox('sleeper:test', constraints=%s)\n"
            "for _ in range(%d):\n"
            "    bb.run(sys.argv[1])\n"
            "    print('returned', bb.returncode,\n"
            "          signal.getsignal(signal.SIGTERM) is signal.SIG_DFL, flush=True)\n"
            "print(bb.stdout)\n" % (engine.ns, constraints, runs))
        child = subprocess.Popen([sys.executable, str(script), str(tmp_path / "x.cnf")],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        children.append(child)
        return child

    yield start
    for child in children:
        if child.poll() is None:
            child.kill()
            child.wait()
        engine.services.docker("rm", "-f", "ozu%d" % child.pid, check=False,
                               capture_output=True)


def containers(engine, name, every=True):
    # the containers of that name: running ones, or all of them
    out = engine.services.docker("ps", *(["-a"] if every else []), "--format", "{{.Names}}",
                                 capture_output=True, text=True).stdout
    return [n for n in out.split() if n == name]


def ended(engine, child, name):
    """Ends a child that a failed check left running, and removes every
    container of `name`; returns the ones that were left."""
    if child.poll() is None:
        child.kill()
        child.wait()
    leftovers = containers(engine, name)
    engine.services.docker("rm", "-f", name, check=False, capture_output=True)
    return leftovers


def finished(child):
    # the sleeper would take ten minutes: a black box that waits for it fails
    # here, not by a measured time
    out, err = child.communicate(timeout=180)
    assert child.returncode == 0, err
    returned, *output = out.splitlines()
    return returned.split(), "\n".join(output)


def test_an_image_that_ignores_timeout_is_killed(engine, caller):
    child = caller("ExecutionConstraints(DockerEnforcer(), h_wall_time=1)")
    returned, output = finished(child)
    assert returned == ["returned", "124", "True"]
    assert "c sleeping" in output and "s SATISFIABLE" not in output
    name = "ozu%d" % child.pid
    assert wait_for(lambda: not containers(engine, name), timeout=60)


def test_sigterm_to_the_caller_kills_the_container_and_ends_the_caller(engine, caller):
    child = caller("None", runs=2)
    name = "ozu%d" % child.pid
    assert wait_for(lambda: containers(engine, name, every=False), timeout=120)
    child.send_signal(signal.SIGTERM)
    # the sleeper would take ten minutes: a black box that waits for it, or
    # a loop that goes on to its second run, fails here
    out, err = child.communicate(timeout=180)
    assert child.returncode == -signal.SIGTERM, err
    assert "returned" not in out
    assert wait_for(lambda: not containers(engine, name), timeout=60)


def client_processes(name):
    # docker clients (run, kill) of the caller's container, still running
    return [pid for pid, words in live_processes() if name.encode() in words]


def instance_files(header):
    # the DIMACS files of the black box's private folders in /dev/shm that
    # start with ``header``: those of this test's caller
    found = []
    for folder in os.listdir("/dev/shm"):
        if not folder.startswith("brantle_ozu"):
            continue
        try:
            names = os.listdir(os.path.join("/dev/shm", folder))
        except OSError:
            continue
        for name in names:
            try:
                with open(os.path.join("/dev/shm", folder, name)) as fp:
                    if fp.readline() == header + "\n":
                        found.append(os.path.join(folder, name))
            except OSError:
                pass
    return found


# Moments after the caller said "ready": while it writes the formula out and
# looks for docker and the image, while the client creates the container,
# and once it runs.
MOMENTS = [(0.0, 0.05), (0.05, 0.3), (0.3, 1.0), "running"]


@pytest.mark.parametrize("moment", MOMENTS, ids=str)
@pytest.mark.parametrize("clauses", [2, 100000])
def test_sigterm_at_any_moment_of_a_blackbox_run_leaves_nothing(engine, sleeper_image,
                                                                 tmp_path, moment, clauses):
    env = cache_env(tmp_path, make_archive(**SLEEPER), DOCKER_HOST=engine.services.host)
    script = tmp_path / "caller.py"
    script.write_text(
        "import sys\n"
        "from brantle.blackbox import OzuBlackBox, ozu\n"
        "from brantle.formulas import CNF\n"
        "ozu.DOCKER_NS = %r\n"
        "cnf = CNF()\n"
        "cnf.add_clauses([[1 + i %% 99, -int(sys.argv[1])] for i in range(%d)])\n"
        "bb = OzuBlackBox('sleeper:test')\n"
        "print('ready', flush=True)\n"
        "bb.run(cnf)\n"
        "print('returned', flush=True)\n" % (engine.ns, clauses))
    chance = random.Random()
    for round_ in range(2):
        # a variable count of its own tells this round's instance file apart
        variables = 1000000 + chance.getrandbits(40)
        header = "p cnf %d %d" % (variables, clauses)
        child = subprocess.Popen([sys.executable, str(script), str(variables)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        name = "ozu%d" % child.pid
        try:
            assert child.stdout.readline() == "ready\n"
            if moment == "running":
                assert wait_for(lambda: containers(engine, name, every=False), timeout=120)
                where = "round %d, once the container ran" % round_
            else:
                delay = chance.uniform(*moment)
                time.sleep(delay)
                where = "round %d, %.3f s after ready" % (round_, delay)
            child.send_signal(signal.SIGTERM)
            # the sleeper would take ten minutes: a run that waits for it
            # fails here
            out, err = child.communicate(timeout=180)
        finally:
            leftovers = ended(engine, child, name)
        assert child.returncode == -signal.SIGTERM, (where, err)
        assert out == "", where
        assert leftovers == [], where
        assert client_processes(name) == [], where
        assert instance_files(header) == [], where


# how each stop signal ends the tool: SIGINT as ever (status 1), SIGTERM and
# SIGHUP by the signal itself, the container killed in every case
TOOL_STOPS = [(signal.SIGINT, 1), (signal.SIGTERM, -signal.SIGTERM),
              (signal.SIGHUP, -signal.SIGHUP)]


@pytest.mark.parametrize("signum, status", TOOL_STOPS, ids=lambda v: getattr(v, "name", None))
def test_a_stop_signal_to_the_tool_kills_its_container(engine, sleeper_image, tmp_path,
                                                       signum, status):
    (tmp_path / "x.cnf").write_text("p cnf 1 1\n1 0\n")
    env = cache_env(tmp_path, make_archive(**SLEEPER), DOCKER_HOST=engine.services.host)
    child = subprocess.Popen(
        [sys.executable, "-c",
         "import brantle.blackbox.ozu as o\no.DOCKER_NS = %r\no.main()" % engine.ns,
         "run", "--timeout", "300", "sleeper:test", str(tmp_path / "x.cnf")],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    name = "ozu%d" % child.pid
    try:
        assert wait_for(lambda: containers(engine, name, every=False), timeout=120)
        child.send_signal(signum)
        out, err = child.communicate(timeout=180)
    finally:
        leftovers = ended(engine, child, name)
    assert child.returncode == status, err
    assert "Killing solver..." in err
    assert "s SATISFIABLE" not in out
    assert leftovers == [] and client_processes(name) == []
