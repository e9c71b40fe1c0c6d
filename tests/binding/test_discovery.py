"""Plug-in discovery: which files become solver types, and how they are named.

Discovery runs once per process, so every layout is checked in a child."""
import json

import pytest

# The package's own plug-ins are always loaded too; leave them out.
LISTING = """
import json
from brantle.solvers.sat import satwire
print(json.dumps(sorted(
    (name, obj.__name__, obj.__module__, obj.__doc__)
    for name, obj in vars(satwire).items()
    if isinstance(obj, type) and name not in ("PyiSAT", "Cadical", "Glucose41"))))
"""


def listing(run_child, solvers, tmp_path):
    result = run_child(LISTING, solvers, home=tmp_path)
    assert result.returncode == 0, result.stderr
    return [tuple(row) for row in json.loads(result.stdout)], result.stderr


def test_only_so_files_match_case_insensitively(make_plugin_dir, run_child, tmp_path):
    folder = make_plugin_dir({"mysolver.so": "bare", "Other.SO": "bare", ".hidden.so": "bare",
                              "x.so.1": "bare"})
    (folder / "readme").write_text("not a plug-in")
    (folder / ".gitkeep").write_text("")
    types, _ = listing(run_child, folder, tmp_path)
    # Both report the name "Bare": the attribute holds the later one, so
    # only one row is visible by name, whose stem is one of the two files.
    assert len(types) == 1
    name, stem, module, doc = types[0]
    assert (name, module, doc) == ("Bare", "sat.solvers", "Bare")
    assert stem in ("mysolver", "Other")


def test_stem_is_cut_at_first_dot_and_fifty_characters(make_plugin_dir, run_child, tmp_path):
    long_stem = "s" * 60
    folder = make_plugin_dir({"glucose.4.1.so": "bare", long_stem + ".so": "spin"})
    types, _ = listing(run_child, folder, tmp_path)
    assert ("Bare", "glucose", "sat.solvers", "Bare") in types
    assert ("Spin", "s" * 50, "sat.solvers", "Spin") in types


def test_two_directories_and_equal_names_all_get_rows(make_plugin_dir, run_child, tmp_path):
    first = make_plugin_dir({"one.so": "bare"}, name="first")
    second = make_plugin_dir({"two.so": "bare", "spin.so": "spin"}, name="second")
    code = """
    from brantle.solvers.sat import satwire
    import gc
    bare = [o for o in gc.get_objects() if isinstance(o, type) and issubclass(o, satwire.PyiSAT)
            and o.__doc__ == "Bare"]
    assert len(bare) == 2, bare
    for tp in bare:
        tp()                            # creation needs the plug-in behind the type
    assert satwire.Spin().new_var() == 1
    print("ok")
    """
    result = run_child(code, "%s:%s" % (first, second), home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_broken_files_are_reported_and_skipped(make_plugin_dir, run_child, tmp_path):
    folder = make_plugin_dir({"good.so": "bare"})
    (folder / "bad.so").write_text("not a shared library")
    (folder / "x.so").mkdir()
    types, stderr = listing(run_child, folder, tmp_path)
    assert types == [("Bare", "good", "sat.solvers", "Bare")]
    assert "bad.so" in stderr
    assert "x.so" in stderr


def test_libraries_without_an_entry_point_or_name_are_reported_and_skipped(
        make_plugin_dir, run_child, tmp_path):
    folder = make_plugin_dir({"good.so": "bare", "noname.so": "broken1", "nullname.so": "broken2",
                              "nodestroy.so": "broken3"})
    types, stderr = listing(run_child, folder, tmp_path)
    assert types == [("Bare", "good", "sat.solvers", "Bare")]
    assert sorted(stderr.splitlines()) == sorted([
        "%s/noname.so: missing entry point name_isat_solver" % folder,
        "%s/nullname.so: name_isat_solver gave no name" % folder,
        "%s/nodestroy.so: missing entry point destroy_isat_solver" % folder,
    ])


def test_create_giving_no_instance_refuses_creation(make_plugin_dir, run_child, tmp_path):
    folder = make_plugin_dir({"nullcreate.so": "broken4"})
    code = """
    from brantle.solvers.sat import Broken4
    try:
        Broken4(seed=1)
    except TypeError as e:
        print(e)
    """
    result = run_child(code, folder, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["Error creating Solver"]


def test_long_plugin_path_loads(make_plugin_dir, run_child, tmp_path):
    deep = tmp_path
    for _ in range(6):
        deep = deep / ("d" * 45)
    deep.mkdir(parents=True)
    (deep / "bare.so").write_bytes((make_plugin_dir({"b.so": "bare"}) / "b.so").read_bytes())
    assert len(str(deep / "bare.so")) > 249
    types, _ = listing(run_child, deep, tmp_path)
    assert types == [("Bare", "bare", "sat.solvers", "Bare")]


@pytest.mark.parametrize("value", ["", ":", "/nonexistent::/also-missing"])
def test_empty_and_missing_entries_load_nothing(run_child, value, tmp_path):
    code = """
    import os
    from brantle.solvers import sat
    names = sorted(n for n in vars(sat.satwire) if not n.startswith("_"))
    print(names)
    print(sorted(os.environ["BRANTLE_SOLVERS"].split(":")) == sorted(sat.solvers_path))
    """
    result = run_child(code, value, home=tmp_path)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    # the package's own folder holds the real plug-ins
    assert "PyiSAT" in lines[0] and "load_cnf" in lines[0] and "fast_int" in lines[0]
    assert lines[1] == "True"


def test_second_import_has_no_plugin_types(make_plugin_dir, run_child, tmp_path):
    folder = make_plugin_dir({"bare.so": "bare"})
    code = """
    import sys, importlib
    from brantle.solvers.sat import satwire
    assert hasattr(satwire, "Bare")
    del sys.modules["brantle.solvers.sat.satwire"]
    again = importlib.import_module("brantle.solvers.sat.satwire")
    assert again is not satwire
    print(hasattr(again, "PyiSAT"), hasattr(again, "Bare"), again.__name__)
    """
    result = run_child(code, folder, home=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "False", "brantle.sat.satwire"]


def test_search_path_is_written_back(run_child, tmp_path):
    code = """
    import os
    from brantle.solvers import sat
    print(sorted(sat.solvers_path))
    print(sorted(os.environ["BRANTLE_SOLVERS"].split(":")))
    """
    result = run_child(code, "/opt/p/:/opt/p:x/./y:p:~/q:/opt/a/../b::///opt//r/", home=tmp_path)
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.splitlines()
    assert first == second
    entries = eval(first)
    for expected in ["/opt/p", "x/y", "p", "~/q", "/opt/a/../b", "/opt/r",
                     str(tmp_path / ".brantle_solvers")]:
        assert expected in entries
    assert "." not in entries and "" not in entries
    assert len(entries) == 8
    assert any(e.endswith("brantle/solvers/sat/solvers") for e in entries)
