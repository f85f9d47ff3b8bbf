"""Frames and series out through the Arrow PyCapsule interface, read back by
pyarrow, polars and duckdb: types and nulls of every dtype, schemas, lent
buffers, release callbacks and the lifetime of exported memory."""
import gc
import sys

import numpy as np
import pyarrow as pa
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
NAT = np.datetime64("NaT", "ns")


def ts(text):
    return np.datetime64(text, "ns")


# dtype -> (column value as the constructor takes it, Arrow type, values pyarrow reads back)
CASES = {
    "float64": (np.array([1.0, np.nan, 3.0]), pa.float64(), [1.0, None, 3.0]),
    "float32": (np.array([1.5, np.nan, 3.0], dtype=np.float32), pa.float32(), [1.5, None, 3.0]),
    "bool": (([True, False, True], [False, True, False], "bool"), pa.bool_(), [True, None, True]),
    "int64": (([1, 99, 3], [False, True, False], "int64"), pa.int64(), [1, None, 3]),
    "int32": (([-1, 99, 2**31 - 1], [False, True, False], "int32"), pa.int32(), [-1, None, 2**31 - 1]),
    "str": ((["a", "", "ünï"], [False, True, False], "str"), pa.large_string(), ["a", None, "ünï"]),
    "datetime64[ns]": (np.array([ts("2020-01-01"), NAT, ts("1677-09-21T00:12:43.145224193")]),
                       pa.timestamp("ns"), None),
}
# A datetime reads back as whole nanoseconds: compare those.
DT_VALUES = [ts("2020-01-01").astype(np.int64).item(), None, -9223372036854775807]


def frame_of_all():
    return D({name: value for name, (value, _, _) in CASES.items()})


def as_ns(values):
    return [None if v is None else v.value for v in values]


@pytest.mark.parametrize("dtype", list(CASES))
def test_series_array_type_nulls_and_values(dtype):
    value, arrow_type, expected = CASES[dtype]
    s = D({"c": value})["c"]
    arr = pa.array(s)
    arr.validate(full=True)
    assert arr.type == arrow_type and arr.null_count == 1 and arr.is_null().to_pylist() == [False, True, False]
    if dtype == "datetime64[ns]":
        assert arr.cast(pa.int64()).to_pylist() == DT_VALUES
    else:
        assert arr.to_pylist() == expected
    assert s.to_arrow().equals(arr)


@pytest.mark.parametrize("dtype", list(CASES))
def test_no_missing_value_no_bitmap(dtype):
    value, arrow_type, _ = CASES[dtype]
    if isinstance(value, tuple):
        value = (value[0], [False] * 3, value[2])
    else:
        value = value[[0, 2]]
    arr = pa.array(D({"c": value})["c"])
    assert arr.null_count == 0 and arr.buffers()[0] is None


def test_missing_slots_keep_their_stored_values():
    arr = pa.array(D({"c": CASES["int64"][0]})["c"])
    assert np.frombuffer(arr.buffers()[1], dtype=np.int64).tolist() == [1, 99, 3]
    # NaN and NaT stay in their slots under the cleared bit.
    f = pa.array(D({"c": np.array([1.0, np.nan])})["c"])
    assert np.isnan(np.frombuffer(f.buffers()[1], dtype=np.float64)[1])


def test_bool_bytes_other_than_one_are_true():
    raw = np.array([0, 2, 1, 255], dtype=np.uint8).view(np.bool_)
    assert pa.array(D({"b": raw})["b"]).to_pylist() == [False, True, True, True]


