"""Indicators of indicators: a command over an operand with a warm-up
computes as the same command over the operand's present values alone (a
fresh frame of them), padded in front with NaN; a cached composed column
refreshed after appends equals the column computed over all bars."""
import csv
import pathlib

import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
BARS = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bars.csv"
COLS = ["open", "high", "low", "close", "volume"]


def load_bars():
    with BARS.open() as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([float(r[k]) for r in rows]) for k in COLS}


DATA = load_bars()
N = len(DATA["close"])


def head(n, start=0):
    return {k: v[start:n].copy() for k, v in DATA.items()}


# (directive, the command written over columns x and y, its operands as
# directives: x, then y when there is one). `maxindex` gives row positions,
# counted from the caller's first row.
CASES = [
    ("rsi:14@(ma:5)", "rsi:14@x", ["ma:5"]),
    ("stddev:20@(rsi:14)", "stddev:20@x", ["rsi:14"]),
    ("correl:20@close,(ma:5)", "correl:20@x,y", ["close", "ma:5"]),
    ("beta:10@(ema:10),close", "beta:10@x,y", ["ema:10", "close"]),
    ("linearreg:14@(ema:10)", "linearreg:14@x", ["ema:10"]),
    ("linearreg_slope:14@(rsi:14)", "linearreg_slope:14@x", ["rsi:14"]),
    ("tsf:14@(ma:5)", "tsf:14@x", ["ma:5"]),
    ("var:10@(ema:10)", "var:10@x", ["ema:10"]),
    ("sum:5@(ma:5)", "sum:5@x", ["ma:5"]),
    ("crsi@(ma:5)", "crsi@x", ["ma:5"]),
    ("stochrsi.k@(ma:5)", "stochrsi.k@x", ["ma:5"]),
    ("stochrsi.d@(ema:10)", "stochrsi.d@x", ["ema:10"]),
    ("cmo:9@(ma:5)", "cmo:9@x", ["ma:5"]),
    ("kama:10@(rsi:14)", "kama:10@x", ["rsi:14"]),
    ("cog:10@(ma:5)", "cog:10@x", ["ma:5"]),
    ("maxindex:10@(ma:5)", "maxindex:10@x", ["ma:5"]),
    ("ht_dcperiod@(ma:3)", "ht_dcperiod@x", ["ma:3"]),
    ("ht_dcphase@(ma:4)", "ht_dcphase@x", ["ma:4"]),
    ("ht_trendline@(ema:10)", "ht_trendline@x", ["ema:10"]),
    ("ht_trendmode@(ma:3)", "ht_trendmode@x", ["ma:3"]),
    ("ht_sine.leadsine@(rsi:14)", "ht_sine.leadsine@x", ["rsi:14"]),
    ("mama@(ma:5)", "mama@x", ["ma:5"]),
]


def over_present_tail(frame, written, operands):
    cols = [frame.exec(op) for op in operands]
    present = np.all([~np.isnan(c) for c in cols], axis=0)
    p = int(np.argmax(present))
    assert present[p]
    tail = D({name: c[p:] for name, c in zip("xy", cols)})
    got = tail.exec(written)
    if written.startswith("maxindex"):
        got = got + p
    return np.concatenate([np.full(p, np.nan), got]), p


@pytest.mark.parametrize("key, written, operands", CASES, ids=[c[0] for c in CASES])
def test_a_composed_directive_equals_the_command_over_the_operands_present_tail(key, written, operands):
    df = D(head(N))
    got = df[key].to_numpy()
    want, p = over_present_tail(df, written, operands)
    np.testing.assert_array_equal(got, want)
    # Values, not a column of NaN: the last bars all have one.
    assert p < N // 4 and not np.isnan(got[-100:]).any()


@pytest.mark.parametrize("start", [2, 4, 15, 40, 120])
def test_a_cached_composed_column_refreshes_to_the_batch_values(start):
    stop = 200
    df = D(head(start))
    for key, _, _ in CASES:
        df[key]
    for i in range(start, stop):
        df.append({k: float(DATA[k][i]) for k in COLS})
        if i % 7 == 0:
            df.fulfill()
    fresh = D(head(stop))
    for key, _, _ in CASES:
        got, want = df[key].to_numpy(), fresh.exec(key)
        # Rows before start are the column as first computed over start bars.
        np.testing.assert_array_equal(got[start:], want[start:], err_msg=key)
