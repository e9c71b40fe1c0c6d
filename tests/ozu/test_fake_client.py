"""What a real engine cannot show on demand, against a fake docker client:
missing client or sudo, failing queries, pulls, builds and pushes, every exit
status class, hostile tar streams."""

import io
import json
import os
import signal
import stat
import subprocess
import sys
import tarfile
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

from ozu_helpers import (BAD_SHAPES, bad_shape_warning, make_checkout, wait_for,
                         with_bad_shape)

ESC = "\033"
SUDO_MESSAGE = ("'sudo' is not installed and you are not in the 'docker' group.\n"
                "Either install sudo, or add your user to the docker group by doing\n"
                "   su -c \"usermod -aG docker $USER\" ")
TOOLBOX = ("Docker not found.\nIf you are using Docker Toolbox, make sure you are running "
           "'ozu'\nwithin the 'Docker quickstart Terminal'.")


def red_line(text):
    return ESC + "[1;31mERROR " + text + ESC + "[0m\n"


# ------------------------------------------------------------------ client access

@pytest.mark.parametrize("linux, member, sudo, result", [
    (False, False, False, ["docker"]),
    (True, True, False, ["docker"]),
    (True, False, True, ["sudo", "docker"]),
    (True, False, False, SUDO_MESSAGE),
])
def test_client_prefix(fake_docker, monkeypatch, capsys, linux, member, sudo, result):
    monkeypatch.setattr(ozu, "on_linux", linux)
    fake_docker.member(member)
    if sudo:
        fake_docker.with_sudo()
    fake_docker.set(version=1)  # a client without daemon still counts
    if isinstance(result, list):
        assert ozu.check_docker() == result
    else:
        with pytest.raises(SystemExit) as stop:
            ozu.check_docker()
        assert stop.value.code == 1
        assert capsys.readouterr().err == red_line(result)
    expected = [["version"]] * (2 if sudo else 1)  # sudo docker version is the probe
    assert fake_docker.calls() == expected


@pytest.mark.parametrize("linux, message", [(True, "Docker not found."), (False, TOOLBOX)])
def test_missing_client(fake_docker, monkeypatch, capsys, linux, message):
    monkeypatch.setattr(ozu, "on_linux", linux)
    os.unlink(fake_docker.bin / "docker")
    with pytest.raises(SystemExit):
        ozu.check_docker()
    assert capsys.readouterr().err == red_line(message)


def test_missing_docker_group_is_a_key_error(fake_docker, monkeypatch):
    def no_group(name):
        raise KeyError("getgrnam(): name not found: 'docker'")
    monkeypatch.setattr(ozu.grp, "getgrnam", no_group)
    with pytest.raises(KeyError):
        ozu.check_docker()
    assert fake_docker.calls() == [["version"]]


@pytest.mark.parametrize("pull, present, calls", [
    (False, True, [["images", "-q", "ozu/a:1"]]),
    (False, False, [["images", "-q", "ozu/a:1"], ["pull", "ozu/a:1"]]),
    (True, True, [["pull", "ozu/a:1"]]),
])
def test_prepare_image(fake_docker, capsys, pull, present, calls):
    fake_docker.set(present=["ozu/a:1"] if present else [])
    ozu.prepare_image(SimpleNamespace(pull=pull, pretend=True), ["docker"], "ozu/a:1")
    assert fake_docker.calls() == calls
    err = capsys.readouterr().err
    assert err == (ESC + "[92m+ docker pull ozu/a:1" + ESC + "[0m\n" if calls[-1][0] == "pull"
                   else "")


@pytest.mark.parametrize("failing", ["images", "pull"])
def test_prepare_image_failures(fake_docker, failing):
    fake_docker.set(status={failing: {"ozu/a:1": 3}})
    with pytest.raises(subprocess.CalledProcessError) as caught:
        ozu.prepare_image(SimpleNamespace(pull=False), ["docker"], "ozu/a:1")
    assert caught.value.returncode == 3
    assert (caught.value.output is None) == (failing == "pull")


# ------------------------------------------------------------------ container runs

def run_args(**fields):
    base = dict(pretend=False, pull=False, timeout=3600, volume=None, env=None,
                fail_if_timeout=False, refresh_list=False)
    base.update(fields)
    return SimpleNamespace(**base)


@pytest.fixture
def opts(monkeypatch):
    monkeypatch.setattr(ozu, "_docker_opts", ["volume", "env"])


