"""The band and volatility lines read live: a frame fed one dict bar at a time
holds, at every read, the values a fresh evaluation over every bar seen gives,
bit for bit, whatever the read cadence, on unbounded and windowed frames; and
the batch itself follows the plain formulas (NumPy) after a missing close and
after a stretch of high prices."""
import csv
import math
import pathlib

import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]
KEYS = ["boll:10", "boll.upper:10,2", "boll.lower:10,1.5", "bbw:10", "accbands:10", "accbands.upper:10",
        "accbands.lower:10", "ttm_squeeze:10", "ttm_squeeze.on:10", "hv:10", "chop:10"]


def walk(n, seed, start=100.0, scale=1.0):
    rng = np.random.default_rng(seed)
    close = start + np.cumsum(rng.normal(0.0, scale, n)).round(2)
    close = np.abs(close) + start * 0.1
    openp = close + rng.normal(0.0, scale * 0.3, n)
    high = np.maximum(openp, close) + np.abs(rng.normal(0.0, scale * 0.5, n))
    low = np.minimum(openp, close) - np.abs(rng.normal(0.0, scale * 0.5, n))
    return {"open": openp, "high": high, "low": low, "close": close,
            "volume": np.round(1000 + 9000 * rng.random(n))}


def nan_close(n, seed):
    b = walk(n, seed)
    b["close"][120] = np.nan
    return b


def nan_bar(n, seed):
    b = walk(n, seed)
    for k in COLS:
        b[k][90:93] = np.nan
    return b


def flat(n, seed):
    b = walk(n, seed)
    for k in ("open", "high", "low", "close"):
        b[k][60:100] = 50.0
    return b


def high_then_low(n, seed):
    """300 bars near 1e6, then bars near 1."""
    a, b = walk(300, seed, start=1e6, scale=50.0), walk(n - 300, seed + 1, start=1.0, scale=0.01)
    return {k: np.concatenate([a[k], b[k]]) for k in COLS}


def example(n, seed):
    """The example five-minute bars, with a missing close."""
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bars.csv"
    with path.open() as f:
        rows = list(csv.DictReader(f))[:n]
    b = {k: np.array([float(r[k]) for r in rows]) for k in COLS}
    b["close"][200 + seed % 50] = np.nan
    return b


BARS = {"walk": walk, "nan_close": nan_close, "nan_bar": nan_bar, "flat": flat, "high_then_low": high_then_low,
        "example": example}


def same_bits(got, want):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    assert got.shape == want.shape
    both_nan = np.isnan(got) & np.isnan(want)
    differ = (got.view(np.int64) != want.view(np.int64)) & ~both_nan
    return np.flatnonzero(differ)


def live_check(bars, keys, first, frame, every):
    n = len(bars["close"])
    df = frame({k: v[:first] for k, v in bars.items()})
    for key in keys:
        df[key]
    for i in range(first, n):
        df.append({k: float(bars[k][i]) for k in COLS})
        if (i - first) % every != 0 and i != n - 1:
            continue
        seen = {k: v[:i + 1] for k, v in bars.items()}
        for key in keys:
            got = df[key].to_numpy()
            want = D(seen).exec(key)[-len(got):]
            bad = same_bits(got, want)
            assert bad.size == 0, (key, i, bad[:5], got[bad[:3]], want[bad[:3]])


FRAMES = {
    "unbounded": D,
    "windowed": lambda b: D(b, window=40, max_lookback=30),
}


@pytest.mark.parametrize("every", [1, 7, 1000], ids=["each_bar", "every_7th", "end_only"])
@pytest.mark.parametrize("frame", FRAMES, ids=list(FRAMES))
@pytest.mark.parametrize("bars", BARS, ids=list(BARS))
def test_live_columns_equal_the_batch_over_every_bar_seen(bars, frame, every):
    b = BARS[bars](420, 5)
    live_check(b, KEYS, 25, FRAMES[frame], every)


def test_an_expression_over_historical_volatility_on_flat_bars_matches_the_batch():
    b = flat(200, 9)
    keys = ["(open - close) / hv:20", "close / hv:20", "hv:20 > 0"]
    for frame in FRAMES.values():
        live_check(b, keys, 30, frame, 1)


