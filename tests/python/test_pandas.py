"""Frames to pandas and back, checked with pandas.testing: the array each
column kind becomes under both backends, the index with its zone and name,
every pandas column kind the import reads (and the ones it refuses), and
round trips in both directions over frames of every dtype with missing
values."""
import datetime
import gc

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAT = np.iinfo(np.int64).min
NS = 10**9
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
NOT_A_COLUMN = "column values must be a 1-D numeric array, a list of numbers, or a list of strings"


def dt(*ns):
    return np.array(ns, dtype="datetime64[ns]")


def masked(values, mask, dtype):
    return (values, mask, dtype)


# Every dtype, with a missing value in each column that can hold one.
ALL_KINDS = {
    "f": [1.5, np.nan, -0.0],
    "g": np.array([0.25, np.nan, 2.0], dtype=np.float32),
    "i": masked([2**53 + 1, 0, -3], [False, True, False], "int64"),
    "j": masked([7, 0, -8], [False, True, False], "int32"),
    "b": masked([True, False, False], [False, True, False], "bool"),
    "s": masked(["a", "", "\u00e9"], [False, True, False], "str"),
    "t": dt(NS, NAT, -5),
}


# ---- export ---------------------------------------------------------------------------

def test_numpy_backend_arrays():
    got = D(ALL_KINDS).to_pandas()
    expected = pd.DataFrame({
        "f": [1.5, np.nan, -0.0],
        "g": np.array([0.25, np.nan, 2.0], dtype=np.float32),
        "i": [float(2**53 + 1), np.nan, -3.0],
        "j": [7.0, np.nan, -8.0],
        "b": np.array([True, np.nan, False], dtype=object),
        "s": ["a", None, "\u00e9"],
        "t": dt(NS, NAT, -5),
    }, index=np.arange(3))
    pd.testing.assert_frame_equal(got, expected)
    assert type(got.index) is pd.Index and got.index.dtype == np.int64


def test_numpy_backend_keeps_native_dtypes_without_missing_values():
    data = {"i": [1, 2], "j": np.array([3, 4], dtype=np.int32), "b": [True, False]}
    got = D(data).to_pandas()
    assert got.dtypes.tolist() == [np.int64, np.int32, np.bool_]
    pd.testing.assert_frame_equal(got, pd.DataFrame(data))


def test_nullable_backend_arrays():
    got = D(ALL_KINDS).to_pandas(dtype_backend="numpy_nullable")
    expected = pd.DataFrame({
        "f": [1.5, np.nan, -0.0],
        "g": np.array([0.25, np.nan, 2.0], dtype=np.float32),
        "i": pd.array([2**53 + 1, None, -3], dtype="Int64"),
        "j": pd.array([7, None, -8], dtype="Int32"),
        "b": pd.array([True, None, False], dtype="boolean"),
        "s": pd.array(["a", None, "\u00e9"], dtype="str"),
        "t": dt(NS, NAT, -5),
    }, index=np.arange(3))
    pd.testing.assert_frame_equal(got, expected)
    # the values array holds the stored slot under the mask
    assert got["i"].array._data.tolist() == [2**53 + 1, 0, -3]
    assert got["i"].array._mask.tolist() == [False, True, False]


def test_nullable_backend_without_missing_values_still_masks():
    got = D({"i": [1, 2], "j": np.array([3, 4], dtype=np.int32), "b": [True, False]}).to_pandas("numpy_nullable")
    assert [str(d) for d in got.dtypes] == ["Int64", "Int32", "boolean"]
    assert not got.isna().any().any()


@pytest.mark.parametrize("zone, pandas_zone", [
    ("UTC", "UTC"),
    ("+05:30", datetime.timezone(datetime.timedelta(hours=5, minutes=30))),
    ("Europe/Berlin", "Europe/Berlin"),
])
def test_index_zone_and_name(zone, pandas_zone):
    instants = [NS * 3600 * 24 * 180, NS * 3600 * 24 * 181]
    p = pd.DataFrame({"x": [1.0, 2.0]}, index=pd.DatetimeIndex(dt(*instants), name="ts").tz_localize("UTC"))
    p.index = p.index.tz_convert(pandas_zone)
    df = D.from_pandas(p)
    assert df.tz == zone
    got = df.to_pandas()
    pd.testing.assert_frame_equal(got, p)
    assert got.index.asi8.tolist() == instants  # the same instants, shown in the zone


