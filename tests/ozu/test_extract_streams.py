"""Extraction of crafted tar streams: what would write through a link or
outside solvers/ is refused whatever the interpreter's own tar filter lets
through, and honest streams with inner links still extract."""

import io
import itertools
import os
import subprocess
import sys
import tarfile
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

# A chain of nested long-named folders and links to them, a link through the
# chain, and a file below that link: resolved on disk the path grows past
# PATH_MAX, and the interpreter's data filter (3.11.7 among others) gives up
# checking and accepts it.
LONG = "d" * 247
STEPS = "abcdefghijklmnop"


def long_chain_escape():
    members = [("solvers", "dir", "")]
    path = "solvers"
    for step in STEPS:
        members += [(path + "/" + LONG, "dir", ""), (path + "/" + step, "symlink", LONG)]
        path += "/" + LONG
    through = "/".join(STEPS) + "/" + "l" * 254
    members.append(("solvers/" + through, "symlink", "../" * len(STEPS)))
    # from solvers/: up to the extraction folder, the output folder, then
    # the folder beside it
    members.append(("solvers/escape", "symlink", through + "/../../../victim"))
    members.append(("solvers/escape/planted", "file", "owned"))
    return members


def deep_folders(count):
    path, members = "solvers", [("solvers", "dir", "")]
    for i in range(count):
        path += "/" + "%03d" % i + "x" * 197
        members.append((path, "dir", ""))
    return members + [(path + "/f", "file", "x")]


HOSTILE = {
    "long-chain-escape": (long_chain_escape(), "below a link"),
    "link-to-parent": ([("solvers", "dir", ""), ("solvers/up", "symlink", ".."),
                        ("solvers/up/victim/planted", "file", "owned")], "leaving solvers/"),
    # each link stays inside when read alone; followed one through the other,
    # the second lands in the output folder
    "link-through-link": ([("solvers", "dir", ""), ("solvers/d", "dir", ""),
                           ("solvers/d/a", "symlink", ".."),
                           ("solvers/d/x", "symlink", "a/..")], "leaving solvers/"),
    "absolute-link": ([("solvers", "dir", ""), ("solvers/l", "symlink", "/tmp")],
                      "leaving solvers/"),
    "hard-link-outside": ([("solvers", "dir", ""),
                           ("solvers/h", "hardlink", "../victim/secret")], "hard link"),
    "hard-link-absolute": ([("solvers", "dir", ""), ("solvers/h", "hardlink", "/etc/passwd")],
                           "hard link"),
    "hard-link-forward": ([("solvers", "dir", ""), ("solvers/h", "hardlink", "solvers/later"),
                           ("solvers/later", "file", "x")], "hard link"),
    "below-an-inner-link": ([("solvers", "dir", ""), ("solvers/sub", "dir", ""),
                             ("solvers/l", "symlink", "sub"),
                             ("solvers/l/x", "file", "x")], "below a link"),
    "write-through-own-link": ([("solvers", "dir", ""), ("solvers/f", "file", "x"),
                                ("solvers/l", "symlink", "f"), ("solvers/l", "file", "y")],
                               "given twice"),
    "solvers-is-a-link": ([("solvers", "symlink", "/")], "no folder"),
    "outside-solvers": ([("solvers", "dir", ""), ("other/x", "file", "x")], "outside solvers/"),
    "dot-dot-name": ([("solvers", "dir", ""), ("solvers/../victim/planted", "file", "x")],
                     "outside solvers/"),
    "over-long-name": ([("solvers", "dir", ""), ("solvers/" + "n" * 256, "file", "x")],
                       "over-long"),
    "over-long-path": (deep_folders(21), "over-long"),
    "over-long-target": ([("solvers", "dir", ""), ("solvers/l", "symlink", "./" * 2100)],
                         "over-long"),
    "fifo": ([("solvers", "dir", ""), ("solvers/p", "fifo", "")], "special file"),
}


# Members that lead outside only together: each is accepted alone, and in
# some order each link is judged against a tree that a later member changes
# (a folder on its way becomes a link).  Every order of each set is tried.
# The extraction folder lies in out/, beside victim/: three steps above
# solvers/ is the area itself.
TOGETHER = {
    "through-a-later-link": [("solvers/evil", "symlink", "d/d/d/../../../victim/secret"),
                             ("solvers/d", "symlink", ".")],
    "through-a-later-inner-link": [
        ("solvers/d", "dir", ""), ("solvers/d/e", "symlink", ".."),
        ("solvers/evil", "symlink", "d/e/d/e/d/../../../../victim/secret")],
    "through-a-later-chain": [("solvers/evil", "symlink", "a/a/a/../../../victim/secret"),
                              ("solvers/a", "symlink", "b"), ("solvers/b", "symlink", ".")],
    "member-below-a-later-link": [("solvers/up", "symlink", "d/d/d/../../.."),
                                  ("solvers/d", "symlink", "."),
                                  ("solvers/up/victim/planted", "file", "owned")],
}


