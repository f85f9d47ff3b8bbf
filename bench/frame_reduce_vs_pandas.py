"""Frame reductions, statistics tables, sort_index and drop_duplicates on a
10^6-row, 6-column float64 frame beside pandas, in one run. Each line gives
the median time of both and tarvo's time over pandas' (the target is at most
0.5)."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["open", "high", "low", "close", "volume", "vwap"]


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(ROWS) for n in NAMES}
    shuffled = rng.permutation(ROWS).astype("int64")
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data, copy=True)
    dfs = tn.DataFrame(data, index=shuffled)
    pdfs = pd.DataFrame(data, index=shuffled, copy=True)
    # A frame with many repeated rows: drop_duplicates keeps one in a thousand.
    few = {n: rng.integers(0, 10, ROWS).astype("float64") for n in NAMES[:3]}
    dff = tn.DataFrame(few)
    pdff = pd.DataFrame(few, copy=True)
    cases = [
        ("df.mean()", lambda: df.mean(), lambda: pdf.mean()),
        ("df.sum()", lambda: df.sum(), lambda: pdf.sum()),
        ("df.std()", lambda: df.std(), lambda: pdf.std()),
        ("df.median()", lambda: df.median(), lambda: pdf.median()),
        ("df.describe()", lambda: df.describe(), lambda: pdf.describe()),
        ("df.corr()", lambda: df.corr(), lambda: pdf.corr()),
        ("df.cov()", lambda: df.cov(), lambda: pdf.cov()),
        ("df.sort_index() (range index)", lambda: df.sort_index(), lambda: pdf.sort_index()),
        ("df.sort_index() (shuffled int64)", lambda: dfs.sort_index(), lambda: pdfs.sort_index()),
        ("df.drop_duplicates() (distinct rows)", lambda: df.drop_duplicates(), lambda: pdf.drop_duplicates()),
        ("df.drop_duplicates() (3 cols, 10 values)", lambda: dff.drop_duplicates(), lambda: pdff.drop_duplicates()),
        ("df.nlargest(10, 'close')", lambda: df.nlargest(10, "close"), lambda: pdf.nlargest(10, "close")),
    ]
    print(f"{'case (10^6 rows x 6 float64)':<44}{'tarvo ms':>12}{'pandas ms':>12}{'ratio':>9}")
    for label, mine, theirs in cases:
        mine()
        theirs()
        # Interleave the two sides so drift of the machine falls on both.
        t = p = None
        for _ in range(2):
            t = median_time(mine, 5)
            p = median_time(theirs, 5)
        print(f"{label:<44}{t * 1e3:>12.2f}{p * 1e3:>12.2f}{t / p:>9.2f}")


if __name__ == "__main__":
    main()
