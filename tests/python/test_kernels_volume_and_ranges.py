"""True range, ATR, volume accumulation and window tools against pandas and NumPy."""
import numpy as np
import pandas as pd
import pytest

from kernel_data import table_line


def call(ffi, key, series, *ints):
    """The table line `key` over series given in its input order."""
    return table_line(ffi)(key, list(series), *ints)


def bars(n, seed, nan_share=0.0):
    """Asymmetric OHLCV bars: high > close-ish > low, volumes far from prices."""
    rng = np.random.default_rng(seed)
    close = 100 + rng.standard_normal(n).cumsum()
    high = close + rng.random(n) * 2
    low = close - rng.random(n) * 2
    vol = rng.integers(1_000, 10_000, n).astype(float)
    for s in (high, low, close, vol):
        s[rng.random(n) < nan_share] = np.nan
    return pd.DataFrame({"high": high, "low": low, "close": close, "volume": vol})


CLEAN = bars(500, 1)
HOLES = bars(500, 2, nan_share=0.03)


def pandas_tr(df):
    prev = df["close"].shift(1)
    terms = pd.concat([df["high"] - df["low"], (df["high"] - prev).abs(), (df["low"] - prev).abs()], axis=1)
    tr = terms.max(axis=1, skipna=True)  # NaN terms are passed over
    tr.iloc[0] = np.nan
    return tr


@pytest.mark.parametrize("df", [CLEAN, HOLES], ids=["clean", "holes"])
def test_true_range_is_the_largest_present_term(ffi, df):
    got = call(ffi, "tr", [df["high"], df["low"], df["close"]])
    np.testing.assert_array_equal(got, pandas_tr(df).to_numpy())


@pytest.mark.parametrize("n", [1, 5, 14])
def test_atr_is_a_wilder_ewm_seeded_by_the_mean(ffi, n):
    df = CLEAN
    tr = pandas_tr(df)
    seeded = tr.copy()
    seeded.iloc[n] = tr.iloc[1 : n + 1].mean()
    want = seeded.iloc[n:].ewm(alpha=1 / n, adjust=False).mean().reindex(tr.index)
    hlc = [df["high"], df["low"], df["close"]]
    np.testing.assert_allclose(call(ffi, "atr", hlc, n), want, rtol=1e-12)
    np.testing.assert_allclose(call(ffi, "natr", hlc, n), want / df["close"] * 100, rtol=1e-12)


def money_flow(df):
    rng = df["high"] - df["low"]
    clv = ((df["close"] - df["low"]) - (df["high"] - df["close"])) / rng
    return (clv * df["volume"]).where(rng > 0, 0.0)


def test_ad_line_and_oscillator(ffi):
    df = CLEAN
    hlcv = [df["high"], df["low"], df["close"], df["volume"]]
    line = money_flow(df).cumsum()
    np.testing.assert_allclose(call(ffi, "ad", hlcv), line, rtol=1e-12)
    for fast, slow in [(3, 10), (10, 3), (2, 2)]:
        want = line.ewm(span=fast, adjust=False).mean() - line.ewm(span=slow, adjust=False).mean()
        want.iloc[: max(fast, slow) - 1] = np.nan
        np.testing.assert_allclose(call(ffi, "adosc", hlcv, fast, slow), want, rtol=1e-9, atol=1e-6)


@pytest.mark.parametrize("df", [CLEAN, HOLES], ids=["clean", "holes"])
def test_obv_adds_volume_signed_by_the_close_move(ffi, df):
    sign = np.sign(df["close"].diff()).fillna(0.0)
    steps = df["volume"] * sign
    steps.iloc[0] = df["volume"].iloc[0]
    # A NaN volume keeps the line NaN from there on, as a running sum does.
    want = steps.to_numpy().cumsum()
    np.testing.assert_array_equal(call(ffi, "obv", [df["close"], df["volume"]]), want)


@pytest.mark.parametrize("n", [1, 2, 9, 30])
def test_window_tools_match_pandas_rolling(ffi, n):
    x = CLEAN["close"]
    np.testing.assert_allclose(call(ffi, "sum", [x], n), x.rolling(n).sum(), rtol=1e-12)
    start = np.arange(len(x)) - (n - 1)
    argmax = x.rolling(n).apply(np.argmax, raw=True) + start
    argmin = x.rolling(n).apply(np.argmin, raw=True) + start
    np.testing.assert_array_equal(call(ffi, "maxindex", [x], n), argmax)
    np.testing.assert_array_equal(call(ffi, "minindex", [x], n), argmin)
    if n >= 2:
        np.testing.assert_allclose(call(ffi, "change", [x], n), x.pct_change(n - 1), rtol=1e-12)
