"""Hostile producers, built with ctypes: malformed schemas, arrays with
impossible lengths, offsets or buffers, released structures and failing
streams. Every one is refused with the Arrow error, never a crash, and every
structure the import takes over is released exactly once."""
import ctypes
from ctypes import POINTER, c_char_p, c_int, c_int64, c_void_p

import numpy as np
import pyarrow as pa
import pytest

import tarvo_native as tn

D = tn.DataFrame
S = type(D({"a": [1]})["a"])
PREFIX = "Arrow C-Data interface error: "


class ArrowSchema(ctypes.Structure):
    pass


SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, POINTER(ArrowSchema))
ArrowSchema._fields_ = [
    ("format", c_char_p), ("name", c_char_p), ("metadata", c_char_p), ("flags", c_int64),
    ("n_children", c_int64), ("children", POINTER(POINTER(ArrowSchema))), ("dictionary", POINTER(ArrowSchema)),
    ("release", SCHEMA_RELEASE), ("private_data", c_void_p)]


class ArrowArray(ctypes.Structure):
    pass


ARRAY_RELEASE = ctypes.CFUNCTYPE(None, POINTER(ArrowArray))
ArrowArray._fields_ = [
    ("length", c_int64), ("null_count", c_int64), ("offset", c_int64), ("n_buffers", c_int64),
    ("n_children", c_int64), ("buffers", POINTER(c_void_p)), ("children", POINTER(POINTER(ArrowArray))),
    ("dictionary", POINTER(ArrowArray)), ("release", ARRAY_RELEASE), ("private_data", c_void_p)]


class ArrowArrayStream(ctypes.Structure):
    pass


GET_SCHEMA = ctypes.CFUNCTYPE(c_int, POINTER(ArrowArrayStream), POINTER(ArrowSchema))
GET_NEXT = ctypes.CFUNCTYPE(c_int, POINTER(ArrowArrayStream), POINTER(ArrowArray))
GET_ERROR = ctypes.CFUNCTYPE(c_void_p, POINTER(ArrowArrayStream))  # a char* we keep alive
STREAM_RELEASE = ctypes.CFUNCTYPE(None, POINTER(ArrowArrayStream))
ArrowArrayStream._fields_ = [
    ("get_schema", GET_SCHEMA), ("get_next", GET_NEXT), ("get_last_error", GET_ERROR),
    ("release", STREAM_RELEASE), ("private_data", c_void_p)]

_new_capsule = ctypes.pythonapi.PyCapsule_New
_new_capsule.restype, _new_capsule.argtypes = ctypes.py_object, [c_void_p, c_char_p, c_void_p]


class Producer:
    """Owns the structures, buffers and callbacks of one hostile export and
    counts the release calls made on them."""

    def __init__(self):
        self.keep = []
        self.released = {"schema": 0, "array": 0, "stream": 0}
        self.schema_release = SCHEMA_RELEASE(self._release("schema"))
        self.array_release = ARRAY_RELEASE(self._release("array"))
        self.stream_release = STREAM_RELEASE(self._release("stream"))

    def _release(self, kind):
        def release(p):
            self.released[kind] += 1
            p.contents.release = type(p.contents.release)()  # NULL: released
        return release

    def schema(self, fmt, children=(), released=False, **fields):
        s = ArrowSchema(**{"format": fmt, "name": b"", "flags": 2, **fields})
        if children:
            kids = (POINTER(ArrowSchema) * len(children))(*[ctypes.pointer(c) for c in children])
            self.keep.append(kids)
            s.n_children, s.children = len(children), kids
        if not released:
            s.release = self.schema_release
        self.keep.append(s)
        return s

    def buffer(self, data):
        """A buffer holding `data` (a NumPy array or bytes)."""
        raw = np.frombuffer(data, dtype=np.uint8) if isinstance(data, bytes) else data
        raw = np.ascontiguousarray(raw)
        self.keep.append(raw)
        return raw.ctypes.data

    def array(self, length, buffers, offset=0, null_count=0, released=False, children=(), null_list=False,
              **fields):
        bufs = (c_void_p * max(len(buffers), 1))(*buffers)
        if null_list:
            bufs = POINTER(c_void_p)()
        self.keep.append(bufs)
        a = ArrowArray(**{"length": length, "null_count": null_count, "offset": offset, "n_buffers": len(buffers),
                          "buffers": bufs, **fields})
        if children:
            kids = (POINTER(ArrowArray) * len(children))(*[ctypes.pointer(c) for c in children])
            self.keep.append(kids)
            a.n_children, a.children = len(children), kids
        if not released:
            a.release = self.array_release
        self.keep.append(a)
        return a

    def capsule(self, struct, name):
        return _new_capsule(ctypes.addressof(struct), name, None)

    def pair(self, schema, array):
        return self.capsule(schema, b"arrow_schema"), self.capsule(array, b"arrow_array")


