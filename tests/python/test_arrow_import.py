"""Frames and series in from Arrow streams and arrays (pyarrow and polars as
producers): the type map, nulls, slices, borrowed memory and its lifetime,
refusals, capsule checks and round trips."""
import ctypes
import datetime as dt
import decimal
import gc

import numpy as np
import pyarrow as pa
import pytest

import tarvo_native as tn

D = tn.DataFrame
S = type(D({"a": [1]})["a"])
PREFIX = "Arrow C-Data interface error: "
NS_2020 = 1577836800 * 10**9  # 2020-01-01T00:00:00Z


def ns_of(values):
    """A datetime series' values as epoch nanoseconds (None for NaT)."""
    arr = pa.array(values) if not isinstance(values, pa.Array) else values
    return arr.cast(pa.int64()).to_pylist()


def imported(arr):
    """(dtype, values as pyarrow reads them back, missing rows) of the imported series."""
    s = S.from_arrow(arr)
    back = pa.array(s)
    if s.dtype == "datetime64[ns]":
        values = ns_of(back)
    else:
        values = back.to_pylist()
    return s.dtype, values


NAN = float("nan")

# Arrow array -> (dtype, values read back through our own export)
TYPE_MAP = [
    (pa.nulls(3), "float64", [None, None, None]),
    (pa.array([True, None, False]), "bool", [True, None, False]),
    (pa.array([-128, None, 127], pa.int8()), "int64", [-128, None, 127]),
    (pa.array([-32768, None, 32767], pa.int16()), "int64", [-32768, None, 32767]),
    (pa.array([0, None, 255], pa.uint8()), "int64", [0, None, 255]),
    (pa.array([0, None, 65535], pa.uint16()), "int64", [0, None, 65535]),
    (pa.array([0, None, 2**32 - 1], pa.uint32()), "int64", [0, None, 2**32 - 1]),
    (pa.array([0, None, 2**63 - 1], pa.uint64()), "int64", [0, None, 2**63 - 1]),
    (pa.array([-(2**31), None, 2**31 - 1], pa.int32()), "int32", [-(2**31), None, 2**31 - 1]),
    (pa.array([-(2**63), None, 2**63 - 1], pa.int64()), "int64", [-(2**63), None, 2**63 - 1]),
    (pa.array([1.5, None, -0.0], pa.float32()), "float32", [1.5, None, -0.0]),
    (pa.array([1.5, None, 3.25]), "float64", [1.5, None, 3.25]),
    (pa.array([NS_2020, None], pa.timestamp("ns")), "datetime64[ns]", [NS_2020, None]),
    (pa.array([0, 1, None], pa.timestamp("s", tz="Europe/Berlin")), "datetime64[ns]", [0, 10**9, None]),
    (pa.array([1, None], pa.timestamp("ms", tz="UTC")), "datetime64[ns]", [10**6, None]),
    (pa.array([-1, None], pa.timestamp("us")), "datetime64[ns]", [-1000, None]),
    (pa.array([1, None, -1], pa.date32()), "datetime64[ns]", [86400 * 10**9, None, -86400 * 10**9]),
    (pa.array([1, None], pa.date64()), "datetime64[ns]", [10**6, None]),
    (pa.array(["a", None, "ünï", ""]), "str", ["a", None, "ünï", ""]),
    (pa.array(["a", None, "xyz"], pa.large_string()), "str", ["a", None, "xyz"]),
    (pa.array(["short", None, "a string longer than twelve bytes"], pa.string_view()), "str",
     ["short", None, "a string longer than twelve bytes"]),
    (pa.array(["b", "a", None, "b"]).dictionary_encode(), "str", ["b", "a", None, "b"]),
    (pa.DictionaryArray.from_arrays(pa.array([1, None, 0], pa.int8()), pa.array([10.5, 20.5])), "float64",
     [20.5, None, 10.5]),
    (pa.array([decimal.Decimal("123.45"), None, decimal.Decimal("-0.01")], pa.decimal128(10, 2)), "float64",
     [123.45, None, -0.01]),
    (pa.array([decimal.Decimal("1.5"), None], pa.decimal256(40, 1)), "float64", [1.5, None]),
]


