"""Composite indicator kernels against pandas and NumPy."""
import numpy as np
import pandas as pd
import pytest

from kernel_data import bars, close, table_line

CLEAN = bars(500, 1)
HOLES = bars(500, 2, nan_share=0.02)
FLAT = bars(500, 3, flat_share=0.03)


# The lines of the level indicators, by the kernels' line codes.
PIVOT_LINES = ["pivot_points", "pivot_points.r1", "pivot_points.s1", "pivot_points.r2", "pivot_points.s2",
               "pivot_points.r3", "pivot_points.s3"]
CDP_LINES = ["cdp", "cdp.ah", "cdp.nh", "cdp.nl", "cdp.al"]
MIKE_LINES = ["mike.weakr", "mike.midr", "mike.strongr", "mike.weaks", "mike.mids", "mike.strongs"]
ICHIMOKU_LINES = ["ichimoku.tenkan", "ichimoku.kijun", "ichimoku.senkou_a", "ichimoku.senkou_b", "ichimoku.chikou"]


@pytest.fixture(scope="module")
def ind(ffi):
    return table_line(ffi)


def frame(b):
    return pd.DataFrame(b)


def seeded(x, n, alpha):
    """Average seeded by the mean of the first n valid values at the n-th of
    them, then ewm without adjustment (input without NaN after its start)."""
    s = pd.Series(np.asarray(x, dtype=float))
    valid = s.dropna()
    out = pd.Series(np.nan, index=s.index)
    if len(valid) < n:
        return out
    at = valid.index[n - 1]
    tail = s.loc[at:].copy()
    tail.iloc[0] = valid.iloc[:n].mean()
    out.loc[at:] = tail.ewm(alpha=alpha, adjust=False).mean()
    return out


def ema(x, n):
    return seeded(x, n, 2 / (n + 1))


def true_range(d):
    pc = d.close.shift(1)
    tr = pd.concat([d.high - d.low, (d.high - pc).abs(), (d.low - pc).abs()], axis=1).max(axis=1)
    tr.iloc[0] = np.nan
    return tr


def wma(x, n):
    w = np.arange(1, n + 1, dtype=float)
    return pd.Series(x).rolling(n).apply(lambda v: (v * w).sum() / w.sum(), raw=True)


