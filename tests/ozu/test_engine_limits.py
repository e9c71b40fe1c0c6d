"""The ozu black box's wall-time limit and stop signals, held from the host on
a real engine, with an image that ignores TIMEOUT and sleeps."""

import os
import signal
import subprocess
import sys
import tarfile

import pytest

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
