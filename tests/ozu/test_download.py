"""Brace expansion, fetch-sources and the registry download, against a
loopback HTTP server."""

import os
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

from ozu_helpers import ABG, make_archive, make_checkout, run_tool


@pytest.mark.parametrize("text, result", [
    ("a{b,c}d", ["abd", "acd"]),
    ("{a,b}{c,d}", ["ac", "ad", "bc", "bd"]),
    ("x{a,{b,c}d}y", ["xay", "xbdy", "xcdy"]),
    ("{a{b,c}}", ["{ab}", "{ac}"]),
    ("{x}", ["{x}"]),
    ("a{b}c{d,e}", ["a{b}cd", "a{b}ce"]),
    ("{}", ["{}"]),
    ("a{,b}c", ["ac", "abc"]),
    ("{a,}", ["a", ""]),
    ("{a,a}", ["a", "a"]),
    ("a{b,c", ["a{b,c"]),
    ("{a,b{c,d}", ["{a,bc", "{a,bd"]),
    ("a{b{c,d}e", ["a{bce", "a{bde"]),
    ("a{b,c}}", ["ab}", "ac}"]),
    ("a}b,c", ["a}b,c"]),
    ("a\\{b,c}", ["a\\{b,c}"]),
    ("{a\\,b,c}", ["a\\,b", "c"]),
    ("ab{c,d\\}e}f", ["abcf", "abd\\}ef"]),
    ("a\\", ["a\\"]),
    ("", [""]),
])
def test_brace_expand(text, result):
    assert ozu.brace_expand(text) == result


def test_groups_never_share_a_list():
    first = ozu.getgroup("a,b}", 1)
    second = ozu.getgroup("c}", 1)
    assert first[0] == ["a", "b"] and second[0] == ["{c}"]


@pytest.fixture
def sources(tmp_path, monkeypatch, http_server):
    def make(download_url, solver="abc", entry="2020", extra_setup=None):
        setup = {entry: {"download_url": download_url}}
        setup[entry].update(extra_setup or {})
        root = make_checkout(tmp_path / "checkout", [entry],
                             {entry: {solver: {"status": "ok"}}}, setup)
        monkeypatch.chdir(root)
        monkeypatch.setattr(ozu, "IN_REPOSITORY", True)
        return root
    return make


def fetch_args(out, **fields):
    base = dict(pattern="*", output_dir=str(out), overwrite=False, subdir_entry=False)
    base.update(fields)
    return SimpleNamespace(**base)


def test_one_file_per_address(sources, http_server, tmp_path, capsys):
    http_server.routes.update({
        "/abc-1.tar.gz": (200, {}, b"one"), "/abc-2.tar.gz": (200, {}, b"two"),
        "/x/pkg.tar.gz?raw=1": (200, {}, b"pkg"),
        "/cd": (200, {"Content-Disposition": 'attachment; filename="src.tgz"'}, b"cd"),
        "/evil1": (200, {"Content-Disposition": 'attachment; filename="../../evil"'}, b"e1"),
        "/evil2": (200, {"Content-Disposition": "attachment; FILENAME=/tmp/evil2"}, b"e2"),
        "/q?a=b/c.tgz": (200, {}, b"q"),
    })
    url = http_server.url
    sources("%s/{SOLVER}-{{1,2}}.tar.gz" % url)
    out = tmp_path / "out"
    ozu.download_src(fetch_args(out))
    assert sorted(os.listdir(out)) == ["abc-1.tar.gz", "abc-2.tar.gz"]
    assert (out / "abc-2.tar.gz").read_bytes() == b"two"
    mask = os.umask(0)
    os.umask(mask)
    assert os.stat(out / "abc-2.tar.gz").st_mode & 0o777 == 0o666 & ~mask
    assert capsys.readouterr().out == (
        "abc:2020: downloading to %s/abc-1.tar.gz...%s\n" % (out, ozu.green("ok"))
        + "abc:2020: downloading to %s/abc-2.tar.gz...%s\n" % (out, ozu.green("ok")))

    sources("%s/{{x/pkg.tar.gz?raw=1,cd,evil1,evil2,q?a=b/c.tgz}}" % url)
    ozu.download_src(fetch_args(out))
    assert (out / "pkg.tar.gz").read_bytes() == b"pkg"
    assert (out / "src.tgz").read_bytes() == b"cd"
    assert (out / "evil").read_bytes() == b"e1"
    assert (out / "evil2").read_bytes() == b"e2"
    assert (out / "c.tgz").read_bytes() == b"q"
    assert not (tmp_path / "evil").exists()


