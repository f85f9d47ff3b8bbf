"""DataFrame construction, column export and the cheap reads beside pandas, in
one run. Each line gives the median time of both and tarvo's time over
pandas' (the target is at most 0.5).

The construction table builds a frame of four float64 and one int64 column
with each kind of index, at 10^6 and 10^7 rows, beside pandas doing the same
with copy semantics (`pd.DataFrame(dict, index=..., copy=True)`; for
`from_pandas`, `pdf.copy()`); its target is at most 1.0."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn
from interchange_vs_pandas import side_by_side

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


def construction(rows):
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(rows) for n in NAMES[:4]}
    data["volume"] = rng.integers(0, 10**6, rows)
    stamps = (np.arange(rows, dtype=np.int64) * 60_000_000_000 + 1_577_836_800_000_000_000).view("datetime64[ns]")
    dti = pd.DatetimeIndex(stamps)
    ints = np.arange(rows, dtype=np.int64) * 3
    by_stamps = pd.DataFrame(data, index=dti, copy=True)
    by_ints = pd.DataFrame(data, index=ints, copy=True)
    by_range = pd.DataFrame(data, copy=True)
    cases = [
        ("DataFrame(dict)", lambda: tn.DataFrame(data), lambda: pd.DataFrame(data, copy=True)),
        ("DataFrame(dict, index=datetime64[ns] array)",
         lambda: tn.DataFrame(data, index=stamps), lambda: pd.DataFrame(data, index=stamps, copy=True)),
        ("DataFrame(dict, index=DatetimeIndex)",
         lambda: tn.DataFrame(data, index=dti), lambda: pd.DataFrame(data, index=dti, copy=True)),
        ("DataFrame(dict, index=int64 array)",
         lambda: tn.DataFrame(data, index=ints), lambda: pd.DataFrame(data, index=ints, copy=True)),
        ("DataFrame(dict, index=range(n))",
         lambda: tn.DataFrame(data, index=range(rows)), lambda: pd.DataFrame(data, index=range(rows), copy=True)),
        ("from_pandas, DatetimeIndex vs copy()", lambda: tn.DataFrame.from_pandas(by_stamps), by_stamps.copy),
        ("from_pandas, int64 index vs copy()", lambda: tn.DataFrame.from_pandas(by_ints), by_ints.copy),
        ("from_pandas, RangeIndex vs copy()", lambda: tn.DataFrame.from_pandas(by_range), by_range.copy),
    ]
    repeat = 15 if rows <= 10**6 else 5
    print(f"{f'construction, {rows:.0e} rows x 5 (4 float64, 1 int64)':<44}{'tarvo':>12}{'pandas':>12}    {'ratio':>9}")
    for label, fa, fb in cases:
        for _ in range(2):  # warm the allocator of both sides
            fa(), fb()
        t, p = side_by_side(fa, fb, repeat)
        row(label, t, p, "ms")


if __name__ == "__main__":
    main()
    for rows in (10**6, 10**7):
        construction(rows)
