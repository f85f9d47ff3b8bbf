"""Every line of a multi-line command read on one fresh frame (df[line] for
each line, as a user reads them), beside one TA-Lib call of the same
indicator where TA-Lib has it, and otherwise beside the dearest of its lines
evaluated alone (df.exec, which keeps nothing aside).
Random-walk bars, 10^6 rows by default; best of interleaved rounds.

A first read computes its own line alone, except one of two lines of one
engine (mama, ht_phasor), which keeps the other aside from the
same pass; the second line read computes the lines not yet current (from the
current line's values and state where a line derives from it, else from the
command's combined sweep) and keeps the remaining lines aside, keyed by their
canonical text, for their own reads. The lines are read in a user's order,
the main line first. Targets: at most 1.5x TA-Lib (mama 1.1x, ht_phasor
1.2x: both lines cost one pass of the engine), or 1.3x one line. The
last columns show what one line alone costs on a fresh frame beside df.exec
of it (target 1.1x).

Each side is timed the same way: a peer back to back with itself, tarvo on
a fresh copy of the frame made before the clock starts, and every result
(a peer's arrays, tarvo's frame) dropped after it stops, so no side pays for
freeing the other's memory.

    python bench/multiline_vs_talib.py [--rows 1000000] [--rounds 7] [--only macd,boll]
"""
import os

# NumPy's idle BLAS threads spin on the cores the timed loops run on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse
import pathlib
import sys
import time

import numpy as np
import talib

import tarvo_native as tn

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from first_read_vs_exec import bars  # noqa: E402


def lines(command, subs, args=""):
    return [command + ("." + s if s else "") + args for s in subs]


def talib_call(name, *inputs, **kw):
    fn = getattr(talib, name)
    return lambda b: fn(*[b[k] for k in inputs], **kw)


# command -> (its lines as read, the TA-Lib call or None)
CASES = {
    "macd": (lines("macd", ["", "signal", "histogram"]),
             talib_call("MACD", "close", fastperiod=12, slowperiod=26, signalperiod=9)),
    "macdext": (lines("macdext", ["", "signal", "histogram"]),
                talib_call("MACDEXT", "close", fastperiod=12, fastmatype=0, slowperiod=26, slowmatype=0,
                           signalperiod=9, signalmatype=0)),
    "macdfix": (lines("macdfix", ["", "signal", "histogram"]), talib_call("MACDFIX", "close", signalperiod=9)),
    "boll": (lines("boll", ["", "upper", "lower"]),
             talib_call("BBANDS", "close", timeperiod=20, nbdevup=2.0, nbdevdn=2.0, matype=0)),
    "accbands": (lines("accbands", ["", "upper", "lower"]),
                 talib_call("ACCBANDS", "high", "low", "close", timeperiod=20)),
    "stoch": (lines("stoch", ["k", "d"]), talib_call("STOCH", "high", "low", "close")),
    "stochf": (lines("stochf", ["k", "d"]), talib_call("STOCHF", "high", "low", "close")),
    "stochrsi": (lines("stochrsi", ["k", "d"]),
                 talib_call("STOCHRSI", "close", timeperiod=14, fastk_period=5, fastd_period=3, fastd_matype=0)),
    "aroon": (lines("aroon", ["up", "down"], ":14"), talib_call("AROON", "high", "low", timeperiod=14)),
    "minmax": (lines("minmax", ["max", "min"], ":30"), talib_call("MINMAX", "close", timeperiod=30)),
    "minmaxindex": (lines("minmaxindex", ["max", "min"], ":30"), talib_call("MINMAXINDEX", "close", timeperiod=30)),
    "mama": (lines("mama", ["", "fama"]), talib_call("MAMA", "close", fastlimit=0.5, slowlimit=0.05)),
    "ht_sine": (lines("ht_sine", ["", "leadsine"]), talib_call("HT_SINE", "close")),
    "ht_phasor": (lines("ht_phasor", ["", "quadrature"]), talib_call("HT_PHASOR", "close")),
    "keltner": (lines("keltner", ["", "upper", "lower"]), None),
    "donchian": (lines("donchian", ["", "upper", "lower"], ":20"), None),
    "kdj": (lines("kdj", ["k", "d", "j"]), None),
    "ichimoku": (lines("ichimoku", ["tenkan", "kijun", "senkou_a", "senkou_b", "chikou"]), None),
    "pivot_points": (lines("pivot_points", ["", "r1", "r2", "r3", "s1", "s2", "s3"]), None),
    "mike": (lines("mike", ["midr", "mids", "strongr", "strongs", "weakr", "weaks"], ":10"), None),
    "cdp": (lines("cdp", ["", "ah", "al", "nh", "nl"]), None),
    "vortex": (lines("vortex", ["plus", "minus"]), None),
    "brar": (lines("brar", ["ar", "br"]), None),
    "ttm_squeeze": (lines("ttm_squeeze", ["", "on"]), None),
    "supertrend": (lines("supertrend", ["", "direction"]), None),
    "stoch_momentum": (lines("stoch_momentum", ["", "signal"]), None),
    "relative_vigor": (lines("relative_vigor", ["", "signal"]), None),
    "dma": (lines("dma", ["", "ama"]), None),
    "dkx": (lines("dkx", ["", "ma"]), None),
}

# Tighter targets where the lines come from one engine pass.
TARGETS = {"mama": 1.1, "ht_phasor": 1.2}


def best_of(rounds, run, fresh=lambda: None):
    """The best time of run(fresh()) over `rounds` calls back to back, with
    fresh() before the clock starts and the result dropped after it stops."""
    best = float("inf")
    for _ in range(rounds):
        x = fresh()
        t0 = time.perf_counter()
        y = run(x)
        best = min(best, time.perf_counter() - t0)
        del y, x
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    names = args.only.split(",") if args.only else list(CASES)
    b = bars(args.rows)
    base = tn.DataFrame(b)
    fresh = base.copy
    print(f"every line of a command on a fresh frame, {args.rows:,} rows, best of {args.rounds}")
    print(f"  {'command':15s} {'lines':>5s} {'all ms':>9s} {'peer ms':>9s} {'peer':>8s} {'ratio':>6s} {'target':>6s}"
          f"  {'first line alone ms':>20s} {'its exec ms':>11s} {'ratio':>6s}")
    misses = []
    for name in names:
        keys, peer = CASES[name]

        def read_all(df):
            for k in keys:
                df[k]
            return df

        if peer:
            t_peer = best_of(args.rounds, lambda _: peer(b))
        else:
            # The dearest of its lines evaluated alone (df.exec keeps nothing
            # aside, so each line there is its own kernel run).
            t_peer = max(best_of(args.rounds, lambda _, k=k: base.exec(k)) for k in keys)
        t_all = best_of(args.rounds, read_all, fresh)
        t_first = best_of(args.rounds, lambda df: df[keys[0]], fresh)
        t_exec = best_of(args.rounds, lambda _: base.exec(keys[0]))
        target = TARGETS.get(name, 1.5) if peer else 1.3
        ratio = t_all / t_peer
        if ratio > target:
            misses.append(name)
        print(f"  {name:15s} {len(keys):5d} {t_all * 1e3:9.2f} {t_peer * 1e3:9.2f} {'TA-Lib' if peer else 'one line':>8s} "
              f"{ratio:6.2f} {target:6.1f}{' MISS' if ratio > target else '     '} {t_first * 1e3:15.2f} {t_exec * 1e3:11.2f}"
              f" {t_first / t_exec:6.2f}")
    print(f"  over target: {', '.join(misses) if misses else 'none'}")


if __name__ == "__main__":
    main()
