"""Live folding: fine bars appended one by one (or a few at a time) to a
frame with a time frame give exactly the frame that cumulate makes of the
same bars, through re-sent bars, equal timestamps, gaps of several periods
and the night a zone falls back; cached directive columns follow the folds;
a refused append leaves the frame as it was."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NY = "America/New_York"
CUM = {"trades": "sum", "flag": "first"}  # venue folds with last, the OHLCV columns by default
COLS = ["open", "high", "low", "close", "volume", "trades", "venue", "flag"]
ORDER = ("cannot append an out-of-order bar to a time_frame DataFrame (its timestamp precedes the forming period's "
         "latest bar); handle late / re-ordered feed data before folding so the OHLCV stays monotonic")
NAT = ("cannot append a NaT-timestamped bar to a time_frame DataFrame; a missing instant has no period (drop it or "
       "supply a real timestamp)")
MINUTE = 60_000_000_000
DTYPES = {"open": "float64", "high": "float64", "low": "float64", "close": "float64", "volume": "float64",
          "trades": "int64", "venue": "str", "flag": "bool"}


def feed(n=700, seed=3):
    """One-minute bars from 22:00 New York time on the eve of the fall-back
    (as UTC instants): mostly the next minute, sometimes the same minute
    again with other values (a re-sent bar), sometimes a gap of hours or days."""
    rng = np.random.default_rng(seed)
    t = pd.Timestamp("2024-11-03 02:00").value
    ts = []
    for _ in range(n):
        ts.append(t)
        r = rng.random()
        if r < 0.06:
            continue
        if r < 0.08:
            t += int(rng.integers(1, 6)) * 60 * MINUTE
        elif r < 0.085:
            t += int(rng.integers(1, 4)) * 1440 * MINUTE
        t += MINUTE
    close = 100 + np.cumsum(rng.normal(0, 0.1, n))
    open_ = close + rng.normal(0, 0.05, n)
    return {
        "ts": np.array(ts, dtype="datetime64[ns]"),
        "open": open_,
        "high": np.maximum(open_, close) + rng.random(n),
        "low": np.minimum(open_, close) - rng.random(n),
        "close": close,
        "volume": np.floor(rng.random(n) * 4000) / 4,
        "trades": rng.integers(0, 50, n),
        "venue": rng.choice(["XNAS", "ARCX", "BATS"], n),
        "flag": rng.random(n) > 0.5,
    }


BARS = feed()


def frame(cls, bars, i, j, zone, as_zone=None):
    """Rows [i, j) of the bars on an index in `zone` (None: naive); `as_zone`
    reads the same instants in another zone."""
    if i == j:  # no rows: the dtypes given, as an empty array of text would read as float64
        df = cls({c: ([], [], DTYPES[c]) for c in COLS}, index=bars["ts"][:0])
    else:
        df = cls({c: bars[c][i:j] for c in COLS}, index=bars["ts"][i:j])
    if zone is not None:
        df = df.tz_localize("UTC")
        if (as_zone or zone) != "UTC":
            df = df.tz_convert(as_zone or zone)
    return df


def assert_frames_equal(df, want):
    assert df.tz == want.tz
    np.testing.assert_array_equal(df.index, want.index)
    for c in want.columns:
        np.testing.assert_array_equal(df[c].to_numpy(), want[c].to_numpy(), err_msg=c)
    assert df.dtypes == want.dtypes


def prefix_end(bars, k):
    """A cut that does not split a run of re-sent bars: a seeded frame knows
    the prefix's last bar only through its aggregate row."""
    while bars["ts"][k] == bars["ts"][k - 1]:
        k += 1
    return k


@pytest.mark.parametrize("zone", [None, NY])
@pytest.mark.parametrize("tf", ["5m", "1h", "4h", "1d", "1w"])
@pytest.mark.parametrize("start, way", [("empty", "frames"), ("cumulated", "chunks"), ("seeded", "dicts"),
                                        ("empty", "rows"), ("cumulated", "utc frames")])