def test_the_upper_band_after_high_prices_equals_numpy_on_a_frame_of_250_bars():
    b = high_then_low(340, 3)
    df = D({k: v[:250] for k, v in b.items()}, window=250, max_lookback=20)
    df["boll.upper:10,2"]
    for i in range(250, 340):
        df.append({k: float(b[k][i]) for k in COLS})
        got = df["boll.upper:10,2"].to_numpy()[-1]
        want = D({k: v[:i + 1] for k, v in b.items()}).exec("boll.upper:10,2")[-1]
        assert same_bits([got], [want]).size == 0, i
        w = b["close"][i - 9:i + 1]
        # One pass over sums leaves a rounding residue of about 1e-8 of the
        # mean in the deviation of a window of equal values.
        assert math.isclose(got, w.mean() + 2 * w.std(), rel_tol=1e-9, abs_tol=1e-7 * w.mean()), i


def window_formulas(close, high, low, n):
    """Per bar, the plain formulas over the last n bars (NaN where one is missing)."""
    out = {k: np.full(len(close), np.nan) for k in ("mean", "sd", "acc_up", "hv", "chop")}
    s = high + low
    q = np.where(np.abs(s) < 1e-14, 0.0, (high - low) * 4.0 / s)
    acc_up = high * (q + 1.0)
    prev = np.concatenate([[np.nan], close[:-1]])
    tr = np.fmax(np.fmax(high - low, np.abs(high - prev)), np.abs(low - prev))
    with np.errstate(divide="ignore", invalid="ignore"):
        ret = np.log(close / prev)
    for i in range(n - 1, len(close)):
        w = close[i - n + 1:i + 1]
        out["mean"][i] = w.mean()
        out["sd"][i] = w.std()
        out["acc_up"][i] = acc_up[i - n + 1:i + 1].mean()
        r = ret[i - n + 1:i + 1]
        out["hv"][i] = r.std(ddof=1) * math.sqrt(252)
        if i >= n:
            rng = np.nanmax(high[i - n + 1:i + 1]) - np.nanmin(low[i - n + 1:i + 1])
            out["chop"][i] = math.log10(tr[i - n + 1:i + 1].sum() / rng) * 100 / math.log10(n)
    return out


@pytest.mark.parametrize("bars", ["nan_close", "high_then_low"])
def test_the_batch_follows_the_window_formulas_and_recovers_after_a_missing_close(bars):
    b = BARS[bars](420, 11)
    n = 10
    want = window_formulas(b["close"], b["high"], b["low"], n)
    df = D(b)
    cases = [("boll:10", want["mean"]), ("boll.upper:10,2", want["mean"] + 2 * want["sd"]),
             ("boll.lower:10,2", want["mean"] - 2 * want["sd"]), ("bbw:10", 4 * want["sd"] / want["mean"]),
             ("accbands.upper:10", want["acc_up"]), ("hv:10", want["hv"]), ("chop:10", want["chop"])]
    for key, ref in cases:
        got = df.exec(key)
        np.testing.assert_array_equal(np.isnan(got), np.isnan(ref), err_msg=key)
        ok = ~np.isnan(ref)
        # A deviation from sums keeps a residue of about 1e-8 of the mean
        # where the window's values are all but equal.
        atol = 1e-7 * np.abs(want["mean"][ok]) if key.startswith("boll.") else 4e-7 if key == "bbw:10" else 1e-12
        bad = np.flatnonzero(np.abs(got[ok] - ref[ok]) > 1e-9 * np.abs(ref[ok]) + atol)
        assert bad.size == 0, (key, np.flatnonzero(ok)[bad[:5]])
    if bars == "nan_close":
        # Missing exactly while the missing close lies in a window.
        for key, span in [("boll:10", (120, 129)), ("hv:10", (120, 130)), ("ttm_squeeze.on:10", (120, 129)),
                          ("ttm_squeeze:10", (120, 138))]:
            got = df.exec(key)
            lo, hi = span
            assert np.all(np.isnan(got[lo:hi + 1])), key
            assert not np.isnan(got[hi + 1:]).any(), key
            assert not np.isnan(got[lo - 5:lo]).any(), key


@pytest.mark.parametrize("bars", ["walk", "nan_close", "nan_bar", "flat"])
def test_a_row_does_not_change_when_later_bars_arrive(bars):
    b = BARS[bars](300, 2)
    for key in KEYS:
        full = D(b).exec(key)
        for cut in (11, 95, 121, 131, 250):
            part = D({k: v[:cut] for k, v in b.items()}).exec(key)
            assert same_bits(part, full[:cut]).size == 0, (key, cut)
