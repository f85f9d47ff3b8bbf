"""The oscillator, trend and statistic lines through the public API,
`df.exec(key)` on a frame of random-walk bars, beside the TA-Lib call of the
same indicator (the `ta-lib` package, installed by `make bench`), at 10^6 and
10^7 bars. Best of interleaved rounds in one process; prints ours / TA-Lib
(target at most 1.0).

    python bench/oscillators_vs_talib.py [--sizes 1000000,10000000] [--only rsi,sar] [--rounds 7]
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import best_times  # noqa: E402

try:
    import talib
except ImportError:  # the benchmark's peer is not a dependency of the tests
    print("oscillators_vs_talib: the ta-lib package is missing; `make bench` installs it")
    sys.exit(0)

import tarvo_native as tn  # noqa: E402
import talib_vs_tarvo  # noqa: E402

# (name, our directive, TA-Lib call over the bars)
LINES = [
    ("sar", "sar", lambda b: talib.SAR(b["high"], b["low"], acceleration=0.02, maximum=0.2)),
    ("willr", "willr:14", lambda b: talib.WILLR(b["high"], b["low"], b["close"], timeperiod=14)),
    ("linearreg", "linearreg:14", lambda b: talib.LINEARREG(b["close"], timeperiod=14)),
    ("stoch.k", "stoch.k", lambda b: talib.STOCH(b["high"], b["low"], b["close"])),
    ("stoch.d", "stoch.d", lambda b: talib.STOCH(b["high"], b["low"], b["close"])),
    ("stochrsi.k", "stochrsi.k", lambda b: talib.STOCHRSI(b["close"], timeperiod=14, fastk_period=5,
                                                          fastd_period=3)),
    ("stochrsi.d", "stochrsi.d", lambda b: talib.STOCHRSI(b["close"], timeperiod=14, fastk_period=5,
                                                          fastd_period=3)),
    ("rsi", "rsi:14", lambda b: talib.RSI(b["close"], timeperiod=14)),
]


def bars(n):
    """The random-walk bars of talib_vs_tarvo, by column name."""
    b = talib_vs_tarvo.bars(n)
    return {"open": b["o"], "high": b["h"], "low": b["l"], "close": b["c"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000000,10000000")
    ap.add_argument("--only", default="")
    ap.add_argument("--rounds", type=int, default=0, help="rounds per size (default 7 at 10^6, 3 above)")
    opts = ap.parse_args()
    only = {k for k in opts.only.split(",") if k}
    rows = [r for r in LINES if not only or r[0] in only]
    misses = []
    for n in (int(s) for s in opts.sizes.split(",") if s):
        b = bars(n)
        df = tn.DataFrame(b)
        rounds = opts.rounds or (7 if n <= 1_000_000 else 3)
        print(f"\n{n} bars")
        print(f"{'line':<14}{'ours ms':>9}{'TA-Lib ms':>11}{'ours/TA':>9}")
        for name, key, ta in rows:
            ours, theirs = best_times([lambda: df.exec(key), lambda: ta(b)], rounds)
            ratio = ours / theirs
            if ratio > 1.0:
                misses.append(f"{name} {ratio:.2f}x TA-Lib at {n}")
            print(f"{name:<14}{ours * 1e3:>9.2f}{theirs * 1e3:>11.2f}{ratio:>9.2f}{'  *' if ratio > 1.0 else ''}")
    print("\nabove 1.0x TA-Lib:" if misses else "\nno line misses TA-Lib's time")
    for m in misses:
        print("  " + m)


if __name__ == "__main__":
    main()
