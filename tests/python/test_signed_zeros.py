"""0.0 and -0.0 compare equal but are two values (1 / -0.0 is -inf). A window
extreme keeps the latest of equal values and a sorted window orders equal
values by row, so a window holding both zeros gives the same bits whatever
rows came before it: a cached column refreshed after `append` equals
`DataFrame(all bars).exec(key)` bit for bit, and both equal the plain rule
written here.

Known difference from pandas, named where it is tested: its rolling median
and quantile order equal values the skip list's own way, not by row, and
average or interpolate between two zeros by arithmetic ((-0.0 + 0.0) / 2 is
0.0); the values are equal, the sign of a zero may differ. Its rolling min
and max keep the latest of equal values as here, bit for bit.
"""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]
X = [1.0, -0.0, 0.0, -0.0, 0.0, 2.0, 0.0, -0.0, 3.0, -0.0, 0.0, 0.0, -0.0, -0.0, 5.0, 0.0]


def zeros_everywhere(n, seed):
    """Every price column mostly 0.0 and -0.0 with a few whole units, the close starting with X."""
    r = np.random.default_rng(seed)
    vals = np.array([0.0, -0.0, 0.0, -0.0, 1.0, -1.0])
    m = vals[r.integers(0, 6, size=(4, n))]
    m[:, :len(X)] = X
    return {**{c: m[k] for k, c in enumerate(COLS[:4])}, "volume": 100.0 + r.integers(0, 50, n)}


def zeros_in_ohlc(n, seed):
    """OHLC bars (low <= close <= high) whose high, low and close are often a zero of either sign."""
    r = np.random.default_rng(seed)

    def zero():
        return np.where(r.random(n) < 0.5, 0.0, -0.0)

    high = np.where(r.random(n) < 0.3, 1.0 + r.integers(0, 3, n), zero())
    low = np.where(r.random(n) < 0.3, -1.0 - r.integers(0, 3, n), zero())
    close = np.where(r.random(n) < 0.5, zero(), np.where(r.random(n) < 0.5, high, low))
    return {"open": close.copy(), "high": high, "low": low, "close": close,
            "volume": 100.0 + r.integers(0, 50, n)}


BARS = [pytest.param(zeros_everywhere, id="zeros in every column"),
        pytest.param(zeros_in_ohlc, id="zeros in high, low and close")]


def bits(a):
    a = np.asarray(a, dtype=float).copy()
    a[np.isnan(a)] = np.nan  # one NaN pattern
    return a.view(np.int64)


def assert_bits(got, want, what):
    bad = np.flatnonzero(bits(got) != bits(want))
    assert bad.size == 0, f"{what}: row {bad[0]} is {got[bad[0]]!r}, want {want[bad[0]]!r}"


def live_matches_batch(key, bars, start, every, frame=None):
    """A frame of the first `start` bars, then one dict bar appended at a time,
    read every `every` bars and after the last; each read equals the batch
    over the bars the frame has seen."""
    n = len(bars["close"])
    want = np.asarray(D(bars).exec(key), dtype=float)
    live = D({c: v[:start] for c, v in bars.items()}, **(frame or {}))
    live[key]
    for i in range(start, n):
        live.append({c: float(v[i]) for c, v in bars.items()})
        if (i - start) % every == 0 or i == n - 1:
            got = live[key].to_numpy()
            assert_bits(got, want[i + 1 - len(got):i + 1], f"{key} read after bar {i}")


# Lines that pick a window extreme or a sorted element, lines built on them,
# the position lines (whose positions keep their own tie rule) and
# expressions that turn the zero's sign into an infinity.
KEYS = [
    "llv:4", "llv:2", "llv:9", "hhv:3", "hhv:10", "hhv:16", "donchian:5", "donchian.lower:4", "donchian.upper:7",
    "minmax.max:5", "minmax.min:8", "midpoint:6", "midprice:5", "median:4", "median:7", "median:25",
    "quantile:5,0.3", "quantile:10,0.0", "quantile:23,0.6", "quantile:30,1.0", "mode:3", "mode:14", "rank:6",
    "rsv:5", "rsv:9", "willr:3", "willr:12", "stochf.k", "stochf.k:7,6,3", "stochf.d", "stoch.k", "stoch.d",
    "kdj.k", "kdj.d", "kdj.j", "aroon.up:5", "aroon.down:7", "aroonosc:4", "maxindex:5", "minindex:6",
    "minmaxindex.max:4", "minmaxindex.min:9", "ichimoku.tenkan", "ichimoku.kijun", "ichimoku.senkou_a:3,1,7",
    "ichimoku.senkou_b", "mike.midr:5", "mike.strongr:5", "mike.weakr:15", "mike.strongs:12", "cdp.ah", "cdp.nl",
    "chop:5", "chop:7", "ultosc", "stoch_momentum:5,3,2", "ttm_squeeze", "pivothigh:3,2", "pivotlow:2,4",
    "1 / llv:4", "1 / hhv:3", "1 / (hhv:3 - 2)", "1 / median:4", "1 / quantile:5,0.3", "1 / mode:4",
    "1 / donchian.lower:6", "1 / minmax.max:5", "1 / (llv:5 * 3)", "1 / median:25",
]


@pytest.mark.parametrize("make", BARS)
@pytest.mark.parametrize("key", KEYS)
def test_a_live_column_gives_the_batchs_zero(key, make):
    for seed in (0, 1):
        bars = make(70, seed)
        live_matches_batch(key, bars, 5, 1)
        live_matches_batch(key, bars, 5, 4)
        live_matches_batch(key, bars, 30, 1)