class Pair:
    def __init__(self, pair):
        self.pair = pair

    def __arrow_c_array__(self, requested_schema=None):
        return self.pair


def import_series(producer, schema, array):
    return S.from_arrow(Pair(producer.pair(schema, array)))


def refused(fn, *args):
    with pytest.raises(ValueError) as e:
        fn(*args)
    assert str(e.value).startswith(PREFIX), str(e.value)
    return str(e.value)[len(PREFIX):]


INT64 = np.array([1, 2, 3], dtype=np.int64)
VALID = np.array([0b101], dtype=np.uint8)

# name -> (format, function of the producer giving the array, words the error must hold)
ARRAYS = {
    "negative length": (b"l", lambda p: p.array(-1, [0, p.buffer(INT64)]), "length -1 is negative"),
    "negative offset": (b"l", lambda p: p.array(1, [0, p.buffer(INT64)], offset=-1), "offset -1 is negative"),
    "huge length": (b"l", lambda p: p.array(2**62, [0, p.buffer(INT64)]), "larger than any buffer"),
    "int64 max length": (b"l", lambda p: p.array(2**63 - 1, [0, p.buffer(INT64)]), "larger than any buffer"),
    "offset plus length overflows": (b"l", lambda p: p.array(2, [0, p.buffer(INT64)], offset=2**63 - 1),
                                     "overflows"),
    "huge str offset": (b"u", lambda p: p.array(1, [0, p.buffer(np.array([0, 2**31 - 1], np.int32)), 0]),
                        "null data buffer"),
    "too few buffers": (b"l", lambda p: p.array(3, [0]), "1 buffers, expected 2"),
    "too many buffers": (b"l", lambda p: p.array(3, [0, p.buffer(INT64), 0]), "3 buffers, expected 2"),
    "negative buffer count": (b"l", lambda p: p.array(3, [0, p.buffer(INT64)], n_buffers=-1), "-1 buffers"),
    "huge buffer count": (b"l", lambda p: p.array(3, [], n_buffers=2**40), "buffers"),
    "no buffer list": (b"l", lambda p: p.array(3, [0, 0], null_list=True), "no buffer list"),
    "missing values buffer": (b"l", lambda p: p.array(3, [0, 0]), "null values buffer"),
    "missing str data": (b"u", lambda p: p.array(1, [0, p.buffer(np.array([0, 4], np.int32)), 0]),
                         "null data buffer"),
    "missing offsets": (b"U", lambda p: p.array(1, [0, 0, p.buffer(b"abcd")]), "null offsets buffer"),
    "nulls without a bitmap": (b"l", lambda p: p.array(3, [0, p.buffer(INT64)], null_count=1),
                               "reports 1 nulls but has no validity bitmap"),
    "more nulls than rows": (b"l", lambda p: p.array(3, [p.buffer(VALID), p.buffer(INT64)], null_count=4),
                             "null count 4"),
    "negative null count": (b"l", lambda p: p.array(3, [p.buffer(VALID), p.buffer(INT64)], null_count=-2),
                            "null count -2"),
    "decreasing offsets": (b"u", lambda p: p.array(2, [0, p.buffer(np.array([0, 3, 1], np.int32)),
                                                       p.buffer(b"abc")]), "decrease"),
    "negative first offset": (b"u", lambda p: p.array(1, [0, p.buffer(np.array([-4, 0], np.int32)),
                                                          p.buffer(b"abc")]), "start at -4"),
    "text that is not utf-8": (b"u", lambda p: p.array(1, [0, p.buffer(np.array([0, 2], np.int32)),
                                                           p.buffer(b"\xff\xfe")]), "not UTF-8"),
    "unexpected child": (b"l", lambda p: p.array(3, [0, p.buffer(INT64)], children=[p.array(0, [])]),
                         "1 children, expected 0"),
    "children without a list": (b"l", lambda p: p.array(3, [0, p.buffer(INT64)], n_children=1),
                                "1 children"),
    "huge child count": (b"l", lambda p: p.array(3, [0, p.buffer(INT64)], n_children=2**40), "children"),
    "released child": (b"+s", None, "released"),
    # A Null array has no buffer to bound its length; the column it becomes has one NaN per row.
    "huge Null length": (b"n", lambda p: p.array(2**60, []), "Null array of length 1152921504606846976 is larger"),
    "int64 max Null length": (b"n", lambda p: p.array(2**63 - 1, []), "larger than any column"),
}


