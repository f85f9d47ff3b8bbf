"""A live read keeps where it found a command's input columns (their
positions in the frame's layout) and the index rows it handed out last, and
goes on from them bar after bar. Each is checked before use: a frame whose
layout changed in place (a column added or re-assigned, another dtype, an
alias), a frame derived from it (a copy, a slice, a drop, a reordering, a
trim) or another frame read with the same key objects must compute every
read from its own columns. The oracle is the same directive evaluated in one
batch (exec on a frame of the same rows), bit for bit; index labels are
checked against the labels the rows were given.
"""
import numpy as np
import pytest

import tarvo_native as tn

from kernel_data import bars

COLS = ["open", "high", "low", "close", "volume"]
# One-input, three-input and two-input commands, a typed average over a
# formed input, and two lines of multi-line commands: the live path of each
# resolves its inputs by name.
KEYS = ["ma:20", "ema:50", "atr:14", "adx:14", "kdj.j", "obv", "stochrsi.d", "boll.upper", "macd.signal"]
DATA = bars(700, 3)


def bar(i, names=COLS, volume=float):
    out = {k: (volume(DATA[k][i]) if k == "volume" else float(DATA[k][i])) for k in names if k in DATA}
    if "x" in names:
        out["x"] = 2 * out["close"]
    return out


def check(df, keys, msg, seen=None):
    """Every key read as a cached column equals exec on the frame's own rows,
    or on the rows it has seen (a slice goes on from the rows before it)."""
    for key in keys:
        got = df[key].to_numpy()
        want = df.exec(key) if seen is None else tn.DataFrame(seen).exec(key)[-len(got):]
        assert got.dtype == want.dtype, f"{key} {msg}"
        np.testing.assert_array_equal(got, want, err_msg=f"{key} {msg}")


def live(df, keys, start, n, labelled=False, **bar_kw):
    for i in range(start, start + n):
        row = bar(i, **bar_kw)
        df.append(tn.DataFrame({k: [v] for k, v in row.items()}, index=np.array([i])) if labelled else row)
        for key in keys:
            df[key]


def add_column(df):
    df["x"] = df["close"].to_numpy() * 2
    return df


def reassign_close(df):
    df["close"] = df["close"].to_numpy()[::-1].copy()
    return df


def reassign_high_first(df):
    # Re-assigned under the same name: the column object at its position is new.
    df["high"] = df["high"].to_numpy() + 1.0
    return df


def drop_open(df):
    # Every input moves one position to the front.
    return df.drop(["open"] + [c for c in df.columns if c not in COLS], axis=1)


def reorder(df):
    return df[list(reversed(COLS))]


def copy(df):
    return df.copy()


def slice_front(df):
    return df.iloc[5:]


CHANGES = {"add a column": add_column, "re-assign close": reassign_close, "re-assign high": reassign_high_first,
           "drop a column": drop_open, "reorder the columns": reorder, "copy": copy, "slice": slice_front}


@pytest.mark.parametrize("change", list(CHANGES))
def test_a_read_after_the_frame_changes_its_layout_computes_from_its_own_columns(change):
    df = tn.DataFrame({k: v[:300] for k, v in DATA.items()})
    keys = [str(k) for k in KEYS]
    for key in keys:
        df[key]
    live(df, keys, 300, 20)
    check(df, keys, "before the change")
    df = CHANGES[change](df)
    live(df, keys, 320, 20, labelled=change == "slice", names=df.columns)
    seen = {k: v[:340] for k, v in DATA.items()} if change == "slice" else None
    check(df, keys, f"after: {change}", seen)


def test_a_column_that_stops_being_float64_is_read_as_the_walk_reads_it():
    df = tn.DataFrame({k: v[:300] for k, v in DATA.items()})
    keys = ["obv", "ad", "mfi:14"]
    live(df, keys, 300, 10)
    df["volume"] = df["volume"].to_numpy().astype(np.int64)
    live(df, keys, 310, 10, volume=int)
    check(df, keys, "after volume became int64")
    df["volume"] = df["volume"].to_numpy().astype(float)
    live(df, keys, 320, 10)
    check(df, keys, "after volume became float64 again")


def test_an_input_found_through_an_alias_follows_the_alias():
    data = {("vol" if k == "volume" else k): v[:300] for k, v in DATA.items()}
    df = tn.DataFrame(data)
    df.alias("volume", "vol")
    keys = ["obv", "ma:5"]
    for i in range(300, 320):
        df.append({("vol" if k == "volume" else k): v for k, v in bar(i).items()})
        for key in keys:
            df[key]
    check(df, keys, "through the alias")
    # The aliased column re-assigned through its alias.
    df["volume"] = df["vol"].to_numpy() * 3
    for i in range(320, 330):
        df.append({("vol" if k == "volume" else k): v for k, v in bar(i).items()})
        for key in keys:
            df[key]
    check(df, keys, "after re-assigning through the alias")


