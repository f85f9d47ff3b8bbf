"""Cached columns of the momentum window lines (cci, imi, mfi, ultosc, kst,
bias, brar, relative_vigor) in a live loop: one dict bar appended at a time,
the column read after every bar, every 7th or at the end only, on an
unbounded frame and on a windowed one. The oracle is the same directive over
every bar seen, on a fresh frame: bit for bit, NaN and infinities included,
over missing closes and volumes, flat stretches where a window sum is
exactly 0, and a stretch near 1e6 followed by bars near 1."""
import numpy as np
import pytest

import tarvo_native as tn

COLS = ["open", "high", "low", "close", "volume"]
KEYS = ["cci:20", "cci:5", "imi:14", "mfi:14", "mfi:3", "ultosc", "ultosc:3,9,5", "kst", "bias:6", "brar.ar:26",
        "brar.br:26", "relative_vigor:5", "relative_vigor.signal:5"]


def walk(n, seed, level=100.0):
    r = np.random.default_rng(seed)
    step = level / 200
    close = level + np.cumsum(r.normal(0, step, n))
    open_ = close + r.normal(0, step * 0.4, n)
    return {"open": open_, "high": np.maximum(open_, close) + r.random(n) * step,
            "low": np.minimum(open_, close) - r.random(n) * step, "close": close,
            "volume": r.integers(1_000, 9_000, n).astype(float)}


def missing_close_and_volume():
    b = walk(420, 5)
    b["close"][200] = np.nan
    b["volume"][260] = np.nan
    b["close"][300:303] = np.nan
    return b


def flat_stretches():
    # Equal bars: the range sums are exactly 0 at an anchor, and with the
    # open missing at row 1 the bodies' average anchors two rows later, so
    # its sum is a residue there: the index is infinite.
    b = walk(260, 0)
    for a in (100, 180):
        for k in ["open", "high", "low", "close"]:
            b[k][a:a + 25] = b["close"][a - 1]
    b["open"][1] = np.nan
    return b


def high_then_low():
    hi, lo = walk(300, 7, 1e6), walk(160, 8, 1.0)
    return {k: np.concatenate([hi[k], lo[k]]) for k in COLS}


SCENARIOS = {"missing close and volume": missing_close_and_volume, "flat stretches": flat_stretches,
             "1e6 then 1": high_then_low}
FRAMES = {"unbounded": {}, "windowed": {"window": 200, "max_lookback": 120}}
CADENCES = {"every bar": 1, "every 7th": 7, "end only": 0}


def batch(data, upto, key):
    return tn.DataFrame({k: v[:upto] for k, v in data.items()}).exec(key)


@pytest.mark.parametrize("cadence", CADENCES)
@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("scenario", SCENARIOS)
def test_a_cached_column_equals_the_batch_over_every_bar_seen(scenario, frame, cadence):
    data = SCENARIOS[scenario]()
    n, start, every = len(data["close"]), 60, CADENCES[cadence]
    df = tn.DataFrame({k: v[:start] for k, v in data.items()}, **FRAMES[frame])
    for key in KEYS:
        df[key]
    for i in range(start, n):
        df.append({k: float(data[k][i]) for k in COLS})
        if i == n - 1 or (every and (i - start) % every == 0):
            for key in KEYS:
                got = df[key].to_numpy()
                want = batch(data, i + 1, key)[-len(got):]
                np.testing.assert_array_equal(got, want, err_msg=f"{key} after bar {i}")


def test_the_scenarios_reach_what_they_are_for():
    # The flat stretches give an infinite index in the batch; the missing
    # close spreads over cci's window only; after the stretch near 1e6 the
    # values are the formula's.
    assert np.isinf(batch(flat_stretches(), 260, "relative_vigor:5")).any()
    b = missing_close_and_volume()
    cci = batch(b, len(b["close"]), "cci:20")
    assert np.isnan(cci[200:220]).all() and not np.isnan(cci[220:300]).any()
    h = high_then_low()
    tp = (h["high"] + h["low"] + h["close"]) / 3
    cci = batch(h, len(tp), "cci:20")
    for i in range(400, len(tp)):
        w = tp[i - 19:i + 1]
        m = w.mean()
        want = (tp[i] - m) / (np.abs(w - m).mean() * 0.015)
        assert cci[i] == pytest.approx(want, rel=1e-9, abs=1e-9)
