"""Appended rows that name a column through one of the target's aliases land
in that column (a frame, a Row or a dict bar), never as missing padding."""
import math

import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan


def target():
    f = D({"close": [1.0, 3.0], "open": [2.0, 4.0]})
    f.alias("px", "close")
    return f


def same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (math.isnan(g) and math.isnan(w)) or g == w, (got, want)


@pytest.mark.parametrize("what, bar, close, open_", [
    ("frame through the alias", lambda: D({"px": [5.0], "open": [6.0]}), 5.0, 6.0),
    ("frame, alias last", lambda: D({"open": [6.0], "px": [5.0]}), 5.0, 6.0),
    ("frame of the alias alone", lambda: D({"px": [5.0]}), 5.0, NAN),
    ("frame of two rows", lambda: D({"px": [5.0, 8.0], "open": [6.0, 9.0]}), [5.0, 8.0], [6.0, 9.0]),
    ("row through the alias", lambda: D({"px": [5.0], "open": [6.0]}).iloc[0], 5.0, 6.0),
    ("dict through the alias", lambda: {"px": 5.0, "open": 6.0}, 5.0, 6.0),
])
def test_appended_rows_named_by_an_alias_land_in_their_column(what, bar, close, open_):
    f = target()
    f.append(bar())
    close = close if isinstance(close, list) else [close]
    open_ = open_ if isinstance(open_, list) else [open_]
    same(f["close"].to_list(), [1.0, 3.0] + close)
    same(f["px"].to_list(), [1.0, 3.0] + close)
    same(f["open"].to_list(), [2.0, 4.0] + open_)
    assert list(f.columns) == ["close", "open"]


def test_a_cached_column_refreshes_over_rows_appended_through_an_alias():
    f = target()
    f["ma:2"]
    f.append(D({"px": [5.0], "open": [6.0]}))
    f.append(D({"px": [9.0], "open": [6.0]}).iloc[0])
    same(f["ma:2"].to_list(), [NAN, 2.0, 4.0, 7.0])


def test_a_name_unknown_to_the_target_is_still_refused():
    f = target()
    with pytest.raises(ValueError, match='column "pz" is not in the target frame'):
        f.append(D({"pz": [5.0]}))
    same(f["close"].to_list(), [1.0, 3.0])


# Re-pointing an alias: the cached directives that read it are computed
# whole from the new source; the others go on as they were.
import numpy as np  # noqa: E402

N = 30
RNG = np.random.default_rng(5)
SRC = {
    "high": 12 + RNG.random(N + 3),
    "close": 10 + RNG.random(N + 3),
    "l": 8 + RNG.random(N + 3),     # what "low" names first
    "x": 100 + RNG.random(N + 3),   # what it is re-pointed to
    "volume": np.full(N + 3, 100.0),
}
READERS = [
    "atr:3",                 # low as the default input of a command
    "ma:2@low",              # low as a series operand
    "low - close",           # low as a name in an expression
    "ma:3@(low * 2)",        # inside a nested operand
    "stoch.d",               # a multi-line command's line reading low by default
    "macd.signal:3,5,2@low",  # a multi-line command's line over low as its operand
]
NOT_READERS = ["ema:3", "ma:2@lo2", "obv"]  # lo2 was aliased through low, so it names l itself


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64).tolist()


def batch(first, rows, key, low):
    """The directive over bars [first, rows) with `low` as the low column."""
    cut = slice(first, rows)
    data = {"high": SRC["high"][cut], "close": SRC["close"][cut], "low": SRC[low][cut], "lo2": SRC["l"][cut],
            "volume": SRC["volume"][cut]}
    return D(data).exec(key)


def bar(i):
    return {k: float(v[i]) for k, v in SRC.items()}


@pytest.mark.parametrize("windowed", [False, True])
@pytest.mark.parametrize("steps, low", [
    (["repoint"], "x"),
    (["append", "repoint"], "x"),
    (["append", "repoint", "append"], "x"),
    (["repoint", "append", "read", "repoint back", "append"], "l"),
    (["append", "same target", "append"], "l"),
])
@pytest.mark.parametrize("key", READERS + NOT_READERS)
def test_re_pointing_an_alias_recomputes_the_directives_that_read_it(windowed, steps, low, key):
    f = D({k: v[:N].copy() for k, v in SRC.items()}, **({"window": 12, "max_lookback": 12} if windowed else {}))
    f.alias("low", "l")
    f.alias("lo2", "low")
    f[key]
    rows = N
    for step in steps:
        if step == "append":
            f.append(bar(rows))
            rows += 1
        elif step == "read":
            f[key]
        else:
            f.alias("low", {"repoint": "x", "repoint back": "l", "same target": "l"}[step])
    got = f[key].to_list()
    # A windowed frame keeps its warm-up rows of the bars it was built from
    # (no trim within these few appends): its lines start at the first.
    want = batch(rows - f._physical_height, rows, key, low)[-len(got):]
    assert bits(got) == bits(want)
