"""A 5-column float64 frame to a pyarrow Table and back, beside pandas'
own road through pyarrow (Table.from_pandas / Table.to_pandas), at 10^5 and
10^7 rows in one run. The last column gives the time at 10^7 over the time at
10^5: where the bridge lends or borrows memory it should stay within 2x.

Export scans every float column once for NaN to decide on a null bitmap, so
it is O(rows); import borrows the buffers and is O(1)."""
import statistics
import time

import numpy as np
import pandas as pd
import pyarrow as pa

import tarvo_native as tn

NAMES = ["open", "high", "low", "close", "volume"]
SIZES = [100_000, 10_000_000]


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def cases(rows):
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(rows) for n in NAMES}
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data, copy=True)
    table = pa.table(df)
    ptable = pa.Table.from_pandas(pdf, preserve_index=False)
    # Build the NaN-holding variant once: its export also packs null bitmaps.
    data_nan = {n: np.where(rng.random(rows) < 0.01, np.nan, v) for n, v in data.items()}
    df_nan = tn.DataFrame(data_nan)
    return [
        ("tarvo pa.table(df)", lambda: pa.table(df)),
        ("tarvo pa.table(df), 1% NaN", lambda: pa.table(df_nan)),
        ("tarvo DataFrame.from_arrow(table)", lambda: tn.DataFrame.from_arrow(table)),
        ("tarvo round trip", lambda: tn.DataFrame.from_arrow(pa.table(df))),
        ("pyarrow Table.from_pandas(pdf)", lambda: pa.Table.from_pandas(pdf, preserve_index=False)),
        ("pyarrow table.to_pandas()", lambda: ptable.to_pandas()),
        ("pyarrow round trip", lambda: pa.Table.from_pandas(pdf, preserve_index=False).to_pandas()),
    ]


def main():
    results = {}
    for rows in SIZES:
        repeat = 31 if rows <= 100_000 else 7
        for label, fn in cases(rows):
            fn()  # warm up: first-touch of fresh pages, lazy imports
            results[(label, rows)] = median_time(fn, repeat)
    labels = [label for label, _ in cases(10)]
    print(f"{'case (5 float64 columns)':<38}{'1e5 rows':>12}{'1e7 rows':>12}{'1e7/1e5':>10}")
    for label in labels:
        small, large = results[(label, SIZES[0])], results[(label, SIZES[1])]
        print(f"{label:<38}{small * 1e3:>10.3f}ms{large * 1e3:>10.3f}ms{large / small:>10.1f}")
    print()
    for rows in SIZES:
        tn_rt = results[("tarvo round trip", rows)]
        pa_rt = results[("pyarrow round trip", rows)]
        print(f"round trip at {rows:>10,} rows: tarvo / pandas-through-pyarrow = {tn_rt / pa_rt:.3f}")


if __name__ == "__main__":
    main()
