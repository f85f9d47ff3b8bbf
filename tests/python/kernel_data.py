"""Shared data and helpers of the kernel tests that go through ctypes."""
import ctypes

import numpy as np

SIZE = ctypes.c_size_t
PTR = np.ctypeslib.ndpointer(dtype=np.float64, flags="C_CONTIGUOUS")


def bars(n, seed, nan_share=0.0, flat_share=0.0):
    """OHLCV with high above and low below open and close, so swapped series show."""
    rng = np.random.default_rng(seed)
    close = 100 + rng.standard_normal(n).cumsum()
    open_ = close + 0.3 * rng.standard_normal(n)
    high = np.maximum(open_, close) + np.abs(rng.standard_normal(n)) * 0.5
    low = np.minimum(open_, close) - np.abs(rng.standard_normal(n)) * 0.5
    volume = rng.integers(1000, 10000, n).astype(float)
    if flat_share:
        flat = rng.random(n) < flat_share
        high[flat] = low[flat] = open_[flat] = close[flat]
    b = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
    if nan_share:
        for k in b:
            b[k][rng.random(n) < nan_share] = np.nan
    return b


def close(actual, want, rtol=1e-10, atol=1e-9):
    np.testing.assert_allclose(actual, np.asarray(want, dtype=float), rtol=rtol, atol=atol)


ROLES = {"O": "open", "H": "high", "L": "low", "C": "close", "V": "volume", "W": "operand", "F": "flags"}


def table_line(ffi):
    """A caller of the indicator table's lines through the test library.

    call(key, bars, *args, **series) runs the line `key` ("rsi", "macd.signal")
    over the bars' columns named by its inputs (a keyword such as high=x
    replaces one; a written operand is given as operand=x), or over a list of
    series in the line's input order, with args in parameter order, the
    trailing ones defaulted. Returns the line as floats.
    """
    fn = ffi.tarvo_ffi_indicator
    fn.restype = ctypes.c_long
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(SIZE), SIZE,
                   ctypes.POINTER(ctypes.c_double), SIZE, PTR, SIZE]
    names = ffi.tarvo_ffi_indicator_inputs
    names.restype = ctypes.c_long
    names.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, SIZE]

    def call(key, bars, *args, **series):
        command, _, line = key.partition(".")
        buf = ctypes.create_string_buffer(8)
        count = names(command.encode(), line.encode(), buf, 8)
        assert count >= 0, key
        roles = [ROLES[r] for r in buf.value.decode()]
        if isinstance(bars, (list, tuple)):
            assert len(bars) == len(roles), key
            bars = dict(zip(roles, bars))
        cols = [np.ascontiguousarray(series.get(r, bars.get(r) if bars is not None else None), dtype=np.float64)
                for r in roles]
        ptrs = (ctypes.c_void_p * len(cols))(*[c.ctypes.data for c in cols])
        lens = (SIZE * len(cols))(*[len(c) for c in cols])
        vals = (ctypes.c_double * max(1, len(args)))(*[float(a) for a in args])
        out = np.empty(max([len(c) for c in cols] + [0]))
        got = fn(command.encode(), line.encode(), ptrs, lens, len(cols), vals, len(args), out, len(out))
        assert got >= 0, key
        return out[:got]

    return call
