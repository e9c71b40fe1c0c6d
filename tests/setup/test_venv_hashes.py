"""The main venv's set-up installs nothing whose hash it was not given: the
real scripts/setup.sh runs offline in a scratch copy of the tree, against
small local wheels, with a venv of its own; and the hashed file that the
real set-up installs names every package the pins pull in."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tomllib
import zipfile
from importlib.metadata import distribution
from pathlib import Path

import pytest
from packaging.requirements import Requirement
from packaging.utils import canonicalize_name

REPO = Path(__file__).resolve().parents[2]


def wheel(folder, name, files=None):
    path = folder / (name + "-1.0-py3-none-any.whl")
    info = name + "-1.0.dist-info/"
    files = dict(files or {name + ".py": ""})
    files[info + "METADATA"] = "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n"
    files[info + "WHEEL"] = "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    files[info + "RECORD"] = "".join(f + ",,\n" for f in files) + info + "RECORD,,\n"
    with zipfile.ZipFile(path, "w") as archive:
        for member, text in files.items():
            archive.writestr(member, text)
    return "--hash=sha256:" + hashlib.sha256(path.read_bytes()).hexdigest()


# The scratch tree's own project builds with a backend it carries, so the
# build step needs nothing from outside either.
BACKEND = '''
import zipfile, os
def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = "scratchproject-1.0-py3-none-any.whl"
    info = "scratchproject-1.0.dist-info/"
    files = {"scratchproject.py": "",
             info + "METADATA": "Metadata-Version: 2.1\\nName: scratchproject\\nVersion: 1.0\\n",
             info + "WHEEL": "Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n"}
    files[info + "RECORD"] = "".join(f + ",,\\n" for f in files) + info + "RECORD,,\\n"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w") as archive:
        for member, text in files.items():
            archive.writestr(member, text)
    return name
'''
PYPROJECT = '[build-system]\nrequires = []\nbuild-backend = "backend"\nbackend-path = ["."]\n'

# Every system package counts as installed: the package step asks apt nothing.
DPKG = "#!/bin/sh\nexit 0\n"

WRONG = "--hash=sha256:" + "0" * 64


@pytest.fixture
def setup_tree(tmp_path):
    """A scratch tree holding the real set-up scripts, its own project, and
    requirement files naming local wheels: a build tool, two packages."""
    wheels = tmp_path / "wheels"
    wheels.mkdir()
    hashes = {name: wheel(wheels, name) for name in ("buildtool", "libone", "libtwo")}
    tree = tmp_path / "tree"
    (tree / "scripts").mkdir(parents=True)
    for script in ("setup.sh", "setup-packages.sh"):
        shutil.copy(REPO / "scripts" / script, tree / "scripts")
    (tree / "pyproject.toml").write_text(PYPROJECT)
    (tree / "backend.py").write_text(BACKEND)
    fakes = tmp_path / "bin"
    fakes.mkdir()
    (fakes / "dpkg").write_text(DPKG)
    (fakes / "dpkg").chmod(0o755)

    def run(build=None, lock=None):
        (tree / "requirements-build.txt").write_text(
            build or "buildtool==1.0 \\\n    " + hashes["buildtool"] + "\n")
        (tree / "requirements-lock.txt").write_text(lock or (
            "# the pins\nlibone==1.0 \\\n    " + hashes["libone"]
            + "\nlibtwo==1.0 \\\n    " + hashes["libtwo"] + "\n    # via libone\n"))
        env = dict(os.environ, PATH=str(fakes) + os.pathsep + os.environ["PATH"], PYTHON=sys.executable,
                   PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_FIND_LINKS=str(wheels),
                   PIP_DISABLE_PIP_VERSION_CHECK="1")
        done = subprocess.run(["bash", str(tree / "scripts" / "setup.sh")], env=env, capture_output=True,
                              text=True, timeout=240)
        listed = subprocess.run([str(tree / ".venv" / "bin" / "python"), "-m", "pip", "list",
                                 "--format=freeze"], capture_output=True, text=True, timeout=120,
                                env=dict(env, PIP_NO_INDEX="1"))
        installed = {line.split("==")[0] for line in listed.stdout.splitlines()}
        return done, installed & {"buildtool", "libone", "libtwo", "scratchproject"}

    return hashes, run


def test_matching_hashes_install_everything_and_build_the_project(setup_tree):
    _, run = setup_tree
    done, installed = run()
    assert done.returncode == 0, done.stderr
    assert installed == {"buildtool", "libone", "libtwo", "scratchproject"}


NOT_HASHED = [
    ("a wrong hash", lambda h: dict(lock="libone==1.0 \\\n    " + h["libone"] + "\nlibtwo==1.0 \\\n    " + WRONG
                                    + "\n"),
     "THESE PACKAGES DO NOT MATCH THE HASHES", "libtwo==1.0", {"buildtool"}),
    ("a wrong build tool hash", lambda h: dict(build="buildtool==1.0 \\\n    " + WRONG + "\n"),
     "THESE PACKAGES DO NOT MATCH THE HASHES", "buildtool==1.0", set()),
    ("a package without a hash", lambda h: dict(lock="libone==1.0 \\\n    " + h["libone"] + "\nlibtwo==1.0\n"),
     "Hashes are required in --require-hashes mode", "libtwo==1.0", {"buildtool"}),
    # with no hash in the file at all, only --require-hashes asks for them
    ("no package hashed", lambda h: dict(lock="libone==1.0\nlibtwo==1.0\n"),
     "Hashes are required in --require-hashes mode", "libone==1.0", {"buildtool"}),
    ("an unpinned package", lambda h: dict(lock="libone==1.0 \\\n    " + h["libone"] + "\nlibtwo \\\n    "
                                           + h["libtwo"] + "\n"),
     "all requirements must have their versions pinned with ==", "libtwo from", {"buildtool"}),
]


@pytest.mark.parametrize("case, files, message, name, installed", NOT_HASHED, ids=[c[0] for c in NOT_HASHED])
def test_what_is_not_hashed_fails_the_setup_before_the_build(setup_tree, case, files, message, name, installed):
    hashes, run = setup_tree
    done, found = run(**files(hashes))
    assert done.returncode != 0
    assert message in done.stderr and "\n    " + name in done.stderr, done.stderr
    # nothing of the failing file came in, and the project was never built
    assert found == installed


def entries(path):
    """The pins of a requirement file: {name: (version, hashes)}."""
    text = Path(path).read_text().replace("\\\n", " ")
    pins = {}
    for line in text.splitlines():
        line = re.sub(r"(^|\s)#.*", "", line).strip()
        if not line:
            continue
        pin = re.match(r"([A-Za-z0-9_.-]+)==(\S+)", line)
        assert pin, line
        pins[canonicalize_name(pin.group(1))] = (pin.group(2), re.findall(r"--hash=sha256:([0-9a-f]{64})", line))
    return pins


def test_the_hashed_files_pin_every_package_the_pins_pull_in():
    lock = entries(REPO / "requirements-lock.txt")
    build = entries(REPO / "requirements-build.txt")
    every = {**lock, **build}
    assert all(hashes for _, hashes in every.values()), every
    # the hand-kept pins and the package's own agree with the hashed file
    direct = {**entries(REPO / "requirements.txt"), **entries(REPO / "requirements-dev.txt")}
    assert {name: lock[name][0] for name in direct} == {name: pin for name, (pin, _) in direct.items()}
    project = tomllib.loads((REPO / "pyproject.toml").read_text())
    runtime = {canonicalize_name(Requirement(r).name): str(Requirement(r).specifier)
               for r in project["project"]["dependencies"]}
    assert runtime == {name: "==" + pin for name, (pin, _) in entries(REPO / "requirements.txt").items()}
    for r in project["build-system"]["requires"]:
        assert str(Requirement(r).specifier) == "==" + lock[canonicalize_name(Requirement(r).name)][0]
    # every package the pins pull in is pinned as well: the set-up installs
    # without resolving dependencies, so this venv shows what they need
    for name, (pin, _) in every.items():
        dist = distribution(name)
        assert dist.version == pin, name
        for text in dist.requires or ():
            need = Requirement(text)
            if need.marker is not None and not need.marker.evaluate({"extra": ""}):
                continue
            held = every.get(canonicalize_name(need.name))
            assert held and need.specifier.contains(held[0], prereleases=True), (name, text)