def test_a_copy_and_its_frame_read_in_turn_keep_their_own_rows():
    # A copy starts with the frame's layout: positions found on one are right
    # on the other, but each must read its own columns.
    df = tn.DataFrame({k: v[:300] for k, v in DATA.items()})
    keys = list(KEYS)
    live(df, keys, 300, 5)
    other = df.copy()
    for i in range(305, 345):
        df.append(bar(i))
        other.append(bar(i + 200))
        for key in keys:
            df[key]
            other[key]
    check(df, keys, "the frame")
    check(other, keys, "its copy")


@pytest.mark.parametrize("labels", ["positions", "int64", "datetime"])
def test_a_windowed_frame_reads_the_batch_and_its_labels_across_trims(labels):
    window, start, n = 30, 200, 400
    index = {"positions": None, "int64": np.arange(10, 10 + 3 * len(DATA["close"]), 3, dtype=np.int64),
             "datetime": np.datetime64("2024-01-01T00:00") + np.arange(len(DATA["close"])) * np.timedelta64(1, "m")}
    labels_of = index[labels]
    init = {k: v[:start] for k, v in DATA.items()}
    df = tn.DataFrame(init, window=window, indicators=KEYS) if labels_of is None else \
        tn.DataFrame(init, index=labels_of[:start], window=window, indicators=KEYS)
    # What the frame has seen: the rows it kept, then every bar appended.
    first = start - df._physical_height
    keys = list(KEYS)
    held = []
    for i in range(start, start + n):
        if labels_of is None:
            df.append(bar(i))
        else:
            df.append(tn.DataFrame({k: DATA[k][i:i + 1] for k in COLS}, index=labels_of[i:i + 1]))
        for key in keys:
            s = df[key]
        # A series kept over the next bars keeps its rows and labels.
        if i % 97 == 0:
            held.append((i, s, s.to_numpy().copy(), np.asarray(s.index).copy()))
        if i % 50 == 0 or i == start + n - 1:
            for key in keys:
                got = df[key]
                want = tn.DataFrame({k: v[first:i + 1] for k, v in DATA.items()}).exec(key)[-window:]
                np.testing.assert_array_equal(got.to_numpy(), want, err_msg=f"{key} at bar {i}")
                want_labels = np.arange(i + 1 - window, i + 1) if labels_of is None else labels_of[i + 1 - window:i + 1]
                np.testing.assert_array_equal(np.asarray(got.index), want_labels, err_msg=f"labels at bar {i}")
    for i, s, values, idx in held:
        np.testing.assert_array_equal(s.to_numpy(), values, err_msg=f"series kept from bar {i}")
        np.testing.assert_array_equal(np.asarray(s.index), idx, err_msg=f"labels kept from bar {i}")


def test_keys_made_afresh_for_each_read_read_their_own_columns():
    # A key object freed after its read leaves its memory to the next key,
    # which may be another text: what was found for the first must not
    # serve the second.
    df = tn.DataFrame({k: v[:300] for k, v in DATA.items()})
    texts = ["ma:5", "ema:5", "close", "ma:5,0", "EMA: 5", "open", "atr:5"]
    for i in range(300, 340):
        df.append(bar(i))
        for j in range(len(texts)):
            text = (texts[(i + j) % len(texts)] + " ")[:-1]  # a new object
            got = df[text].to_numpy()
            want = DATA[text][:i + 1] if text in COLS else df.exec(text)
            np.testing.assert_array_equal(got, want, err_msg=f"{text} at bar {i}")
            del text, got


@pytest.mark.parametrize("dropped", [0, 1])
def test_a_record_dropped_by_a_cell_write_leaves_the_other_records_their_own_columns(dropped):
    # Writing a cell of a cached column makes it a plain column: its record
    # goes, and the records after it move up one place.
    df = tn.DataFrame({k: v[:300] for k, v in DATA.items()})
    keys = ["ma:5", "ema:5", "atr:5", "obv"]
    live(df, keys, 300, 10)
    df.iat[-1, df.columns.index(keys[dropped])] = 7.0
    rest = [k for k in keys if k != keys[dropped]]
    for i in range(310, 330):
        df.append({**bar(i), keys[dropped]: 1.0})
        for key in rest:
            df[key]
    check(df, rest, f"after {keys[dropped]} lost its record")
    np.testing.assert_array_equal(df[keys[dropped]].to_numpy()[-20:], np.ones(20))
