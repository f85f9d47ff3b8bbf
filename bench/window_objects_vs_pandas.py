"""The window objects through the Python API beside pandas, same data (a
random walk with 2% NaN), in one run.

1. The targets over 10^7 float64 rows: rolling mean, max and std with windows
   20 and 250, expanding std and ewm(span=20).mean(), as ratios tarvo / pandas
   (target at most 0.5; rolling std with window 20, the exact two-pass path,
   at most 1.0).
2. Expanding std over 10^5 and 10^6 rows: ns per row at both sizes (linear
   when they stay alike; target 10^6 within 12x the time of 10^5).
3. Every method at windows 20 and 250 over 10^6 rows, and the frame forms.

Each time is the best of several runs of the whole call (builder, method and
result object), on both sides.
"""

import sys
import time

import numpy as np
import pandas as pd

import tarvo_native as tn


def best(fn, repeat):
    t = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def walk(n, seed=1):
    rng = np.random.default_rng(seed)
    x = 100.0 + np.cumsum(rng.standard_normal(n))
    x[rng.random(n) < 0.02] = np.nan
    return x


def row(label, ours, theirs, target=None):
    ratio = ours / theirs
    mark = "" if target is None else ("  ok" if ratio <= target else f"  MISSES {target}")
    print(f"{label:<40}{ours * 1e3:>11.2f}{theirs * 1e3:>11.2f} ms{ratio:>9.2f}{mark}")


def header(title):
    print(f"\n{title}\n{'case':<40}{'tarvo':>11}{'pandas':>11}    {'ratio':>9}")


def series_pair(x):
    s = tn.DataFrame({"x": x})["x"]
    return s, pd.Series(x)


TARGETS = [
    ("rolling(20).mean()", lambda s: s.rolling(20).mean(), 0.5),
    ("rolling(250).mean()", lambda s: s.rolling(250).mean(), 0.5),
    ("rolling(20).max()", lambda s: s.rolling(20).max(), 0.5),
    ("rolling(250).max()", lambda s: s.rolling(250).max(), 0.5),
    ("rolling(20).std()", lambda s: s.rolling(20).std(), 1.0),
    ("rolling(250).std()", lambda s: s.rolling(250).std(), 0.5),
    ("expanding().std()", lambda s: s.expanding().std(), 0.5),
    ("ewm(span=20).mean()", lambda s: s.ewm(span=20).mean(), 0.5),
]


def main():
    repeat = 3 if "--quick" in sys.argv else 5
    n = 10**7
    s, ps = series_pair(walk(n))
    header(f"targets over {n:.0e} rows")
    for label, fn, target in TARGETS:
        ours = best(lambda: fn(s), repeat)
        theirs = best(lambda: fn(ps), repeat)
        row(label, ours, theirs, target)

    header("expanding std: linear in the rows")
    per_row = {}
    for m in (10**5, 10**6):
        s, ps = series_pair(walk(m, seed=2))
        ours = best(lambda: s.expanding().std(), repeat * 3)
        row(f"expanding().std() over {m:.0e}", ours, best(lambda: ps.expanding().std(), repeat * 3))
        per_row[m] = ours
    growth = per_row[10**6] / per_row[10**5]
    print(f"10^6 rows take {growth:.1f}x the time of 10^5 (target within 12x){'' if growth <= 12 else '  MISSES'}")

    n = 10**6
    x = walk(n, seed=3)
    s, ps = series_pair(x)
    other, pother = series_pair(walk(n, seed=4))
    for w in (20, 250):
        header(f"every method, window {w}, over {n:.0e} rows")
        cases = [(name, lambda r, name=name: getattr(r, name)()) for name in
                 ("count", "nunique", "sum", "mean", "median", "min", "max", "var", "std", "sem", "skew", "kurt",
                  "first", "last")]
        cases += [("quantile(0.9)", lambda r: r.quantile(0.9)), ("rank()", lambda r: r.rank()),
                  ("corr(other)", None), ("cov(other)", None)]
        for label, fn in cases:
            if label == "corr(other)":
                ours = best(lambda: s.rolling(w).corr(other), repeat)
                theirs = best(lambda: ps.rolling(w).corr(pother), repeat)
            elif label == "cov(other)":
                ours = best(lambda: s.rolling(w).cov(other), repeat)
                theirs = best(lambda: ps.rolling(w).cov(pother), repeat)
            else:
                ours = best(lambda: fn(s.rolling(w)), repeat)
                theirs = best(lambda: fn(ps.rolling(w)), repeat)
            row(f"rolling({w}).{label}", ours, theirs)

    header(f"ewm over {n:.0e} rows")
    for label in ("mean", "sum", "var", "std"):
        row(f"ewm(span=20).{label}()", best(lambda: getattr(s.ewm(span=20), label)(), repeat),
            best(lambda: getattr(ps.ewm(span=20), label)(), repeat))
    row("ewm(span=20).corr(other)", best(lambda: s.ewm(span=20).corr(other), repeat),
        best(lambda: ps.ewm(span=20).corr(pother), repeat))

    header(f"frame windows, 5 columns x {n:.0e} rows")
    data = {f"c{k}": walk(n, seed=10 + k) for k in range(5)}
    df, pdf = tn.DataFrame(data), pd.DataFrame(data)
    for label, fn in [("rolling(20).mean()", lambda f: f.rolling(20).mean()),
                      ("rolling(250).std()", lambda f: f.rolling(250).std()),
                      ("expanding().max()", lambda f: f.expanding().max()),
                      ("ewm(span=20).mean()", lambda f: f.ewm(span=20).mean())]:
        row(label, best(lambda: fn(df), repeat), best(lambda: fn(pdf), repeat))


if __name__ == "__main__":
    main()
