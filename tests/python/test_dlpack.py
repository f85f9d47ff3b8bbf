"""DLPack export of series, read back by numpy.from_dlpack and, for the raw
records, through ctypes structures written from the published layout: the
borrow of a versioned consumer (same data pointer as the column's storage,
read-only), the copy of a legacy one, the refusals, and the lifetime of the
tensor after the frame and the series are gone."""
import ctypes
import gc

import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
pa = pytest.importorskip("pyarrow")


class DLDevice(ctypes.Structure):
    _fields_ = [("device_type", ctypes.c_int32), ("device_id", ctypes.c_int32)]


class DLDataType(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint8), ("bits", ctypes.c_uint8), ("lanes", ctypes.c_uint16)]


class DLTensor(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("device", DLDevice), ("ndim", ctypes.c_int32), ("dtype", DLDataType),
                ("shape", ctypes.POINTER(ctypes.c_int64)), ("strides", ctypes.POINTER(ctypes.c_int64)),
                ("byte_offset", ctypes.c_uint64)]


class DLManagedTensor(ctypes.Structure):
    pass


DLManagedTensor._fields_ = [("dl_tensor", DLTensor), ("manager_ctx", ctypes.c_void_p),
                            ("deleter", ctypes.CFUNCTYPE(None, ctypes.POINTER(DLManagedTensor)))]


class DLManagedTensorVersioned(ctypes.Structure):
    pass


DLManagedTensorVersioned._fields_ = [
    ("major", ctypes.c_uint32), ("minor", ctypes.c_uint32), ("manager_ctx", ctypes.c_void_p),
    ("deleter", ctypes.CFUNCTYPE(None, ctypes.POINTER(DLManagedTensorVersioned))), ("flags", ctypes.c_uint64),
    ("dl_tensor", DLTensor)]

api = ctypes.pythonapi
api.PyCapsule_GetPointer.restype = ctypes.c_void_p
api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
api.PyCapsule_GetName.restype = ctypes.c_char_p
api.PyCapsule_GetName.argtypes = [ctypes.py_object]
api.PyCapsule_SetName.restype = ctypes.c_int
api.PyCapsule_SetName.argtypes = [ctypes.py_object, ctypes.c_char_p]

READ_ONLY, IS_COPIED = 1, 2
# Capsule names stay alive for as long as a capsule may point at them.
USED_NAMES = {k: ctypes.create_string_buffer(k) for k in (b"used_dltensor", b"used_dltensor_versioned")}


def record(capsule):
    name = api.PyCapsule_GetName(capsule)
    kind = DLManagedTensorVersioned if name == b"dltensor_versioned" else DLManagedTensor
    return name, kind.from_address(api.PyCapsule_GetPointer(capsule, name))


def tensor(rec):
    return rec.dl_tensor


def storage_address(s):
    """The column's own storage, as the (borrowing) Arrow export sees it; Arrow packs bools into bits, so
    for a bool column the address of a first DLPack borrow stands in."""
    if s.dtype == "bool":
        return np.from_dlpack(s).ctypes.data
    return pa.array(s).buffers()[1].address


def series(values, **kw):
    return D({"s": values}, **kw)["s"]


@pytest.mark.parametrize("values, code, bits, np_dtype", [
    ([1.5, np.nan, -2.0], 2, 64, np.float64),
    (np.array([1.5, np.nan], dtype=np.float32), 2, 32, np.float32),
    ([2**63 - 1, -(2**63)], 0, 64, np.int64),
    (np.array([7, -8], dtype=np.int32), 0, 32, np.int32),
    ([True, False, True], 6, 8, np.bool_),
])
def test_versioned_consumers_borrow_the_column(values, code, bits, np_dtype):
    s = series(values)
    got = np.from_dlpack(s)
    assert got.dtype == np_dtype and not got.flags.writeable
    np.testing.assert_array_equal(got, np.asarray(values, dtype=np_dtype))
    assert got.ctypes.data == storage_address(s)  # no copy: the column's own storage
    cap = s.__dlpack__(max_version=(1, 0))
    name, rec = record(cap)
    t = tensor(rec)
    assert name == b"dltensor_versioned" and (rec.major, rec.minor) == (1, 0) and rec.flags == READ_ONLY
    assert (t.dtype.code, t.dtype.bits, t.dtype.lanes) == (code, bits, 1)
    assert (t.device.device_type, t.device.device_id, t.ndim, t.shape[0]) == (1, 0, 1, len(values))
    assert not t.strides and t.byte_offset == 0 and t.data == storage_address(s)