@pytest.mark.parametrize("arr, dtype, values", TYPE_MAP, ids=[str(c[0].type) for c in TYPE_MAP])
def test_type_map(arr, dtype, values):
    assert imported(arr) == (dtype, values)
    # The same array inside a stream.
    df = D.from_arrow(pa.table({"c": arr}))
    assert df.dtypes == {"c": dtype} and df.shape == (len(arr), 1)


@pytest.mark.parametrize("arr, dtype, values", TYPE_MAP, ids=[str(c[0].type) for c in TYPE_MAP])
def test_slices_with_offsets(arr, dtype, values):
    for start, stop in [(1, len(arr)), (1, 2), (len(arr), len(arr))]:
        assert imported(arr.slice(start, stop - start)) == (dtype, values[start:stop])


def test_decimal_negative_scale_and_precision_play_no_part():
    arr = pa.Array.from_buffers(pa.decimal128(5, -1), 1, [None, pa.py_buffer((5).to_bytes(16, "little"))])
    assert imported(arr) == ("float64", [50.0])


def test_float_nan_and_null_both_read_missing():
    s = S.from_arrow(pa.array([NAN, None, 1.0]))
    assert np.isnan(s.to_numpy()[:2]).all()


def test_a_stored_minimum_int64_timestamp_is_nat():
    s = S.from_arrow(pa.array([-(2**63), 5], pa.timestamp("ns")))
    assert ns_of(pa.array(s)) == [None, 5]


REFUSED = [
    (pa.array([1.0], pa.float16()), "Float16"),
    (pa.array([1], pa.time32("s")), "Time32(Second)"),
    (pa.array([1], pa.time64("ns")), "Time64(Nanosecond)"),
    (pa.array([1], pa.duration("s")), "Duration(Second)"),
    (pa.array([pa.MonthDayNano([1, 2, 3])], pa.month_day_nano_interval()), "Interval(MonthDayNano)"),
    (pa.array([b"x"]), "Binary"),
    (pa.array([b"x"], pa.binary(1)), "FixedSizeBinary(1)"),
    (pa.array([b"x"], pa.large_binary()), "LargeBinary"),
    (pa.array([b"x"], pa.binary_view()), "BinaryView"),
    (pa.array([[1]]), 'List(Field { name: "item", data_type: Int64, nullable: true })'),
    (pa.array([[1]], pa.large_list(pa.int64())), 'LargeList(Field { name: "item", data_type: Int64, nullable: true })'),
    (pa.array([[1]], pa.list_(pa.int64(), 1)),
     'FixedSizeList(Field { name: "item", data_type: Int64, nullable: true }, 1)'),
    (pa.array([[1]], pa.list_view(pa.int64())), 'ListView(Field { name: "item", data_type: Int64, nullable: true })'),
    (pa.array([[1]], pa.large_list_view(pa.int64())),
     'LargeListView(Field { name: "item", data_type: Int64, nullable: true })'),
    (pa.array([{"x": 1}]), 'Struct([Field { name: "x", data_type: Int64, nullable: true }])'),
    (pa.UnionArray.from_sparse(pa.array([0], pa.int8()), [pa.array([1])]),
     'Union([(0, Field { name: "0", data_type: Int64, nullable: true })], Sparse)'),
    (pa.array([[("k", 1)]], pa.map_(pa.string(), pa.int64())), None),
    (pa.RunEndEncodedArray.from_arrays([1], [5]), None),
    (pa.array([b"x"]).dictionary_encode(), "Binary"),  # refused under the value type's name
    (pa.array([1], pa.decimal32(5, 2)), "Decimal32(5, 2)"),
]


@pytest.mark.parametrize("arr, name", REFUSED, ids=[str(c[0].type) for c in REFUSED])
def test_types_without_a_column_dtype_are_refused_by_name(arr, name):
    with pytest.raises(ValueError) as e:
        S.from_arrow(arr)
    msg = str(e.value)
    if name is not None:
        assert msg == f"{PREFIX}Not yet implemented: tarvo cannot import an Arrow {name} column"
    else:
        assert msg.startswith(f"{PREFIX}Not yet implemented: tarvo cannot import an Arrow ")
    # One refused column fails the whole frame.
    with pytest.raises(ValueError) as e2:
        D.from_arrow(pa.table({"ok": pa.array([1.0] * len(arr)), "bad": arr}))
    assert str(e2.value) == msg