def test_naive_and_unnamed_indexes_stay_so():
    p = pd.DataFrame({"x": [1.0]}, index=pd.DatetimeIndex(dt(NS)))
    got = D.from_pandas(p).to_pandas()
    assert got.index.tz is None and got.index.name == "index"  # from_pandas names an unnamed index
    assert D({"x": [1.0]}).to_pandas().index.name is None


def test_string_and_int_indexes():
    p = pd.DataFrame({"x": [1.0, 2.0]}, index=pd.Index(["u", "v"], name="sym"))
    pd.testing.assert_frame_equal(D.from_pandas(p).to_pandas(), p)
    q = pd.DataFrame({"x": [1.0, 2.0]}, index=pd.Index([10, -20], name="id"))
    pd.testing.assert_frame_equal(D.from_pandas(q).to_pandas(), q)


def test_windowed_frames_export_the_visible_rows():
    df = D({"x": np.arange(6.0)}, window=2, max_lookback=1)
    got = df.to_pandas()
    # the constructor kept the last 3 rows (window + lookback); the visible 2 show their positions as labels
    pd.testing.assert_frame_equal(got, pd.DataFrame({"x": [4.0, 5.0]}, index=np.array([4, 5])))
    short = D({"x": [1.0]}, window=2, max_lookback=1)
    pd.testing.assert_frame_equal(short.to_pandas(), pd.DataFrame({"x": [1.0]}))


def test_duplicate_column_names_are_kept():
    pa = pytest.importorskip("pyarrow")
    df = D.from_arrow(pa.table([pa.array([1.0, 2.0]), pa.array([3, 4]), pa.array(["u", "v"])], names=["x", "x", "y"]))
    for backend in ("numpy", "numpy_nullable"):
        got = df.to_pandas(dtype_backend=backend)
        assert got.columns.tolist() == ["x", "x", "y"]
        assert got.iloc[:, 0].tolist() == [1.0, 2.0] and got.iloc[:, 1].tolist() == [3, 4]
    expected = pd.DataFrame([[1.0, 3, "u"], [2.0, 4, "v"]], columns=["x", "x", "y"]).astype({"y": "str"})
    expected.index = np.arange(2)
    pd.testing.assert_frame_equal(df.to_pandas(), expected)


def test_frame_without_columns_gives_the_index_only():
    got = D.from_pandas(pd.DataFrame(index=pd.Index([3, 4], name="k"))).to_pandas()
    pd.testing.assert_frame_equal(got, pd.DataFrame(index=pd.Index([3, 4], name="k")), check_column_type=False)


@pytest.mark.parametrize("backend", ["NUMPY", "pyarrow", "", "numpy\n"])
def test_unknown_backend(backend):
    with pytest.raises(ValueError) as e:
        D({"x": [1.0]}).to_pandas(dtype_backend=backend)
    quoted = '"' + backend.replace("\n", "\\n") + '"'
    assert str(e.value) == f"dtype_backend must be 'numpy' or 'numpy_nullable', got {quoted}"


def test_backend_must_be_text():
    for bad in (None, 1):
        with pytest.raises(TypeError, match="dtype_backend"):
            D({"x": [1.0]}).to_pandas(dtype_backend=bad)


