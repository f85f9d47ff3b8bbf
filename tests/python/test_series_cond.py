"""Series where/mask, between, isin, replace and clip against pandas."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn
from test_series_transform import (NUMERIC, VALUES, D, NAN, INF, assert_same, pandas_series, pandas_values, series,
                                   values_of)

ALL = NUMERIC + ["str"]
COND = [True, False, True, True, False, False, True, False, True, False]
NA_MSG = ("boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False \u2014 fill or drop "
          "the NA before masking")


def cond_series(values=COND, index=None):
    return D({"c": np.array(values, dtype=bool)}, index=index)["c"]


@pytest.mark.parametrize("invert", [False, True])
@pytest.mark.parametrize("dtype", ALL)
def test_where_mask_without_other_against_pandas(dtype, invert):
    s, p = series(dtype, VALUES[dtype]), pandas_series(dtype, VALUES[dtype])
    got = (s.mask if invert else s.where)(cond_series())
    want = (p.mask if invert else p.where)(pd.Series(COND))
    assert got.dtype == dtype and got.name == "s"
    assert_same(values_of(got), pandas_values(want))


# (dtype, other, want dtype)
OTHERS = [("int64", 0, "int64"), ("int64", -2.5, "float64"), ("int64", True, "int64"), ("int32", 7, "int32"),
          ("int32", 2**40, "int64"), ("bool", False, "bool"), ("bool", 1.0, "bool"),
          ("float32", 1e10, "float32"), ("float64", -0.0, "float64"), ("float64", INF, "float64"),
          ("str", "z", "str")]


@pytest.mark.parametrize("dtype, other, want_dtype", OTHERS)
def test_where_with_a_scalar(dtype, other, want_dtype):
    got = series(dtype, VALUES[dtype]).where(cond_series(), other)
    assert got.dtype == want_dtype
    want = [other if not c else v for v, c in zip(VALUES[dtype], COND)]
    if want_dtype in ("float64", "float32"):
        want = [NAN if v is None else float(np.array(v, dtype=want_dtype)) for v in want]
    elif want_dtype != "bool" and dtype == "bool":
        want = [None if v is None else int(v) for v in want]
    assert_same(values_of(got), want)


def test_where_examples_and_refusals():
    s = series("int64", [1, 2, 3])
    c = cond_series([True, False, True])
    assert values_of(s.where(c)) == [1, None, 3]
    assert values_of(s.where(c, 0)) == [1, 0, 3]
    assert values_of(s.mask(c)) == [None, 2, None]
    # A series `other` with the receiver's index, cell by cell.
    assert values_of(s.where(c, series("int64", [9, 8, 7]))) == [1, 8, 3]
    # The condition matches by position whatever its index.
    assert values_of(s.where(cond_series([False, True, True], index=["a", "b", "c"]))) == [None, 2, 3]
    with pytest.raises(ValueError, match=r"^Array conditional must be same shape as self \(2 != 3\)$"):
        s.where(cond_series([True, False]))
    with pytest.raises(TypeError, match="^where/mask: `cond` must be a boolean Series, got float64$"):
        s.where(series("float64", [1.0, 0.0, 1.0]))
    with pytest.raises(ValueError) as e:
        s.where(series("bool", [True, None, True]))
    assert str(e.value) == NA_MSG
    with pytest.raises(TypeError, match="cond"):
        s.where([True, False, True])
    # Every row kept: `other` is never examined.
    assert values_of(s.where(cond_series([True] * 3), [1, 2])) == [1, 2, 3]
    with pytest.raises(TypeError, match="^fill must be a number, a matching-dtype scalar, or a Series$"):
        s.where(c, [1, 2])
    # A bool series takes 0/1 scalars only; an int series as `other` widens it.
    b = series("bool", [True, False, True])
    with pytest.raises(TypeError, match=r"^fill for a bool column must be a bool \(or 0/1\)$"):
        b.where(c, 3)
    widened = b.where(c, series("int64", [5, 6, 7]))
    assert widened.dtype == "int64" and values_of(widened) == [1, 6, 1]
    assert b.where(c, series("float64", [0.5] * 3)).to_list() == [1.0, 0.5, 1.0]
    # A str or datetime series takes no fill of another family (pandas would
    # make an object series).
    with pytest.raises(TypeError):
        series("str", ["a", "b", "c"]).where(c, series("float64", [1.0, 2.0, 3.0]))


@pytest.mark.parametrize("inclusive", ["both", "left", "right", "neither"])
@pytest.mark.parametrize("dtype", NUMERIC)
def test_between_against_pandas(dtype, inclusive):
    s, p = series(dtype, VALUES[dtype]), pandas_series(dtype, VALUES[dtype])
    for left, right in ((0, 3), (-0.0, 0.0), (-INF, INF), (2, 1), (NAN, 5), (0.5, 2**62)):
        got = s.between(left, right, inclusive=inclusive)
        assert got.dtype == "bool"
        want = p.between(left, right, inclusive=inclusive)
        assert got.to_list() == [bool(v) if v is not pd.NA else False for v in want.to_list()], (left, right)


def test_between_examples_and_refusals():
    s = series("int64", [0, 1, 2, 3, None])
    assert s.between(1, 3).to_list() == [False, True, True, True, False]
    assert s.between(1, 3, inclusive="neither").to_list() == [False, False, True, False, False]
    with pytest.raises(ValueError) as e:
        s.between(1, 3, inclusive="BOTH")
    assert str(e.value) == "between: inclusive must be 'both', 'left', 'right' or 'neither', got \"BOTH\""
    with pytest.raises(TypeError, match="^a numeric operation is not supported on a str column$"):
        series("str", ["a"]).between(1, 3, inclusive="bad")
    with pytest.raises(TypeError, match="left"):
        s.between("x", 3)


@pytest.mark.parametrize("dtype, values, wanted", [
    ("float64", [1.0, 2.0, NAN, -0.0, INF], [1, 2]),
    ("float64", [1.0, 2.0, NAN, -0.0, INF], [1.0, 0.0, INF]),
    ("float64", [1.0, 2.5, NAN], [NAN, 2.5]),
    ("float32", [0.1, 0.5, None], [0.5, 0.1]),
    ("int64", [1, None, 2**53 + 1, 3], [2**53 + 1, 3.0]),
    ("int64", [1, None, 2**53 + 1], [float(2**53)]),
    ("int32", [1, 2, None], np.array([2], dtype="int32")),
    ("str", ["a", None, "b", ""], ["b", ""]),
    ("str", ["a", None], [None]),
    ("bool", [True, False, None], [True]),
])
def test_isin_against_pandas(dtype, values, wanted):
    got = series(dtype, values).isin(wanted)
    assert got.dtype == "bool"
    want = pandas_series(dtype, values).isin(wanted)
    want = [False if v is pd.NA else bool(v) for v in want.to_list()]
    # Missing cells never match (pandas matches NaN to NaN and None to None),
    # and a float32 cell is its float32 value (pandas compares 0.1 as float64).
    want = [w and v is not None and not (isinstance(v, float) and math.isnan(v)) for w, v in zip(want, values)]
    if dtype == "float32":
        want = [v is not None and float(np.float32(v)) in [float(w) for w in wanted] for v in values]
    assert got.to_list() == want


def test_isin_families():
    # Ints and floats meet by value; bools only meet bools (pandas would let 1
    # match True).
    assert series("bool", [True, False]).isin([1]).to_list() == [False, False]
    assert series("int64", [1, 0]).isin([True]).to_list() == [False, False]
    assert series("int64", [1, 0]).isin([]).to_list() == [False, False]
    with pytest.raises(TypeError):
        series("int64", [1]).isin(object())


@pytest.mark.parametrize("dtype, values, to_replace, value, want", [
    ("float64", [1.0, None, -0.0, 2.0], NAN, 0.0, [1.0, 0.0, -0.0, 2.0]),
    ("float64", [1.0, None, 2.0], 1, 5.0, [5.0, NAN, 2.0]),
    ("float64", [0.0, -0.0, 1.0], 0.0, 7.0, [7.0, 7.0, 1.0]),
    ("float64", [INF, 1.0], INF, -1.0, [-1.0, 1.0]),
    ("int64", [2, None, 2], 2, 9, [9, None, 9]),
    ("int64", [2, None, 2], 2.0, 9, [9, None, 9]),
    ("int64", [2, None, 3], NAN, 0, [2, 0, 3]),
    ("int64", [2, 3], 2, None, [None, 3]),
    ("int64", [2, 3], 7, 9, [2, 3]),
    ("int32", [2, 3], 3, 1, [2, 1]),
    ("str", ["a", None, "a"], "a", "b", ["b", None, "b"]),
    ("bool", [True, False, None], True, False, [False, False, None]),
])
def test_replace(dtype, values, to_replace, value, want):
    got = series(dtype, values).replace(to_replace, value)
    assert got.dtype == dtype
    assert_same(values_of(got), want)
    if dtype in ("float64", "str") and not (dtype == "float64" and to_replace is NAN):
        assert_same(pandas_values(pandas_series(dtype, values).replace(to_replace, value)), want)


def test_replace_refusals():
    with pytest.raises(TypeError):
        series("str", ["a"]).replace(1, "b")
    with pytest.raises(TypeError):
        series("int64", [1, 2]).replace(1, 2.5)
    # A bad value is refused even when nothing would match.
    with pytest.raises(TypeError):
        series("int64", [1, 2]).replace(7, "x")


@pytest.mark.parametrize("lower, upper", [(0, 10), (None, 3), (-1, None), (None, None), (1.5, 2.5),
                                          (NAN, 3), (-INF, INF), (2**62, None)])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32"])
def test_clip_against_pandas(dtype, lower, upper):
    values = VALUES[dtype]
    got = series(dtype, values).clip(lower, upper)
    integral = all(b is None or (math.isfinite(b) and b == int(b) and
                                 (dtype != "int32" or -(2**31) <= b < 2**31)) for b in (lower, upper))
    want_dtype = dtype if dtype.startswith("float") or integral else "float64"
    assert got.dtype == want_dtype
    p = pandas_series(dtype, values)
    if want_dtype != dtype:
        p = p.astype("float64")
    # pandas treats a NaN bound as no bound; so does clip here.
    lo = None if lower is not None and math.isnan(lower) else lower
    want = p.clip(lo, upper) if dtype != "float32" else p.clip(
        None if lo is None else float(np.float32(lo)), None if upper is None else float(np.float32(upper)))
    assert_same(values_of(got), pandas_values(want))


def test_clip_to_signed_zeros():
    # Below lower becomes lower, then above upper becomes upper: zeros inside
    # keep their sign (pandas hands back -0.0 for 1.5 here).
    got = series("float64", [1.5, -0.0, 0.0, -2.25, None]).clip(-0.0, 0.0)
    assert_same(values_of(got), [0.0, -0.0, 0.0, -0.0, NAN])


def test_clip_examples_and_refusals():
    s = series("int64", [-5, 5, 15, None])
    assert values_of(s.clip(0, 10)) == [0, 5, 10, None]
    assert_same(values_of(s.clip(0.5)), [0.5, 5.0, 15.0, NAN])
    b = series("bool", [True, False, None])
    assert values_of(b.clip(upper=0)) == [False, False, None]
    assert values_of(b.clip(lower=1)) == [True, True, None]
    with pytest.raises(ValueError, match=r"^clip lower \(5\) must be <= upper \(1\)$"):
        s.clip(5, 1)
    with pytest.raises(ValueError, match=r"^clip lower \(0.5\) must be <= upper \(0.25\)$"):
        s.clip(0.5, 0.25)
    with pytest.raises(TypeError, match="^cannot clip a str column$"):
        series("str", ["a"]).clip(0, 1)
    with pytest.raises(TypeError, match="lower"):
        s.clip("a")


@pytest.mark.parametrize("dtype, values, value, want", [
    ("int64", [2, None, 3], 0, [2, 0, 3]),
    ("float32", [None, 1.0], 0.5, [0.5, 1.0]),
    ("bool", [None, False], True, [True, False]),
])
def test_replace_nan_stands_for_the_missing_cells(dtype, values, value, want):
    # A float NaN, read as a comparison scalar of a numeric column, has no key: it matches the
    # missing cells.
    got = series(dtype, values).replace(NAN, value)
    assert got.dtype == dtype
    assert_same(values_of(got), want)


T_COL = pd.to_datetime(["2021-01-01", None])


@pytest.mark.parametrize("make, marker, exc, msg", [
    # None and NA are not special: read as comparison scalars, every dtype refuses them.
    (lambda: series("int64", [2, None]), None, TypeError, "unsupported operand for a comparison"),
    (lambda: series("float64", [None, 1.0]), tn.NA, TypeError, "unsupported operand for a comparison"),
    (lambda: series("bool", [None, True]), None, TypeError, "unsupported operand for a comparison"),
    (lambda: series("str", ["a", None]), None, TypeError, "cannot compare a str column with a non-string scalar"),
    (lambda: series("str", ["a", None]), NAN, TypeError, "cannot compare a str column with a non-string scalar"),
    (lambda: D({"t": T_COL})["t"], None, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    (lambda: D({"t": T_COL})["t"], tn.NA, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
])
def test_replace_none_and_na_are_no_missing_markers(make, marker, exc, msg):
    with pytest.raises(exc) as e:
        make().replace(marker, 0)
    assert (e.value.args[0] if exc is KeyError else str(e.value)) == msg


def test_datetime_series_conditions():
    t = pd.to_datetime(["2021-01-01", None, "2021-01-03"])
    s, p = D({"t": t})["t"], pd.Series(t)
    c = cond_series([True, False, False])
    assert values_of(s.where(c)) == pandas_values(p.where(pd.Series([True, False, False])))
    assert values_of(s.where(c, "2020-05-05")) == [t[0], pd.Timestamp("2020-05-05"), pd.Timestamp("2020-05-05")]
    assert values_of(s.mask(c, tn.Timestamp("2020-05-05"))) == [pd.Timestamp("2020-05-05"), None, t[2]]
    with pytest.raises(TypeError, match="not a number$"):
        s.where(c, 5)
    # Instants match instants; texts stay texts (pandas would parse them).
    assert s.isin([tn.Timestamp("2021-01-03")]).to_list() == [False, False, True]
    assert s.isin(["2021-01-03"]).to_list() == [False, False, False]
    assert values_of(s.replace("2021-01-03", "2022-01-01")) == [t[0], None, pd.Timestamp("2022-01-01")]
    for n in (1, -1, 5):
        assert values_of(s.shift(n)) == pandas_values(p.shift(n))
    with pytest.raises(TypeError, match=r"^a numeric operation is not supported on a datetime64\[ns\] column$"):
        s.between(0, 1)
    with pytest.raises(TypeError, match=r"^cannot clip a datetime64\[ns\] column$"):
        s.clip(0, 1)
