"""Candle pattern columns of a live frame: one dict bar appended at a time and
every column read after every bar must equal the batch over the bars the
frame has seen, bit for bit, on unbounded and windowed frames, with missing
bars, and after a stretch of prices near 10^6."""
import csv
import pathlib

import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]
BARS = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bars.csv"

PATTERNS = [
    "belthold", "closingmarubozu", "doji", "dragonflydoji", "gravestonedoji", "hammer", "hangingman", "highwave",
    "invertedhammer", "longleggeddoji", "longline", "marubozu", "rickshawman", "shootingstar", "shortline",
    "spinningtop", "takuri", "counterattack", "darkcloudcover", "dojistar", "engulfing", "harami", "haramicross",
    "homingpigeon", "inneck", "kicking", "kickingbylength", "matchinglow", "onneck", "piercing", "separatinglines",
    "thrusting", "2crows", "3blackcrows", "3inside", "3outside", "3starsinsouth", "3whitesoldiers", "abandonedbaby",
    "advanceblock", "eveningdojistar", "eveningstar", "gapsidesidewhite", "identical3crows", "morningdojistar",
    "morningstar", "stalledpattern", "sticksandwich", "tasukigap", "tristar", "unique3river", "upsidegap2crows",
    "3linestrike", "breakaway", "concealbabyswall", "hikkake", "hikkakemod", "ladderbottom", "mathold",
    "risefall3methods", "xsidegap3methods",
]
KEYS = ["style." + p for p in PATTERNS] + ["style.bullish", "style.bearish", "style.mathold:0.2"]


def shipped():
    with BARS.open() as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([float(r[k]) for r in rows]) for k in COLS}


def with_gaps(data):
    """A whole missing bar, a missing high, a missing open and a run of
    three missing closes."""
    data = {k: v.copy() for k, v in data.items()}
    for k in COLS:
        data[k][150] = np.nan
    data["high"][260] = np.nan
    data["open"][333] = np.nan
    data["close"][420:423] = np.nan
    return data


def high_then_low(n=600, seed=5):
    """300 bars near 10^6, then bars near 1: totals carried over the first
    stretch must keep no trace of it."""
    rng = np.random.default_rng(seed)
    scale = np.where(np.arange(n) < 300, 1e3, 1e-2)
    level = np.where(np.arange(n) < 300, 1e6, 1.0)
    o = level + scale * rng.uniform(-0.5, 0.5, n)
    c = o + scale * rng.uniform(-0.5, 0.5, n)
    h = np.maximum(o, c) + scale * rng.uniform(0, 1, n)
    lo = np.minimum(o, c) - scale * rng.uniform(0, 1, n)
    return {"open": o, "high": h, "low": lo, "close": c, "volume": np.full(n, 1000.0)}


def rows(data, a, b):
    return {k: v[a:b].copy() for k, v in data.items()}


def bar(data, i):
    return {k: float(data[k][i]) for k in COLS}


DATASETS = {"shipped": shipped, "gaps": lambda: with_gaps(shipped()), "high_then_low": high_then_low}


@pytest.mark.parametrize("window", [None, 40])
@pytest.mark.parametrize("dataset", sorted(DATASETS))
def test_pattern_columns_read_after_every_bar_equal_the_batch(dataset, window):
    data = DATASETS[dataset]()
    n, start = len(data["close"]), 30
    if window is None:
        live = D(rows(data, 0, start))
        first = 0
    else:
        live = D(rows(data, 0, start), window=window, indicators=KEYS)
        first = start - live._physical_height  # the frame keeps its last rows only
    for key in KEYS:
        live[key]
    batch = {key: D(rows(data, first, n)).exec(key) for key in KEYS}
    for i in range(start, n):
        live.append(bar(data, i))
        for key in KEYS:
            got = live[key].to_numpy()
            want = batch[key][: i + 1 - first]
            if window is not None:
                want = want[-window:]
            assert got.dtype == want.dtype, key
            # Bit for bit: the bars of every column are integral strengths.
            np.testing.assert_array_equal(got, want, err_msg=f"{key} after bar {i}")


def test_patterns_fire_again_once_a_missing_bar_has_left_their_totals():
    data = shipped()
    gapped = with_gaps(data)
    # From bar 440 on every total and every bar a pattern reads lies past the
    # last gap (bar 422), so each pattern gives what it gives over the bars
    # after the gap alone.
    for p in PATTERNS:
        key = "style." + p
        got = D(gapped).exec(key)[440:]
        want = D(rows(gapped, 423, len(gapped["close"]))).exec(key)[440 - 423:]
        np.testing.assert_array_equal(got, want, err_msg=key)