def test_stale_frames_are_refused_before_the_backend(hostext):
    df = hostext.frame_class()({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(df, "ma")
    for backend in ("numpy", "bogus"):
        with pytest.raises(ValueError) as e:
            df.to_pandas(dtype_backend=backend)
        assert str(e.value) == STALE


def test_exports_share_no_memory_with_the_frame():
    df = D({"x": [1.0, 2.0], "n": [1, 2]})
    p = df.to_pandas()
    p.loc[0, "x"] = 99.0
    p.iloc[0, 1] = 99
    assert df["x"].to_list() == [1.0, 2.0] and df["n"].to_list() == [1, 2]


def test_columns_of_one_numpy_type_stay_apart_in_pandas():
    # Same-typed columns reach pandas as rows of one allocation: a write to one must not reach another.
    df = D({"a": [1.0, 2.0], "n": masked([5, 0], [False, True], "int64"), "b": [3.0, 4.0],
            "t": dt(1, 2), "u": dt(3, 4), "i": [7, 8], "k": [9, 10]})
    p = df.to_pandas()
    assert p.dtypes.tolist() == [np.float64, np.float64, np.float64, "datetime64[ns]", "datetime64[ns]",
                                 np.int64, np.int64]
    p.loc[1, "a"] = -1.0
    p.loc[0, "n"] = -2.0
    p.loc[0, "i"] = -3
    p.loc[0, "t"] = pd.Timestamp(0)
    assert p["b"].tolist() == [3.0, 4.0] and p["k"].tolist() == [9, 10] and p["u"].astype("int64").tolist() == [3, 4]
    assert p["n"].tolist()[0] == -2.0 and np.isnan(p["n"].tolist()[1])
    assert df["a"].to_list() == [1.0, 2.0] and df["n"].to_list() == [5, tn.NA] and df["i"].to_list() == [7, 8]


# ---- import ---------------------------------------------------------------------------

def column(p_series):
    df = D.from_pandas(pd.DataFrame({"c": p_series}))
    return df["c"]


@pytest.mark.parametrize("p_values, dtype, expected", [
    (pd.array([1, None, 3], dtype="Int64"), "int64", [1, tn.NA, 3]),
    (pd.array([1, None, -3], dtype="Int32"), "int32", [1, tn.NA, -3]),
    (pd.array([1, None, 200], dtype="UInt8"), "int64", [1, tn.NA, 200]),
    (pd.array([-1, None], dtype="Int16"), "int64", [-1, tn.NA]),
    (pd.array([True, None, False], dtype="boolean"), "bool", [True, tn.NA, False]),
    (pd.array(["x", None, ""], dtype="string"), "str", ["x", tn.NA, ""]),
    (pd.array(["x", None], dtype="str"), "str", ["x", tn.NA]),
    (pd.array([1.5, None], dtype="Float64"), "float64", [1.5, float("nan")]),
    (np.array([1.5, np.nan]), "float64", [1.5, float("nan")]),
    (np.array([1.5, np.nan], dtype=np.float32), "float32", [1.5, float("nan")]),
    (np.array([2**63 - 1, -2]), "int64", [2**63 - 1, -2]),
    (np.array([5, -6], dtype=np.int32), "int32", [5, -6]),
    (np.array([True, False]), "bool", [True, False]),
    (np.array(["a", "b"], dtype=object), "str", ["a", "b"]),
    (pd.Categorical(["u", "v", "u"]), "str", ["u", "v", "u"]),
    (pd.array([2**63 - 1, None, 0], dtype="UInt64"), "int64", [2**63 - 1, tn.NA, 0]),
    (np.array([2**63 - 1, 0], dtype=np.uint64), "int64", [2**63 - 1, 0]),
])
def test_column_kinds(p_values, dtype, expected):
    s = column(p_values)
    assert s.dtype == dtype
    got = s.to_list()
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert (g is e) or (g == e) or (isinstance(e, float) and np.isnan(g))


def test_datetime_columns_arrive_as_utc_instants():
    zoned = pd.Series(pd.DatetimeIndex(dt(NS, NAT)).tz_localize("UTC").tz_convert("Asia/Tokyo"))
    for values in (zoned, pd.Series(dt(NS, NAT)), pd.Series(dt(NS, NAT).astype("datetime64[us]"))):
        s = column(values)
        assert s.dtype == "datetime64[ns]" and s.to_numpy().astype("int64").tolist() == [NS, NAT]


@pytest.mark.parametrize("p_values", [
    np.array(["a", 1], dtype=object),
    np.array([{"k": 1}, None], dtype=object),
    pd.Categorical(["u", None]),
    pd.Categorical([1.5, "x"]),
])
def test_mixed_object_and_categorical_columns_are_refused(p_values):
    with pytest.raises(TypeError) as e:
        column(p_values)
    assert str(e.value) == NOT_A_COLUMN


# Where NumPy would only warn (complex to float) or a cast would round
# (uint64 beyond int64), the import refuses, naming the column.
@pytest.mark.parametrize("p_values, exc, message", [
    (np.array([1 + 2j, 3]), TypeError,
     'column "c": complex128 has no tarvo dtype (a cast to float64 would drop the imaginary part)'),
    (np.array([2j], dtype=np.complex64), TypeError,
     'column "c": complex64 has no tarvo dtype (a cast to float64 would drop the imaginary part)'),
    (pd.array([1, None, 2**64 - 1], dtype="UInt64"), OverflowError,
     'column "c": value 18446744073709551615 does not fit int64 (tarvo has no uint64)'),
    (pd.array([2**63, 5], dtype="UInt64"), OverflowError,
     'column "c": value 9223372036854775808 does not fit int64 (tarvo has no uint64)'),
    (np.array([1, 2**63 + 1], dtype=np.uint64), OverflowError,
     'column "c": value 9223372036854775809 does not fit int64 (tarvo has no uint64)'),
    (np.array([1 + 2j, 3], dtype=object), TypeError, NOT_A_COLUMN),
])
def test_values_no_column_holds_exactly_are_refused(p_values, exc, message):
    with pytest.raises(exc) as e:
        column(p_values)
    assert str(e.value) == message


def test_strided_columns_are_copied():
    # A frame pandas built from a 2-D array keeps each column as a strided view.
    block = np.arange(20.0).reshape(5, 4)
    p = pd.DataFrame(block, columns=list("abcd"), copy=False)
    assert not p["b"].to_numpy().flags.c_contiguous
    df = D.from_pandas(p)
    np.testing.assert_array_equal(df.to_numpy(), block)
    for dtype in (np.int64, np.int32, np.float32, np.bool_):
        q = pd.DataFrame(block.astype(dtype), columns=list("abcd"), copy=False)
        np.testing.assert_array_equal(D.from_pandas(q).to_numpy(), block.astype(dtype).astype(np.float64))
    stamps = pd.DataFrame(np.arange(6).reshape(3, 2).astype("datetime64[ns]"), columns=["u", "v"], copy=False)
    np.testing.assert_array_equal(D.from_pandas(stamps).to_numpy(), stamps.to_numpy())
    block[:] = -1  # nothing borrowed
    assert df["a"].to_list() == [0.0, 4.0, 8.0, 12.0, 16.0]


def test_strided_columns_beside_other_kinds():
    block = np.arange(10.0).reshape(5, 2)
    p = pd.DataFrame(block, columns=["a", "b"], copy=False)
    p["n"] = pd.array([1, None, 3, 4, 5], dtype="Int64")
    p["s"] = ["v", "w", "x", "y", "z"]
    p["c"] = np.arange(5, dtype=np.float32)
    assert not p["b"].to_numpy().flags.c_contiguous
    pd.testing.assert_frame_equal(D.from_pandas(p).to_pandas("numpy_nullable"), p, check_index_type="equiv")


def test_imported_columns_are_independent_of_pandas_and_of_each_other():
    # The imported arrays are copied into one block the new columns share; a write copies one column out.
    p = pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0], "i": [5, 6], "f": np.array([7, 8], dtype=np.float32),
                      "ok": [True, False]})
    df = D.from_pandas(p)
    borrowed = np.from_dlpack(df["b"])
    del p
    gc.collect()
    df.loc[0, "a"] = -1.0
    df.loc[1, "b"] = -2.0
    df.append({"a": 9.0, "b": 9.0, "i": 9, "f": 9.0, "ok": True})
    assert df["a"].to_list() == [-1.0, 2.0, 9.0] and df["b"].to_list() == [3.0, -2.0, 9.0]
    assert df["i"].to_list() == [5, 6, 9] and df["f"].to_list() == [7.0, 8.0, 9.0]
    assert df["ok"].to_list() == [True, False, True]
    del df
    gc.collect()
    assert borrowed.tolist() == [3.0, 4.0]  # the borrow keeps the shared block alive