UINT64_TOO_BIG = (PREFIX + "Invalid argument error: Arrow UInt64 value 18446744073709551615 exceeds i64::MAX; "
                  "tarvo has no unsigned 64-bit column dtype \u2014 narrow it upstream first")


def test_uint64_beyond_int64_is_refused_unless_null():
    with pytest.raises(ValueError) as e:
        S.from_arrow(pa.array([1, None, 2**64 - 1], pa.uint64()))
    assert str(e.value) == UINT64_TOO_BIG
    # The same value under a null bit imports, the row missing.
    values = pa.array([1, 2**64 - 1], pa.uint64())
    arr = pa.Array.from_buffers(pa.uint64(), 2, [pa.array([True, False]).buffers()[1], values.buffers()[1]])
    assert imported(arr) == ("int64", [1, None])


@pytest.mark.parametrize("arr, value", [
    (pa.array([9223372037], pa.timestamp("s")), 9223372037),
    (pa.array([-9223372037], pa.timestamp("s", tz="UTC")), -9223372037),
    (pa.array([200000], pa.date32()), 200000),
    (pa.array([2**62], pa.date64()), 2**62),
])
def test_dates_and_timestamps_beyond_the_ns_range_are_refused(arr, value):
    with pytest.raises(ValueError) as e:
        S.from_arrow(arr)
    assert str(e.value).startswith(PREFIX + "Invalid argument error: ")
    assert str(value) in str(e.value) and "datetime64[ns] range" in str(e.value)


def test_timestamps_at_the_range_edges_import():
    edge = [9223372036, -9223372036]
    assert imported(pa.array(edge, pa.timestamp("s"))) == ("datetime64[ns]", [v * 10**9 for v in edge])


# --- borrowing ---------------------------------------------------------------------

def test_borrowed_where_layouts_agree_copied_otherwise(hostext):
    HS = type(hostext.frame_class()({"a": [1]})["a"])
    cases = [
        (pa.array([1, 2, 3]), True),
        (pa.array([1, None, 3]), True),  # ints borrow with nulls too
        (pa.array([1, None, 3], pa.int32()), True),
        (pa.array([1.0, 2.0]), True),
        (pa.array([1.0, None]), False),  # floats with nulls get NaN in new storage
        (pa.array([1.0, 2.0], pa.float32()), True),
        (pa.array([1, 2], pa.timestamp("ns")), True),
        (pa.array([1, None], pa.timestamp("ns")), False),
        (pa.array([1, 2], pa.timestamp("us")), False),
        (pa.array([1, 2], pa.uint32()), False),
    ]
    for arr, borrowed in cases:
        for sl in (arr, arr.slice(1)):
            s = HS.from_arrow(sl)
            foreign, address = hostext.column_buffers(s)
            width = sl.type.bit_width // 8
            at = sl.buffers()[1].address + sl.offset * width
            assert (foreign, address == at) == (borrowed, borrowed), sl.type


def test_strings_borrow_their_bytes(hostext):
    HS = type(hostext.frame_class()({"a": [1]})["a"])
    large = pa.array(["ab", None, "cde", "f"], pa.large_string())
    s = HS.from_arrow(large)
    assert hostext.column_buffers(s) == (True, large.buffers()[1].address, large.buffers()[2].address)
    # A slice starts its offsets above 0: new offsets, the bytes borrowed from the first offset on.
    for arr in (large.slice(2), pa.array(["ab", None, "cde", "f"]).slice(2)):
        s = HS.from_arrow(arr)
        foreign, _, data = hostext.column_buffers(s)
        assert not foreign and data == arr.buffers()[2].address + 2
        assert s.to_list() == ["cde", "f"]


def test_a_single_batch_frame_borrows_the_table(hostext):
    t = pa.table({"i": pa.array([1, 2, 3]), "s": pa.array(["x", "y", "z"], pa.large_string())})
    df = hostext.frame_class().from_arrow(t)
    assert hostext.column_buffers(df["i"]) == (True, t.column("i").chunk(0).buffers()[1].address)
    assert hostext.column_buffers(df["s"])[1:] == tuple(b.address for b in t.column("s").chunk(0).buffers()[1:])


