"""Label ranges and label ordering of the row index against pandas and a plain sort."""
import ctypes

import numpy as np
import pandas as pd
import pytest

NAT = np.iinfo(np.int64).min


@pytest.fixture(scope="module")
def ix(ffi):
    i64p, u64p = ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ctypes.c_uint64)
    ffi.tarvo_ffi_index_argsort.argtypes = [ctypes.c_int, i64p, ctypes.c_size_t, ctypes.c_bool, u64p]
    ffi.tarvo_ffi_index_label_slice.argtypes = [ctypes.c_int, i64p, ctypes.c_size_t, ctypes.c_bool, ctypes.c_int64,
                                                ctypes.c_bool, ctypes.c_int64, u64p]
    return ffi


def argsort(ffi, kind, labels, ascending):
    a = np.ascontiguousarray(labels, dtype=np.int64)
    out = np.zeros(len(a), dtype=np.uint64)
    ffi.tarvo_ffi_index_argsort(kind, a.ctypes.data_as(ctypes.POINTER(ctypes.c_int64)), len(a), ascending,
                                out.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)))
    return out.tolist()


def label_slice(ffi, kind, labels, start, stop):
    a = np.ascontiguousarray(labels, dtype=np.int64)
    out = np.zeros(2, dtype=np.uint64)
    ffi.tarvo_ffi_index_label_slice(kind, a.ctypes.data_as(ctypes.POINTER(ctypes.c_int64)), len(a),
                                    start is not None, start or 0, stop is not None, stop or 0,
                                    out.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)))
    return tuple(out.tolist())


@pytest.mark.parametrize("seed", range(20))
def test_argsort_is_a_stable_sort_with_nat_last(ix, seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(0, 60))
    labels = rng.integers(-5, 5, n) * 1_000_000_007
    for kind in (0, 1):
        vals = labels.copy()
        if kind == 1:
            vals[rng.random(n) < 0.2] = NAT
        for asc in (True, False):
            present = [i for i in range(n) if kind == 0 or vals[i] != NAT]
            want = sorted(present, key=lambda i: int(vals[i]), reverse=not asc)  # reverse keeps ties in order
            want += [i for i in range(n) if i not in present]
            assert argsort(ix, kind, vals, asc) == want


@pytest.mark.parametrize("seed", range(20))
def test_label_slice_of_sorted_labels_matches_pandas_loc(ix, seed):
    rng = np.random.default_rng(100 + seed)
    labels = np.unique(rng.integers(-50, 50, int(rng.integers(0, 30))))
    s = pd.Series(np.arange(len(labels)), index=pd.Index(labels, dtype="int64"))
    for _ in range(30):
        start = None if rng.random() < 0.2 else int(rng.integers(-60, 60))
        stop = None if rng.random() < 0.2 else int(rng.integers(-60, 60))
        got = label_slice(ix, 0, labels, start, stop)
        lo, hi = s.index.slice_locs(start, stop)
        assert got == (lo, max(lo, hi))
        sel = s.loc[start:stop].to_numpy()
        assert sel.tolist() == list(range(got[0], got[1]))
        dt_got = label_slice(ix, 1, labels, start, stop)
        assert dt_got == got