@pytest.mark.parametrize("kind", ["int64", "float64", "float32", "datetime64[ns]"])
def test_long_bitmaps_copy_every_bit(kind):
    n = 1000  # whole 64-row words and a tail
    mask = np.array([i % 7 == 0 or i in (63, 64, n - 1) for i in range(n)])
    if kind == "int64":
        value = (list(range(n)), mask.tolist(), "int64")
    elif kind == "datetime64[ns]":
        value = np.where(mask, NAT, np.datetime64(0, "ns") + np.arange(n))
    else:
        value = np.where(mask, np.nan, np.arange(n)).astype(kind)
    arr = pa.array(D({"c": value})["c"])
    assert arr.is_null().to_pylist() == mask.tolist() and arr.null_count == mask.sum()
    # Only a NaN (or NaT) is missing: infinities and the extremes are values.
    if kind != "int64":
        edge = np.array([np.inf, -np.inf, np.finfo(kind).max, -0.0]) if kind != "datetime64[ns]" else \
            np.array([-(2**63) + 1, 2**63 - 1, -1, 0]).astype("datetime64[ns]")
        vals = np.concatenate([np.tile(edge.astype(value.dtype), 32), value[:1]])
        assert pa.array(D({"c": vals})["c"]).null_count == 1


def test_stream_schema_and_values_against_pyarrow():
    df = frame_of_all()
    t = pa.table(df)
    t.validate(full=True)
    assert t.schema.names == list(CASES)
    assert [f.type for f in t.schema] == [c[1] for c in CASES.values()]
    assert all(f.nullable for f in t.schema) and t.schema.metadata is None
    assert all(f.metadata is None for f in t.schema)
    assert t.num_rows == 3 and t.column(0).num_chunks == 1
    for name, (_, _, expected) in CASES.items():
        got = t.column(name)
        if name == "datetime64[ns]":
            assert got.cast(pa.int64()).to_pylist() == DT_VALUES
        else:
            assert got.to_pylist() == expected
    assert df.to_arrow().equals(t)


def test_array_schema_is_the_type_alone():
    s = D({"price": [1.0, 2.0]})["price"]
    field = pa.field(s)  # through __arrow_c_schema__
    assert field.type == pa.float64() and field.name == "" and field.metadata is None
    # Exported arrays declare themselves nullable.
    assert field.nullable


class Capsules:
    """Hands out capsules made earlier, as another library's object would."""

    def __init__(self, schema=None, array=None, stream=None):
        self.schema, self.array, self.stream = schema, array, stream

    def __arrow_c_schema__(self):
        return self.schema

    def __arrow_c_array__(self, requested_schema=None):
        return self.schema, self.array

    def __arrow_c_stream__(self, requested_schema=None):
        return self.stream


def test_capsule_names():
    s = D({"a": [1, 2]})["a"]
    names = [type(c).__name__ for c in s.__arrow_c_array__()]
    assert names == ["PyCapsule", "PyCapsule"]
    import ctypes
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    assert [get_name(c) for c in s.__arrow_c_array__()] == [b"arrow_schema", b"arrow_array"]
    assert get_name(s.__arrow_c_schema__()) == b"arrow_schema"
    assert get_name(D({"a": [1]}).__arrow_c_stream__()) == b"arrow_array_stream"


@pytest.mark.parametrize("requested", [None, "anything", 3, D({"a": [1]})["a"].__arrow_c_schema__()])
def test_requested_schema_changes_nothing(requested):
    df = D({"a": [1, 2], "s": ["x", "y"]})
    assert pa.table(Capsules(stream=df.__arrow_c_stream__(requested))).equals(pa.table(df))
    assert pa.table(Capsules(stream=df.__arrow_c_stream__(requested_schema=requested))).equals(pa.table(df))
    s = df["s"]
    schema, array = s.__arrow_c_array__(requested)
    assert pa.array(Capsules(schema, array)).equals(pa.array(s))


def test_signatures_and_docs():
    S = type(D({"a": [1]})["a"])
    for method, sig in [(D.__arrow_c_stream__, "($self, requested_schema=None)"), (D.to_arrow, "($self)"),
                        (S.__arrow_c_array__, "($self, requested_schema=None)"),
                        (S.__arrow_c_schema__, "($self)"), (S.to_arrow, "($self)")]:
        assert method.__text_signature__ == sig and method.__doc__
    assert "pa.table(df)" in D.__arrow_c_stream__.__doc__ and "pa.array(s)" in S.__arrow_c_array__.__doc__


