"""Periods near 2**64: a line whose period is beyond the rows is NaN on every row (False or missing for a bool
line), at once, by exec, by a first read (alone, on a copied frame, and after a sibling line of the same
command), and by a refresh after an append. Warm-up arithmetic that wraps gives values too early, hangs in a
loop over the period or reads out of bounds.

Every line of the indicator table is reached: each of its count arguments in turn at 2**64 - k for k = 1 ..
(its warm-up at the default arguments + 1) and at 2**63, the other arguments at their defaults. Every case is
instant, so they run in this process; a watchdog ends the run with every thread's traceback if one hangs, so a
hang fails instead of blocking.
"""
import faulthandler
import os

import numpy as np
import pytest

import tarvo_native as tn
from line_table import COLS, LINES, default_key, make_bars, operands, params

D = tn.DataFrame
TOP = 2**64
ROWS, APPENDED = 60, 4
# Lines whose value at a huge period is specified and not NaN on every row: compared with the batch.
NOT_NAN = {
    "rsv": "the raw stochastic value is 0 where no window is full",
    "kdj.k": "the KDJ lines smooth the raw stochastic value (0 there) from their initial value",
    "kdj.d": "the KDJ lines smooth the raw stochastic value (0 there) from their initial value",
    "kdj.j": "the KDJ lines smooth the raw stochastic value (0 there) from their initial value",
    "ichimoku.chikou": "the lagging line is the close itself; its count is not a period",
}
# Count arguments a line does not read (its command's other lines do): the line is as with the argument at its
# default, the batch it is compared with.
UNREAD = {
    ("stoch.k", 3): "slow %K reads no %D period",
    ("stochf.k", 1): "fast %K reads no %D period",
    ("stochrsi.k", 2): "%K reads no %D period",
    ("stoch_momentum", 2): "the index reads no signal period",
    ("ichimoku.tenkan", 1): "the conversion line reads its own period alone",
    ("ichimoku.tenkan", 2): "the conversion line reads its own period alone",
    ("ichimoku.kijun", 0): "the base line reads its own period alone",
    ("ichimoku.kijun", 2): "the base line reads its own period alone",
    ("ichimoku.senkou_a", 2): "the first leading span reads no second span period",
    ("ichimoku.senkou_b", 0): "the second leading span reads no conversion period",
}
# A wrapped warm-up seen in use: the line, its arguments, the bars.
REPROS = [
    ("stoch.d:5,3,0,18446744073709551615,0", 100),
    ("mass_index:18446744073709551615", 20),
    ("relative_vigor:18446744073709551615", 10),
    ("dma.ama:10,50,18446744073709551615", 60),
    ("macdext.signal:12,0,26,0,18446744073709551600,0", 100),
    ("stoch.k:5,18446744073709551613,0,3,0", 100),
    ("stochf.d:5,18446744073709551614,0", 100),
    ("mass_index:18446744073709551603", 100),
    ("dma.ama:10,50,18446744073709551576", 100),
    ("stochrsi.d:14,5,18446744073709551600,0", 100),
] + [(f"coppock:{TOP - k},14,11", 15) for k in range(1, 14)]


def sibling(line):
    """Another line of the same command that takes the same arguments, or None."""
    command = line.partition(".")[0]
    if command == "style":
        return None
    return next((other for other in LINES if other != line and other.partition(".")[0] == command
                 and params(other) == params(line)), None)


def small(rule):
    """A small valid value of an argument."""
    if rule[0] == "count":
        return str(max(rule[1], 3) if rule[2] is None else min(max(rule[1], 3), rule[2]))
    if rule[0] == "one_of":
        return str(rule[1][0])
    return "1d" if rule[0] == "text" else repr(float(rule[2]))


def huge_keys(line):
    """(key, the key with the huge argument at its default where the line does not read it, else None): the
    line's keys with one count argument huge (no upper bound), the others at their defaults (small
    valid values where one is required)."""
    rules = params(line)
    rng = np.random.default_rng(0)
    ops = operands(line, rng)
    base = [""] * len(rules) if default_key(line) is not None else [small(r) for r in rules]
    out = []
    for k, rule in enumerate(rules):
        if rule[0] != "count" or rule[2] is not None:
            continue
        args = list(base)
        args[k] = str(TOP - 1)
        try:
            tn.directive_lookback(f"{line}:{','.join(args)}{ops}")
        except ValueError:
            continue  # a signed integer argument (the binder states its rule as a count's)
        args = list(base)
        warm = tn.directive_lookback(f"{line}:{','.join(args)}{ops}")
        plain = f"{line}:{','.join(base)}{ops}" if (line, k) in UNREAD else None
        for v in sorted({TOP - j for j in range(1, warm + 2)} | {2**63}, reverse=True):
            args[k] = str(v)
            out.append((f"{line}:{','.join(args)}{ops}", plain))
    return out


