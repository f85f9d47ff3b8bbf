"""Cuts of a Hilbert line over an operand with its own warm-up (`ht_trendmode@(ma:35)`).

The line's series begins at its operand's first value, so its kernel counts
its rows from there, not from the frame's row 0; the trend line and trend
mode resume only from their 50th row. A cut anywhere around the line's
warm-up keeps the parent's values, is current at once, and goes on from
the parent's history: bars appended to a cut that ends at the parent's row
e give the batch (df.exec over a fresh frame) of the parent's bars up to e
and those bars, on the cut's rows, bit for bit (NaN matching NaN).
"""
import numpy as np
import pytest

from line_table import first_difference
from tarvo_native import DataFrame

PRICES = 100 + np.cumsum(np.random.default_rng(77).normal(0, 0.8, 420))
NEW = PRICES[300:400]  # bars appended to a cut; past every bar a parent holds


def batch(key, bars, new):
    """The batch of `key` over the parent's first `bars` bars, then `new`."""
    return np.asarray(DataFrame({"close": np.concatenate([PRICES[:bars], new])}).exec(key), dtype=float)


def grow(cut, key, new, each):
    """Appends `new` to the cut one bar at a time, reading `key` after each
    (or once at the end), and returns the key's column."""
    for x in new:
        cut.append(DataFrame({"close": [x]}))
        if each:
            cut[key]
    return np.asarray(cut[key], dtype=float)


def same(got, want, what):
    diff = first_difference(np.asarray(got, dtype=float), np.asarray(want, dtype=float))
    assert diff is None, f"{what}: {diff[1]}"


# (key, cut of the parent, the cut's first and last rows in it + 1): cuts
# whose first or last row falls just past the line's warm-up.
REPROS = [
    ("ht_trendmode@(ma:35)", lambda p: p.iloc[80:200], 80, 200),
    ("ht_trendmode@(ma:35)", lambda p: p.iloc[70:74], 70, 74),
    ("ht_trendmode@(ma:35)", lambda p: p.iloc[67:].iloc[3:7], 70, 74),
    ("ht_trendmode@(ma:35)", lambda p: p.iloc[60:].head(40).iloc[20:], 80, 100),
    ("ht_trendline@(ema:20)", lambda p: p.iloc[65:200], 65, 200),
]


@pytest.mark.parametrize("each", [True, False], ids=["read_each", "read_at_end"])
@pytest.mark.parametrize("key,cut,lo,e", REPROS, ids=[f"{k}[{lo}:{e}]" for k, _, lo, e in REPROS])
def test_cut_near_the_warm_up_goes_on_from_the_parent(key, cut, lo, e, each):
    p = DataFrame({"close": PRICES[:300]})
    p[key]
    s = cut(p)
    repr(s)  # current: no stale column before anything is appended
    same(s[key], batch(key, e, NEW[:0])[lo:], "the cut as taken")
    same(grow(s, key, NEW, each), batch(key, e, NEW)[lo:], "after the bars appended")


HILBERT = ["ht_dcperiod", "ht_dcphase", "ht_phasor", "ht_phasor.quadrature", "ht_sine", "ht_sine.leadsine",
           "ht_trendline", "ht_trendmode", "mama", "mama.fama"]
# Operands by the row of their first value: an even one, an odd one, and an
# operand of an operand.
OPERANDS = {"ma:35": 34, "ema:20": 19, "ma:3@(ema:12)": 13}
# The shapes of a cut at row x of a parent of 150 bars: (cut, first row,
# last row + 1). The band of x takes in the line's first resumable rows
# counted from the operand's first value and the rows the evaluator keeps.
SHAPES = {
    "from x": (lambda p, x: p.iloc[x:140], lambda x: x, lambda x: 140),
    "up to x": (lambda p, x: p.iloc[10:x], lambda x: 10, lambda x: x),
    "four from x": (lambda p, x: p.iloc[x:x + 4], lambda x: x, lambda x: x + 4),
    "cut twice": (lambda p, x: p.iloc[x - 3:].iloc[3:7], lambda x: x, lambda x: x + 4),
}
GROWN = NEW[:12]


@pytest.mark.parametrize("operand", OPERANDS)
@pytest.mark.parametrize("line", HILBERT)
def test_every_cut_around_the_warm_up_matches_the_batch(line, operand):
    key = f"{line}@({operand})"
    p = DataFrame({"close": PRICES[:150]})
    p[key]
    wanted = {}
    first = OPERANDS[operand]
    for x in range(first + 10, first + 70):
        for shape, (cut, lo, hi) in SHAPES.items():
            a, e = lo(x), hi(x)
            if e not in wanted:
                wanted[e] = batch(key, e, GROWN)
            s = cut(p, x)
            repr(s)
            same(grow(s, key, GROWN, True), wanted[e][a:], f"{key}, {shape} at {x}")
