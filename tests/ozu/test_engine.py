"""The tool and the ozu black box against a real docker engine and a local
registry, with CaDiCaL inside the images."""

import io
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

import pytest

from brantle.blackbox import DockerEnforcer, ExecutionConstraints, OzuBlackBox, ozu
from brantle.formulas import CNF

import docker_engine
from ozu_helpers import (SAT_CLAUSES, SC2021, SPECIAL_ENTRY, UNSAT_CLAUSES, cache_env, dimacs,
                         gz_bytes, make_archive, make_checkout, model_from, php_cnf, run_tool,
                         satisfies, snapshot, wait_for)

pytestmark = pytest.mark.docker

IMAGE = "cadical:sc2021"


@pytest.fixture
def cnf_files(tmp_path):
    (tmp_path / "sat.cnf").write_text(dimacs(4, SAT_CLAUSES))
    (tmp_path / "unsat.cnf").write_text(dimacs(2, UNSAT_CLAUSES))
    (tmp_path / "hard.cnf").write_text(dimacs(*php_cnf(11)))
    return tmp_path


def cnf_of(clauses):
    cnf = CNF()
    cnf.add_clauses(clauses)
    return cnf


def tool_env(engine, tmp_path):
    return cache_env(tmp_path, make_archive(**SC2021),
                     DOCKER_HOST=engine.services.host)


def local_images(engine):
    out = engine.services.docker("images", "--format", "{{.Repository}}:{{.Tag}}",
                                 capture_output=True, text=True).stdout
    return set(out.split())


@pytest.mark.parametrize("name, status, answer", [
    ("sat.cnf", 10, "s SATISFIABLE"),
    ("unsat.cnf", 20, "s UNSATISFIABLE"),
])
def test_run_command_answers_with_the_solver_status(engine, cnf_files, tmp_path, name,
                                                    status, answer):
    result = run_tool(["run", IMAGE, str(cnf_files / name)], ns=engine.ns,
                      env=tool_env(engine, tmp_path))
    assert result.returncode == status, result.stderr
    assert answer in result.stdout.splitlines()
    if status == 10:
        assert satisfies(model_from(result.stdout), SAT_CLAUSES)
    # the announced line is the whole docker run
    assert "run --name ozu" in result.stderr and ":/data/" + name + ":ro " + engine.ns + "/" \
        + IMAGE + " " + name in result.stderr


def seen_in_data(output):
    return [line.split(None, 3)[3] for line in output.splitlines()
            if line.startswith("c /data holds ")]


def test_without_a_proof_the_image_sees_the_instance_alone(engine, cnf_files, tmp_path):
    (cnf_files / "secret").write_text("not for the image\n")
    run = run_tool(["run", IMAGE, str(cnf_files / "sat.cnf")], ns=engine.ns,
                   env=tool_env(engine, tmp_path))
    assert run.returncode == 10, run.stderr
    assert seen_in_data(run.stdout) == ["sat.cnf"]
    bb = OzuBlackBox(IMAGE)
    bb.run(str(cnf_files / "unsat.cnf"))
    assert bb.returncode == 20
    assert seen_in_data(bb.stdout) == ["unsat.cnf"]
    # with a proof the common folder goes in, to be written
    before = sorted(os.listdir(cnf_files))
    proved = run_tool(["run", IMAGE, str(cnf_files / "unsat.cnf"),
                       str(cnf_files / "unsat.proof")], ns=engine.ns,
                      env=tool_env(engine, tmp_path))
    assert proved.returncode == 20, proved.stderr
    assert sorted(seen_in_data(proved.stdout)) == before


def test_an_image_writes_into_the_mounted_folder_only_for_a_proof(engine, cnf_files, tmp_path):
    env = tool_env(engine, tmp_path)
    before = sorted(os.listdir(cnf_files))
    plain = run_tool(["run", "--mode", "plant", IMAGE, str(cnf_files / "sat.cnf")],
                     ns=engine.ns, env=env)
    assert plain.returncode == 10, plain.stderr
    # the planted file stays in the container's own /data, if anywhere
    assert sorted(os.listdir(cnf_files)) == before
    proved = run_tool(["run", "--mode", "plant", IMAGE, str(cnf_files / "unsat.cnf"),
                       str(cnf_files / "unsat.proof")], ns=engine.ns, env=env)
    assert proved.returncode == 20, proved.stderr
    assert "c planted /data/planted" in proved.stdout.splitlines()
    assert sorted(os.listdir(cnf_files)) == sorted(before + ["planted", "unsat.proof"])


