"""Rolling-statistics kernels beside pandas: rolling windows over 10^6 rows and
expanding windows over 10^4 rows, same data (random walk with NaN).

The kernels are reached through the test library (build/cpp/ffi, made by
`make cpp`); set TARVO_TEST_FFI to use another build.
Prints one line per kernel: our time, pandas' time and pandas / ours.
"""

import ctypes
import os
import pathlib
import sys
import time

import numpy as np
import pandas as pd

ROOT = pathlib.Path(__file__).resolve().parents[1]
EXP = 2**64 - 1


def load():
    path = os.environ.get("TARVO_TEST_FFI") or str(ROOT / "build" / "cpp" / "ffi" / "libtarvo_test_ffi.so")
    if not os.path.exists(path):
        print(f"window_vs_pandas: {path} is missing; run `make cpp` first")
        sys.exit(0)
    lib = ctypes.CDLL(path)
    lib.tarvo_ffi_window.restype = ctypes.c_long
    return lib


def kernel(lib, name, x, y, window, min_periods, ddof=1, q=0.5, text="", a=False, b=False, c=False):
    out = np.empty(len(x))
    dp = ctypes.POINTER(ctypes.c_double)
    lib.tarvo_ffi_window(name.encode(), x.ctypes.data_as(dp), ctypes.c_size_t(len(x)), y.ctypes.data_as(dp),
                         ctypes.c_size_t(len(y)), ctypes.c_size_t(window), ctypes.c_size_t(min_periods),
                         ctypes.c_size_t(ddof), ctypes.c_double(q), text.encode(), int(a), int(b), int(c),
                         out.ctypes.data_as(dp))
    return out


def best(fn, repeat):
    t = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


# (label, our kernel and its arguments, the pandas call on a Rolling/Expanding object)
CASES = [
    ("sum", dict(name="sum"), lambda r, y: r.sum()),
    ("mean", dict(name="mean"), lambda r, y: r.mean()),
    ("var", dict(name="var"), lambda r, y: r.var()),
    ("std", dict(name="std"), lambda r, y: r.std()),
    ("sem", dict(name="sem"), lambda r, y: r.sem()),
    ("skew", dict(name="skew"), lambda r, y: r.skew()),
    ("kurt", dict(name="kurt"), lambda r, y: r.kurt()),
    ("min", dict(name="min"), lambda r, y: r.min()),
    ("max", dict(name="max"), lambda r, y: r.max()),
    ("median", dict(name="median"), lambda r, y: r.median()),
    ("quantile 0.9 linear", dict(name="quantile", q=0.9, text="linear"), lambda r, y: r.quantile(0.9)),
    ("rank average", dict(name="rank", text="average", a=True), lambda r, y: r.rank()),
    ("nunique", dict(name="nunique"), lambda r, y: r.nunique()),
    ("cov", dict(name="cov", pair=True), lambda r, y: r.cov(y)),
    ("corr", dict(name="corr", pair=True), lambda r, y: r.corr(y)),
    ("first (edge_positions)", dict(name="edge_positions", valid=True), lambda r, y: r.first()),
]


def run(lib, rows, window, label, repeat):
    rng = np.random.default_rng(1)
    x = np.round(100 + np.cumsum(rng.standard_normal(rows)), 2)
    x[rng.random(rows) < 0.02] = np.nan
    y = 0.5 * x + rng.standard_normal(rows)
    valid = (~np.isnan(x)).astype(float)
    sx, sy = pd.Series(x), pd.Series(y)
    obj = sx.expanding(min_periods=1) if window == EXP else sx.rolling(window, min_periods=1)
    print(f"\n{label}: {rows} rows")
    print(f"{'kernel':24s} {'tarvo ms':>10s} {'pandas ms':>10s} {'pandas/tarvo':>13s}")
    for name, args, pd_call in CASES:
        args = dict(args)
        pair = args.pop("pair", False)
        src = valid if args.pop("valid", False) else x
        ours = best(lambda: kernel(lib, args["name"], src, y if pair else src, window, 1,
                                   **{k: v for k, v in args.items() if k != "name"}), repeat)
        theirs = best(lambda: pd_call(obj, sy), repeat)
        print(f"{name:24s} {ours * 1e3:10.2f} {theirs * 1e3:10.2f} {theirs / ours:13.2f}")
    t_ours = best(lambda: kernel(lib, "ewm_cov", x, y, 0, 1, q=0.1, a=True), repeat)
    t_pd = best(lambda: sx.ewm(alpha=0.1).cov(sy), repeat)
    print(f"{'ewm_cov alpha 0.1':24s} {t_ours * 1e3:10.2f} {t_pd * 1e3:10.2f} {t_pd / t_ours:13.2f}")


def main():
    lib = load()
    run(lib, 10**6, 20, "rolling, window 20", 3)
    run(lib, 10**6, 250, "rolling, window 250", 1)
    run(lib, 10**4, EXP, "expanding", 3)


if __name__ == "__main__":
    main()
