import gzip

import pandas as pd
import pytest

import brantle.formulas.loaders
import brantle.solvers.sat.utils.loaders as sat_loaders
from brantle.formulas import CNF, WCNF
from brantle.running.processor import LazyVerify, verify

NAN = float("nan")
# (1 or -2) and (2 or 3)
CNF_TEXT = "p cnf 3 2\n1 -2 0\n2 3 0\n"
# hard (1 or 2); soft -1 weighs 3, soft -2 weighs 4
WCNF_TEXT = "p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n4 -2 0\n"
RIGHT, WRONG = [1, 2, 3], [-1, -2, -3]


@pytest.fixture
def files(tmp_path):
    paths = {}
    for name, text in (("a.cnf", CNF_TEXT), ("m.wcnf", WCNF_TEXT)):
        paths[name] = tmp_path / name
        paths[name].write_text(text)
        with gzip.open(str(paths[name]) + ".gz", "wt") as stream:
            stream.write(text)
        paths[name + ".gz"] = tmp_path / (name + ".gz")
    # a second CNF that the right model above falsifies
    paths["b.cnf"] = tmp_path / "b.cnf"
    paths["b.cnf"].write_text("p cnf 3 1\n-3 0\n")
    paths["missing"] = tmp_path / "missing.cnf"
    return {name: str(path) for name, path in paths.items()}


@pytest.fixture
def loads(monkeypatch):
    """Counts the formula files that verification reads, by path."""
    seen = []
    for name in ("load_cnf", "load_wcnf"):
        real = getattr(brantle.formulas.loaders, name)

        def counting(path, *args, _real=real, **kwargs):
            seen.append(path)
            return _real(path, *args, **kwargs)

        monkeypatch.setattr(brantle.formulas.loaders, name, counting)
    return seen


@pytest.mark.parametrize("instance", ["a.cnf", "a.cnf.gz"])
def test_models_checked_against_the_cnf(files, loads, instance):
    df = pd.DataFrame({
        "instance": [files[instance]] * 4,
        "model": [RIGHT, WRONG, [1, -2, 3], None],
        "solver": list("wxyz"),
    })
    result = verify(df)
    assert result["verified"].tolist() == [True, False, True, False]
    assert loads == [files[instance]]


@pytest.mark.parametrize(
    "instance, model, cost, verified",
    [
        ("m.wcnf", [1, -2], 3, True),
        ("m.wcnf", [1, -2], 4, False),        # hard clauses hold, cost is wrong
        ("m.wcnf", [1, -2], None, True),      # None is not compared
        ("m.wcnf", [1, -2], NAN, False),      # NaN is compared and never equal
        ("m.wcnf", [-1, -2], None, False),    # hard clause falsified
        ("m.wcnf.gz", [-1, 2], 4, True),
        ("m.wcnf", None, None, False),
    ],
)
def test_models_and_costs_checked_against_the_wcnf(files, instance, model, cost, verified):
    df = pd.DataFrame({"instance": [files[instance]], "model": [model], "cost": [cost]},
                      dtype=object)
    assert verify(df)["verified"].tolist() == [verified]


def test_every_row_gets_its_own_result(files, loads):
    # one instance's rows split by another's, repeated labels, a NaN and a
    # None instance
    df = pd.DataFrame(
        {
            "instance": [files["a.cnf"], files["b.cnf"], files["a.cnf"], NAN, files["b.cnf"],
                         None],
            "model": [RIGHT, RIGHT, WRONG, RIGHT, [1, 2, -3], RIGHT],
        },
        index=[0, 0, 1, 1, 0, 2],
    )
    result = verify(df)
    assert result["verified"].tolist() == [True, False, False, False, True, False]
    assert list(result.index) == [0, 0, 1, 1, 0, 2]
    assert loads == [files["a.cnf"], files["b.cnf"]]


def test_instances_without_a_list_model_are_never_opened(files, loads):
    df = pd.DataFrame({"instance": [files["missing"]] * 3, "model": [None, NAN, "1 2 3"]})
    assert verify(df)["verified"].tolist() == [False, False, False]
    assert loads == []


def test_unreadable_instance_propagates(files):
    df = pd.DataFrame({"instance": [files["missing"]], "model": [RIGHT]})
    with pytest.raises(TypeError, match="Could not open file"):
        verify(df)


def test_overflow_is_a_false_result_and_other_errors_propagate(files, monkeypatch):
    real = sat_loaders._verify

    def fragile(model, formula, cost=None):
        if model[0] == 99:
            raise OverflowError("too big")
        if model[0] == 98:
            raise RuntimeError("broken")
        return real(model, formula, cost)

    monkeypatch.setattr(sat_loaders, "_verify", fragile)
    df = pd.DataFrame({"instance": [files["a.cnf"]] * 2, "model": [[99], RIGHT]})
    assert verify(df)["verified"].tolist() == [False, True]
    df = pd.DataFrame({"instance": [files["a.cnf"]], "model": [[98]]})
    with pytest.raises(RuntimeError, match="broken"):
        verify(df)


def test_input_is_left_alone_and_the_column_goes_last(files):
    df = pd.DataFrame({"verified": ["old"], "instance": [files["a.cnf"]], "model": [RIGHT],
                       "note": ["n"]})
    before = df.copy()
    result = verify(df)
    pd.testing.assert_frame_equal(df, before)
    assert list(result.columns) == ["verified", "instance", "model", "note"]
    assert result["verified"].tolist() == [True]
    result = verify(df.drop(columns="verified"))
    assert list(result.columns) == ["instance", "model", "note", "verified"]


def test_column_checks_and_empty_tables():
    with pytest.raises(KeyError, match='df does not have a "model" column'):
        verify(pd.DataFrame({"instance": ["x"], "cost": [1], "sat": ["SAT"]}))
    with pytest.raises(KeyError, match="instance"):
        verify(pd.DataFrame({"model": [RIGHT]}))
    result = verify(pd.DataFrame(columns=["model", "instance"]))
    assert list(result.columns) == ["model", "instance", "verified"]
    assert len(result) == 0


def test_lazy_verify_loads_once_and_retries_after_a_failed_load(files, tmp_path, loads):
    verifier = LazyVerify(files["a.cnf"], "sat")
    assert (verifier.input, verifier.formula_type, verifier.formula) == (files["a.cnf"], "sat", None)
    assert verifier.verify(RIGHT, None) is True
    assert isinstance(verifier.formula, CNF)
    assert verifier.verify(WRONG, None) is False
    assert loads == [files["a.cnf"]]

    # any type but "sat" reads a WCNF
    maxsat = LazyVerify(files["m.wcnf"], "other")
    assert maxsat.verify([1, -2], 3) is True and isinstance(maxsat.formula, WCNF)

    late = tmp_path / "late.cnf"
    verifier = LazyVerify(str(late), "sat")
    with pytest.raises(TypeError):
        verifier.verify(RIGHT, None)
    assert verifier.formula is None
    late.write_text(CNF_TEXT)
    assert verifier.verify(RIGHT, None) is True