def test_copies_where_the_consumer_asks_or_is_legacy():
    s = series([1.0, 2.0, 3.0])
    copied = np.from_dlpack(s, copy=True)
    assert copied.flags.writeable and copied.ctypes.data != storage_address(s)
    copied[0] = 99.0
    assert s.to_list() == [1.0, 2.0, 3.0]
    cap = s.__dlpack__(max_version=(1, 0), copy=True)
    name, rec = record(cap)
    assert name == b"dltensor_versioned" and rec.flags == IS_COPIED and rec.dl_tensor.data != storage_address(s)
    for kw in ({}, {"max_version": (0, 8)}, {"max_version": None, "copy": True}):
        cap = s.__dlpack__(**kw)
        name, rec = record(cap)
        assert name == b"dltensor" and rec.dl_tensor.data != storage_address(s)
        assert rec.dl_tensor.dtype.code == 2 and rec.dl_tensor.shape[0] == 3
        assert list((ctypes.c_double * 3).from_address(rec.dl_tensor.data)) == [1.0, 2.0, 3.0]


def test_numpy_reads_a_legacy_capsule():
    s = series([4, 5, 6])

    class Legacy:  # a producer that knows only the pre-1.0 protocol
        def __dlpack__(self, stream=None):
            return s.__dlpack__(stream=stream)

        def __dlpack_device__(self):
            return s.__dlpack_device__()

    got = np.from_dlpack(Legacy())
    assert got.tolist() == [4, 5, 6] and got.ctypes.data != storage_address(s)


def test_newer_majors_get_a_version_1_record():
    s = series([1.0])
    cap = s.__dlpack__(max_version=(2, 7))
    name, rec = record(cap)
    assert name == b"dltensor_versioned" and (rec.major, rec.minor) == (1, 0) and rec.flags == READ_ONLY
    cap = s.__dlpack__(max_version=(1, 0), copy=False)
    name, rec = record(cap)
    assert rec.flags == READ_ONLY


def test_empty_series_have_a_null_data_pointer():
    s = series(np.array([], dtype=np.float64))
    for kw in ({}, {"max_version": (1, 0)}):
        cap = s.__dlpack__(**kw)
        _, rec = record(cap)
        assert rec.dl_tensor.data is None and rec.dl_tensor.shape[0] == 0
    assert np.from_dlpack(s).shape == (0,)


def test_nan_is_a_value():
    got = np.from_dlpack(series([np.nan, 1.0]))
    assert np.isnan(got[0]) and got[1] == 1.0


STREAM = "tarvo's CPU DLPack export takes no stream (pass stream=None)"
LEGACY = ("cannot lend a zero-copy DLPack view to a pre-1.0 consumer (no read-only flag); negotiate "
          "max_version >= (1, 0), or drop copy=False")
MISSING = ("cannot export a column with missing values via DLPack (DLPack has no null mask) \u2014 fill the NA "
           "first")


