"""nlargest / nsmallest, duplicated / drop_duplicates, value_counts and mode
of frames against pandas: the rows picked and their order, ties, missing
cells, signed zeros, windowed frames, the stale guard and the argument
errors."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")


def masked(values, dtype):
    return (np.array([0 if v is None else v for v in values], dtype=dtype), np.array([v is None for v in values]), dtype)


@pytest.mark.parametrize("method,n,labels", [
    ("nlargest", 2, [2, 0]), ("nsmallest", 3, [0, 3, 2]), ("nlargest", 0, []), ("nsmallest", 1, [0]),
])
def test_pick_rows_by_one_column(method, n, labels):
    x = [3.0, NAN, 5.0, 3.0]
    df = D({"x": x, "s": ["a", "b", "c", "d"]})
    got = getattr(df, method)(n, "x")
    assert list(got.index) == labels and got.columns == ["x", "s"]
    # pandas drops missing cells too, and keeps row order among ties
    want = getattr(pd.DataFrame({"x": x, "s": list("abcd")}), method)(n, "x")
    assert list(got.index) == list(want.index)


def test_missing_cells_never_enter():
    x = [3.0, NAN, 5.0, 3.0]
    df = D({"x": x})
    # pandas appends the NaN row once n exceeds the present values; tarvo leaves it out
    assert list(df.nlargest(10, "x").index) == [2, 0, 3]
    assert list(df.nsmallest(10, "x").index) == [0, 3, 2]


@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32"])
@pytest.mark.parametrize("method", ["nlargest", "nsmallest"])
def test_pick_rows_against_pandas_with_many_ties(dtype, method):
    rng = np.random.default_rng(4)
    v = rng.integers(-20, 20, 500).astype(dtype)
    df = D({"v": v, "pos": np.arange(500)})
    pdf = pd.DataFrame({"v": v, "pos": np.arange(500)})
    for n in (1, 7, 100, 499, 600):
        got = getattr(df, method)(n, "v")
        want = getattr(pdf, method)(n, "v", keep="first")
        # pandas orders ties by row for keep="first"
        assert got["pos"].to_numpy().tolist() == want["pos"].tolist(), n


def test_pick_rows_of_masked_and_bool_columns():
    df = D({"i": masked([4, None, 9, 4], "int64"), "b": [True, False, True, False]})
    assert list(df.nlargest(5, "i").index) == [2, 0, 3]
    assert list(df.nsmallest(2, "b").index) == [1, 3]


def test_pick_rows_errors():
    df = D({"x": [1.0, 2.0], "s": ["a", "b"], "t": np.array([1, 2], dtype="datetime64[ns]")})
    with pytest.raises(ValueError, match="^n must be >= 0$"):
        df.nlargest(-1, "x")
    with pytest.raises(KeyError, match='column "zz" not found'):
        df.nsmallest(1, "zz")
    for col, dtype in (("s", "str"), ("t", "datetime64[ns]")):
        with pytest.raises(TypeError, match=f"^a numeric operation is not supported on a {re_escape(dtype)} column$"):
            df.nlargest(1, col)
    with pytest.raises(TypeError):
        df.nlargest("1", "x")


def re_escape(text):
    import re
    return re.escape(text)


def test_pick_rows_of_a_windowed_frame_and_an_alias():
    df = D({"x": [9.0, 8.0, 1.0, 3.0, 2.0]}, window=3, max_lookback=1)
    assert list(df.nlargest(2, "x").index) == [3, 4]
    df.alias("y", "x")
    assert list(df.nsmallest(1, "y").index) == [2]


def rows_frame():
    return (D({"a": [1, 1, 1, 1], "b": ["a", "a", None, None]}),
            pd.DataFrame({"a": [1, 1, 1, 1], "b": pd.array(["a", "a", None, None], dtype="str")}))


@pytest.mark.parametrize("keep", ["first", "last"])
def test_duplicated_against_pandas(keep):
    df, pdf = rows_frame()
    got = df.duplicated(keep=keep)
    assert got.to_numpy().tolist() == pdf.duplicated(keep=keep).tolist()
    assert got.name is None and got.dtype == "bool" and list(got.index) == [0, 1, 2, 3]
    dropped = df.drop_duplicates(keep=keep)
    assert list(dropped.index) == list(pdf.drop_duplicates(keep=keep).index)


@pytest.mark.parametrize("n,width", [(50, 1), (3000, 3), (200_000, 2)])
@pytest.mark.parametrize("keep", ["first", "last"])
def test_duplicated_on_random_frames(n, width, keep):
    rng = np.random.default_rng(n + width)
    data = {"i": rng.integers(0, 30, n), "f": rng.integers(0, 3, n) * 0.5, "s": [f"k{v}" for v in rng.integers(0, 4, n)]}
    cols = list(data)[:width]
    data = {c: data[c] for c in cols}
    data_f = data.get("f")
    if data_f is not None:
        data_f[::11] = NAN
    df = D(data)
    pdf = pd.DataFrame(data)
    assert df.duplicated(keep=keep).to_numpy().tolist() == pdf.duplicated(keep=keep).tolist()
    assert df.drop_duplicates(keep=keep)["i"].to_numpy().tolist() == pdf.drop_duplicates(keep=keep)["i"].tolist()


def test_duplicated_cell_identity():
    # +0.0 and -0.0 are one value (as in pandas); every missing cell is one value
    z = D({"a": [0.0, -0.0], "b": [1, 1]})
    assert z.duplicated().to_numpy().tolist() == pd.DataFrame({"a": [0.0, -0.0], "b": [1, 1]}).duplicated().tolist()
    nat = D({"t": np.array(["NaT", "NaT", 5], dtype="datetime64[ns]"), "f": [NAN, NAN, NAN]})
    assert nat.duplicated().to_numpy().tolist() == [False, True, False]
    mixed = D({"i": masked([None, 0, None], "int64"), "b": masked([None, False, None], "bool")})
    assert mixed.duplicated().to_numpy().tolist() == [False, False, True]


def test_duplicated_of_a_windowed_frame_and_bad_keep():
    df = D({"a": [1.0, 2.0, 2.0, 3.0, 2.0]}, index=[10, 11, 12, 13, 14], window=3, max_lookback=1)
    got = df.duplicated()
    assert got.to_numpy().tolist() == [False, False, True] and list(got.index) == [12, 13, 14]
    assert got.name is None
    for bad in ("False", "middle"):
        with pytest.raises(ValueError, match=f"^keep must be 'first' or 'last', got \"{bad}\"$"):
            df.duplicated(keep=bad)
        with pytest.raises(ValueError):
            df.drop_duplicates(keep=bad)


def test_drop_duplicates_without_duplicates_keeps_every_row():
    df = D({"a": [3.0, 1.0, 2.0]}, index=["x", "y", "z"])
    got = df.drop_duplicates()
    assert list(got.index) == ["x", "y", "z"] and got["a"].to_numpy().tolist() == [3.0, 1.0, 2.0]
    ranged = D({"a": [3.0, 1.0]}).drop_duplicates()
    assert list(ranged.index) == [0, 1]


def test_frame_without_columns_marks_later_rows(hostext):
    df = hostext.columnless(hostext.frame_class()({"a": [1.0, 2.0, 3.0]}))
    assert df.duplicated().to_numpy().tolist() == [False, True, True]


def test_value_counts_of_a_one_column_frame():
    df = D({"k": np.array([3, 1, 3, 2, 3, 1], dtype="int64")})
    got = df.value_counts()
    want = df["k"].value_counts()
    assert got.equals(want) and got.to_numpy().tolist() == [3, 2, 1] and list(got.index) == [3, 1, 2]
    # pandas indexes frame counts by a MultiIndex of tuples; the counts agree
    pdv = pd.DataFrame({"k": [3, 1, 3, 2, 3, 1]}).value_counts()
    assert got.to_numpy().tolist() == pdv.tolist() and list(got.index) == [t[0] for t in pdv.index]
    text = D({"s": ["b", None, "a", "b"]})
    assert text.value_counts().to_numpy().tolist() == [2, 1]
    # the column's own refusal passes unchanged
    with pytest.raises(TypeError):
        D({"f": [1.0, 2.0]}).value_counts()


@pytest.mark.parametrize("frame", [{"a": [1, 2], "b": [3, 4]}, {}])
def test_value_counts_needs_one_column(hostext, frame):
    df = D(frame) if frame else hostext.columnless(hostext.frame_class()({"a": [1.0]}))
    with pytest.raises(TypeError, match=r"^DataFrame.value_counts needs a single column \(tarvo has no MultiIndex\); "
                                        r"use df\[col\].value_counts\(\)$"):
        df.value_counts()


def test_mode_first_mode_per_column():
    df = D({"a": [1, 2, 2, 1], "b": ["x", "y", "y", "z"], "f": [0.5, NAN, 0.5, 1.5],
            "t": np.array([5, 5, 7, 7], dtype="datetime64[ns]")}, index=[10, 11, 12, 13])
    got = df.mode()
    assert got.columns == ["a", "b", "f", "t"] and list(got.index) == [0]
    assert got.dtypes == df.dtypes
    assert got["a"].to_numpy().tolist() == [1] and got["b"].to_numpy().tolist() == ["y"]
    assert got["f"].to_numpy().tolist() == [0.5]
    assert got["t"].to_numpy().astype("int64").tolist() == [5]
    # pandas puts every mode in its own row (a: 1 and 2); tarvo keeps the first one only
    pdm = pd.DataFrame({"a": [1, 2, 2, 1], "b": ["x", "y", "y", "z"]}).mode()
    assert pdm["a"].tolist() == [1, 2] and pdm["b"].iloc[0] == "y"


def test_mode_pads_columns_without_a_mode():
    # a column without a present cell holds a missing cell, as pandas pads
    df = D({"f": [NAN, NAN], "i": [4, 4]})
    got = df.mode()
    assert got.shape == (1, 2) and math.isnan(got["f"].to_numpy()[0]) and got["i"].to_numpy().tolist() == [4]
    pdm = pd.DataFrame({"f": [NAN, NAN], "i": [4, 4]}).mode()
    assert pdm.shape == (1, 2) and math.isnan(pdm["f"].iloc[0])
    only = D({"f": [NAN, NAN]}).mode()
    assert only.shape == (0, 1) and only.columns == ["f"]
    masked_int = D({"i": masked([None, None], "int64"), "s": ["a", "a"]}).mode()
    assert masked_int.shape == (1, 2) and masked_int["i"].count() == 0 and masked_int.dtypes["i"] == "int64"


def test_value_counts_and_mode_of_a_windowed_frame():
    df = D({"k": [9, 9, 9, 1, 2, 2]}, window=3, max_lookback=1)
    assert df.value_counts().to_numpy().tolist() == [2, 1] and list(df.value_counts().index) == [2, 1]
    assert df.mode()["k"].to_numpy().tolist() == [2]


@pytest.mark.parametrize("read", [
    lambda df: df.value_counts(), lambda df: df.mode(),
    lambda df: df.nlargest(1, "close"), lambda df: df.nsmallest(1, "close"), lambda df: df.duplicated(),
    lambda df: df.drop_duplicates(),
])
def test_stale_frame_is_refused(hostext, read):
    # nsmallest, duplicated and drop_duplicates refuse a stale frame too: they
    # would read the placeholder cells of the appended rows as data
    df = hostext.frame_class()({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    with pytest.raises(ValueError) as e:
        read(df)
    assert str(e.value) == STALE


def test_docstrings_carry_the_signatures():
    for name, sig in [("nlargest", "nlargest($self, n, column)"), ("nsmallest", "nsmallest($self, n, column)"),
                      ("duplicated", "duplicated($self, keep=\"first\")"),
                      ("drop_duplicates", "drop_duplicates($self, keep=\"first\")"),
                      ("value_counts", "value_counts($self)"), ("mode", "mode($self)")]:
        assert getattr(D, name).__text_signature__ == sig[len(name):], name
