"""A 5-column float64 frame through Arrow, beside pandas and its peers, in
one run.

Part 1, at 10^5 and 10^7 rows: to a pyarrow Table and back, beside pandas'
own road through pyarrow (Table.from_pandas / Table.to_pandas). The last
column gives the time at 10^7 over the time at 10^5: where the bridge lends
or borrows memory it should stay within 2x.

Part 2, at 10^6 and 10^7 rows, as ratios to the peer (below 1 is faster):
duckdb's `SELECT sum(close)` over a tarvo frame against the same query over
a pandas frame, pa.table(df) and pl.DataFrame(df) against pa.Table.from_pandas
and pl.from_pandas. duckdb reads every column through __arrow_c_stream__ and
asks for the stream twice per query.

The first export of a float column scans it once for NaN to find its null
bitmap; the bitmap is kept with the column's storage, so later exports of
the unchanged column (and the second stream of a duckdb query) read nothing.
"First" rows time exports of frames built fresh for each repetition."""
import statistics
import time

import duckdb
import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa

import tarvo_native as tn

NAMES = ["open", "high", "low", "close", "volume"]
SIZES = [100_000, 10_000_000]
PEER_SIZES = [1_000_000, 10_000_000]


def median_time(fn, repeat, setup=None):
    times = []
    for _ in range(repeat):
        arg = setup() if setup else None
        t0 = time.perf_counter()
        fn(arg) if setup else fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def columns(rows):
    rng = np.random.default_rng(7)
    return {n: rng.standard_normal(rows) for n in NAMES}


def cases(rows):
    rng = np.random.default_rng(7)
    data = columns(rows)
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


def round_trips():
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


def peers(rows):
    """(label, tarvo time, peer time) for one row count."""
    data = columns(rows)
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data, copy=True)
    con = duckdb.connect()
    repeat = 15 if rows <= 1_000_000 else 7

    # duckdb finds the frame by its variable name.
    def sum_close(frame):
        return con.execute("SELECT sum(close) FROM frame").fetchall()

    def fresh():  # new storage: nothing derived yet
        return tn.DataFrame(data)

    # duckdb adds in parallel, so the last bits may differ between runs.
    assert abs(sum_close(df)[0][0] - sum_close(pdf)[0][0]) < 1e-6 * rows
    pandas_sum = median_time(lambda: sum_close(pdf), repeat)
    rows_out = [
        ("duckdb sum(close): tarvo / pandas frame", median_time(lambda: sum_close(df), repeat), pandas_sum),
        ("  first query over a fresh tarvo frame", median_time(sum_close, repeat, fresh), pandas_sum),
    ]
    from_pandas = median_time(lambda: pa.Table.from_pandas(pdf, preserve_index=False), repeat)
    rows_out += [
        ("pa.table(df) first / pa.Table.from_pandas", median_time(pa.table, repeat, fresh), from_pandas),
        ("pa.table(df) again / pa.Table.from_pandas", median_time(lambda: pa.table(df), repeat), from_pandas),
    ]
    pl.from_pandas(pdf)
    pl_pandas = median_time(lambda: pl.from_pandas(pdf), repeat)
    rows_out += [
        ("pl.DataFrame(df) first / pl.from_pandas", median_time(pl.DataFrame, repeat, fresh), pl_pandas),
        ("pl.DataFrame(df) again / pl.from_pandas", median_time(lambda: pl.DataFrame(df), repeat), pl_pandas),
    ]
    return rows_out


def peer_ratios():
    print()
    header = "".join(f"{f'{r:.0e} rows':>26}" for r in PEER_SIZES)
    print(f"{'tarvo / peer (5 float64 columns)':<44}{header}")
    results = [peers(rows) for rows in PEER_SIZES]
    for i, (label, _, _) in enumerate(results[0]):
        cells = "".join(
            f"{res[i][1] * 1e3:>9.3f}/{res[i][2] * 1e3:>8.3f}ms{res[i][1] / res[i][2]:>7.2f}x" for res in results)
        print(f"{label:<44}{cells}")


def main():
    round_trips()
    peer_ratios()


if __name__ == "__main__":
    main()