def test_run_lines_under_pretend(fake_docker, opts, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "data").mkdir()
    fake_docker.set(present=["ozu/a:1", "ozu/b:2"])
    args = run_args(pretend=True, volume=["data:/d", "/abs:/data:ro", "myvolume:/v"],
                    env=["A=1", "B=2"], mode="fast")
    assert ozu.docker_runs(args, ["a:1", "b:2"], ["-v", "x:/y"], ["f.cnf"]) is None
    name = "ozu%d" % os.getpid()
    common = ("docker run --name %s --rm -e TIMEOUT=3600 --volume %s/data:/d "
              "--volume /abs:/data:ro --volume myvolume:/v --env A=1 --env B=2 -v x:/y"
              % (name, tmp_path))
    assert capsys.readouterr().out == (common + " ozu/a:1 --mode fast f.cnf\n"
                                       + common + " ozu/b:2 --mode fast f.cnf\n")
    assert [c[0] for c in fake_docker.calls()] == ["version", "images", "images"]


def test_minimal_run_line(fake_docker, opts, capsys):
    fake_docker.set(present=["ozu/a:1"])
    args = SimpleNamespace(pretend=True, pull=False, volume="as-is", env=None, mode="")
    ozu.docker_runs(args, ["a:1"])
    assert capsys.readouterr().out == "docker run --name ozu%d --rm --volume as-is ozu/a:1\n" \
        % os.getpid()


@pytest.mark.parametrize("status, quiet, outcome", [
    (0, False, 0), (10, False, 10), (15, False, 15), (20, False, 20),
    (124, False, 124), (9, False, "exit"), (21, False, "exit"), (1, True, 1),
])
def test_run_status_classes(fake_docker, opts, capsys, restore_sigint, status, quiet, outcome):
    def mine(s, f):
        pass

    signal.signal(signal.SIGINT, mine)
    fake_docker.set(present=["ozu/a:1"], run={"ozu/a:1": status})
    args = run_args(quiet=quiet)
    if outcome == "exit":
        with pytest.raises(SystemExit) as stop:
            ozu.docker_runs(args, ["a:1"])
        assert stop.value.code == 1
        assert red_line("Solver failed with return code %d" % status) in \
            capsys.readouterr().err
    else:
        assert ozu.docker_runs(args, ["a:1"]) == outcome
        err = capsys.readouterr().err
        assert ("ozu/a:1 timeout" in err) == (status == 124)
        assert (err == "") == quiet
    # whatever the outcome, the run puts back the handler it found
    assert signal.getsignal(signal.SIGINT) is mine


def test_timeout_fails_when_asked(fake_docker, opts):
    fake_docker.set(present=["ozu/a:1", "ozu/b:1"], run={"ozu/a:1": 124})
    with pytest.raises(subprocess.TimeoutExpired) as caught:
        ozu.docker_runs(run_args(fail_if_timeout=True, timeout=5), ["a:1", "b:1"])
    assert (caught.value.cmd, caught.value.timeout) == ("ozu/a:1", 5)
    assert not [c for c in fake_docker.commands("run") if "ozu/b:1" in c]


def test_failing_pull_stops_the_runs(fake_docker, opts):
    fake_docker.set(present=["ozu/a:1"], status={"pull": {"ozu/b:1": 1}})
    with pytest.raises(subprocess.CalledProcessError):
        ozu.docker_runs(run_args(), ["a:1", "b:1", "c:1"])
    runs = fake_docker.commands("run")
    assert len(runs) == 1 and "ozu/a:1" in runs[0]
    assert ["pull", "ozu/c:1"] not in fake_docker.calls()


def test_invalid_name_is_refused_before_docker_runs(fake_docker, opts, capsys):
    with pytest.raises(SystemExit):
        ozu.docker_runs(run_args(), ["x:1/../../y"])
    assert "invalid image name: 'x:1/../../y'" in capsys.readouterr().err
    assert fake_docker.commands("run") == fake_docker.commands("pull") == []


