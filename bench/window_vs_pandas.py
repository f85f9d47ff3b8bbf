"""Rolling-statistics kernels beside pandas, same data (a random walk with 2% NaN).

1. The targets: over 10^7 rows, rolling mean, max and std with windows 20 and
   250 and expanding std, as ratios ours / pandas (target at most 0.5; rolling
   std with window 20, the exact two-pass path, at most 1.0).
2. Expanding moments over 10^5 and 10^6 rows: ns per row at both sizes (linear
   when they stay alike; target 10^6 within 12x the time of 10^5).
3. Every kernel at windows 20 and 250 over 10^6 rows, ours beside pandas.
4. Order statistics and short-window moments beside pandas and polars, at
   10^5, 10^6 and 10^7 rows: median and quantile(0.9) with windows 250 and
   5,000, skew and std with window 20, as ratios ours / pandas and ours /
   polars (target at most 1.0 against both), with our ns per row (flat in the
   rows when the cost per row does not grow with the input). polars is given
   the missing values as nulls, which its rolling kernels skip as we do.

The kernels are reached through the test library (build/cpp/ffi, made by
`make cpp`); set TARVO_TEST_FFI to use another build. Our time is taken inside
that library around the kernel call: it includes the allocation and first
touch of the kernel's result, as pandas' time includes its own, but not the
copy into a NumPy array that only this harness needs. Timings are the best of
several runs. `python bench/window_vs_pandas.py peers` runs part 4 alone.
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
    lib.tarvo_ffi_window_best_ns.restype = ctypes.c_double
    return lib


def ours(lib, name, x, y, window, repeat, min_periods=1, ddof=1, q=0.5, text="", a=False, b=False, c=False):
    """Best time of the kernel alone, in seconds."""
    dp = ctypes.POINTER(ctypes.c_double)
    ns = lib.tarvo_ffi_window_best_ns(name.encode(), x.ctypes.data_as(dp), ctypes.c_size_t(len(x)),
                                      y.ctypes.data_as(dp), ctypes.c_size_t(len(y)), ctypes.c_size_t(window),
                                      ctypes.c_size_t(min_periods), ctypes.c_size_t(ddof), ctypes.c_double(q),
                                      text.encode(), int(a), int(b), int(c), int(repeat))
    assert ns >= 0, name
    return ns * 1e-9


def best(fn, repeat):
    t = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def data(rows):
    rng = np.random.default_rng(1)
    x = np.round(100 + np.cumsum(rng.standard_normal(rows)), 2)
    x[rng.random(rows) < 0.02] = np.nan
    y = 0.5 * x + rng.standard_normal(rows)
    return x, y


def targets(lib):
    rows = 10**7
    x, _ = data(rows)
    s = pd.Series(x)
    print(f"1. Targets over {rows} rows (best of 5)")
    print(f"{'statistic':24s} {'tarvo ms':>10s} {'pandas ms':>10s} {'tarvo/pandas':>13s} {'target':>7s}")
    cases = []
    for w in (20, 250):
        r = s.rolling(w, min_periods=1)
        cases += [(f"rolling mean w{w}", "mean", w, r.mean, 0.5), (f"rolling max w{w}", "max", w, r.max, 0.5),
                  (f"rolling std w{w}", "std", w, r.std, 1.0 if w == 20 else 0.5)]
    cases.append(("expanding std", "std", EXP, s.expanding().std, 0.5))
    for label, name, w, pd_call, target in cases:
        t_ours = ours(lib, name, x, x, w, 5)
        theirs = best(pd_call, 5)
        ratio = t_ours / theirs
        flag = "" if ratio <= target else "  MISSED"
        print(f"{label:24s} {t_ours * 1e3:10.1f} {theirs * 1e3:10.1f} {ratio:13.2f} {target:7.1f}{flag}")


def linear(lib):
    print("\n2. Expanding moments: ns per row at 10^5 and 10^6 rows (linear when alike)")
    print(f"{'statistic':12s} {'10^5':>8s} {'10^6':>8s} {'time ratio':>11s}")
    x, y = data(10**6)
    for name in ("var", "std", "sem", "skew", "kurt", "cov", "corr", "count", "nunique", "mode"):
        per = []
        for rows in (10**5, 10**6):
            xs, ys = x[:rows].copy(), y[:rows].copy()
            per.append(ours(lib, name, xs, ys, EXP, 3) / rows)
        print(f"{name:12s} {per[0] * 1e9:8.1f} {per[1] * 1e9:8.1f} {per[1] * 10 / per[0]:11.1f}")


# (label, our kernel and its arguments, the pandas call on a Rolling object)
CASES = [
    ("count", dict(name="count"), lambda r, y: r.count()),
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
    ("mode", dict(name="mode"), None),
    ("cov", dict(name="cov", pair=True), lambda r, y: r.cov(y)),
    ("corr", dict(name="corr", pair=True), lambda r, y: r.corr(y)),
    ("first (edge_positions)", dict(name="edge_positions", valid=True), lambda r, y: r.first()),
]


def every_kernel(lib):
    rows = 10**6
    x, y = data(rows)
    valid = (~np.isnan(x)).astype(float)
    sx, sy = pd.Series(x), pd.Series(y)
    print(f"\n3. Every kernel over {rows} rows, ns per row (pandas has no rolling mode)")
    print(f"{'kernel':24s} {'w20':>8s} {'w250':>8s} {'pandas w20':>11s} {'pandas w250':>12s}")
    for name, args, pd_call in CASES:
        args = dict(args)
        pair = args.pop("pair", False)
        src = valid if args.pop("valid", False) else x
        mine, theirs = [], []
        for w in (20, 250):
            extra = {k: v for k, v in args.items() if k != "name"}
            mine.append(ours(lib, args["name"], src, y if pair else src, w, 3, **extra) / rows)
            r = sx.rolling(w, min_periods=1)
            theirs.append(best(lambda: pd_call(r, sy), 3) / rows if pd_call else float("nan"))
        print(f"{name:24s} {mine[0] * 1e9:8.1f} {mine[1] * 1e9:8.1f} {theirs[0] * 1e9:11.1f} {theirs[1] * 1e9:12.1f}")


# (label, our kernel and its arguments, window, the pandas call on a Rolling object, the polars call)
PEERS = [
    ("median w250", dict(name="median"), 250, lambda r: r.median(),
     lambda s, w: s.rolling_median(w, min_samples=1)),
    ("median w5000", dict(name="median"), 5000, lambda r: r.median(),
     lambda s, w: s.rolling_median(w, min_samples=1)),
    ("quantile 0.9 w250", dict(name="quantile", q=0.9, text="linear"), 250, lambda r: r.quantile(0.9),
     lambda s, w: s.rolling_quantile(0.9, "linear", w, min_samples=1)),
    ("quantile 0.9 w5000", dict(name="quantile", q=0.9, text="linear"), 5000, lambda r: r.quantile(0.9),
     lambda s, w: s.rolling_quantile(0.9, "linear", w, min_samples=1)),
    ("skew w20", dict(name="skew"), 20, lambda r: r.skew(), lambda s, w: s.rolling_skew(w, bias=False, min_samples=1)),
    ("std w20", dict(name="std"), 20, lambda r: r.std(), lambda s, w: s.rolling_std(w, min_samples=1)),
]


def peers(lib):
    try:
        import polars as pl
    except ImportError:
        pl = None
        print("\n4. polars is missing: its column stays empty")
    print("\n4. Beside pandas and polars (best of 3; target at most 1.0 against both)")
    print(f"{'statistic':20s} {'rows':>9s} {'ns/row':>8s} {'tarvo/pandas':>13s} {'tarvo/polars':>13s}")
    for rows in (10**5, 10**6, 10**7):
        x, _ = data(rows)
        s = pd.Series(x)
        ps = pl.Series(x, nan_to_null=True) if pl else None
        for label, args, w, pd_call, pl_call in PEERS:
            args = dict(args)
            name = args.pop("name")
            t_ours = ours(lib, name, x, x, w, 3, **args)
            r = s.rolling(w, min_periods=1)
            t_pd = best(lambda: pd_call(r), 3)
            t_pl = best(lambda: pl_call(ps, w), 3) if pl else float("nan")
            flag = "" if t_ours <= t_pd and (not pl or t_ours <= t_pl) else "  MISSED"
            print(f"{label:20s} {rows:9d} {t_ours / rows * 1e9:8.1f} {t_ours / t_pd:13.2f} {t_ours / t_pl:13.2f}{flag}")


def main():
    lib = load()
    if sys.argv[1:] == ["peers"]:
        peers(lib)
        return
    targets(lib)
    linear(lib)
    every_kernel(lib)
    peers(lib)


if __name__ == "__main__":
    main()