def test_range_indexes_become_a_fresh_range():
    p = pd.DataFrame({"x": [1.0, 2.0]}, index=pd.RangeIndex(5, 9, 2, name="r"))
    df = D.from_pandas(p)
    assert df.index.tolist() == [0, 1] and df.to_pandas().index.name is None
    assert D.from_pandas(pd.DataFrame(index=pd.RangeIndex(3))).shape == (3, 0)


def test_unnamed_indexes_are_named_index():
    df = D.from_pandas(pd.DataFrame({"x": [1.0, 2.0]}, index=[7, 3]))
    assert df.index.tolist() == [7, 3]
    assert df.to_pandas().index.name == "index"


def test_non_str_labels_are_named_by_str():
    df = D.from_pandas(pd.DataFrame({0: [1.0], 2.5: [2.0], ("a", 1): [3.0]}))
    assert df.columns == ["0", "2.5", "('a', 1)"]


@pytest.mark.parametrize("p, message", [
    (pd.DataFrame([[1.0, 2.0]], columns=[0, "0"]),
     'from_pandas: more than one column is named "0"; tarvo column names are unique \u2014 rename the columns first'),
    (pd.DataFrame([[1.0, 2.0]], columns=["a", "a"]),
     'from_pandas: more than one column is named "a"; tarvo column names are unique \u2014 rename the columns first'),
    (pd.DataFrame({"index": [1.0]}, index=[10]),
     'from_pandas: column "index" has the name of the index (an unnamed index is named "index"); rename the column '
     'or the index first'),
    (pd.DataFrame({"k": [1.0]}, index=pd.Index([10], name="k")),
     'from_pandas: column "k" has the name of the index; rename the column or the index first'),
])
def test_colliding_names_are_refused(p, message):
    with pytest.raises(ValueError) as e:
        D.from_pandas(p)
    assert str(e.value) == message