def test_borrowed_memory_lives_as_long_as_a_column_uses_it(hostext):
    class Stream:
        def __init__(self, table):
            self.table, self.token = table, None

        def __arrow_c_stream__(self, requested_schema=None):
            cap = self.table.__arrow_c_stream__()
            self.token = hostext.arrow_count_releases(cap)
            return cap

    ints = np.arange(1000, dtype=np.int64)
    src = Stream(pa.table({"i": pa.array(ints), "f": pa.array(np.arange(1000.0))}))
    df = D.from_arrow(src)
    del src.table
    gc.collect()
    # The stream is released; the one batch lives on in the borrowing columns.
    assert hostext.arrow_releases(src.token) == (1, 1, 0)
    col = df["i"]
    del df
    gc.collect()
    assert hostext.arrow_releases(src.token) == (1, 1, 0)
    _ = [np.ones(1000) for _ in range(100)]
    assert col.to_list() == ints.tolist()
    del col
    gc.collect()
    assert hostext.arrow_releases(src.token) == (1, 1, 1)


def test_a_fully_copied_import_releases_the_batch_at_once(hostext):
    class Stream:
        def __arrow_c_stream__(self, requested_schema=None):
            cap = pa.table({"f": pa.array([1.0, None]), "b": pa.array([True, False])}).__arrow_c_stream__()
            self.token = hostext.arrow_count_releases(cap)
            return cap

    src = Stream()
    df = D.from_arrow(src)
    gc.collect()
    assert hostext.arrow_releases(src.token) == (1, 1, 1) and df.shape == (2, 2)


def test_the_table_may_go_before_the_frame():
    t = pa.table({"i": pa.array(range(100)), "s": pa.array([str(i) for i in range(100)])})
    df = D.from_arrow(t)
    del t
    gc.collect()
    _ = [np.ones(1000) for _ in range(100)]
    assert df["i"].to_list() == list(range(100)) and df["s"].to_list()[-1] == "99"


# --- streams -------------------------------------------------------------------------

def test_batches_concatenate_in_stream_order():
    batches = [pa.record_batch({"i": pa.array([k, k + 1]), "s": pa.array([str(k), None])}) for k in (0, 10, 20)]
    reader = pa.RecordBatchReader.from_batches(batches[0].schema, batches)
    df = D.from_arrow(reader)
    assert df["i"].to_list() == [0, 1, 10, 11, 20, 21]
    assert df["s"].to_list() == ["0", tn.NA, "10", tn.NA, "20", tn.NA]
    assert df.index.tolist() == list(range(6))


def test_empty_stream_gives_empty_columns_of_the_mapped_dtypes():
    schema = pa.schema([("f", pa.float32()), ("s", pa.string()), ("t", pa.date32()), ("u", pa.uint8())])
    df = D.from_arrow(pa.RecordBatchReader.from_batches(schema, []))
    assert df.shape == (0, 4)
    assert df.dtypes == {"f": "float32", "s": "str", "t": "datetime64[ns]", "u": "int64"}


def test_fields_sharing_a_name_both_become_columns():
    t = pa.Table.from_arrays([pa.array([1, 2]), pa.array([3.0, 4.0])], names=["x", "x"])
    df = D.from_arrow(t)
    assert df.columns == ["x", "x"] and df.shape == (2, 2)


def test_a_schema_without_fields_gives_no_columns():
    df = D.from_arrow(pa.table({"a": [1, 2, 3]}).drop_columns(["a"]))
    assert df.shape == (0, 0)


def test_a_batch_slice_is_imported_at_its_offset():
    t = pa.table({"i": pa.array(range(10)), "s": pa.array([str(i) for i in range(10)])}).slice(3, 4)
    df = D.from_arrow(t)
    assert df["i"].to_list() == [3, 4, 5, 6] and df["s"].to_list() == ["3", "4", "5", "6"]


def test_frame_from_arrow_is_unbounded_with_a_fresh_range_index():
    df = D.from_arrow(pa.table({"a": [1.0, 2.0]}))
    assert df.index.tolist() == [0, 1] and df.ready and df._physical_height == 2
    assert D.from_arrow.__text_signature__ == "(data)"
    assert S.from_arrow.__text_signature__ == "(data, name=None)"
    assert "__arrow_c_stream__" in D.from_arrow.__doc__ and "__arrow_c_array__" in S.from_arrow.__doc__


