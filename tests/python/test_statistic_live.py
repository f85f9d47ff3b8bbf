"""The window statistics (sum, var, stddev, correl, beta, the least-squares
lines, tsf), increase and the Hilbert trend line and mode through the public
API: a cached column fed one dict bar at a time equals the batch bit for bit on
unbounded and windowed frames, whatever the read cadence; a missing bar gives
NaN exactly while it is in the window; after a stretch near 1e6 the values
near 1 match the plain two-pass formulas; and a batch never changes a row when
more bars follow."""
import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]

KEYS = ["sum:14", "var:10", "stddev:14", "stddev:10,2", "correl:10@close,(ma:5)", "correl:20@high,low",
        "beta:5@close,open", "linearreg:14", "linearreg_slope:9", "linearreg_intercept:9", "linearreg_angle:9",
        "tsf:10", "ht_trendline", "ht_trendmode", "increase:3", "increase:2,-1"]


def walk(n, seed, level=100.0, scale=1.0):
    r = np.random.default_rng(seed)
    close = level + scale * np.cumsum(r.normal(0, 1, n))
    return {"open": close + scale * r.normal(0, 0.3, n), "high": close + scale * (1 + r.random(n)),
            "low": close - scale * (1 + r.random(n)), "close": close,
            "volume": r.integers(100, 900, n).astype(float)}


def high_then_low(n_high=300, n_low=260, seed=3):
    """Bars near 1e6, then bars near 1."""
    a, b = walk(n_high, seed, 1e6, 50.0), walk(n_low, seed + 1, 1.0, 0.001)
    return {c: np.concatenate([a[c], b[c]]) for c in COLS}


def with_gaps(bars, rows, cols=("close",)):
    out = {c: v.copy() for c, v in bars.items()}
    for c in cols:
        out[c][rows] = np.nan
    return out


def flat_stretch(bars, at, run):
    out = {c: v.copy() for c, v in bars.items()}
    for c in ("open", "high", "low", "close"):
        out[c][at:at + run] = bars["close"][at]
    return out


BARS = {
    "clean": walk(520, 11),
    "nan close": with_gaps(walk(520, 12), [380]),
    "missing bars": with_gaps(walk(520, 13), [300, 301, 302, 420], COLS),
    "high then low": high_then_low(),
    "flat": flat_stretch(walk(520, 14), 330, 30),
}


def rows(bars, a, b):
    return {c: v[a:b].copy() for c, v in bars.items()}


def bits(values):
    """Each value as its bit pattern; missing values (NaN, None) as one marker."""
    out = []
    for v in values:
        if v is None or (isinstance(v, float) and np.isnan(v)):
            out.append("missing")
        elif isinstance(v, (bool, np.bool_)):
            out.append(bool(v))
        else:
            out.append(np.float64(v).view(np.int64).item())
    return out


def assert_same_bits(got, want, what):
    g, w = bits(got), bits(want)
    if g != w:
        k = next(i for i, (a, b) in enumerate(zip(g, w)) if a != b) if len(g) == len(w) else -1
        pytest.fail(f"{what}: first difference at {k}: {list(got)[k]!r} != {list(want)[k]!r}" if k >= 0 else
                    f"{what}: {len(g)} values, want {len(w)}")


FRAMES = {"unbounded": {}, "windowed": {"window": 60, "max_lookback": 70}}


@pytest.mark.parametrize("bars", list(BARS))
@pytest.mark.parametrize("frame", list(FRAMES))
@pytest.mark.parametrize("every", [1, 7])
def test_a_cached_column_fed_bar_by_bar_equals_the_batch(bars, frame, every):
    data = BARS[bars]
    n = len(data["close"])
    start = 250
    df = D(rows(data, 0, start), **FRAMES[frame])
    # A windowed frame starts from its last kept rows, as if the bars began there.
    first = start - df._physical_height
    want = {key: D(rows(data, first, n)).exec(key).tolist() for key in KEYS}
    for key in KEYS:
        df[key]
    for i in range(start, n):
        df.append({c: float(data[c][i]) for c in COLS})
        if (i - start) % every and i != n - 1:
            continue
        for key in KEYS:
            got = df[key].to_list()
            assert_same_bits(got, want[key][i + 1 - first - len(got):i + 1 - first], f"{key} at bar {i}")


@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("bars", list(BARS))
def test_a_batch_over_more_bars_keeps_every_earlier_row(key, bars):
    data = BARS[bars]
    full = D(data).exec(key).tolist()
    for n in (30, 299, 300, 301, 379, 380, 381, 400, 467):
        assert_same_bits(D(rows(data, 0, n)).exec(key).tolist(), full[:n], f"{key} over {n} bars")


