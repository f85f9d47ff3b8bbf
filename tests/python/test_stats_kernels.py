"""Band, volatility, regression and correlation kernels against plain NumPy formulas."""

import math

import numpy as np
import pytest
from numpy.lib.stride_tricks import sliding_window_view

from kernel_data import table_line

NAN = math.nan


# The table line of each kernel, whether it reads the second series, and the
# arguments it takes in order.
LINES = {
    "boll_upper": ("boll.upper", False, ("n", "k")),
    "boll_lower": ("boll.lower", False, ("n", "k")),
    "accbands_middle": ("accbands", False, ("n",)),
    "accbands_upper": ("accbands.upper", True, ("n",)),
    "accbands_lower": ("accbands.lower", True, ("n",)),
    "hv": ("hv", False, ("n", "minutes", "days")),
    "rolling_var": ("var", False, ("n",)),
    "stddev": ("stddev", False, ("n", "k")),
    "linearreg": ("linearreg", False, ("n",)),
    "linearreg_slope": ("linearreg_slope", False, ("n",)),
    "linearreg_intercept": ("linearreg_intercept", False, ("n",)),
    "linearreg_angle": ("linearreg_angle", False, ("n",)),
    "tsf": ("tsf", False, ("n",)),
    "beta": ("beta", True, ("n",)),
    "correl": ("correl", True, ("n",)),
}


def run(ffi, kernel, x, y=None, n=5, k=0.0, minutes=1440, days=252):
    key, pair, names = LINES[kernel]
    values = {"n": n, "k": k, "minutes": minutes, "days": days}
    series = [x, x if y is None else y] if pair else [x]
    return table_line(ffi)(key, series, *[values[a] for a in names])


def prices(seed, n=300, level=100.0, scale=1.0):
    rng = np.random.default_rng(seed)
    return np.round(level + np.cumsum(rng.standard_normal(n)) * scale, 2)


def rolling(x, n, stat):
    """stat over each full window of n values, NaN before; a window holding a NaN gives NaN."""
    out = np.full(len(x), NAN)
    if n <= len(x):
        w = sliding_window_view(x, n)
        with np.errstate(invalid="ignore"):
            out[n - 1:] = [stat(v) if not np.isnan(v).any() else NAN for v in w]
    return out


def assert_close(got, want, rtol=1e-9, atol=1e-9):
    np.testing.assert_allclose(got, want, rtol=rtol, atol=atol, equal_nan=True)


def with_gaps(x):
    x = x.copy()
    x[:3] = NAN  # leading NaN
    x[40] = NAN  # an interior NaN, windows recover after it
    x[100] = np.inf  # an infinity, windows recover after it too
    return x


@pytest.mark.parametrize("n", [1, 2, 20, 300, 301])
@pytest.mark.parametrize("k", [2.0, 0.5, -1.5])
def test_bollinger_bands(ffi, n, k):
    x = with_gaps(prices(1))
    mean = rolling(x, n, np.mean)
    sd = rolling(x, n, np.std)
    # The running sum of squares leaves a residue near 1e-12 at prices near
    # 100, which the square root lifts to about 1e-6.
    assert_close(run(ffi, "boll_upper", x, n=n, k=k), mean + k * sd, 1e-9, 1e-5)
    assert_close(run(ffi, "boll_lower", x, n=n, k=k), mean - k * sd, 1e-9, 1e-5)
    assert_close(run(ffi, "accbands_middle", x, n=n), mean, 1e-9, 1e-9)


def test_bollinger_band_of_one_value_is_the_value(ffi):
    # Up to the residue of the running sums: (s + v) - u is not v exactly.
    x = prices(2, 50)
    assert_close(run(ffi, "boll_upper", x, n=1, k=2.0), x, 0, 1e-5)
    assert_close(run(ffi, "boll_lower", x, n=1, k=2.0), x, 0, 1e-5)


def accbands_raw(h, lo, upper):
    with np.errstate(invalid="ignore", divide="ignore"):
        q = ((h - lo) * 4.0) / (h + lo)
        raw = h * (q + 1.0) if upper else lo * (1.0 - q)
    tiny = np.abs(h + lo) < 1e-14
    raw[tiny] = (h if upper else lo)[tiny]
    return raw


