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


# A bar that gives one column twice is refused whole, whatever kind of bar
# and frame: keeping either value would silently drop the other.
T0 = np.datetime64("2024-01-01T00:00", "ns")
HOUR = np.timedelta64(3_600_000_000_000, "ns")


def aliased_frame(kind):
    n = 8
    base = D({"ts": T0 + HOUR * np.arange(n), "open": np.arange(n) + 1.0, "close": np.arange(n) + 1.5,
              "volume": np.full(n, 10.0)}).set_index("ts")
    f = {"plain": lambda: D(base), "windowed": lambda: D(base, window=4, max_lookback=2),
         "time-framed": lambda: D(base, time_frame="1h")}[kind]()
    f.alias("px", "close")
    f.alias("last", "close")
    f["ema:2"]
    return f


def twice_bar(way, names, at, close):
    """A bar at time `at` giving close under each of `names`, in that order."""
    cells = {"open": 5.0, **{name: close + k for k, name in enumerate(names)}, "volume": 1.0}
    if way == "dict":
        return {"ts": at, **cells}
    bar = D({k: [v] for k, v in cells.items()}, index=np.array([at]))
    return bar.iloc[0] if way == "row" else bar


def good_bar(way, at, close):
    cells = {"open": 5.0, "close": close, "volume": 1.0}
    if way == "dict":
        return {"ts": at, **cells}
    bar = D({k: [v] for k, v in cells.items()}, index=np.array([at]))
    return bar.iloc[0] if way == "row" else bar


@pytest.mark.parametrize("kind", ["plain", "windowed", "time-framed"])
@pytest.mark.parametrize("names", [("close", "px"), ("px", "close"), ("px", "last")])
@pytest.mark.parametrize("way", ["dict", "row", "frame"])
def test_a_bar_giving_one_column_twice_is_refused_and_changes_nothing(kind, names, way):
    f, twin = aliased_frame(kind), aliased_frame(kind)  # the twin never sees the refused bar
    before = {c: bits(f[c].to_list()) for c in ["open", "close", "volume", "ema:2"]}
    height = f._physical_height
    # In the period of the last row, so a time-framed frame would fold it.
    at = T0 + HOUR * 7 + np.timedelta64(20 * 60, "s")
    with pytest.raises(ValueError) as e:
        f.append(twice_bar(way, names, at, 50.0))
    assert str(e.value) == f'append: column "close" is given twice, as "{names[0]}" and "{names[1]}"'
    assert f._physical_height == height
    assert {c: bits(f[c].to_list()) for c in before} == before
    # The frame, its records and its open period go on as if the bar had never come.
    for when, close in [(at, 7.0), (at + HOUR, 9.0)]:
        f.append(good_bar(way, when, close))
        twin.append(good_bar(way, when, close))
    for c in ["open", "close", "volume", "ema:2"]:
        assert bits(f[c].to_list()) == bits(twin[c].to_list()), c
    if kind != "windowed":  # a windowed frame's line also reads its hidden warm-up rows
        data = D({c: f[c].to_numpy() for c in ["open", "close", "volume"]})
        assert bits(f["ema:2"].to_list()) == bits(data.exec("ema:2"))
