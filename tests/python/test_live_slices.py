"""Slices of a frame with cached directive columns: every slice form of a
current frame is current and keeps the column's values, and the slice's own
refresh after an append continues from them. pandas' rolling mean is the
oracle for "ma:n"."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
CLOSE = [1.0, 2.0, 4.0, 7.0, 11.0, 16.0, 22.0, 29.0]


def ma(values, n):
    return pd.Series(values, dtype=float).rolling(n).mean().tolist()


def same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (math.isnan(g) and math.isnan(w)) or g == w, (got, want)


def cached(key="ma:2"):
    f = D({"close": CLOSE})
    f[key]
    return f


# Each slice form and the rows of the source frame it holds.
SLICES = [
    ("head(3)", lambda f: f.head(3), slice(0, 3)),
    ("head(0)", lambda f: f.head(0), slice(0, 0)),
    ("tail(3)", lambda f: f.tail(3), slice(5, 8)),
    ("df[2:5]", lambda f: f[2:5], slice(2, 5)),
    ("df[:4]", lambda f: f[:4], slice(0, 4)),
    ("df[6:]", lambda f: f[6:], slice(6, 8)),
    ("iloc[2:5]", lambda f: f.iloc[2:5], slice(2, 5)),
    ("iloc[:-1]", lambda f: f.iloc[:-1], slice(0, 7)),
    ("iloc[3:]", lambda f: f.iloc[3:], slice(3, 8)),
    ("loc[2:5]", lambda f: f.loc[2:5], slice(2, 6)),
    ("loc[:1]", lambda f: f.loc[:1], slice(0, 2)),
]


@pytest.mark.parametrize("what, cut, rows", SLICES, ids=[s[0] for s in SLICES])
def test_a_slice_of_a_current_frame_is_current_with_the_columns_values(what, cut, rows):
    f = cached()
    s = cut(f)
    repr(s)  # a stale slice would refuse its rendering
    same(s["ma:2"].to_list(), ma(CLOSE, 2)[rows])
    same(s.to_numpy()[:, 1].tolist(), ma(CLOSE, 2)[rows])
    # The source is untouched.
    same(f["ma:2"].to_list(), ma(CLOSE, 2))


@pytest.mark.parametrize("what, cut, rows", [s for s in SLICES if s[2].stop > s[2].start],
                         ids=[s[0] for s in SLICES if s[2].stop > s[2].start])
@pytest.mark.parametrize("bar", ["frame", "row"])
def test_a_slice_refreshes_its_own_appended_rows(what, cut, rows, bar):
    f = cached()
    s = cut(f)
    new = [100.0, 50.0]
    for x in new:
        one = D({"close": [x]})
        s.append(one if bar == "frame" else one.iloc[0])
    kept = CLOSE[rows]
    # The rows the slice held keep the source's values (they saw the rows
    # before the cut); the new rows are the mean of the slice's last closes.
    want = ma(CLOSE, 2)[rows] + ma(kept + new, 2)[len(kept):]
    same(s["ma:2"].to_list(), want)
    same(f["ma:2"].to_list(), ma(CLOSE, 2))


@pytest.mark.parametrize("what, cut", [
    ("mask", lambda f: f[f["close"] > 3.0]),
    ("iloc step", lambda f: f.iloc[::2]),
    ("iloc list", lambda f: f.iloc[[1, 3, 4]]),
])
def test_a_gathered_frame_keeps_the_values_as_plain_data(what, cut):
    f = cached()
    rows = {"mask": [2, 3, 4, 5, 6, 7], "iloc step": [0, 2, 4, 6], "iloc list": [1, 3, 4]}[what]
    g = cut(f)
    repr(g)
    same(g["ma:2"].to_list(), [ma(CLOSE, 2)[i] for i in rows])


def test_a_windowed_frames_head_is_current():
    f = D({"close": CLOSE}, window=4, max_lookback=2)
    f["ma:2"]
    h = f.head(2)
    repr(h)
    same(h["ma:2"].to_list(), ma(CLOSE, 2)[4:6])
    same(f.iloc[1:3]["ma:2"].to_list(), ma(CLOSE, 2)[5:7])


@pytest.mark.parametrize("what, cut, history", [
    # A prefix goes on as a frame of the same closes would.
    ("head(4)", lambda f: f.head(4), lambda: CLOSE[:4]),
    ("iloc[:5]", lambda f: f.iloc[:5], lambda: CLOSE[:5]),
    # A suffix keeps the resume state and goes on as the whole history would.
    ("tail(3)", lambda f: f.tail(3), lambda: CLOSE),
    ("df[5:]", lambda f: f[5:], lambda: CLOSE),
])
def test_a_sliced_ema_goes_on_from_its_history(what, cut, history):
    f = cached("ema:3")
    s = cut(f)
    s.append(D({"close": [40.0]}))
    s.append(D({"close": [35.0]}))
    fresh = D({"close": history() + [40.0, 35.0]})["ema:3"].to_list()
    same(s["ema:3"].to_list(), fresh[-len(s):])


def bars(n, seed=9, gap=None):
    r = np.random.default_rng(seed)
    c = 500 * np.exp(np.cumsum(r.normal(4e-4, 0.017, n)))
    b = {"open": c * 1.001, "high": c * 1.01, "low": c * 0.99, "close": c, "volume": r.integers(1, 9, n) * 1e5}
    if gap is not None:
        for v in b.values():
            v[gap] = np.nan
    return b


# A suffix at least as long as the lookback but shorter than the rows a
# refresh reads before a new bar (kama reads one row more than its window,
# the moments of a long window up to twice it): the rows cut from the front
# go into the records' states, so the column goes on from the whole history.
@pytest.mark.parametrize("key", ["kama:10", "hv:20", "skew:70", "ttm_squeeze:12", "willr:14", "ema:10"])
@pytest.mark.parametrize("cut", ["iloc", "tail", "df[b:]", "windowed iloc"])
@pytest.mark.parametrize("gap", [None, 40])
def test_a_suffix_as_long_as_the_lookback_goes_on_from_the_parent_history(key, cut, gap):
    b = bars(260, gap=gap)
    lookback = tn.directive_lookback(key)
    keep = lookback + 1  # rows the suffix keeps
    first = 0  # the first bar the parent holds
    if cut == "windowed iloc":
        p = D({k: v[:200] for k, v in b.items()}, window=keep + 3, max_lookback=lookback + 40)
        first = 200 - p._physical_height
        p[key]
        s = p.iloc[3:]
    else:
        p = D({k: v[:200] for k, v in b.items()})
        p[key]
        s = {"iloc": lambda: p.iloc[200 - keep:], "tail": lambda: p.tail(keep), "df[b:]": lambda: p[200 - keep:]}[cut]()
    assert len(s) == keep
    for i in range(200, 260):
        s.append(D({k: v[i:i + 1] for k, v in b.items()}))
        got = s[key].to_numpy()
    want = D({k: v[first:260] for k, v in b.items()}).exec(key)[-len(got):]
    np.testing.assert_array_equal(got, want)


# Slices cut at the back: the slice goes on from its parent's history up to
# its last row, so bars appended to p.iloc[a:b] give what p.iloc[:b] plus
# those bars gives, on rows a.. . The oracle is the batch over that history.
N = 700
TIMES = np.datetime64("2024-01-01T00:00", "ns") + np.arange(N) * np.timedelta64(1, "m")


def ohlcv(n=N, seed=21):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 1, n))
    open_ = close + r.normal(0, 0.3, n)
    return {"open": open_, "high": np.maximum(open_, close) + r.random(n), "low": np.minimum(open_, close) - r.random(n),
            "close": close, "volume": r.integers(1_000, 9_000, n).astype(float)}


BARS = ohlcv()
KEYS = ["obv", "maxindex:5", "ema:10", "rsi:14", "sar", "var:20", "linearreg:14", "macd.signal", "close - ema:20"]
NEW = np.arange(650, 670)  # the bars appended to every slice


def frame_of(rows, **kw):
    rows = np.asarray(rows)
    return D({k: v[rows] for k, v in BARS.items()}, index=TIMES[rows], **kw)


def read_all(f):
    for k in KEYS:
        f[k]
    return f


def windowed(trimmed):
    """A windowed frame over bars [0, 200) (it keeps bars [100, 200)) with the
    keys cached; trimmed: 230 more bars appended one by one, past two trims
    (its rows are then bars [300, 430))."""
    f = read_all(frame_of(range(200), window=80, max_lookback=20))
    assert f._physical_height == 100
    if trimmed:
        for i in range(200, 430):
            f.append(frame_of([i]))
        f.fulfill()
        assert f._physical_height == 130
    return f


def label(i):
    return str(pd.Timestamp(TIMES[i]))


# Each shape: the slice, and the bars its history runs over (its rows are the
# last ones). A cut of a cut goes on from the first parent's history, as a
# single cut of the same rows would: the rows before its front still lie in
# the records' histories.
SHAPES = [
    ("iloc[a:b]", lambda: read_all(frame_of(range(200))).iloc[60:150], range(0, 150)),
    ("df[a:b]", lambda: read_all(frame_of(range(200)))[60:150], range(0, 150)),
    ("loc[a:b]", lambda: read_all(frame_of(range(200))).loc[label(60):label(149)], range(0, 150)),
    ("iloc[:b]", lambda: read_all(frame_of(range(200))).iloc[:150], range(0, 150)),
    ("head of windowed", lambda: windowed(False).head(60), range(100, 180)),
    # The history before the last trim's state (base) and after it (mark).
    ("head of trimmed windowed", lambda: windowed(True).head(40), range(100, 390)),
    ("head of trimmed windowed, longer", lambda: windowed(True).head(75), range(100, 425)),
    ("iloc of trimmed windowed", lambda: windowed(True).iloc[5:60], range(100, 410)),
    ("df[a:b] of windowed", lambda: windowed(True)[5:60], range(100, 410)),
    ("head of iloc[b:]", lambda: read_all(frame_of(range(200))).iloc[40:].head(90), range(0, 130)),
    ("iloc[b:] of tail", lambda: read_all(frame_of(range(200))).tail(150).iloc[20:110], range(0, 160)),
    ("head of head of windowed", lambda: windowed(False).head(40).head(15), range(100, 135)),
    ("tail of head of trimmed windowed", lambda: windowed(True).head(60).tail(5), range(100, 410)),
]


def same_bits(got, want):
    got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
    assert got.shape == want.shape
    nan = np.isnan(want)
    np.testing.assert_array_equal(np.isnan(got), nan)
    np.testing.assert_array_equal(got[~nan].view(np.int64), want[~nan].view(np.int64))


@pytest.mark.parametrize("how", ["bar by bar, read each", "bar by bar, read at the end", "one frame"])
@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("shape, cut, history", SHAPES, ids=[s[0] for s in SHAPES])
def test_a_slice_cut_at_the_back_goes_on_from_its_history(shape, cut, history, key, how):
    s = cut()
    n = len(s)
    assert len(s[key]) == n
    if how == "one frame":
        s.append(frame_of(NEW))
    else:
        for i in NEW:
            s.append(frame_of([i]))
            if how == "bar by bar, read each":
                s[key]
    want = frame_of(list(history) + list(NEW)).exec(key)
    same_bits(s[key].to_numpy(), np.asarray(want)[-(n + len(NEW)):])


def test_the_reported_slice_keeps_one_history():
    c = 100 + np.cumsum(np.random.default_rng(5).normal(0, 1, 100))
    p = D({"close": c[:60], "volume": np.full(60, 1000.0)})
    p["obv"], p["maxindex:5"], p["ema:10"]
    s = p.iloc[20:50]
    s.append(D({"close": c[60:61], "volume": [1000.0]}))
    assert s["obv"][29:31].to_list() == [-12000.0, -11000.0]
    whole = D({"close": np.r_[c[:50], c[60:61]], "volume": np.full(51, 1000.0)})
    for key in ["obv", "maxindex:5", "ema:10"]:
        same_bits(s[key].to_numpy(), np.asarray(whole.exec(key))[20:])
    # The parent is untouched.
    same_bits(p["obv"].to_numpy(), np.asarray(D({"close": c[:60], "volume": np.full(60, 1000.0)}).exec("obv")))
