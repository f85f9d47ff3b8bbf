"""df == x and df != x against pandas on the same frames; the ordering
operators are refused; both operands must be fresh frames."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
INDEX_MSG = ("operands have different indexes; tarvo aligns by position, not by label — reindex or slice them "
             "to a common index first")
DAY = 86_400 * 10**9


def cells(df):
    return {c: df[c].to_list() for c in df.columns}


def pd_cells(pdf):
    return {c: pdf[c].tolist() for c in pdf.columns}


def data():
    return {
        "f": [1.5, math.nan, -2.0, 0.0],
        "g": [1.0, 2.0, math.nan, 1.0],
        "s": ["a", "b", "a", "c"],
        "t": np.array([0, "NaT", DAY, DAY], dtype="datetime64[ns]"),
        "b": [True, False, True, True],
    }


@pytest.mark.parametrize("op", ["==", "!="])
def test_frame_against_itself_and_a_copy_like_pandas(op):
    df, pdf = D(data()), pd.DataFrame(data())
    for other, pother in ((df, pdf), (D(data()), pd.DataFrame(data()))):
        got = eval(f"df {op} other")
        want = eval(f"pdf {op} pother")
        assert got.columns == df.columns and all(str(got[c].dtype) == "bool" for c in got.columns)
        assert cells(got) == pd_cells(want)


def test_frames_with_different_values():
    a = {"x": [1.0, 2.0, math.nan], "y": [1, 2, 3]}
    b = {"x": [1.0, 3.0, math.nan], "y": [1, 0, 3]}
    assert cells(D(a) == D(b)) == pd_cells(pd.DataFrame(a) == pd.DataFrame(b))
    assert cells(D(a) != D(b)) == pd_cells(pd.DataFrame(a) != pd.DataFrame(b))


def test_missing_int_cells_compare_false_and_not_equal_true():
    # pandas' nullable Int64 answers <NA> here; tarvo comparisons never give a missing cell.
    df = D({"i": [1, None, 3]})
    assert cells(df == df) == {"i": [True, False, True]}
    assert cells(df != df) == {"i": [False, True, False]}


@pytest.mark.parametrize("value", [1.0, 0, -2, True, 1.5])
def test_scalar_against_numeric_frame_like_pandas(value):
    d = {"f": [1.5, math.nan, -2.0, 0.0, 1.0], "i": [1, 0, -2, 5, 1], "b": [True, False, True, False, True]}
    df, pdf = D(d), pd.DataFrame(d)
    assert cells(df == value) == pd_cells(pdf == value)
    assert cells(df != value) == pd_cells(pdf != value)


def test_scalar_against_str_and_datetime_columns():
    d = {"s": ["a", None, "b"], "t": np.array([0, "NaT", DAY], dtype="datetime64[ns]")}
    df = D(d)
    assert cells(D({"s": d["s"]}) == "a") == {"s": [True, False, False]}
    assert cells(D({"s": d["s"]}) != "a") == {"s": [False, True, True]}
    got = D({"t": d["t"]}) == tn.Timestamp("1970-01-02")
    assert cells(got) == {"t": [False, False, True]}
    assert df.shape == (3, 2)


@pytest.mark.parametrize("frame, operand, exc, msg", [
    ({"f": [1.0], "s": ["a"]}, 1.0, TypeError, "cannot compare a str column with a non-string scalar"),
    ({"f": [1.0]}, "a", TypeError, "unsupported operand for a comparison"),
    ({"f": [1.0]}, object(), TypeError, "unsupported operand for a comparison"),
])
def test_scalar_that_does_not_suit_a_column(frame, operand, exc, msg):
    with pytest.raises(exc) as e:
        D(frame) == operand
    assert str(e.value) == msg


def test_a_series_operand_is_a_scalar_and_refused():
    df = D({"f": [1.0, 2.0]})
    with pytest.raises(TypeError, match="unsupported operand for a comparison"):
        df == df["f"]


@pytest.mark.parametrize("left, right, msg", [
    ({"a": [1.0], "b": [2.0]}, {"b": [2.0], "a": [1.0]}, "cannot compare DataFrames with different columns"),
    ({"a": [1.0]}, {"a": [1.0], "b": [2.0]}, "cannot compare DataFrames with different columns"),
    ({"a": [1.0]}, {"c": [1.0]}, "cannot compare DataFrames with different columns"),
])
def test_frames_with_other_columns(left, right, msg):
    with pytest.raises(ValueError) as e:
        D(left) == D(right)
    assert str(e.value) == msg


@pytest.mark.parametrize("right", [
    D({"a": [1.0, 2.0]}, index=[0, 1]),   # int labels against a range: no alignment by value
    D({"a": [1.0, 2.0]}, index=[5, 6]),
    D({"a": [1.0, 2.0, 3.0]}),
])
def test_frames_with_other_indexes(right):
    with pytest.raises(ValueError) as e:
        D({"a": [1.0, 2.0]}) != right
    assert str(e.value) == INDEX_MSG


def test_column_dtypes_that_do_not_compare():
    with pytest.raises(TypeError, match="cannot compare a str column with a float64 column"):
        D({"a": ["x"]}) == D({"a": [1.0]})


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_ordering_is_refused_by_python(op):
    df = D({"a": [1.0]})
    for other in (1, df):
        with pytest.raises(TypeError, match="not supported"):
            eval(f"df {op} other")


def test_reflected_scalar_comparison_uses_the_frame():
    df = D({"a": [1.0, 2.0]})
    assert cells(1.0 == df) == {"a": [True, False]}
    assert cells(1.0 != df) == {"a": [False, True]}


def test_windowed_frame_compares_its_visible_rows():
    labels = np.arange(6, dtype="int64") * DAY
    win = D({"a": np.arange(6.0)}, index=labels.astype("datetime64[ns]"), window=3, max_lookback=1)
    same = D({"a": [3.0, 4.0, 9.0]}, index=labels[3:].astype("datetime64[ns]"))
    got = win == same
    assert len(got) == 3 and cells(got) == {"a": [True, True, False]}
    assert cells(same != win) == {"a": [False, False, True]}
    with pytest.raises(ValueError, match="different indexes"):
        win == D({"a": [3.0, 4.0, 5.0]})


def test_result_is_a_plain_unbounded_frame():
    df = D({"close": np.arange(5.0)}, window=2, max_lookback=1)
    df.alias("c", "close")
    got = df == 3.0
    assert cells(got) == {"close": [True, False]}
    assert got.ready and got._physical_height == 2
    assert "c" not in got  # no aliases


def test_a_frame_without_columns():
    got = D({"x": [1.0, 2.0]}, index=[1, 2])[[]] == 1
    assert got.shape == (2, 0) and got.index.tolist() == [1, 2]


def test_stale_frames_are_refused_on_either_side(hostext):
    F = hostext.frame_class()
    stale = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(stale, "ma")
    fresh = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    for a, b in ((stale, fresh), (fresh, stale), (stale, 1.0)):
        for op in ("==", "!="):
            with pytest.raises(ValueError) as e:
                eval(f"a {op} b")
            assert str(e.value) == STALE
    # frames have no order: Python refuses it, stale or not
    with pytest.raises(TypeError):
        stale < fresh
