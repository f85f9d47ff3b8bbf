"""Cached triangular and Hull averages fed one bar at a time equal the batch
over every bar the frame has seen, bit for bit, for short and long periods
(1, 2 and 3 included, even and odd), on unbounded and windowed frames, when
the inner averages' first values come late, and when no close was present
before the appended bars."""
import numpy as np
import pytest

import tarvo_native as tn

COLS = ["open", "high", "low", "close", "volume"]
N = 300
FIRST = 150


def bars(name):
    r = np.random.default_rng(5)
    c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, N)))
    if name == "leading missing":
        c[:4] = np.nan
    elif name == "second row missing":
        # The inner averages' first windows hold it: the outer one starts late.
        c[1] = np.nan
    elif name == "gaps":
        c[r.random(N) < 0.06] = np.nan
    elif name == "both infinities":
        # Within one window they make NaN of the inner average with no NaN in.
        c[FIRST + 10] = np.inf
        c[FIRST + 12] = -np.inf
        c[40] = np.inf
    elif name == "present only after the first read":
        c[:FIRST + 20] = np.nan
    elif name == "high then low":
        c[: FIRST + 30] *= 1e6
    return {"open": c, "high": c, "low": c, "close": c, "volume": np.ones(N)}


def live(key, d, every, window):
    kw = {"window": window, "max_lookback": 120} if window else {}
    df = tn.DataFrame({k: v[:FIRST].copy() for k, v in d.items()}, **kw)
    df[key]
    base = FIRST - df._physical_height
    for i in range(FIRST, N):
        df.append({k: float(d[k][i]) for k in COLS})
        if every and (i - FIRST) % every == 0:
            df[key]
    got = df[key].to_numpy()
    want = np.asarray(tn.DataFrame({k: v[base:].copy() for k, v in d.items()}).exec(key))
    return got, want[len(want) - len(got):]


def same_bits(got, want):
    return got.shape == want.shape and got.tobytes() == want.tobytes()


SCENARIOS = ["clean", "leading missing", "second row missing", "gaps", "both infinities",
             "present only after the first read", "high then low"]
KEYS = [f"{c}:{p}" for c in ("trima", "hma") for p in (1, 2, 3, 4, 5, 8, 21, 30)]


@pytest.mark.parametrize("scen", SCENARIOS)
@pytest.mark.parametrize("key", KEYS)
def test_a_cached_column_equals_the_batch(key, scen):
    d = bars(scen)
    for every, window in [(1, None), (9, None), (4, 60), (0, 60)]:
        got, want = live(key, d, every, window)
        assert same_bits(got, want), (key, scen, every, window, np.flatnonzero(
            ~((got == want) | (np.isnan(got) & np.isnan(want))))[:5])
