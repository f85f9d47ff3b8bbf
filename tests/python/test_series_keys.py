"""Cell keys (the value identity of the Python layer), duplicated,
drop_duplicates and is_unique, against pandas."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan


def masked(values, dtype):
    return (np.array([0 if v is None else v for v in values], dtype=dtype), np.array([v is None for v in values]),
            dtype)


@pytest.fixture
def F(hostext):
    return hostext.frame_class()


def test_key_texts(hostext, F):
    df = F({"f": [1.0, 0.0, -0.0, NAN, -2.5],
            "g": np.array([1.5, 0.0, -0.0, NAN, 3.0], dtype=np.float32),
            "b": masked([True, False, None, True, False], "bool"),
            "i": masked([-7, 0, None, 2**63 - 1, 5], "int64"),
            "j": masked([-7, 0, 1, None, 5], "int32"),
            "s": masked(["abc", "", None, "\u00e9", "x y"], "str"),
            "t": np.array([0, -1, "NaT", 10**18, 5], dtype="datetime64[ns]")})
    keys = {name: hostext.cell_keys(df[name]) for name in "fgbijst"}
    assert keys["f"] == ["f3ff0000000000000", "f0", "f0", None, "fc004000000000000"]  # -0.0 is 0.0
    assert keys["g"] == ["f3ff8000000000000", "f0", "f0", None, "f4008000000000000"]  # widened first
    assert keys["b"] == ["btrue", "bfalse", None, "btrue", "bfalse"]
    assert keys["i"] == ["i-7", "i0", None, "i9223372036854775807", "i5"]
    assert keys["j"] == ["i-7", "i0", "i1", None, "i5"]
    assert keys["s"] == ["sabc", "s", None, "s\u00e9", "sx y"]
    assert keys["t"] == ["d0", "d-1", None, "d1000000000000000000", "d5"]


def test_typed_keys_agree_with_the_texts(hostext, F):
    df = F({"f": [1.0, 0.0, -0.0, NAN, 5.0, 1.5],
            "g": np.array([1.5, -0.0, NAN, 5.0, 1.0, 0.1], dtype=np.float32),
            "i": masked([1, 0, None, 5, -1, 2], "int64"),
            "j": masked([5, None, 1, 0, 0, 3], "int32"),
            "b": masked([True, False, None, True, True, False], "bool"),
            "s": masked(["1", "i1", None, "", "f0", "5"], "str"),
            "t": np.array([1, 0, "NaT", 5, 1, 0], dtype="datetime64[ns]")})
    cols = [df[c] for c in "fgijbst"]
    for a in cols:
        for b in cols:
            for i, j, text, typed in hostext.key_agreement(a, b):
                assert text == typed, (a.dtype, b.dtype, i, j)
    # Families never meet: an integer and a float of one value, a number and its text.
    pairs = {(i, j): t for i, j, t, _ in hostext.key_agreement(df["i"], df["f"])}
    assert pairs[(0, 0)] is False
    assert {(i, j): t for i, j, t, _ in hostext.key_agreement(df["i"], df["j"])}[(0, 2)] is True
    assert {(i, j): t for i, j, t, _ in hostext.key_agreement(df["f"], df["g"])}[(5, 0)] is True
    # Missing cells share one (absent) key across dtypes.
    assert {(i, j): t for i, j, t, _ in hostext.key_agreement(df["f"], df["s"])}[(3, 2)] is True


def series(values, dtype=None):
    if dtype is None:
        return D({"s": values})["s"]
    if dtype in ("float64", "float32"):
        return D({"s": np.array([NAN if v is None else v for v in values], dtype=dtype)})["s"]
    if dtype == "datetime64[ns]":
        return D({"s": np.array(["NaT" if v is None else v for v in values], dtype=dtype)})["s"]
    return D({"s": masked(values, dtype)})["s"]


PANDAS = {"float64": "float64", "float32": "float32", "bool": "boolean", "int64": "Int64", "int32": "Int32",
          "str": "string", "datetime64[ns]": "datetime64[ns]"}


def random_values(dtype, n, rng):
    if dtype in ("float64", "float32"):
        v = np.round(rng.standard_normal(n), 1).tolist()
    elif dtype == "bool":
        v = (rng.random(n) < 0.5).tolist()
    elif dtype in ("int64", "int32"):
        v = rng.integers(-20, 20, n).tolist()
    elif dtype == "str":
        v = [f"k{x}" for x in rng.integers(0, 30, n)]
    else:
        v = rng.integers(0, 40, n).tolist()
    return [None if m else x for x, m in zip(v, rng.random(n) < 0.1)]


@pytest.mark.parametrize("dtype", list(PANDAS))
@pytest.mark.parametrize("keep", ["first", "last"])
def test_duplicated_against_pandas(dtype, keep):
    rng = np.random.default_rng(list(PANDAS).index(dtype))
    for n in (0, 1, 2, 40, 3000):
        values = random_values(dtype, n, rng)
        s = series(values, dtype)
        p = pd.Series(values, dtype=PANDAS[dtype]) if dtype != "datetime64[ns]" else pd.Series(
            np.array(["NaT" if v is None else v for v in values], dtype="datetime64[ns]"))
        want = p.duplicated(keep=keep).tolist()
        got = s.duplicated(keep=keep)
        assert got.dtype == "bool" and got.to_list() == want
        dropped = s.drop_duplicates(keep=keep)
        assert dropped.dtype == dtype and len(dropped) == want.count(False)
        assert dropped.index.tolist() == [i for i, d in enumerate(want) if not d]
        assert s.is_unique == (not any(want)) == p.is_unique


@pytest.mark.parametrize("values, dtype, first, last", [
    ([1, None, 1, None], "int64", [False, False, True, True], [True, True, False, False]),
    ([0.0, -0.0], "float64", [False, True], [True, False]),  # one value
    ([NAN, NAN], "float64", [False, True], [True, False]),
    ([None], "int64", [False], [False]),
    ([], "float64", [], []),
    ([1.5, 1.5], "float32", [False, True], [True, False]),
    ([True, None, False, True, None], "bool", [False, False, False, True, True], [True, True, False, False, False]),
])
def test_duplicated_cases(values, dtype, first, last):
    s = series(values, dtype)
    assert s.duplicated().to_list() == first and s.duplicated(keep="last").to_list() == last
    assert s.is_unique == (not any(first))


def test_drop_duplicates_keeps_order_dtype_name_and_labels():
    s = D({"px": [1.0, 2.0, 1.0, 3.0, 2.0]})["px"]
    d = s.drop_duplicates()
    assert d.to_list() == [1.0, 2.0, 3.0] and d.index.tolist() == [0, 1, 3] and d.name == "px"
    assert s.drop_duplicates(keep="last").index.tolist() == [2, 3, 4]
    labelled = D({"px": [5, 5, 6]}, index=["a", "b", "c"])["px"]
    assert labelled.drop_duplicates(keep="last").index.tolist() == ["b", "c"]
    r = D({"x": [1, 2, 1, 2, 3]})["x"].drop_duplicates()
    assert r.index.tolist() == [0, 1, 4]
    empty = series([], "int32").drop_duplicates()
    assert empty.dtype == "int32" and len(empty) == 0
    mask = D({"px": [1.0, 1.0]}, index=[7, 9])["px"].duplicated()
    assert mask.name == "px" and mask.index.tolist() == [7, 9]


def test_keep_argument():
    s = series([1, 1], "int64")
    with pytest.raises(ValueError) as e:
        s.duplicated(keep="LAST")
    assert str(e.value) == "keep must be 'first' or 'last', got \"LAST\""
    with pytest.raises(ValueError) as e:
        s.drop_duplicates(keep='a"b\n')
    assert str(e.value) == "keep must be 'first' or 'last', got \"a\\\"b\\n\""
    for bad in (False, None):
        with pytest.raises(TypeError) as e:
            s.duplicated(keep=bad)
        assert "'keep'" in str(e.value)
    assert tn.Series.duplicated.__text_signature__ == '($self, keep="first")'


def test_is_unique():
    assert series([], "float64").is_unique is True
    assert series([None], "int64").is_unique is True
    assert series([None, None], "str").is_unique is False
    assert series(["a", "b"], "str").is_unique is True
    big = 2**53
    assert series([big, big + 1], "int64").is_unique is True  # exact, not through doubles
    assert "NA cells count as" in tn.Series.is_unique.__doc__


def test_large_columns_against_pandas():
    rng = np.random.default_rng(2)
    x = rng.standard_normal(200_000)
    x[rng.integers(0, len(x), 5000)] = x[rng.integers(0, len(x), 5000)]  # plant repeats
    x[::1000] = NAN
    s, p = series(x.tolist(), "float64"), pd.Series(x)
    for keep in ("first", "last"):
        assert s.duplicated(keep=keep).to_list() == p.duplicated(keep=keep).tolist()
    i = rng.integers(-(2**62), 2**62, 100_000)
    i[::3] = i[0]
    assert series(i.tolist(), "int64").duplicated().to_list() == pd.Series(i).duplicated().tolist()