@pytest.mark.parametrize("key", ["llv:4", "hhv:7", "median:6", "quantile:9,0.25", "mode:5", "willr:6",
                                 "stochf.k", "1 / llv:4", "chop:5", "aroonosc:4", "maxindex:5"])
def test_a_windowed_frame_gives_the_batchs_zero(key):
    # The frame keeps only its last rows: the refresh reads fewer rows than
    # the batch over every bar, and must still pick the same zero.
    bars = zeros_everywhere(160, 3)
    live_matches_batch(key, bars, 30, 1, {"window": 30, "max_lookback": 25})


def plain_extreme(x, n, take):
    """Of each window of n, the latest value that no other value beats."""
    out = np.full(len(x), np.nan)
    for i in range(n - 1, len(x)):
        best = None
        for v in x[i + 1 - n:i + 1]:
            if best is None or take(v, best):
                best = v
        out[i] = best
    return out


def plain_quantile(x, n, q):
    """The window's values stable-sorted (equal values in row order), then the linear rule."""
    out = np.full(len(x), np.nan)
    for i in range(n - 1, len(x)):
        s = sorted(x[i + 1 - n:i + 1])
        p = q * (n - 1)
        lo, hi = int(np.floor(p)), int(np.ceil(p))
        a, b, f = s[lo], s[hi], p - np.floor(p)
        out[i] = a if f == 0.0 or a == b else a + f * (b - a)
    return out


def test_one_over_llv_reads_the_latest_zero():
    # 1 / llv:4 at rows 5 to 7: windows [0, -0, 0, 2], [-0, 0, 2, 0], [0, 2, 0, -0]
    # hold the latest zero +0, +0, -0; a refresh once read -0 and gave -inf.
    bars = {c: np.array(X) for c in COLS}
    got = np.asarray(D(bars).exec("1 / llv:4"), dtype=float)
    assert got[5:8].tolist() == [np.inf, np.inf, -np.inf]
    live_matches_batch("1 / llv:4", bars, 5, 1)


@pytest.mark.parametrize("key, want", [
    ("llv:4", lambda x: plain_extreme(x, 4, lambda v, b: v <= b)),
    ("hhv:3", lambda x: plain_extreme(x, 3, lambda v, b: v >= b)),
    ("hhv:10", lambda x: plain_extreme(x, 10, lambda v, b: v >= b)),
    ("minmax.min:6", lambda x: plain_extreme(x, 6, lambda v, b: v <= b)),
    ("median:4", lambda x: plain_quantile(x, 4, 0.5)),
    ("median:25", lambda x: plain_quantile(x, 25, 0.5)),
    ("quantile:5,0.3", lambda x: plain_quantile(x, 5, 0.3)),
    ("quantile:30,0.0", lambda x: plain_quantile(x, 30, 0.0)),
])
@pytest.mark.parametrize("seed", [0, 4])
def test_the_batch_follows_the_plain_rule(key, want, seed):
    x = zeros_everywhere(120, seed)["close"]
    assert_bits(np.asarray(D({c: x for c in COLS}).exec(key), dtype=float), want(x), key)


def rolling_series(x):
    return D({"x": x})["x"]


def values(s):
    return np.array([np.nan if v is tn.NA else v for v in s.to_list()], dtype=float)


@pytest.mark.parametrize("window", [2, 3, 5, 8, 25, 64])
@pytest.mark.parametrize("seed", [0, 1])
def test_series_rolling_extremes_are_pandas_bits(window, seed):
    r = np.random.default_rng(seed)
    x = np.where(r.random(300) < 0.5, 0.0, -0.0)
    x[r.random(300) < 0.15] = 1.0
    x[r.random(300) < 0.05] = np.nan
    s, p = rolling_series(x), pd.Series(x)
    assert_bits(values(s.rolling(window).min()), p.rolling(window).min().to_numpy(), "min")
    assert_bits(values(s.rolling(window).max()), p.rolling(window).max().to_numpy(), "max")


@pytest.mark.parametrize("window", [2, 3, 5, 8, 25, 64])
@pytest.mark.parametrize("q", [0.0, 0.3, 0.5, 1.0])
def test_series_rolling_quantiles_read_zeros_in_row_order(window, q):
    r = np.random.default_rng(window)
    x = np.where(r.random(300) < 0.5, 0.0, -0.0)
    x[r.random(300) < 0.15] = 1.0
    s = rolling_series(x)
    got = values(s.rolling(window).quantile(q))
    assert_bits(got, plain_quantile(x, window, q), f"quantile {q}")
    if q == 0.5:
        assert_bits(values(s.rolling(window).median()), got, "median")
    # pandas: the same values; the sign of a zero is its skip list's (named difference).
    want = pd.Series(x).rolling(window).quantile(q).to_numpy()
    assert ((got == want) | (np.isnan(got) & np.isnan(want))).all()


def test_series_rolling_quantile_sign_differs_from_pandas():
    # The named difference: window [-0.0, 0.0] has median -0.0 here (the
    # first zero by row), pandas adds the two zeros and gives 0.0.
    x = np.array([-0.0, 0.0])
    assert bits(values(rolling_series(x).rolling(2).median()))[1] == bits([-0.0])[0]
    assert bits(pd.Series(x).rolling(2).median().to_numpy())[1] == bits([0.0])[0]
