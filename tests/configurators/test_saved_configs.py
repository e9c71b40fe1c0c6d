"""Saved configurations and the scripts that replay them."""
import json
import shutil
import stat
import sys

import pytest

from brantle.tuning.configurators.utils.generic import save_configs_generic

from cfghelpers import DATA, run


@pytest.fixture
def scenario(tmp_path):
    d = tmp_path / "scenario"
    d.mkdir()
    entry = d / "python_entrypoint.py"
    entry.write_text("")
    entry.chmod(0o755)
    return d


def test_one_configuration(tmp_path, scenario):
    out = tmp_path / "best"
    save_configs_generic({"log": {"_0_0__n": "4", "_1_0__f": 0.5, "_2_0__b": True, "_3_0__z": None,
                                  "_4_0__u": "é"}}, out, scenario, "best")
    assert sorted(p.name for p in out.iterdir()) == ["best.json", "best.sh"]
    assert (out / "best.json").read_text() == (
        '{\n    "_0_0__n": "4",\n    "_1_0__f": 0.5,\n    "_2_0__b": true,\n'
        '    "_3_0__z": null,\n    "_4_0__u": "\\u00e9"\n}')
    assert (out / "best.sh").read_text() == (
        "#!/bin/bash\n"
        'python3 "' + str((scenario / "python_entrypoint.py").resolve()) + '" json "$1" "$2" "'
        + str((out / "best.json").resolve()) + '"\n')
    mode = stat.S_IMODE((out / "best.sh").stat().st_mode)
    assert mode & stat.S_IXUSR and not stat.S_IMODE((out / "best.json").stat().st_mode) & stat.S_IXUSR


def test_several_configurations_are_numbered(tmp_path, scenario, monkeypatch):
    monkeypatch.chdir(tmp_path)
    save_configs_generic({"a": {"x": 1}, "b": {"x": 2}, "c": {"x": 3}}, "out", scenario, "best")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [
        "best-0.json", "best-0.sh", "best-1.json", "best-1.sh", "best-2.json", "best-2.sh"]
    assert json.loads((tmp_path / "out" / "best-2.json").read_text()) == {"x": 3}
    # a relative output folder still gives absolute paths in the script
    assert str(tmp_path / "out" / "best-1.json") in (tmp_path / "out" / "best-1.sh").read_text()


def test_empty_collection_makes_an_empty_folder(tmp_path, scenario):
    save_configs_generic({}, tmp_path / "out", scenario, "best")
    assert list((tmp_path / "out").iterdir()) == []


def test_refusals_touch_nothing(tmp_path, scenario):
    with pytest.raises(FileNotFoundError, match="^Scenario path does not exist$"):
        save_configs_generic({}, tmp_path / "o1", tmp_path / "missing", "best")
    (scenario / "python_entrypoint.py").chmod(0o644)
    with pytest.raises(ValueError, match="^Scenario path is not a valid configuration scenario$"):
        save_configs_generic({}, tmp_path / "o2", scenario, "best")
    (scenario / "python_entrypoint.py").chmod(0o755)
    (tmp_path / "o3").mkdir()
    with pytest.raises(FileExistsError, match="^Output directory already exists$"):
        save_configs_generic({"a": {"x": 1}}, tmp_path / "o3", scenario, "best")
    assert not (tmp_path / "o1").exists() and not (tmp_path / "o2").exists()
    assert list((tmp_path / "o3").iterdir()) == []


@pytest.mark.runsolver
def test_runner_script_replays_through_a_folder_with_shell_text(tmp_path):
    base = tmp_path / 'we"ird $(touch pwned) `touch pwned2`'
    base.mkdir()
    shutil.copy(DATA / "tuned.py", base / "tuned.py")
    done = run([sys.executable, "tuned.py", "runs"], cwd=base)
    assert done.returncode == 0, done.stderr
    scenario = base / "runs" / "smac-runtime"
    save_configs_generic({"x": {"_0_0__mode": "ok", "_1_0__value": "-2"}}, base / "best", scenario,
                         "best")
    script = (base / "best" / "best.sh").read_text()
    assert script.startswith("#!/bin/bash\npython3 '")
    done = run(["bash", str(base / "best" / "best.sh"), "inst-a", "9"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "quality: -2.0", "run: inst-a 9 in " + str(base), "c Return value: -2.0"]
    assert not list(tmp_path.rglob("pwned*"))