def test_index_zone_and_name_are_not_exported():
    df = D({"close": [1.0, 2.0], "when": np.array([ts("2020-01-01"), ts("2020-01-02")])},
           index=np.array([ts("2021-01-01"), ts("2021-01-02")])).tz_localize("Europe/Berlin")
    t = pa.table(df)
    assert t.schema.names == ["close", "when"] and t.schema.field("when").type == pa.timestamp("ns")
    assert t.schema.metadata is None
    assert pa.array(df["close"]).type == pa.float64()


def test_windowed_frame_exports_its_visible_rows():
    df = D({"a": np.arange(10.0), "s": [str(i) for i in range(10)]}, window=3, max_lookback=0)
    t = pa.table(df)
    assert t.column("a").to_pylist() == [7.0, 8.0, 9.0] and t.column("s").to_pylist() == ["7", "8", "9"]
    wide = D({"a": np.arange(4.0)}, window=10, max_lookback=0)
    assert pa.table(wide).column("a").to_pylist() == [0.0, 1.0, 2.0, 3.0]


def test_a_column_name_with_a_nul_byte_is_refused():
    # A field name is a C string: the name would be cut short at the NUL.
    with pytest.raises(ValueError) as e:
        pa.table(D({"a\0b": [1]}))
    assert str(e.value) == ('Arrow C-Data interface error: Invalid argument error: column name "a\\0b" holds a NUL '
                            "byte, which an Arrow field name cannot")


def test_zero_rows_give_one_empty_batch():
    df = D({"a": np.array([], dtype=float), "s": ([], [], "str")})
    t = pa.table(df)
    assert t.num_rows == 0 and t.schema.types == [pa.float64(), pa.large_string()]
    assert pa.array(df["s"]).to_pylist() == []


@pytest.mark.parametrize("height", [0, 4])
def test_frame_without_columns_keeps_its_height(hostext, height):
    # A struct batch with no children, as long as the frame.
    t = pa.table(hostext.frame_without_columns(height))
    assert (t.num_rows, t.num_columns) == (height, 0)


def test_stale_frame_is_refused(hostext):
    df = hostext.frame_class()({"a": [1.0, 2.0, 3.0]})
    hostext.mark_stale(df, "a")
    with pytest.raises(ValueError) as e:
        df.__arrow_c_stream__()
    assert str(e.value) == STALE
    with pytest.raises(ValueError) as e:
        df.to_arrow()
    assert str(e.value) == STALE
    # A series already drawn from the frame is not a frame read.
    assert pa.array(df.get_column("a")).to_pylist() == [1.0, 2.0, 3.0]


def test_to_arrow_needs_pyarrow(monkeypatch):
    df = D({"a": [1]})
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    with pytest.raises(ImportError):
        df.to_arrow()
    with pytest.raises(ImportError):
        df["a"].to_arrow()


# --- lent memory ------------------------------------------------------------

LENT = ["float64", "float32", "int64", "int32", "datetime64[ns]", "str"]


@pytest.mark.parametrize("dtype", LENT)
def test_values_are_lent_not_copied(hostext, dtype):
    s = hostext.frame_class()({"c": CASES[dtype][0]})["c"]
    arr = pa.array(s)
    bufs = hostext.column_buffers(s)
    if dtype == "str":
        assert (arr.buffers()[1].address, arr.buffers()[2].address) == bufs[1:]
    else:
        assert arr.buffers()[1].address == bufs[1]
    # The frame's stream lends the same memory.
    df = hostext.frame_class()({"c": CASES[dtype][0]})
    assert pa.table(df).column("c").chunk(0).buffers()[1].address == hostext.column_buffers(df["c"])[1]


def test_bool_values_and_bitmaps_are_built(hostext):
    s = hostext.frame_class()({"c": CASES["bool"][0]})["c"]
    assert pa.array(s).buffers()[1].address != hostext.column_buffers(s)[1]


@pytest.mark.parametrize("dtype, value", [("float64", 42.0), ("int64", 42), ("str", "zz"),
                                          ("datetime64[ns]", ts("2000-01-01"))])
