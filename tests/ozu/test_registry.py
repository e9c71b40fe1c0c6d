"""Console messages, the registry archive and its cache, image selection."""

import io
import json
import os
import tarfile
import time
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

from ozu_helpers import ABG, make_archive

ESC = "\033"


def test_colours_and_messages(capsys):
    assert ozu.color("x", 31) == ESC + "[1;31mx" + ESC + "[0m"
    assert ozu.color("x", 33, 0) == ESC + "[0;33mx" + ESC + "[0m"
    assert ozu.color(7, 31) == ESC + "[1;31m7" + ESC + "[0m"
    assert ozu.green("y") == ozu.color("y", 32)
    ozu.info("a")
    ozu.warn("")
    ozu.warn(("t", 1))  # a tuple is shown, not unpacked
    ozu.error("b", exit=False)
    with pytest.raises(SystemExit) as stop:
        ozu.error("Docker not found.")
    assert stop.value.code == 1
    out, err = capsys.readouterr()
    assert out == ""
    assert err == (ESC + "[92m+ a" + ESC + "[0m\n" + ESC + "[1;33m! " + ESC + "[0m\n"
                   + ESC + "[1;33m! ('t', 1)" + ESC + "[0m\n"
                   + ESC + "[1;31mERROR b" + ESC + "[0m\n"
                   + ESC + "[1;31mERROR Docker not found." + ESC + "[0m\n")


# ------------------------------------------------------------------ fetching

def test_fetch_order_and_entry_keys():
    opened = []
    docs = {"index.json": ["2011", "2002", 2009, "10", "9"]}
    for e in ("2011", "2002", "2009", "10", "9"):
        docs[e + "/solvers.json"] = {"s" + e: {}}
        docs[e + "/setup.json"] = {"k": e}

    def opener(name):
        opened.append(name)
        return io.StringIO(json.dumps(docs[name]))

    registry, setup = ozu.fetch_registry(None, opener)
    assert list(registry) == ["10", "2002", 2009, "2011", "9"]
    assert list(setup) == list(registry)
    assert registry[2009] == {"s2009": {}}
    assert opened == ["index.json", "10/solvers.json", "10/setup.json", "2002/solvers.json",
                      "2002/setup.json", "2009/solvers.json", "2009/setup.json",
                      "2011/solvers.json", "2011/setup.json", "9/solvers.json",
                      "9/setup.json"]


def test_fetch_closes_the_stream_that_fails():
    streams = []

    def opener(name):
        streams.append(io.StringIO("[\"a\"]" if name == "index.json" else "{broken"))
        return streams[-1]

    with pytest.raises(json.JSONDecodeError):
        ozu.fetch_registry(None, opener)
    assert all(s.closed for s in streams)


# ------------------------------------------------------------------ the cache

class FakeResponse:
    def __init__(self, body, fail_at=None):
        self.body = body
        self.fail_at = fail_at
        self.closed = False

    def read(self):
        if self.fail_at is not None:
            raise ConnectionResetError("cut short")
        return self.body

    def close(self):
        self.closed = True


@pytest.fixture
def cache(tmp_path, monkeypatch):
    folder = tmp_path / "ozu-cache"
    monkeypatch.setattr(ozu, "cache_dir", str(folder))
    monkeypatch.setattr(ozu, "cache_file", str(folder / "list.tgz"))
    state = SimpleNamespace(downloads=0, body=make_archive(**ABG), fail=False, folder=folder,
                            file=folder / "list.tgz")

    def fake_urlopen(url):
        assert url == ozu.REGISTRY_URL
        state.downloads += 1
        return FakeResponse(state.body, fail_at=0 if state.fail else None)

    monkeypatch.setattr(ozu, "urlopen", fake_urlopen)

    def put(data, age=0.0):
        folder.mkdir(exist_ok=True)
        state.file.write_bytes(data)
        stamp = time.time() - age
        os.utime(state.file, (stamp, stamp))
    state.put = put
    return state


ARGS = SimpleNamespace(refresh_list=False)
REFRESH = SimpleNamespace(refresh_list=True)
GOOD = make_archive(**ABG)
OTHER = make_archive(["2003"], {"2003": {"zeta": {}}}, {})


@pytest.mark.parametrize("state, args, downloads", [
    ("absent", ARGS, 1),
    ("fresh", ARGS, 0),
    ("exactly 14400 s", ARGS, 0),
    ("14400.5 s", ARGS, 1),
    ("future", ARGS, 0),
    ("fresh", REFRESH, 1),
])
def test_cache_states(cache, monkeypatch, capsys, state, args, downloads):
    now = 2_000_000_000.0
    monkeypatch.setattr(ozu.time, "time", lambda: now)
    if state != "absent":
        age = {"fresh": 10, "exactly 14400 s": 14400, "14400.5 s": 14400.5,
               "future": -3600}[state]
        cache.put(OTHER, 0)
        os.utime(cache.file, (now - age, now - age))
    registry, setup = ozu.get_registry(args)
    assert cache.downloads == downloads
    assert list(registry) == (["2002", "2003"] if downloads else ["2003"])
    fetching = capsys.readouterr().err.count("+ fetching " + ozu.REGISTRY_URL)
    assert fetching == downloads