@pytest.mark.parametrize("name", list(ARRAYS))
def test_hostile_array_is_refused_and_released_once(name):
    fmt, make, words = ARRAYS[name]
    p = Producer()
    if make is None:  # a struct schema whose child array is released
        schema = p.schema(b"+s", children=[p.schema(b"l")])
        array = p.array(3, [0], children=[p.array(3, [0, p.buffer(INT64)], released=True)])
    else:
        schema, array = p.schema(fmt), make(p)
    msg = refused(import_series, p, schema, array)
    assert words in msg
    assert p.released["array"] == 1 and not array.release  # taken over, then released
    assert p.released["schema"] == 0  # only read: the capsule keeps it


def test_a_released_array_is_refused_without_a_release():
    p = Producer()
    msg = refused(import_series, p, p.schema(b"l"), p.array(3, [0, p.buffer(INT64)], released=True))
    assert msg == "C Data interface error: the array has been released"
    assert p.released["array"] == 0


def test_null_rows_may_hold_any_bytes():
    # The slot of a null int row, and the text of a null str row, are never read as values.
    p = Producer()
    s = import_series(p, p.schema(b"u"), p.array(2, [p.buffer(np.array([0b10], np.uint8)),
                                                     p.buffer(np.array([0, 2, 3], np.int32)),
                                                     p.buffer(b"\xff\xfez")], null_count=1))
    assert s.to_list() == [tn.NA, "z"]


@pytest.mark.parametrize("fmt", [b"", b"x", b"ll", b"tsn", b"ts", b"tsx:", b"d:10", b"d:,2", b"d:10,2,7",
                                 b"d:-1,2", b"w:", b"w:-1", b"w:abc", b"+w:", b"+ud:1,", b"+ud:300", b"tdX",
                                 b"tiX", b"+", b"+q"])
def test_malformed_format_strings_are_named(fmt):
    p = Producer()
    array = p.array(3, [0, p.buffer(INT64)])
    msg = refused(import_series, p, p.schema(fmt), array)
    assert msg.startswith("C Data interface error: unknown or malformed format string")
    assert p.released["array"] == 1


@pytest.mark.parametrize("case", ["no format", "released schema", "negative children", "list without child",
                                  "children without a list", "dictionary of floats"])
def test_malformed_schemas_are_refused(case):
    p = Producer()
    schema = {
        "no format": lambda: p.schema(None),
        "released schema": lambda: p.schema(b"l", released=True),
        "negative children": lambda: p.schema(b"+s", n_children=-1),
        "list without child": lambda: p.schema(b"+l"),
        "children without a list": lambda: p.schema(b"+s", n_children=2),
        "dictionary of floats": lambda: p.schema(b"g", dictionary=ctypes.pointer(p.schema(b"u"))),
    }[case]()
    array = p.array(3, [0, p.buffer(INT64)])
    refused(import_series, p, schema, array)
    assert p.released["array"] == 1 and p.released["schema"] == 0


