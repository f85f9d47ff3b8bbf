"""copy(), equals(), get_column() and copy on write: snapshots never change
when their source changes."""
import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
NS = 10**9
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")


def test_copy_keeps_window_warmup_and_rows():
    df = D({"x": np.arange(10.0)}, window=3, max_lookback=4)
    c = df.copy()
    assert (len(c), c._physical_height, c.ready) == (3, 7, True)
    assert c.index.tolist() == df.index.tolist() and c.equals(df)
    short = D({"x": [1.0]}, window=3, max_lookback=4).copy()
    assert (len(short), short.ready) == (1, False)


def test_copy_of_a_stale_frame_is_stale(hostext):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(df, "ma")
    c = df.copy()
    for frame in (df, c):
        with pytest.raises(ValueError) as e:
            frame.equals(frame)
        assert str(e.value) == STALE
    # the guard runs on the receiver, then on the other frame
    fresh = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    for a, b in ((fresh, c), (c, fresh)):
        with pytest.raises(ValueError, match="stale computed"):
            a.equals(b)
    # reads that never apply the guard still answer
    assert c.shape == (2, 2) and c.get_column("ma").to_list() == [1.0, 1.5]


@pytest.mark.parametrize("left, right, equal", [
    (D({"a": [1.0, np.nan]}), D({"a": [1.0, np.nan]}), True),
    (D({"a": [1.0]}), D({"a": [1.0]}, index=[0]), True),  # range equals int64 0..n-1
    (D({"a": [1.0, 2.0]}), D({"a": [1.0, 2.0]}, index=[1, 0]), False),
    (D({"a": [1.0]}, index=["x"]), D({"a": [1.0]}, index=["x"]), True),
    (D({"a": [1.0]}, index=["x"]), D({"a": [1.0]}, index=[0]), False),
    (D({"a": [1.0]}), D({"b": [1.0]}), False),
    (D({"a": [1.0], "b": [2.0]}), D({"b": [2.0], "a": [1.0]}), False),
    (D({"a": [1.0]}), D({"a": [1]}), False),  # float64 and int64 with the same numbers
    (D({"a": [1, None]}), D({"a": [1, None]}), True),
    (D({"a": [1.0, 2.0]}), D({"a": [1.0]}), False),
    (D({}), D({}), True),
    (D({"x": np.arange(5.0)}, window=2, max_lookback=0), D({"x": [3.0, 4.0]}, index=[3, 4]), True),
    (D({"x": np.arange(5.0)}, window=2, max_lookback=0), D({"x": [3.0, 4.0]}), False),  # labels 0, 1
])
def test_equals(left, right, equal):
    assert left.equals(right) is equal
    assert right.equals(left) is equal
    assert left.equals(left)


def test_equals_ignores_zones_and_index_names():
    labels = np.array([0, NS], dtype="datetime64[ns]")
    naive = D({"a": [1.0, 2.0]}, index=labels)
    assert naive.equals(naive.tz_localize("UTC")._set_index_tz("Asia/Tokyo"))
    assert naive.tz_localize("UTC").equals(naive._set_index_tz("America/New_York"))


def test_equals_wants_a_frame():
    with pytest.raises(TypeError) as e:
        D({}).equals({})
    assert str(e.value) == "argument 'other': expected DataFrame, got dict"


def test_get_column():
    df = D({"x": np.arange(6.0)}, index=list("abcdef"), window=2, max_lookback=2)
    s = df.get_column("x")
    assert (s.name, s.to_list(), s.index.tolist()) == ("x", [4.0, 5.0], ["e", "f"])
    with pytest.raises(KeyError) as e:
        df.get_column("ma:5")  # nothing is computed
    assert e.value.args[0] == 'column "ma:5" not found'
    with pytest.raises(TypeError, match="argument 'key': expected str, got int"):
        df.get_column(0)


