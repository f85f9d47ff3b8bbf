"""Reads through df.loc, df.iloc, df.at and df.iat, against pandas on the
same frame: every key form on range, int64, string, naive and zoned
datetime indexes, windowed frames, the stale guard and the exact errors."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NS = 10**9
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")

DATA = {
    "f": [1.5, np.nan, 3.5, 4.5, 5.5, 6.5],
    "i": [10, 20, 30, 40, 50, 60],
    "b": [True, False, True, True, False, False],
    "s": ["u", "v", "w", "x", "y", "z"],
}
DAYS = pd.date_range("2024-01-30", periods=6, freq="D")
INDEXES = {
    "range": None,
    "int": [100, 200, 300, 400, 500, 600],
    "str": ["a", "b", "c", "d", "e", "f"],
    "naive": DAYS,
    "zoned": DAYS.tz_localize("America/New_York"),
}


def make(kind):
    """The same frame in tarvo and in pandas, and its labels as keys both accept."""
    index = INDEXES[kind]
    ref = pd.DataFrame(DATA, index=index)
    if kind == "range":
        return D(DATA), ref, list(range(6))
    if kind in ("int", "str"):
        return D(DATA, index=list(index)), ref, list(index)
    df = D(DATA, index=list(DAYS))
    if kind == "zoned":
        df = df.tz_localize("America/New_York")
    return df, ref, [str(d.date()) for d in DAYS]


def canon(v):
    """A cell or label in a form both libraries agree on."""
    if v is None or v is tn.NA or v is pd.NA:
        return None
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, float) and math.isnan(v):
        return "nan"
    if hasattr(v, "value") and type(v).__name__ == "Timestamp":
        return ("ts", v.value)
    return v


def labels_of_pd(index):
    if isinstance(index, pd.DatetimeIndex):
        return [("ts", int(x)) for x in index.as_unit("ns").asi8]
    return [canon(x) for x in index]


def labels_of_tn(obj):
    ix = obj.index
    if ix.dtype.kind == "M":
        return [("ts", int(x)) for x in ix.astype("int64")]
    return [canon(x) for x in ix.tolist()]


def assert_same(got, want):
    """`got` (tarvo) holds what pandas gave as `want`; a pandas Series for a row is a Row here."""
    if isinstance(want, pd.DataFrame):
        assert type(got) is D
        assert got.columns == list(want.columns)
        assert labels_of_tn(got) == labels_of_pd(want.index)
        for j in range(want.shape[1]):
            assert [canon(v) for v in got.iloc[:, j].to_list()] == [canon(v) for v in want.iloc[:, j].tolist()]
    elif isinstance(want, pd.Series) and type(got).__name__ == "Row":
        assert canon(got.name) == canon(want.name)
        assert {k: canon(v) for k, v in got.to_dict().items()} == {k: canon(v) for k, v in want.items()}
    elif isinstance(want, pd.Series):
        assert type(got) is tn.Series and got.name == want.name
        assert labels_of_tn(got) == labels_of_pd(want.index)
        assert [canon(v) for v in got.to_list()] == [canon(v) for v in want.tolist()]
    else:
        assert canon(got) == canon(want)
        if isinstance(want, (np.floating, np.integer, np.bool_, str)):
            assert type(got) is type(want)


def pd_mask(L):
    return [True, False, True, False, False, True]


# (name, what tarvo is given, what pandas is given); L are the labels, both libraries take the same keys.
READS = [
    ("loc label -> Row", lambda L: ("loc", L[2])),
    ("loc label list -> frame", lambda L: ("loc", [L[3], L[1], L[3]])),
    ("loc one-label list", lambda L: ("loc", [L[0]])),
    ("loc stop-inclusive slice", lambda L: ("loc", slice(L[1], L[4]))),
    ("loc open start", lambda L: ("loc", slice(None, L[2]))),
    ("loc open stop", lambda L: ("loc", slice(L[3], None))),
    ("loc reversed bounds", lambda L: ("loc", slice(L[4], L[1]))),
    ("loc bool list mask", lambda L: ("loc", pd_mask(L))),
    ("loc numpy mask", lambda L: ("loc", np.array(pd_mask(L)))),
    ("loc cell", lambda L: ("loc", (L[2], "f"))),
    ("loc cell of NaN", lambda L: ("loc", (L[1], "f"))),
    ("loc int cell", lambda L: ("loc", (L[3], "i"))),
    ("loc bool cell", lambda L: ("loc", (L[0], "b"))),
    ("loc str cell", lambda L: ("loc", (L[5], "s"))),
    ("loc row of listed columns", lambda L: ("loc", (L[2], ["s", "f"]))),
    ("loc column of listed rows", lambda L: ("loc", ([L[4], L[0]], "i"))),
    ("loc rows by slice, one column", lambda L: ("loc", (slice(L[1], L[3]), "s"))),
    ("loc sub-frame", lambda L: ("loc", ([L[2]], ["f"]))),
    ("loc name slice", lambda L: ("loc", (slice(L[1], L[3]), slice("i", "s")))),
    ("loc name slice open", lambda L: ("loc", (slice(None), slice("b", None)))),
    ("loc mask and column", lambda L: ("loc", (pd_mask(L), "f"))),
    ("loc duplicate column", lambda L: ("loc", ([L[1]], ["f", "f"]))),
    ("iloc row", lambda L: ("iloc", 1)),
    ("iloc negative row", lambda L: ("iloc", -1)),
    ("iloc list", lambda L: ("iloc", [4, 0, 4])),
    ("iloc numpy ints", lambda L: ("iloc", np.array([2, -1]))),
    ("iloc slice", lambda L: ("iloc", slice(1, 4))),
    ("iloc stepped slice", lambda L: ("iloc", slice(None, None, 2))),
    ("iloc reversed", lambda L: ("iloc", slice(None, None, -1))),
    ("iloc empty slice", lambda L: ("iloc", slice(5, 2))),
    ("iloc clipped slice", lambda L: ("iloc", slice(-100, 100))),
    ("iloc mask", lambda L: ("iloc", pd_mask(L))),
    ("iloc cell", lambda L: ("iloc", (1, 2))),
    ("iloc negative cell", lambda L: ("iloc", (-2, -1))),
    ("iloc row of columns", lambda L: ("iloc", (3, [3, 0]))),
    ("iloc column of rows", lambda L: ("iloc", ([5, 1], 0))),
    ("iloc rows by slice, column", lambda L: ("iloc", (slice(0, 6, 2), 1))),
    ("iloc sub-frame", lambda L: ("iloc", (slice(1, 3), slice(None, None, -1)))),
    ("iloc numpy int cell", lambda L: ("iloc", (np.int64(2), np.int32(0)))),
    ("at", lambda L: ("at", (L[3], "i"))),
    ("at str", lambda L: ("at", (L[0], "s"))),
    ("iat", lambda L: ("iat", (2, 1))),
    ("iat negative", lambda L: ("iat", (-1, -4))),
]


@pytest.mark.parametrize("kind", list(INDEXES))
@pytest.mark.parametrize("name, case", READS, ids=[r[0] for r in READS])
def test_reads_against_pandas(kind, name, case):
    df, ref, labels = make(kind)
    attr, key = case(labels)
    pd_key = key
    if kind in ("naive", "zoned") and attr in ("loc", "at"):
        # pandas reads a day text on a daily index as that label; so do we.
        pass
    assert_same(getattr(df, attr)[key], getattr(ref, attr)[pd_key])


@pytest.mark.parametrize("kind", ["naive", "zoned"])
@pytest.mark.parametrize("text", ["2024-02", "2024-01", "2024", " 2024-02 ", "2024-02\u3000"])
def test_period_text_against_pandas(kind, text):
    df, ref, _ = make(kind)
    got = df.loc[text]
    assert type(got) is D  # also when the period holds one row
    assert_same(got, ref.loc[text.strip()])


def test_period_of_one_row_is_a_frame_and_empty_period_is_an_error():
    df, ref, _ = make("zoned")
    one = D({"x": [1.0, 2.0]}, index=list(pd.to_datetime(["2023-12-31", "2024-01-02"])))
    assert type(one.loc["2023"]) is D and len(one.loc["2023"]) == 1
    for text in ("2025", "2023-06", " 2025 "):
        with pytest.raises(KeyError) as e:
            df.loc[text]
        assert e.value.args[0] == f'label "{text}" not found'
    with pytest.raises(KeyError) as e:
        df.loc["\t2025\n"]
    assert e.value.args[0] == 'label "\\t2025\\n" not found'


@pytest.mark.parametrize("text", ["2024-13", "2024-00", "20245", "2024/02", "2024-2", "\uff12024"])
def test_text_that_is_no_period_is_an_ordinary_label(text):
    df, _, _ = make("naive")
    with pytest.raises(KeyError):
        df.loc[text]


@pytest.mark.parametrize("read", [lambda d: d.loc["2024-02":], lambda d: d.loc[["2024-02"]],
                                  lambda d: d.loc["2024-02", "i"], lambda d: d.at["2024-02", "i"]])
def test_period_is_only_a_plain_loc_key(read):
    # as a slice bound, in a list, in a pair or given to at, a year-month text is an ordinary
    # label, which the timestamp parser does not accept
    df, _, _ = make("naive")
    with pytest.raises(KeyError) as e:
        read(df)
    assert e.value.args[0] == 'invalid datetime label "2024-02"'


def test_period_on_an_unsorted_index_scans_every_row():
    days = list(pd.to_datetime(["2024-03-05", "2024-02-01", "2024-03-01", "2024-04-01"]))
    df = D({"x": [1.0, 2.0, 3.0, 4.0]}, index=days)
    ref = pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0]}, index=days)
    assert_same(df.loc["2024-03"], ref[ref.index.strftime("%Y-%m") == "2024-03"])


def test_period_midnight_in_a_zone_gap_is_no_period():
    # Asuncion skips 2023-10-01 00:00 (daylight time starts at midnight): neither September nor
    # October 2023 has both ends there, so those texts are ordinary labels (pandas still reads them
    # as periods). August is a period.
    stamps = pd.date_range("2023-08-30 12:00", periods=6, freq="D")
    df = D({"x": np.arange(6.0)}, index=list(stamps)).tz_localize("America/Asuncion")
    assert df.loc["2023-08"].get_column("x").to_list() == [0.0, 1.0]
    for text in ("2023-09", "2023-10"):
        with pytest.raises(KeyError):
            df.loc[text]


def test_text_labels_in_another_zone():
    df, ref, _ = make("zoned")
    for text in ["2024-02-01T05:00:00+00:00", "2024-02-01T05:00:00Z", "2024-02-01 14:00:00+09:00"]:
        assert_same(df.loc[text], ref.loc[text])
        assert df.at[text, "i"] == 40 - 10
    ts = pd.Timestamp("2024-02-01 05:00", tz="UTC")
    assert_same(df.loc[ts], ref.loc[ts])
    # pandas refuses bounds of two offsets ("Both dates must have the same UTC offset"); we read both as instants
    got = df.loc["2024-01-31T05:00:00Z":"2024-02-02"]
    assert_same(got, ref.loc["2024-01-31":"2024-02-02"])


def test_a_naive_text_reads_in_the_index_zone():
    df, ref, _ = make("zoned")
    assert df.loc["2024-02-01 00:00"].name.value == pd.Timestamp("2024-02-01", tz="America/New_York").value
    with pytest.raises(KeyError) as e:
        df.loc["2024-02-01 05:00"]  # 05:00 New York is no label
    assert e.value.args[0] == "label not found"


def test_duplicate_instant_label_gives_the_first_row_period_and_slice_give_both():
    t = list(pd.to_datetime(["2024-01-01", "2024-02-01", "2024-02-01", "2024-03-01"]))
    df = D({"x": [1.0, 2.0, 3.0, 4.0]}, index=t)
    assert df.loc["2024-02-01"].to_dict() == {"x": 2.0}
    assert df.loc["2024-02"].get_column("x").to_list() == [2.0, 3.0]
    assert df.loc["2024-02-01":"2024-02-01"].get_column("x").to_list() == [2.0, 3.0]


def test_differences_from_pandas_are_named():
    df, ref, L = make("str")
    # a loc slice step is ignored (pandas applies it)
    assert_same(df.loc["b":"e":2], ref.loc["b":"e"])
    # an intraday index: pandas reads a day text as that day's rows; here it is the midnight label
    hours = pd.date_range("2024-01-01", periods=48, freq="h")
    h = D({"x": np.arange(48.0)}, index=list(hours))
    assert type(h.loc["2024-01-02"]).__name__ == "Row"
    assert type(pd.DataFrame({"x": np.arange(48.0)}, index=hours).loc["2024-01-02"]) is pd.DataFrame
    # ... and as a slice stop it is that midnight, where pandas takes the whole day
    assert len(h.loc["2024-01-01":"2024-01-02"]) == 25
    assert len(pd.DataFrame({"x": np.arange(48.0)}, index=hours).loc["2024-01-01":"2024-01-02"]) == 48
    # a datetime cell is a naive tarvo Timestamp, a row label a Timestamp in the index zone
    assert df.iloc[0, 0] == np.float64(1.5)
    # pandas' message is capitalised ("Boolean index has wrong length")
    with pytest.raises(IndexError) as e:
        df.loc[[True, False]]
    assert e.value.args[0] == "boolean index has wrong length: 2 instead of 6"


def test_result_shapes_by_key_shape():
    df, _, L = make("str")
    assert isinstance(df.loc["c", "f"], np.float64)
    assert type(df.loc["c", ["f"]]).__name__ == "Row"
    assert type(df.loc[["c"], "f"]) is tn.Series and df.loc[["c"], "f"].name == "f"
    assert type(df.loc[["c"], ["f"]]) is D
    assert isinstance(df.iloc[2, 0], np.float64)
    assert type(df.iloc[2, [0]]).__name__ == "Row"
    assert type(df.iloc[[2], 0]) is tn.Series
    assert type(df.iloc[[2], [0]]) is D
    assert type(df.loc["c"]).__name__ == "Row" and type(df.loc[["c"]]) is D


def test_cells_are_numpy_scalars_and_missing_cells_are_na():
    df = D({"f": [np.nan], "f32": (np.array([1.5], dtype=np.float32)), "i": ([1], [True], "int64"),
            "i32": ([1], [True], "int32"), "b": ([True], [True], "bool"), "s": (["x"], [True], "str"),
            "t2": [pd.Timestamp("2024-01-01")]})
    assert isinstance(df.iat[0, 0], np.float64) and math.isnan(df.iat[0, 0])
    assert isinstance(df.iat[0, 1], np.float32)
    for c in ("i", "i32", "b", "s"):
        assert df.at[0, c] is tn.NA
    assert D({"t": [pd.Timestamp("2024-01-01"), None]}).iat[1, 0] is tn.NA
    t2 = df.at[0, "t2"]
    assert type(t2).__name__ == "Timestamp" and t2.tz is None and t2.value == pd.Timestamp("2024-01-01").value


def test_iloc_true_reads_row_one_and_bool_keys_of_the_right_length_are_masks():
    df, ref, _ = make("int")
    assert df.iloc[True].name == 200
    assert df.iloc[np.int16(-6)].name == 100
    one = D({"x": [1.0]})
    assert one.iloc[[True]].get_column("x").to_list() == [1.0]
    assert one.loc[[False]].shape == (0, 1)


def test_windowed_frame_sees_its_visible_rows_only():
    df = D({"x": np.arange(10.0), "y": np.arange(10) * 10}, window=3, max_lookback=7)
    assert df.iloc[0].name == 7 and df.iloc[-1].name == 9 and df.iat[0, 0] == 7.0
    with pytest.raises(IndexError) as e:
        df.iloc[3]
    assert e.value.args[0] == "index out of range"
    for key in (0, [0, 7]):
        with pytest.raises(KeyError) as e:
            df.loc[key]
        assert e.value.args[0] == "label not found"
    with pytest.raises(KeyError):
        df.at[6, "x"]
    assert df.at[8, "y"] == 80 and df.loc[8, "x"] == 8.0
    assert df.loc[:].index.tolist() == [7, 8, 9] and df.loc[5:8].index.tolist() == [7, 8]
    assert df.iloc[::-1].index.tolist() == [9, 8, 7] and df.iloc[1:].index.tolist() == [8, 9]
    assert df.loc[[True, False, True]].index.tolist() == [7, 9]
    assert df.iloc[:, 1].to_list() == [70, 80, 90] and df.loc[:, "y"].index.tolist() == [7, 8, 9]
    with pytest.raises(IndexError):
        df.iloc[[True] * 10]
    # frames read from a windowed frame are unbounded
    assert df.iloc[0:2]._physical_height == 2


def test_windowed_datetime_frame_period_and_slice():
    days = pd.date_range("2024-01-01", periods=60, freq="D")
    df = D({"x": np.arange(60.0)}, index=list(days), window=10, max_lookback=5)
    assert df.loc["2024-02"].get_column("x").to_list() == list(np.arange(50.0, 60.0))
    with pytest.raises(KeyError):
        df.loc["2024-01"]  # only the warm-up margin lies in January... and the visible rows start 2024-02-20
    assert df.loc["2024-01-01":"2024-02-21"].get_column("x").to_list() == [50.0, 51.0]


@pytest.mark.parametrize("attr, key, exc, msg", [
    ("loc", "zz", KeyError, "label not found"),
    ("loc", ["a", "zz"], KeyError, "label not found"),
    ("loc", ("zz", "f"), KeyError, "label not found"),
    ("loc", 3, KeyError, "label must be a string for a string index"),
    ("loc", ("a", "nope"), KeyError, 'column "nope" not found'),
    ("loc", ("a", ["f", "n\"o"]), KeyError, 'column "n\\"o" not found'),
    ("loc", ("a", slice("nope", None)), KeyError, 'column "nope" not found'),
    ("loc", ("a", slice(1, None)), TypeError, "argument 'key': expected str, got int"),
    ("loc", ("a", 3), TypeError, "loc column selector must be a name, name list, or name slice"),
    ("loc", ("a", ["f", 3]), TypeError, "loc column selector must be a name, name list, or name slice"),
    ("loc", [True, False], IndexError, "boolean index has wrong length: 2 instead of 6"),
    ("loc", np.array([True] * 7), IndexError, "boolean index has wrong length: 7 instead of 6"),
    ("loc", np.array([True] * 12)[::2], TypeError, "The given array is not contiguous"),
    ("iloc", 6, IndexError, "index out of range"),
    ("iloc", -7, IndexError, "index out of range"),
    ("iloc", 2**70, IndexError, "index out of range"),
    ("iloc", [0, 9], IndexError, "index out of range"),
    ("iloc", (0, 4), IndexError, "index out of range"),
    ("iloc", (9, 0), IndexError, "index out of range"),
    ("iloc", [True], IndexError, "boolean index has wrong length: 1 instead of 6"),
    ("iloc", "a", TypeError, "iloc row selector must be an int, slice, int list, or boolean mask"),
    ("iloc", 1.0, TypeError, "iloc row selector must be an int, slice, int list, or boolean mask"),
    ("iloc", [1, 1.5], TypeError, "iloc row selector must be an int, slice, int list, or boolean mask"),
    ("iloc", {1: 2}, TypeError, "iloc row selector must be an int, slice, int list, or boolean mask"),
    ("iloc", (0, "f"), TypeError, "iloc column selector must be an int, slice, or int list"),
    ("iloc", slice(None, None, 0), ValueError, "slice step cannot be zero"),
    ("at", "a", TypeError, "argument 'key': expected a (label, column) tuple, got str"),
    ("at", ("a", "f", "i"), TypeError, "argument 'key': expected a (label, column) tuple, got a tuple of 3 items"),
    ("at", ("a", 0), TypeError, "argument 'key': expected str, got int"),
    ("at", ("zz", "nope"), KeyError, "label not found"),
    ("at", ("a", "nope"), KeyError, 'column "nope" not found'),
    ("iat", (0,), TypeError, "argument 'key': expected a (row, column) tuple of ints, got a tuple of 1 items"),
    ("iat", (0, 1.0), TypeError, "argument 'key': expected int, got float"),
    ("iat", (6, 9), IndexError, "index out of range"),
    ("iat", (0, 4), IndexError, "index out of range"),
    ("iat", (0, -5), IndexError, "index out of range"),
])
def test_read_errors(attr, key, exc, msg):
    df, _, _ = make("str")
    with pytest.raises(exc) as e:
        getattr(df, attr)[key]
    assert e.value.args[0] == msg


@pytest.mark.parametrize("kind, key, exc, msg", [
    ("naive", "not a date", KeyError, 'invalid datetime label "not a date"'),
    ("naive", 1.5, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    ("naive", None, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    ("range", "x", KeyError, 'invalid datetime label "x"'),
    ("int", [100, 150], KeyError, "label not found"),
])
def test_label_conversion_errors(kind, key, exc, msg):
    df, _, _ = make(kind)
    with pytest.raises(exc) as e:
        df.loc[key]
    assert e.value.args[0] == msg


def test_empty_column_selection_keeps_the_rows():
    df, _, _ = make("str")
    for got in (df.loc[:, []], df.iloc[:, []], df.loc[:, "s":"f"], df.iloc[1:3, []]):
        assert got.columns == [] and len(got) == got.index.size
    assert df.loc[:, []].index.tolist() == list("abcdef")
    assert df.iloc[1:3, []].index.tolist() == ["b", "c"]
    row = df.loc["b", []]
    assert row.name == "b" and row.to_dict() == {}


@pytest.mark.skipif(not hasattr(D, "alias"), reason="alias() is not built yet")
def test_alias_works_wherever_a_name_does():
    df, _, _ = make("str")
    df.alias("fast", "f")
    assert df.loc["a", "fast"] == 1.5 and df.at["a", "fast"] == 1.5
    assert df.loc[:, "fast":"b"].columns == ["f", "i", "b"]
    assert df.loc[["a"], ["fast"]].columns == ["f"]


def test_results_are_snapshots():
    df, _, _ = make("range")
    part = df.loc[1:3]
    col = df.iloc[:, 0]
    row = df.iloc[1]
    df.iat[1, 0] = 99.0
    df.loc[2, "f"] = 98.0
    assert part.get_column("f").to_list()[1] == 3.5 and col.to_list()[2] == 3.5
    assert math.isnan(row.to_dict()["f"])
    part.iat[0, 0] = -1.0
    assert df.iat[1, 0] == 99.0


def test_indexer_objects_follow_their_frame():
    df, _, _ = make("range")
    loc, iat = df.loc, df.iat
    df["f"] = [0.0] * 6
    assert iat[0, 0] == 0.0 and loc[0, "f"] == 0.0
    assert df.loc is not df.loc


@pytest.mark.parametrize("attr", ["loc", "iloc", "at", "iat"])
def test_stale_frame_refuses_every_indexer(hostext, attr):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    key = {"loc": 0, "iloc": 0, "at": (0, "close"), "iat": (0, 0)}[attr]
    with pytest.raises(ValueError) as e:
        getattr(df, attr)[key]
    assert e.value.args[0] == STALE
    # loc and iloc test the frame before the key; at and iat convert the key first
    if attr in ("loc", "iloc"):
        with pytest.raises(ValueError, match="stale computed"):
            getattr(df, attr)[object()]
    else:
        with pytest.raises(TypeError):
            getattr(df, attr)[object()]
    with pytest.raises(ValueError, match="stale computed"):
        getattr(df, attr)[key] = 1.0


def test_a_frame_held_for_writing_refuses_reads(hostext):
    F = hostext.frame_class()
    df = F({"x": [1.0, 2.0]})
    for read in (lambda d: d.loc[0], lambda d: d.iat[0, 0]):
        with pytest.raises(RuntimeError, match="Already mutably borrowed"):
            hostext.hold(df, read)
