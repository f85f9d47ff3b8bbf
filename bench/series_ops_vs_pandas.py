"""Series operators, reductions, the median and duplicates over 10^7 float64
rows beside pandas and NumPy, in one run. Each line gives the best of
interleaved rounds for tarvo, pandas and the NumPy equivalent, then tarvo's
time over pandas' (target at most 0.5; 1.0 for the quantile) and over NumPy's
(target at most 1.5)."""

import numpy as np
import pandas as pd

import tarvo_native as tn
from timing import best_times

ROWS = 10_000_000


def row(label, tarvo, pandas, numpy):
    np_text = f"{numpy * 1e3:>10.2f}" if numpy is not None else f"{'-':>10}"
    np_ratio = f"{tarvo / numpy:>9.2f}" if numpy is not None else f"{'-':>9}"
    print(f"{label:<22}{tarvo * 1e3:>10.2f}{pandas * 1e3:>10.2f}{np_text} ms{tarvo / pandas:>9.2f}{np_ratio}")


def main():
    rng = np.random.default_rng(7)
    a = rng.standard_normal(ROWS)
    s = tn.DataFrame({"x": a})["x"]
    ps = pd.Series(a, name="x")
    x = 0.5

    cases = [
        ("s + s", lambda: s + s, lambda: ps + ps, lambda: a + a),
        ("s * 2", lambda: s * 2, lambda: ps * 2, lambda: a * 2),
        ("s > x", lambda: s > x, lambda: ps > x, lambda: a > x),
        ("s.sum()", s.sum, ps.sum, lambda: np.nansum(a)),
        ("s.mean()", s.mean, ps.mean, lambda: np.nanmean(a)),
        ("s.std()", s.std, ps.std, lambda: np.nanstd(a, ddof=1)),
        ("s.min()", s.min, ps.min, lambda: np.nanmin(a)),
        ("s.quantile(0.5)", lambda: s.quantile(0.5), lambda: ps.quantile(0.5), lambda: np.nanquantile(a, 0.5)),
        ("s.duplicated()", s.duplicated, ps.duplicated, None),
    ]
    print(f"{'case (10^7 rows)':<22}{'tarvo':>10}{'pandas':>10}{'numpy':>10}   {'/pandas':>9}{'/numpy':>9}")
    for label, t, p, n in cases:
        fns = [t, p] + ([n] if n else [])
        rounds = 3 if label in ("s.duplicated()", "s.quantile(0.5)") else 9
        times = best_times(fns, rounds)
        row(label, times[0], times[1], times[2] if n else None)


if __name__ == "__main__":
    main()
