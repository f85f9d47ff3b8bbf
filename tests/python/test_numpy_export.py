"""Columns and indexes out to NumPy: the dtype of each export, what a missing
value becomes, the integer refusal, na_value, the array protocol, and that
every export is a fresh array of its own."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAT = np.iinfo(np.int64).min
INT_REFUSED = ("cannot convert a column with missing values to integer NumPy dtype '{}' (an NA has no integer "
               "representation) \u2014 pass na_value=, or use a float dtype")


def series(values, **kw):
    return D({"s": values}, **kw)["s"]


def same_objects(got, expected):
    assert got.dtype == object and len(got) == len(expected)
    for g, e in zip(got, expected):
        if isinstance(e, float) and np.isnan(e):
            assert isinstance(g, float) and np.isnan(g)
        else:
            assert g is e or (g == e and type(g) is type(e))


@pytest.mark.parametrize("values, np_dtype", [
    ([1.5, np.nan, -0.0], np.float64),
    (np.array([1.5, np.nan], dtype=np.float32), np.float32),
    ([1, -(2**63), 2**63 - 1], np.int64),
    (np.array([1, -(2**31)], dtype=np.int32), np.int32),
    ([True, False], np.bool_),
    (np.array([0, NAT, 5], dtype="datetime64[ns]"), "datetime64[ns]"),
])
def test_native_exports_against_numpy(values, np_dtype):
    expected = np.asarray(values, dtype=np_dtype)
    got = series(values).to_numpy()
    assert got.dtype == np.dtype(np_dtype)
    np.testing.assert_array_equal(got, expected)
    assert got.flags.c_contiguous and got.flags.writeable and got.flags.owndata
    # pandas reads the same values from the same input
    np.testing.assert_array_equal(got, pd.Series(expected).to_numpy())


@pytest.mark.parametrize("values, np_dtype, expected", [
    ([1, None, 3], np.float64, [1.0, np.nan, 3.0]),
    (([2**53 + 1, 0], [False, True], "int64"), np.float64, [float(2**53 + 1), np.nan]),
    (([7, 0], [False, True], "int32"), np.float64, [7.0, np.nan]),
])
def test_ints_with_missing_rows_export_as_floats(values, np_dtype, expected):
    got = series(values).to_numpy()
    assert got.dtype == np_dtype
    np.testing.assert_array_equal(got, np.array(expected))


def test_bools_with_missing_rows_export_as_objects():
    same_objects(series([True, None, False]).to_numpy(), [True, float("nan"), False])


def test_strings_export_as_objects():
    same_objects(series(["a", None, "ü"]).to_numpy(), ["a", None, "ü"])
    assert series(["a", None]).to_numpy(na_value="?").tolist() == ["a", "?"]


@pytest.mark.parametrize("values, np_dtype", [
    ([], np.float64), (np.array([], dtype=np.int32), np.int32), ([], np.float64),
    (np.array([], dtype="datetime64[ns]"), "datetime64[ns]"), (np.array([], dtype=bool), np.bool_),
])
def test_empty_exports(values, np_dtype):
    got = series(values).to_numpy()
    assert got.shape == (0,) and got.dtype == np.dtype(np_dtype)


def test_empty_str_column_exports_an_empty_object_array():
    got = D({"s": ["x"]})["s"]
    empty = D({"s": ([], [], "str")})["s"]
    assert empty.to_numpy().dtype == object and empty.to_numpy().shape == (0,) and got.dtype == "str"


def test_integer_dtype_over_missing_values():
    s = series([1, None, 2**62 + 1])
    with pytest.raises(ValueError) as e:
        s.to_numpy(dtype="int64")
    assert str(e.value) == INT_REFUSED.format("int64")
    with pytest.raises(ValueError, match="integer NumPy dtype 'u1'"):
        s.to_numpy(dtype="u1")
    got = s.to_numpy(dtype="int64", na_value=-1)
    assert got.dtype == np.int64 and got.tolist() == [1, -1, 2**62 + 1]  # exact beyond 2^53
    assert s.to_numpy(na_value=0).tolist() == [1.0, 0.0, float(2**62 + 1)]  # stays float64
    assert s.to_numpy(dtype="float32").dtype == np.float32


def test_datetime_dtypes():
    s = series(np.array([5, NAT], dtype="datetime64[ns]"))
    with pytest.raises(ValueError, match="integer NumPy dtype 'int64'"):
        s.to_numpy(dtype="int64")
    assert series(np.array([5, 6], dtype="datetime64[ns]")).to_numpy(dtype="int64").tolist() == [5, 6]
    filled = s.to_numpy(dtype="int64", na_value=np.datetime64(0, "ns"))
    assert filled.tolist() == [5, 0]


def test_bool_dtype_over_missing_values_is_numpys_call():
    got = series([True, None]).to_numpy(dtype="bool")
    assert got.dtype == np.bool_ and got[0]


def test_na_value_without_missing_rows_changes_nothing():
    s = series([1, 2])
    assert s.to_numpy(na_value=-1).dtype == np.int64
    assert s.to_numpy(dtype="float64", na_value=-1).tolist() == [1.0, 2.0]


@pytest.mark.parametrize("call, exc", [
    (lambda s: s.to_numpy(dtype="nonsense"), TypeError),
    (lambda s: s.to_numpy(dtype=np.float32), TypeError),  # a str only
    (lambda s: series([1, None]).to_numpy(dtype="nonsense"), TypeError),
    (lambda s: series([1, None]).to_numpy(na_value="x", dtype="int64"), ValueError),
])
def test_numpy_errors_pass_through(call, exc):
    with pytest.raises(exc):
        call(series([1.0, 2.0]))


def test_dtype_must_be_a_str():
    with pytest.raises(TypeError) as e:
        series([1.0]).to_numpy(dtype=np.float32)
    assert str(e.value) == "argument 'dtype': expected str, got type"


def test_array_protocol():
    s = series([1.0, np.nan, 3.0])
    assert np.isnan(s).tolist() == [False, True, False]
    assert np.asarray(s, dtype=np.float32).dtype == np.float32
    assert np.array(s, copy=True).tolist()[0] == 1.0
    with pytest.raises(ValueError) as e:
        np.asarray(series([]), copy=False)
    assert str(e.value) == ("tarvo cannot return a zero-copy NumPy array (to_numpy copies); pass copy=True/None, or "
                            "use __dlpack__ / to_arrow for a borrowed view")
    with pytest.raises(ValueError, match="integer NumPy dtype 'int64'"):
        np.asarray(series([1, None]), dtype=np.int64)
    with pytest.raises(TypeError, match="argument 'copy': expected bool, got int"):
        s.__array__(copy=1)


@pytest.mark.parametrize("labels, expected", [
    (None, np.arange(3, dtype=np.int64)),
    ([7, -1, 2**62], np.array([7, -1, 2**62], dtype=np.int64)),
    (["a", "b", "ü"], np.array(["a", "b", "ü"], dtype=object)),
    (np.array([0, 10**9, NAT], dtype="datetime64[ns]"), np.array([0, 10**9, NAT], dtype="datetime64[ns]")),
])
def test_index_exports(labels, expected):
    df = D({"x": [1.0, 2.0, 3.0]}, index=labels)
    for got in (df.index, df["x"].index):
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected)


def test_an_aware_index_exports_its_utc_instants():
    labels = np.array(["2021-06-01T12:00"], dtype="datetime64[ns]")
    df = D({"x": [1.0]}, index=labels).tz_localize("Asia/Tokyo")
    ref = pd.DataFrame({"x": [1.0]}, index=pd.DatetimeIndex(labels).tz_localize("Asia/Tokyo"))
    np.testing.assert_array_equal(df.index.view(np.int64), ref.index.as_unit("ns").asi8)


def test_exports_never_share_memory_with_the_frame():
    src = np.arange(5.0)
    df = D({"x": src})
    a = df["x"].to_numpy()
    b = df["x"].to_numpy()
    assert not np.shares_memory(a, b)
    a[:] = -1
    np.testing.assert_array_equal(df["x"].to_numpy(), src)
    np.testing.assert_array_equal(b, src)


@pytest.mark.parametrize("values", [
    [1.5, np.nan], [1, None, 3], [True, None], ["a", None], np.array([0, NAT], dtype="datetime64[ns]"), [],
])
def test_round_trip(values):
    s = series(values)
    again = series(s.to_list()) if s.dtype != "datetime64[ns]" else series(s.to_numpy())
    assert again.dtype == s.dtype or len(s) == 0
    assert again.equals(s) or len(s) == 0
    assert series(s).equals(s)
