"""The ozu black box against a fake docker client: command lines, refusals,
errors of the tool turned into exceptions."""

import json
import os
import subprocess

import pytest

from brantle.blackbox import (DockerEnforcer, ExecutionConstraints, OzuBlackBox, RunSolver,
                              bb, ozu)
from brantle.blackbox.bb import BlackBoxRedirection
from brantle.formulas import CNF

from ozu_helpers import BAD_SHAPES, bad_shape_warning, with_bad_shape

REGISTRY = dict(index=["1"], solvers={"1": {"a": {"status": "ok"}, "b": {"status": "FIXME"}}},
                setup={})


@pytest.fixture
def box(install_registry, fake_docker):
    install_registry(**REGISTRY)
    fake_docker.set(present=["ozu/a:1"])
    return fake_docker


def mounts(fake):
    path = str(fake.log) + ".mounts"
    return [json.loads(line) for line in open(path).read().splitlines()]


def limits(**fields):
    return ExecutionConstraints(DockerEnforcer(), **fields)


@pytest.mark.parametrize("constraints, middle", [
    (None, []),
    (limits(h_wall_time=60), ["-e", "TIMEOUT=60"]),
    (limits(h_wall_time=0), []),
    (limits(h_real_memory=512), ["MOUNT", "-m", "512m", "--memory-swap", "512m"]),
    (limits(h_wall_time="2 m", h_real_memory="1 G"),
     ["-e", "TIMEOUT=120", "MOUNT", "-m", "1024m", "--memory-swap", "1024m"]),
])
def test_command_lines(box, tmp_path, monkeypatch, constraints, middle):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "x.cnf").write_text("p cnf 1 1\n1 0\n")
    black_box = OzuBlackBox("a:1", constraints=constraints)
    black_box.run("sub/x.cnf")
    mount = ["-v", str(tmp_path / "sub" / "x.cnf") + ":/data/x.cnf:ro"]
    if "MOUNT" in middle:
        i = middle.index("MOUNT")
        middle = middle[:i] + mount + middle[i + 1:]
    else:
        middle = middle + mount
    expected = ["docker", "run", "--name", "ozu%d" % os.getpid(), "--rm", *middle,
                "ozu/a:1", "x.cnf"]
    assert black_box.completed.args == expected
    assert box.commands("run") == [expected[1:]]
    assert black_box.returncode == 0


def test_cnf_goes_through_a_private_folder(box, tmp_path):
    cnf = CNF()
    cnf.add_clauses([[1, -2], [2]])
    black_box = OzuBlackBox("a:1")
    before = set(os.listdir("/dev/shm"))
    black_box.run(cnf)
    (seen,) = mounts(box)
    folder, name = os.path.split(seen["source"])
    assert os.path.dirname(folder) == "/dev/shm"
    assert os.path.basename(folder).startswith("brantle_ozu")
    assert seen["folder_mode"] == 0o700
    assert name.startswith("brantle_ozu")
    assert black_box.completed.args[-1] == name
    assert black_box.completed.args[-3] == seen["source"] + ":/data/" + name + ":ro"
    assert set(os.listdir("/dev/shm")) == before


@pytest.mark.parametrize("folder, error", [
    ("a:b", ValueError), (None, FileNotFoundError), ("", FileNotFoundError),
])
def test_refused_before_any_docker_call(box, tmp_path, folder, error):
    if folder:
        (tmp_path / folder).mkdir()
        path = tmp_path / folder / "x.cnf"
        path.write_text("p cnf 0 0\n")
    elif folder is None:
        path = tmp_path / "missing.cnf"
    else:
        # a folder is no instance: it would be mounted whole
        path = tmp_path
        (path / "secret").write_text("")
    black_box = OzuBlackBox("a:1")
    with pytest.raises(error):
        black_box.run(str(path))
    assert box.calls() == []
    assert black_box.completed is None


@pytest.mark.parametrize("status", [124, 1, 137])
@pytest.mark.parametrize("wall", [None, 5])
def test_exit_statuses_raise_nothing(box, tmp_path, status, wall):
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    box.set(present=["ozu/a:1"], run={"ozu/a:1": status})
    black_box = OzuBlackBox("a:1", constraints=limits(h_wall_time=wall) if wall else None)
    assert black_box.run(tmp_path / "x.cnf") is None
    assert black_box.returncode == status


def test_streams(box, tmp_path):
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    black_box = OzuBlackBox("a:1")
    black_box.run(str(tmp_path / "x.cnf"), stdout=BlackBoxRedirection.Null)
    assert black_box.stdout is None and black_box.stderr is None
    with pytest.raises(RuntimeError, match="BlackBox has not been run."):
        black_box.sat
    log = tmp_path / "run.log"
    black_box.run(str(tmp_path / "x.cnf"), stdout=str(log), stderr=str(log))
    assert black_box.stdout is None
    assert log.exists()


def test_failing_pull_and_query(box, tmp_path):
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    box.set(present=[], status={"pull": {"ozu/a:1": 1}})
    black_box = OzuBlackBox("a:1")
    with pytest.raises(ValueError) as caught:
        black_box.run(str(tmp_path / "x.cnf"))
    text = str(caught.value)
    assert text.startswith("Unexpected Called Process Error: ")
    assert "pull" in text and "exit status 1" in text
    assert isinstance(caught.value.__cause__, subprocess.CalledProcessError)
    box.set(status={"images": {"ozu/a:1": 2}})
    with pytest.raises(ValueError) as caught:
        black_box.run(str(tmp_path / "x.cnf"))
    assert str(caught.value) == "Unexpected Called Process Error: query output of ozu/a:1\n"
    assert black_box.completed is None


