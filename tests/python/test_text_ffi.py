import ctypes

import numpy as np


def fmt(ffi, v):
    buf = ctypes.create_string_buffer(512)
    ffi.tarvo_ffi_format_f64.restype = ctypes.c_size_t
    ffi.tarvo_ffi_format_f64(ctypes.c_double(v), buf, ctypes.c_size_t(512))
    return buf.value.decode()


def test_float_text_reads_back_exactly(ffi):
    rng = np.random.default_rng(7)
    values = np.concatenate([rng.standard_normal(200) * 10.0 ** rng.integers(-30, 30, 200), [0.1, 1e22, 2.0**-1074]])
    for v in values:
        s = fmt(ffi, float(v))
        assert "e" not in s and "E" not in s
        assert float(s) == v
