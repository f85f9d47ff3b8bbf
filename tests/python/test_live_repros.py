"""Cached columns fed one bar at a time, as a user's live loop does, against
the batch over the same bars (bit for bit, any NaN matching any NaN) and,
where one exists, a NumPy or plain-formula oracle. The bars are seeded
random walks shaped like daily stock and hourly currency bars."""
import numpy as np
import pytest

import tarvo_native as tn
from line_table import PATTERNS, first_difference

D = tn.DataFrame


def daily(n, seed=7, start=500.0):
    """Daily stock-like bars: a geometric walk with about 1.7 % a day, intraday range and volume."""
    rng = np.random.default_rng(seed)
    close = start * np.exp(np.cumsum(rng.normal(4e-4, 0.017, n)))
    open_ = close * np.exp(rng.normal(0, 0.006, n))
    high = np.maximum(open_, close) * (1 + np.abs(rng.normal(0, 0.008, n)))
    low = np.minimum(open_, close) * (1 - np.abs(rng.normal(0, 0.008, n)))
    volume = np.round(rng.lognormal(14.5, 0.35, n))
    return {"open": open_, "high": high, "low": low, "close": close, "volume": volume}


def hourly(n, seed=11):
    """Hourly currency-like bars near 1.1 with a tick volume."""
    rng = np.random.default_rng(seed)
    close = 1.1 * np.exp(np.cumsum(rng.normal(0, 0.0012, n)))
    open_ = np.concatenate([[1.1], close[:-1]])
    high = np.maximum(open_, close) + np.abs(rng.normal(0, 4e-4, n))
    low = np.minimum(open_, close) - np.abs(rng.normal(0, 4e-4, n))
    volume = rng.integers(200, 4000, n).astype(float)
    return {"open": open_, "high": high, "low": low, "close": close, "volume": volume}


def rows(bars, a, b):
    return {k: v[a:b].copy() for k, v in bars.items()}


def batch(bars, key, upto=None):
    return D(rows(bars, 0, upto) if upto is not None else bars).exec(key)


def same(got, want, what):
    diff = first_difference(got, want)
    assert diff is None, f"{what}: {diff[1]}"


def feed(bars, keys, first, every=1, frame=None, on_read=None):
    """A frame of the first `first` bars (or `frame` of them), the keys read once, then every later bar appended as
    a dict, the keys read after every `every` appends and at the end; on_read(frame, row, want) after each read,
    with want(key) the batch over every bar the frame has seen (a windowed frame keeps only its last rows of
    the bars it is built from)."""
    f = frame if frame is not None else D(rows(bars, 0, first))
    lo = first - f._physical_height
    for k in keys:
        f[k]
    n = len(bars["close"])
    for i in range(first, n):
        f.append({k: float(v[i]) for k, v in bars.items()})
        if (i - first) % every == every - 1 or i == n - 1:
            for k in keys:
                f[k]
            if on_read:
                on_read(f, i, lambda key, i=i: D(rows(bars, lo, i + 1)).exec(key))
    return f, lo


def tail_equals_batch(fed, bars, key, what):
    f, lo = fed
    got = f[key].to_numpy()
    same(got, D(rows(bars, lo, None)).exec(key)[-len(got):], what)


# The last digits of a window line must not depend on how often it is read.
@pytest.mark.parametrize("key", ["stddev:14", "wma:14", "cci:20", "linearreg:14", "correl:20@close,(ma:5)"])
@pytest.mark.parametrize("every", [1, 7, 50, 200])
def test_a_column_read_at_any_cadence_holds_the_batch_bits(key, every):
    bars = daily(1566)
    tail_equals_batch(feed(bars, [key], 400, every), bars, key, f"{key} read every {every}")