def test_a_column_named_index_beside_a_range_index_is_just_a_column():
    df = D.from_pandas(pd.DataFrame({"index": [1.0, 2.0]}))
    assert df.columns == ["index"] and df.index.tolist() == [0, 1]


@pytest.mark.parametrize("index, exc, message", [
    (pd.Index([1.5, 2.5]), TypeError, "cannot use a float64 column as an index (only datetime / int64 / string)"),
    (pd.Index([1, 1]), ValueError,
     "cannot use a int64 column with duplicate labels as an index (label access assumes unique labels)"),
])
def test_indexes_the_frame_cannot_hold(index, exc, message):
    with pytest.raises(exc) as e:
        D.from_pandas(pd.DataFrame({"x": [1.0, 2.0]}, index=index))
    assert str(e.value) == message


def test_zone_objects_printed_as_utc_offsets():
    idx = pd.DatetimeIndex(dt(0, NS)).tz_localize(datetime.timezone(datetime.timedelta(hours=-3)))
    assert str(idx.tz) == "UTC-03:00"
    df = D.from_pandas(pd.DataFrame({"x": [1.0, 2.0]}, index=idx))
    assert df.tz == "-03:00"
    assert D.from_pandas(pd.DataFrame({"x": [1.0]}, index=pd.DatetimeIndex(dt(0), tz="UTC"))).tz == "UTC"


def test_objects_that_are_not_frames_fail_with_their_own_error():
    with pytest.raises(AttributeError):
        D.from_pandas(object())
    with pytest.raises(AttributeError):
        D.from_pandas(pd.Series([1.0]).to_frame().T.iloc[0])  # a Series has no `columns`


# ---- round trips ----------------------------------------------------------------------

TARVO_FRAMES = {
    "all kinds": (ALL_KINDS, {}),
    "datetime index in a zone": ({"f": [1.0, np.nan], "t": dt(NAT, 0)},
                                 {"index": pd.DatetimeIndex(dt(0, NS))}),
    "string index": ({"s": masked(["p", "q"], [True, False], "str"), "n": [1, 2]}, {"index": ["u", "v"]}),
    "empty": ({"f": np.array([]), "t": dt()}, {}),
}


