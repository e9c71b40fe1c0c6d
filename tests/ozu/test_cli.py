"""The command line, list and info."""

import os
import sys

import pytest

from brantle.blackbox import ozu

from ozu_helpers import ABG, cache_env, make_archive, make_checkout, run_tool

ESC = "\033"


def main(monkeypatch, *argv):
    monkeypatch.setattr(sys, "argv", ["ozu", *argv])
    return ozu.main()


@pytest.fixture
def archive_env(tmp_path):
    return cache_env(tmp_path, make_archive(**ABG))


def test_program_exit_statuses(archive_env, tmp_path):
    assert run_tool([], env=archive_env).returncode == 0
    helped = run_tool([], env=archive_env)
    assert "Helper script for managing VUR Ozuvevur Docker images" in helped.stdout
    assert "Version:   1.2.1-dev" in helped.stdout
    version = run_tool(["--refresh", "version"], env=archive_env)  # a prefix
    assert (version.returncode, version.stdout) == (0, "1.2.1-dev\n")
    assert run_tool(["list", "--pretend"], env=archive_env).returncode == 2
    assert run_tool(["info"], env=archive_env).returncode == 2
    assert run_tool(["build", "x"], env=archive_env).returncode == 2  # checkout only
    listed = run_tool(["--pretend", "list"], env=archive_env)
    assert (listed.returncode, listed.stdout) == (0, "alpha:2002\n")
    empty = run_tool(["list", "nothing*"], env=archive_env)
    assert (empty.returncode, empty.stderr) == (1, "No matching images!\n")


@pytest.mark.parametrize("argv, expected", [
    (["list"], {"pattern": "*", "all": False, "track": None}),
    (["mrproper"], {"pattern": None}),
    (["run-raw", "p", "-x", "y"], {"args": ["-x", "y"], "pattern": "p"}),
    (["run-raw", "p"], {"args": []}),
    (["run", "-v", "a:/b", "-v", "c:/d", "p", "f.cnf"],
     {"volume": ["a:/b", "c:/d"], "env": None, "proof": None, "timeout": 3600}),
    (["run", "--timeout", "10", "--fail", "p", "f.cnf", "f.proof"],
     {"timeout": 10, "fail_if_timeout": True, "proof": "f.proof"}),
    (["version"], {"refresh_list": False, "pretend": False}),
])
def test_parsed_records(monkeypatch, argv, expected):
    seen = {}
    handler_names = {"list": "print_list", "mrproper": "mrproper", "run-raw": "runraw_images",
                     "run": "run_images", "version": "print_version"}
    monkeypatch.setattr(ozu, handler_names[argv[0]], lambda args: seen.update(vars(args)))
    main(monkeypatch, *argv)
    assert {k: seen[k] for k in expected} == expected


def test_version_record_holds_only_the_globals(monkeypatch):
    seen = {}
    monkeypatch.setattr(ozu, "print_version", lambda args: seen.update(vars(args)))
    main(monkeypatch, "version")
    assert set(seen) == {"refresh_list", "pretend", "func"}


def test_usage_errors(monkeypatch, capsys):
    for argv in (["run", "--timeout", "ten", "p", "f"], ["fetch-sources", "p", "o"],
                 ["run", "--t", "1", "p", "f"]):
        with pytest.raises(SystemExit) as stop:
            main(monkeypatch, *argv)
        assert stop.value.code == 2


def test_two_mains_keep_one_docker_option_each(monkeypatch):
    for _ in range(2):
        monkeypatch.setattr(ozu, "run_images", lambda args: None)
        main(monkeypatch, "run", "p", "f.cnf")
    assert ozu._docker_opts == ["volume", "env"]


