"""Shared data and helpers of the kernel tests that go through ctypes."""
import ctypes

import numpy as np

SIZE = ctypes.c_size_t
PTR = np.ctypeslib.ndpointer(dtype=np.float64, flags="C_CONTIGUOUS")


def bars(n, seed, nan_share=0.0, flat_share=0.0):
    """OHLCV with high above and low below open and close, so swapped series show."""
    rng = np.random.default_rng(seed)
    close = 100 + rng.standard_normal(n).cumsum()
    open_ = close + 0.3 * rng.standard_normal(n)
    high = np.maximum(open_, close) + np.abs(rng.standard_normal(n)) * 0.5
    low = np.minimum(open_, close) - np.abs(rng.standard_normal(n)) * 0.5
    volume = rng.integers(1000, 10000, n).astype(float)
    if flat_share:
        flat = rng.random(n) < flat_share
        high[flat] = low[flat] = open_[flat] = close[flat]
    b = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
    if nan_share:
        for k in b:
            b[k][rng.random(n) < nan_share] = np.nan
    return b


def close(actual, want, rtol=1e-10, atol=1e-9):
    np.testing.assert_allclose(actual, np.asarray(want, dtype=float), rtol=rtol, atol=atol)
