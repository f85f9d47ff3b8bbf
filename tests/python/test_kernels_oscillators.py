"""Momentum, oscillator and stochastic kernels against pandas and NumPy."""

import numpy as np
import pandas as pd
import pytest

from kernel_data import bars, close, table_line

CLEAN = bars(500, 1)
HOLES = bars(500, 2, nan_share=0.03)


@pytest.fixture(scope="module")
def ind(ffi):
    return table_line(ffi)


def frame(b):
    return pd.DataFrame(b)


@pytest.mark.parametrize("n", [1, 3, 10])
def test_rate_of_change_and_balance_of_power(ind, n):
    d = frame(CLEAN)
    c = d["close"]
    close(ind("mom", CLEAN, n), c - c.shift(n))
    close(ind("roc", CLEAN, n), (c / c.shift(n) - 1) * 100)
    close(ind("rocp", CLEAN, n), c.pct_change(n))
    close(ind("rocr100", CLEAN, n), c / c.shift(n) * 100)
    close(ind("bop", CLEAN), (d.close - d.open) / (d.high - d.low))


@pytest.mark.parametrize("b", [CLEAN, HOLES], ids=["clean", "holes"])
@pytest.mark.parametrize("n", [1, 5, 14])
def test_range_ratios_match_pandas_rolling_extremes(ind, b, n):
    d = frame(b)
    hh = d.high.rolling(n, min_periods=1).max()
    ll = d.low.rolling(n, min_periods=1).min()
    hh[: n - 1] = np.nan
    ll[: n - 1] = np.nan
    rng = hh - ll
    fastk = ((d.close - ll) * 100 / rng).where(rng != 0, 0.0).where(d.close.notna())
    close(ind("stochf.k", b, n), fastk)
    # A NaN or tiny range gives 0, the warm-up included.
    close(ind("rsv", b, n), ((d.close - ll) / rng * 100).where(rng.abs() > 1e-10, 0.0))
    close(ind("midprice", b, n), (hh + ll) / 2)
    cmax = d.close.rolling(n, min_periods=1).max()
    cmin = d.close.rolling(n, min_periods=1).min()
    cmax[: n - 1] = np.nan
    close(ind("midpoint", b, n), (cmax + cmin) / 2)
    close(ind("hhv", b, n, high=b["close"]), cmax, rtol=0, atol=0)
    if b is CLEAN:
        close(ind("willr", b, n), (hh - d.close) / rng * -100)


@pytest.mark.parametrize("n", [2, 10, 20])
def test_cci_imi_mfi_match_rolling_sums(ind, n):
    d = frame(CLEAN)
    tp = (d.high + d.low + d.close) / 3
    mean = tp.rolling(n).mean()
    mad = tp.rolling(n).apply(lambda w: np.abs(w - w.mean()).mean(), raw=True)
    close(ind("cci", CLEAN, n), (tp - mean) / (0.015 * mad), rtol=1e-8)
    up = (d.close - d.open).clip(lower=0)
    down = (d.open - d.close).clip(lower=0)
    close(ind("imi", CLEAN, n), 100 * up.rolling(n).sum() / (up + down).rolling(n).sum())
    flow = tp * d.volume
    pos = flow.where(tp > tp.shift(1), 0.0).rolling(n).sum()
    neg = flow.where(tp < tp.shift(1), 0.0).rolling(n).sum()
    want = 100 * pos / (pos + neg)
    want[:n] = np.nan
    close(ind("mfi", CLEAN, n), want)


@pytest.mark.parametrize("n", [2, 14, 25])
def test_aroon_counts_bars_since_the_latest_extreme(ind, n):
    # Prices on a coarse grid so equal extremes occur; the latest one counts.
    b = {k: np.round(v) for k, v in CLEAN.items()}
    d = frame(b)
    since_high = d.high.rolling(n + 1).apply(lambda w: np.argmax(w[::-1]), raw=True)
    since_low = d.low.rolling(n + 1).apply(lambda w: np.argmin(w[::-1]), raw=True)
    up, down = 100 / n * (n - since_high), 100 / n * (n - since_low)
    close(ind("aroon.up", b, n), up)
    close(ind("aroon.down", b, n), down)
    close(ind("aroonosc", b, n), up - down)


@pytest.mark.parametrize("p", [(7, 14, 28), (28, 14, 7), (3, 3, 5)])
def test_ultosc_matches_rolling_sums(ind, p):
    d = frame(CLEAN)
    pc = d.close.shift(1)
    low = np.minimum(d.low, pc)
    bp = d.close - low
    tr = np.maximum(d.high, pc) - low
    avg = [bp.rolling(q).sum() / tr.rolling(q).sum() for q in p]
    want = 100 * (4 * avg[0] + 2 * avg[1] + avg[2]) / 7
    want[: max(p)] = np.nan
    close(ind("ultosc", CLEAN, *p), want)