def test_bars_fed_one_by_one_give_the_cumulated_frame(hostext, zone, tf, start, way):
    HD = hostext.frame_class()
    n = len(BARS["ts"])
    src = frame(HD, BARS, 0, n, zone)
    want = src.cumulate(tf, cumulators=CUM)
    k = 0 if start == "empty" else prefix_end(BARS, n // 3)
    head = frame(HD, BARS, 0, k, zone)
    if start == "empty":
        df = HD(head, time_frame=tf, cumulators=CUM)
    elif start == "cumulated":
        df = head.cumulate(tf, cumulators=CUM)
    else:  # the prefix's bars as a time-framed frame without its fine bars
        df = HD(head.cumulate(tf, cumulators=CUM), time_frame=tf, cumulators=CUM)
    if way == "dicts":
        hostext.name_index(df, "time")
    rng = np.random.default_rng(11)
    i = k
    while i < n:
        j = min(n, i + int(rng.integers(1, 8))) if way == "chunks" else i + 1
        if way == "dicts":
            bar = {c: BARS[c][i].item() for c in COLS}
            bar["time"] = pd.Timestamp(BARS["ts"][i], tz="UTC")
            df.append(bar)
        elif way == "rows":
            df.append(hostext.row_at(src, i))
        elif way == "utc frames" and zone is not None:
            df.append(frame(HD, BARS, i, j, zone, as_zone="UTC"))  # periods are those of the frame's zone
        else:
            df.append(frame(HD, BARS, i, j, zone))
        i = j
    assert_frames_equal(df, want)


def test_a_windowed_time_framed_frame_shows_the_last_bars_through_its_trims():
    n = 400
    src = frame(D, BARS, 0, n, NY)
    want = src.cumulate("5m", cumulators=CUM)
    df = D(frame(D, BARS, 0, 0, NY), time_frame="5m", cumulators=CUM, window=4, max_lookback=2)
    df["ma:2"]
    for i in range(n):
        df.append(frame(D, BARS, i, i + 1, NY))
        assert df._physical_height < 12
    assert len(df) == 4
    for c in COLS:
        assert df[c].to_list() == want[c].to_list()[-4:], c
    np.testing.assert_array_equal(df.index, want.index[-4:])
    np.testing.assert_allclose(df["ma:2"].to_numpy(), want.exec("ma:2")[-4:], rtol=1e-12)


KEYS = ["ma:3", "ema:5", "rsi:5", "macd", "macd.signal", "atr:3", "tr", "mom:2", "obv", "sar", "close > ma:3",
        "(high + low) / 2", "boll.upper:5"]


def test_cached_directive_columns_stay_equal_to_exec_on_the_cumulated_bars():
    n = 300
    df = D(frame(D, BARS, 0, 1, NY), time_frame="15m", cumulators=CUM)
    for i in range(1, n):
        df.append(frame(D, BARS, i, i + 1, NY))
        if i == 20:
            for key in KEYS:
                df[key]
        if i < 20 or i % 3 == 0:  # some folds stack up between reads
            continue
        fresh = frame(D, BARS, 0, i + 1, NY).cumulate("15m", cumulators=CUM)
        for key in KEYS:
            got, want = df[key].to_numpy(), fresh.exec(key)
            if got.dtype == np.float64:
                np.testing.assert_allclose(got, want, rtol=1e-9, atol=1e-12, equal_nan=True, err_msg=key)
            else:
                np.testing.assert_array_equal(got, want, err_msg=key)
    df.fulfill()
    assert df.cumulate("15m").equals(df)


def at(*minutes, day="2024-03-15"):
    return np.array([pd.Timestamp(f"{day} 09:00").value + m * MINUTE for m in minutes], dtype="datetime64[ns]")


def ohlcv(minutes, rows):
    rows = np.array(rows, dtype=float).reshape(-1, 5)
    return D({c: rows[:, j].copy() for j, c in enumerate(["open", "high", "low", "close", "volume"])}, index=at(*minutes))


def bars_of(df):
    return [[df[c].to_list()[r] for c in ["open", "high", "low", "close", "volume"]] for r in range(len(df))]


def test_a_quarter_hour_frame_takes_minute_bars():
    df = D(ohlcv([], []), time_frame="15m")
    df.append(ohlcv([0], [10, 11, 9, 10.5, 100])).append(ohlcv([1, 2], [[10.5, 12, 10, 11, 200], [11, 11.5, 8, 9, 300]]))
    assert bars_of(df) == [[10, 12, 8, 9, 600]]
    assert df.append(ohlcv([], [])) is df and len(df) == 1
    df.append(ohlcv([15], [20, 21, 19, 20, 50]))
    assert bars_of(df) == [[10, 12, 8, 9, 600], [20, 21, 19, 20, 50]]
    np.testing.assert_array_equal(df.index, at(0, 15))
    # Re-sent: the forming bar is replaced, its volume not counted twice.
    df.append(ohlcv([15], [20, 22, 19, 21, 70]))
    assert bars_of(df)[1] == [20, 22, 19, 21, 70]
    # Two rows with one timestamp: the second replaces the first.
    df.append(ohlcv([16, 16], [[21, 30, 5, 25, 1000], [21, 23, 18, 22, 5]]))
    assert bars_of(df)[1] == [20, 23, 18, 22, 75]
    # A bar before the forming bars is refused, and so is every row of its append.
    before = df.copy()
    with pytest.raises(ValueError) as e:
        df.append(ohlcv([17, 14], [[1, 99, 1, 1, 1], [1, 1, 1, 1, 1]]))
    assert str(e.value) == ORDER
    assert df.equals(before) and bars_of(df)[1] == [20, 23, 18, 22, 75]
    # A gap of several periods opens one row, at the bar's own period.
    df.append(ohlcv([61], [30, 31, 29, 30, 1]))
    np.testing.assert_array_equal(df.index, at(0, 15, 60))


def test_a_frame_built_with_a_time_frame_seeds_its_open_period_from_its_last_row():
    df = D(ohlcv([0, 15], [[10, 12, 8, 9, 600], [20, 21, 19, 20, 50]]), time_frame="15m")
    with pytest.raises(ValueError) as e:
        df.append(ohlcv([14], [1, 1, 1, 1, 1]))  # before the last row
    assert str(e.value) == ORDER
    df.append(ohlcv([16], [20, 25, 18, 24, 5])).append(ohlcv([17], [24, 26, 17, 23, 5]))
    assert bars_of(df) == [[10, 12, 8, 9, 600], [20, 26, 17, 23, 60]]
    np.testing.assert_array_equal(df.index, at(0, 15))


@pytest.mark.parametrize("what, incoming, exc, message", [
    ("range index", lambda: D({"close": [1.0]}), ValueError,
     "append to a time_frame DataFrame requires a DatetimeIndex"),
    ("NaT in a later row", lambda: D({"close": [1.0, 2.0]}, index=np.array([at(40)[0], "NaT"], "datetime64[ns]")),
     ValueError, NAT),
    ("before the forming bars", lambda: D({"close": [1.0]}, index=at(29)), ValueError, ORDER),
    ("out of order in the rows", lambda: D({"close": [1.0, 2.0, 3.0]}, index=at(31, 45, 44)), ValueError, ORDER),
    ("another dtype", lambda: D({"close": [1.0, 2.0], "volume": np.array([1, 2])}, index=at(31, 60)), TypeError,
     "cannot append a int64 column onto a float64 column"),
    ("a str into a float column", lambda: D({"close": ["x"]}, index=at(31)), TypeError,
     "cannot append a str column onto a float64 column"),
    ("a bool column to fold with max", lambda: D({"flag": [True, False]}, index=at(31, 90)), TypeError,
     "cannot max a bool column"),
])
def test_a_refused_append_leaves_frame_and_open_period_as_they_were(what, incoming, exc, message):
    def build():
        df = D({"close": [1.0, 2.0], "volume": [1.0, 1.0], "flag": [True, False], "tag": ["a", "b"]},
               index=at(0, 1), time_frame="15m", cumulators={"flag": "max"})
        # Bars of 09:15 and 09:30, the open period's bar re-sent once.
        for m, v in [(16, 3.0), (30, 4.0), (30, 5.0)]:
            df.append(D({"close": [v], "volume": [1.0], "tag": ["c"]}, index=at(m)))
        return df

    df = build()
    before = df.copy()
    with pytest.raises(exc) as e:
        df.append(incoming())
    assert str(e.value) == message
    assert df.equals(before)
    # The open period is intact: the next bar folds as it would have.
    ok = D({"close": [6.0], "volume": [2.0], "tag": ["d"]}, index=at(31))
    df.append(ok)
    ref = build().append(ok)
    assert df.equals(ref)
    assert df["volume"].to_list() == [1.0, 1.0, 1.0, 3.0] and df["tag"].to_list() == ["a", "b", "c", "d"]


def test_bool_and_str_columns_fold_in_place_like_the_cumulation():
    n = 200
    src = frame(D, BARS, 0, n, None)
    df = D(frame(D, BARS, 0, 0, None), time_frame="1h", cumulators={"venue": "first", "flag": "last"})
    held = None
    for i in range(n):
        df.append(frame(D, BARS, i, i + 1, None))
        if i == 100:
            held = df["venue"]  # a reader holding the column: it keeps its cells
    want = src.cumulate("1h", cumulators={"venue": "first", "flag": "last"})
    assert_frames_equal(df, want)
    assert held.to_list() == frame(D, BARS, 0, 101, None).cumulate("1h", cumulators={"venue": "first"})[
        "venue"].to_list()


# Bars that carry the frame's cached directive columns: taken from a frame
# over the fine bars that computed the same directives, so every value they
# carry is wrong for the folded frame.
CARRIED_KEYS = ["ema:2", "obv", "macd.signal:3,5,2", "(high + low) / 2 - ema:3"]
FINE = [  # minute, open, high, low, close, volume
    (32, 20, 26, 19, 25, 7), (33, 25, 27, 22, 23, 5), (33, 25, 29, 21, 28, 9), (40, 28, 30, 27, 29, 4),
    (45, 29, 31, 24, 26, 6), (46, 26, 33, 25, 32, 8), (52, 32, 34, 30, 31, 3), (61, 31, 35, 28, 34, 2),
]
# Each append is the fine bars at these places of FINE.
CARRIED_FEEDS = {
    "same period": [[0], [1], [3]],
    "opens the next period": [[0], [4], [5], [7]],
    "one frame spanning periods": [[0, 1, 3, 4, 5], [6, 7]],
    "re-sent forming bar": [[0], [1], [2], [3]],  # FINE[1] and FINE[2] share their minute
}


def fine_bars(places):
    return ohlcv([FINE[p][0] for p in places], [FINE[p][1:] for p in places])


def carried_bar_source():
    src = fine_bars(range(len(FINE)))
    for key in CARRIED_KEYS:
        src[key]
    return src


def history():
    """Folded bars up to the period at minute 30, long enough for every
    line of CARRIED_KEYS to have values."""
    closes = [9, 12, 11, 15, 14, 18, 17, 20, 21]
    rows = [[c - 1, c + 2, c - 2, c, 10 + 5 * k] for k, c in enumerate(closes)]
    return ohlcv([30 - 15 * (len(closes) - 1 - k) for k in range(len(closes))], rows)


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64)


@pytest.mark.parametrize("way", ["frame", "row"])
@pytest.mark.parametrize("feed_name", list(CARRIED_FEEDS))
@pytest.mark.parametrize("key", CARRIED_KEYS)
def test_a_folded_bar_carrying_cached_columns_refreshes_them_from_the_folded_bars(way, feed_name, key):
    live = D(history(), time_frame="15m")
    ref = D(history(), time_frame="15m")  # fed the same bars without cached columns
    for k in CARRIED_KEYS:
        live[k]
    src = carried_bar_source()
    for places in CARRIED_FEEDS[feed_name]:
        if way == "frame":
            live.append(src.iloc[places])
        else:
            for p in places:
                live.append(src.iloc[p])
        ref.append(fine_bars(places))
        folded = D({c: ref[c].to_numpy() for c in ["open", "high", "low", "close", "volume"]}, index=ref.index)
        want = folded.exec(key)
        assert bits(live[key].to_list()).tolist() == bits(want).tolist(), (places, live[key].to_list(), want)
    live.fulfill()
    assert bars_of(live) == bars_of(ref)