def test_dictionary_keys_out_of_range_are_refused():
    p = Producer()
    values = p.array(2, [0, p.buffer(np.array([0, 1, 2], np.int32)), p.buffer(b"ab")])
    keys = p.array(2, [0, p.buffer(np.array([1, 7], np.int8))], dictionary=ctypes.pointer(values))
    schema = p.schema(b"c", dictionary=ctypes.pointer(p.schema(b"u")))
    msg = refused(import_series, p, schema, keys)
    assert "dictionary key 7 at row 1 is out of range" in msg


def test_a_deep_schema_is_refused_without_exhausting_the_stack():
    p = Producer()
    s = p.schema(b"l")
    for _ in range(10000):
        s = p.schema(b"+l", children=[s])
    msg = refused(import_series, p, s, p.array(0, [0, 0]))
    assert "deeper than" in msg


def test_wrong_capsule_names_take_nothing():
    p = Producer()
    schema, array = p.schema(b"l"), p.array(3, [0, p.buffer(INT64)])
    with pytest.raises(ValueError, match="expected an Arrow 'arrow_array' capsule"):
        S.from_arrow(Pair((p.capsule(schema, b"arrow_schema"), p.capsule(array, b"arrow_arrayy"))))
    assert p.released["array"] == 0 and array.release  # still the producer's
    s = S.from_arrow(Pair(p.pair(schema, array)))
    assert s.to_list() == [1, 2, 3]
    del s
    assert p.released["array"] == 1


# --- streams -----------------------------------------------------------------------

class Stream:
    """A stream of int64 column "x" batches whose callbacks can fail."""

    def __init__(self, batches=1, schema_rc=0, next_rc=0, fail_at=None, fmt=b"+s", bad_batch=None,
                 released=False, missing=(), field_name=b"x", error=b"the producer broke"):
        self.p = Producer()
        self.field_name = field_name
        self.batches, self.schema_rc, self.next_rc, self.fail_at = batches, schema_rc, next_rc, fail_at
        self.fmt, self.bad_batch, self.handed = fmt, bad_batch, 0
        self.error = error
        self.calls = {name: kind(getattr(self, "_" + name)) for name, kind in
                      [("get_schema", GET_SCHEMA), ("get_next", GET_NEXT), ("get_last_error", GET_ERROR)]}
        self.s = ArrowArrayStream(**{k: v for k, v in self.calls.items() if k not in missing})
        if not released:
            self.s.release = self.p.stream_release

    def _get_schema(self, _, out):
        if self.schema_rc:
            return self.schema_rc
        kids = [self.p.schema(b"l", name=self.field_name)] if self.fmt == b"+s" else []
        ctypes.memmove(out, ctypes.addressof(self.p.schema(self.fmt, children=kids)), ctypes.sizeof(ArrowSchema))
        return 0

    def _get_next(self, _, out):
        if self.fail_at is not None and self.handed == self.fail_at:
            return self.next_rc
        if self.handed == self.batches:
            ctypes.memset(out, 0, ctypes.sizeof(ArrowArray))
            return 0
        self.handed += 1
        child = (self.bad_batch or (lambda p: p.array(3, [0, p.buffer(INT64)])))(self.p)
        batch = self.p.array(child.length if child.length >= 0 else 0, [0], children=[child])
        ctypes.memmove(out, ctypes.addressof(batch), ctypes.sizeof(ArrowArray))
        return 0

    def _get_last_error(self, _):
        if self.error is None:
            return None
        self._text = ctypes.create_string_buffer(self.error)
        return ctypes.addressof(self._text)

    def __arrow_c_stream__(self, requested_schema=None):
        return self.p.capsule(self.s, b"arrow_array_stream")