def test_series_from_arrow_name_and_capsules_after_the_call():
    schema_cap, array_cap = pa.array([1, 2, 3]).__arrow_c_array__()

    class Pair:
        def __arrow_c_array__(self, requested_schema=None):
            return schema_cap, array_cap

    s = S.from_arrow(Pair(), name="x")
    assert s.name == "x" and s.index.tolist() == [0, 1, 2] and s.to_list() == [1, 2, 3]
    assert S.from_arrow(pa.array([1.0])).name is None
    # The array was taken over (its capsule now holds a released structure); the schema was only read.
    with pytest.raises(ValueError) as e:
        S.from_arrow(Pair())
    assert str(e.value) == PREFIX + "C Data interface error: the array has been released"
    assert pa.DataType._import_from_c_capsule(schema_cap) == pa.int64()
    with pytest.raises(TypeError, match="name"):
        S.from_arrow(pa.array([1]), name=3)


# --- what the protocol methods hand back ----------------------------------------------------

class Gives:
    def __init__(self, stream=None, array=None):
        self.stream, self.array = stream, array

    def __arrow_c_stream__(self, requested_schema=None):
        assert requested_schema is None
        return self.stream

    def __arrow_c_array__(self, requested_schema=None):
        assert requested_schema is None
        return self.array


def capsule(name):
    """A capsule named `name` (or unnamed) over a dummy pointer, with no destructor."""
    new = ctypes.pythonapi.PyCapsule_New
    new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    text = None
    if name is not None:
        text = _KEEP.setdefault(name, ctypes.create_string_buffer(name))  # the capsule keeps only the pointer
    return new(ctypes.addressof(_DUMMY), text and ctypes.addressof(text), None)


_DUMMY = ctypes.c_int64(0)
_KEEP = {}


def schema_cap():
    return pa.array([1]).__arrow_c_array__()[0]


@pytest.mark.parametrize("handed, exc, message", [
    (Gives(stream=pa.array([1]).__arrow_c_array__()[1]), ValueError,
     "expected an Arrow 'arrow_array_stream' capsule, got Some(\"arrow_array\")"),
    (Gives(stream=capsule(None)), ValueError, "expected an Arrow 'arrow_array_stream' capsule, got None"),
    (Gives(stream=capsule(b'we"ird\n')), ValueError,
     "expected an Arrow 'arrow_array_stream' capsule, got Some(\"we\\\"ird\\n\")"),
    (Gives(stream=3), TypeError, "'int' object cannot be converted to 'PyCapsule'"),
])
def test_frame_from_arrow_checks_the_capsule(handed, exc, message):
    with pytest.raises(exc) as e:
        D.from_arrow(handed)
    assert str(e.value) == message


