"""DataFrame.cumulate: one-minute bars folded into every coarser time frame
against pandas' resample().agg() on the same bars (naive, UTC and a named
zone across both daylight-saving changes), its checks and order, and the
time-framed frame it returns."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NY = "America/New_York"
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or positional "
         "read")
AGG = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum", "trades": "sum",
       "vwap": "last", "flag": "last"}
AGG_OHLCV = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"}
CUMULATORS = {"trades": "sum"}  # the other columns fold by default: first/max/min/last/sum, then last
COLS = list(AGG)
RULE = {"3m": "3min", "5m": "5min", "15m": "15min", "30m": "30min", "1h": "1h", "2h": "2h", "4h": "4h",
        "6h": "6h", "8h": "8h", "12h": "12h", "1d": "1D", "3d": "3D", "1w": "W-MON", "1M": "MS", "1y": "YS"}
# In a named zone pandas steps fixed multi-hour bins in absolute time, so
# after a daylight-saving change its 4h bins start at 01:00, 05:00, ...
# local; and on any aware index it counts 3-day bins from the first day, not
# from 1970-01-01 (origin="epoch" takes no effect there). Bars here stay on
# the zone's wall clock (00:00, 04:00, ...) and count 3-day buckets from
# 1970-01-01, so for these the oracle is pandas grouping the local wall clock.
WALL_CLOCK_IN_ZONE = {"2h", "4h", "6h", "8h", "12h", "3d"}


def minute_bars(seed=7):
    """One-minute bars around both 2024 daylight-saving changes of New York
    and across the new year, with random gaps; naive wall-clock times."""
    rng = np.random.default_rng(seed)
    spans = [("2024-03-08 20:00", "2024-03-12 04:00"), ("2024-10-31 22:00", "2024-11-05 03:00"),
             ("2024-12-30 20:00", "2025-01-01 03:00")]
    idx = pd.DatetimeIndex(np.concatenate([pd.date_range(a, b, freq="1min", unit="ns").to_numpy()
                                           for a, b in spans]))
    idx = idx[rng.random(len(idx)) > 0.1]
    n = len(idx)
    close = 100 + np.cumsum(rng.normal(0, 0.1, n))
    open_ = close + rng.normal(0, 0.05, n)
    data = {
        "open": open_,
        "high": np.maximum(open_, close) + rng.random(n),
        "low": np.minimum(open_, close) - rng.random(n),
        "close": close,
        # Quarters sum exactly: pandas adds floats with compensation, the bars
        # here in plain order, which may differ in the last bit otherwise.
        "volume": np.floor(rng.random(n) * 4000) / 4,
        "trades": rng.integers(0, 50, n),
        "vwap": close + rng.normal(0, 0.01, n),
        "flag": rng.random(n) > 0.5,
    }
    return pd.DataFrame(data, index=idx)


BARS = minute_bars()


def in_zone(pdf, zone):
    """The bars' wall clock read in `zone` (None: naive). In New York the
    repeated hour of the fall-back is read twice, once per pass, as a feed
    would send it."""
    if zone is None:
        return pdf
    if zone == "UTC":
        return pdf.tz_localize("UTC")
    wall = pdf.index
    # Drop wall-clock times the spring-forward skips; read the repeated hour
    # as its first pass and add its second pass after it.
    keep = ~((wall >= "2024-03-10 02:00") & (wall < "2024-03-10 03:00"))
    pdf = pdf[keep]
    first = pdf.tz_localize(zone, ambiguous=np.ones(len(pdf), dtype=bool))
    repeat = pdf[(pdf.index >= "2024-11-03 01:00") & (pdf.index < "2024-11-03 02:00")]
    second = repeat.tz_localize(zone, ambiguous=np.zeros(len(repeat), dtype=bool))
    return pd.concat([first, second]).sort_index(kind="stable")


def to_tarvo(pdf, cls=D):
    index = pdf.index
    df = cls({c: pdf[c].to_numpy() for c in pdf.columns},
           index=(index.tz_convert("UTC").tz_localize(None) if index.tz is not None else index).as_unit("ns").to_numpy())
    if index.tz is not None:
        df = df.tz_localize("UTC")
        if str(index.tz) != "UTC":
            df = df.tz_convert(str(index.tz))
    return df


def pandas_bars(pdf, tf):
    zone = pdf.index.tz
    if zone is not None and tf in WALL_CLOCK_IN_ZONE and (str(zone) != "UTC" or tf == "3d"):
        wall = pdf.index.tz_localize(None)
        key = wall.floor(RULE[tf])  # epoch-aligned on the local clock
        ref = pdf.groupby(key, sort=False).agg(AGG)
        ref.index = pd.DatetimeIndex(ref.index).tz_localize(zone, nonexistent="shift_forward")
        return ref
    kw = {"origin": "epoch"} if tf == "3d" else {}
    if tf == "1w":
        kw = {"closed": "left", "label": "left"}
    r = pdf.resample(RULE[tf], **kw)
    # pandas also lists the empty periods of gaps (upcasting bool to float
    # for them); bars exist only for periods that hold rows.
    return r.agg(AGG)[r.size() > 0].astype(pdf.dtypes.to_dict())


def assert_bars(df, ref):
    want = ref.index.tz_convert("UTC") if ref.index.tz is not None else ref.index
    np.testing.assert_array_equal(df.index.astype("datetime64[ns]").astype(np.int64),
                                  want.as_unit("ns").asi8)
    for c in ref.columns:
        got = df[c].to_numpy()
        assert got.dtype == ref[c].to_numpy().dtype, c
        np.testing.assert_array_equal(got, ref[c].to_numpy(), err_msg=c)


@pytest.mark.parametrize("zone", [None, "UTC", NY])
@pytest.mark.parametrize("tf", list(RULE))
def test_minute_bars_cumulate_like_pandas_resample(zone, tf):
    pdf = in_zone(BARS, zone)
    src = to_tarvo(pdf)
    out = src.cumulate(tf, cumulators=CUMULATORS)
    assert out.tz == src.tz
    assert out.columns == COLS
    assert_bars(out, pandas_bars(pdf, tf))


def test_the_fall_back_hour_gives_one_bar_per_pass_and_longer_buckets_span_both():
    pdf = in_zone(BARS, NY)
    day = pdf[(pdf.index >= pd.Timestamp("2024-11-03 00:00", tz=NY)) &
              (pdf.index < pd.Timestamp("2024-11-03 03:00", tz=NY))]
    hours = to_tarvo(day).cumulate("1h", cumulators=CUMULATORS)
    stamps = [pd.Timestamp(t, tz="UTC").tz_convert(NY).isoformat() for t in hours.index]
    assert stamps == ["2024-11-03T00:00:00-04:00", "2024-11-03T01:00:00-04:00", "2024-11-03T01:00:00-05:00",
                      "2024-11-03T02:00:00-05:00"]
    two = to_tarvo(day).cumulate("2h", cumulators=CUMULATORS)
    # The 00:00-02:00 bucket holds the repeated hour and more: one 3-hour bar.
    assert [pd.Timestamp(t, tz="UTC").tz_convert(NY).isoformat() for t in two.index] == [
        "2024-11-03T00:00:00-04:00", "2024-11-03T02:00:00-05:00"]
    first_bucket = day[day.index < pd.Timestamp("2024-11-03 02:00", tz=NY)]
    assert two["volume"].to_numpy()[0] == first_bucket["volume"].sum()


def test_known_differences_from_pandas_on_missing_values_and_repeated_timestamps():
    idx = np.array(["2024-01-02 09:00", "2024-01-02 09:01", "2024-01-02 09:01", "2024-01-02 09:02",
                    "2024-01-02 09:05", "2024-01-02 09:06"], dtype="datetime64[ns]")
    n = np.nan
    data = {"open": [n, 2.0, 3.0, 4.0, n, n], "high": [5.0, n, 6.0, 1.0, n, n], "low": [5.0, 1.0, 2.0, n, n, n],
            "close": [1.0, 2.0, 3.0, n, 5.0, n], "volume": [1.0, 2.0, 4.0, n, 8.0, 16.0]}
    out = D(data, index=idx).cumulate("5m")
    ref = pd.DataFrame(data, index=idx).resample("5min").agg(AGG_OHLCV)
    got = {c: out[c].to_numpy() for c in data}
    # first/last take the first/last row's value, missing or not; pandas skips NaN.
    np.testing.assert_array_equal(got["open"], [n, n])
    np.testing.assert_array_equal(ref["open"], [2.0, n])
    np.testing.assert_array_equal(got["close"], [n, n])
    np.testing.assert_array_equal(ref["close"], [3.0, 5.0])
    # A repeated timestamp replaces the bar it repeats (a re-sent bar); pandas
    # folds both rows. Max and min skip NaN like pandas; all NaN gives NaN.
    np.testing.assert_array_equal(got["high"], [6.0, n])
    np.testing.assert_array_equal(got["low"], [2.0, n])
    np.testing.assert_array_equal(ref["low"], [1.0, n])
    # One missing volume makes the sum missing; pandas reads NaN as 0.
    np.testing.assert_array_equal(got["volume"], [n, 24.0])
    np.testing.assert_array_equal(ref["volume"], [7.0, 24.0])


def stamps(df, zone=None):
    out = pd.DatetimeIndex(df.index).tz_localize("UTC" if df.tz else None)
    return [str(t) for t in (out.tz_convert(zone) if zone else out)]


@pytest.mark.parametrize("tf, times, want", [
    ("1w", ["2024-01-10 13:00"], ["2024-01-08 00:00:00"]),  # a Wednesday: the week from Monday
    ("3d", ["1970-01-05 00:00"], ["1970-01-04 00:00:00"]),  # 3-day buckets counted from 1970-01-01
    ("3d", ["1970-01-03 23:59", "1970-01-04 00:00"], ["1970-01-01 00:00:00", "1970-01-04 00:00:00"]),
    ("1w", ["1970-01-04 12:00", "1970-01-05 00:00"], ["1969-12-29 00:00:00", "1970-01-05 00:00:00"]),
    ("15m", ["2024-03-15 09:00", "2024-03-15 09:14", "2024-03-15 09:15", "2024-03-15 09:31"],
     ["2024-03-15 09:00:00", "2024-03-15 09:15:00", "2024-03-15 09:30:00"]),
    ("1M", ["2024-02-29 23:59", "2024-03-01 00:00"], ["2024-02-01 00:00:00", "2024-03-01 00:00:00"]),
    ("1y", ["1969-12-31 23:59", "1970-01-01"], ["1969-01-01 00:00:00", "1970-01-01 00:00:00"]),
])
def test_period_labels(tf, times, want):
    df = D({"close": np.arange(len(times), dtype=float)}, index=np.array(times, dtype="datetime64[ns]"))
    assert stamps(df.cumulate(tf)) == want


def test_a_day_whose_midnight_does_not_exist_starts_at_its_first_instant():
    # Santiago springs forward at midnight: 2024-09-08 starts at 01:00.
    times = np.array(["2024-09-08 05:00", "2024-09-08 12:00", "2024-09-09 05:00"], dtype="datetime64[ns]")
    df = D({"close": [1.0, 2.0, 3.0]}, index=times).tz_localize("UTC").tz_convert("America/Santiago")
    assert stamps(df.cumulate("1d"), "America/Santiago") == ["2024-09-08 01:00:00-03:00",
                                                             "2024-09-09 00:00:00-03:00"]


def test_default_aggregations_match_exact_names_and_cumulators_override_them():
    idx = np.array(["2024-01-02 09:00", "2024-01-02 09:01"], dtype="datetime64[ns]")
    data = {"open": [1.0, 2.0], "high": [3.0, 1.0], "Volume": [5.0, 6.0], "volume": [5.0, 6.0],
            "extra": np.array([7, 8]), "tag": ["a", "b"], "flag": [True, False],
            "n32": np.array([2**31 - 1, 1], dtype=np.int32), "f32": np.array([1.5, 2.5], dtype=np.float32)}
    out = D(data, index=idx).cumulate("1d")
    got = {c: out[c].to_numpy()[0] for c in data}
    assert got == {"open": 1.0, "high": 3.0, "Volume": 6.0, "volume": 11.0, "extra": 8, "tag": "b",
                   "flag": False, "n32": 1, "f32": 2.5}
    out = D(data, index=idx).cumulate("1d", cumulators={"Volume": "sum", "open": "last", "tag": "first",
                                                        "n32": "sum", "f32": "max", "extra": "min"})
    got = {c: out[c].to_numpy()[0] for c in data}
    # int32 sums wrap in their own width; float32 and int32 fold like the wide types.
    assert got == {"open": 2.0, "high": 3.0, "Volume": 11.0, "volume": 11.0, "extra": 7, "tag": "a",
                   "flag": False, "n32": -(2**31), "f32": 2.5}
    assert out.dtypes == D(data, index=idx).dtypes


class Cumulators(dict):
    pass


@pytest.mark.parametrize("cumulators, exc, message", [
    ([("close", "sum")], TypeError, "argument 'cumulators': expected dict, got list"),
    ({"vol": "sum"}, ValueError, 'cumulators: column "vol" does not exist in the frame'),
    ({'a"b': "sum"}, ValueError, 'cumulators: column "a\\"b" does not exist in the frame'),
    ({"close": 1}, TypeError, "cumulator values must be aggregator names like 'sum'"),
    ({"close": "mean"}, ValueError, "unknown aggregator 'mean'"),
    ({"close": "Sum"}, ValueError, "unknown aggregator 'Sum'"),
    ({1: "sum"}, TypeError, "argument 'cumulators': expected str, got int"),
    ({"close": "mean", "vol": 1}, ValueError, "unknown aggregator 'mean'"),  # the first bad item
    ({"flag": "max"}, TypeError, "cannot max a bool column"),
    ({"tag": "sum"}, TypeError, "cannot sum a str column"),
    ({"when": "sum"}, TypeError, "cannot sum a datetime64[ns] column"),
])
def test_bad_cumulators(cumulators, exc, message):
    idx = np.array(["2024-01-02 09:00"], dtype="datetime64[ns]")
    df = D({"close": [1.0], "flag": [True], "tag": ["a"], "when": idx}, index=idx)
    with pytest.raises(exc) as e:
        df.cumulate("1d", cumulators=cumulators)
    assert str(e.value) == message


def test_a_dict_subclass_and_none_are_cumulators():
    idx = np.array(["2024-01-02 09:00", "2024-01-02 09:01"], dtype="datetime64[ns]")
    df = D({"close": [1.0, 2.0]}, index=idx)
    assert df.cumulate("1d", Cumulators(close="sum"))["close"].to_list() == [3.0]
    assert df.cumulate("1d", None)["close"].to_list() == [2.0]


@pytest.mark.parametrize("index, message", [
    (None, "cumulation target must have a DatetimeIndex"),
    (np.array([], dtype="datetime64[ns]"), "the data frame to be appended is empty"),
    (np.array(["2024-01-02", "NaT"], dtype="datetime64[ns]"),
     "cannot cumulate over a DatetimeIndex containing NaT; drop or fill the missing index timestamps first"),
    (np.array(["2024-01-02", "2024-01-01"], dtype="datetime64[ns]"),
     "cannot cumulate over a non-monotonic DatetimeIndex (bars out of order); sort the input by time first"),
])
def test_frames_that_cannot_be_cumulated(index, message):
    n = 2 if index is None else len(index)
    df = D({"close": np.arange(n, dtype=float)}, index=index)
    with pytest.raises(ValueError) as e:
        df.cumulate("1d")
    assert str(e.value) == message


def test_the_checks_come_in_order():
    idx = np.array(["2024-01-02 09:00", "2024-01-02 09:05"], dtype="datetime64[ns]")
    df = D({"close": [1.0, 2.0]}, index=idx, time_frame="5m")
    with pytest.raises(TypeError, match="expected dict"):
        df.cumulate(5, cumulators=[])  # the arguments convert first
    with pytest.raises(TypeError, match="time_frame must be"):
        df.cumulate(5, cumulators={"nope": "sum"})  # the time frame before the cumulators
    with pytest.raises(ValueError, match="not a whole multiple"):
        df.cumulate("3m", cumulators={"nope": "sum"})
    # The same frame is a copy: cumulators are not looked at.
    assert df.cumulate("5m", cumulators={"nope": "sum"}).equals(df)
    df.append(D({"close": [3.0]}, index=np.array(["2024-01-02 09:06"], dtype="datetime64[ns]")))
    df["ma:2"]
    df.append(D({"close": [4.0]}, index=np.array(["2024-01-02 09:10"], dtype="datetime64[ns]")))
    with pytest.raises(ValueError) as e:
        df.cumulate(5)  # the stale guard before the time frame
    assert str(e.value) == STALE
    df.fulfill()
    assert df.cumulate("15m")["close"].to_list() == [4.0]


def test_a_windowed_frame_cumulates_its_visible_rows_into_an_unbounded_frame(hostext):
    idx = pd.date_range("2024-01-02 09:00", periods=12, freq="1min", unit="ns").to_numpy()
    src = D({"close": np.arange(12.0), "volume": np.ones(12)}, index=idx, window=4, max_lookback=3)
    out = src.cumulate("5m")
    assert stamps(out) == ["2024-01-02 09:05:00", "2024-01-02 09:10:00"]
    assert out["volume"].to_list() == [2.0, 2.0] and out["close"].to_list() == [9.0, 11.0]
    assert out.ready and out._physical_height == len(out) == 2
    assert len(src) == 4 and src._physical_height == 7  # the receiver is unchanged


def test_cumulating_to_the_same_frame_copies_window_records_and_forming_bars(hostext):
    HD = hostext.frame_class()
    idx = pd.date_range("2024-01-02 09:00", periods=12, freq="1min", unit="ns").to_numpy()
    src = HD({"close": np.arange(12.0)}, index=idx, window=3, max_lookback=2).cumulate("5m")
    assert src["close"].to_list() == [9.0, 11.0]
    assert hostext.tf_info(src)[2] == ["close"]  # the open period's fine bars
    win = HD(src, window=1, max_lookback=1)  # keeps the time-frame state
    win["ma:2"]
    copy = win.cumulate("5m", cumulators={"nope": "sum"})
    assert copy.equals(win) and copy is not win
    assert len(copy) == 1 and copy._physical_height == 2 and copy.ready
    assert hostext.tf_info(copy) == hostext.tf_info(win)
    # Its state is its own: a bar of the open period folds into the copy's
    # last row and leaves the source alone.
    copy.append(HD({"close": [100.0]}, index=np.array(["2024-01-02 09:12"], dtype="datetime64[ns]")))
    assert copy["close"].to_list() == [100.0] and win["close"].to_list() == [11.0]
    assert copy["ma:2"].to_list() == [54.5] and win["ma:2"].to_list() == [10.0]


def test_the_result_keeps_the_open_period_so_appends_fold_into_it(hostext):
    HD = hostext.frame_class()
    pdf = BARS.iloc[:200]
    whole = to_tarvo(pdf, HD).cumulate("15m", cumulators=CUMULATORS)
    part = to_tarvo(pdf.iloc[:100], HD).cumulate("15m", cumulators=CUMULATORS)
    label, aggs, forming = hostext.tf_info(part)
    assert label == "15m" and forming == COLS
    assert aggs == {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum", "trades": "sum",
                    "vwap": "last", "flag": "last"}
    part.append(to_tarvo(pdf.iloc[100:], HD))
    assert part.equals(whole)


def test_signature_and_docstring():
    assert D.cumulate.__text_signature__ == "($self, time_frame, cumulators=None)"
    assert D.cumulate.__doc__ == (
        "Resample to a coarser timeframe (OHLCV cumulation / down-sampling),\n"
        "returning a **tf-aware** DataFrame you can keep ``append``-ing finer bars\n"
        "into (the forming period is the live last row).\n"
        "\n"
        "Requires a DatetimeIndex. Each column is aggregated with a sensible\n"
        "default (open=first, high=max, low=min, close=last, volume=sum); override\n"
        "per column via ``cumulators``. If the source already has a ``time_frame``,\n"
        "the target must be a whole multiple of it (e.g. 5m\u219215m, not 5m\u21927m, and not\n"
        "a week/3-day into a month); cumulating to the *same* frame is a ``copy()``.\n"
        "\n"
        "Args:\n"
        "    time_frame (str | TimeFrame): the target bucket, e.g. ``'1d'``,\n"
        "        ``'15m'``, ``'1w'``.\n"
        "    cumulators (dict[str, str], optional): per-column aggregator\n"
        "        overrides, e.g. ``{'volume': 'sum', 'close': 'last'}``.\n"
        "\n"
        "Usage::\n"
        "\n"
        "    daily = df.cumulate('1d')          # a tf-aware 1d frame\n"
        "    daily.append(intraday_bar)         # folds into the forming day\n"
        "\n"
        "Returns:\n"
        "    DataFrame: the resampled, tf-aware frame.")
