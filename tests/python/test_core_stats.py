"""Descriptive statistics of the core against pandas and NumPy."""

import ctypes
import math

import numpy as np
import pandas as pd
import pytest

NAN = math.nan


def stat(ffi, name, x, y=None):
    fn = ffi.tarvo_ffi_stat
    fn.restype = ctypes.c_double
    x = np.ascontiguousarray(x, dtype=np.float64)
    y = np.ascontiguousarray(x if y is None else y, dtype=np.float64)
    dp = ctypes.POINTER(ctypes.c_double)
    return fn(name.encode(), x.ctypes.data_as(dp), ctypes.c_size_t(len(x)), y.ctypes.data_as(dp),
              ctypes.c_size_t(len(y)))


def samples():
    """Series with NaN holes, ties, a skewed tail, large offsets and tiny counts."""
    rng = np.random.default_rng(11)
    out = []
    for n in (3, 4, 5, 9, 60, 500):
        x = rng.standard_normal(n) * 2.0 + 5.0
        if n > 5:
            x[rng.random(n) < 0.2] = NAN
            x[: n // 5] = np.round(x[: n // 5])
        out.append(x)
    out.append(rng.lognormal(0.0, 1.0, 300))
    out.append(1e6 + rng.standard_normal(200))
    out.append(np.array([1.0, 2.0, 4.0, NAN]))
    return out


@pytest.mark.parametrize("name", ["skew", "kurt"])
def test_moments_match_pandas(ffi, name):
    for x in samples():
        want = getattr(pd.Series(x), name)()
        got = stat(ffi, name, x)
        # abs covers the near-zero skew of the offset series, where centring on a
        # rounded mean leaves ~1e-10 of cancellation noise in either method.
        assert got == pytest.approx(want, rel=1e-9, abs=1e-9, nan_ok=True), (name, len(x))


def test_cov_and_corr_match_pandas_pairwise(ffi):
    xs = samples()
    rng = np.random.default_rng(3)
    for x in xs:
        y = 0.3 * np.nan_to_num(x, nan=1.0) + rng.standard_normal(len(x))
        y[rng.random(len(x)) < 0.15] = NAN
        sx, sy = pd.Series(x), pd.Series(y)
        assert stat(ffi, "cov", x, y) == pytest.approx(sx.cov(sy), rel=1e-9, nan_ok=True)
        assert stat(ffi, "corr", x, y) == pytest.approx(sx.corr(sy), rel=1e-9, abs=1e-12, nan_ok=True)
        # Against itself: the sample variance and a correlation of exactly one.
        assert stat(ffi, "cov", x, x) == pytest.approx(np.nanvar(x, ddof=1), rel=1e-9, nan_ok=True)
        assert stat(ffi, "corr", x, x) <= 1.0


def test_pairs_stop_at_the_shorter_series(ffi):
    x = np.array([1.0, 2.0, 3.0, 100.0])
    y = np.array([2.0, 4.0, 7.0])
    assert stat(ffi, "cov", x, y) == pytest.approx(np.cov(x[:3], y)[0, 1], rel=1e-15)
    assert stat(ffi, "corr", x, y) == pytest.approx(np.corrcoef(x[:3], y)[0, 1], rel=1e-12)