def test_list_and_info(install_registry, monkeypatch, capsys):
    install_registry(
        ["2002"],
        {"2002": {"alpha": {"name": "Alpha", "version": "1.0", "call": "alpha",
                            "args": ["FILECNF"], "gz": True, "status": "ok"},
                  "beta": {"status": "FIXME crash", "call": "b", "args": ["x"],
                           "argsproof": ["x", "p"], "tracks": ["main", "parallel"],
                           "time2x": None, "base_from": "ignored"},
                  "gamma": {}}},
        {"2002": {"base_from": "debian:9", "builder_base": "debian:9",
                  "builder": "only-in-setup",
                  "beta": {"builder_base": "ubuntu:18.04", "base_from": "{SOLVER}:9"}}})
    main(monkeypatch, "info", "*")
    out = capsys.readouterr().out
    assert out == "".join([
        "ozu/" + ESC + "[1;32malpha:2002" + ESC + "[0m\n", "-" * 83 + "\n",
        "Name:        Alpha\n",
        "Version:     1.0\n",
        "Environment: debian:9 (same as build)\n",
        "Call:        alpha FILECNF\n",
        "Gzip input:  True\n",
        "Status:      ok\n",
        "\n",
        "ozu/" + ESC + "[1;31mbeta:2002" + ESC + "[0m\n", "-" * 84 + "\n",
        "Environment:  beta:9 (build: ubuntu:18.04)\n",
        "Call:         b x\n",
        "Call (proof): b x p\n",
        "Time2X:       None\n",
        "Tracks:       main, parallel\n",
        "Status:       FIXME crash\n",
        "\n",
        "ozu/" + ESC + "[1;33mgamma:2002" + ESC + "[0m\n", "-" * 83 + "\n",
        "Environment: debian:9 (same as build)\n",
        "\n",
    ])
    main(monkeypatch, "list", "--all")
    assert capsys.readouterr().out == "alpha:2002\nbeta:2002\ngamma:2002\n"


def test_info_wraps_and_keeps_urls_whole(install_registry, monkeypatch, capsys):
    words = " ".join(["word%02d" % i for i in range(25)])  # 174 characters
    url = "http://example.invalid/" + "x" * 130
    install_registry(["1"], {"1": {"s": {"comment": words + "\n\nsecond paragraph",
                                         "download_url": url}}}, {})
    main(monkeypatch, "info", "s:1")
    lines = capsys.readouterr().out.splitlines()
    assert lines[2] == "Download URL: " + url
    comment = lines[3:-1]
    assert comment[0].startswith("Comment:      word00")
    assert all(line.startswith(" " * 14) for line in comment[1:])
    assert all(len(line) - 14 <= 70 for line in comment)
    assert comment[-1] == " " * 14 + "second paragraph"
    assert " ".join(line[14:] for line in comment[:-1]) == words


def test_info_escapes_control_characters_of_the_registry(install_registry, monkeypatch,
                                                        capsys):
    install_registry(["1", "2"], {
        "1": {"s": {"status": "ok", "name": "S\x1b]0;title\x07", "key\x1b[31m": "v",
                    "download_url": "http://x.invalid/\x9b31m\nnext",
                    "comment": "one\x1b[2J\ttwo\nthree"}},
        "2": {"x": {"status": "ok"}}}, {"2": {"image_name": "{SOLVER}:2\x1b[8m"}})
    main(monkeypatch, "info", "*")
    out, err = capsys.readouterr()
    assert out.splitlines()[2:] == [
        "Name:         S\\x1b]0;title\\x07",
        "Key\\x1b[31M:  v",
        "Download URL: http://x.invalid/\\x9b31m",
        "next",
        "Status:       ok",
        "Comment:      one\\x1b[2J      two",
        " " * 14 + "three",
        "",
    ]
    assert out.count(ESC) == 2  # the heading's colour, and only one heading
    assert "leaving out the invalid image name 'x:2\\x1b[8m'" in err


def test_info_of_nothing_prints_nothing(install_registry, monkeypatch, capsys):
    install_registry(**ABG)
    main(monkeypatch, "info", "zeta:*")
    assert capsys.readouterr().out == ""


def test_checkout_hand_over(tmp_path):
    checkout = make_checkout(tmp_path / "repo", ["2002"],
                             {"2002": {"alpha": {"status": "ok"}}}, {})
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "no-cache"))
    listed = run_tool(["list"], cwd=checkout, env=env)
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout == "alpha:2002\n"
    assert listed.stderr.count("using " + str(checkout / "ozu.py")) == 1
    assert not (tmp_path / "no-cache").exists()  # a checkout needs no cache
    helped = run_tool(["--help"], cwd=checkout, env=env)
    commands = helped.stdout[helped.stdout.index("{"):helped.stdout.index("}")]
    assert commands == ("{list,info,run,run-raw,shell,extract,mrproper,build,test,push,"
                        "image-deps,fetch-sources,version")


def test_checkout_ozu_py_linking_to_this_module_still_hands_over(tmp_path):
    checkout = make_checkout(tmp_path / "repo", ["1"], {"1": {"a": {"status": "ok"}}}, {})
    (checkout / "ozu.py").unlink()
    os.symlink(ozu.__file__, checkout / "ozu.py")
    # paths are compared unresolved: the link is another file
    out = run_tool(["list"], cwd=checkout)
    assert out.returncode == 0, out.stderr
    assert out.stderr.count("using ") == 1 and out.stdout == "a:1\n"
