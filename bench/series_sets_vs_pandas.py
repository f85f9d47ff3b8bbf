"""Series sorts, value sets and extremes over 10^6 rows beside pandas, in one
run, then duplicated / drop_duplicates at 10^6 and 10^7 rows for each dtype
and keep. Each line gives the best of interleaved rounds for tarvo and
pandas, then tarvo's time over pandas' (target at most 0.5 for the first
table, at most 1 for the duplicates)."""

import numpy as np
import pandas as pd

import tarvo_native as tn
from timing import best_times

ROWS = 1_000_000


def main():
    rng = np.random.default_rng(11)
    floats = rng.standard_normal(ROWS)
    floats[rng.random(ROWS) < 0.01] = np.nan
    # Tickers and ids: a letter stem and up to nine digits, many sharing their first bytes.
    texts = [f"{c}{x}" for c, x in zip(rng.choice(list("ABCDEFGH"), ROWS), rng.integers(0, 10**9, ROWS))]
    # 10^3 distinct int64 values spread over the whole range (hashed, not counted by value).
    distinct = rng.integers(-2**62, 2**62, 1000)
    ints = distinct[rng.integers(0, 1000, ROWS)]
    # 10^3 distinct small values (prices in ticks, counts).
    small = rng.integers(0, 1000, ROWS)

    f = tn.DataFrame({"x": floats})["x"]
    s = tn.DataFrame({"x": texts})["x"]
    i = tn.DataFrame({"x": ints})["x"]
    k = tn.DataFrame({"x": small})["x"]
    pf, ps, pi, pk = pd.Series(floats), pd.Series(texts), pd.Series(ints), pd.Series(small)
    print(f"pandas {pd.__version__}; text series dtype {ps.dtype}")

    cases = [
        ("float sort_values", f.sort_values, pf.sort_values),
        ("float sort desc", lambda: f.sort_values(ascending=False), lambda: pf.sort_values(ascending=False)),
        ("str sort_values", s.sort_values, ps.sort_values),
        ("int64 value_counts", i.value_counts, pi.value_counts),
        ("int64 unique", i.unique, pi.unique),
        ("small int value_counts", k.value_counts, pk.value_counts),
        ("small int unique", k.unique, pk.unique),
        ("float nlargest(10)", lambda: f.nlargest(10), lambda: pf.nlargest(10)),
        ("int64 nsmallest(10)", lambda: i.nsmallest(10), lambda: pi.nsmallest(10)),
        ("float mode", f.mode, pf.mode),
        ("is_monotonic_increasing", lambda: f.is_monotonic_increasing, lambda: pf.is_monotonic_increasing),
    ]
    print(f"{'case (10^6 rows)':<26}{'tarvo':>10}{'pandas':>10}   {'/pandas':>8}")
    for label, t, p in cases:
        rounds = 3 if label.startswith("str") else 7
        tt, tp = best_times([t, p], rounds)
        print(f"{label:<26}{tt * 1e3:>10.2f}{tp * 1e3:>10.2f} ms{tt / tp:>8.2f}")
    for rows in (10**6, 10**7):
        duplicates(rows)


def duplicates(rows):
    """duplicated and drop_duplicates over `rows` values, 10^3 distinct ones
    (each dtype) or rows / 100 and rows / 4 distinct ones (int64), keep first
    and last."""
    rng = np.random.default_rng(12)
    pick = rng.integers(0, 1000, rows)
    ints = rng.integers(-2**62, 2**62, 1000)[pick]
    some = rng.integers(-2**62, 2**62, rows // 100)[rng.integers(0, rows // 100, rows)]
    many = rng.integers(-2**62, 2**62, rows // 4)[rng.integers(0, rows // 4, rows)]
    floats = rng.standard_normal(1000)
    floats[:10] = np.nan
    floats[10] = -0.0
    floats[11] = 0.0
    floats = floats[pick]
    stamps = (np.datetime64("2020-01-01T00:00:00", "ns") + rng.integers(0, 10**15, 1000).astype("timedelta64[ns]"))[pick]
    # Text cells share 10^3 Python objects, as tickers read from a feed do.
    words = [f"{c}{x}" for c, x in zip(rng.choice(list("ABCDEFGH"), 1000), rng.integers(0, 10**9, 1000))]
    texts = [words[i] for i in pick]
    columns = [("int64", ints), ("int64 n/100", some), ("int64 n/4", many), ("float64", floats), ("str", texts), ("datetime", stamps)]
    print(f"{'duplicates at ' + f'{rows:.0e}' + ' rows':<40}{'tarvo':>10}{'pandas':>10}   {'/pandas':>8}")
    for dtype, values in columns:
        t = tn.DataFrame({"x": values})["x"]
        p = pd.Series(values)
        for method in ("duplicated", "drop_duplicates"):
            for keep in ("first", "last"):
                tt, tp = best_times([lambda: getattr(t, method)(keep=keep), lambda: getattr(p, method)(keep=keep)],
                                    3 if rows > 10**6 else 5)
                print(f"{dtype + ' ' + method + ' ' + keep:<40}{tt * 1e3:>10.2f}{tp * 1e3:>10.2f} ms{tt / tp:>8.2f}")
        del t, p


if __name__ == "__main__":
    main()
