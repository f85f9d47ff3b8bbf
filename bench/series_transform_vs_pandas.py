"""Series element-wise transforms, fills, conditions, running values, shifts,
differences and ranks over 10^7 float64 rows (one in ten missing) beside
pandas and NumPy, in one run. Each line gives the best of interleaved rounds
for tarvo, pandas and the NumPy equivalent, then tarvo's time over pandas'
(target at most 0.5; 1.0 for rank) and over NumPy's (target at most 1.5)."""

import numpy as np
import pandas as pd

import tarvo_native as tn
from timing import best_times

ROWS = 10_000_000


def row(label, tarvo, pandas, numpy):
    np_text = f"{numpy * 1e3:>10.2f}" if numpy is not None else f"{'-':>10}"
    np_ratio = f"{tarvo / numpy:>9.2f}" if numpy is not None else f"{'-':>9}"
    print(f"{label:<22}{tarvo * 1e3:>10.2f}{pandas * 1e3:>10.2f}{np_text} ms{tarvo / pandas:>9.2f}{np_ratio}")


def np_ffill(a):
    """Forward fill in NumPy: the index of the last present row, gathered."""
    idx = np.where(np.isnan(a), 0, np.arange(a.size))
    np.maximum.accumulate(idx, out=idx)
    return a[idx]


def np_shift(a):
    out = np.empty_like(a)
    out[0] = np.nan
    out[1:] = a[:-1]
    return out


def np_diff(a):
    out = np.empty_like(a)
    out[0] = np.nan
    np.subtract(a[1:], a[:-1], out=out[1:])
    return out


def np_cumsum(a):
    """pandas' skipna cumsum in NumPy: missing rows add 0 and stay NaN."""
    out = np.cumsum(np.where(np.isnan(a), 0.0, a))
    out[np.isnan(a)] = np.nan
    return out


def main():
    rng = np.random.default_rng(7)
    a = rng.standard_normal(ROWS)
    a[::10] = np.nan
    pos = np.abs(a)
    s = tn.DataFrame({"x": a})["x"]
    sp = tn.DataFrame({"x": pos})["x"]
    ps = pd.Series(a, name="x")
    pps = pd.Series(pos, name="x")
    cond = s > 0
    pcond = ps > 0
    acond = a > 0

    cases = [
        ("s.abs()", s.abs, ps.abs, lambda: np.abs(a)),
        ("s.ln()", sp.ln, lambda: np.log(pps), lambda: np.log(pos)),
        ("s.fillna(0)", lambda: s.fillna(0), lambda: ps.fillna(0), lambda: np.where(np.isnan(a), 0.0, a)),
        ("s.ffill()", s.ffill, ps.ffill, lambda: np_ffill(a)),
        ("s.where(cond)", lambda: s.where(cond), lambda: ps.where(pcond), lambda: np.where(acond, a, np.nan)),
        ("s.clip(-1, 1)", lambda: s.clip(-1, 1), lambda: ps.clip(-1, 1), lambda: np.clip(a, -1, 1)),
        ("s.cumsum()", s.cumsum, ps.cumsum, lambda: np_cumsum(a)),
        ("s.shift(1)", lambda: s.shift(1), lambda: ps.shift(1), lambda: np_shift(a)),
        ("s.diff()", s.diff, ps.diff, lambda: np_diff(a)),
        ("s.rank()", s.rank, ps.rank, None),
    ]
    print(f"{'case (10^7 rows)':<22}{'tarvo':>10}{'pandas':>10}{'numpy':>10}   {'/pandas':>9}{'/numpy':>9}")
    for label, t, p, n in cases:
        fns = [t, p] + ([n] if n else [])
        rounds = 3 if label == "s.rank()" else 9
        times = best_times(fns, rounds)
        row(label, times[0], times[1], times[2] if n else None)


if __name__ == "__main__":
    main()
