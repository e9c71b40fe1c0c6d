"""Extraction over an earlier one: the old tree is replaced only by a whole,
accepted tree; whatever fails on the way leaves it as it was, with nothing
of the attempt left in the output folder."""

import glob
import io
import os
import signal
import tarfile
import threading
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

from ozu_helpers import snapshot

# big is larger than the records the tool reads the stream in, so that a
# stream held after it is seen half extracted
NEW = [["solvers", "dir", "", 0o755], ["solvers/big", "file", "b" * 30000, 0o644],
       ["solvers/first", "file", "new binary", 0o755]]


@pytest.fixture
def earlier(install_registry, fake_docker, tmp_path, monkeypatch):
    """out/ after an earlier extraction of a:1 the user wrote notes into, with
    notes and a solvers folder of the user's beside it; the prompt answered."""
    install_registry(["1"], {"1": {"a": {"status": "ok"}}}, {})
    fake_docker.set(present=["ozu/a:1"], tar=NEW)
    out = tmp_path / "out"
    (out / "a-1").mkdir(parents=True)
    (out / "a-1" / "first").write_bytes(b"old binary")
    os.chmod(out / "a-1" / "first", 0o755)
    os.symlink("first", out / "a-1" / "run")
    (out / "a-1" / "NOTES.txt").write_text("inside the old tree")
    (out / "NOTES.txt").write_text("beside it")
    (out / "solvers").mkdir()
    (out / "solvers" / "mine").write_text("mine")
    monkeypatch.setattr("sys.stdin", io.StringIO("\n"))
    args = SimpleNamespace(pattern="a:1", pull=False, output_dir=str(out), refresh_list=False)
    return SimpleNamespace(out=out, fake=fake_docker, args=args, before=snapshot(out),
                           hold=tmp_path / "left-alone")


def interrupt_once_partial(earlier, monkeypatch):
    # Ctrl-C once the first file of the new tree is there: the stream is held
    # after it, so the tool is still reading.  The signal goes to the main
    # thread, whose read it breaks, as a terminal's would.
    main = threading.main_thread().ident

    def send():
        while not glob.glob(str(earlier.out / ".extract-*" / "solvers" / "big")):
            if stop.wait(0.01):
                return
        signal.pthread_kill(main, signal.SIGINT)
    stop = threading.Event()
    thread = threading.Thread(target=send)
    thread.start()
    return lambda: (stop.set(), thread.join())


def fail_putting_in_place(earlier, monkeypatch):
    rename = os.rename

    def failing(src, dst):
        if os.path.basename(src) == "solvers":
            raise OSError(5, "Input/output error")
        rename(src, dst)
    monkeypatch.setattr(ozu.os, "rename", failing)


FAULTS = {
    "refused-member": (dict(tar=NEW + [["solvers/null", "fifo", "", 0o644]]), None,
                       ozu.ExtractionRefused, "special file: 'solvers/null'"),
    "stream-cut-short": (dict(tar_cut=2 * 512 + 10000), None, tarfile.ReadError,
                         "unexpected end of data"),
    "docker-fails-after-the-stream": (dict(tar_status=125), None, SystemExit,
                                      "Extraction of ozu/a:1 failed with return code 125"),
    "docker-fails-at-once": (dict(tar_file=os.devnull, tar_status=125), None,
                             tarfile.ReadError, "empty file"),
    "interrupt-mid-stream": (dict(tar_hold=[2, None]), interrupt_once_partial,
                             KeyboardInterrupt, ""),
    "new-tree-cannot-take-its-place": ({}, fail_putting_in_place, OSError,
                                       "Input/output error"),
}


@pytest.mark.parametrize("config, fault, raised, message", FAULTS.values(), ids=FAULTS.keys())
def test_a_failed_extraction_leaves_the_earlier_tree_as_it_was(earlier, monkeypatch, capsys,
                                                               config, fault, raised, message):
    if "tar_hold" in config:
        config = dict(config, tar_hold=[config["tar_hold"][0], str(earlier.hold)])
    earlier.fake.set(**config)
    done = fault(earlier, monkeypatch) if fault else None
    try:
        with pytest.raises(raised) as failure:
            ozu.extract(earlier.args)
    finally:
        if done:
            done()
    out, err = capsys.readouterr()
    assert message in str(failure.value) + err
    # asked, and told to delete it: the tree stays all the same
    assert "ENTER to DELETE" in out
    assert snapshot(earlier.out) == earlier.before
    # a held stream is ended by the tool, not left to end on its own
    assert not earlier.hold.exists()


def test_a_whole_tree_replaces_the_earlier_one(earlier):
    ozu.extract(earlier.args)
    after = snapshot(earlier.out)
    assert sorted(after) == ["NOTES.txt", "a-1", "a-1/big", "a-1/first", "solvers",
                             "solvers/mine"]
    assert after["a-1/first"][3] == b"new binary"
    assert {k: v for k, v in after.items() if not k.startswith("a-1")} == \
        {k: v for k, v in earlier.before.items() if not k.startswith("a-1")}


def test_a_stop_signal_while_the_trees_change_places_waits_for_the_swap(earlier,
                                                                          monkeypatch):
    # the moment between the old tree's going aside and the new one's coming
    # in, made sure: the signal comes inside the first rename
    rename = os.rename

    def interrupted(src, dst):
        rename(src, dst)
        if src == str(earlier.out / "a-1"):
            signal.raise_signal(signal.SIGINT)
    monkeypatch.setattr(ozu.os, "rename", interrupted)
    with pytest.raises(KeyboardInterrupt):
        ozu.extract(earlier.args)
    after = snapshot(earlier.out)
    assert sorted(after) == ["NOTES.txt", "a-1", "a-1/big", "a-1/first", "solvers",
                             "solvers/mine"]
    assert after["a-1/first"][3] == b"new binary"


@pytest.mark.parametrize("kind", ["file", "link"])
def test_a_destination_that_is_no_folder_is_refused_before_the_run(earlier, tmp_path, kind):
    target = earlier.out / "a-1"
    for name in os.listdir(target):
        os.unlink(target / name)
    target.rmdir()
    if kind == "file":
        target.write_text("a file of the user's")
    else:
        (tmp_path / "elsewhere").mkdir()
        os.symlink(tmp_path / "elsewhere", target)
    before = snapshot(earlier.out)
    with pytest.raises(NotADirectoryError, match="it is not a folder"):
        ozu.extract(earlier.args)
    assert snapshot(earlier.out) == before
    assert earlier.fake.commands("run") == []


def test_an_earlier_tree_that_cannot_be_put_back_is_kept(earlier, monkeypatch):
    # the new tree cannot take its place, nor the old one go back: what is
    # left of the attempt holds the old tree, and the error says where
    rename = os.rename

    def failing(src, dst):
        if dst == str(earlier.out / "a-1"):
            raise OSError(5, "Input/output error")
        rename(src, dst)
    monkeypatch.setattr(ozu.os, "rename", failing)
    with pytest.raises(OSError, match="cannot put the earlier tree back .*; it is kept in"):
        ozu.extract(earlier.args)
    [kept] = glob.glob(str(earlier.out / ".extract-*" / "old"))
    assert snapshot(kept) == {name[len("a-1/"):]: value for name, value in
                              earlier.before.items() if name.startswith("a-1/")}