@pytest.mark.parametrize("handed, exc, message", [
    (Gives(array=[1, 2]), TypeError, "'list' object cannot be converted to 'PyTuple'"),
    (Gives(array=(1,)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (Gives(array=(1, 2, 3)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (Gives(array=(1, schema_cap())), TypeError, "'int' object cannot be converted to 'PyCapsule'"),
    (Gives(array=(capsule(b"x"), "y")), TypeError, "'str' object cannot be converted to 'PyCapsule'"),
    (Gives(array=tuple(reversed(pa.array([1]).__arrow_c_array__()))), ValueError,
     "expected an Arrow 'arrow_schema' capsule, got Some(\"arrow_array\")"),
    (Gives(array=(schema_cap(), schema_cap())), ValueError,
     "expected an Arrow 'arrow_array' capsule, got Some(\"arrow_schema\")"),
])
def test_series_from_arrow_checks_the_pair(handed, exc, message):
    with pytest.raises(exc) as e:
        S.from_arrow(handed)
    assert str(e.value) == message


def test_objects_without_the_protocol_get_the_attribute_error():
    with pytest.raises(AttributeError):
        D.from_arrow([1, 2])
    with pytest.raises(AttributeError):
        S.from_arrow(pa.table({"a": [1]}))


def test_a_consumed_stream_capsule_is_refused():
    cap = pa.table({"a": [1]}).__arrow_c_stream__()
    D.from_arrow(Gives(stream=cap))
    with pytest.raises(ValueError) as e:
        D.from_arrow(Gives(stream=cap))
    assert str(e.value) == PREFIX + "C Data interface error: the stream has been released"


# --- polars as producer, and round trips ------------------------------------------------------

def test_every_polars_type_that_maps():
    pl = pytest.importorskip("polars")
    when = dt.datetime(2020, 1, 1)
    p = pl.DataFrame({
        "i8": pl.Series([1, None], dtype=pl.Int8), "u64": pl.Series([1, 2**63 - 1], dtype=pl.UInt64),
        "i32": pl.Series([1, None], dtype=pl.Int32), "f32": pl.Series([1.5, None], dtype=pl.Float32),
        "f64": [1.5, None], "s": ["a", None], "b": [True, None], "d": [dt.date(2020, 1, 1), None],
        "us": [when, None], "ns": pl.Series([when, None]).cast(pl.Datetime("ns")),
        "tz": pl.Series([when, None]).dt.replace_time_zone("America/New_York"),
        "cat": pl.Series(["a", "b"], dtype=pl.Categorical), "enum": pl.Series(["a", "b"], dtype=pl.Enum(["a", "b"])),
        "dec": pl.Series([decimal.Decimal("1.25"), None]), "null": pl.Series([None, None]),
    })
    df = D.from_arrow(p)
    assert df.dtypes == {"i8": "int64", "u64": "int64", "i32": "int32", "f32": "float32", "f64": "float64",
                         "s": "str", "b": "bool", "d": "datetime64[ns]", "us": "datetime64[ns]",
                         "ns": "datetime64[ns]", "tz": "datetime64[ns]", "cat": "str", "enum": "str",
                         "dec": "float64", "null": "float64"}
    back = pl.DataFrame(df)
    for name in ["i8", "u64", "i32", "f32", "f64", "s", "b", "cat", "enum", "dec"]:
        assert back[name].cast(p[name].dtype if name not in ("cat", "enum") else pl.String).to_list() == \
            p[name].cast(pl.String if name in ("cat", "enum") else p[name].dtype).to_list(), name
    assert back["tz"].to_list() == [dt.datetime(2020, 1, 1, 5), None]  # the UTC instant, zone dropped
    assert back["d"].to_list() == back["us"].to_list() == back["ns"].to_list() == [when, None]
    with pytest.raises(ValueError, match="Duration"):
        D.from_arrow(pl.DataFrame({"x": [dt.timedelta(1)]}))


def sample_frame():
    n = 50
    mask = [i % 5 == 0 for i in range(n)]
    return D({
        "f64": np.where(mask, np.nan, np.linspace(-1, 1, n)),
        "f32": np.linspace(0, 1, n, dtype=np.float32),
        "b": ([i % 2 == 0 for i in range(n)], mask, "bool"),
        "i64": (list(range(n)), mask, "int64"),
        "i32": (list(range(n)), mask[::-1], "int32"),
        "s": ([f"r{i}" for i in range(n)], mask, "str"),
        "t": np.where(mask, np.datetime64("NaT", "ns"), np.datetime64("2020-01-01", "ns") + np.arange(n)),
    })


def test_round_trip_through_pyarrow():
    df = sample_frame()
    back = D.from_arrow(pa.table(df))
    assert back.equals(df) and back.dtypes == df.dtypes
    assert D.from_arrow(df).equals(df)  # a frame is itself a stream
    for name in df.columns:
        assert S.from_arrow(df[name], name=name).equals(df[name])


def test_round_trip_through_polars():
    pl = pytest.importorskip("polars")
    df = sample_frame()
    back = D.from_arrow(pl.DataFrame(df))
    assert back.equals(df) and back.dtypes == df.dtypes


def test_round_trip_keeps_the_memory(hostext):
    # Out and back in: every lent buffer comes home to the same address.
    df = hostext.frame_class()({"i": [1, 2, 3], "f": [1.0, 2.0, 3.0], "s": ["a", "b", "c"]})
    back = hostext.frame_class().from_arrow(pa.table(df))
    for name in ["i", "f", "s"]:
        assert hostext.column_buffers(back[name])[1:] == hostext.column_buffers(df[name])[1:]
