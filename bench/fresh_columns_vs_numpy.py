"""Operations that return a fresh float64 column, beside the NumPy equivalent,
at 10^6 and 10^7 rows in one run: s + s, s * 2, abs, shift, diff, where,
fillna and cumsum.

Two ways of using the results:
- dropped: each result is let go before the next call, as in a chain of
  temporaries (the pages of the last result can be reused);
- kept: every result of a round stays alive until the round ends, as when
  results are stored (each call gets new pages from the system).

Each line gives the median of interleaved rounds for tarvo and NumPy, then
tarvo's time over NumPy's (target: at most 1.0 at 10^7, dropped)."""
import statistics
import sys
import time

import numpy as np

import tarvo_native as tn

ROUNDS = 9


def median_times(fns, rounds, keep):
    """The median time of each function, the functions interleaved per round
    so that drift of a shared machine falls on all of them."""
    times = [[] for _ in fns]
    held = [[] for _ in fns]
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            y = fn()
            times[i].append(time.perf_counter() - t0)
            if keep:
                held[i].append(y)
            del y
    return [statistics.median(t) for t in times]


def cases(rows):
    rng = np.random.default_rng(1)
    x = rng.normal(0.0, 1.0, rows)
    s = tn.DataFrame({"x": x})["x"]
    m = np.zeros(rows, bool)
    m[::3] = True
    ms = tn.DataFrame({"m": m})["m"]
    xn = x.copy()
    xn[::7] = np.nan
    sn = tn.DataFrame({"x": xn})["x"]
    return [
        ("s + s", lambda: s + s, lambda: x + x),
        ("s * 2", lambda: s * 2, lambda: x * 2),
        ("abs", lambda: s.abs(), lambda: np.abs(x)),
        ("shift", lambda: s.shift(1), lambda: np.concatenate(([np.nan], x[:-1]))),
        ("diff", lambda: s.diff(1), lambda: np.diff(x, prepend=np.nan)),
        ("where", lambda: s.where(ms), lambda: np.where(m, x, np.nan)),
        ("fillna", lambda: sn.fillna(0.0), lambda: np.where(np.isnan(xn), 0.0, xn)),
        ("cumsum", lambda: s.cumsum(), lambda: np.cumsum(x)),
    ]


def main():
    modes = sys.argv[1:] or ["dropped", "kept"]
    print(f"{'case':<10}{'rows':>6}{'mode':>9}{'tarvo':>10}{'numpy':>10}   {'/numpy':>7}")
    for rows, label in ((10**6, "10^6"), (10**7, "10^7")):
        table = cases(rows)
        for mode in modes:
            for name, ours, theirs in table:
                t, n = median_times([ours, theirs], ROUNDS, mode == "kept")
                print(f"{name:<10}{label:>6}{mode:>9}{t * 1e3:>10.2f}{n * 1e3:>10.2f} ms{t / n:>7.2f}")


if __name__ == "__main__":
    main()