@pytest.mark.parametrize("values, kw, message", [
    ([1.0], {"dl_device": (2, 0)}, "tarvo exports DLPack on CPU ((1, 0)) only; cannot honor device (2, 0)"),
    ([1.0], {"dl_device": (1, 1)}, "tarvo exports DLPack on CPU ((1, 0)) only; cannot honor device (1, 1)"),
    ([1.0], {"stream": 0}, STREAM),
    (["a"], {"stream": 1, "max_version": (1, 0)}, STREAM),  # the stream is refused before the dtype
    ([1.0], {"copy": False}, LEGACY),
    ([1.0], {"copy": False, "max_version": (0, 9)}, LEGACY),
    (["a"], {}, "cannot export a str column via DLPack (only numeric / bool dtypes are supported)"),
    (np.array([0], dtype="datetime64[ns]"), {"max_version": (1, 0)},
     "cannot export a datetime64[ns] column via DLPack (only numeric / bool dtypes are supported)"),
    ([1, None], {}, MISSING),
    ([True, None], {"max_version": (1, 0)}, MISSING),
    (([1, 2], [False, True], "int32"), {}, MISSING),
])
def test_refused_exports(values, kw, message):
    with pytest.raises(BufferError) as e:
        series(values).__dlpack__(**kw)
    assert str(e.value) == message


def test_cpu_device_is_accepted():
    s = series([1.0])
    cap = s.__dlpack__(dl_device=(1, 0), max_version=(1, 0))
    name, _ = record(cap)
    assert name == b"dltensor_versioned"
    for values in ([1.0], ["a"], [1, None], np.array([0], dtype="datetime64[ns]")):
        assert series(values).__dlpack_device__() == (1, 0)


@pytest.mark.parametrize("kw, exc, text", [
    ({"max_version": (1,)}, ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ({"max_version": (1, 0, 0)}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ({"max_version": [1, 0]}, TypeError, "max_version"),
    ({"max_version": (1.0, 0)}, TypeError, "max_version"),
    ({"dl_device": "cpu"}, TypeError, "dl_device"),
    ({"dl_device": (2**31, 0)}, OverflowError, "dl_device"),
    ({"copy": "yes"}, TypeError, "copy"),
])
def test_argument_conversion(kw, exc, text):
    with pytest.raises(exc, match=text):
        series([1.0]).__dlpack__(**kw)


def test_the_borrow_survives_the_frame_and_the_series():
    df = D({"x": np.arange(100_000.0), "n": np.arange(100_000)})
    floats, ints = np.from_dlpack(df["x"]), np.from_dlpack(df["n"])
    del df
    gc.collect()
    assert floats.sum() == np.arange(100_000.0).sum() and ints[-1] == 99_999


def test_writes_after_a_borrow_never_reach_the_consumer(hostext):
    F = hostext.frame_class()
    df = F({"x": [1.0, 2.0, 3.0], "n": [1, 2, 3]})
    s = df["x"]
    view, ints = np.from_dlpack(s), np.from_dlpack(df["n"])
    hostext.write_cell(df, "x", 0, 100.0)
    hostext.write_cell(df, "n", 2, -1)
    assert df["x"].to_list()[0] == 100.0 and view.tolist() == [1.0, 2.0, 3.0] and ints.tolist() == [1, 2, 3]
    assert s.to_list() == [1.0, 2.0, 3.0]


def test_untaken_capsules_free_their_tensor_and_taken_ones_are_left_alone():
    s = series(np.arange(1000.0))
    for kw, used in (({}, b"used_dltensor"), ({"max_version": (1, 0)}, b"used_dltensor_versioned")):
        for _ in range(3):
            s.__dlpack__(**kw)  # dropped untaken: the destructor runs the deleter
        capsule = s.__dlpack__(**kw)
        name, rec = record(capsule)
        # Take it as a consumer does: rename, then run the deleter once ourselves.
        assert api.PyCapsule_SetName(capsule, ctypes.cast(USED_NAMES[used], ctypes.c_char_p)) == 0
        rec.deleter(ctypes.pointer(rec))
        del capsule  # must not delete again (a double free would trip the sanitizer build)
        gc.collect()
    assert s.to_list()[:3] == [0.0, 1.0, 2.0]


def test_windowed_series_export_their_visible_rows():
    s = D({"x": np.arange(10.0)}, window=3, max_lookback=1)["x"]
    assert np.from_dlpack(s).tolist() == [7.0, 8.0, 9.0]