def test_forced_refresh_reads_nothing_of_args(cache):
    cache.put(GOOD)
    ozu.refresh_cache(object(), True)
    assert cache.downloads == 1


def test_record_without_refresh_list_fails_outside_a_checkout(cache):
    with pytest.raises(AttributeError):
        ozu.get_registry(SimpleNamespace())


@pytest.mark.parametrize("args, downloads", [(ARGS, 1), (REFRESH, 1)])
def test_unreadable_cache_is_downloaded_again(cache, args, downloads):
    cache.put(b"")
    registry, _ = ozu.get_registry(args)
    assert cache.downloads == downloads
    assert list(registry) == ["2002", "2003"]


@pytest.mark.parametrize("args, downloads", [(ARGS, 1), (REFRESH, 3)])
def test_archive_broken_at_the_source_ends_after_one_forced_download(cache, args, downloads):
    cache.put(b"garbage, not a tar archive")
    cache.body = b"still garbage"
    with pytest.raises(tarfile.ReadError):
        ozu.get_registry(args)
    assert cache.downloads == downloads


def test_failed_download_keeps_the_old_cache(cache):
    cache.put(GOOD, age=20000)
    before = cache.file.read_bytes()
    cache.fail = True
    with pytest.raises(ConnectionResetError):
        ozu.get_registry(ARGS)
    assert cache.file.read_bytes() == before
    assert os.listdir(cache.folder) == ["list.tgz"]


@pytest.mark.parametrize("extra, missing, error", [
    ((), "index.json", KeyError),
    ((), "2002/setup.json", KeyError),
    ((("2002/setup.json", b"{no json"),), None, json.JSONDecodeError),
])
def test_bad_archive_members_raise_without_download(cache, extra, missing, error):
    buf = io.BytesIO()
    members = {"index.json": b'["2002"]', "2002/solvers.json": b"{}",
               "2002/setup.json": b"{}"}
    members.update(dict(extra))
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, data in members.items():
            if name == missing:
                continue
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    cache.put(buf.getvalue())
    with pytest.raises(error):
        ozu.get_registry(ARGS)
    assert cache.downloads == 0


def test_member_without_data_is_an_error(cache):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        info = tarfile.TarInfo("index.json")
        info.type = tarfile.DIRTYPE
        tar.addfile(info)
    cache.put(buf.getvalue())
    with pytest.raises(KeyError):
        ozu.get_registry(ARGS)


# ------------------------------------------------------------------ selection

def ns(**fields):
    return SimpleNamespace(refresh_list=False, **fields)


@pytest.mark.parametrize("args, names", [
    (ns(pattern="*", all=False, fixme=False, unstable=False, track=None), ["alpha:2002"]),
    (ns(pattern="*", all=False, fixme=True, unstable=False, track=None), ["beta:2002"]),
    (ns(pattern="*", all=False, fixme=False, unstable=True, track=None), ["gamma:2003"]),
    (ns(pattern="*", all=False, fixme=True, unstable=True, track=None),
     ["beta:2002", "gamma:2003"]),
    (ns(pattern="*", all=True, fixme=False, unstable=False, track=None),
     ["alpha:2002", "beta:2002", "gamma:2003"]),
    (ns(pattern="beta:2002", all=False, fixme=False, unstable=False, track=None),
     ["beta:2002"]),
    (ns(pattern="beta:*", all=False, fixme=False, unstable=False, track=None), []),
    (ns(pattern="beta:*", all=True, fixme=False, unstable=False, track=None), ["beta:2002"]),
    (ns(pattern="", all=True), []),
    (ns(pattern="*", all=True, track="main"), ["gamma:2003"]),
    (ns(pattern="*", all=True, track=""), ["alpha:2002", "beta:2002", "gamma:2003"]),
    (ns(pattern="[ab]*"), ["alpha:2002", "beta:2002"]),
    (ns(pattern="ALPHA:2002"), []),
    # the black box's reduced records
    (ns(pattern="beta:2002"), ["beta:2002"]),
    (ns(all=False), ["alpha:2002"]),
    (ns(all=True), ["alpha:2002", "beta:2002", "gamma:2003"]),
    (ns(), ["alpha:2002", "beta:2002", "gamma:2003"]),
])
def test_selection(install_registry, args, names):
    install_registry(**ABG)
    repo = ozu.Repository(args)
    assert repo.names == names
    assert list(repo.images) == names
    for name in names:
        solver, entry = name.split(":")
        assert repo.images[name] == {"entry": entry, "solver": solver}


def test_pattern_none_is_a_type_error_even_with_all(install_registry):
    install_registry(**ABG)
    with pytest.raises(TypeError):
        ozu.Repository(ns(pattern=None, all=True))