@pytest.mark.parametrize("key", ["stddev:20", "wma:20", "close > wma:20", "correl:20@close,(ma:5)"])
@pytest.mark.parametrize("missing", [0.0, 0.001])
def test_hourly_bars_on_a_windowed_frame_hold_the_batch_bits(key, missing):
    bars = hourly(3000)
    holes = np.random.default_rng(1).random(3000) < missing
    for v in bars.values():
        v[holes] = np.nan
    f = D(rows(bars, 0, 300), window=250, max_lookback=40)
    tail_equals_batch(feed(bars, [key], 300, frame=f), bars, key, key)


def regime(n=400):
    """300 bars near 1e6, then bars near 1."""
    rng = np.random.default_rng(3)
    close = np.concatenate([1e6 + np.cumsum(rng.normal(0, 40.0, 300)), 1 + np.cumsum(rng.normal(0, 4e-4, n - 300))])
    open_ = close * (1 + rng.normal(0, 1e-4, n))
    high = np.maximum(open_, close) * (1 + np.abs(rng.normal(0, 1e-4, n)))
    low = np.minimum(open_, close) * (1 - np.abs(rng.normal(0, 1e-4, n)))
    return {"open": open_, "high": high, "low": low, "close": close, "volume": rng.integers(100, 900, n) * 1.0}


REGIME_KEYS = ["stddev:10", "var:10", "boll.upper:10,2", "correl:10@close,(ma:5)"]


@pytest.mark.parametrize("key", REGIME_KEYS)
@pytest.mark.parametrize("window", [None, 250])
def test_after_a_high_priced_stretch_a_refresh_holds_the_batch_bits(key, window):
    bars = regime()
    opts = {"window": window, "max_lookback": 40} if window else {}
    f = D(rows(bars, 0, 250), **opts)
    negative = []

    def read(f, i, want):
        v = f["var:10"].to_numpy()
        if (v < 0).any():
            negative.append(i)
        got = f[key].to_numpy()
        same(got, want(key)[-len(got):], f"{key} after bar {i}")

    feed(bars, [key, "var:10"], 250, frame=f, on_read=read)
    assert negative == [], "a negative variance"


def test_after_a_high_priced_stretch_the_batch_is_the_two_pass_formula():
    bars = regime()
    close = bars["close"]
    sd, var = batch(bars, "stddev:10"), batch(bars, "var:10")
    upper = batch(bars, "boll.upper:10,2")
    assert np.nanmin(var) >= 0
    for i in range(309, len(close)):
        w = close[i - 9:i + 1]
        np.testing.assert_allclose([sd[i], var[i]], [np.std(w), np.var(w)], rtol=1e-6, err_msg=f"bar {i}")
        np.testing.assert_allclose(upper[i], w.mean() + 2 * np.std(w), rtol=1e-9, err_msg=f"bar {i}")


# One missing close (or volume) at bar 500: the batch of a window line is NaN
# while the missing value lies in its window and has values again after, and
# a frame fed the same bars, windowed or not, holds the batch's bits.
MISSING_CLOSE = ["wma:14", "trima:14", "hma:14", "cci:14", "imi:14", "sum:14", "vwma:14", "tsf:14", "linearreg:14",
                 "linearreg_slope:14", "linearreg_intercept:14", "linearreg_angle:14", "var:14", "stddev:14",
                 "correl:14@close,open", "beta:14@close,open", "dkx", "ttm_squeeze", "relative_vigor"]
MISSING_VOLUME = ["mfi:14", "vwma:14"]
CASES = [(k, "close") for k in MISSING_CLOSE] + [(k, "volume") for k in MISSING_VOLUME]


@pytest.mark.parametrize("key,column", CASES, ids=[f"{k}-{c}" for k, c in CASES])
def test_a_window_line_recovers_once_a_missing_value_left_its_window(key, column):
    bars = daily(700)
    bars[column][500] = np.nan
    want = batch(bars, key)
    assert np.isnan(want[500])
    after = 500 + tn.directive_lookback(key) + 1
    assert not np.isnan(want[after:]).any(), f"{key}: NaN after row {after}"