def test_run_timeout_gives_124_and_a_warning(engine, cnf_files, tmp_path):
    result = run_tool(["run", "--timeout", "2", IMAGE, str(cnf_files / "hard.cnf")],
                      ns=engine.ns, env=tool_env(engine, tmp_path))
    assert result.returncode == 124
    assert engine.ns + "/" + IMAGE + " timeout" in result.stderr


def test_run_raw_mounts_and_rewrites_local_words(engine, cnf_files, tmp_path):
    result = run_tool(["run-raw", IMAGE, "-q", "sat.cnf"], ns=engine.ns,
                      env=tool_env(engine, tmp_path), cwd=cnf_files)
    assert result.returncode == 10, result.stderr
    assert "Mounting " + str(cnf_files) + " as /data" in result.stderr
    assert "s SATISFIABLE" in result.stdout


@pytest.mark.parametrize("form", ["sudo", "group"])
def test_both_client_forms_reach_the_engine(engine, cnf_files, form):
    services = engine.services
    gid = ozu.grp.getgrnam("docker").gr_gid
    groups = [g for g in os.getgroups() if g != gid]
    if form == "sudo":
        if not services.default_socket:
            # sudo drops DOCKER_HOST: only the default socket leads to the
            # test engine, and CI must not pass without this form
            reason = "the system's default docker socket belongs to another engine"
            if os.environ.get("CI"):
                pytest.fail(reason)
            pytest.skip(reason)
        os.setgroups(groups)
        expected = ["sudo", "docker"]
    else:
        os.setgroups(groups + [gid])
        expected = ["docker"]
    assert ozu.check_docker() == expected
    bb = OzuBlackBox(IMAGE)
    bb.run(str(cnf_files / "sat.cnf"))
    assert bb.completed.args[:len(expected)] == expected
    assert bb.returncode == 10 and bb.is_sat


def test_blackbox_on_files_and_cnf_objects(engine, cnf_files):
    limits = ExecutionConstraints(DockerEnforcer(), h_wall_time=60, h_real_memory=256)
    bb = OzuBlackBox(IMAGE, constraints=limits)

    bb.run(str(cnf_files / "sat.cnf"))
    assert bb.returncode == 10
    assert bb.sat == "SATISFIABLE" and bb.is_sat
    assert satisfies(bb.model, SAT_CLAUSES)
    args = bb.completed.args
    assert args[args.index("run"):] == [
        "run", "--name", "ozu%d" % os.getpid(), "--rm", "-e", "TIMEOUT=60",
        "-v", str(cnf_files / "sat.cnf") + ":/data/sat.cnf:ro", "-m", "256m",
        "--memory-swap", "256m",
        engine.ns + "/" + IMAGE, "sat.cnf"]

    before = set(os.listdir("/dev/shm"))
    bb.run(cnf_of(UNSAT_CLAUSES))
    assert bb.returncode == 20
    assert bb.sat == "UNSATISFIABLE" and not bb.is_sat
    mount = bb.completed.args[bb.completed.args.index("-v") + 1]
    folder = os.path.dirname(mount.split(":")[0])
    assert os.path.dirname(folder) == "/dev/shm"
    assert os.path.basename(folder).startswith("brantle_ozu")
    assert set(os.listdir("/dev/shm")) == before

    sat = cnf_of(SAT_CLAUSES)
    bb.run(sat)
    assert bb.is_sat and satisfies(bb.model, SAT_CLAUSES)


def test_blackbox_timeout_returns_124(engine, cnf_files):
    bb = OzuBlackBox(IMAGE, constraints=ExecutionConstraints(DockerEnforcer(), h_wall_time=2))
    bb.run(str(cnf_files / "hard.cnf"))
    assert bb.returncode == 124
    assert not bb.is_sat


