"""Each candle pattern read one by one beside its TA-Lib function, on the same
random-walk bars (10^6 rows by default), of three kinds: gapped bars, each
opening apart from the last close; gapless bars, each opening at the last
close as an intraday feed does, so that no two bodies gap and the price tests
ahead of a gap decide almost every bar; and gapless bars with short shadows,
where dojis are rare too.

Per pattern: TA-Lib's Python call, our df.exec(key), and our first read
df[key] on a fresh frame (which caches the values and the resume state); the
frame is built before the clock starts. Each figure is the best of several
samples, the three interleaved per round; the process is pinned to one core.
The target is at most 1.1x TA-Lib for both.

    python bench/candles_vs_talib.py [--rows 1000000] [--only tasukigap,doji] [--rounds 9]
        [--bars gapped,gapless,gapless-short-shadows]
"""
import os

# NumPy's idle BLAS threads spin on the cores the timed loops run on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse
import pathlib
import sys
import time

import numpy as np

import tarvo_native as tn

try:
    import talib
except ImportError:  # the peer is not a dependency of the tests
    print("candles_vs_talib: the ta-lib package is missing; `bash scripts/bootstrap.sh --bench` installs it")
    sys.exit(0)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from live_loop import make_bars  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from line_table import PATTERNS  # noqa: E402


def pin():
    """One core for the whole run, so that samples do not move between cores."""
    if hasattr(os, "sched_setaffinity"):
        cores = sorted(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cores[-1]})


def gapless_bars(n, seed=11, step=0.5, shadow=1.0):
    """A random walk of closes, each bar opening at the close before."""
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, step, n))
    open_ = np.concatenate(([close[0]], close[:-1]))
    high = np.maximum(open_, close) + shadow * r.random(n)
    low = np.minimum(open_, close) - shadow * r.random(n)
    volume = r.integers(1_000, 9_000, n).astype(float)
    return {"open": open_, "high": high, "low": low, "close": close, "volume": volume}


BARS = {
    "gapped": make_bars,
    "gapless": gapless_bars,
    "gapless-short-shadows": lambda n: gapless_bars(n, step=1.0, shadow=0.1),
}


def sample(fn, before=None):
    """Seconds of one call of fn; `before` runs first, off the clock."""
    arg = before() if before else None
    t0 = time.perf_counter()
    fn(arg)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--only", default="")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--bars", default=",".join(BARS))
    args = ap.parse_args()
    pin()
    names = list(PATTERNS)
    if args.only:
        wanted = set(args.only.split(","))
        names = [p for p in names if p in wanted]
    for kind in args.bars.split(","):
        run(kind, BARS[kind](args.rows), names, args)


def run(kind, bars, names, args):
    o, h, l, c = (np.ascontiguousarray(bars[k]) for k in ("open", "high", "low", "close"))
    base = tn.DataFrame(bars)
    frame = base.copy()
    print(f"candle patterns beside TA-Lib, {kind} bars, {args.rows:,} rows, best of {args.rounds} (target 1.1x)")
    print(f"  {'pattern':18s} {'talib ms':>9s} {'exec ms':>9s} {'read ms':>9s} {'exec/ta':>8s} {'read/ta':>8s}")
    rows = []
    for name in names:
        func = getattr(talib, "CDL" + name.upper())
        key = f"style.{name}"
        best = [float("inf")] * 3
        for _ in range(args.rounds):
            fns = [
                (lambda _: func(o, h, l, c), None),
                (lambda _: frame.exec(key), None),
                (lambda f: f[key], base.copy),
            ]
            for i, (fn, before) in enumerate(fns):
                best[i] = min(best[i], sample(fn, before))
        ta, ex, rd = best
        rows.append((name, ta, ex, rd))
        print(f"  {name:18s} {ta * 1e3:9.3f} {ex * 1e3:9.3f} {rd * 1e3:9.3f} {ex / ta:8.2f} {rd / ta:8.2f}")
    worst_exec = max(rows, key=lambda r: r[2] / r[1])
    worst_read = max(rows, key=lambda r: r[3] / r[1])
    tot = [sum(r[k] for r in rows) for k in (1, 2, 3)]
    print(f"  {kind}: worst exec {worst_exec[0]} {worst_exec[2] / worst_exec[1]:.2f}x, "
          f"worst read {worst_read[0]} {worst_read[3] / worst_read[1]:.2f}x; "
          f"all together exec {tot[1] / tot[0]:.2f}x, read {tot[2] / tot[0]:.2f}x; "
          f"above 1.1x: {sum(1 for r in rows if max(r[2], r[3]) > 1.1 * r[1])}")


if __name__ == "__main__":
    main()