@pytest.mark.parametrize("key,column", CASES, ids=[f"{k}-{c}" for k, c in CASES])
@pytest.mark.parametrize("window", [None, 60])
def test_a_frame_fed_a_missing_value_holds_the_batch_bits(key, column, window):
    bars = daily(700)
    bars[column][500] = np.nan
    opts = {"window": window, "max_lookback": 60} if window else {}
    f = D(rows(bars, 0, 400), **opts)

    def read(f, i, want):
        if i in (505, 513, 514, 520, 560, 699):
            got = f[key].to_numpy()
            same(got, want(key)[-len(got):], f"{key} after bar {i}")

    feed(bars, [key], 400, frame=f, on_read=read)


# Candle patterns keep running totals of their bodies and shadows: a frame
# fed a missing close fires where the batch fires.
@pytest.mark.parametrize("pattern", PATTERNS)
def test_a_candle_pattern_fed_a_missing_close_holds_the_batch(pattern):
    key = f"style.{pattern}"
    bars = daily(620)
    bars["close"][500] = np.nan

    def read(f, i, want):
        if i % 5 == 0 or i == 619:
            got = f[key].to_numpy()
            same(got, want(key)[-len(got):], f"{key} after bar {i}")

    feed(bars, [key], 400, on_read=read)


def test_wma_is_missing_exactly_while_the_missing_close_is_in_its_window():
    bars = daily(700)
    bars["close"][500] = np.nan
    want = batch(bars, "wma:14")
    assert np.isnan(want[500:514]).all()
    close, w = bars["close"], np.arange(1.0, 15.0)
    for i in (514, 520, 699):
        np.testing.assert_allclose(want[i], (close[i - 13:i + 1] * w).sum() / w.sum(), rtol=1e-12)


# A halted market: 25 equal closes. Comparisons and crosses over a window
# line must flip where the batch flips.
@pytest.mark.parametrize("key", ["tsf:10 >= close", "close // tsf:10", "tsf:10 <= close", "close \\\\ linearreg:10",
                                 "close > wma:10"])
def test_comparisons_over_a_halted_market_hold_the_batch(key):
    bars = daily(120, seed=21)
    for k in ("open", "high", "low", "close"):
        bars[k][30:55] = bars["close"][29]
    f = D(rows(bars, 0, 20))

    def read(f, i, want):
        got = f[key].to_numpy()
        same(got, want(key), f"{key} after bar {i}")

    feed(bars, [key], 20, on_read=read, frame=f)


# Bars 50-57 wholly missing: the window extremes count their warm-up from the
# series' start, not from the first present row they are handed.
@pytest.mark.parametrize("key", ["aroon.up:20", "aroon.down:20", "aroonosc:20", "willr:20", "hhv:20", "llv:20",
                                 "maxindex:20", "stoch.k"])
@pytest.mark.parametrize("window", [None, 30])
def test_window_extremes_after_a_run_of_missing_bars_hold_the_batch(key, window):
    bars = daily(140, seed=5)
    for v in bars.values():
        v[50:58] = np.nan
    opts = {"window": window, "max_lookback": 25} if window else {}
    f = D(rows(bars, 0, 40), **opts)

    def read(f, i, want):
        got = f[key].to_numpy()
        same(got, want(key)[-len(got):], f"{key} after bar {i}")

    feed(bars, [key], 40, frame=f, on_read=read)


# rsi is a recursion: a missing close leaves it missing for good, and the
# stochastic RSI over it too, on a windowed frame as in the batch.
@pytest.mark.parametrize("key", ["rsi:14", "stochrsi.k", "stochrsi.d"])
def test_stochrsi_on_a_windowed_frame_follows_its_rsi_past_a_missing_close(key):
    bars = daily(800)
    bars["close"][600] = np.nan
    assert np.isnan(batch(bars, key)[600:]).all()
    f = D(rows(bars, 0, 400), window=50, max_lookback=60)

    def read(f, i, want):
        if i % 10 == 0 or i >= 598:
            got = f[key].to_numpy()
            same(got, want(key)[-len(got):], f"{key} after bar {i}")

    feed(bars, [key], 400, frame=f, on_read=read)