def test_memory_limit_is_enforced_by_the_engine(engine, cnf_files):
    # 6 MB is docker's floor; the solver on the hard formula outgrows it and
    # is killed by the kernel, which only a real engine shows
    bb = OzuBlackBox(IMAGE, constraints=ExecutionConstraints(
        DockerEnforcer(), h_wall_time=60, h_real_memory=6))
    bb.run(str(cnf_files / "hard.cnf"))
    assert "-m" in bb.completed.args and "6m" in bb.completed.args
    print("memory-limited run:", bb.returncode, bb.stdout[-300:])
    assert bb.returncode == 137


def container_running(engine, name):
    out = engine.services.docker("ps", "--format", "{{.Names}}", capture_output=True,
                                 text=True).stdout
    return name in out.split()


def test_sigint_kills_the_container_of_the_tool(engine, cnf_files, tmp_path):
    child = subprocess.Popen(
        [sys.executable, "-c",
         "import brantle.blackbox.ozu as o\no.DOCKER_NS = %r\no.main()" % engine.ns,
         "run", "--timeout", "300", IMAGE, str(cnf_files / "hard.cnf")],
        env=tool_env(engine, tmp_path), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    try:
        name = "ozu%d" % child.pid
        assert wait_for(lambda: container_running(engine, name), timeout=60)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 1
    assert "Killing solver..." in err
    assert not container_running(engine, name)


def test_sigint_kills_the_container_of_the_blackbox(engine, cnf_files, tmp_path):
    script = tmp_path / "bb_run.py"
    script.write_text(
        "import signal, sys\n"
        "from brantle.blackbox import OzuBlackBox, ozu\n"
        "ozu.DOCKER_NS = %r\n"
        "def mine(s, f): pass\n"
        "signal.signal(signal.SIGINT, mine)\n"
        "bb = OzuBlackBox('cadical:sc2021')\n"
        "print('ready', flush=True)\n"
        "bb.run(sys.argv[1])\n"
        "print('returned', bb.returncode, signal.getsignal(signal.SIGINT) is mine)\n"
        % engine.ns)
    child = subprocess.Popen([sys.executable, str(script), str(cnf_files / "hard.cnf")],
                             env=tool_env(engine, tmp_path), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        name = "ozu%d" % child.pid
        assert wait_for(lambda: container_running(engine, name), timeout=60)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    line = out.splitlines()[-1].split()
    assert line[0] == "returned" and int(line[1]) != 0 and line[2] == "True"
    assert not container_running(engine, name)


def test_extract_copies_the_solvers_folder(engine, tmp_path):
    out = tmp_path / "out"
    (out / "solvers").mkdir(parents=True)
    (out / "solvers" / "mine").write_text("keep")
    args = ozu.argparse.Namespace(pattern=IMAGE, pull=False, output_dir=str(out),
                                  refresh_list=False, pretend=False)
    ozu.extract(args)
    copied = out / "cadical-sc2021" / "cadical"
    with open(ozu.shutil.which("cadical"), "rb") as fp:
        assert copied.read_bytes() == fp.read()
    assert os.access(copied, os.X_OK)
    assert (out / "solvers" / "mine").read_text() == "keep"
    assert sorted(os.listdir(out)) == ["cadical-sc2021", "solvers"]


@pytest.mark.parametrize("entry, refused", [("sc2021", None),
                                             (SPECIAL_ENTRY, "special file: 'solvers/null'")])
def test_extract_over_an_earlier_tree(engine, install_registry, tmp_path, monkeypatch, entry,
                                      refused):
    record = SC2021["solvers"]["sc2021"]
    install_registry([entry], {entry: record}, {})
    out = tmp_path / "out"
    dest = out / ("cadical-" + entry)
    dest.mkdir(parents=True)
    (dest / "cadical").write_bytes(b"old binary")
    (dest / "NOTES.txt").write_text("inside the old tree")
    (out / "NOTES.txt").write_text("beside it")
    before = snapshot(out)
    monkeypatch.setattr("sys.stdin", io.StringIO("\n"))
    args = ozu.argparse.Namespace(pattern="cadical:" + entry, pull=False, output_dir=str(out),
                                  refresh_list=False, pretend=False)
    if refused:
        with pytest.raises(ozu.ExtractionRefused, match=refused):
            ozu.extract(args)
        assert snapshot(out) == before
        return
    ozu.extract(args)
    assert sorted(os.listdir(out)) == ["NOTES.txt", "cadical-sc2021"]
    assert os.listdir(dest) == ["cadical"]
    with open(ozu.shutil.which("cadical"), "rb") as fp:
        assert (dest / "cadical").read_bytes() == fp.read()
    assert snapshot(out)["NOTES.txt"] == before["NOTES.txt"]


BUILD_ENTRY = "bt2024"


def build_checkout(engine, root):
    rootfs = engine.rootfs
    solvers = {BUILD_ENTRY: {"cadical": {
        "name": "CaDiCaL", "status": "ok", "call": "cadical", "args": ["FILECNF"],
        "argsproof": ["FILECNF", "FILEPROOF"], "argsmodebroken": ["FILECNF"]}}}
    setup = {BUILD_ENTRY: {"builder": "builder", "builder_base": rootfs,
                           "base_version": "v1", "base_from": rootfs,
                           "SOLVER_TITLE": "{SOLVER_NAME} for {SOLVER}"}}
    with open(ozu.shutil.which("cadical"), "rb") as fp:
        solver_binary = fp.read()
    files = {
        BUILD_ENTRY + "/builder/Dockerfile":
            "FROM %s\nARG SOLVER_TITLE\nCOPY cadical /usr/local/bin/cadical\n" % rootfs,
        BUILD_ENTRY + "/cadical": solver_binary,
        "base/v1/Dockerfile": "ARG BASE\nFROM ${BASE}\n",
        "generic/dist-v1/Dockerfile":
            "ARG BUILDER_BASE\nARG BASE\nFROM ${BUILDER_BASE} AS builder\nFROM ${BASE}\n"
            "ARG dbjson\nCOPY --from=builder /usr/local/bin/cadical /solvers/cadical\n"
            "COPY ${dbjson} /solvers/solvers.json\nENTRYPOINT [\"/entry\"]\n",
        "tests/aim-200-1_6-yes1-1.cnf": dimacs(4, SAT_CLAUSES),
        "tests/aim-200-1_6-yes1-1.cnf.gz": gz_bytes(dimacs(4, SAT_CLAUSES)),
    }
    make_checkout(root, [BUILD_ENTRY], solvers, setup, files)
    os.chmod(root / BUILD_ENTRY / "cadical", 0o755)
    return root


def test_build_test_push_in_a_checkout(engine, tmp_path):
    checkout = build_checkout(engine, tmp_path / "checkout")
    env = dict(os.environ, DOCKER_HOST=engine.services.host, no_proxy="*")
    image = "cadical:" + BUILD_ENTRY

    built = run_tool(["build", image], cwd=checkout, env=env, ns=engine.ns, timeout=600)
    assert built.returncode == 0, built.stderr
    assert built.stderr.count("using " + str(checkout / "ozu.py")) == 1
    assert "pull " + engine.rootfs in built.stderr
    assert built.stderr.count("pull " + engine.rootfs) == 1  # once per process
    images = local_images(engine)
    assert {engine.ns + "/builder-" + image, engine.ns + "/" + image} <= images
    assert any(i.startswith(engine.ns + "/base:v1-") for i in images)
    assert not [f for f in os.listdir(checkout / BUILD_ENTRY) if f.startswith("file")]

    # the solver database file went into the image
    db = engine.services.docker("run", "--rm", "--entrypoint", "tar", engine.ns + "/" + image,
                                "-c", "solvers/solvers.json", capture_output=True)
    import io
    import tarfile
    with tarfile.open(fileobj=io.BytesIO(db.stdout)) as tar:
        record = json.load(tar.extractfile("solvers/solvers.json"))
    assert record == {"cadical": json.loads((checkout / BUILD_ENTRY / "solvers.json")
                                            .read_text())["cadical"]}

    tested = run_tool(["test", "-q", image], cwd=checkout, env=env, ns=engine.ns,
                      timeout=300)
    assert tested.returncode == 1, tested.stderr
    lines = tested.stdout.splitlines()
    green_ok, red_fail = ozu.green("ok"), ozu.red("fail")
    assert lines[:4] == ["cnf..." + green_ok + " (SAT)", "gz..." + green_ok + " (SAT)",
                         "proof..." + green_ok + " (SAT)",
                         "modebroken..." + red_fail + " (1)"]
    assert lines[-1] == image + " failed tests modes"
    assert (checkout / "tests" / "proof.tmp").exists()

    pushed = run_tool(["push", image], cwd=checkout, env=env, ns=engine.ns, timeout=300)
    assert pushed.returncode == 0, pushed.stderr
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open("http://%s/v2/ozu/cadical/tags/list" % engine.registry) as response:
        assert BUILD_ENTRY in json.load(response)["tags"]

    deps = run_tool(["image-deps"], cwd=checkout, env=env, ns=engine.ns)
    assert deps.stdout.splitlines() == [engine.rootfs]


def test_mrproper_removes_the_namespace_images(engine, tmp_path):
    args = ozu.argparse.Namespace(pull=False)
    docker_argv = ozu.check_docker()
    for ref in (engine.ns + "/" + IMAGE, engine.rootfs):
        ozu.prepare_image(args, docker_argv, ref)
    ours = sorted(i for i in local_images(engine) if i.startswith(engine.ns + "/"))
    assert engine.ns + "/" + IMAGE in ours

    pretend = run_tool(["--pretend", "mrproper"], ns=engine.ns,
                       env=tool_env(engine, tmp_path))
    assert pretend.returncode == 0
    assert pretend.stdout == " ".join(docker_argv + ["rmi"] + ours) + "\n"
    assert sorted(i for i in local_images(engine) if i.startswith(engine.ns + "/")) == ours

    removed = run_tool(["mrproper"], ns=engine.ns, env=tool_env(engine, tmp_path))
    assert removed.returncode == 0, removed.stderr
    left = local_images(engine)
    assert not [i for i in left if i.startswith(engine.ns + "/")]
    assert engine.rootfs in left  # outside the namespace


# ---------------------------------------------------------------- the services

def running(pid):
    # a daemon whose parent died is reaped by init, maybe late: a zombie is gone
    try:
        with open("/proc/%d/stat" % pid) as fp:
            return fp.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True,
                         text=True, timeout=30).stdout
    return [int(p) for p in out.split()]


def sweep(pids, root):
    for pid in pids:
        if running(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:  # it ended since the look
                pass
    for point in docker_engine._mounts_under(root):
        subprocess.run(["umount", "-l", point], timeout=60)
    subprocess.run(["rm", "-rf", "--one-file-system", root], timeout=300)


def test_stop_after_a_hard_death_leaves_nothing(docker_services):
    services = docker_engine.DockerServices.start()
    pids = [services.dockerd.pid, services.registry.pid] + children(services.dockerd.pid)
    try:
        assert len(pids) == 3  # containerd runs under dockerd
        # what remains of an engine that would not stop on SIGTERM
        os.kill(services.dockerd.pid, signal.SIGKILL)
        services.dockerd.wait(timeout=60)
        services.stop()
        assert not [pid for pid in pids if wait_for(lambda: not running(pid), 30) is None]
        assert docker_engine._mounts_under(services.root) == []
        assert not os.path.exists(services.root)
    finally:
        sweep(pids, services.root)


def test_a_killed_session_takes_its_services_along(docker_services, tmp_path):
    code = ("import json, sys, time\n"
            "sys.path.insert(0, %r)\n"
            "import docker_engine\n"
            "s = docker_engine.DockerServices.start()\n"
            "print(json.dumps([s.root, s.dockerd.pid, s.registry.pid]), flush=True)\n"
            "time.sleep(600)\n" % os.path.dirname(docker_engine.__file__))
    session = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                               text=True)
    root, pids = None, []
    try:
        root, *pids = json.loads(session.stdout.readline())
        pids += children(pids[0])
        session.kill()  # no finaliser runs
        session.wait(timeout=30)
        assert not [pid for pid in pids if wait_for(lambda: not running(pid), 60) is None]
    finally:
        if session.poll() is None:
            session.kill()
            session.wait()
        if root:
            sweep(pids, root)
