"""The variable-period average's cached column, fed one bar at a time, over
every average type: equal to the batch evaluator over every bar the frame has
seen, bit for bit, on windowed and unbounded frames, read on every bar and
every few bars, through missing closes, infinities, signed zeros and periods
outside the range, missing or beyond the signed range; and a windowed
frame's memory stays flat however many bars it is fed (each refresh goes on
from the state of every period's average, not from the first row)."""
import gc

import numpy as np
import pytest

import tarvo_native as tn
from live_bits import rows, same_bits
from test_thread_memory import SANITIZED, heap_in_use, rss

COLS = ["open", "high", "low", "close", "volume"]
N, FIRST, WINDOW, LOOKBACK = 900, 60, 40, 60
TYPES = range(9)


def bars(name, n=N, seed=17):
    r = np.random.default_rng(seed)
    c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, n)))
    # Periods spread over -2..12 around the range 2..9, some missing and some
    # beyond the signed range.
    per = r.uniform(-2.0, 12.0, n)
    per[r.random(n) < 0.05] = np.nan
    per[r.random(n) < 0.03] = 1e30
    if name == "missing closes":
        c[r.random(n) < 0.04] = np.nan
        c[300:315] = np.nan
    elif name == "infinities":
        c[200] = np.inf
        c[203] = -np.inf
        c[500] = np.inf
    elif name == "signed zeros":
        c = np.where(r.random(n) < 0.5, 0.0, -0.0) + np.where(r.random(n) < 0.1, np.round(c), 0.0)
    elif name == "missing in front":
        c[:FIRST + 25] = np.nan
    o = c * (1 + r.normal(0, 0.002, n))
    return {"open": o, "high": np.fmax(o, c) * 1.001, "low": np.fmin(o, c) * 0.999, "close": c,
            "volume": r.integers(1000, 50000, n).astype(float), "per": per}


SCENARIOS = ["clean", "missing closes", "infinities", "signed zeros", "missing in front"]


@pytest.mark.parametrize("scen", SCENARIOS)
@pytest.mark.parametrize("every, window", [(1, WINDOW), (7, WINDOW), (1, None)])
@pytest.mark.parametrize("t", TYPES)
def test_the_live_column_equals_the_batch_over_every_bar_seen(t, every, window, scen, hostext):
    key = f"mavp:2,9,{t}@close,per"
    d = bars(scen)
    kw = {"window": window, "max_lookback": LOOKBACK} if window else {}
    df = tn.DataFrame(rows(d, 0, FIRST), **kw)
    df[key]
    # A windowed frame starts from the rows it keeps; its columns go on from there.
    base = FIRST - df._physical_height
    for i in range(FIRST, N):
        df.append({k: float(v[i]) for k, v in d.items()})
        if (i - FIRST) % every == 0:
            df[key]
        if (i - FIRST) % 211 == 0 or i == N - 1:
            got = df[key].to_numpy()
            want = np.asarray(hostext.batch_exec(hostext.frame_class()(rows(d, base, i + 1)), key))
            want = want[len(want) - len(got):]
            assert same_bits(got, want), (key, scen, every, window, i, np.flatnonzero(
                ~((got == want) | (np.isnan(got) & np.isnan(want))))[:5])


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps what is freed")
@pytest.mark.parametrize("t", TYPES)
def test_a_windowed_frame_stays_flat_over_thousands_of_bars(t):
    key = f"mavp:2,9,{t}@close,per"
    d = bars("clean", n=9000, seed=3)
    df = tn.DataFrame(rows(d, 0, FIRST), window=WINDOW, max_lookback=LOOKBACK)
    df[key]
    bar = iter(range(FIRST, 9000))

    def feed(n):
        for _ in range(n):
            i = next(bar)
            df.append({k: float(v[i]) for k, v in d.items()})
            df[key]
    feed(1000)
    gc.collect()
    # Two measured batches: a leak grows in each, a cache filling up once in
    # the first only.
    batch = 3000
    r0 = rss()
    grew = []
    for _ in range(2):
        h0 = heap_in_use() if heap_in_use else 0
        feed(batch)
        gc.collect()
        if heap_in_use:
            grew.append((heap_in_use() - h0) / batch)
    growth = rss() - r0
    assert growth < 2 << 20, f"RSS grew {growth / 2**20:.1f} MiB over {2 * batch} bars"
    # A refresh from the first row kept every bar's inputs: ~94 bytes a bar.
    if grew:
        assert min(grew) < 4, f"the heap grew {grew} bytes per bar"


# A column of one period (in range, beyond it, missing; the same float on
# every row, or floats that truncate to it) takes that period's average
# straight; the same column with its last row's period changed goes through
# the rows sorted by period, and every other row must match it.
@pytest.mark.parametrize("scen", SCENARIOS)
@pytest.mark.parametrize("period", [2.0, 5.0, 9.0, 40.0, np.nan])
@pytest.mark.parametrize("fraction", [0.0, 0.5])
@pytest.mark.parametrize("t", TYPES)
def test_one_period_on_every_row_gives_the_sorted_rows_line(t, fraction, period, scen):
    key = f"mavp:2,9,{t}@close,per"
    d = bars(scen)
    d["per"] = np.full(N, period) + np.where(np.arange(N) % 2 == 1, fraction, 0.0)
    one = tn.DataFrame(d).exec(key)
    d["per"] = d["per"].copy()
    d["per"][-1] = 3.0 if period != 3.0 else 4.0
    sorted_rows = tn.DataFrame(d).exec(key)
    assert same_bits(one[:-1], sorted_rows[:-1]), (key, scen, period)
