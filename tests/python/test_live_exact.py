"""Cached columns that equal the batch over every bar the frame has seen, bit
for bit: window lines refreshed from their kept rows after runs of missing
bars, the tracked extremes of Williams %R and Aroon, the stochastic RSI
through a missing close, causal directional movement, and slices (shorter
than the lookback, and of frames with missing bars in their history)."""
import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]


def walk(n, seed, gaps=(), closes=()):
    """A random walk of bars; `gaps` rows wholly missing, `closes` rows with a missing close."""
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 1, n))
    bars = {"open": close + r.normal(0, 0.3, n), "high": close + 1 + r.random(n), "low": close - 1 - r.random(n),
            "close": close, "volume": r.integers(100, 900, n).astype(float)}
    for c in bars:
        bars[c][list(gaps)] = np.nan
    bars["close"][list(closes)] = np.nan
    return bars


def rows(bars, a, b):
    return {c: v[a:b] for c, v in bars.items()}


def bar(bars, i):
    return {c: float(v[i]) for c, v in bars.items()}


def assert_bits(got, want, what):
    got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
    assert got.shape == want.shape, what
    same = (got.view(np.int64) == want.view(np.int64)) | (np.isnan(got) & np.isnan(want))
    bad = np.nonzero(~same)[0]
    assert bad.size == 0, f"{what}: row {bad[0]} of {len(got)} is {got[bad[0]]!r}, the batch {want[bad[0]]!r}"


def batch(bars, upto, key, first=0):
    return D(rows(bars, first, upto))[key].to_numpy()


def live_matches_batch(key, bars, start, frame_kwargs, every=1):
    """Appends one dict bar at a time, reading every `every`-th bar and the
    last; the batch runs over the bars the frame has seen (a windowed frame
    keeps only the last rows it is built from)."""
    n = len(bars["close"])
    live = D(rows(bars, 0, start), **frame_kwargs)
    first = start - live._physical_height
    live[key]
    for i in range(start, n):
        live.append(bar(bars, i))
        if (i - start) % every == 0 or i == n - 1:
            got = live[key].to_numpy()
            assert_bits(got, batch(bars, i + 1, key, first)[-len(got):], f"{key} read after bar {i}")


# --- window lines after runs of missing bars ----------------------------------

# Lines whose value is a function of their window's rows (refreshed from the
# kept rows), and the lines whose tracked extremes are a state.
WINDOW_LINES = [
    "llv:10", "hhv:10", "hhv:7", "donchian:12", "donchian.upper:12", "donchian.lower:12", "minmax.max:9",
    "minmax.min:9", "midpoint:11", "midprice:11", "stochf.k:5", "rsv:9", "ichimoku.tenkan", "ichimoku.kijun",
    "mike.midr:12", "mike.strongs:12", "cdp.ah", "pivot_points.s2", "pivothigh:3,2", "pivotlow:2,4", "change:5",
    "repeat:3@(close>open)", "median:9", "quantile:12,0.3", "rank:8", "mode:6", "skew:9", "kurt:10", "sem:7",
    "dev:8", "willr:20", "willr:5", "aroon.up:20", "aroon.down:20", "aroonosc:20", "aroonosc:4",
]
GAPS = [
    pytest.param({"gaps": range(50, 58)}, id="run of missing bars"),
    pytest.param({"gaps": [61, 90], "closes": [70]}, id="missing bars and a missing close"),
    pytest.param({"gaps": [0, 1, 2, 52, 53]}, id="leading and interior missing bars"),
]
FRAMES = [pytest.param({}, id="unbounded"), pytest.param({"window": 30, "max_lookback": 25}, id="windowed")]


@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("gaps", GAPS)
@pytest.mark.parametrize("key", WINDOW_LINES)
def test_a_window_line_refreshes_to_its_batch_after_missing_bars(key, gaps, frame):
    live_matches_batch(key, walk(160, 3, **gaps), 40, frame)


@pytest.mark.parametrize("key, at", [("aroon.up:20", 71), ("aroonosc:20", 71), ("willr:20", 71),
                                     ("aroon.down:20", 75)])
@pytest.mark.parametrize("seed", [3, 11, 12])
def test_the_tracked_extremes_go_on_after_a_run_of_missing_bars(key, at, seed):
    # The walk rescans its extreme only when it has left the window, and a
    # rescan that starts on a missing bar keeps it: a refresh that rescanned
    # from the first kept row gave 0.0 or NaN where the batch has a value.
    bars = walk(100, seed, gaps=range(50, 58))
    live = D(rows(bars, 0, 40))
    live[key]
    for i in range(40, at + 1):
        live.append(bar(bars, i))
        live[key]
    got = live[key].to_numpy()
    whole = batch(bars, at + 1, key)
    assert_bits(got, whole, key)
    assert not np.isnan(got[58:at + 1]).all()


@pytest.mark.parametrize("every", [1, 7, 50])
def test_the_read_cadence_never_changes_a_tracked_extreme(every):
    bars = walk(300, 5, gaps=[*range(100, 106), 180, 181], closes=[220])
    for key in ("willr:14", "aroon.down:25", "aroonosc:9"):
        live_matches_batch(key, bars, 30, {"window": 40, "max_lookback": 30}, every)