def test_snapshots_survive_writes_to_their_source():
    # A series of a frame and a copy of a frame share buffers until a write;
    # the export is a copy from the start.
    df = D({"x": [1.0, 2.0, 3.0], "s": ["a", "b", "c"]})
    s = df["x"]
    c = df.copy()
    exported = s.to_numpy()
    exported[:] = 0
    assert df["x"].to_list() == [1.0, 2.0, 3.0] and s.to_list() == [1.0, 2.0, 3.0]
    again = D(df)
    assert again.equals(c) and c.equals(df)


def test_copy_on_write_through_a_later_write(hostext):
    F = hostext.frame_class()
    df = F({"x": [1.0, 2.0, 3.0], "n": [1, 2, 3], "s": ["a", "b", "c"]}, index=[10, 20, 30])
    series, copy, built = df["x"], df.copy(), F(df)
    exported = df["n"].to_numpy()
    row = hostext.row_at(df, 1)
    for name, value in (("x", 9.5), ("n", 9), ("s", "z")):
        hostext.write_cell(df, name, 1, value)
    assert df["x"].to_list() == [1.0, 9.5, 3.0] and df["n"].to_list() == [1, 9, 3] and df["s"].to_list()[1] == "z"
    assert series.to_list() == [1.0, 2.0, 3.0]
    assert copy["x"].to_list() == [1.0, 2.0, 3.0] and copy["s"].to_list() == ["a", "b", "c"]
    assert built["n"].to_list() == [1, 2, 3]
    assert exported.tolist() == [1, 2, 3]
    assert row.to_dict() == {"x": 2.0, "n": 2, "s": "b"}
    # and writes to the copy never reach the source
    hostext.write_cell(copy, "x", 0, -1.0)
    assert df["x"].to_list()[0] == 1.0 and copy["x"].to_list()[0] == -1.0


def test_a_windowed_series_is_a_copy_of_the_visible_rows(hostext):
    F = hostext.frame_class()
    df = F({"x": np.arange(6.0)}, window=2, max_lookback=1)
    s = df["x"]
    hostext.write_cell(df, "x", 2, 100.0)  # the last physical row
    assert s.to_list() == [4.0, 5.0] and df["x"].to_list() == [4.0, 100.0]


def test_with_columns_builds_over_the_visible_rows(hostext):
    F = hostext.frame_class()
    df = F({"a": np.arange(5.0), "b": np.arange(5)}, index=list("vwxyz"), window=2, max_lookback=1)
    hostext.mark_stale(df, "a")
    flags = F({"p": [True, False], "q": [False, True]})
    out = hostext.with_columns(df, [flags["p"], flags["q"]])
    assert out.columns == ["a", "b"] and out.index.tolist() == ["y", "z"] and len(out) == 2
    assert out["a"].to_list() == [True, False] and out.equals(out)  # no records: never stale
    assert out._physical_height == 2 and out.ready
    with pytest.raises(ValueError, match='column "b" has length 3 but frame height is 2'):
        hostext.with_columns(df, [flags["p"], F({"x": [1, 2, 3]})["x"]])
    with pytest.raises(ValueError, match="1 names but 2 columns|2 names but 1 columns"):
        hostext.with_columns(df, [flags["p"]])
    assert hostext.with_columns(F({}), []).shape == (0, 0)


def test_rebuild_with_replaces_columns_in_place(hostext):
    F = hostext.frame_class()
    df = F({"a": np.arange(4.0), "b": np.arange(4)}, window=2, max_lookback=1)
    hostext.mark_stale(df, "a")
    other = F({"x": [9, 8, 7], "y": ["p", "q", "r"]})
    hostext.rebuild_with(df, [other["x"], other["y"]])
    assert df.columns == ["a", "b"] and df.dtypes == {"a": "int64", "b": "str"}
    assert (len(df), df._physical_height, df["a"].to_list()) == (2, 3, [8, 7])
    assert df.equals(df)  # the records are gone
    with pytest.raises(ValueError):
        hostext.rebuild_with(df, [other["x"]])
    assert df.dtypes == {"a": "int64", "b": "str"}  # unchanged by the failure