@pytest.mark.parametrize("n", [1, 5, 20])
def test_acceleration_bands(ffi, n):
    close = prices(3)
    rng = np.random.default_rng(3)
    high = close + np.abs(rng.standard_normal(len(close)))
    low = close - np.abs(rng.standard_normal(len(close)))
    high[10], low[10] = 5.0, -5.0  # h + l = 0: the raw high and low themselves
    high[:2] = NAN
    low[60] = NAN
    for upper in (True, False):
        want = rolling(accbands_raw(high, low, upper), n, np.mean)
        got = run(ffi, "accbands_upper" if upper else "accbands_lower", high, low, n=n)
        assert_close(got, want, 1e-12, 1e-9)
    assert run(ffi, "accbands_upper", high, low, n=1)[10] == pytest.approx(5.0, abs=1e-9)
    assert run(ffi, "accbands_lower", high, low, n=1)[10] == pytest.approx(-5.0, abs=1e-9)


@pytest.mark.parametrize("n", [2, 3, 10, 30])
@pytest.mark.parametrize("minutes,days", [(1440, 252), (5, 365), (60, 1)])
def test_historical_volatility(ffi, n, minutes, days):
    x = prices(4, level=50.0)
    x[70] = 0.0  # the two returns touching it are NaN
    x[150] = -1.0
    x[200] = NAN
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.where((x[1:] > 0) & (x[:-1] > 0), np.log(x[1:] / x[:-1]), NAN)
    r = np.concatenate([[NAN], r])
    want = rolling(r, n, lambda v: np.std(v, ddof=1)) * math.sqrt(days * 1440 / minutes)
    got = run(ffi, "hv", x, n=n, minutes=minutes, days=days)
    assert_close(got, want, 1e-6, 1e-9)
    assert np.isnan(got[:n]).all() and not np.isnan(got[n])
    assert np.isnan(got[70:72 + n - 1]).all() and not np.isnan(got[72 + n - 1])


def test_historical_volatility_edges(ffi):
    x = np.array([100.0, 110.0, 99.0])
    r1, r2 = math.log(1.1), math.log(0.9)
    got = run(ffi, "hv", x, n=2)
    assert np.isnan(got[:2]).all()
    assert got[2] == pytest.approx(abs(r2 - r1) / math.sqrt(2) * math.sqrt(252), rel=1e-12)
    assert np.isnan(run(ffi, "hv", x, n=1)).all()
    assert np.isnan(run(ffi, "hv", x, n=4)).all()
    # A price ratio that overflows gives an infinite return; later windows recover.
    y = np.array([1e-300, 1e300, 2.0, 3.0, 4.0, 5.0])
    got = run(ffi, "hv", y, n=2)
    assert np.isnan(got[:3]).all() and np.isfinite(got[3:]).all()


@pytest.mark.parametrize("n", [2, 3, 14, 100])
def test_variance_and_stddev(ffi, n):
    x = prices(5)
    assert_close(run(ffi, "rolling_var", x, n=n), rolling(x, n, np.var), 1e-7, 1e-8)
    # Known difference: the running formula q/n - mean^2 leaves a residue of
    # order eps * price^2 where NumPy's two passes give 0 for a window of equal
    # values; its square root is of order 1e-6 at prices near 100.
    assert_close(run(ffi, "stddev", x, n=n, k=2.0), 2.0 * rolling(x, n, np.std), 1e-7, 1e-5)


def test_a_nan_gives_nan_only_while_it_is_in_the_window(ffi):
    # The running sums count a NaN apart: NaN while it is among the bars a
    # value reads (n bars, beta's n returns n + 1), values again after.
    x = prices(6, 60)
    x[20] = NAN
    y = prices(7, 60)
    for kernel, reads in [("rolling_var", 5), ("stddev", 5), ("linearreg", 5), ("tsf", 5), ("beta", 6),
                          ("correl", 5)]:
        got = run(ffi, kernel, x, y, n=5, k=1.0)
        np.testing.assert_array_equal(np.flatnonzero(np.isnan(got[6:])) + 6, np.arange(20, 20 + reads),
                                      err_msg=kernel)


def test_constant_series(ffi):
    x = np.full(30, 3.0)
    assert (run(ffi, "rolling_var", x, n=2)[1:] == 0.0).all()
    # Other windows may keep a rounding residue of either sign; a negative
    # variance gives a standard deviation of 0, never NaN.
    var = run(ffi, "rolling_var", np.full(30, 0.1), n=7)[6:]
    sd = run(ffi, "stddev", np.full(30, 0.1), n=7, k=1.0)[6:]
    assert (np.abs(var) < 1e-15).all() and (sd < 1e-7).all() and (sd[var <= 0] == 0.0).all()
    assert (run(ffi, "correl", prices(8, 30), x, n=5)[4:] == 0.0).all()
    assert (run(ffi, "beta", x, prices(8, 30), n=5)[5:] == 0.0).all()