@pytest.mark.parametrize("name", TARVO_FRAMES)
@pytest.mark.parametrize("backend", ["numpy", "numpy_nullable"])
def test_tarvo_to_pandas_and_back(name, backend):
    data, kw = TARVO_FRAMES[name]
    df = D(data, **kw)
    back = D.from_pandas(df.to_pandas(dtype_backend=backend))
    lossy = backend == "numpy" and any(c in data for c in ("i", "j", "b"))
    if lossy:
        # Known difference of the plain backend: an int or bool column with missing values reaches pandas
        # as float64 / object (NumPy has no integer NA) and comes back as float64.
        assert not back.equals(df)
        return
    assert back.equals(df)
    np.testing.assert_array_equal(back.index, df.index)
    assert back.tz == df.tz


def p_frames():
    utc = pd.DatetimeIndex(dt(0, NS, 2 * NS), name="ts").tz_localize("UTC").tz_convert("America/New_York")
    return {
        "numpy kinds": ("numpy", pd.DataFrame({
            "f": [1.5, np.nan, 3.0], "g": np.array([1, np.nan, 2], dtype=np.float32), "i": [1, 2, 3],
            "j": np.array([4, 5, 6], dtype=np.int32), "b": [True, False, True],
            "s": pd.array(["a", None, "c"], dtype="str"), "t": dt(NS, NAT, 0)})),
        "nullable kinds": ("numpy_nullable", pd.DataFrame({
            "i": pd.array([1, None, 3], dtype="Int64"), "j": pd.array([None, 5, 6], dtype="Int32"),
            "b": pd.array([True, None, False], dtype="boolean"), "s": pd.array(["a", None, ""], dtype="str"),
            "f": [np.nan, 0.5, 1.0], "t": dt(NAT, 1, 2)}, index=utc)),
        "string index": ("numpy", pd.DataFrame({"x": [1.0, np.nan]}, index=pd.Index(["a", "b"], name="k"))),
        "int index": ("numpy_nullable", pd.DataFrame({"x": pd.array([None, 2], dtype="Int64")},
                                                      index=pd.Index([5, -1], name="id"))),
        "no rows": ("numpy", pd.DataFrame({"x": np.array([], dtype=float), "t": dt()})),
    }


@pytest.mark.parametrize("name", list(p_frames()))
def test_pandas_to_tarvo_and_back(name):
    backend, p = p_frames()[name]
    pd.testing.assert_frame_equal(D.from_pandas(p).to_pandas(dtype_backend=backend), p)


def test_known_round_trip_differences():
    # The nullable "string" dtype comes back as pandas' default "str" dtype (NaN for missing).
    p = pd.DataFrame({"s": pd.array(["a", None], dtype="string")})
    got = D.from_pandas(p).to_pandas("numpy_nullable")
    assert str(got["s"].dtype) == "str" and got["s"].tolist()[0] == "a" and got["s"].isna().tolist() == [False, True]
    # Datetimes of another resolution come back in nanoseconds, same instants.
    q = pd.DataFrame({"t": dt(NS, 0).astype("datetime64[us]")})
    back = D.from_pandas(q).to_pandas()
    assert back["t"].dtype == "datetime64[ns]" and (back["t"] == q["t"]).all()


def test_large_frames_of_every_kind_round_trip():
    # Large enough for the copies to be spread over several threads; strided
    # columns beside contiguous ones.
    n = 400_000
    rng = np.random.default_rng(5)
    p = pd.DataFrame(rng.standard_normal((n, 3)), columns=["x", "y", "z"], copy=False)
    p["i"] = rng.integers(-10**12, 10**12, n)
    p["j"] = rng.integers(-5, 5, n).astype(np.int32)
    p["g"] = rng.standard_normal(n).astype(np.float32)
    p["b"] = rng.integers(0, 2, n).astype(bool)
    p["t"] = rng.integers(0, 2**62, n).view("datetime64[ns]")
    assert not p["y"].to_numpy().flags.c_contiguous
    for index in (pd.RangeIndex(n), pd.Index(np.arange(n)[::-1] * 3, name="k"),
                  pd.DatetimeIndex(np.arange(n).view("datetime64[ns]"), name="ts")):
        q = p.set_axis(index)
        back = D.from_pandas(q).to_pandas()
        pd.testing.assert_frame_equal(back.reset_index(drop=True), q.reset_index(drop=True))
        np.testing.assert_array_equal(back.index.to_numpy(), index.to_numpy())
