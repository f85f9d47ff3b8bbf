"""Hilbert indicators against NumPy rewrites of their later stages, fed with the engine's rows."""
import numpy as np
import pytest

from kernel_data import PTR, SIZE, table_line

RAD = np.pi / 180


def core(ffi, x):
    f = ffi.tarvo_ffi_ht_core
    f.restype = None
    f.argtypes = [PTR, SIZE] + [PTR] * 4
    outs = [np.empty(len(x)) for _ in range(4)]
    f(x, len(x), *outs)
    return outs  # smooth period, smoothed price, I1, Q1


def line(ffi, key, x, *args):
    """The table line `key` over the one price series."""
    return table_line(ffi)(key, [x], *args)


@pytest.fixture(scope="module", params=[1, 2, 3])
def prices(request):
    rng = np.random.default_rng(request.param)
    i = np.arange(400)
    return np.ascontiguousarray(100 + 5 * np.sin(2 * np.pi * i / (12 + 8 * request.param)) + rng.standard_normal(400).cumsum())


def test_phase_and_sine_are_a_fourier_sum_of_smoothed_prices(ffi, prices):
    period, sp, _, _ = core(ffi, prices)
    got = line(ffi, "ht_dcphase", prices)
    want = np.full(len(prices), np.nan)
    prev = 0.0
    for i in range(12, len(prices)):
        n = int(np.floor(period[i] + 0.5))
        k = np.arange(n)
        window = np.where(i - k >= 12, sp[np.maximum(i - k, 0)], 0.0)
        real = np.sum(np.sin(k * 2 * np.pi / n) * window) if n else 0.0
        imag = np.sum(np.cos(k * 2 * np.pi / n) * window) if n else 0.0
        phase = 360 / period[i] + (np.degrees(np.arctan(real / imag)) + 90 if imag != 0 else prev + 90)
        phase += 180 if imag < 0 else 0
        prev = phase - 360 if phase > 315 else phase
        want[i] = prev
    want[:63] = np.nan
    np.testing.assert_allclose(got, want, rtol=1e-9, atol=1e-9)
    sine, lead = line(ffi, "ht_sine", prices), line(ffi, "ht_sine.leadsine", prices)
    np.testing.assert_allclose(sine, np.sin(got * RAD), rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(lead, np.sin((got + 45) * RAD), rtol=1e-12, atol=1e-12)


def test_trendline_weights_the_means_over_the_rounded_period(ffi, prices):
    period, _, _, _ = core(ffi, prices)
    t = np.zeros(len(prices))
    for i in range(12, len(prices)):
        n = int(np.floor(period[i] + 0.5))
        t[i] = prices[max(0, i - n + 1): i + 1].mean() if n else np.nan
    want = np.full(len(prices), np.nan)
    want[63:] = (t[60:-3] + 2 * t[61:-2] + 3 * t[62:-1] + 4 * t[63:]) / 10
    np.testing.assert_allclose(line(ffi, "ht_trendline", prices), want, rtol=1e-12)


@pytest.mark.parametrize("fast,slow", [(0.5, 0.05), (0.3, 0.1)])
def test_mama_and_fama_follow_the_phase_rate(ffi, prices, fast, slow):
    _, _, i1, q1 = core(ffi, prices)
    with np.errstate(divide="ignore", invalid="ignore"):
        phase = np.where(i1 != 0, np.degrees(np.arctan(q1 / i1)), 0.0)
    mama = fama = prev = 0.0
    want = np.full((2, len(prices)), np.nan)
    for i in range(12, len(prices)):
        delta = max(prev - phase[i], 1.0)
        alpha = max(fast / delta, slow) if delta > 1 else fast
        mama = alpha * prices[i] + (1 - alpha) * mama
        fama = 0.5 * alpha * mama + (1 - 0.5 * alpha) * fama
        prev = phase[i]
        if i >= 32:
            want[:, i] = mama, fama
    for which, key in enumerate(("mama", "mama.fama")):
        out = line(ffi, key, prices, fast, slow)
        np.testing.assert_allclose(out, want[which], rtol=1e-12)
