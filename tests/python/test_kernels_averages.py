"""Window and averaging kernels against pandas and NumPy on the same data."""
import ctypes

import numpy as np
import pandas as pd
import pytest

from kernel_data import PTR, SIZE, table_line


def call(ffi, name, x, *ints, outputs=1):
    """A shared kernel of the test library, over one series."""
    fn = getattr(ffi, f"tarvo_ffi_{name}")
    fn.restype = None
    fn.argtypes = [PTR, SIZE] + [SIZE] * len(ints) + [PTR] * outputs
    x = np.ascontiguousarray(x, dtype=np.float64)
    outs = [np.empty(len(x)) for _ in range(outputs)]
    fn(x, len(x), *ints, *outs)
    return outs[0] if outputs == 1 else outs


def walk(n, seed, nan_share=0.0, lead=0):
    rng = np.random.default_rng(seed)
    x = 100 + rng.standard_normal(n).cumsum()
    x[rng.random(n) < nan_share] = np.nan
    x[:lead] = np.nan
    return x


SERIES = {
    "clean": walk(600, 1),
    "holes": walk(600, 2, nan_share=0.04),
    "leading": walk(600, 3, lead=7),
}


@pytest.mark.parametrize("kind", SERIES)
@pytest.mark.parametrize("n", [1, 2, 5, 30])
def test_window_kernels_match_pandas_rolling(ffi, kind, n):
    x = SERIES[kind]
    s = pd.Series(x)
    np.testing.assert_allclose(call(ffi, "sma", x, n), s.rolling(n).mean(), rtol=1e-12, atol=1e-9)
    mean, sd = call(ffi, "rolling_mean_std", x, n, outputs=2)
    np.testing.assert_allclose(mean, s.rolling(n).mean(), rtol=1e-12, atol=1e-9)
    # The running sum of squares cancels: compare variances, absolutely.
    np.testing.assert_allclose(sd**2, s.rolling(n).var(ddof=0), rtol=1e-9, atol=1e-7)
    # NaN values are ignored by the extremes; a window of only NaN stays NaN.
    for name, agg in (("rolling_max", "max"), ("rolling_min", "min")):
        want = getattr(s.rolling(n, min_periods=1), agg)().to_numpy().copy()
        want[: n - 1] = np.nan
        np.testing.assert_array_equal(call(ffi, name, x, n), want)


@pytest.mark.parametrize("kind", SERIES)
@pytest.mark.parametrize("n", [1, 3, 12, 26])
def test_ema_is_pandas_ewm_seeded_by_the_first_mean(ffi, kind, n):
    x = SERIES[kind]
    got = table_line(ffi)("ema", [x], n)
    valid = np.flatnonzero(~np.isnan(x))
    seed_at = valid[n - 1]
    if kind == "holes":
        # A NaN after the seed poisons the rest: compare up to the first one.
        after = np.flatnonzero(np.isnan(x[seed_at:]))
        end = seed_at + (after[0] if len(after) else len(x) - seed_at)
    else:
        end = len(x)
    tail = x[seed_at:end].copy()
    tail[0] = x[valid[:n]].mean()
    want = pd.Series(tail).ewm(span=n, adjust=False).mean().to_numpy()
    assert np.isnan(got[:seed_at]).all()
    np.testing.assert_allclose(got[seed_at:end], want, rtol=1e-12)
    assert np.isnan(got[end:]).all()


@pytest.mark.parametrize("n", [1, 4, 20])
def test_wma_is_a_linear_convolution(ffi, n):
    x = SERIES["clean"]
    weights = np.arange(n, 0, -1, dtype=float) / (n * (n + 1) / 2)
    want = np.full(len(x), np.nan)
    want[n - 1 :] = np.convolve(x, weights, mode="valid")
    np.testing.assert_allclose(table_line(ffi)("wma", [x], n), want, rtol=1e-11)


def test_macd_histogram_matches_pandas(ffi):
    x = SERIES["clean"]
    s = pd.Series(x)

    def ema(v, n):
        v = pd.Series(v).dropna()
        seeded = v.iloc[n - 1 :].copy()
        seeded.iloc[0] = v.iloc[:n].mean()
        return seeded.ewm(span=n, adjust=False).mean().reindex(range(len(x)))

    line = ema(s, 12) - ema(s, 26)
    hist = line - ema(line, 9)
    np.testing.assert_allclose(table_line(ffi)("macd.histogram", [x], 12, 26, 9), hist, rtol=1e-9, atol=1e-12)
