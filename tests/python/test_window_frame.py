"""Rolling, expanding and exponentially weighted windows of a DataFrame: each
result column is the series window of that column (checked against pandas by
test_window_series and test_window_ewm), over a copy of the visible rows'
index, with the builders' and the methods' errors in their order."""

import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

NAN = math.nan

WINDOW_METHODS = [("count", ()), ("nunique", ()), ("sum", ()), ("mean", ()), ("median", ()), ("min", ()),
                  ("max", ()), ("var", ()), ("std", (0,)), ("sem", (2,)), ("skew", ()), ("kurt", ()),
                  ("quantile", (0.3, "nearest")), ("rank", ("max", False, True)), ("first", ()), ("last", ())]
EWM_METHODS = [("mean", ()), ("sum", ()), ("var", ()), ("std", (True,))]


def values(s):
    return np.array([NAN if v is tn.NA else v for v in s.to_list()], dtype=float)


def cells(s):
    """A column's cells, NaN and NA kept apart, for exact comparison."""
    return [("nan",) if isinstance(v, float) and math.isnan(v) else v for v in s.to_list()]


def data(n=120):
    rng = np.random.default_rng(5)
    x = np.round(50 + np.cumsum(rng.standard_normal(n)), 2)
    x[rng.random(n) < 0.1] = NAN
    ints = [int(v) for v in rng.integers(-5, 5, n)]
    mask = [bool(m) for m in rng.random(n) < 0.1]
    return {"f": x, "i": (ints, mask, "int64"), "b": np.array(rng.random(n) < 0.5),
            "g": (x * 2).astype(np.float32)}


BUILDS = [
    ("rolling(3, center=True)", lambda o: o.rolling(3, center=True)),
    ("rolling(10, min_periods=2)", lambda o: o.rolling(10, min_periods=2)),
    ("expanding(4)", lambda o: o.expanding(4)),
]


@pytest.mark.parametrize("label,build", BUILDS)
@pytest.mark.parametrize("method,args", WINDOW_METHODS)
def test_each_column_is_the_series_window(label, build, method, args):
    df = tn.DataFrame(data())
    got = getattr(build(df), method)(*args)
    assert got.columns == ["f", "i", "b", "g"]
    for name in got.columns:
        want = getattr(build(df[name]), method)(*args)
        assert got[name].dtype == want.dtype
        assert cells(got[name]) == cells(want), name


@pytest.mark.parametrize("method,args", EWM_METHODS)
@pytest.mark.parametrize("adjust", [True, False])
def test_each_column_is_the_series_ewm(method, args, adjust):
    df = tn.DataFrame(data())
    build = lambda o: o.ewm(halflife=3.0, min_periods=2, adjust=adjust, ignore_na=True)  # noqa: E731
    if method == "sum" and not adjust:
        with pytest.raises(ValueError, match=r"^ewm sum is not implemented with adjust=False \(pandas raises too\)$"):
            build(df).sum()
        return
    got = getattr(build(df), method)(*args)
    for name in got.columns:
        assert cells(got[name]) == cells(getattr(build(df[name]), method)(*args)), name


def test_against_pandas_frames():
    d = {"a": data()["f"], "b": data()["f"][::-1].copy()}
    df, pdf = tn.DataFrame(d), pd.DataFrame(d)
    for ours, theirs in ((df.rolling(5).max(), pdf.rolling(5).max()), (df.expanding(2).min(), pdf.expanding(2).min()),
                         (df.ewm(span=4).mean(), pdf.ewm(span=4).mean())):
        for name in ("a", "b"):
            np.testing.assert_array_equal(values(ours[name]), theirs[name].to_numpy())


def test_result_keeps_names_order_and_index():
    stamps = np.arange(4, dtype=np.int64).astype("datetime64[D]").astype("datetime64[ns]")
    df = tn.DataFrame({"z": np.arange(4.0), "a": np.arange(4.0)}, index=stamps).tz_localize("Asia/Tokyo")
    for r in (df.rolling(2).mean(), df.expanding().count(), df.ewm(com=1).std()):
        assert r.columns == ["z", "a"] and r.tz == "Asia/Tokyo"
        assert r.index.tolist() == df.index.tolist()


def test_windowed_frame_uses_only_its_visible_rows():
    df = tn.DataFrame({"a": np.arange(10.0)}, window=4, max_lookback=3)
    got = df.rolling(2).sum()
    assert got.index.tolist() == [6, 7, 8, 9]
    # The lookback rows held in memory are no history for the first window.
    assert np.array_equal(values(got["a"]), [NAN, 13.0, 15.0, 17.0], equal_nan=True)
    assert values(df.expanding().mean()["a"]).tolist() == [6.0, 6.5, 7.0, 7.5]
    assert values(df.ewm(alpha=1.0).mean()["a"]).tolist() == [6.0, 7.0, 8.0, 9.0]


@pytest.mark.parametrize("column,dtype", [(["x", "y", "z"], "str"),
                                          (np.array([1, 2, 3], dtype="datetime64[ns]"), "datetime64[ns]")])
def test_non_numeric_column_fails_the_whole_call(column, dtype):
    df = tn.DataFrame({"a": np.arange(3.0), "s": column, "b": np.arange(3.0)})
    message = "^a numeric operation is not supported on a " + dtype.replace("[", r"\[").replace("]", r"\]") + " column$"
    objects = [df.rolling(2), df.expanding(), df.ewm(span=2)]
    for obj in objects:
        names = [m for m, _ in (EWM_METHODS if isinstance(obj, tn.EwmFrame) else WINDOW_METHODS)]
        args = dict(EWM_METHODS if isinstance(obj, tn.EwmFrame) else WINDOW_METHODS)
        for name in names:
            with pytest.raises(TypeError, match=message):
                getattr(obj, name)(*args[name])
    # The column check comes before the operation's own value checks.
    first_str = tn.DataFrame({"s": column, "a": np.arange(3.0)})
    with pytest.raises(TypeError, match=message):
        first_str.rolling(2).quantile(2.0)
    with pytest.raises(TypeError, match=message):
        first_str.ewm(span=2, adjust=False).sum()


