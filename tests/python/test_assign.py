"""Writes: df.loc/iloc/at/iat[...] = value and df[key] = value. The cells
pandas would set, the cached directive records each write removes or resets,
aliases kept, all-or-nothing failures, copy on write, windowed frames."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")

DATA = {
    "f": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5],
    "i": [10, 20, 30, 40, 50, 60],
    "b": [True, False, True, True, False, False],
    "s": ["u", "v", "w", "x", "y", "z"],
}
DAYS = pd.date_range("2024-01-30", periods=6, freq="D", tz="Europe/Berlin")
INDEXES = {"range": None, "str": list("abcdef"), "zoned": DAYS}


def make(kind, F=D):
    index = INDEXES[kind]
    ref = pd.DataFrame(DATA, index=index)
    if kind == "range":
        return F(DATA), ref, list(range(6))
    if kind == "str":
        return F(DATA, index=index), ref, index
    df = F(DATA, index=list(DAYS.tz_localize(None))).tz_localize("Europe/Berlin")
    return df, ref, [str(d.date()) for d in DAYS]


def canon(v):
    if v is None or v is tn.NA or v is pd.NA:
        return None
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, float) and math.isnan(v):
        return "nan"
    return v


def is_na(v):
    return type(v).__name__ == "NAType"


def cells(df):
    """{column: [cell, ...]} of a tarvo or pandas frame, with its dtypes."""
    if isinstance(df, pd.DataFrame):
        return {c: [canon(v) for v in df[c].tolist()] for c in df.columns}
    return {c: [canon(v) for v in df.get_column(c).to_list()] for c in df.columns}


MASK = [False, True, False, True, True, False]

# (name, the write as a function of (frame, labels)); applied to a tarvo frame and a pandas frame alike.
WRITES = [
    ("loc cell", lambda d, L: d.loc.__setitem__((L[1], "f"), 9.0)),
    ("loc label list", lambda d, L: d.loc.__setitem__(([L[0], L[2]], "i"), 7)),
    ("loc slice, list of values", lambda d, L: d.loc.__setitem__((slice(L[1], L[3]), "f"), [1, 2, 3])),
    ("loc mask", lambda d, L: d.loc.__setitem__((MASK, "i"), 0)),
    ("loc numpy mask", lambda d, L: d.loc.__setitem__((np.array(MASK), "s"), "m")),
    ("loc all rows", lambda d, L: d.loc.__setitem__((slice(None), "s"), "q")),
    ("loc bool", lambda d, L: d.loc.__setitem__((L[2], "b"), False)),
    ("loc numpy values", lambda d, L: d.loc.__setitem__(([L[5], L[4]], "f"), np.array([0.25, 0.5]))),
    ("iloc cell", lambda d, L: d.iloc.__setitem__((0, 1), 5)),
    ("iloc list", lambda d, L: d.iloc.__setitem__(([1, 3], 0), 2.5)),
    ("iloc stepped slice", lambda d, L: d.iloc.__setitem__((slice(1, 5, 2), 0), [8.0, 9.0])),
    ("iloc reversed slice", lambda d, L: d.iloc.__setitem__((slice(None, None, -1), 1), [1, 2, 3, 4, 5, 6])),
    ("iloc mask", lambda d, L: d.iloc.__setitem__((MASK, -1), "m")),
    ("iloc None into float", lambda d, L: d.iloc.__setitem__((-1, 0), None)),
    ("iloc NaN into float", lambda d, L: d.iloc.__setitem__((2, 0), float("nan"))),
    ("iloc numpy int position", lambda d, L: d.iloc.__setitem__((np.int64(2), np.int64(1)), np.int64(-3))),
    ("at", lambda d, L: d.at.__setitem__((L[4], "f"), 0.25)),
    ("at str", lambda d, L: d.at.__setitem__((L[4], "s"), "zz")),
    ("iat", lambda d, L: d.iat.__setitem__((2, 1), -1)),
    ("iat negative", lambda d, L: d.iat.__setitem__((-1, -2), True)),
    ("iat numpy float", lambda d, L: d.iat.__setitem__((0, 0), np.float32(0.5))),
]


@pytest.mark.parametrize("kind", list(INDEXES))
@pytest.mark.parametrize("name, write", WRITES, ids=[w[0] for w in WRITES])
def test_writes_against_pandas(kind, name, write):
    df, ref, labels = make(kind)
    write(df, labels)
    write(ref, labels)
    assert cells(df) == cells(ref)
    assert df.dtypes == {"f": "float64", "i": "int64", "b": "bool", "s": "str"}


def test_int_column_stays_int_and_missing_markers_clear_the_cell():
    df = D({"i": [1, 2, 3], "t": list(pd.to_datetime(["2024-01-01"] * 3)), "s": ["a", "b", "c"],
            "b": [True, True, True], "f32": np.array([1, 2, 3], dtype=np.float32)})
    df.loc[[True, False, True], "i"] = 1
    assert df.dtypes["i"] == "int64" and df.get_column("i").to_list() == [1, 2, 1]
    for j, marker in enumerate([None, float("nan"), tn.NA, pd.NA, np.nan]):
        for c in range(5):
            fresh = df.copy()
            fresh.iloc[0, c] = marker
            assert fresh.iat[0, c] is tn.NA or math.isnan(fresh.iat[0, c])
    df.iat[1, 2] = "NA"  # a text, not a missing value
    assert df.iat[1, 2] == "NA"
    df.iat[2, 4] = 0.1
    assert df.iat[2, 4] == np.float32(0.1)
    df.iat[0, 1] = "2024-06-01 12:00"
    assert df.iat[0, 1].value == pd.Timestamp("2024-06-01 12:00").value


def test_int32_and_float_values_into_int_columns():
    df = D({"i32": ([1, 2], [False, False], "int32"), "i": [1, 2]})
    df.iat[0, 0] = 2**31 - 1
    df.iat[1, 1] = 3.0  # a float that is a whole number fits
    df.at[0, "i"] = 2**62
    assert df.get_column("i32").to_list() == [2**31 - 1, 2] and df.get_column("i").to_list() == [2**62, 3]
    for col, value, msg in [(0, 2**31, "value 2147483648 does not fit int32"), (1, 1.5, "value 1.5 does not fit int64"),
                            (1, 2**64, "value 18446744073709551616 does not fit int64")]:
        with pytest.raises(TypeError) as e:
            df.iat[0, col] = value
        assert e.value.args[0] == msg


@pytest.mark.parametrize("write, exc, msg", [
    (lambda d: d.at.__setitem__(("a", "f"), [1.0]), TypeError, "expected a number"),
    (lambda d: d.at.__setitem__(("a", "f"), "1.0"), TypeError, "expected a number"),
    (lambda d: d.at.__setitem__(("a", "b"), 1), TypeError, "expected a bool"),
    (lambda d: d.iat.__setitem__((0, 3), 1), TypeError, "expected a string"),
    (lambda d: d.iat.__setitem__((0, 1), "x"), TypeError, "expected a number"),
    (lambda d: d.iloc.__setitem__(([0, 1], 1), [1, 2.5]), TypeError, "value 2.5 does not fit int64"),
    (lambda d: d.iloc.__setitem__(([0, 1], 0), ["a", "b"]), TypeError, "cannot assign str values into a float64 column"),
    (lambda d: d.iloc.__setitem__(([0, 1], 2), [1, 0]), TypeError, "expected a bool column, got int64"),
    (lambda d: d.loc.__setitem__((["a", "b", "c"], "f"), [1.0]), ValueError, "cannot assign 1 values to 3 selected rows"),
    (lambda d: d.loc.__setitem__((slice(None), "f"), [1.0, 2.0]), ValueError, "cannot assign 2 values to 6 selected rows"),
    (lambda d: d.loc.__setitem__(("a", "nope"), 1.0), KeyError, 'column "nope" not found'),
    (lambda d: d.loc.__setitem__(("zz", "nope"), 1.0), KeyError, "label not found"),
    (lambda d: d.loc.__setitem__((["a", "zz"], "f"), 1.0), KeyError, "label not found"),
    (lambda d: d.loc.__setitem__(("a", ["f"]), 1.0), TypeError, "loc assignment column must be a single column name"),
    (lambda d: d.loc.__setitem__(("a", 0), 1.0), TypeError, "loc assignment column must be a single column name"),
    (lambda d: d.loc.__setitem__("a", 1.0), TypeError,
     "loc assignment needs a (rows, column) key, e.g. df.loc[mask, 'col'] = value"),
    (lambda d: d.iloc.__setitem__(0, 1.0), TypeError,
     "iloc assignment needs a (rows, column) key, e.g. df.iloc[mask, 'col'] = value"),
    (lambda d: d.loc.__setitem__(("a", "f", 1), 1.0), TypeError, "loc assignment key must be (rows, column)"),
    (lambda d: d.iloc.__setitem__((0,), 1.0), TypeError, "iloc assignment key must be (rows, column)"),
    (lambda d: d.loc.__setitem__(([True], "f"), 1.0), IndexError, "boolean index has wrong length: 1 instead of 6"),
    (lambda d: d.iloc.__setitem__((0, "f"), 1.0), TypeError, "'str' object cannot be interpreted as an integer"),
    (lambda d: d.iloc.__setitem__((0, 4), 1.0), IndexError, "index out of range"),
    (lambda d: d.iloc.__setitem__((6, 0), 1.0), IndexError, "index out of range"),
    (lambda d: d.iloc.__setitem__((1.5, 0), 1.0), TypeError,
     "iloc row selector must be an int, slice, int list, or boolean mask"),
    (lambda d: d.at.__setitem__(("zz", "f"), 1.0), KeyError, "label not found"),
    (lambda d: d.at.__setitem__(("a", "n\to"), 1.0), KeyError, 'column "n\\to" not found'),
    (lambda d: d.at.__setitem__(["a", "f"], 1.0), TypeError, "argument 'key': expected a (label, column) tuple, got list"),
    (lambda d: d.iat.__setitem__((0, 9), 1.0), IndexError, "index out of range"),
    (lambda d: d.iat.__setitem__((-7, 0), 1.0), IndexError, "index out of range"),
    (lambda d: d.iat.__setitem__((0, "f"), 1.0), TypeError, "argument 'key': expected int, got str"),
    (lambda d: d.__setitem__(0, 1.0), TypeError, "DataFrame key must be a column name or a boolean mask"),
    (lambda d: d.__setitem__(d, 1.0), TypeError, "DataFrame key must be a column name or a boolean mask"),
    (lambda d: d.__setitem__([True], 1.0), ValueError, "boolean mask length 1 != frame height 6"),
    (lambda d: d.__setitem__("new", [1.0]), ValueError, 'new column "new" has length 1 but frame height is 6'),
    (lambda d: d.__setitem__(np.array([True] * 6), 1.5), TypeError, "value 1.5 does not fit int64"),
    (lambda d: d.__setitem__([True] * 6, "x"), TypeError, "expected a number"),
    (lambda d: d.__setitem__(type(d)({"a": [True] * 6}), 0), ValueError,
     "df[mask] = v: `mask` must have the same shape as the frame"),
    (lambda d: d.__setitem__(type(d)({"a": [True] * 6, "b": [1] * 6, "c": [True] * 6, "d": [True] * 6}), 0), TypeError,
     "df[mask] = v: `mask` must be a boolean frame, got a int64 column"),
    (lambda d: d.__setitem__(type(d)({"a": [False] * 6, "b": [False] * 5 + [None], "c": [True] * 6, "d": [True] * 6}),
                             0),
     ValueError, "boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False \u2014 fill or "
                 "drop the NA before masking"),
])
def test_failed_writes_raise_and_leave_the_frame_as_it_was(hostext, write, exc, msg):
    df, _, _ = make("str", hostext.frame_class())
    hostext.plant_record(df, "f")
    before, records = df.copy(), hostext.records(df)
    with pytest.raises(exc) as e:
        write(df)
    assert e.value.args[0] == msg
    assert df.equals(before) and hostext.records(df) == records


@pytest.mark.parametrize("indexer", ["loc", "iloc", "at", "iat"])
def test_delete_through_an_indexer_is_refused(indexer):
    df, _, _ = make("range")
    with pytest.raises(NotImplementedError) as e:
        del getattr(df, indexer)[0, 0]
    assert e.value.args[0] == "can't delete item"
    with pytest.raises(NotImplementedError):
        del df["f"]


# ---- records of cached directive columns ----

@pytest.mark.parametrize("write, written", [
    (lambda d: d.loc.__setitem__((0, "f"), 1.0), "f"),
    (lambda d: d.iloc.__setitem__((slice(None), 1), 0), "i"),
    (lambda d: d.at.__setitem__((5, "f"), 1.0), "f"),
    (lambda d: d.iat.__setitem__((0, 1), 1), "i"),
    (lambda d: d.__setitem__("f", [0.0] * 6), "f"),
])
def test_a_write_removes_its_columns_record_and_resets_the_others(hostext, write, written):
    df, _, _ = make("range", hostext.frame_class())
    for name in ("f", "i", "b"):
        hostext.plant_record(df, name)
    write(df)
    assert hostext.records(df) == {n: (0, False) for n in ("f", "i", "b") if n != written}
    with pytest.raises(ValueError, match="stale computed"):
        df.iloc[0]


def test_an_empty_selection_still_converts_and_invalidates(hostext):
    df, _, _ = make("range", hostext.frame_class())
    for name in ("f", "i"):
        hostext.plant_record(df, name)
    df.loc[[False] * 6, "f"] = 1
    assert hostext.records(df) == {"i": (0, False)}
    fresh, _, _ = make("range")
    with pytest.raises(TypeError, match="expected a number"):
        fresh.loc[[False] * 6, "f"] = "x"


def test_new_column_keeps_records_and_an_overwrite_resets_them(hostext):
    df, _, _ = make("range", hostext.frame_class())
    hostext.plant_record(df, "f")
    df["g"] = 1
    assert df.dtypes["g"] == "float64" and df.get_column("g").to_list() == [1.0] * 6
    df["h"] = True
    assert df.get_column("h").to_list() == [True] * 6
    assert hostext.records(df) == {"f": (6, True)}
    df["i"] = np.arange(6)
    assert hostext.records(df) == {"f": (0, False)}
    df["f"] = [0.5] * 6
    assert hostext.records(df) == {}


def test_masked_assignment_keeps_records_of_unwritten_columns(hostext):
    df, _, _ = make("range", hostext.frame_class())
    for name in ("f", "i"):
        hostext.plant_record(df, name)
    mask = type(df)({"a": [False] * 6, "b": [True] + [False] * 5, "c": [False] * 6, "d": [False] * 6})
    df[mask] = 0  # writes one cell of "i" only
    assert hostext.records(df) == {"f": (0, False)}
    assert df.get_column("i").to_list() == [0, 20, 30, 40, 50, 60]
    fresh, _, _ = make("range", hostext.frame_class())
    hostext.plant_record(fresh, "f")
    fresh[[False] * 6] = 0  # nothing selected: nothing written, nothing reset
    assert hostext.records(fresh) == {"f": (6, True)}


@pytest.mark.skipif(not hasattr(D, "alias"), reason="alias() is not built yet")
def test_writes_through_an_alias_act_on_the_source_and_keep_aliases(hostext):
    df, _, _ = make("range", hostext.frame_class())
    hostext.plant_record(df, "f")
    hostext.plant_record(df, "i")
    df.alias("fast", "f")
    df.loc[0, "fast"] = -1.0
    # the write leaves "i" stale, so read the cell past the stale guard
    assert hostext.physical(df, "f").to_list()[0] == -1.0 and hostext.records(df) == {"i": (0, False)}
    hostext.plant_record(df, "i")
    df["fast"] = [2.0] * 6
    assert df.get_column("f").to_list() == [2.0] * 6 and "fast" not in df.columns
    hostext.plant_record(df, "i")
    df[[False] + [True] * 5] = None
    assert df.loc[0, "fast"] == 2.0  # the alias survives a masked write


# ---- df[key] = value ----

def test_column_assignment_against_pandas():
    df, ref, _ = make("str")
    for key, value in [("f", [9.0, 8.0, 7.0, 6.0, 5.0, 4.0]), ("new", np.arange(6)), ("s", ["p"] * 6),
                       ("t", [True, False] * 3), ("g", 2.5), ("h", np.float32(1.5))]:
        df[key] = value
        ref[key] = value
    ref["h"] = ref["h"].astype("float64")  # a NumPy scalar fills a float64 column here
    assert cells(df) == cells(ref) and df.columns == list(ref.columns)


def test_series_values_align_by_position():
    df, ref, _ = make("str")
    s = df.get_column("i")
    df["j"] = s
    assert df.get_column("j").to_list() == [10, 20, 30, 40, 50, 60]
    # pandas aligns a Series by label; here a Series of another index is placed by position
    other = D({"x": [6, 5, 4, 3, 2, 1]}, index=list("fedcba")).get_column("x")
    df["k"] = other
    df.loc[:, "f"] = other
    assert df.get_column("k").to_list() == [6, 5, 4, 3, 2, 1] and df.iat[0, 0] == 6.0


def test_row_and_frame_masks_against_pandas():
    nums = {"f": DATA["f"], "i": DATA["i"]}
    df, ref = D(nums), pd.DataFrame(nums)
    flags = D({"m": DATA["b"]}).get_column("m")
    df[flags] = 0
    ref[pd.Series(DATA["b"])] = 0
    assert cells(df) == cells(ref)
    df, ref, _ = make("range")
    mask = D({"p": [True, False] * 3, "q": [False] * 5 + [True], "r": [False] * 6, "z": [False] * 6})
    df[mask] = 1  # paired by position: "p" selects cells of "f"
    ref[pd.DataFrame({"f": [True, False] * 3, "i": [False] * 5 + [True], "b": [False] * 6, "s": [False] * 6})] = 1
    assert cells(df) == cells(ref)
    with pytest.raises(TypeError, match="expected a string"):
        df[D({"p": [True] * 6, "q": [False] * 6, "r": [False] * 6, "z": [True] * 6})] = 1


def test_row_mask_writes_every_column_or_none():
    df = D({"x": [1.0, 2.0], "s": ["a", "b"]})
    with pytest.raises(TypeError, match="expected a string"):
        df[[True, False]] = 5
    assert df.get_column("x").to_list() == [1.0, 2.0]
    df[np.array([False, True])] = None
    assert math.isnan(df.iat[1, 0]) and df.iat[1, 1] is tn.NA and df.iat[0, 1] == "a"


# ---- windowed frames ----

def test_windowed_writes_touch_only_visible_rows(hostext):
    F = hostext.frame_class()
    df = F({"x": np.arange(10.0), "n": np.arange(10)}, window=3, max_lookback=7)
    df.loc[:, "x"] = [1.0, 2.0, 3.0]
    df.iloc[0, 1] = -1
    df.at[9, "n"] = -9
    df.iat[-2, 0] = 0.0
    assert hostext.physical(df, "x").to_list() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 1.0, 0.0, 3.0]
    assert hostext.physical(df, "n").to_list() == [0, 1, 2, 3, 4, 5, 6, -1, 8, -9]
    df[[True, False, False]] = 5
    assert hostext.physical(df, "n").to_list()[7] == 5 and hostext.physical(df, "x").to_list()[6] == 6.0
    with pytest.raises(KeyError, match="label not found"):
        df.at[3, "x"] = 1.0
    with pytest.raises(ValueError, match="cannot assign 10 values to 3 selected rows"):
        df.loc[:, "x"] = list(range(10))


def test_windowed_column_assignment_places_values_in_the_window(hostext):
    F = hostext.frame_class()
    df = F({"x": np.arange(10.0)}, window=3, max_lookback=7)
    df["y"] = [1, 2, 3]
    assert [None if is_na(v) else v for v in hostext.physical(df, "y").to_list()] == [None] * 7 + [1, 2, 3]
    assert df.get_column("y").to_list() == [1, 2, 3]
    df["z"] = 2.0  # a scalar fills every physical row
    assert hostext.physical(df, "z").to_list() == [2.0] * 10
    with pytest.raises(ValueError) as e:
        df["y"] = list(range(10))
    assert e.value.args[0] == "length of values (10) does not match the window length (3)"
    short = F({"x": [1.0, 2.0]}, window=3, max_lookback=1)
    short["y"] = [5.0, 6.0]
    with pytest.raises(ValueError, match='new column "w" has length 1 but frame height is 2'):
        short["w"] = [1.0]


# ---- copy on write ----

def test_single_cell_writes_are_in_place_unless_the_buffer_is_shared(hostext):
    F = hostext.frame_class()
    df = F({"x": np.arange(100_000.0), "n": np.arange(100_000)})
    addr = hostext.column_buffers(df["x"])[1]
    for i in range(3):
        df.iat[i, 0] = -1.0
        df.at[i + 10, "x"] = -2.0
    assert hostext.column_buffers(df["x"])[1] == addr
    snap = df["x"]
    df.iat[0, 0] = 5.0
    assert hostext.column_buffers(df["x"])[1] != addr and snap.to_list()[0] == -1.0
    copy = df.copy()
    df.iat[0, 1] = None  # an int cell made missing: the copy keeps its value and validity
    assert copy.iat[0, 1] == 0 and is_na(df.iat[0, 1])


def test_a_series_from_a_frame_written_leaves_the_frame():
    df, _, _ = make("range")
    s = df.get_column("f")
    s[0] = 100.0
    assert df.iat[0, 0] == 1.5 and s[0] == 100.0


def test_values_from_the_written_column_itself():
    df, _, _ = make("range")
    df.loc[:, "f"] = df.get_column("f")
    df.iloc[::-1, 1] = df.get_column("i")
    assert df.get_column("i").to_list() == [60, 50, 40, 30, 20, 10]
    assert df.get_column("f").to_list() == DATA["f"]


def test_reentrant_write_through_a_value_is_refused():
    df, _, _ = make("range")
    seen = []

    class Sneaky:
        def __float__(self):
            try:
                df.iat[0, 0] = 0.0
            except RuntimeError as e:
                seen.append(str(e))
                raise
            return 1.0

    # the value's own failure is the number conversion's: "expected a number"
    with pytest.raises(TypeError, match="expected a number"):
        df.at[1, "f"] = Sneaky()
    assert seen and set(seen) == {"Already mutably borrowed"}
    assert df.get_column("f").to_list() == DATA["f"]


def test_masked_writes_need_a_fresh_frame_column_writes_do_not(hostext):
    # A masked write would make the placeholder rows of a stale cached column its data.
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, np.nan]})
    hostext.mark_stale(df, "ma")
    for key in ([True, False, False], F({"a": [True] * 3, "b": [True] * 3})):
        with pytest.raises(ValueError) as e:
            df[key] = 0.0
        assert e.value.args[0] == STALE
    assert hostext.physical(df, "close").to_list() == [1.0, 2.0, 3.0] and hostext.records(df) == {"ma": (2, False)}
    df["close"] = [4.0, 5.0, 6.0]  # a column write is accepted and resets the cached record
    assert hostext.records(df) == {"ma": (0, False)}


def test_scatter_scalar_leaves_its_input(hostext):
    s = hostext.frame_class()({"x": [1, 2, 3]})["x"]
    out = hostext.scatter_scalar(s, [0, 2], None)
    assert [is_na(v) for v in out.to_list()] == [True, False, True] and s.to_list() == [1, 2, 3]
    assert hostext.scatter_scalar(s, [], "never read").to_list() == [1, 2, 3]
    with pytest.raises(TypeError, match="expected a number"):
        hostext.scatter_scalar(s, [1], "x")
    with pytest.raises(TypeError, match="value 1.5 does not fit int64"):
        hostext.scatter_scalar(s, [1], 1.5)