def test_writes_after_export_leave_the_export_unchanged(hostext, dtype, value):
    df = hostext.frame_class()({"c": CASES[dtype][0]})
    t = pa.table(df)
    arr = pa.array(df["c"])
    before_t, before_a = t.column("c").to_pylist(), arr.to_pylist()
    hostext.write_cell(df, "c", 0, value)
    assert t.column("c").to_pylist() == before_t and arr.to_pylist() == before_a
    assert pa.table(df).column("c").to_pylist()[0] != before_t[0]


# dtype -> (values without a missing one, the missing value): nulls derived from the values of floats
# and datetimes, copied from the validity of the others
DERIVED = {
    "float64": (np.array([1.0, 2.0, 3.0]), np.nan),
    "float32": (np.array([1.0, 2.0, 3.0], np.float32), np.nan),
    "datetime64[ns]": (np.array([ts("2020-01-01"), ts("2020-01-02"), ts("2020-01-03")]), tn.NA),
    "int64": (np.array([1, 2, 3]), tn.NA),
    "int32": (np.array([1, 2, 3], np.int32), tn.NA),
    "bool": (np.array([True, False, True]), tn.NA),
    "str": (["a", "b", "c"], tn.NA),
}


@pytest.mark.parametrize("dtype", list(DERIVED))
def test_null_bitmaps_are_derived_once_and_follow_writes(hostext, dtype):
    values, missing = DERIVED[dtype]
    df = hostext.frame_class()({"c": values, "k": np.arange(3.0)})
    assert pa.table(df).column("c").null_count == 0
    at = hostext.column_buffers(df["c"])[1]
    # Nothing holds the storage now: the write is in place (a str write rebuilds its offsets), and the
    # next export sees it.
    hostext.write_cell(df, "c", 1, missing)
    assert dtype == "str" or hostext.column_buffers(df["c"])[1] == at
    t = pa.table(df)
    assert t.column("c").is_null().to_pylist() == [False, True, False]
    # Exported again, or through a copy of the frame or a series, the same bitmap is lent.
    bitmap = t.column("c").chunk(0).buffers()[0].address
    assert pa.table(df).column("c").chunk(0).buffers()[0].address == bitmap
    assert pa.table(df.copy()).column("c").chunk(0).buffers()[0].address == bitmap
    assert pa.array(df["c"]).buffers()[0].address == bitmap
    # Written while exported: the frame copies, the export keeps its bitmap.
    hostext.write_cell(df, "c", 1, values[1])
    assert pa.table(df).column("c").null_count == 0
    assert t.column("c").null_count == 1 and t.column("c").chunk(0).buffers()[0].address == bitmap
    del t
    hostext.write_cell(df, "c", 2, missing)
    assert pa.table(df).column("c").is_null().to_pylist() == [False, False, True]


def test_packed_bools_are_derived_once_and_follow_writes(hostext):
    df = hostext.frame_class()({"c": np.array([True, False, True])})
    packed = pa.table(df).column("c").chunk(0).buffers()[1].address
    assert pa.array(df["c"]).buffers()[1].address == packed
    hostext.write_cell(df, "c", 1, True)
    assert pa.table(df).column("c").to_pylist() == [True, True, True]


def test_appended_rows_are_seen_by_the_next_export():
    df = D({"c": np.array([1.0, 2.0])})
    assert pa.table(df).column("c").null_count == 0
    df.append({"c": np.nan})
    assert pa.table(df).column("c").to_pylist() == [1.0, 2.0, None]
    df.append({"c": 4.0})
    assert pa.table(df).column("c").to_pylist() == [1.0, 2.0, None, 4.0]


def test_exported_data_outlives_the_frame():
    df = frame_of_all()
    t = pa.table(df)
    arr = pa.array(df["str"])
    expected = t.to_pylist()
    del df
    gc.collect()
    _ = [np.ones(1000) for _ in range(100)]  # reuse freed memory, were any freed
    assert t.to_pylist() == expected and arr.to_pylist() == ["a", None, "ünï"]


# --- release callbacks --------------------------------------------------------

class Counting:
    """Counts the release callbacks of every capsule it hands out."""

    def __init__(self, hostext, obj):
        self.h, self.obj, self.tokens = hostext, obj, []

    def _count(self, capsule):
        self.tokens.append(self.h.arrow_count_releases(capsule))
        return capsule

    def counts(self):
        return [self.h.arrow_releases(t) for t in self.tokens]


