"""The lines of a multi-line command read one after another on a frame, in
every order: the first read computes its own line, a later one may take what
it shares from the lines already current (their columns and states, refreshed
by appends in between). Every column read equals df.exec of its key on the
same frame bit for bit (any NaN matches any NaN), before and after appends,
over bars with missing leading bars, a missing close and a whole missing
bar inside (and missing highs and lows), at the default and at drawn arguments."""
import itertools

import numpy as np
import pytest

import tarvo_native as tn
from line_table import first_difference, make_bars

# command -> key sets: its lines with one argument set each.
COMMANDS = {
    "macd": [["macd", "macd.signal", "macd.histogram"], ["macd:5,13", "macd.signal:5,13,4", "macd.histogram:5,13,4"]],
    "macdfix": [["macdfix", "macdfix.signal", "macdfix.histogram"],
                ["macdfix", "macdfix.signal:5", "macdfix.histogram:5"]],
    "macdext": [["macdext", "macdext.signal", "macdext.histogram"],
                ["macdext:8,1,21", "macdext.signal:8,1,21,0,5,2", "macdext.histogram:8,1,21,0,5,2"]],
    "stoch": [["stoch.k", "stoch.d"], ["stoch.k:9,4,1", "stoch.d:9,4,1,5,2"]],
    "stochf": [["stochf.k", "stochf.d"], ["stochf.k:9", "stochf.d:9,4,1"]],
    "stochrsi": [["stochrsi.k", "stochrsi.d"], ["stochrsi.k:10,4", "stochrsi.d:10,4,3,1"]],
    "kdj": [["kdj.k", "kdj.d", "kdj.j"], ["kdj.k:5,2,40", "kdj.d:5,2,4,40", "kdj.j:5,2,4,40"]],
    "stoch_momentum": [["stoch_momentum", "stoch_momentum.signal"],
                       ["stoch_momentum:8,3,5", "stoch_momentum.signal:8,3,5"]],
    "dma": [["dma", "dma.ama"], ["dma:5,20", "dma.ama:5,20,7"]],
    "ichimoku": [["ichimoku.tenkan", "ichimoku.kijun", "ichimoku.senkou_a", "ichimoku.senkou_b", "ichimoku.chikou"],
                 ["ichimoku.tenkan:7,22,44", "ichimoku.kijun:7,22,44", "ichimoku.senkou_a:7,22,44",
                  "ichimoku.senkou_b:7,22,44", "ichimoku.chikou:7,22,44"]],
    "relative_vigor": [["relative_vigor", "relative_vigor.signal"], ["relative_vigor:6", "relative_vigor.signal:6"]],
    "dkx": [["dkx", "dkx.ma"], ["dkx", "dkx.ma:7"]],
    "ht_sine": [["ht_sine", "ht_sine.leadsine"]],
    "mama": [["mama", "mama.fama"], ["mama:0.3,0.1", "mama.fama:0.3,0.1"]],
    "ht_phasor": [["ht_phasor", "ht_phasor.quadrature"]],
    "supertrend": [["supertrend", "supertrend.direction"], ["supertrend:7,2.5", "supertrend.direction:7,2.5"]],
    "boll": [["boll", "boll.upper", "boll.lower"], ["boll:15", "boll.upper:15,1.5", "boll.lower:15,1.5"]],
    "donchian": [["donchian:20", "donchian.upper:20", "donchian.lower:20"], ["donchian:5", "donchian.upper:5", "donchian.lower:5"]],
}

ROWS = 400


def bars(seed, gapped_extremes):
    rng = np.random.default_rng(seed)
    b = make_bars(ROWS, rng, ("flat",))
    b = {k: np.asarray(v, dtype=float).copy() for k, v in b.items() if k in ("open", "high", "low", "close", "volume")}
    for v in b.values():
        v[:7] = np.nan  # missing leading bars
        v[360] = np.nan  # a whole missing bar
    # A missing close late, so the lines a missing value ends stand until it.
    b["close"][330] = np.nan
    if gapped_extremes:
        b["high"][150] = np.nan
        b["low"][260] = np.nan
    return b


