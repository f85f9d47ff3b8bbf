"""DataFrame construction, column export and the cheap reads beside pandas, in
one run. Each line gives the median time of both and tarvo's time over
pandas' (the target is at most 0.5)."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["open", "high", "low", "close", "volume"]


def median_time(fn, repeat, number=1):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return statistics.median(times)


def row(label, tarvo, pandas, unit):
    scale = {"ms": 1e3, "ns": 1e9}[unit]
    print(f"{label:<44}{tarvo * scale:>12.3f}{pandas * scale:>12.3f} {unit}{tarvo / pandas:>9.2f}")


def main():
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(ROWS) for n in NAMES}
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data, copy=True)
    s = df["close"]
    ps = pdf["close"]

    print(f"{'case':<44}{'tarvo':>12}{'pandas':>12}    {'ratio':>9}")
    # Interleave the two sides so drift of the machine falls on both.
    for _ in range(2):
        median_time(lambda: tn.DataFrame(data), 3)
        median_time(lambda: pd.DataFrame(data, copy=True), 3)
    row("DataFrame(dict of 5 float64 x 1e6)",
        median_time(lambda: tn.DataFrame(data), 21), median_time(lambda: pd.DataFrame(data, copy=True), 21), "ms")
    row("Series.to_numpy() of 1e6 float64",
        median_time(lambda: s.to_numpy(), 41), median_time(lambda: ps.to_numpy(copy=True), 41), "ms")

    n = 200_000
    row("df['close']", median_time(lambda: df["close"], 9, n), median_time(lambda: pdf["close"], 9, n), "ns")
    row("len(df)", median_time(lambda: len(df), 9, n), median_time(lambda: len(pdf), 9, n), "ns")
    row("df.shape", median_time(lambda: df.shape, 9, n), median_time(lambda: pdf.shape, 9, n), "ns")


if __name__ == "__main__":
    main()