class CountedStream(Counting):
    def __arrow_c_stream__(self, requested_schema=None):
        return self._count(self.obj.__arrow_c_stream__(requested_schema))


class CountedArray(Counting):
    def __arrow_c_array__(self, requested_schema=None):
        schema, array = self.obj.__arrow_c_array__(requested_schema)
        return self._count(schema), self._count(array)

    def __arrow_c_schema__(self):
        return self._count(self.obj.__arrow_c_schema__())


def Counted(hostext, obj):
    return (CountedStream if hasattr(obj, "__arrow_c_stream__") else CountedArray)(hostext, obj)


def test_stream_and_batch_are_released_once(hostext):
    c = Counted(hostext, frame_of_all())
    t = pa.table(c)
    # The stream is done with; the batch lives on in the table.
    assert c.counts() == [(1, 1, 0)]
    del t
    gc.collect()
    assert c.counts() == [(1, 1, 1)]


def test_unconsumed_capsules_release_their_structures(hostext):
    df = frame_of_all()
    c = Counted(hostext, df)
    c.__arrow_c_stream__()
    c2 = Counted(hostext, df["str"])
    c2.__arrow_c_array__()
    c2.__arrow_c_schema__()
    gc.collect()
    assert c.counts() == [(1, 0, 0)] and c2.counts() == [(1, 0, 0)] * 3


def test_array_and_schema_are_released_once(hostext):
    c = Counted(hostext, frame_of_all()["float64"])
    arr = pa.array(c)
    assert c.counts()[0] == (1, 0, 0)  # the schema is read and released at once
    assert c.counts()[1] == (0, 0, 0)  # the array is held by pyarrow
    del arr
    gc.collect()
    assert c.counts() == [(1, 0, 0), (1, 0, 0)]
    c3 = Counted(hostext, frame_of_all()["str"])
    pa.field(c3)
    assert c3.counts() == [(1, 0, 0)]


def test_polars_and_duckdb_release_once(hostext):
    pl = pytest.importorskip("polars")
    duckdb = pytest.importorskip("duckdb")
    df = D({"a": np.arange(5.0), "s": list("abcde")})
    c = Counted(hostext, df)
    p = pl.DataFrame(c)
    assert p["a"].to_list() == [0.0, 1.0, 2.0, 3.0, 4.0]
    del p
    c2 = Counted(hostext, df)
    assert duckdb.sql("select sum(a) as total from c2").fetchall() == [(10.0,)]
    gc.collect()
    for stream, handed_out, batches in c.counts() + c2.counts():
        assert stream == 1 and batches == handed_out


# --- other consumers -----------------------------------------------------------

def test_polars_reads_frames_and_series():
    pl = pytest.importorskip("polars")
    df = frame_of_all()
    p = pl.DataFrame(df)
    assert p.columns == list(CASES)
    assert p.dtypes == [pl.Float64, pl.Float32, pl.Boolean, pl.Int64, pl.Int32, pl.String, pl.Datetime("ns")]
    for name, (_, _, expected) in CASES.items():
        if name == "datetime64[ns]":
            assert p[name].cast(pl.Int64).to_list() == DT_VALUES
        else:
            assert p[name].to_list() == expected
    # polars.from_arrow takes a stream-exporting object as one struct series.
    assert pl.from_arrow(df).struct.unnest().equals(p)
    assert pl.Series(df["int64"]).to_list() == [1, None, 3]


def test_duckdb_queries_frames_and_series():
    duckdb = pytest.importorskip("duckdb")
    df = D({"sym": ["a", "b", "a", "b"], "px": np.array([1.0, np.nan, 3.0, 4.0]),
            "n": ([1, 2, 3, 4], [False, False, True, False], "int64")})
    rows = duckdb.sql("select sym, sum(px), count(px), sum(n) from df group by sym order by sym").fetchall()
    assert rows == [("a", 4.0, 2, 1), ("b", 4.0, 1, 6)]