@pytest.mark.parametrize("key", ["skew:80", "kurt:100", "sem:70", "sem:65", "skew:64"])
@pytest.mark.parametrize("frame", [pytest.param({}, id="unbounded"),
                                   pytest.param({"window": 120, "max_lookback": 100}, id="windowed")])
@pytest.mark.parametrize("every", [1, 13])
def test_the_running_moments_refresh_to_their_batch(key, frame, every):
    # Beyond 64 rows the batch walks blocks of the window counted from the
    # first row, with an allowance of exact rows: a refresh over the kept
    # rows put the blocks elsewhere and differed in the last bits.
    bars = walk(700, 2, gaps=[400, 401], closes=[650])
    for c in ("open", "high", "low", "close"):
        bars[c][:300] += 1e6
    live_matches_batch(key, bars, 100, frame, every)


# --- the stochastic RSI through a missing close -------------------------------

@pytest.mark.parametrize("key", ["stochrsi.k", "stochrsi.d", "stochrsi.d:14,5,3,1", "stochrsi.k:9,3,4",
                                 "stochrsi.d:9,3,5,0", "stochrsi.d:6,4,3,3"])
@pytest.mark.parametrize("frame", FRAMES)
def test_the_stochastic_rsi_takes_a_missing_close_in_as_its_batch(key, frame):
    # The RSI is NaN for good from the missing close: the resume used to
    # decline there, and the windowed frame recomputed %K over its kept rows
    # (values again 100 bars later); %D's running sum restarted in a resume.
    bars = walk(420, 9, closes=[300])
    live_matches_batch(key, bars, 60, frame)
    assert np.isnan(D(bars)[key].to_numpy()[300:]).all()


# --- causality ----------------------------------------------------------------

@pytest.mark.parametrize("key", ["plus_dm:8", "minus_dm:8", "plus_dm:1", "minus_dm:14", "plus_dm:3"])
def test_directional_movement_at_exactly_n_bars_is_its_value_with_more(key):
    bars = walk(40, 21)
    n = int(key.split(":")[1])
    short = D(rows(bars, 0, n)).exec(key)
    longer = D(rows(bars, 0, n + 1)).exec(key)
    assert not np.isnan(short[n - 1])
    assert_bits(short, longer[:n], key)


@pytest.mark.parametrize("key", ["plus_dm:8", "aroon.up:6", "willr:9", "stochrsi.d", "skew:70", "sem:66", "kurt:80",
                                 "macd.signal", "tsi", "t3:5"])
@pytest.mark.parametrize("gaps", [{}, {"gaps": [30, 31, 77], "closes": [50]}], ids=["clean", "missing bars"])
def test_a_longer_batch_never_changes_an_earlier_row(key, gaps):
    bars = walk(200, 23, **gaps)
    whole = D(bars).exec(key)
    for n in (20, 40, 70, 71, 81, 120):
        assert_bits(D(rows(bars, 0, n)).exec(key), whole[:n], f"{key} over {n} bars")


# --- slices -------------------------------------------------------------------

@pytest.mark.parametrize("key, size", [("ema:50", 44), ("ma:30", 12), ("macd.signal", 20), ("rsi:14", 5),
                                       ("willr:20", 1), ("stddev:20", 19)])
def test_a_slice_shorter_than_the_lookback_computes_once_it_has_the_rows(key, size):
    # The record was dropped: a plain column named like the directive stayed,
    # and 151 rows of ema:50 that should have values were NaN.
    bars = walk(200, 1)
    p = D(rows(bars, 0, size))
    p[key]
    s = p.head(size)
    for i in range(size, 200):
        s.append(bar(bars, i))
    got = s[key].to_numpy()
    assert_bits(got, D(bars)[key].to_numpy(), key)
    assert not np.isnan(got[-1])


# Cascades whose early stage takes in a missing bar before the last stage is
# seeded (within one kernel, or an average over a %K that is NaN for good)
# are NaN for good; their record had no state, so a slice that cut the front
# rows recomputed them over its own bars.
@pytest.mark.parametrize("key", ["macd.signal", "macd.histogram", "trix:5", "t3:5", "dema:5", "tema:4", "stoch.d",
                                 "stoch.d:5,3,1,9,1", "stoch.d:5,3,1,9,3", "tsi", "stochrsi.k", "stochrsi.d",
                                 "stochrsi.d:5,3,12,1", "stochrsi.d:5,3,12,8", "kdj.d", "adx:14", "willr:7",
                                 "aroonosc:5"])
@pytest.mark.parametrize("gaps", [[5], [30, 31, 32], [12, 60]], ids=["early", "run", "two"])
def test_a_slice_of_a_gapped_frame_goes_on_from_the_parents_bars(key, gaps):
    bars = walk(150, 4, gaps=gaps)
    full = D(bars)[key].to_numpy()
    for cut in (10, 40, 80):
        for start in (3, 7, 13, 34, 50):
            if start >= cut:
                continue
            p = D(rows(bars, 0, cut))
            p[key]
            s = p.iloc[start:]
            for i in range(cut, 150):
                s.append(D(rows(bars, i, i + 1), index=[i]))
            # However short, the slice goes on from the parent's bars.
            want = full[start:]
            assert_bits(s[key].to_numpy(), want, f"{key} iloc[{start}:] of {cut} rows")
