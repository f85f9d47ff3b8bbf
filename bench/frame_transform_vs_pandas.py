"""Frame-wide missing-value, conditional and column-wise transforms beside
pandas on the same 10^6-row frame of 6 float64 columns (about 5% NaN per
column), in one run: fillna(0), ffill(), dropna(), where(cond) with cond the
cells above 0, and abs(). The last column is tarvo's time over pandas';
the target is at most 0.5.

Frames have no ordering operators, so the condition is built once outside
the timed call (pandas' df > 0 turned into a bool frame) for both sides."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["a", "b", "c", "d", "e", "f"]
REPEAT = 11


def median_time(fn, repeat=REPEAT):
    fn()  # warm up: first touch of fresh pages
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    rng = np.random.default_rng(11)
    data = {}
    for n in NAMES:
        v = rng.standard_normal(ROWS)
        v[rng.random(ROWS) < 0.05] = np.nan
        data[n] = v
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data, copy=True)
    pcond = pdf > 0
    cond = tn.DataFrame({n: pcond[n].to_numpy() for n in NAMES})

    cases = [
        ("fillna(0)", lambda: df.fillna(0), lambda: pdf.fillna(0)),
        ("ffill()", lambda: df.ffill(), lambda: pdf.ffill()),
        ("dropna()", lambda: df.dropna(), lambda: pdf.dropna()),
        ("where(df > 0)", lambda: df.where(cond), lambda: pdf.where(pcond)),
        ("abs()", lambda: df.abs(), lambda: pdf.abs()),
    ]
    print(f"{'10^6 rows x 6 float64 columns':<24}{'tarvo ms':>10}{'pandas ms':>11}{'ratio':>8}  target <= 0.5")
    for label, ours, theirs in cases:
        t, p = median_time(ours), median_time(theirs)
        mark = "" if t / p <= 0.5 else "  MISSED"
        print(f"{label:<24}{t * 1e3:>10.2f}{p * 1e3:>11.2f}{t / p:>8.2f}{mark}")


if __name__ == "__main__":
    main()