def test_a_well_behaved_stream_imports_and_is_released_once():
    st = Stream(batches=2)
    df = D.from_arrow(st)
    assert df["x"].to_list() == [1, 2, 3, 1, 2, 3]
    assert st.p.released["stream"] == 1 and st.p.released["schema"] == 1
    del df
    assert st.p.released["array"] == 2


@pytest.mark.parametrize("stream, words", [
    (lambda: Stream(field_name=b"\xffx"), 'field 0 has a name that is not UTF-8: "\\xFFx"'),
    (lambda: Stream(schema_rc=5), "get_schema failed with error code 5: the producer broke"),
    (lambda: Stream(fail_at=0, next_rc=5), "get_next failed with error code 5: the producer broke"),
    (lambda: Stream(batches=3, fail_at=2, next_rc=22), "get_next failed with error code 22"),
    # The producer's text as it is when UTF-8, its bytes escaped when not.
    (lambda: Stream(fail_at=0, next_rc=5, error="bröke".encode()), "get_next failed with error code 5: bröke"),
    (lambda: Stream(fail_at=0, next_rc=5, error=b"br\xf6ke \xff"),
     'get_next failed with error code 5: "br\\xF6ke \\xFF"'),
    (lambda: Stream(schema_rc=5, error=b"\xc3"), 'get_schema failed with error code 5: "\\xC3"'),
    (lambda: Stream(fmt=b"l"), "not a struct of columns"),
    (lambda: Stream(fmt=b"zz"), "malformed format string"),
    (lambda: Stream(bad_batch=lambda p: p.array(-3, [0, p.buffer(INT64)])), "negative"),
    (lambda: Stream(bad_batch=lambda p: p.array(3, [0, 0])), "null values buffer"),
    (lambda: Stream(bad_batch=lambda p: p.array(3, [0, p.buffer(INT64)], released=True)), "released"),
    (lambda: Stream(missing=("get_next",)), "lacks its get_schema or get_next"),
])
def test_failing_streams_are_refused_and_released_once(stream, words):
    st = stream()
    msg = refused(D.from_arrow, st)
    assert words in msg
    assert st.p.released["stream"] == 1
    # Every batch handed out and the schema are released too.
    assert st.p.released["array"] >= st.handed and st.p.released["schema"] <= 1


def test_a_released_stream_is_refused():
    st = Stream(released=True)
    assert refused(D.from_arrow, st) == "C Data interface error: the stream has been released"
    assert st.p.released["stream"] == 0


def test_a_failing_stream_without_an_error_text():
    st = Stream(fail_at=0, next_rc=5)
    st.error = None
    assert refused(D.from_arrow, st) == "C Data interface error: get_next failed with error code 5"


def test_pyarrow_reader_raising_midway():
    def batches():
        yield pa.record_batch({"a": [1, 2]})
        raise RuntimeError("source went away")

    reader = pa.RecordBatchReader.from_batches(pa.schema([("a", pa.int64())]), batches())
    msg = refused(D.from_arrow, reader)
    assert "get_next failed" in msg and "source went away" in msg


class ShortChildStream(Stream):
    """One batch that says 11 rows over a child of 10, with a one-byte
    top-level bitmap and an unknown null count: the batch contradicts its
    child, and its bitmap is only as long as the child's rows."""

    def _get_next(self, _, out):
        if self.handed == self.batches:
            ctypes.memset(out, 0, ctypes.sizeof(ArrowArray))
            return 0
        self.handed += 1
        child = self.p.array(10, [0, self.p.buffer(np.arange(10, dtype=np.int64))])
        batch = self.p.array(11, [self.p.buffer(b"\x00")], null_count=-1, children=[child])
        ctypes.memmove(out, ctypes.addressof(batch), ctypes.sizeof(ArrowArray))
        return 0


def test_a_batch_longer_than_its_child_is_refused_before_its_bitmap_is_read():
    st = ShortChildStream()
    assert refused(D.from_arrow, st) == "Invalid argument error: column 0 of a record batch has 10 rows, fewer than the batch's 11 at offset 0"
    assert st.p.released["stream"] == 1 and st.p.released["array"] >= 1