def frame(b, lo, hi):
    return tn.DataFrame({k: v[lo:hi] for k, v in b.items()})


def expect_exec(df, key, at):
    got = np.asarray(df[key])
    want = np.asarray(df.exec(key))
    diff = first_difference(got, want)
    assert diff is None, f"{key} {at}: {diff[1]}"


def orders(keys):
    # Every order of up to three lines; for more, every line first and
    # every line second (each line read with every other current).
    if len(keys) <= 3:
        return list(itertools.permutations(keys))
    out = []
    for a, b in itertools.permutations(keys, 2):
        rest = [k for k in keys if k not in (a, b)]
        out.append((a, b, *rest))
    return out


CASES = [(cmd, i, gapped) for cmd, sets in COMMANDS.items() for i in range(len(sets)) for gapped in (False, True)]


@pytest.mark.parametrize("command,which,gapped", CASES, ids=[f"{c}-{i}-{'gapped' if g else 'clean'}" for c, i, g in CASES])
def test_lines_in_every_order_equal_exec(command, which, gapped):
    keys = COMMANDS[command][which]
    b = bars(17 + which + 3 * gapped, gapped)
    for order in orders(keys):
        at = f"order {order}"
        # All lines at once, then again after appends.
        df = frame(b, 0, 250)
        for k in order:
            expect_exec(df, k, at)
        df.append(frame(b, 250, 252))
        df.append(frame(b, 252, 320))
        for k in order:
            expect_exec(df, k, at + " after appends")
        # The first line refreshed by appends before the others are read.
        df = frame(b, 0, 200)
        expect_exec(df, order[0], at)
        df.append(frame(b, 200, 201))
        df.append(frame(b, 201, 300))
        for k in order[1:]:
            expect_exec(df, k, at + " after the first line's refresh")
        df.append(frame(b, 300, ROWS))
        for k in order:
            expect_exec(df, k, at + " at the end")


# Two lines of one engine, read one after the other: the first read keeps the
# other line aside from its pass (never as a column of the frame), and any
# change to the frame in between drops it, so the other line is then
# computed over the changed frame.
PAIRS = [
    ("mama", "mama.fama"),
    ("mama.fama:0.3,0.1", "mama:0.3,0.1"),
    ("ht_phasor", "ht_phasor.quadrature"),
    ("ht_phasor.quadrature", "ht_phasor"),
    ("ht_sine.leadsine", "ht_sine"),
    ("ht_sine", "ht_sine.leadsine"),
    ("supertrend", "supertrend.direction"),
    ("supertrend.direction:7,2.5", "supertrend:7,2.5"),
]


def write_close_cell(df, b):
    df.iloc[200, list(df.columns).index("close")] = 1.5 * float(np.asarray(df["close"])[200])


# (name, the change between the two reads)
BETWEEN = [
    ("nothing", lambda df, b: None),
    ("bars appended", lambda df, b: df.append(frame(b, 250, 300))),
    ("a bar appended, then more", lambda df, b: (df.append(frame(b, 250, 251)), df.append(frame(b, 251, ROWS)))),
    ("a close written", write_close_cell),
    ("the close replaced", lambda df, b: df.__setitem__("close", np.asarray(df["close"]) * 1.01)),
]


@pytest.mark.parametrize("first,second", PAIRS, ids=[f"{a}-then-{b}" for a, b in PAIRS])
@pytest.mark.parametrize("name,change", BETWEEN, ids=[n for n, _ in BETWEEN])
def test_two_lines_of_one_engine_read_one_after_the_other(first, second, name, change):
    b = bars(29, False)
    df = frame(b, 0, 250)
    columns = list(df.columns)
    expect_exec(df, first, "first read")
    assert list(df.columns) == columns + [first], "a kept line is not a column of the frame"
    change(df, b)
    expect_exec(df, second, f"after {name}")
    expect_exec(df, first, f"after {name}, the first line again")
    df.append(frame(b, len(df), ROWS))
    for k in (first, second):
        expect_exec(df, k, f"after {name} and appends to the end")
