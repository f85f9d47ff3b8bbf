"""A first read df[key] on a fresh frame beside df.exec(key), for every line
that keeps a resume state, on random-walk bars (10^6 rows by default).

A first read caches the column and its record: the line's values and its
final state. Where the line has a run, both come from one pass; elsewhere the
batch and then the final state (two passes). The target is at most 1.1x.

    python bench/first_read_vs_exec.py [--rows 1000000] [--only rsi:14,ema:30 | --only 'macd;mavp:2,30@close,period'] [--rounds 7]
"""
import os

# NumPy's idle BLAS threads spin on the cores the timed loops run on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse
import pathlib
import statistics
import sys

import numpy as np

import tarvo_native as tn

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from live_loop import make_bars  # noqa: E402
from timing import best_times  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from line_table import PATTERNS  # noqa: E402

# Every candle pattern, each read on a fresh frame: the row gives their sums.
STYLE = "style.* (all 61)"

# Every command line with a resume state, at its default arguments (a
# period where the line has none by default).
KEYS = [
    "ma:30", "ema:30", "smma:30", "dema:30", "tema:30", "t3:5", "kama:30", "mavp:2,30@close,period",
    "mavp:2,30,1@close,period", "mavp:2,30,3@close,period", "mavp:2,30,4@close,period", "mavp:2,30,8@close,period",
    "apo", "ppo", "tsi", "coppock", "trix:30",
    "macd", "macd.signal", "macd.histogram", "macdext", "macdext.signal", "macdext.histogram",
    "macdfix", "macdfix.signal", "macdfix.histogram", "sar", "sarext", "dma", "dma.ama", "wad", "asi",
    "supertrend", "supertrend.direction", "plus_dm:14", "minus_dm:14", "plus_di:14", "minus_di:14", "dx:14", "adx:14", "adxr:14",
    "kdj.k", "kdj.d", "kdj.j", "rsi:14", "dpo:14", "crsi", "stoch_momentum", "stoch_momentum.signal", "cmo:14",
    "stoch.k", "stoch.d", "stochf.d", "stochrsi.k", "stochrsi.d",
    "pvt", "nvi", "pvi", "efi", "obv", "ad", "adosc", "mass_index", "atr:14", "natr:14",
    "keltner", "keltner.lower", "keltner.upper", "kcw", "maxindex:30", "minindex:30", "minmaxindex.max:30",
    "minmaxindex.min:30", "ht_dcperiod", "ht_dcphase", "ht_phasor", "ht_phasor.quadrature", "ht_sine",
    "ht_sine.leadsine", "ht_trendline", "ht_trendmode", "mama", "mama.fama",
    "sum:30", "var:20", "stddev:20", "correl:30@close,open", "beta:5@close,open", "linearreg:14",
    "linearreg_slope:14", "linearreg_intercept:14", "linearreg_angle:14", "tsf:14", "wma:30", "trima:30", "hma:20",
    "vwma:20", "bbi", "boll", "boll.lower", "boll.upper", "bbw", "accbands", "accbands.lower", "accbands.upper",
    "ttm_squeeze", "ttm_squeeze.on", "hv:20", "chop:14", "cci:14", "imi:14", "mfi:14", "ultosc", "kst", "bias",
    "brar.ar", "brar.br", "relative_vigor", "relative_vigor.signal", "cmf", "emv:14", "vr", "wvad", "dkx", "dkx.ma",
    "vortex.plus", "vortex.minus", "cog:10", "willr:14", "aroon.up:14", "aroon.down:14", "aroonosc:14", "skew:20",
    "kurt:20", "sem:20",
    "style.doji", "style.engulfing", "style.hammer", "style.morningstar", "style.3linestrike", "style.hikkake",
    "style.mathold", "style.breakaway",
    STYLE,
]


def bars(n, seed=1):
    """Random-walk bars, and a column of periods for mavp."""
    b = make_bars(n, seed)
    b["period"] = np.full(n, 10.0)
    return b


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--only", default="")
    ap.add_argument("--rounds", type=int, default=7)
    args = ap.parse_args()
    # Keys with commas of their own are given apart by semicolons.
    keys = args.only.split(";" if ";" in args.only else ",") if args.only else KEYS
    base = tn.DataFrame(bars(args.rows))
    print(f"first read df[key] beside df.exec(key), {args.rows:,} rows, best of {args.rounds} (target 1.1x)")
    print(f"  {'key':24s} {'read ms':>9s} {'exec ms':>9s} {'ratio':>6s}")
    patterns = [f"style.{p}" for p in PATTERNS]
    ratios = []
    for key in keys:
        frames = []
        each = patterns if key == STYLE else [key]

        # Each key of a row on a frame of its own, as a first read meets it.
        def fresh(fn):
            def go():
                for k in each:
                    frames.append(base.copy())
                    fn(k)
                    frames.pop()
            return go

        def read(k):
            frames[-1][k]

        def run(k):
            frames[-1].exec(k)

        r, e = best_times([fresh(read), fresh(run)], args.rounds)
        ratios.append(r / e)
        print(f"  {key:24s} {r * 1e3:9.2f} {e * 1e3:9.2f} {r / e:6.2f}")
    print(f"  median ratio {statistics.median(ratios):.2f}, worst {max(ratios):.2f}")


if __name__ == "__main__":
    main()
