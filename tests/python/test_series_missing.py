"""Series missing values: isna/notna, fillna (typing, limit, series fills),
ffill/bfill, dropna and interpolate against pandas."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn
from test_series_transform import (NUMERIC, VALUES, D, NAN, INF, assert_same, pandas_series, pandas_values, series,
                                   values_of)

INDEX_MSG = ("operands have different indexes; tarvo aligns by position, not by label \u2014 reindex or slice them "
             "to a common index first")
ALL = NUMERIC + ["str"]


def datetime_series(texts, name="t"):
    return D({name: pd.to_datetime(texts)})[name]


@pytest.mark.parametrize("dtype", ALL)
def test_isna_notna_against_pandas(dtype):
    s, p = series(dtype, VALUES[dtype]), pandas_series(dtype, VALUES[dtype])
    for name in ("isna", "notna"):
        got = getattr(s, name)()
        assert got.dtype == "bool" and got.name == "s"
        assert got.to_list() == getattr(p, name)().to_list()
    t = ["2021-01-01", None, "2021-01-03"]
    assert datetime_series(t).isna().to_list() == [False, True, False]


@pytest.mark.parametrize("dtype", ALL + ["datetime"])
def test_ffill_bfill_against_pandas(dtype):
    if dtype == "datetime":
        t = [None, "2021-01-01", None, None, "2021-01-04", None]
        s, p = datetime_series(t), pd.Series(pd.to_datetime(t))
    else:
        vals = [None, None] + VALUES[dtype] + [None]
        s, p = series(dtype, vals), pandas_series(dtype, vals)
    for name in ("ffill", "bfill"):
        got = getattr(s, name)()
        assert got.dtype == s.dtype
        assert_same(values_of(got), pandas_values(getattr(p, name)()))


def test_ffill_bfill_long_runs_match_pandas():
    rng = np.random.default_rng(11)
    x = rng.normal(size=20_011)
    x[rng.random(x.size) < 0.6] = NAN
    x[:5] = NAN
    x[-7:] = NAN
    s = series("float64", x.tolist())
    np.testing.assert_array_equal(s.ffill().to_numpy(), pd.Series(x).ffill().to_numpy())
    np.testing.assert_array_equal(s.bfill().to_numpy(), pd.Series(x).bfill().to_numpy())
    with pytest.raises(TypeError):
        s.ffill(limit=1)  # no limit argument: fillna(limit=) counts from the top instead


# (dtype, values, fill, want dtype, want values)
FILLS = [
    ("int64", [1, None, 3], 0, "int64", [1, 0, 3]),
    ("int64", [1, None, 3], 0.5, "float64", [1.0, 0.5, 3.0]),
    ("int64", [1, None, 3], True, "int64", [1, 1, 3]),
    ("int64", [1, None, 3], INF, "float64", [1.0, INF, 3.0]),
    ("int64", [1, None, 3], 2**63, "float64", [1.0, 2.0**63, 3.0]),
    ("int64", [1, None, 3], np.int32(-4), "int64", [1, -4, 3]),
    ("int32", [1, None], 7, "int32", [1, 7]),
    ("int32", [1, None], 2**31, "int64", [1, 2**31]),
    ("int32", [1, None], False, "int32", [1, 0]),
    ("float32", [1.0, None], 2, "float32", [1.0, 2.0]),
    ("float32", [1.0, None], -0.0, "float32", [1.0, -0.0]),
    ("float64", [None, -0.0, None], -INF, "float64", [-INF, -0.0, -INF]),
    ("bool", [True, None], 1, "bool", [True, True]),
    ("bool", [True, None], 0.0, "bool", [True, False]),
    ("bool", [True, None], False, "bool", [True, False]),
    ("str", ["a", None], "x", "str", ["a", "x"]),
    ("str", ["a", None], "", "str", ["a", ""]),
]


@pytest.mark.parametrize("dtype, values, fill, want_dtype, want", FILLS)
def test_fillna_typing(dtype, values, fill, want_dtype, want):
    got = series(dtype, values).fillna(fill)
    assert got.dtype == want_dtype and got.name == "s"
    assert_same(values_of(got), want)
    # pandas agrees on the values where it takes the fill (its nullable ints
    # refuse a fractional, bool or out-of-range fill, which promotes here).
    if dtype in ("float64", "float32", "str"):
        assert_same(pandas_values(pandas_series(dtype, values).fillna(fill)), want)


@pytest.mark.parametrize("dtype, fill, exc, msg", [
    ("str", 1, TypeError, "fill for a str column must be a string"),
    ("bool", 2, TypeError, "fill for a bool column must be a bool (or 0/1)"),
    ("bool", "x", TypeError, "fill must be a number, a matching-dtype scalar, or a Series"),
    ("int64", "x", TypeError, "fill must be a number, a matching-dtype scalar, or a Series"),
    ("float64", [1.0], TypeError, "fill must be a number, a matching-dtype scalar, or a Series"),
    ("datetime", 5, TypeError, "fill for a datetime column must be a Timestamp or datetime string, not a number"),
    ("datetime", "no date", ValueError, "fill for a datetime column must be a valid datetime string or Timestamp"),
])
def test_fillna_refusals(dtype, fill, exc, msg):
    s = datetime_series(["2021-01-01", None]) if dtype == "datetime" else series(
        dtype, {"str": ["a", None], "bool": [True, None]}.get(dtype, [1, None]) if dtype != "float64" else [1.0, None])
    with pytest.raises(exc) as e:
        s.fillna(fill)
    assert str(e.value) == msg
    # Nothing to fill: the value is never looked at.
    full = series("int64", [1, 2])
    assert values_of(full.fillna("text")) == [1, 2]


def test_fillna_datetime_parses_as_utc():
    s = datetime_series(["2021-01-01 10:00", None])
    got = s.fillna("2021-01-04")
    assert got.dtype == "datetime64[ns]"
    assert got.to_list()[1] == pd.Timestamp("2021-01-04")
    assert s.fillna(tn.Timestamp("2021-01-05")).to_list()[1] == pd.Timestamp("2021-01-05")


@pytest.mark.parametrize("limit", [0, 1, 2, 3, 10])
def test_fillna_limit_counts_from_the_top(limit):
    vals = [None, None, 1.0, None, 4.0, None]
    got = series("float64", vals).fillna(9.0, limit=limit)
    want, left = [], limit
    for v in vals:
        if v is None and left:
            want.append(9.0)
            left -= 1
        else:
            want.append(NAN if v is None else v)
    assert_same(values_of(got), want)
    with pytest.raises(ValueError, match="^limit must be >= 0$"):
        series("float64", vals).fillna("bad", limit=-1)
    with pytest.raises(TypeError, match="limit"):
        series("float64", vals).fillna(0.0, limit=1.5)


@pytest.mark.parametrize("marker", [None, tn.NA, NAN, pd.NA])
def test_fillna_with_a_missing_marker_changes_nothing(marker):
    for dtype in ALL:
        s = series(dtype, VALUES[dtype])
        got = s.fillna(marker)
        assert got.dtype == dtype
        assert_same(values_of(got), values_of(s))


def test_fillna_from_a_series():
    s = series("int64", [1, None, 3, None])
    fill = series("float64", [9.5, 8.5, None, 7.0], name="f")
    got = s.fillna(fill)
    assert got.dtype == "float64" and got.name == "s"
    assert_same(values_of(got), [1.0, 8.5, 3.0, 7.0])
    assert values_of(s.fillna(series("int64", [0, 5, 0, None]))) == [1, 5, 3, None]
    # pandas aligns by label; with one shared index the answers agree.
    want = pandas_series("int64", [1, None, 3, None]).astype("float64").fillna(pd.Series([9.5, 8.5, NAN, 7.0]))
    assert_same(values_of(got), want.to_list())
    with pytest.raises(ValueError) as e:
        s.fillna(series("float64", [1.0] * 4, index=[3, 2, 1, 0]))
    assert str(e.value) == INDEX_MSG
    # A str or datetime series takes no fill series of another family, as it
    # takes no such scalar (it would lose the kept texts or instants).
    with pytest.raises(TypeError, match="^fill for a str column must be a string"):
        series("str", ["a", None]).fillna(series("float64", [1.0, 2.0]))
    with pytest.raises(TypeError):
        datetime_series(["2021-01-01", None]).fillna(series("int64", [1, 2], name="t"))


def test_fillna_float_fast_path_matches_pandas():
    rng = np.random.default_rng(5)
    for dtype in ("float64", "float32"):
        x = rng.normal(size=10_007).astype(dtype)
        x[rng.random(x.size) < 0.3] = NAN
        x[0] = -0.0
        x[1] = np.inf
        s = series(dtype, x.tolist())
        for fill in (0.0, -0.0, 1e40, -INF):
            got = s.fillna(fill)
            assert got.dtype == dtype
            with np.errstate(over="ignore"):
                want = pd.Series(x).fillna(np.array(fill).astype(dtype)).to_numpy()
            np.testing.assert_array_equal(got.to_numpy(), want)
            assert (np.signbit(got.to_numpy()) == np.signbit(want)).all()


@pytest.mark.parametrize("dtype", ALL)
def test_dropna_against_pandas(dtype):
    s, p = series(dtype, VALUES[dtype]), pandas_series(dtype, VALUES[dtype])
    got = s.dropna()
    want = p.dropna()
    assert got.dtype == dtype and got.name == "s"
    assert_same(values_of(got), pandas_values(want))
    assert list(got.index) == want.index.to_list()
    labelled = series(dtype, VALUES[dtype], index=[f"r{i}" for i in range(len(VALUES[dtype]))]).dropna()
    assert list(labelled.index) == [f"r{i}" for i in want.index]


@pytest.mark.parametrize("values", [
    [None, 1.0, None, None, 4.0, None],
    [0.0, None, 10.0],
    [None, None],
    [],
    [-INF, None, INF],
    [1e308, None, -1e308],
    [-0.0, None, 0.0],
    [5.0, None, None, None, None, None, None, 1.0],
])
def test_interpolate_against_pandas(values):
    got = series("float64", values).interpolate()
    want = pd.Series([NAN if v is None else v for v in values], dtype="float64").interpolate(limit_area="inside")
    assert got.dtype == "float64"
    np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-15, equal_nan=True)


def test_interpolate_next_to_an_infinity():
    # slope * (k - p) + v[p] row by row: a gap from an infinity down to a
    # number is NaN (pandas, through np.interp, gives the infinity).
    got = series("float64", [1.0, None, INF, None, 3.0]).interpolate()
    assert_same(got.to_list(), [1.0, INF, INF, NAN, 3.0])


def test_interpolate_other_dtypes():
    got = series("int64", [0, None, 10]).interpolate()
    assert got.dtype == "float64" and got.to_list() == [0.0, 5.0, 10.0]
    assert series("bool", [True, None, False]).interpolate().to_list() == [1.0, 0.5, 0.0]
    assert series("float32", [1.0, None, 2.0]).interpolate().dtype == "float64"
    for s, label in ((series("str", ["a"]), "str"), (datetime_series(["2021-01-01"]), r"datetime64\[ns\]")):
        with pytest.raises(TypeError, match=f"^a numeric operation is not supported on a {label} column$"):
            s.interpolate()


def test_missing_methods_leave_the_receiver_alone():
    s = series("float64", [None, 1.0, None])
    before = s.to_list()
    s.fillna(0.0), s.ffill(), s.bfill(), s.dropna(), s.interpolate()
    assert_same(s.to_list(), before)
    assert tn.Series.ffill.__doc__.endswith("Forward-fill NaN cells from the last valid value (pandas `ffill`).")
    assert tn.Series.bfill.__doc__.endswith("Backward-fill NaN cells from the next valid value (pandas `bfill`).")
