"""Cached columns of the window averages and of the lines built on typed
averages, fed one dict bar at a time: equal to the batch over every bar the
frame has seen, bit for bit, whatever the read cadence, on unbounded and
windowed frames, through missing closes and volumes, infinities and a
high-priced stretch; and the batch itself recovers once a missing bar has
left the window."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn
from live_bits import rows, same_bits

COLS = ["open", "high", "low", "close", "volume"]
N = 700
FIRST = 400


def walk(seed=11):
    r = np.random.default_rng(seed)
    c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, N)))
    o = c * (1 + r.normal(0, 0.002, N))
    return {"open": o, "high": np.maximum(o, c) * 1.001, "low": np.minimum(o, c) * 0.999, "close": c,
            "volume": r.integers(1000, 50000, N).astype(float)}


def scenario(name):
    d = walk()
    if name == "nan close":
        d["close"][500] = np.nan
    elif name == "nan volume":
        d["volume"][500] = np.nan
    elif name == "missing bars":
        for k in COLS:
            d[k][520:545] = np.nan
    elif name == "infinities":
        d["close"][450] = np.inf
        d["close"][600] = -np.inf
    elif name == "1e6 then 1":
        # 300 bars near 1e6, then bars near 1, the switch inside the appended bars.
        scale = np.where(np.arange(N) < FIRST + 50, 1e4, 1e-2)
        for k in ["open", "high", "low", "close"]:
            d[k] = d[k] * scale
    return d


def live(key, d, every, window, first=FIRST, max_lookback=60):
    n = len(d["close"])
    kw = {"window": window, "max_lookback": max_lookback} if window else {}
    df = tn.DataFrame(rows(d, 0, first), **kw)
    df[key]
    # A windowed frame starts from the rows it keeps; its columns go on from there.
    base = first - df._physical_height
    for i in range(first, n):
        df.append({k: float(d[k][i]) for k in COLS})
        if every and (i - first) % every == 0:
            df[key]
    got = df[key].to_numpy()
    want = tn.DataFrame(rows(d, base, n)).exec(key)
    return got, np.asarray(want)[len(want) - len(got):]


KEYS = ["wma:14", "trima:14", "trima:9", "hma:14", "hma:9", "vwma:14", "bbi", "alma:9", "swma", "ma:10",
        "ma:10,2", "ma:9,5", "apo:5,12,2", "ppo:5,12,0", "macdext:5,2,12,5", "dma", "dma.ama", "stoch.d:5,3,2,3,5",
        "stoch.d", "stochrsi.k", "stochrsi.d", "stochrsi.d:14,5,3,2", "coppock"]
SCENARIOS = ["clean", "nan close", "nan volume", "missing bars", "infinities", "1e6 then 1"]


@pytest.mark.parametrize("scen", SCENARIOS)
@pytest.mark.parametrize("key", KEYS)
def test_a_cached_column_equals_the_batch_whatever_the_cadence_and_frame(key, scen):
    d = scenario(scen)
    for every, window in [(1, None), (7, 250), (50, None), (0, 250)]:
        got, want = live(key, d, every, window)
        assert same_bits(got, want), (key, scen, every, window, np.flatnonzero(
            ~((got == want) | (np.isnan(got) & np.isnan(want))))[:5])


def plain_wma(x, n):
    w = np.arange(1, n + 1, dtype=float)
    return np.array([np.nan] * (n - 1) + [w @ x[i - n + 1:i + 1] / w.sum() for i in range(n - 1, len(x))])


def plain_vwma(c, v, n):
    p = np.convolve(c * v, np.ones(n), "valid")
    q = np.convolve(v, np.ones(n), "valid")
    return np.concatenate([np.full(n - 1, np.nan), p / q])


# One missing value at bar 500: NaN exactly while it is in the window (500 to
# 513 for 14 bars), then the plain formula again.
@pytest.mark.parametrize("key, column, plain", [
    ("wma:14", "close", lambda d: plain_wma(d["close"], 14)),
    ("vwma:14", "close", lambda d: plain_vwma(d["close"], d["volume"], 14)),
    ("vwma:14", "volume", lambda d: plain_vwma(d["close"], d["volume"], 14)),
    ("trima:14", "close", lambda d: pd.Series(d["close"]).rolling(7).mean().rolling(8).mean().to_numpy()),
])
def test_the_batch_is_missing_only_while_the_missing_bar_is_in_the_window(key, column, plain):
    d = walk()
    d[column][500] = np.nan
    got = np.asarray(tn.DataFrame(d).exec(key))
    assert np.isnan(got[500:514]).all()
    assert not np.isnan(got[13:500]).any() and not np.isnan(got[514:]).any()
    np.testing.assert_allclose(got, plain(d), rtol=1e-11, equal_nan=True)


# The triangular and Hull averages over short and long periods (1, 2 and 3
# included, even and odd), when the inner averages' first values come late,
# and when no close was present before the appended bars.
SHORT, SHORT_FIRST = 300, 150
SHORT_SCENARIOS = ["clean", "leading missing", "second row missing", "gaps", "both infinities",
                   "present only after the first read", "high then low"]


def short_bars(name):
    N, FIRST = SHORT, SHORT_FIRST
    r = np.random.default_rng(5)
    c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, N)))
    if name == "leading missing":
        c[:4] = np.nan
    elif name == "second row missing":
        # The inner averages' first windows hold it: the outer one starts late.
        c[1] = np.nan
    elif name == "gaps":
        c[r.random(N) < 0.06] = np.nan
    elif name == "both infinities":
        # Within one window they make NaN of the inner average with no NaN in.
        c[FIRST + 10] = np.inf
        c[FIRST + 12] = -np.inf
        c[40] = np.inf
    elif name == "present only after the first read":
        c[:FIRST + 20] = np.nan
    elif name == "high then low":
        c[: FIRST + 30] *= 1e6
    return {"open": c, "high": c, "low": c, "close": c, "volume": np.ones(N)}


@pytest.mark.parametrize("scen", SHORT_SCENARIOS)
@pytest.mark.parametrize("key", [f"{c}:{p}" for c in ("trima", "hma") for p in (1, 2, 3, 4, 5, 8, 21, 30)])
def test_triangular_and_hull_columns_equal_the_batch_over_short_and_long_periods(key, scen):
    d = short_bars(scen)
    for every, window in [(1, None), (9, None), (4, 60), (0, 60)]:
        got, want = live(key, d, every, window, first=SHORT_FIRST, max_lookback=120)
        assert same_bits(got, want), (key, scen, every, window, np.flatnonzero(
            ~((got == want) | (np.isnan(got) & np.isnan(want))))[:5])