def plain(key, bars, i):
    """The line at bar i by its plain formula over its window (NumPy, two passes)."""
    c, o = bars["close"], bars["open"]
    name, _, arg = key.partition(":")
    n = int(arg.split(",")[0].split("@")[0])
    w = c[i + 1 - n:i + 1]
    if name == "sum":
        return w.sum()
    if name == "var":
        return np.var(w)
    if name == "stddev":
        return np.std(w)
    if name == "beta":
        rx = np.diff(c[i - n:i + 1]) / c[i - n:i]
        ry = np.diff(o[i - n:i + 1]) / o[i - n:i]
        return np.polyfit(rx, ry, 1)[0]
    age = np.arange(n, dtype=float)
    slope, intercept = np.polyfit(age, w, 1)
    return {"linearreg": intercept + slope * (n - 1), "linearreg_slope": slope, "linearreg_intercept": intercept,
            "tsf": intercept + slope * n}[name]


PLAIN = ["sum:10", "var:10", "stddev:10", "beta:5@close,open", "linearreg:10", "linearreg_slope:10",
         "linearreg_intercept:10", "tsf:10"]


@pytest.mark.parametrize("key", PLAIN)
def test_a_missing_close_gives_nan_exactly_while_it_is_in_the_window(key):
    bars = with_gaps(walk(200, 21), [90])
    got = D(bars).exec(key)
    n = int(key.split(":")[1].split("@")[0].split(",")[0])
    reach = n + 1 if key.startswith("beta") else n  # beta reads one bar before its n returns
    missing = np.flatnonzero(np.isnan(got[reach:])) + reach
    np.testing.assert_array_equal(missing, np.arange(90, 90 + reach), err_msg=key)
    for i in range(90 + reach, 200):
        assert got[i] == pytest.approx(plain(key, bars, i), rel=1e-9, abs=1e-9), f"{key} at bar {i}"


def test_correlation_recovers_after_its_operand_and_the_close_leave_the_window():
    bars = with_gaps(walk(200, 22), [90])
    got = D(bars).exec("correl:10@close,(ma:5)")
    ma = np.convolve(bars["close"], np.ones(5) / 5, "valid")  # ma[j] is the mean ending at bar j + 4
    # ma:5 is missing on bars 90..94, so the correlation on bars 90..103.
    np.testing.assert_array_equal(np.flatnonzero(np.isnan(got[13:])) + 13, np.arange(90, 104))
    for i in range(104, 200):
        want = np.corrcoef(bars["close"][i - 9:i + 1], ma[i - 13:i - 3])[0, 1]
        # One pass over sums near 1e3 and 1e5 leaves ~1e-10 of cancellation.
        assert got[i] == pytest.approx(want, rel=1e-9, abs=1e-8), i


def test_the_hilbert_trend_line_keeps_a_missing_close_in_its_state():
    bars = with_gaps(walk(200, 23), [120])
    got = D(bars).exec("ht_trendline")
    assert not np.isnan(got[63:120]).any() and np.isnan(got[120:]).all()


@pytest.mark.parametrize("key", PLAIN + ["correl:10@close,open"])
def test_after_a_stretch_near_1e6_the_values_near_1_match_the_plain_formulas(key):
    bars = high_then_low()
    got = D(bars).exec(key)
    # From one window after the high stretch has left, plus one window for
    # the sums to be taken afresh.
    for i in range(300 + 25, len(got)):
        if key.startswith("correl"):
            want = np.corrcoef(bars["close"][i - 9:i + 1], bars["open"][i - 9:i + 1])[0, 1]
        else:
            want = plain(key, bars, i)
        assert got[i] == pytest.approx(want, rel=1e-7, abs=1e-9), f"{key} at bar {i}"
    if key.startswith("var"):
        assert (got[9:] >= 0.0).all()


def test_increase_reports_the_n_plus_one_values_it_reads_as_its_lookback():
    assert [tn.directive_lookback(k) for k in ("increase", "increase:1", "increase:7,-1")] == [1, 1, 7]
    # A windowed frame with exactly that lookback shows the run at its first row.
    close = np.array([5.0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5])
    bars = {c: close.copy() for c in COLS}
    df = D(rows(bars, 0, 4), window=1, indicators=["increase:3"])
    got = [df["increase:3"].to_list()]
    for i in range(4, len(close)):
        df.append({c: float(close[i]) for c in COLS})
        got.append(df["increase:3"].to_list())
    assert got == [[False], [True], [True], [True], [False], [False], [False], [True]]