@pytest.mark.parametrize("b", [CLEAN, HOLES, FLAT], ids=["clean", "holes", "flat"])
@pytest.mark.parametrize("n", [3, 20])
def test_cmf_windows_recover_like_pandas_rolling_sums(ind, b, n):
    d = frame(b)
    mfv = d.volume * (((d.close - d.low) - (d.high - d.close)) / (d.high - d.low))
    want = mfv.rolling(n).sum() / d.volume.rolling(n).sum()
    got = ind("cmf", b, n)
    close(got, want)
    # Windows after a flat bar or a hole have values again.
    assert np.isfinite(got[len(got) // 2 :]).sum() > 20


@pytest.mark.parametrize("n", [1, 5, 14])
def test_window_composites_match_pandas(ind, n):
    d = frame(CLEAN)
    mid = (d.high + d.low) / 2
    emv_raw = mid.diff() / ((d.volume / 1e8) / (d.high - d.low))
    close(ind("emv", CLEAN, n), emv_raw.rolling(n).mean(), rtol=1e-9)
    close(ind("psy", CLEAN, n), (d.close > d.close.shift(1)).astype(float).rolling(n).mean() * 100)
    close(ind("dpo", CLEAN, n), d.close.shift(n // 2 + 1) - d.close.rolling(n).mean())
    if n > 1:
        tr = true_range(d)
        rng = d.high.rolling(n).max() - d.low.rolling(n).min()
        close(ind("chop", CLEAN, n), np.log10(tr.rolling(n).sum() / rng) * 100 / np.log10(n))


def test_kst_and_coppock_match_pandas(ind):
    c = frame(CLEAN).close

    def roc(p):
        return (c / c.shift(p) - 1) * 100

    s = [roc(10).rolling(10).mean(), roc(15).rolling(10).mean(), roc(20).rolling(10).mean(), roc(30).rolling(15).mean()]
    close(ind("kst", CLEAN), s[0] + 2 * s[1] + 3 * s[2] + 4 * s[3])
    close(ind("coppock", CLEAN, 10, 14, 11), wma(roc(14) + roc(11), 10))
    close(ind("coppock", CLEAN, 4, 3, 9), wma(roc(3) + roc(9), 4))


def test_accumulations_match_pandas(ind):
    d = frame(CLEAN)
    ch = d.close.pct_change()
    close(ind("pvt", CLEAN), (d.volume * ch).fillna(0).cumsum(), rtol=1e-9)
    dv = d.volume.diff()
    nvi = (1 + ch.where(dv < 0, 0.0)).fillna(1).cumprod() * 1000
    pvi = (1 + ch.where(dv > 0, 0.0)).fillna(1).cumprod() * 1000
    close(ind("nvi", CLEAN), nvi, rtol=1e-9)
    close(ind("pvi", CLEAN), pvi, rtol=1e-9)


def test_smoothed_composites_match_pandas_ewm(ind):
    d = frame(CLEAN)
    close(ind("efi", CLEAN, 13), ema(d.close.diff() * d.volume, 13), rtol=1e-9)
    m = d.close.diff()
    for r, s in [(25, 13), (4, 7)]:
        want = 100 * ema(ema(m, r), s) / ema(ema(m.abs(), r), s)
        close(ind("tsi", CLEAN, r, s), want, rtol=1e-8)
    e1 = ema(d.high - d.low, 9)
    ratio = e1 / ema(e1, 9)
    for n in (25, 3):
        close(ind("mass_index", CLEAN, n), ratio.rolling(n).sum(), rtol=1e-9)


def test_keltner_bands_match_pandas_ewm(ind):
    d = frame(CLEAN)
    atr = seeded(true_range(d), 10, 1 / 10)
    mid = ema(d.close, 20)
    close(ind("keltner.upper", CLEAN, 20, 10, 2.0), mid + 2 * atr)
    close(ind("keltner.lower", CLEAN, 20, 10, 2.0), mid - 2 * atr)
    close(ind("kcw", CLEAN, 20, 10, 2.0), 4 * atr / mid)


def test_levels_match_pandas(ind):
    d = frame(CLEAN)
    h, lo, c = d.high.shift(1), d.low.shift(1), d.close.shift(1)
    p = (h + lo + c) / 3
    pivots = [p, 2 * p - lo, 2 * p - h, (h - lo) + p, p - (h - lo), h + 2 * (p - lo), lo - 2 * (h - p)]
    for line, want in enumerate(pivots):
        close(ind(PIVOT_LINES[line], CLEAN), want)
    x = (h + lo + 2 * c) / 4
    for line, want in enumerate([x, (h - lo) + x, 2 * x - lo, 2 * x - h, x - (h - lo)]):
        close(ind(CDP_LINES[line], CLEAN), want)
    n = 12
    hh, ll = d.high.rolling(n).max(), d.low.rolling(n).min()
    t = (d.high + d.low + d.close) / 3
    mikes = [2 * t - ll, t + (hh - ll), 2 * hh - ll, 2 * t - hh, t - (hh - ll), 2 * ll - hh]
    for line, want in enumerate(mikes):
        close(ind(MIKE_LINES[line], CLEAN, n), want)


def test_ichimoku_matches_pandas(ind):
    d = frame(CLEAN)

    def mid(k):
        return (d.high.rolling(k).max() + d.low.rolling(k).min()) / 2

    a, b, s = 9, 26, 52
    lines = [mid(a), mid(b), ((mid(a) + mid(b)) / 2).shift(b), mid(s).shift(b), d.close]
    for line, want in enumerate(lines):
        close(ind(ICHIMOKU_LINES[line], CLEAN, a, b, s), want, rtol=0, atol=1e-12)


@pytest.mark.parametrize("n", [2, 14, 26])
def test_flow_ratios_match_pandas(ind, n):
    d = frame(CLEAN)
    pc = d.close.shift(1)
    moved = pc.notna()
    up = d.volume.where(d.close > pc, 0.0).where(moved)
    down = d.volume.where(d.close < pc, 0.0).where(moved)
    flat = d.volume.where(d.close == pc, 0.0).where(moved)
    f = flat.rolling(n).sum() / 2
    close(ind("vr", CLEAN, n), (f + up.rolling(n).sum()) / (f + down.rolling(n).sum()) * 100)
    wv = d.volume * (d.close - d.open) / (d.high - d.low)
    close(ind("wvad", CLEAN, n), wv.rolling(n).sum(), rtol=1e-9)
    ar = (d.high - d.open).rolling(n).sum() / (d.open - d.low).rolling(n).sum() * 100
    close(ind("brar.ar", CLEAN, n), ar)
    br_up = (d.high - pc).clip(lower=0).where(moved)
    br_dn = (pc - d.low).clip(lower=0).where(moved)
    close(ind("brar.br", CLEAN, n), br_up.rolling(n).sum() / br_dn.rolling(n).sum() * 100)
    tr = true_range(d).rolling(n).sum()
    close(ind("vortex.plus", CLEAN, n), (d.high - d.low.shift(1)).abs().rolling(n).sum() / tr)
    close(ind("vortex.minus", CLEAN, n), (d.low - d.high.shift(1)).abs().rolling(n).sum() / tr)


def test_dkx_and_squeeze_match_pandas(ind):
    d = frame(CLEAN)
    line = wma((3 * d.close + d.low + d.open + d.high) / 6, 20)
    close(ind("dkx", CLEAN), line)
    close(ind("dkx.ma", CLEAN, 10), line.rolling(10).mean())
    n = 20
    m = d.close.rolling(n).mean()
    sd = d.close.rolling(n).std(ddof=0)
    k = true_range(d).rolling(n).mean()
    for bm, cm in [(2.0, 1.5), (1.0, 2.0)]:
        want = ((m + bm * sd < m + cm * k) & (m - bm * sd > m - cm * k)).astype(float).where(k.notna())
        got = ind("ttm_squeeze.on", CLEAN, n, bm, cm)
        # Bars where band and channel are within rounding of each other may differ.
        tight = (np.abs(bm * sd - cm * k) < 1e-9).to_numpy()
        close(got[~tight], want[~tight], rtol=0, atol=0)
