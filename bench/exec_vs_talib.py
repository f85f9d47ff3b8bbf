"""Indicator lines through the public API, df.exec(key), beside the TA-Lib
function of the same line (the `ta-lib` package, installed by `make bench`),
on the random-walk bars of talib_vs_tarvo.py at 10^6 and 10^7 rows.

Both sides are timed from Python, interleaved per round, best of the rounds
(bench/timing.py). Each call returns a new array, which is dropped before the
next. Prints per line: our time, TA-Lib's, and ours / TA-Lib (target at most
1.0).

    python bench/exec_vs_talib.py [--sizes 1000000,10000000] [--only ema,atr] [--rounds N]
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

try:
    import talib
except ImportError:  # the benchmark's peer is not a dependency of the tests
    print("exec_vs_talib: the ta-lib package is missing; `make bench` installs it")
    sys.exit(0)

import tarvo_native as tn

from talib_vs_tarvo import bars
from timing import best_times

# (name, our directive, TA-Lib function, its series, its keyword arguments)
LINES = [
    ("ema", "ema:30", "EMA", "c", dict(timeperiod=30)),
    ("ma", "ma:30,0", "SMA", "c", dict(timeperiod=30)),
    ("wma", "wma:30", "WMA", "c", dict(timeperiod=30)),
    ("dema", "dema:30", "DEMA", "c", dict(timeperiod=30)),
    ("tema", "tema:30", "TEMA", "c", dict(timeperiod=30)),
    ("t3", "t3:5,0.7", "T3", "c", dict(timeperiod=5, vfactor=0.7)),
    ("trix", "trix:30", "TRIX", "c", dict(timeperiod=30)),
    ("roc", "roc:10", "ROC", "c", dict(timeperiod=10)),
    ("atr", "atr:14", "ATR", "hlc", dict(timeperiod=14)),
    ("natr", "natr:14", "NATR", "hlc", dict(timeperiod=14)),
    ("ad", "ad", "AD", "hlcv", {}),
    ("obv", "obv", "OBV", "cv", {}),
    ("beta", "beta:14@high,low", "BETA", "hl", dict(timeperiod=14)),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000000,10000000")
    ap.add_argument("--only", default="")
    ap.add_argument("--rounds", type=int, default=0, help="default 15 at 10^6 and below, 5 above")
    opts = ap.parse_args()
    only = {k for k in opts.only.split(",") if k}
    rows = [r for r in LINES if not only or r[0] in only]
    misses = []
    for n in (int(s) for s in opts.sizes.split(",") if s):
        data = bars(n)
        df = tn.DataFrame({"open": data["o"], "high": data["h"], "low": data["l"], "close": data["c"],
                           "volume": data["v"]})
        rounds = opts.rounds or (15 if n <= 1_000_000 else 5)
        print(f"\n{n} bars, best of {rounds} interleaved rounds")
        print(f"{'line':<12}{'directive':<14}{'ours ms':>9}{'TA-Lib ms':>11}{'ours/TA':>9}")
        for name, key, func, letters, kwargs in rows:
            f = getattr(talib, func)
            series = [data[ch] for ch in letters]
            t_ours, t_ta = best_times([lambda: df.exec(key), lambda: f(*series, **kwargs)], rounds)
            ratio = t_ours / t_ta
            if ratio > 1.0:
                misses.append(f"{name} {ratio:.2f}x TA-Lib at {n}")
            print(f"{name:<12}{key:<14}{t_ours * 1e3:>9.2f}{t_ta * 1e3:>11.2f}{ratio:>9.2f}{'  *' if ratio > 1.0 else ''}")
    print("\nabove 1.0x TA-Lib:" if misses else "\nno line misses TA-Lib's time")
    for m in misses:
        print("  " + m)


if __name__ == "__main__":
    main()
