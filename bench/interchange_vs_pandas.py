"""Frames across NumPy and pandas beside pandas itself, in one run: a 10^6-row,
5-column float64 frame exported to pandas, imported from pandas and exported
to a 2-D NumPy array. Each line gives the median time of both sides, tarvo's
time over the peer's (the target is at most 0.5) and the memory NumPy
allocated during one call of each side (one copy of the data is 40 MB).

The peer does the same move: a fresh pandas frame holding the data
(`DataFrame.copy`), a fresh 2-D array (`to_numpy(copy=True)`; pandas' default
`to_numpy` of one float block is a view that copies nothing, shown for
reference). tarvo's import copies into its own columns, which NumPy does not
see, so its NumPy figure is what pandas allocates while handing the columns
over."""
import statistics
import time
import tracemalloc

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["open", "high", "low", "close", "volume"]


def side_by_side(fn_a, fn_b, repeat=15):
    """Median times of both sides measured in alternation, so drift of the machine falls on both."""
    a, b = [], []
    for _ in range(repeat):
        for fn, times in ((fn_a, a), (fn_b, b)):
            t0 = time.perf_counter()
            fn()
            times.append(time.perf_counter() - t0)
    return statistics.median(a), statistics.median(b)


def numpy_mb(fn):
    """Peak memory NumPy allocates (it reports its buffers to tracemalloc) while fn runs and holds its result."""
    tracemalloc.start()
    try:
        result = fn()
        peak = tracemalloc.get_traced_memory()[1]
        del result
    finally:
        tracemalloc.stop()
    return peak / 2**20


def row(label, fn_a, fn_b):
    t, p = side_by_side(fn_a, fn_b)
    print(f"{label:<42}{t * 1e3:>9.2f}{p * 1e3:>9.2f} ms{t / p:>8.2f}{numpy_mb(fn_a):>9.1f}{numpy_mb(fn_b):>9.1f} MB")


def main():
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(ROWS) for n in NAMES}
    df = tn.DataFrame(data)
    pdf = pd.DataFrame(data)  # one consolidated float64 block, as pandas keeps it
    strided = pd.DataFrame(rng.standard_normal((ROWS, len(NAMES))), columns=NAMES, copy=False)
    assert not strided["close"].to_numpy().flags.c_contiguous
    out = np.empty((ROWS, len(NAMES)))

    for _ in range(2):  # warm the allocator of both sides
        df.to_pandas(), pdf.copy(), tn.DataFrame.from_pandas(pdf), df.to_numpy(), pdf.to_numpy(copy=True)

    print(f"{'case (1e6 rows x 5 float64)':<42}{'tarvo':>9}{'pandas':>9}   {'ratio':>8}{'NumPy MB: tarvo':>18}{'pandas':>9}")
    row("to_pandas() vs DataFrame.copy()", df.to_pandas, pdf.copy)
    row("from_pandas(pdf) vs DataFrame.copy()", lambda: tn.DataFrame.from_pandas(pdf), pdf.copy)
    row("from_pandas(strided) vs DataFrame.copy()", lambda: tn.DataFrame.from_pandas(strided), strided.copy)
    row("to_numpy() vs to_numpy(copy=True)", df.to_numpy, lambda: pdf.to_numpy(copy=True))
    row("  vs pandas to_numpy() (a view, no copy)", df.to_numpy, pdf.to_numpy)
    row("fill_into(out) vs np.copyto(out, pdf)", lambda: df.fill_into(out), lambda: np.copyto(out, pdf.to_numpy()))


if __name__ == "__main__":
    main()