def test_tool_exits_become_runtime_errors(box, tmp_path, install_registry, capsys):
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    black_box = OzuBlackBox("a:1")
    os.unlink(box.bin / "docker")
    with pytest.raises(RuntimeError) as caught:
        black_box.run(str(tmp_path / "x.cnf"))
    assert isinstance(caught.value.__cause__, SystemExit)
    assert "Docker not found." in capsys.readouterr().err
    # a bad registry entry beside the good one ends nothing
    install_registry(["1"], {"1": {"bad name": {}, "a": {"status": "ok"}}}, {})
    OzuBlackBox("a:1")
    assert OzuBlackBox.available_solvers() == ["a:1"]
    assert capsys.readouterr().err.count("leaving out the invalid image name 'bad name:1'") == 2


def test_selection_and_constraint_errors(box):
    assert OzuBlackBox.available_solvers() == ["a:1", "b:1"]
    assert OzuBlackBox.available_solvers("b*") == ["b:1"]
    with pytest.raises(ValueError, match=r"^More than one solver found: \['a:1', 'b:1'\]$"):
        OzuBlackBox("*:1")
    with pytest.raises(ValueError, match="^No matching images!$"):
        OzuBlackBox("z:1")
    with pytest.raises(TypeError) as caught:
        OzuBlackBox("a:1", constraints=ExecutionConstraints(
            RunSolver(path=str(box.bin / "docker")), s_wall_time=1))
    assert str(caught.value) == ("Expected constraints.enforcer to be an instance of "
                                 "DockerEnforcer, but found <class "
                                 "'brantle.blackbox.enforcer.RunSolver'>")
    with pytest.raises(TypeError, match="but found <class 'int'>"):
        OzuBlackBox("a:1", constraints=3)
    fresh = OzuBlackBox("b:1")
    with pytest.raises(ValueError, match="Run Blackbox before checking for output"):
        fresh.returncode
    with pytest.raises(RuntimeError, match="BlackBox has not been run."):
        fresh.sat
    with pytest.raises(TypeError, match="None is not a valid value for instance"):
        fresh.run(None)
    with pytest.raises(TypeError, match="Unexpected instance <class 'int'>, expected CNF"):
        fresh.run(5)
    assert box.calls() == []


def test_records_handed_to_the_tool(box, monkeypatch):
    seen = []
    real = ozu.Repository

    def recording(args):
        seen.append(args)
        return real(args)
    monkeypatch.setattr(ozu, "Repository", recording)
    OzuBlackBox.available_solvers()
    OzuBlackBox.available_solvers("a*")
    OzuBlackBox("a:1")
    assert seen == [bb.OzuArgsInfoNoPattern(all=True, refresh_list=False),
                    bb.OzuArgsInfo(pattern="a*", refresh_list=False),
                    bb.OzuArgsInfo(pattern="a:1", refresh_list=False)]
    black_box = OzuBlackBox("a:1")
    assert black_box._build_args(0) == bb.OzuArgsRun(pretend=False, pull=False)
    assert black_box._build_args(7) == bb.OzuArgsRunTimeout(False, False, 7, False)


def test_names_that_only_start_well_are_not_offered_nor_run(install_registry, fake_docker,
                                                            capsys):
    install_registry(["1", "2"], {"1": {"a": {"status": "ok"}}, "2": {"x": {"status": "ok"}}},
                     {"2": {"image_name": "x:2 --privileged\x1b[2J"}})
    assert OzuBlackBox.available_solvers() == ["a:1"]
    assert OzuBlackBox.available_solvers("x*") == []
    with pytest.raises(ValueError, match="No matching images!"):
        OzuBlackBox("x:*")
    assert "leaving out the invalid image name 'x:2 --privileged\\x1b[2J'" \
        in capsys.readouterr().err
    assert fake_docker.calls() == []


@pytest.mark.parametrize("shape", BAD_SHAPES)
def test_a_bad_registry_entry_spoils_no_other_image(install_registry, fake_docker, tmp_path,
                                                    capsys, shape):
    install_registry(*with_bad_shape(["1"], {"1": {"a": {"status": "ok"}}}, {}, shape))
    fake_docker.set(present=["ozu/a:1"])
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    assert OzuBlackBox.available_solvers() == ["a:1"]
    black_box = OzuBlackBox("a:1")
    black_box.run(str(tmp_path / "x.cnf"))
    assert black_box.returncode == 0
    warning = "\033[1;33m! leaving out " + bad_shape_warning(shape, "1") + "\033[0m"
    assert capsys.readouterr().err.splitlines() == [warning, warning]


def test_a_run_past_its_wall_time_is_killed_from_the_host(box, tmp_path, monkeypatch):
    # the fake container ignores TIMEOUT: it ends only when killed
    monkeypatch.setattr(bb, "KILL_GRACE", 0)
    (tmp_path / "x.cnf").write_text("p cnf 0 0\n")
    box.set(present=["ozu/a:1"], run_wait=str(tmp_path / "killed"))
    black_box = OzuBlackBox("a:1", constraints=limits(h_wall_time=1))
    black_box.run(str(tmp_path / "x.cnf"))
    assert black_box.returncode == 124
    assert ["kill", "ozu%d" % os.getpid()] in box.calls()
    assert "TIMEOUT=1" in box.commands("run")[0]