def test_value_checks_belong_to_the_first_column():
    df = tn.DataFrame({"a": np.arange(3.0), "s": ["x", "y", "z"]})
    with pytest.raises(ValueError, match=r"^quantile q must be in \[0, 1\]$"):
        df.rolling(2).quantile(2.0)
    with pytest.raises(ValueError, match='^interpolation must be one of linear/lower/higher/nearest/midpoint, got "x"'):
        df.expanding().quantile(2.0, "x")
    with pytest.raises(ValueError, match="^rank method must be 'average', 'min' or 'max', got \"dense\"$"):
        df.rolling(2).rank("dense")
    with pytest.raises(ValueError, match="^ewm sum is not implemented"):
        df.ewm(span=2, adjust=False).sum()
    with pytest.raises(ValueError, match="^ddof must be >= 0$"):
        df.rolling(2).std(-1)
    with pytest.raises(TypeError, match="'q'"):
        df.rolling(2).quantile()
    with pytest.raises(TypeError, match="'pct'"):
        df.rolling(2).rank(pct=1)
    with pytest.raises(TypeError, match="'ddof'"):
        df.rolling(2).var(1.0)


def test_frame_without_columns(hostext):
    # No value check is made, and the result is a frame with no columns over the same index.
    df = hostext.columnless(hostext.frame_class()({"a": np.arange(3.0)}, index=np.array([5, 6, 7])))
    assert df.shape == (3, 0)
    for got in (df.rolling(2).quantile(5.0, "bogus"), df.expanding().rank("dense"), df.ewm(com=1, adjust=False).sum(),
                df.rolling(2).mean()):
        assert got.shape == (3, 0) and got.index.tolist() == [5, 6, 7]
    empty = hostext.frame_class()({})
    assert empty.rolling(1).sum().shape == (0, 0)


def test_builder_errors_in_order(hostext):
    df = tn.DataFrame({"a": np.arange(3.0)})
    for call, message in [(lambda: df.rolling(0), "rolling window must be >= 1"),
                          (lambda: df.rolling(2, min_periods=-1), "min_periods must be >= 0"),
                          (lambda: df.rolling(2, min_periods=3), "min_periods must be <= window"),
                          (lambda: df.expanding(-1), "min_periods must be >= 0"),
                          (lambda: df.ewm(span=2, min_periods=-1), "min_periods must be >= 0"),
                          (lambda: df.ewm(), "ewm requires exactly one of com / span / halflife / alpha"),
                          (lambda: df.ewm(halflife=0), "ewm halflife must be finite and > 0")]:
        with pytest.raises(ValueError, match=f"^{message}$"):
            call()
    for call, name in [(lambda: df.rolling("2"), "window"), (lambda: df.rolling(2, center=0), "center"),
                       (lambda: df.expanding(None), "min_periods"),
                       (lambda: df.ewm(span=2, ignore_na=None), "ignore_na")]:
        with pytest.raises(TypeError, match=f"'{name}'"):
            call()
    # A frame with stale directive columns refuses the builders (after their argument checks): the
    # snapshot would keep the stale rows for good, while fulfill() on the frame is the remedy.
    stale = hostext.frame_class()({"a": np.arange(3.0), "ma": np.arange(3.0)})
    hostext.mark_stale(stale, "ma")
    message = (r"^frame has stale computed \(directive\) columns after append; "
               r"call fulfill\(\) before a bulk or positional read$")
    for build in (lambda: stale.rolling(2), lambda: stale.expanding(), lambda: stale.ewm(span=2)):
        with pytest.raises(ValueError, match=message):
            build()
    with pytest.raises(ValueError, match="^rolling window must be >= 1$"):
        stale.rolling(0)


def test_objects_hold_a_snapshot_and_results_are_independent(hostext):
    df = hostext.frame_class()({"a": np.arange(5.0), "b": np.arange(5.0) * 2})
    r = df.rolling(2)
    hostext.write_cell(df, "a", 4, 100.0)
    first, second = r.sum(), r.sum()
    assert values(first["a"]).tolist()[4] == 7.0
    hostext.write_cell(first, "a", 4, -1.0)
    assert values(second["a"]).tolist()[4] == 7.0
    assert values(df["a"]).tolist()[4] == 100.0


def test_classes_and_signatures():
    for cls in (tn.RollingFrame, tn.ExpandingFrame, tn.EwmFrame):
        with pytest.raises(TypeError):
            cls()
    assert tn.DataFrame.rolling.__text_signature__ == "($self, window, min_periods=None, center=False)"
    assert tn.DataFrame.expanding.__text_signature__ == "($self, min_periods=1)"
    assert tn.RollingFrame.quantile.__text_signature__ == '($self, q, interpolation="linear")'
    assert tn.RollingFrame.rank.__doc__ == "Per-column rolling rank of the current value within its window."
    assert tn.ExpandingFrame.count.__doc__ == "Per-column expanding count (int64) -> DataFrame."
    assert tn.EwmFrame.sum.__doc__ == "Per-column exponentially-weighted sum (`adjust=True` only)."
    assert tn.EwmFrame.std.__text_signature__ == "($self, bias=False)"