def wilder(x, n):
    """Wilder smoothing seeded by the mean of the first n values, as pandas ewm."""
    s = pd.Series(x).iloc[1:]
    seeded = s.iloc[n - 1 :].copy()
    seeded.iloc[0] = s.iloc[:n].mean()
    return seeded.ewm(alpha=1 / n, adjust=False).mean().reindex(range(len(x)))


def rsi_oracle(x, n):
    diff = pd.Series(x).diff()
    g, l = wilder(diff.clip(lower=0), n), wilder(-diff.clip(upper=0), n)
    return g, l


@pytest.mark.parametrize("n", [2, 14, 30])
def test_rsi_and_cmo_match_wilder_smoothing(ind, n):
    g, l = rsi_oracle(CLEAN["close"], n)
    close(ind("rsi", CLEAN, n), 100 * g / (g + l))
    close(ind("cmo", CLEAN, n), 100 * (g - l) / (g + l))


@pytest.mark.parametrize("rn,fk", [(14, 5), (5, 3), (9, 12)])
def test_stochrsi_fastk_is_the_stochastic_of_the_rsi(ind, rn, fk):
    g, l = rsi_oracle(CLEAN["close"], rn)
    r = 100 * g / (g + l)
    hh, ll = r.rolling(fk).max(), r.rolling(fk).min()
    close(ind("stochrsi.k", CLEAN, rn, fk), ((r - ll) * 100 / (hh - ll)).where(hh != ll, 0.0).where(hh.notna()))


@pytest.mark.parametrize("n", [2, 9, 26])
def test_rci_is_spearmans_rank_correlation_with_time(ind, n):
    b = {k: np.round(v) for k, v in CLEAN.items()}  # ties get average ranks
    t = np.arange(n)

    def spearman(w):
        r = pd.Series(w).rank().to_numpy()
        return np.nan if r.std() == 0 else np.corrcoef(t, r)[0, 1] * 100

    close(ind("rci", b, n), pd.Series(b["close"]).rolling(n).apply(spearman, raw=True))


@pytest.mark.parametrize("n", [2, 10])
def test_cog_matches_its_weighted_sum(ind, n):
    weights = np.arange(n, 0, -1, dtype=float)  # oldest n, newest 1
    c = pd.Series(CLEAN["close"])
    close(ind("cog", CLEAN, n), -c.rolling(n).apply(lambda w: w @ weights / w.sum(), raw=True))


@pytest.mark.parametrize("left,right", [(2, 2), (3, 1), (1, 4)])
def test_pivots_are_strict_window_extremes(ind, left, right):
    b = {k: np.round(v) for k, v in CLEAN.items()}
    span = left + right + 1
    for name, col, pick in (("pivothigh", "high", np.max), ("pivotlow", "low", np.min)):
        x = pd.Series(b[col])

        def pivot(w):
            c = w[left]
            others = np.delete(w, left)
            return c if (pick(others) < c if pick is np.max else pick(others) > c) else np.nan

        close(ind(name, b, left, right), x.rolling(span).apply(pivot, raw=True))


@pytest.mark.parametrize("n,m1,m2,init", [(9, 3, 3, 50.0), (5, 2, 4, 20.0)])
def test_kdj_lines_are_ewm_of_the_raw_value(ind, n, m1, m2, init):
    rsv = pd.Series(ind("rsv", CLEAN, n))

    def smooth(x, m):
        return pd.concat([pd.Series([init]), x], ignore_index=True).ewm(alpha=1 / m, adjust=False).mean()[1:].to_numpy()

    k = smooth(rsv, m1)
    dl = smooth(pd.Series(k), m2)
    close(ind("kdj.k", CLEAN, n, m1, init), k)
    close(ind("kdj.d", CLEAN, n, m1, m2, init), dl)
    close(ind("kdj.j", CLEAN, n, m1, m2, init), 3 * k - 2 * dl)


@pytest.mark.parametrize("n", [1, 4, 10])
def test_trix_is_the_change_of_a_triple_ema(ind, n):
    def ema(v):
        v = pd.Series(v).dropna()
        seeded = v.iloc[n - 1 :].copy()
        seeded.iloc[0] = v.iloc[:n].mean()
        return seeded.ewm(span=n, adjust=False).mean().reindex(range(len(CLEAN["close"])))

    e3 = ema(ema(ema(CLEAN["close"])))
    close(ind("trix", CLEAN, n), e3.pct_change(fill_method=None) * 100)