def test_errors_are_reported_and_the_run_goes_on(sources, http_server, tmp_path, capsys):
    http_server.routes.update({
        "/ok.tgz": (200, {}, b"fine"),
        "/nofile": (200, {"Content-Disposition": "attachment"}, b"x"),
    })
    sources("%s/{{missing.tgz,nofile,ok.tgz}}" % http_server.url, extra_setup=None)
    out = tmp_path / "out"
    ozu.download_src(fetch_args(out, subdir_entry=True))
    err = capsys.readouterr().err
    assert "abc:2020: error while downloading %s/missing.tgz (HTTP Error 404" \
        % http_server.url in err
    assert "abc:2020: error while downloading %s/nofile (<class 'ValueError'>" \
        % http_server.url in err
    assert (out / "2020" / "ok.tgz").read_bytes() == b"fine"


def test_a_reason_phrase_cannot_drive_the_terminal(sources, http_server, tmp_path, capsys):
    http_server.routes["/x.tgz"] = ((403, "\x1b]0;owned\x07\x1b[2J\x9b31m"), {}, b"")
    sources("%s/x.tgz" % http_server.url)
    ozu.download_src(fetch_args(tmp_path / "out"))
    err = capsys.readouterr().err
    assert "HTTP Error 403: \\x1b]0;owned\\x07\\x1b[2J\\x9b31m" in err
    # only the tool's own colour codes are left
    assert not any(c in err.replace("\033[1;31m", "").replace("\033[0m", "")
                   for c in "\x07\x1b\x9b")


def test_existing_destinations(sources, http_server, tmp_path, capsys):
    http_server.routes["/a.tgz"] = (200, {}, b"new")
    http_server.routes["/cut.tgz"] = (200, {"Content-Length": "100"}, b"short")
    sources("%s/{{a.tgz,cut.tgz}}" % http_server.url)
    out = tmp_path / "out"
    out.mkdir()
    (out / "a.tgz").write_bytes(b"old")
    os.chmod(out / "a.tgz", 0o640)
    (out / "cut.tgz").write_bytes(b"good old file")
    with pytest.raises(SystemExit) as stop:
        ozu.download_src(fetch_args(out))
    assert stop.value.code == 1
    out_text, err = capsys.readouterr()
    assert "abc:2020: %s/a.tgz already exists. Use --overwrite option to overwrite it" \
        % out in err
    assert out_text == ""  # the guard comes before the progress line
    ozu.download_src(fetch_args(out, overwrite=True))
    assert (out / "a.tgz").read_bytes() == b"new"
    assert os.stat(out / "a.tgz").st_mode & 0o777 == 0o640  # as an overwrite keeps it
    # a body cut short never replaces the good file
    assert (out / "cut.tgz").read_bytes() == b"good old file"
    assert "error while downloading %s/cut.tgz" % http_server.url in capsys.readouterr().err
    assert sorted(os.listdir(out)) == ["a.tgz", "cut.tgz"]


def test_trailing_slash_names_the_folder(sources, http_server, tmp_path, capsys):
    http_server.routes["/dir/"] = (200, {}, b"x")
    sources("%s/dir/" % http_server.url)
    out = tmp_path / "out"
    with pytest.raises(SystemExit):
        ozu.download_src(fetch_args(out))
    ozu.download_src(fetch_args(out, overwrite=True))
    assert "error while downloading" in capsys.readouterr().err
    assert os.listdir(out) == []


def test_registry_download_from_a_server(http_server, tmp_path):
    archive = make_archive(**ABG)
    http_server.routes["/docker-images/releases/download/list/list.tgz"] = (200, {}, archive)
    url = http_server.url + "/docker-images/releases/download/list/list.tgz"
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "xdg"), OZU_REGISTRY_URL=url,
               no_proxy="*")
    first = run_tool(["list"], env=env)
    assert first.returncode == 0, first.stderr
    assert first.stdout == "alpha:2002\n"
    assert "+ fetching " + url in first.stderr
    assert (tmp_path / "xdg" / "ozu" / "list.tgz").read_bytes() == archive
    second = run_tool(["list", "--all"], env=env)
    assert "fetching" not in second.stderr
    assert second.stdout == "alpha:2002\nbeta:2002\ngamma:2003\n"
    refreshed = run_tool(["--refresh-list", "list"], env=env)
    assert "fetching" in refreshed.stderr
    assert len(http_server.hits) == 2
