"""Column reads in a live loop: the same key objects read from several frames
bar after bar, and series kept while later bars arrive.

A read remembers where it found its key last time (the column, the record,
the directive's plan) and a windowed frame reuses the storage of the index
slices it handed out once nothing holds them; neither may ever show through
as a wrong column, a wrong record or a changed series. The oracle is NumPy:
plain columns are the bars fed, directive columns the same directive on a
fresh unbounded frame of every bar.
"""
import numpy as np
import pytest

import tarvo_native as tn

COLS = ["open", "high", "low", "close", "volume"]


def bars(n, seed=5):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 0.5, n))
    open_ = close + r.normal(0, 0.2, n)
    return {"open": open_, "high": np.maximum(open_, close) + r.random(n),
            "low": np.minimum(open_, close) - r.random(n), "close": close,
            "volume": r.integers(1_000, 9_000, n).astype(float)}


def batch(data, upto, key, start=0):
    return tn.DataFrame({k: v[start:upto] for k, v in data.items()})[key].to_numpy()


def same(key, got, want, msg=""):
    """Bit for bit: a read of a refreshed column gives the batch's values."""
    np.testing.assert_array_equal(got, want, err_msg=f"{key} {msg}")


# Frames that hold the same names at other positions, or under an alias, or
# their cached directives in another record order: a hint taken on one is
# wrong on the next.
LAYOUTS = {
    "bars": lambda d: tn.DataFrame({k: d[k] for k in COLS}),
    "reversed": lambda d: tn.DataFrame({k: d[k] for k in reversed(COLS)}),
    "extra first": lambda d: tn.DataFrame({"x": d["close"] * 2, **{k: d[k] for k in COLS}}),
}


def test_the_same_keys_read_from_frames_of_other_layouts_give_each_frame_its_own_columns():
    data = bars(260)
    frames = {name: make({k: v[:200] for k, v in data.items()}) for name, make in LAYOUTS.items()}
    # Records in another order on each frame: ma:5 first on one, last on another.
    order = {"bars": ["ma:5", "ema:7", "rsi:6"], "reversed": ["rsi:6", "ema:7", "ma:5"],
             "extra first": ["ema:7", "ma:5"]}
    for name, df in frames.items():
        for key in order[name]:
            df[key]
    for i in range(200, 260):
        for name, df in frames.items():
            bar = {k: float(data[k][i]) for k in COLS}
            if name == "extra first":
                bar["x"] = float(data["close"][i] * 2)
            df.append(bar)
            for key in ["close", "volume", "ma:5", "ema:7"]:
                got = df[key].to_numpy()
                want = data[key][:i + 1] if key in COLS else batch(data, i + 1, key)
                same(key, got, want, f"{name} {key} at bar {i}")


def test_spelled_out_keys_read_each_frames_own_column_of_their_canonical_text():
    # One key object per spelling, read on frames of other layouts and on a
    # frame where the spelling itself names a plain column: the read hint
    # keeps the canonical text, never a column of another frame.
    data = bars(240)
    keys = ["ma:5,0", "EMA: 7", "rsi:6@close", "boll.upper:20,2"]
    frames = {name: make({k: v[:200] for k, v in data.items()}) for name, make in LAYOUTS.items()}
    plain = tn.DataFrame({k: data[k][:200] for k in COLS})
    plain["ma:5,0"] = data["close"][:200] * 3
    for i in range(200, 240):
        for name, df in [*frames.items(), ("plain", plain)]:
            bar = {k: float(data[k][i]) for k in COLS}
            if name == "extra first":
                bar["x"] = float(data["close"][i] * 2)
            if name == "plain":
                bar["ma:5,0"] = float(data["close"][i] * 3)
            df.append(bar)
            for key in keys:
                s = df[key]
                if name == "plain" and key == "ma:5,0":
                    same(key, s.to_numpy(), data["close"][:i + 1] * 3, f"{name} at bar {i}")
                    continue
                canonical = tn.directive_stringify(key)
                assert s.name == canonical
                same(key, s.to_numpy(), batch(data, i + 1, canonical), f"{name} at bar {i}")


@pytest.mark.parametrize("alias_first", [False, True])
def test_a_key_that_becomes_an_alias_reads_the_aliased_column(alias_first):
    data = bars(40)
    plain = tn.DataFrame({k: data[k] for k in COLS})
    aliased = tn.DataFrame({"a": data["open"], "b": data["high"]})
    aliased.alias("close", "b")
    frames = [aliased, plain] if alias_first else [plain, aliased]
    for _ in range(3):
        for df in frames:
            want = data["high"] if df is aliased else data["close"]
            np.testing.assert_array_equal(df["close"].to_numpy(), want)


def indexed(d, labels):
    return tn.DataFrame(tn.DataFrame({**d, "t": labels}).set_index("t"), window=5, max_lookback=3)


# Windowed frames over positions, int64 labels and instants (the first two
# slice into reused storage, the last always into a new index).
INDEXES = {
    "range": lambda d: tn.DataFrame(d, window=5, max_lookback=3),
    "int labels": lambda d: indexed(d, np.arange(1000, 1000 + len(d["close"]))),
    "datetime": lambda d: indexed(d, np.arange(len(d["close"])).astype("datetime64[m]").astype("datetime64[ns]")),
}


def label_after(kind, i):
    if kind == "range":
        return None
    if kind == "int labels":
        return 1000 + i
    return np.datetime64(i, "m").astype("datetime64[ns]")


@pytest.mark.parametrize("kind", INDEXES)
@pytest.mark.parametrize("key", ["close", "ema:3", "ma:3"])
def test_series_kept_across_bars_keep_their_rows_and_labels(kind, key):
    """Every third series read is kept: the index slices of the others are
    reused for later bars, the kept ones must not change."""
    data = bars(60)
    df = INDEXES[kind]({k: v[:12] for k, v in data.items()})
    # The frame keeps its warm-up rows of the 12 it was built from: the bars
    # it has seen begin there.
    seen = 12 - df._physical_height
    kept = []
    for i in range(12, 60):
        bar = {k: float(data[k][i]) for k in COLS}
        label = label_after(kind, i)
        if label is not None:
            bar["t"] = label
        df.append(bar)
        s = df[key]
        if i % 3 == 0:
            kept.append((i, s, s.to_numpy().copy(), np.asarray(s.index).copy()))
    for i, s, values, labels in kept:
        np.testing.assert_array_equal(s.to_numpy(), values)
        np.testing.assert_array_equal(np.asarray(s.index), labels)
        n = len(values)
        if kind != "range":
            np.testing.assert_array_equal(labels, [label_after(kind, j) for j in range(i + 1 - n, i + 1)])
        want = data[key][i + 1 - n:i + 1] if key in COLS else batch(data, i + 1, key, seen)[-n:]
        same(key, values, want)