def bars(n, seed):
    return make_bars(n, np.random.default_rng(seed))


HEAD, EXTRA = bars(ROWS, 1), bars(APPENDED, 2)
WHOLE = {k: np.concatenate([HEAD[k], EXTRA[k]]) for k in COLS}


def values(x):
    return np.asarray(x.to_numpy() if hasattr(x, "to_numpy") else x)


def problem(line, got, want, batch=False):
    """What is wrong with a line's values (None when nothing is): NaN (False or missing) on every row, or for
    a line of NOT_NAN (or with batch) the batch `want` bit for bit."""
    got = values(got)
    if batch or line in NOT_NAN:
        want = values(want)
        if got.shape != want.shape:
            return f"length {got.shape} != {want.shape}"
        same = (got == want) | (np.isnan(got) & np.isnan(want)) if got.dtype == np.float64 else got == want
        return None if same.all() else f"row {int(np.argmin(same))} differs from the batch"
    if got.dtype == np.float64:
        bad = ~np.isnan(got)
    elif got.dtype == object:
        bad = np.array([v is not None and v is not tn.NA and bool(v) for v in got], dtype=bool)
    else:
        bad = got.astype(bool)
    return None if not bad.any() else f"row {int(np.argmax(bad))} is {got[int(np.argmax(bad))]!r}"


@pytest.fixture
def watchdog(capsys):
    """Ends the run, with every thread's traceback on the terminal, if the test has not returned within a bound
    far above any run's time (sanitizer builds included): a hang fails instead of blocking."""
    with capsys.disabled():
        terminal = os.dup(2)
    faulthandler.dump_traceback_later(600, exit=True, file=terminal)
    yield
    faulthandler.cancel_dump_traceback_later()
    os.close(terminal)


@pytest.mark.parametrize("line", LINES)
def test_a_period_beyond_the_rows_gives_no_value(line, watchdog):
    base = D(HEAD)
    other = sibling(line)
    failures = []
    for key, plain in huge_keys(line):
        got = base.exec(key)
        want = base.exec(plain) if plain else got
        routes = [("exec", got)]
        f = D(HEAD)
        routes.append(("first read", f[key]))
        routes.append(("first read on a copy", D(base)[key]))
        if other is not None:
            g = D(HEAD)
            g[other + key[len(line):]]
            routes.append((f"first read after {other}", g[key]))
        f.append(D(EXTRA))
        for name, got in routes:
            if p := problem(line, got, want, plain is not None):
                failures.append(f"{key} by {name}: {p}")
        if p := problem(line, f[key], D(WHOLE).exec(plain or key), plain is not None):
            failures.append(f"{key} after an append: {p}")
    assert not failures, "\n".join(failures)


# Past 2,048 rows a first read keeps states along the rows, and a cut far from the end goes on from them.
LONG = bars(2100, 4)
CUT = slice(700, 800)
CUT_GROWN = {k: np.concatenate([LONG[k][:CUT.stop], EXTRA[k]]) for k in COLS}


@pytest.mark.parametrize("line", LINES)
def test_a_period_beyond_the_rows_gives_no_value_on_a_long_frame(line, watchdog):
    other = sibling(line)
    failures = []
    for key, plain in huge_keys(line):
        want = values(D(LONG).exec(plain or key))
        f = D(LONG)
        routes = [("first read", f[key], want)]
        if other is not None:
            g = D(LONG)
            g[other + key[len(line):]]
            routes.append((f"first read after {other}", g[key], want))
        s = f.iloc[CUT]
        routes.append(("a cut far from the end", s[key], want[CUT]))
        s.append(D(EXTRA))
        routes.append(("that cut after an append", s[key], values(D(CUT_GROWN).exec(plain or key))[CUT.start:]))
        for name, got, w in routes:
            if p := problem(line, got, w, plain is not None):
                failures.append(f"{key} by {name}: {p}")
    assert not failures, "\n".join(failures)


@pytest.mark.parametrize("key, n", REPROS)
def test_a_wrapped_warm_up_seen_in_use_gives_no_value(key, n, watchdog):
    line = key.partition(":")[0]
    b = bars(n, 3)
    routes = [("exec", D(b).exec(key)), ("first read", D(b)[key]), ("first read on a copy", D(D(b))[key])]
    failures = [f"by {name}: {p}" for name, got in routes if (p := problem(line, got, got))]
    assert not failures, "\n".join(failures)


def test_the_lines_named_not_nan_are_lines():
    assert set(NOT_NAN) | {line for line, _ in UNREAD} <= set(LINES)
