"""Averaging kernels beside pandas and NumPy on the same 10^6-bar random walk.

The kernels are reached through the test library (build/cpp/ffi, made by
`make cpp`); set TARVO_TEST_FFI to use another build. Prints one line per
kernel: our time, the pandas/NumPy time and their ratio (above 1: we are faster).
"""

import ctypes
import os
import pathlib
import sys
import time

import numpy as np
import pandas as pd

ROOT = pathlib.Path(__file__).resolve().parents[1]
SIZE = ctypes.c_size_t
PTR = np.ctypeslib.ndpointer(dtype=np.float64, flags="C_CONTIGUOUS")


def load():
    path = os.environ.get("TARVO_TEST_FFI") or str(ROOT / "build" / "cpp" / "ffi" / "libtarvo_test_ffi.so")
    if not os.path.exists(path):
        print(f"kernels_vs_pandas: {path} is missing; run `make cpp` first")
        sys.exit(0)
    return ctypes.CDLL(path)


def ours(lib, name, x, *ints):
    fn = getattr(lib, f"tarvo_ffi_{name}")
    fn.restype = None
    fn.argtypes = [PTR, SIZE] + [SIZE] * len(ints) + [PTR]
    out = np.empty(len(x))
    fn(x, len(x), *ints, out)
    return out


def line(lib, key, x, *args):
    """A line of the indicator table over one series, arguments in parameter order."""
    fn = lib.tarvo_ffi_indicator
    fn.restype = ctypes.c_long
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(SIZE), SIZE,
                   ctypes.POINTER(ctypes.c_double), SIZE, PTR, SIZE]
    command, _, sub = key.partition(".")
    ptrs = (ctypes.c_void_p * 1)(x.ctypes.data)
    lens = (SIZE * 1)(len(x))
    vals = (ctypes.c_double * max(1, len(args)))(*[float(a) for a in args])
    out = np.empty(len(x))
    assert fn(command.encode(), sub.encode(), ptrs, lens, 1, vals, len(args), out, len(out)) == len(x), key
    return out


def best(f, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    lib = load()
    x = 100 + np.random.default_rng(1).standard_normal(1_000_000).cumsum()
    s = pd.Series(x)
    weights = np.arange(1, 21, dtype=float)

    def pandas_macd_hist():
        fast = s.ewm(span=12, adjust=False).mean()
        slow = s.ewm(span=26, adjust=False).mean()
        line = fast - slow
        return line - line.ewm(span=9, adjust=False).mean()

    rows = [
        ("sma 20", lambda: ours(lib, "sma", x, 20), lambda: s.rolling(20).mean()),
        ("rolling max 20", lambda: ours(lib, "rolling_max", x, 20), lambda: s.rolling(20).max()),
        ("rolling max 1000", lambda: ours(lib, "rolling_max", x, 1000), lambda: s.rolling(1000).max()),
        ("ema 20", lambda: line(lib, "ema", x, 20), lambda: s.ewm(span=20, adjust=False).mean()),
        ("wma 20", lambda: line(lib, "wma", x, 20),
         lambda: np.convolve(x, weights[::-1] / weights.sum(), mode="valid")),
        ("macd histogram", lambda: line(lib, "macd.histogram", x, 12, 26, 9), pandas_macd_hist),
    ]
    print(f"{'kernel (10^6 bars)':<22}{'ours ms':>10}{'pandas/NumPy ms':>17}{'ratio':>8}")
    for name, a, b in rows:
        ta, tb = best(a), best(b)
        print(f"{name:<22}{ta * 1e3:>10.2f}{tb * 1e3:>17.2f}{tb / ta:>8.2f}")


if __name__ == "__main__":
    main()
