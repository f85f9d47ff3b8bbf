"""Causality of every line: the batch over the first n bars equals the first
n rows of the batch over n + m bars, bit for bit (any NaN matches any NaN,
-0.0 does not match 0.0), so a later bar never changes an earlier value.

Every line of the indicator table runs with its default arguments (where it
has them) and with arguments drawn from their valid ranges, over short and
long series, clean and with missing closes, volumes, whole bars and runs of
them, a 1e6-then-1 regime and flat stretches, cut at the first rows, around
the lookback and at drawn rows. TARVO_LIVE_LONG=1 draws more arguments and
more cuts.
"""
import os
import zlib

import numpy as np
import pytest

import tarvo_native as tn
from line_table import LINES, default_key, drawn_key, first_difference, make_bars, params

D = tn.DataFrame
SEED = int(os.environ.get("TARVO_LIVE_SEED", "39"))
LONG = os.environ.get("TARVO_LIVE_LONG") == "1"

SERIES = [
    ("short clean", 40, ()),
    ("short with missing bars", 40, ("missing bars", "missing close")),
    ("long clean", 600, ()),
    ("long with missing bars", 600, ("missing close", "missing volume", "missing bars", "missing runs")),
    ("long regime and flat", 600, ("regime", "flat", "missing bars")),
    ("long with signed zeros", 600, ("signed zeros", "flat")),
    ("long with one late missing bar", 600, ("late hole",)),
]


def series(n, rng, features):
    if features != ("late hole",):
        return make_bars(n, rng, features)
    # Clean bars up to a missing close near the end, then a missing bar: a
    # pass chosen over the whole series must not change the rows before.
    bars = make_bars(n, rng)
    at = int(rng.integers(n - 120, n - 20))
    bars["close"][at] = np.nan
    for v in bars.values():
        v[at + 7] = np.nan
    return bars


def keys_of(line, rng):
    keys = [k for k in [default_key(line)] if k is not None]
    for _ in range((6 if LONG else 3) if params(line) else 0):
        keys.append(drawn_key(line, rng, big=bool(rng.random() < 0.3)))
    return list(dict.fromkeys(keys))


def cuts(n, lookback, rng):
    near = [1, 2, 3, lookback - 1, lookback, lookback + 1, lookback + 2, n - 1]
    drawn = rng.integers(1, n, 12 if LONG else 5)
    return sorted({int(c) for c in [*near, *drawn] if 0 < c < n})


@pytest.mark.parametrize("line", LINES)
def test_a_later_bar_never_changes_an_earlier_value(line):
    rng = np.random.default_rng(zlib.crc32(line.encode()) ^ SEED)
    failures = []
    for key in keys_of(line, rng):
        lookback = tn.directive_lookback(key)
        for name, n, features in SERIES:
            bars = series(n, rng, features)
            full = D(bars).exec(key)
            for c in cuts(n, lookback, rng):
                part = D({k: v[:c] for k, v in bars.items()}).exec(key)
                diff = first_difference(part, full[:c])
                if diff is not None:
                    failures.append(f"{key} | {name} | first {c} of {n} bars: {diff[1]}")
                    break
    assert not failures, "\n".join(failures)
