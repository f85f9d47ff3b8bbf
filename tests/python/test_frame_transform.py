"""Column-wise frame transforms against pandas on the same frames, the
dtypes each refuses, and what the result keeps of its source."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
DAY = 86_400 * 10**9


def norm(v):
    if v is None or v is tn.NA or v is pd.NA:
        return None
    if isinstance(v, float) and math.isnan(v):
        return None
    return v


def cells(df):
    return {c: [norm(v) for v in df[c].to_list()] for c in df.columns}


def pd_cells(pdf):
    return {c: [norm(v) for v in pdf[c].tolist()] for c in pdf.columns}


def dtypes(df):
    return [str(df[c].dtype) for c in df.columns]


NUM = {
    "f": [1.5, math.nan, -2.25, 0.0, 3.5, -2.25, math.nan, 7.0],
    "g": [-1.0, 4.0, 2.0, 2.0, -8.5, 0.5, 1.0, 3.0],
    "i": [3, -1, 4, -1, 5, 9, -2, 6],
}


@pytest.mark.parametrize("method, args", [
    ("abs", ()), ("cumsum", ()), ("cumprod", ()), ("cummax", ()), ("cummin", ()),
    ("diff", ()), ("diff", (2,)), ("diff", (-1,)), ("shift", ()), ("shift", (-3,)), ("shift", (0,)),
    ("round", ()), ("round", (1,)), ("interpolate", ()),
    ("clip", (-1.0, 3.0)), ("clip", (None, 2.0)), ("clip", (0.0,)),
    ("rank", ()), ("rank", ("min",)), ("rank", ("dense", False)), ("rank", ("first", True, True)),
    ("rank", ("first", True, False, "top")),
])
def test_numeric_frame_like_pandas(method, args):
    got = getattr(D(NUM), method)(*args)
    pdf = pd.DataFrame(NUM)
    if method == "rank" and args:
        names = ["method", "ascending", "pct", "na_option"]
        want = pdf.rank(**dict(zip(names, args)))
    elif method == "clip":
        want = pdf.clip(*args)
    else:
        want = getattr(pdf, method)(*args)
    if method in ("shift", "diff"):
        # pandas widens an int column to float64 to hold the gap; tarvo keeps int64 with missing cells.
        want["i"] = want["i"].astype("Int64")
    assert cells(got) == pd_cells(want)
    assert got.columns == list(NUM) and got.index.tolist() == list(range(8))


def test_result_dtypes():
    df = D(NUM)
    assert dtypes(df.abs()) == dtypes(df.cumsum()) == dtypes(df.diff()) == ["float64", "float64", "int64"]
    assert dtypes(df.rank()) == dtypes(df.interpolate()) == ["float64"] * 3
    assert dtypes(df.isin([1])) == ["bool"] * 3
    assert dtypes(df.clip(0.5)) == ["float64", "float64", "float64"]  # a fractional bound widens the int column
    assert dtypes(df.clip(0)) == ["float64", "float64", "int64"]


def test_isin_like_pandas():
    d = {"f": [1.0, math.nan, 2.5], "i": [1, 2, 3], "s": ["a", "b", "1"]}
    for values in (["a", "1"], [2.5, 3], [1], []):
        assert cells(D(d).isin(values)) == pd_cells(pd.DataFrame(d).isin(values))
    # pandas takes a list of mixed types; tarvo reads `values` as one typed column and refuses it.
    with pytest.raises(TypeError):
        D(d).isin([1, "a"])


@pytest.mark.parametrize("method, args, column, exc, msg", [
    ("abs", (), ["x"], TypeError, "expected a numeric column, got str"),
    ("abs", (), np.array([0], dtype="datetime64[ns]"), TypeError, "expected a numeric column, got datetime64[ns]"),
    ("cumsum", (), ["x"], TypeError, "expected a numeric column, got str"),
    ("cumprod", (), np.array([0], dtype="datetime64[ns]"), TypeError,
     "expected a numeric column, got datetime64[ns]"),
    ("clip", (), np.array([0], dtype="datetime64[ns]"), TypeError, "cannot clip a datetime64[ns] column"),
    ("clip", (0.0, 1.0), ["x"], TypeError, "cannot clip a str column"),
    ("diff", (), [True], TypeError, "the `-` operator is not supported for bool columns (use `^`)"),
    ("diff", (), ["x"], TypeError, "a numeric operation is not supported on a str column"),
    ("interpolate", (), ["x"], TypeError, "a numeric operation is not supported on a str column"),
    ("rank", ("best",), [1.0], ValueError, None),
    ("rank", ("min", True, False, "middle"), [1.0], ValueError, None),
])
def test_a_refused_column_fails_the_whole_call(method, args, column, exc, msg):
    df = D({"ok": [1.0], "bad": column})
    with pytest.raises(exc) as e:
        getattr(df, method)(*args)
    if msg is not None:
        assert str(e.value) == msg


@pytest.mark.parametrize("method", ["shift", "cummax", "cummin", "rank", "round"])
def test_every_dtype_is_accepted(method):
    d = {"b": [True, None, False], "s": ["b", None, "a"], "t": np.array([DAY, "NaT", 0], dtype="datetime64[ns]"),
         "i": [2, None, 1]}
    got = getattr(D(d), method)()
    assert got.shape == (3, 4)
    if method == "round":
        assert cells(got) == cells(D(d)) and dtypes(got) == dtypes(D(d))
    if method == "rank":
        assert cells(got) == {"b": [2.0, None, 1.0], "s": [2.0, None, 1.0], "t": [2.0, None, 1.0],
                              "i": [2.0, None, 1.0]}


def test_round():
    df = D({"f": [0.125, 2.5, -1.005], "i": [15, 25, -14], "b": [True, False, True]})
    assert cells(df.round(2)) == {"f": [0.12, 2.5, -1.0], "i": [15, 25, -14], "b": [True, False, True]}
    assert cells(df.round(-1))["i"] == [20, 20, -10]  # ties to the even multiple
    assert cells(df.round())["f"] == [0.0, 2.0, -1.0]


def test_replace_keeps_columns_it_cannot_change():
    d = {"i": [1, 2, 1], "s": ["1", "x", "1"], "f": [1.0, math.nan, 2.0]}
    df = D(d)
    got = df.replace(1, 7)
    assert cells(got) == {"i": [7, 2, 7], "s": ["1", "x", "1"], "f": [7.0, None, 2.0]}
    assert cells(df.replace(1, "x")) == cells(df)            # int refuses "x", str refuses 1
    assert cells(df.replace([1, 2], 0)) == cells(df)         # a list is refused by every column
    assert cells(df.replace("1", "one")) == {"i": [1, 2, 1], "s": ["one", "x", "one"], "f": [1.0, None, 2.0]}
    # None is no stand-in for a missing cell: every column refuses it as a comparison scalar.
    assert cells(df.replace(None, 0)) == cells(df)
    assert cells(df.replace(math.nan, 0)) == {"i": [1, 2, 1], "s": ["1", "x", "1"], "f": [1.0, 0.0, 2.0]}


def test_replace_passes_on_errors_other_than_a_dtype_mismatch():
    df = D({"t": np.array([0, DAY], dtype="datetime64[ns]")})
    with pytest.raises(KeyError, match="invalid datetime label"):  # the timestamp parser's own error
        df.replace("not a date", 0)


def test_clip_bounds_are_checked_first(hostext):
    F = hostext.frame_class()
    stale = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(stale, "ma")
    for df in (stale, D({"x": [1.0]})[[]], D({"s": ["x"]})):
        with pytest.raises(ValueError) as e:
            df.clip(3, 1)
        assert str(e.value) == "clip lower (3) must be <= upper (1)"
    with pytest.raises(ValueError, match=r"^clip lower \(2.5\) must be <= upper \(-inf\)$"):
        D({"s": ["x"]}).clip(2.5, -math.inf)
    assert cells(D({"x": [1.0, 5.0]}).clip(math.nan, 2)) == {"x": [1.0, 2.0]}  # a NaN bound passes the check


def test_stale_frames_are_refused(hostext):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(df, "ma")
    for method, args in [("abs", ()), ("diff", ()), ("shift", ()), ("round", ()), ("cumsum", ()), ("cummax", ()),
                         ("cummin", ()), ("cumprod", ()), ("rank", ()), ("isin", ([1],)), ("replace", (1, 2)),
                         ("interpolate", ()), ("clip", (0, 1))]:
        with pytest.raises(ValueError) as e:
            getattr(df, method)(*args)
        assert str(e.value) == STALE, method


def test_a_frame_without_columns_examines_no_argument():
    df = D({"x": [1.0, 2.0]}, index=[4, 5])[[]]
    for got in (df.rank("bogus"), df.isin(object()), df.abs(), df.replace([1], 2), df.round(3)):
        assert got.shape == (2, 0) and got.index.tolist() == [4, 5]


def test_windowed_source_starts_at_the_first_visible_row():
    df = D({"x": [1.0, 2.0, 4.0, 7.0, 11.0]}, window=3, max_lookback=1)
    assert cells(df.diff()) == {"x": [None, 3.0, 4.0]}
    assert cells(df.shift()) == {"x": [None, 4.0, 7.0]}
    assert cells(df.cumsum()) == {"x": [4.0, 11.0, 22.0]}
    got = df.rank()
    assert len(got) == 3 and got._physical_height == 3 and got.index.tolist() == [2, 3, 4]


def test_result_is_plain_and_the_source_unchanged():
    src = {"close": [1.0, -2.0, 3.0]}
    df = D(src, window=2, max_lookback=1)
    df.alias("c", "close")
    got = df.abs()
    assert cells(got) == {"close": [2.0, 3.0]} and got._physical_height == 2 and got.ready
    assert "c" not in got  # no aliases
    assert cells(df) == {"close": [-2.0, 3.0]} and df["c"].to_list() == [-2.0, 3.0]


@pytest.mark.parametrize("call", [
    lambda df: df.diff(n=None), lambda df: df.round(None), lambda df: df.shift("1"), lambda df: df.rank(pct="yes"),
    lambda df: df.round(2**31), lambda df: df.isin(), lambda df: df.replace(1),
])
def test_arguments_the_binding_layer_refuses(call):
    with pytest.raises((TypeError, OverflowError)):
        call(D({"x": [1.0]}))


def test_interpolate_widens_ints_and_fills_interior_gaps():
    d = {"i": [1, None, None, 4, None], "f": [math.nan, 1.0, math.nan, 3.0, math.nan]}
    got = D(d).interpolate()
    assert dtypes(got) == ["float64", "float64"]
    assert cells(got) == {"i": [1.0, 2.0, 3.0, 4.0, None], "f": [None, 1.0, 2.0, 3.0, None]}