@pytest.mark.parametrize("n", [2, 3, 14, 50])
def test_linear_regression_read_outs(ffi, n):
    x = prices(9)
    t = np.arange(n)
    fits = [np.polyfit(t, w, 1) for w in sliding_window_view(x, n)]
    slope = np.concatenate([np.full(n - 1, NAN), [f[0] for f in fits]])
    icpt = np.concatenate([np.full(n - 1, NAN), [f[1] for f in fits]])
    for kernel, want in [
        ("linearreg_slope", slope),
        ("linearreg_intercept", icpt),
        ("linearreg", icpt + slope * (n - 1)),
        ("tsf", icpt + slope * n),
        ("linearreg_angle", np.degrees(np.arctan(slope))),
    ]:
        assert_close(run(ffi, kernel, x, n=n), want, 1e-7, 1e-7)


def test_linear_regression_of_one_two_three(ffi):
    x = np.array([1.0, 2.0, 3.0])
    assert run(ffi, "linearreg_slope", x, n=3)[2] == 1.0
    assert run(ffi, "linearreg_intercept", x, n=3)[2] == 1.0
    assert run(ffi, "linearreg", x, n=3)[2] == 3.0
    assert run(ffi, "tsf", x, n=3)[2] == 4.0
    assert run(ffi, "linearreg_angle", x, n=3)[2] == pytest.approx(45.0, abs=1e-12)
    assert np.isnan(run(ffi, "linearreg", x, n=4)).all()


def returns(p):
    prev = p[:-1]
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.where(np.abs(prev) < 1e-14, 0.0, (p[1:] - prev) / prev)
    return np.concatenate([[NAN], r])


@pytest.mark.parametrize("n", [2, 5, 30])
def test_beta(ffi, n):
    x = prices(10)
    y = 0.5 * x + prices(11, scale=0.3)
    x[50] = 0.0  # the return after a zero price is 0, not infinite
    rx, ry = returns(x), returns(y)

    def slope(idx):
        a, b = rx[idx], ry[idx]
        den = n * (a @ a) - a.sum() ** 2
        return 0.0 if abs(den) < 1e-14 else (n * (a @ b) - a.sum() * b.sum()) / den

    want = np.full(len(x), NAN)
    for j in range(n, len(x)):
        want[j] = slope(np.arange(j - n + 1, j + 1))
    got = run(ffi, "beta", x, y, n=n)
    assert_close(got, want, 1e-6, 1e-9)
    assert np.isfinite(got[n:]).all()
    same = run(ffi, "beta", y, y, n=n)
    assert np.allclose(same[n:], 1.0, rtol=1e-12)
    assert np.isnan(run(ffi, "beta", x[:n], y[:n], n=n)).all()


@pytest.mark.parametrize("n", [2, 5, 30])
@pytest.mark.parametrize("level,scale", [(100.0, 1.0), (1e-4, 1e-6)])
def test_correl(ffi, n, level, scale):
    # Low-priced series keep their correlation: the guard is relative to the
    # sums of squares, not an absolute 1e-14 on the product of the spreads.
    x = prices(12, level=level, scale=scale) if level > 1 else level + np.cumsum(np.random.default_rng(12).standard_normal(300)) * scale
    y = 0.7 * x + (np.random.default_rng(13).standard_normal(300) * scale)
    want = np.full(len(x), NAN)
    for i in range(n - 1, len(x)):
        wx, wy = x[i - n + 1:i + 1], y[i - n + 1:i + 1]
        # A constant window has no correlation: 0 here, NaN in NumPy.
        want[i] = 0.0 if np.ptp(wx) == 0 or np.ptp(wy) == 0 else np.corrcoef(wx, wy)[0, 1]
    got = run(ffi, "correl", x, y, n=n)
    # Two-value windows have spreads far below the running sums' residue.
    tol = 1e-4 if n == 2 else 1e-6
    assert_close(got, want, tol, tol)
    moving = np.array([np.ptp(x[i - n + 1:i + 1]) > 0 for i in range(n - 1, len(x))])
    self_corr = run(ffi, "correl", x, x, n=n)[n - 1:]
    assert np.allclose(self_corr[moving], 1.0, atol=tol) and (self_corr[~moving] == 0.0).all()


def test_empty_inputs_and_unequal_lengths(ffi):
    e = np.array([])
    for kernel in ["boll_upper", "accbands_middle", "accbands_upper", "hv", "rolling_var", "linearreg",
                   "beta", "correl"]:
        assert run(ffi, kernel, e, n=3, k=1.0).size == 0
    # A shorter second series is never read past its end.
    x = prices(14, 20)
    for kernel in ["beta", "correl", "accbands_upper"]:
        got = run(ffi, kernel, x, x[:8], n=3)
        assert got.size == 20 and np.isnan(got[8:]).all()