def test_sigint_kills_and_no_further_image_runs(install_registry, fake_docker, tmp_path):
    archive = (tmp_path / "cache" / "list.tgz")
    install_registry(["1"], {"1": {"a": {"status": "ok"}, "b": {"status": "ok"}}}, {})
    xdg = tmp_path / "xdg" / "ozu"
    xdg.mkdir(parents=True)
    (xdg / "list.tgz").write_bytes(archive.read_bytes())
    marker = tmp_path / "killed"
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    fake_docker.set(present=["ozu/a:1", "ozu/b:1"], run_wait=str(marker))
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "xdg"))
    code = ("import brantle.blackbox.ozu as o\n"
            "o.grp.getgrnam = lambda name: type('G', (), {'gr_gid': 4242})\n"
            "o.os.getgroups = lambda: [4242]\n"
            "o.main()\n")
    child = subprocess.Popen([sys.executable, "-c", code, "run", "--all", "*:1",
                              str(tmp_path / "x.cnf")], env=env, stderr=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert wait_for(lambda: os.path.exists(str(marker) + ".pid"), timeout=30)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 1
    assert err.count("Killing solver...") == 1
    assert ["kill", "ozu%d" % child.pid] in fake_docker.calls()
    runs = fake_docker.commands("run")
    assert len(runs) == 1 and "ozu/a:1" in runs[0]


# ------------------------------------------------------------------ run commands

@pytest.fixture
def one_image(install_registry, fake_docker, opts):
    install_registry(["1"], {"1": {"a": {"status": "ok"}}}, {})
    fake_docker.set(present=["ozu/a:1"])
    return fake_docker


def image_part(line):
    words = line.split()
    return words[words.index("ozu/a:1") - 2:]


def test_run_mounts_the_common_folder_or_the_instance_alone(one_image, tmp_path, capsys):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    (tmp_path / "a" / "x.cnf").write_text("p cnf 0 0\n")
    args = run_args(pretend=True, pattern="a:1", dimacs=str(tmp_path / "a" / "x.cnf"),
                    proof=str(tmp_path / "b" / "x.proof"), mode=None)
    ozu.run_images(args)
    assert image_part(capsys.readouterr().out) == [
        "-v", str(tmp_path) + ":/data", "ozu/a:1", "a/x.cnf", "b/x.proof"]
    args.proof = ""
    ozu.run_images(args)
    assert image_part(capsys.readouterr().out) == [
        "-v", str(tmp_path / "a" / "x.cnf") + ":/data/x.cnf:ro", "ozu/a:1", "x.cnf"]


RUN_FILES = "the DIMACS file and the proof file"
RAW_FILES = "the files the command names"


@pytest.mark.parametrize("command, files, mounted, refused", [
    ("run", ["home/a/x.cnf", "home/a/x.proof"], "home/a:/data", None),
    ("run", ["home/a/x.cnf", "home/a/b/x.proof"], "home/a:/data", None),
    ("run", ["home/a/x.cnf", "home/b/x.proof"], None, "home"),   # the home folder
    ("run", ["home/x.cnf", "elsewhere/x.proof"], None, ""),      # the folder above it
    ("run", ["home/x.cnf", "/var/tmp/proof.out"], None, "/"),    # the file system root
    # without a proof nothing is written, and only the instance goes in
    ("run", ["home/x.cnf"], "home/x.cnf:/data/x.cnf:ro", None),
    ("run-raw", ["home/a/x.cnf", "home/a/b"], "home/a:/data", None),
    ("run-raw", ["home/a/x.cnf", "home/b"], None, "home"),
    ("run-raw", ["home/x.cnf"], None, "home"),
    ("run-raw", ["home/a/x.cnf", "/var/tmp"], None, "/"),
    ("run-raw", ["/"], None, "/"),
])
@pytest.mark.parametrize("home_from", ["HOME", "account"])
def test_run_mounts_no_wide_folder(one_image, tmp_path, monkeypatch, capsys, command, files,
                                   mounted, refused, home_from):
    if home_from == "HOME":
        monkeypatch.setenv("HOME", str(tmp_path / "home"))
    else:
        # the password database's home counts whatever HOME holds
        monkeypatch.setenv("HOME", "/")
        monkeypatch.setattr(ozu.pwd, "getpwuid",
                            lambda uid: SimpleNamespace(pw_dir=str(tmp_path / "home")))
    monkeypatch.chdir(tmp_path)
    for folder in ("home/a/b", "home/b", "elsewhere"):
        (tmp_path / folder).mkdir(parents=True, exist_ok=True)
    (tmp_path / "home" / "x.cnf").write_text("p cnf 0 0\n")
    (tmp_path / "home" / "a" / "x.cnf").write_text("p cnf 0 0\n")
    monkeypatch.setattr("sys.argv", ["ozu", "--pretend", command, "a:1", *files])
    if mounted:
        ozu.main()
        host, _, inside = mounted.partition(":")
        assert "-v %s:%s ozu/a:1" % (tmp_path / host, inside) in capsys.readouterr().out
        return
    with pytest.raises(SystemExit) as stop:
        ozu.main()
    assert stop.value.code == 1
    files = RUN_FILES if command == "run" else RAW_FILES
    assert red_line("Not mounting " + os.path.normpath(tmp_path / refused) + " writable into "
                    "the container: it is the file system root, your home folder or a folder "
                    "above it. Put " + files + " below one folder.") == capsys.readouterr().err
    assert one_image.calls() == []


def test_the_account_home_is_refused_whatever_home_holds(one_image, tmp_path, monkeypatch,
                                                        capsys):
    home = ozu.pwd.getpwuid(os.getuid()).pw_dir
    if not os.path.isdir(home):
        pytest.skip("the account's home folder " + home + " does not exist")
    for value in ("/", str(tmp_path)):
        monkeypatch.setenv("HOME", value)
        with pytest.raises(SystemExit):
            ozu.runraw_images(run_args(pretend=True, pattern="a:1", args=[home]))
        assert "Not mounting " + os.path.realpath(home) + " writable" in capsys.readouterr().err
    assert one_image.calls() == []


@pytest.mark.parametrize("files", [["missing.cnf"], ["missing.cnf", "x.proof"], ["."]])
def test_run_refuses_a_missing_instance_before_docker(one_image, tmp_path, monkeypatch,
                                                      capsys, files):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "secret").write_text("")
    args = run_args(pattern="a:1", dimacs=files[0], proof=files[1] if files[1:] else None)
    with pytest.raises(SystemExit) as stop:
        ozu.run_images(args)
    assert stop.value.code == 1
    assert capsys.readouterr().err == red_line(
        "No DIMACS file " + os.path.normpath(tmp_path / files[0]))
    assert one_image.calls() == []