# increase:n holds where each of the last n closes moved in the direction
# from the one before: it reads n + 1 closes.
@pytest.mark.parametrize("n", [1, 2, 3, 5])
@pytest.mark.parametrize("direction", [1, -1])
def test_increase_holds_after_n_moves_in_its_direction(n, direction):
    key = f"increase:{n},{direction}"
    close = daily(200)["close"]
    close[50:54] = close[49]
    moved = np.diff(close) * direction > 0
    want = np.array([i >= n and bool(moved[i - n:i].all()) for i in range(200)])
    np.testing.assert_array_equal(D({"close": close}).exec(key), want)


@pytest.mark.parametrize("n", [1, 2, 5, 30])
def test_increase_has_a_lookback_of_its_period(n):
    assert tn.directive_lookback(f"increase:{n}") == n
    assert tn.directive_lookback(f"increase:{n},-1") == n


# Directional movement at length n: a row's value depends on that row and the
# rows before it only.
@pytest.mark.parametrize("key", ["plus_dm", "minus_dm"])
@pytest.mark.parametrize("n", [1, 2, 8, 14])
def test_directional_movement_is_causal(key, n):
    bars = daily(40)
    full = batch(bars, f"{key}:{n}")
    for m in range(1, 40):
        same(batch(bars, f"{key}:{n}", m), full[:m], f"{key}:{n} over {m} bars")


# A slice shorter than a record's lookback keeps the record: once the slice
# has enough rows its column has values, the batch's.
@pytest.mark.parametrize("cut", ["head(44)", "copy()", "iloc[0:]"])
def test_a_slice_shorter_than_the_lookback_computes_once_it_has_the_rows(cut):
    bars = daily(200)
    p = D(rows(bars, 0, 44))
    p["ema:50"]
    s = {"head(44)": lambda: p.head(44), "copy()": lambda: p.copy(), "iloc[0:]": lambda: p.iloc[0:]}[cut]()
    for i in range(44, 200):
        s.append(D(rows(bars, i, i + 1)))
    got = s["ema:50"].to_numpy()
    same(got, batch(bars, "ema:50"), cut)
    assert not np.isnan(got[49:]).any()


# An iloc[b:] slice of a frame with missing bars in its history continues the
# parent's history, however short: where the batch over the parent's bars is
# missing, so is the slice's column.
@pytest.mark.parametrize("key", ["macd.signal", "trix:10", "t3:5", "stoch.d", "ema:20", "kama:10"])
@pytest.mark.parametrize("b", [1, 30, 90])
def test_a_slice_of_a_gapped_frame_continues_the_parent_history(key, b):
    bars = daily(260, seed=9)
    rng = np.random.default_rng(b)
    for i in rng.choice(np.arange(5, 100), 4, replace=False):
        for v in bars.values():
            v[i] = np.nan
    p = D(rows(bars, 0, 100))
    p[key]
    s = p.iloc[b:]
    for i in range(100, 260):
        s.append(D(rows(bars, i, i + 1)))
        if i % 20 == 0 or i == 259:
            got = s[key].to_numpy()
            same(got, D(rows(bars, 0, i + 1)).exec(key)[b:], f"{key} after bar {i}")


# Flat bars: a window sum exactly 0 on one side and a rounding residue on the
# other flips -inf into NaN and -0.0 into NaN.
@pytest.mark.parametrize("key", ["relative_vigor:5", "relative_vigor.signal:5", "x / hv:20", "stddev:5", "cci:5",
                                 "x / stddev:10"])
def test_flat_bars_hold_the_batch_bits(key):
    bars = daily(160, seed=13)
    for a in (40, 100):
        for k in ("open", "high", "low", "close"):
            bars[k][a:a + 30] = bars["close"][a - 1]
    bars["x"] = -np.abs(np.random.default_rng(2).normal(0, 1, 160))
    f = D(rows(bars, 0, 25))

    def read(f, i, want):
        got = f[key].to_numpy()
        same(got, want(key), f"{key} after bar {i}")

    feed(bars, [key], 25, frame=f, on_read=read)