# Links that each stay inside when read alone; pairs and triples of them, in
# every order, are tried against where they really lead once all are made.
POOL = [("solvers/evil", "d/d/d/../../../victim/secret"), ("solvers/d", "."),
        ("solvers/up", "d/.."), ("solvers/b", "up/victim")]


def leads_outside(links, scratch):
    """Whether one of ``links``, all made with nothing in between, leads
    outside solvers/ (three folders deep in ``scratch``)."""
    root = scratch / "x" / "y" / "z" / "solvers"
    root.mkdir(parents=True)
    for name, target in links:
        os.symlink(target, scratch / "x" / "y" / "z" / name)
    return any(os.path.commonpath([root, os.path.realpath(scratch / "x" / "y" / "z" / name)])
               != str(root) for name, _ in links)


def pool_orders():
    for size in (2, 3):
        for links in itertools.combinations(range(len(POOL)), size):
            for order in itertools.permutations(links):
                yield pytest.param([POOL[i] for i in order], id="".join(map(str, order)))


def every_order(sets):
    for name, members in sets.items():
        for order in itertools.permutations(range(len(members))):
            yield pytest.param([("solvers", "dir", "")] + [members[i] for i in order],
                               id=name + "-" + "".join(map(str, order)))


def stream(members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, kind, value in members:
            info = tarfile.TarInfo(name)
            data = None
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            elif kind == "file":
                data = value.encode()
                info.size, info.mode = len(data), 0o644
            elif kind in ("symlink", "hardlink"):
                info.type = tarfile.SYMTYPE if kind == "symlink" else tarfile.LNKTYPE
                info.linkname, info.mode = value, 0o777
            elif kind == "fifo":
                info.type, info.mode = tarfile.FIFOTYPE, 0o644
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    return buf.getvalue()


@pytest.fixture(params=["data-filter", "fallback", "first-fence-alone"])
def fence(request, monkeypatch):
    """The second fence as the interpreter has it, the fallback of older
    interpreters, or one that lets everything through."""
    if request.param == "fallback":
        monkeypatch.delattr(tarfile, "data_filter", raising=False)
    elif request.param == "first-fence-alone":
        if not hasattr(tarfile, "fully_trusted_filter"):
            pytest.skip("this interpreter's tarfile has no extraction filters")
        monkeypatch.setattr(tarfile, "data_filter", tarfile.fully_trusted_filter)
    return request.param


@pytest.fixture
def area(tmp_path, install_registry, fake_docker):
    """An image a:1 whose extraction writes a stream the test sets; the output
    folder area/out with the folder area/victim beside it."""
    install_registry(["1"], {"1": {"a": {"status": "ok"}}}, {})
    root = tmp_path / "area"
    (root / "out").mkdir(parents=True)
    (root / "victim").mkdir()
    (root / "victim" / "secret").write_text("secret")

    def feed(members):
        path = tmp_path / "stream.tar"
        path.write_bytes(stream(members))
        fake_docker.set(present=["ozu/a:1"], tar_file=str(path))
    return SimpleNamespace(root=root, out=root / "out", feed=feed, fake=fake_docker)


def extract_args(out):
    return SimpleNamespace(pattern="a:1", pull=False, output_dir=str(out), refresh_list=False)


def tree(path):
    return sorted(os.path.relpath(os.path.join(d, f), path)
                  for d, dirs, files in os.walk(path) for f in dirs + files)


@pytest.mark.parametrize("members, why", HOSTILE.values(), ids=HOSTILE.keys())
def test_hostile_streams_write_nothing(area, fence, members, why):
    area.feed(members)
    with pytest.raises(ozu.ExtractionRefused, match=why):
        ozu.extract(extract_args(area.out))
    assert tree(area.root) == ["out", "victim", "victim/secret"]
    assert (area.root / "victim" / "secret").read_text() == "secret"


@pytest.mark.parametrize("members", every_order(TOGETHER))
def test_links_that_escape_together_are_refused_in_every_order(area, fence, members):
    area.feed(members)
    with pytest.raises(ozu.ExtractionRefused):
        ozu.extract(extract_args(area.out))
    assert tree(area.root) == ["out", "victim", "victim/secret"]


@pytest.mark.parametrize("links", pool_orders())
def test_pairs_and_triples_of_links_in_every_order(area, fence, tmp_path, links):
    outside = leads_outside(links, tmp_path / "scratch")
    area.feed([("solvers", "dir", "")] + [(name, "symlink", target) for name, target in links])
    try:
        ozu.extract(extract_args(area.out))
    except ozu.ExtractionRefused:
        assert tree(area.out) == []
    else:
        assert not outside
        assert outside_links(area.out) == []
    assert tree(area.root) in (["out", "victim", "victim/secret"],
                               ["out", "out/a-1"] + ["out/a-1/" + name[8:] for name, _ in
                                                     sorted(links)] + ["victim", "victim/secret"])


@pytest.mark.parametrize("members", every_order(
    {name: members for name, members in TOGETHER.items() if "member" not in name}))
def test_the_finished_tree_is_judged_on_disk(area, fence, members, monkeypatch):
    # With the first fence gone, a link that the interpreter's filter lets
    # through is still stopped before the tree is put in place (a write
    # through a link, done during the extraction, only the first fence stops)
    monkeypatch.setattr(ozu._SolversGuard, "__call__", lambda self, member: member)
    area.feed(members)
    try:
        ozu.extract(extract_args(area.out))
    except (ozu.ExtractionRefused, tarfile.TarError, OSError):
        assert tree(area.out) == []
    assert tree(area.root / "victim") == ["secret"]
    assert (area.root / "victim" / "secret").read_text() == "secret"
    # what tar itself made of the stream may be put in place, harmless
    assert outside_links(area.out) == []


def outside_links(root):
    root = os.path.realpath(root)
    return [os.path.join(d, f) for d, dirs, files in os.walk(root) for f in dirs + files
            if os.path.islink(os.path.join(d, f))
            and os.path.commonpath([root, os.path.realpath(os.path.join(d, f))]) != root]


HONEST_CHAIN = {"chain": [("solvers/lib/libx.so.1", "file", "library"),
                          ("solvers/lib/libx.so", "symlink", "libx.so.1"),
                          ("solvers/bin/x", "symlink", "../lib/libx.so")]}


@pytest.mark.parametrize("members", every_order(HONEST_CHAIN))
def test_a_chain_of_inner_links_extracts_in_every_order(area, fence, members):
    area.feed(members)
    ozu.extract(extract_args(area.out))
    assert (area.out / "a-1" / "bin" / "x").read_text() == "library"
    assert outside_links(area.out / "a-1") == []


def test_honest_stream_with_inner_links_extracts(area, fence):
    area.feed([
        ("solvers", "dir", ""), ("solvers/lib", "dir", ""),
        ("solvers/lib/libx.so", "file", "library"), ("solvers/bin", "dir", ""),
        ("solvers/bin/x", "symlink", "../lib/libx.so"),
        ("solvers/bin/y", "hardlink", "solvers/lib/libx.so"),
        ("solvers/cur", "symlink", "bin"), ("solvers/run", "symlink", "cur/x"),
        ("solvers/here", "symlink", "."), ("solvers/deep/er/f", "file", "implicit folders"),
        ("solvers/deep", "dir", ""),
    ])
    ozu.extract(extract_args(area.out))
    dest = area.out / "a-1"
    assert tree(area.out) == ["a-1", "a-1/bin", "a-1/bin/x", "a-1/bin/y", "a-1/cur",
                              "a-1/deep", "a-1/deep/er", "a-1/deep/er/f", "a-1/here",
                              "a-1/lib", "a-1/lib/libx.so", "a-1/run"]
    assert [os.readlink(dest / n) for n in ("bin/x", "cur", "run", "here")] == \
        ["../lib/libx.so", "bin", "cur/x", "."]
    assert (dest / "run").read_text() == "library"
    assert os.path.samefile(dest / "bin" / "y", dest / "lib" / "libx.so")
    assert outside_links(dest) == []
    assert tree(area.root / "victim") == ["secret"]


def test_the_program_reports_a_refused_stream_in_one_line(area, tmp_path):
    # the group "docker" decides the client's prefix: the fake sudo serves
    # both answers
    area.fake.with_sudo()
    area.feed(HOSTILE["long-chain-escape"][0])
    xdg = tmp_path / "xdg" / "ozu"
    xdg.mkdir(parents=True)
    (xdg / "list.tgz").write_bytes((tmp_path / "cache" / "list.tgz").read_bytes())
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "xdg"))
    env.pop("BRANTLE_DEBUG", None)
    done = subprocess.run([sys.executable, "-m", "brantle.blackbox.ozu", "extract", "a:1",
                           str(area.out)], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 1
    lines = done.stderr.splitlines()
    assert lines[-1].startswith("error: archive member below a link: 'solvers/")
    assert "Traceback" not in done.stderr
    assert tree(area.root) == ["out", "victim", "victim/secret"]