@pytest.mark.parametrize("status, selected_by", [
    ("fixme", "unstable"), ("FIXME", "fixme"), ("FIXME now", "fixme"), ("ok ", "unstable"),
    ("ok", "stable"),
])
def test_status_classes(install_registry, status, selected_by):
    install_registry(["1"], {"1": {"s": {"status": status}}}, {})
    found = {kind: bool(ozu.Repository(ns(pattern="*", all=False, fixme=kind == "fixme",
                                           unstable=kind == "unstable")).names)
             for kind in ("stable", "fixme", "unstable")}
    assert found == {k: k == selected_by for k in found}


@pytest.mark.parametrize("template, name", [
    ("{SOLVER}-{ENTRY}:latest", "alpha-2002:latest"),
    ("{{x}}{SOLVER}:{ENTRY}", None),  # braces are no image-name characters
])
def test_image_name_templates(install_registry, template, name):
    install_registry(["2002"], {"2002": {"alpha": {"status": "ok"}}},
                     {"2002": {"image_name": template, "alpha": {"image_name": "other:1"}}})
    assert ozu.Repository(ns(pattern="*")).names == ([name] if name else [])


@pytest.mark.parametrize("template, error", [
    ("{OTHER}", KeyError), ("{0}", IndexError), ("{}", IndexError), ("{SOLVER", ValueError),
    ("x}", ValueError), ("{SOLVER:>99999999}", ValueError), ("{SOLVER!r}", ValueError),
    ("{SOLVER.__class__}", KeyError),
])
def test_template_errors(template, error):
    with pytest.raises(error):
        ozu._fill(template, {"SOLVER": "a", "ENTRY": "1"})


def test_non_text_template_is_an_attribute_error():
    with pytest.raises(AttributeError):
        ozu._fill(3, {})


@pytest.mark.parametrize("solver, shown", [
    ("my solver", "my solver:2002"), ("x\x1b[2J", "x\\x1b[2J:2002"),
    ("a/../../b", "a/../../b:2002"),
])
def test_invalid_name_is_left_out_of_every_selection(install_registry, capsys, solver,
                                                     shown):
    install_registry(["2002"], {"2002": {"alpha": {"status": "ok"}, solver: {}}}, {})
    for pattern in ("alpha:2002", "*", solver + ":2002"):
        repo = ozu.Repository(ns(pattern=pattern, all=True))
        assert repo.names == (["alpha:2002"] if pattern != solver + ":2002" else [])
        assert capsys.readouterr().err.splitlines() == [
            "\033[1;33m! leaving out the invalid image name '" + shown + "'\033[0m"]


@pytest.mark.parametrize("name, valid, strict", [
    ("a:b", True, True), ("a.b-c_d:1.0", True, True), ("a:b c", True, False),
    ("x:1/../../y", True, False), (":b", False, False), ("a:", False, False),
    ("a b:c", False, False), ("a", False, False),
])
def test_name_checks(name, valid, strict, capsys):
    assert bool(ozu.valid_name(name)) == valid
    if strict:
        assert ozu.docker_image(name) == "ozu/" + name
    else:
        with pytest.raises(SystemExit):
            ozu.docker_image(name)
        assert "invalid image name: '" + name + "'" in capsys.readouterr().err


def test_duplicate_names_and_image_manager(install_registry):
    install_registry(
        ["2002"],
        {"2002": {"alpha": {"status": "ok"}, "beta": {"status": "ok"}}},
        {"2002": {"builder": "generic/x", "base_from": "debian:9",
                  "beta": {"base_from": "ubuntu:18.04", "extra": 1}}})
    repo = ozu.Repository(ns(pattern="*"))
    beta = ozu.ImageManager("beta:2002", repo)
    assert list(beta.setup.items()) == [
        ("builder", "generic/x"), ("base_from", "ubuntu:18.04"),
        ("beta", {"base_from": "ubuntu:18.04", "extra": 1}), ("extra", 1)]
    assert ozu.ImageManager("alpha:2002", repo).setup["base_from"] == "debian:9"
    assert beta.solver_name == "beta:2002" and beta.status == "ok"
    assert beta.vars == {"SOLVER": "beta", "SOLVER_NAME": "beta:2002"}
    beta.registry["seen"] = True  # shared with the repository
    assert repo.registry["2002"]["beta"]["seen"] is True
    assert repo.setup["2002"]["base_from"] == "debian:9"
    with pytest.raises(KeyError):
        ozu.ImageManager("zeta:1", repo)


def test_same_name_twice(install_registry):
    install_registry(["2002"], {"2002": {"a": {"status": "ok"}, "b": {"status": "ok"}}},
                     {"2002": {"image_name": "same:1"}})
    repo = ozu.Repository(ns(pattern="*"))
    assert repo.names == ["same:1", "same:1"]
    assert repo.images == {"same:1": {"entry": "2002", "solver": "b"}}


def test_get_list_without_images(install_registry):
    install_registry(**ABG)
    with pytest.raises(SystemExit) as stop:
        ozu.get_list(ns(pattern="nothing"))
    assert stop.value.code == "No matching images!"