def test_run_ends_with_the_container_status(one_image, tmp_path):
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    one_image.set(present=["ozu/a:1"], run={"ozu/a:1": 20})
    args = run_args(pattern="a:1", dimacs=str(tmp_path / "x.cnf"), proof=None)
    with pytest.raises(SystemExit) as stop:
        ozu.run_images(args)
    assert stop.value.code == 20


def test_run_raw_mount_points_and_rewrites(one_image, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "3").write_text("")
    (tmp_path / "dir").mkdir()
    args = run_args(pretend=True, pattern="a:1", volume=["/x:/data/", "/y:/data1:ro"],
                    args=["-v", "3", "./out.txt", "dir"])
    ozu.runraw_images(args)
    out, err = capsys.readouterr()
    assert out.split()[-6:] == ["ozu/a:1", "--raw", "-v", "/data2/3", "/data2/out.txt",
                                "/data2/dir"]
    assert "-v %s:/data2 ozu/a:1" % tmp_path in out
    warnings = [line for line in err.splitlines() if "! " in line]
    assert "Mounting %s as /data2" % tmp_path in warnings[0]
    assert len(warnings) == 4
    assert "Argument './out.txt' detected as a local path, it has been rewritten to " \
        "/data2/out.txt" in warnings[2]


def test_run_raw_without_local_words(one_image, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    ozu.runraw_images(run_args(pretend=True, pattern="a:1", args=["-q", "--x"]))
    out, err = capsys.readouterr()
    assert " -v " not in out and out.split()[-4:] == ["ozu/a:1", "--raw", "-q", "--x"]
    assert err == ""


@pytest.mark.parametrize("status, exit_code", [(0, None), (1, 1)])
def test_shell(one_image, status, exit_code):
    one_image.set(present=["ozu/a:1"], run={"ozu/a:1": status})
    args = run_args(image="a:1", pattern="*")
    if exit_code is None:
        ozu.run_shell(args)
    else:
        with pytest.raises(SystemExit):
            ozu.run_shell(args)
    assert one_image.commands("run")[0][-4:] == ["-it", "--entrypoint", "bash", "ozu/a:1"]
    with pytest.raises(ValueError, match="Unknown image b:1"):
        ozu.run_shell(run_args(image="b:1"))


# ------------------------------------------------------------------ extract

HOSTILE = [
    [["solvers", "dir", "", 0o755], ["../x", "file", "out", 0o644]],
    [["/abs-evil", "file", "out", 0o644]],
    [["solvers", "dir", "", 0o755], ["solvers/l", "symlink", "../../../evil", 0o777]],
    [["solvers", "dir", "", 0o755], ["solvers/l", "symlink", "/etc/passwd", 0o777]],
    [["solvers", "dir", "", 0o755], ["elsewhere/x", "file", "out", 0o644]],
    [["solvers", "dir", "", 0o755], ["solvers/../y", "file", "out", 0o644]],
    [["solvers", "dir", "", 0o755], ["solvers/f", "fifo", "", 0o644]],
    [["solvers", "dir", "", 0o755], ["solvers/h", "hardlink", "../../evil", 0o644]],
]


@pytest.fixture(params=["data_filter", "fallback"])
def filter_path(request, monkeypatch):
    if request.param == "fallback":
        monkeypatch.delattr(tarfile, "data_filter", raising=False)
    return request.param


def extract_args(out, pattern="a:1"):
    return SimpleNamespace(pattern=pattern, pull=False, output_dir=str(out),
                           refresh_list=False)


def tree(path):
    return sorted(os.path.relpath(os.path.join(d, f), path)
                  for d, dirs, files in os.walk(path) for f in dirs + files)


@pytest.mark.parametrize("members", HOSTILE)
def test_hostile_streams_are_refused(one_image, tmp_path, filter_path, members):
    one_image.set(present=["ozu/a:1"], tar=members)
    area = tmp_path / "area"
    out = area / "deep" / "out"
    out.mkdir(parents=True)
    with pytest.raises(getattr(tarfile, "FilterError", tarfile.TarError)):
        ozu.extract(extract_args(out))
    assert tree(area) == ["deep", "deep/out"]


def test_extract_clears_special_bits_and_leaves_user_folders(one_image, tmp_path,
                                                             filter_path):
    one_image.set(present=["ozu/a:1"], tar=[
        ["solvers", "dir", "", 0o755], ["solvers/bin", "file", "#!", 0o4775],
        ["solvers/link", "symlink", "bin", 0o777]])
    out = tmp_path / "out"
    (out / "solvers").mkdir(parents=True)
    (out / "solvers" / "mine").write_text("mine")
    ozu.extract(extract_args(out))
    assert tree(out) == ["a-1", "a-1/bin", "a-1/link", "solvers", "solvers/mine"]
    assert stat.S_IMODE(os.stat(out / "a-1" / "bin").st_mode) == 0o755
    assert os.readlink(out / "a-1" / "link") == "bin"


def test_extract_failing_run_leaves_no_destination(one_image, tmp_path, capsys):
    one_image.set(present=["ozu/a:1"], tar=[["solvers", "dir", "", 0o755],
                                            ["solvers/x", "file", "data", 0o644]],
                  tar_status=1)
    out = tmp_path / "out"
    with pytest.raises(SystemExit):
        ozu.extract(extract_args(out))
    assert red_line("Extraction of ozu/a:1 failed with return code 1") in \
        capsys.readouterr().err
    assert os.listdir(out) == []


@pytest.mark.parametrize("answer, deleted", [("\n", True), ("", False)])
def test_extract_prompt(one_image, tmp_path, monkeypatch, capsys, answer, deleted):
    one_image.set(present=["ozu/a:1"], tar=[["solvers", "dir", "", 0o755],
                                            ["solvers/new", "file", "n", 0o644]])
    out = tmp_path / "out"
    (out / "a-1").mkdir(parents=True)
    (out / "a-1" / "old").write_text("o")
    monkeypatch.setattr("sys.stdin", io.StringIO(answer))
    if deleted:
        ozu.extract(extract_args(out))
        assert tree(out / "a-1") == ["new"]
    else:
        with pytest.raises(EOFError):
            ozu.extract(extract_args(out))
        assert tree(out / "a-1") == ["old"]
    assert capsys.readouterr().out.splitlines()[:2] == [
        "Warning: destination '%s/a-1' already exists." % out,
        "CTRL+C to abort; ENTER to DELETE '%s/a-1'" % out]


@pytest.mark.parametrize("name, shown", [
    ("x:1/../../y", "x:1/../../y"),
    ("x:1 --privileged -v /:/host", "x:1 --privileged -v /:/host"),
    ("x:1\x1b]0;owned\x07\x1b[2J", "x:1\\x1b]0;owned\\x07\\x1b[2J"),
])
def test_hostile_registry_names_are_left_out(install_registry, fake_docker,
                                                         tmp_path, monkeypatch, capsys,
                                                         name, shown):
    install_registry(["1", "2"], {"1": {"ok": {"status": "ok"}}, "2": {"x": {"status": "ok"}}},
                     {"2": {"image_name": name}})
    monkeypatch.setattr("sys.argv", ["ozu", "list"])
    ozu.main()
    out, err = capsys.readouterr()
    assert out == "ok:1\n"
    assert "leaving out the invalid image name '%s'" % shown in err
    assert "\x07" not in err and err.count(ESC) == 2  # the warning's own colour
    victim = tmp_path / "y"
    victim.mkdir()
    (tmp_path / "out").mkdir()
    # named, it is still left out: nothing of it becomes a path or a reference
    with pytest.raises(SystemExit, match="No matching images!"):
        ozu.extract(extract_args(tmp_path / "out" / "sub", pattern="x:*"))
    assert victim.exists() and os.listdir(tmp_path / "out") == []
    assert "leaving out the invalid image name '%s'" % shown in capsys.readouterr().err
    assert fake_docker.commands("run") == []


# ------------------------------------------------------------------ mrproper

@pytest.mark.parametrize("pattern, pretend, rmi_status, expected", [
    (None, True, 0, ["ozu/abc:2018", "ozu/abc:2019", "ozu/zed:1"]),
    ("abc*", True, 0, ["ozu/abc:2018", "ozu/abc:2019"]),
    ("abc:2018", False, 0, ["ozu/abc:2018"]),
    (None, False, 3, ["ozu/abc:2018", "ozu/abc:2019", "ozu/zed:1"]),
    ("nothing", False, 0, []),
])
def test_mrproper(fake_docker, capsys, pattern, pretend, rmi_status, expected):
    fake_docker.set(listing=["ozu/zed:1", " ozu/abc:2019 ", "", "ozu/abc:2018"],
                    status={"rmi": rmi_status})
    args = SimpleNamespace(pattern=pattern, pretend=pretend)
    if pretend or not expected:
        ozu.mrproper(args)
        assert fake_docker.commands("rmi") == []
        assert capsys.readouterr().out == (
            " ".join(["docker", "rmi"] + expected) + "\n" if expected else "")
    else:
        with pytest.raises(SystemExit) as stop:
            ozu.mrproper(args)
        assert stop.value.code == rmi_status
        assert fake_docker.commands("rmi") == [["rmi"] + expected]
    assert fake_docker.calls()[1] == ["images", "-f", "reference=ozu/*", "--format",
                                      "{{.Repository}}:{{.Tag}}"]


# ------------------------------------------------------------------ build

@pytest.fixture
def checkout(tmp_path, monkeypatch, fake_docker):
    solvers = {"2019": {"alpha": {"name": "Älpha", "status": "ok", "call": "a"},
                        "beta": {"status": "ok"}}}
    setup = {"2019": {"builder": "generic/build", "builder_base": "reg/builder:1",
                      "base_version": "v2", "base_from": "debian/slim:12",
                      "FLAGS": "-O{SOLVER}", "RDEPENDS": "zlib {SOLVER}", "NUM": 3,
                      "beta": {"builder": "own", "FLAGS": "{{x}}"}}}
    files = {"generic/build/Dockerfile": "FROM reg/builder:1\nfrom lower\n FROM indented\n"
                                         "FROM ${ARG} AS x\nFROM $PLAIN\n",
             "2019/own/Dockerfile": "FROM reg/builder:1\n",
             "base/v2/Dockerfile": "FROM debian/slim:12\n",
             "generic/dist-v1/Dockerfile": "FROM reg/builder:1\n",
             "f.cnf": "p cnf 0 0\n"}
    root = make_checkout(tmp_path / "checkout", ["2019"], solvers, setup, files)
    monkeypatch.chdir(root)
    monkeypatch.setattr(ozu, "IN_REPOSITORY", True)
    monkeypatch.setattr(ozu, "FROM_UPTODATE", set())
    return root


BAD_SOLVERS = {"control": "bad\x1b]0;t\x07", "blank": "bad one", "slash-dot-dot": "bad/../../x"}
# Every command that reads the registry, naming only good images, and what
# shows that it did its work: a text of its output, a docker call, a file it
# made (below the checkout), or its own ending.
COMMANDS = {
    "list": (["list"], ("out", "alpha:2019\nbeta:2019\n")),
    "list-nothing": (["list", "nosuch*"], ("exit", "No matching images!")),
    "info": (["info", "beta:2019"], ("out", "Status:       ok")),
    "run": (["--pretend", "run", "alpha:2019", "f.cnf"], ("out", "ozu/alpha:2019 f.cnf\n")),
    "run-raw": (["--pretend", "run-raw", "alpha:2019", "-q"],
                ("out", "ozu/alpha:2019 --raw -q\n")),
    "shell": (["--pretend", "shell", "alpha:2019"],
              ("out", "--entrypoint bash ozu/alpha:2019\n")),
    "extract": (["extract", "alpha:2019", "out"], ("file", "out/alpha-2019/x")),
    "build": (["build", "beta:2019"], ("call", ["build", "-t", "ozu/beta:2019"])),
    "test": (["--pretend", "test", "beta:2019", "-f", "f.cnf"], ("out", "Bravo")),
    "push": (["push", "alpha:2019"], ("call", ["push", "ozu/alpha:2019"])),
    "image-deps": (["image-deps"], ("out", "debian/slim:12\nreg/builder:1\n")),
    "fetch-sources": (["fetch-sources", "alpha:2019", "src"], ("file", "src/alpha.tgz")),
}


def run_beside_a_bad_entry(checkout, fake_docker, http_server, monkeypatch, capsys, command):
    """Runs `command` of COMMANDS in the checkout, whose 2019 entry can be
    downloaded and whose images are present, and checks that it did its
    work; returns what it wrote (out, err)."""
    setup = json.loads((checkout / "2019" / "setup.json").read_text())
    setup["download_url"] = http_server.url + "/{SOLVER}.tgz"
    (checkout / "2019" / "setup.json").write_text(json.dumps(setup))
    http_server.routes["/alpha.tgz"] = (200, {}, b"source")
    fake_docker.set(present=["ozu/alpha:2019", "ozu/beta:2019"],
                    tar=[["solvers", "dir", "", 0o755], ["solvers/x", "file", "x", 0o755]])
    argv, (kind, done) = COMMANDS[command]
    monkeypatch.setattr("sys.argv", ["ozu"] + argv)
    try:
        ozu.main(redirected=True)
    except SystemExit as stop:
        # the one ending of a command whose selection is empty
        assert stop.code in (0, None) or (kind == "exit" and stop.code == done)
    else:
        assert kind != "exit"
    out, err = capsys.readouterr()
    if kind == "call":
        assert [c for c in fake_docker.calls() if c[:len(done)] == done]
    elif kind == "file":
        assert (checkout / done).is_file()
    elif kind == "out":
        assert done in out
    assert "ERROR" not in err
    return out, err


@pytest.mark.parametrize("solver", BAD_SOLVERS.values(), ids=BAD_SOLVERS.keys())
@pytest.mark.parametrize("command", COMMANDS)
def test_one_bad_entry_spoils_no_command(checkout, fake_docker, http_server, monkeypatch,
                                         capsys, command, solver):
    solvers = json.loads((checkout / "2019" / "solvers.json").read_text())
    solvers[solver] = {"status": "ok"}
    (checkout / "2019" / "solvers.json").write_text(json.dumps(solvers))
    out, err = run_beside_a_bad_entry(checkout, fake_docker, http_server, monkeypatch, capsys, command)
    assert [line for line in err.splitlines() if "invalid" in line] == [
        "\033[1;33m! leaving out the invalid image name '%s:2019'\033[0m"
        % ozu.escape_controls(solver)]
    assert not [c for c in fake_docker.calls() if any(solver in w for w in c)]


def add_bad_shape(root, shape):
    """Puts a shape of BAD_SHAPES into the registry of the checkout at root."""
    index = json.loads((root / "index.json").read_text())
    docs = {}
    for entry in index:
        docs[entry] = [json.loads((root / entry / name).read_text())
                       for name in ("solvers.json", "setup.json")]
    index, solvers, setup = with_bad_shape(index, {e: d[0] for e, d in docs.items()},
                                           {e: d[1] for e, d in docs.items()}, shape)
    make_checkout(root, index, solvers, setup)


@pytest.mark.parametrize("shape", BAD_SHAPES)
@pytest.mark.parametrize("command", COMMANDS)
def test_one_bad_shape_spoils_no_command(checkout, fake_docker, http_server, monkeypatch,
                                         capsys, command, shape):
    add_bad_shape(checkout, shape)
    out, err = run_beside_a_bad_entry(checkout, fake_docker, http_server, monkeypatch, capsys, command)
    assert "delta" not in out
    assert [line for line in err.splitlines() if "leaving out" in line] == [
        "\033[1;33m! leaving out %s\033[0m" % bad_shape_warning(shape, "2019")]
    # (a setup key of the entry is a build argument of every image of it)
    assert not [c for c in fake_docker.calls() if any("delta:" in w for w in c)]


def build_args(**fields):
    base = dict(pattern="*", all=False, fixme=False, unstable=False, track=None,
                no_cache=True, pretend=True)
    base.update(fields)
    return SimpleNamespace(**base)


def test_build_command_lines(checkout, fake_docker):
    ozu.build_images(build_args())
    calls = fake_docker.calls()[1:]
    base = "ozu/base:v2-debian_slim-12"
    assert calls == [
        ["pull", "reg/builder:1"],
        ["pull", "$PLAIN"],
        ["build", "-t", "ozu/builder-alpha:2019", "2019", "--no-cache", "-f",
         "generic/build/Dockerfile", "--build-arg", "FLAGS=-Oalpha",
         "--build-arg", "RDEPENDS=zlib alpha", "--build-arg", "SOLVER=alpha",
         "--build-arg", "SOLVER_NAME=Älpha", "--build-arg", "BUILDER_BASE=reg/builder:1"],
        ["pull", "debian/slim:12"],
        ["build", "-t", base, "base/v2", "--no-cache", "--build-arg", "BASE=debian/slim:12"],
        ["build", "-t", "ozu/alpha:2019", "2019", "--no-cache", "-f",
         "generic/dist-v1/Dockerfile", "--build-arg", "BASE=" + base,
         "--build-arg", "BUILDER_BASE=ozu/builder-alpha:2019", "--build-arg",
         "IMAGE_NAME=alpha:2019", "--build-arg", "SOLVER=alpha", "--build-arg",
         "SOLVER_NAME=Älpha", "--build-arg", "RDEPENDS=zlib {SOLVER}", "--build-arg",
         calls[5][-1]],
        ["build", "-t", "ozu/builder-beta:2019", "2019", "--no-cache", "-f",
         "2019/own/Dockerfile", "--build-arg", "FLAGS={x}", "--build-arg",
         "RDEPENDS=zlib beta", "--build-arg", "SOLVER=beta", "--build-arg",
         "SOLVER_NAME=beta:2019", "--build-arg", "BUILDER_BASE=reg/builder:1"],
        calls[7],
    ]
    assert calls[5][-1].startswith("dbjson=file") and calls[5][-1].endswith(".json")
    assert calls[7][:3] == ["build", "-t", "ozu/beta:2019"]
    records = [json.loads(line) for line in
               open(str(fake_docker.log) + ".dbjson").read().splitlines()]
    assert records[0]["text"] == '{"alpha": {"name": "\\u00c4lpha", "status": "ok", ' \
                                 '"call": "a"}}'
    assert not [f for f in os.listdir(checkout / "2019") if f.startswith("file")]


def test_failing_builds(checkout, fake_docker):
    fake_docker.set(status={"build": {"ozu/alpha:2019": 1}})
    with pytest.raises(subprocess.CalledProcessError):
        ozu.build_images(build_args(pattern="alpha:2019"))
    assert not [f for f in os.listdir(checkout / "2019") if f.startswith("file")]
    fake_docker.log.unlink()
    fake_docker.set(status={"build": {"ozu/builder-alpha:2019": 1}})
    with pytest.raises(subprocess.CalledProcessError):
        ozu.build_images(build_args())
    assert [c[2] for c in fake_docker.commands("build")] == ["ozu/builder-alpha:2019"]


# ------------------------------------------------------------------ test

def test_verdicts(checkout, fake_docker, opts, capsys):
    (checkout / "2019" / "solvers.json").write_text(json.dumps({
        "alpha": {"status": "ok", "args": [], "argsproof": [], "argsmodeSLOW": []},
        "beta": {"status": "ok", "args": []}}))
    fake_docker.set(present=["ozu/alpha:2019", "ozu/beta:2019"], run={
        "ozu/alpha:2019 f.cnf": 10, "ozu/alpha:2019 f.cnf.gz": 1,
        "ozu/alpha:2019 f.cnf proof.tmp": 124, "ozu/alpha:2019 --mode SLOW": 21,
        "ozu/beta:2019 f.cnf": 15, "ozu/beta:2019 f.cnf.gz": 20})
    args = build_args(quiet=True, file="f.cnf", timeout=601, pull=False, volume=None,
                      env=None, fail_if_timeout=False, pretend=False)
    with pytest.raises(SystemExit) as stop:
        ozu.test_images(args)
    assert stop.value.code == 1
    ok, fail = ozu.green("ok"), ozu.red("fail")
    assert capsys.readouterr().out.splitlines() == [
        "cnf..." + ok + " (SAT)", "gz..." + fail + " (1)", "proof..." + ok + " (TIMEOUT)",
        "modeSLOW..." + fail + " (21)",
        "cnf..." + ok + " (15)", "gz..." + ok + " (UNSAT)",
        ozu.red("Failed tests:"), "alpha:2019 failed tests gz modes"]
    runs = fake_docker.commands("run")
    assert all("TIMEOUT=10" in r and "-v" in r for r in runs)
    assert runs[3][-4:] == ["--mode", "SLOW", "aim-200-1_6-yes1-1.cnf.gz", "proof.tmp"]
    # every image is prepared before the first test runs
    calls = fake_docker.calls()
    first_run = [c[0] for c in calls].index("run")
    assert ["images", "-q", "ozu/beta:2019"] in calls[:first_run]


def test_test_under_pretend_passes(checkout, fake_docker, opts, capsys):
    args = build_args(quiet=False, file="f.cnf", timeout=600, pull=False, volume=None,
                      env=None, fail_if_timeout=False, pretend=True, pattern="beta:2019")
    fake_docker.set(present=["ozu/beta:2019"])
    ozu.test_images(args)
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "cnf...docker run --name ozu%d --rm -e TIMEOUT=600 -v %s/tests:/data " \
                     "ozu/beta:2019 f.cnf" % (os.getpid(), checkout)
    assert out[1] == "skipped" and out[-1] == ozu.green("Bravo :-)")


# ------------------------------------------------------------------ push, image-deps

def test_push_stops_at_a_failing_push(checkout, fake_docker):
    fake_docker.set(status={"push": {"ozu/alpha:2019": 1}})
    with pytest.raises(subprocess.CalledProcessError):
        ozu.push_images(build_args())
    assert fake_docker.commands("push") == [["push", "ozu/alpha:2019"]]


def test_image_deps(checkout, fake_docker, capsys):
    setup = json.loads((checkout / "2019" / "setup.json").read_text())
    setup["beta"]["base_from"] = "reg/builder:1"
    setup["gamma"] = {}
    del setup["base_from"]
    (checkout / "2019" / "setup.json").write_text(json.dumps(setup))
    ozu.dependencies(SimpleNamespace(pull=False, refresh_list=False))
    assert capsys.readouterr().out == "reg/builder:1\n"
    assert fake_docker.calls() == [["version"]]
    ozu.dependencies(SimpleNamespace(pull=True, refresh_list=False))
    assert fake_docker.commands("pull") == [["pull", "reg/builder:1"]]
