"""Frames across NumPy and pandas beside pandas itself, in one run: a 10^6-row,
5-column float64 frame exported to pandas, imported from pandas and exported
to a 2-D NumPy array. Each line gives the median time of both sides and
tarvo's time over the peer's (the target is at most 0.5). The peer does the
same move: a fresh pandas frame holding the data (`DataFrame.copy`), a fresh
2-D array (`to_numpy(copy=True)`; pandas' default `to_numpy` of one float
block is a view and copies nothing, shown for reference)."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["open", "high", "low", "close", "volume"]


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def side_by_side(fn_a, fn_b, repeat):
    """Both sides measured in alternation, so drift of the machine falls on both."""
    a, b = [], []
    for _ in range(repeat):
        a.append(median_time(fn_a, 1))
        b.append(median_time(fn_b, 1))
    return statistics.median(a), statistics.median(b)


def row(label, tarvo, peer):
    print(f"{label:<46}{tarvo * 1e3:>10.2f}{peer * 1e3:>10.2f} ms{tarvo / peer:>9.2f}")


def main():
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(ROWS) for n in NAMES}
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data)  # one consolidated float64 block, as pandas keeps it
    # The exports copy the data once: nothing in them shares memory with the source.
    assert not np.shares_memory(df.to_pandas()["close"].to_numpy(), pdf["close"].to_numpy())

    for _ in range(2):  # warm the allocator and the page cache of both sides
        df.to_pandas(), pdf.copy(), tn.DataFrame.from_pandas(pdf), df.to_numpy(), pdf.to_numpy(copy=True)

    print(f"{'case (1e6 rows x 5 float64)':<46}{'tarvo':>10}{'pandas':>10}    {'ratio':>9}")
    row("to_pandas() vs DataFrame.copy()", *side_by_side(df.to_pandas, pdf.copy, 15))
    row("from_pandas(pdf) vs DataFrame.copy()", *side_by_side(lambda: tn.DataFrame.from_pandas(pdf), pdf.copy, 15))
    row("to_numpy() vs to_numpy(copy=True)", *side_by_side(df.to_numpy, lambda: pdf.to_numpy(copy=True), 15))
    t, p = side_by_side(df.to_numpy, pdf.to_numpy, 15)
    print(f"{'  (pandas to_numpy() without copy: a view)':<46}{t * 1e3:>10.2f}{p * 1e3:>10.3f} ms")
    out = np.empty((ROWS, len(NAMES)))
    row("fill_into(out) vs np.copyto(out, pdf)", *side_by_side(lambda: df.fill_into(out),
                                                               lambda: np.copyto(out, pdf.to_numpy()), 15))

    # A frame pandas built from a 2-D array keeps strided columns: imported by one copy each.
    strided = pd.DataFrame(rng.standard_normal((ROWS, len(NAMES))), columns=NAMES)
    row("from_pandas(strided) vs DataFrame.copy()",
        *side_by_side(lambda: tn.DataFrame.from_pandas(strided), strided.copy, 15))


if __name__ == "__main__":
    main()
