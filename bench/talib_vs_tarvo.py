"""Every indicator line that TA-Lib also computes, and the 61 candle patterns,
beside TA-Lib (the `ta-lib` package, installed by `make bench`) on the same
random-walk bars of 10^6 and 10^7 rows.

Our side is timed inside the test library (build/cpp/ffi, made by `make cpp`;
TARVO_TEST_FFI names another build), so ctypes adds nothing; TA-Lib's side is
the Python call, whose wrapper cost is a few microseconds. Both include
allocating the output. Prints per line: our time, TA-Lib's time, ours / TA-Lib
(the target is at most 1.0), ours / a fresh output of the same length (the
floor of an API that returns new arrays; target at most 1.3), and the one-bar
resume in ns (target 50 for one line, 100 for several). A TA-Lib function
with several outputs is timed once and compared with each of our lines.

    python bench/talib_vs_tarvo.py [--sizes 1000000,10000000] [--only rsi,atr]
"""

import argparse
import ctypes
import os
import pathlib
import sys
import time

import numpy as np

try:
    import talib
except ImportError:  # the benchmark's peer is not a dependency of the tests
    print("talib_vs_tarvo: the ta-lib package is missing; `make bench` installs it")
    sys.exit(0)

ROOT = pathlib.Path(__file__).resolve().parents[1]
SIZE = ctypes.c_size_t

# (our line, our arguments in parameter order, TA-Lib function, its keyword
# arguments). Our line reads its default series; TA-Lib gets the series its
# function names.
LINES = [
    ("ma", (30, 0), "SMA", dict(timeperiod=30)),
    ("ema", (30,), "EMA", dict(timeperiod=30)),
    ("smma", (30,), "RMA", dict(timeperiod=30)),
    ("wma", (30,), "WMA", dict(timeperiod=30)),
    ("dema", (30,), "DEMA", dict(timeperiod=30)),
    ("tema", (30,), "TEMA", dict(timeperiod=30)),
    ("trima", (30,), "TRIMA", dict(timeperiod=30)),
    ("t3", (5, 0.7), "T3", dict(timeperiod=5, vfactor=0.7)),
    ("kama", (30,), "KAMA", dict(timeperiod=30)),
    ("hma", (20,), "HMA", dict(timeperiod=20)),
    ("vwma", (30,), "VWMA", dict(timeperiod=30)),
    ("mama", (0.5, 0.05), "MAMA", dict(fastlimit=0.5, slowlimit=0.05)),
    ("mama.fama", (0.5, 0.05), "MAMA", dict(fastlimit=0.5, slowlimit=0.05)),
    ("apo", (12, 26, 0), "APO", dict(fastperiod=12, slowperiod=26, matype=0)),
    ("ppo", (12, 26, 0), "PPO", dict(fastperiod=12, slowperiod=26, matype=0)),
    ("macd", (12, 26), "MACD", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macd.signal", (12, 26, 9), "MACD", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macd.histogram", (12, 26, 9), "MACD", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macdext", (12, 0, 26, 0), "MACDEXT", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macdext.signal", (12, 0, 26, 0, 9, 0), "MACDEXT", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macdext.histogram", (12, 0, 26, 0, 9, 0), "MACDEXT", dict(fastperiod=12, slowperiod=26, signalperiod=9)),
    ("macdfix", (), "MACDFIX", dict(signalperiod=9)),
    ("macdfix.signal", (9,), "MACDFIX", dict(signalperiod=9)),
    ("macdfix.histogram", (9,), "MACDFIX", dict(signalperiod=9)),
    ("sar", (0.02, 0.2), "SAR", dict(acceleration=0.02, maximum=0.2)),
    ("sarext", (0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2), "SAREXT", {}),
    ("boll", (20,), "BBANDS", dict(timeperiod=20, nbdevup=2.0, nbdevdn=2.0, matype=0)),
    ("boll.upper", (20, 2.0), "BBANDS", dict(timeperiod=20, nbdevup=2.0, nbdevdn=2.0, matype=0)),
    ("boll.lower", (20, 2.0), "BBANDS", dict(timeperiod=20, nbdevup=2.0, nbdevdn=2.0, matype=0)),
    ("accbands.upper", (20,), "ACCBANDS", dict(timeperiod=20)),
    ("accbands.lower", (20,), "ACCBANDS", dict(timeperiod=20)),
    ("keltner.upper", (20, 10, 2.0), "KC", dict(timeperiod=20, atrperiod=10, nbdev=2.0)),
    ("keltner.lower", (20, 10, 2.0), "KC", dict(timeperiod=20, atrperiod=10, nbdev=2.0)),
    ("donchian", (20,), "DONCHIAN", dict(timeperiod=20)),
    ("donchian.upper", (20,), "DONCHIAN", dict(timeperiod=20)),
    ("donchian.lower", (20,), "DONCHIAN", dict(timeperiod=20)),
    ("rsi", (14,), "RSI", dict(timeperiod=14)),
    ("cmo", (14,), "CMO", dict(timeperiod=14)),
    ("cci", (14,), "CCI", dict(timeperiod=14)),
    ("willr", (14,), "WILLR", dict(timeperiod=14)),
    ("trix", (30,), "TRIX", dict(timeperiod=30)),
    ("imi", (14,), "IMI", dict(timeperiod=14)),
    ("mfi", (14,), "MFI", dict(timeperiod=14)),
    ("ultosc", (7, 14, 28), "ULTOSC", dict(timeperiod1=7, timeperiod2=14, timeperiod3=28)),
    ("mom", (10,), "MOM", dict(timeperiod=10)),
    ("roc", (10,), "ROC", dict(timeperiod=10)),
    ("rocp", (10,), "ROCP", dict(timeperiod=10)),
    ("rocr", (10,), "ROCR", dict(timeperiod=10)),
    ("rocr100", (10,), "ROCR100", dict(timeperiod=10)),
    ("bop", (), "BOP", {}),
    ("aroon.up", (14,), "AROON", dict(timeperiod=14)),
    ("aroon.down", (14,), "AROON", dict(timeperiod=14)),
    ("aroonosc", (14,), "AROONOSC", dict(timeperiod=14)),
    ("stoch.k", (5, 3, 0, 3, 0), "STOCH", dict(fastk_period=5, slowk_period=3, slowd_period=3)),
    ("stoch.d", (5, 3, 0, 3, 0), "STOCH", dict(fastk_period=5, slowk_period=3, slowd_period=3)),
    ("stochf.k", (5, 3, 0), "STOCHF", dict(fastk_period=5, fastd_period=3)),
    ("stochf.d", (5, 3, 0), "STOCHF", dict(fastk_period=5, fastd_period=3)),
    ("stochrsi.k", (14, 5, 3, 0), "STOCHRSI", dict(timeperiod=14, fastk_period=5, fastd_period=3)),
    ("stochrsi.d", (14, 5, 3, 0), "STOCHRSI", dict(timeperiod=14, fastk_period=5, fastd_period=3)),
    ("kdj.k", (9, 3, 50.0), "KDJ", {}),
    ("kdj.d", (9, 3, 3, 50.0), "KDJ", {}),
    ("kdj.j", (9, 3, 3, 50.0), "KDJ", {}),
    ("plus_dm", (14,), "PLUS_DM", dict(timeperiod=14)),
    ("minus_dm", (14,), "MINUS_DM", dict(timeperiod=14)),
    ("plus_di", (14,), "PLUS_DI", dict(timeperiod=14)),
    ("minus_di", (14,), "MINUS_DI", dict(timeperiod=14)),
    ("dx", (14,), "DX", dict(timeperiod=14)),
    ("adx", (14,), "ADX", dict(timeperiod=14)),
    ("adxr", (14,), "ADXR", dict(timeperiod=14)),
    ("tr", (), "TRANGE", {}),
    ("atr", (14,), "ATR", dict(timeperiod=14)),
    ("natr", (14,), "NATR", dict(timeperiod=14)),
    ("hhv", (30,), "MAX", dict(timeperiod=30)),
    ("llv", (30,), "MIN", dict(timeperiod=30)),
    ("minmax.max", (30,), "MINMAX", dict(timeperiod=30)),
    ("minmax.min", (30,), "MINMAX", dict(timeperiod=30)),
    ("maxindex", (30,), "MAXINDEX", dict(timeperiod=30)),
    ("minindex", (30,), "MININDEX", dict(timeperiod=30)),
    ("minmaxindex.max", (30,), "MINMAXINDEX", dict(timeperiod=30)),
    ("minmaxindex.min", (30,), "MINMAXINDEX", dict(timeperiod=30)),
    ("sum", (30,), "SUM", dict(timeperiod=30)),
    ("midpoint", (14,), "MIDPOINT", dict(timeperiod=14)),
    ("midprice", (14,), "MIDPRICE", dict(timeperiod=14)),
    ("linearreg", (14,), "LINEARREG", dict(timeperiod=14)),
    ("linearreg_slope", (14,), "LINEARREG_SLOPE", dict(timeperiod=14)),
    ("linearreg_intercept", (14,), "LINEARREG_INTERCEPT", dict(timeperiod=14)),
    ("linearreg_angle", (14,), "LINEARREG_ANGLE", dict(timeperiod=14)),
    ("tsf", (14,), "TSF", dict(timeperiod=14)),
    ("var", (5,), "VAR", dict(timeperiod=5, nbdev=1.0)),
    ("stddev", (5, 1.0), "STDDEV", dict(timeperiod=5, nbdev=1.0)),
    ("correl", (30,), "CORREL", dict(timeperiod=30)),
    ("beta", (5,), "BETA", dict(timeperiod=5)),
    ("dev", (14,), "AVGDEV", dict(timeperiod=14)),
    ("avgprice", (), "AVGPRICE", {}),
    ("medprice", (), "MEDPRICE", {}),
    ("typprice", (), "TYPPRICE", {}),
    ("wclprice", (), "WCLPRICE", {}),
    ("ht_dcperiod", (), "HT_DCPERIOD", {}),
    ("ht_dcphase", (), "HT_DCPHASE", {}),
    ("ht_phasor", (), "HT_PHASOR", {}),
    ("ht_phasor.quadrature", (), "HT_PHASOR", {}),
    ("ht_sine", (), "HT_SINE", {}),
    ("ht_sine.leadsine", (), "HT_SINE", {}),
    ("ht_trendline", (), "HT_TRENDLINE", {}),
    ("ht_trendmode", (), "HT_TRENDMODE", {}),
    ("obv", (), "OBV", {}),
    ("ad", (), "AD", {}),
    ("adosc", (3, 10), "ADOSC", dict(fastperiod=3, slowperiod=10)),
    ("mass_index", (25,), "MASSI", dict(fastperiod=9, slowperiod=25)),
    ("cmf", (20,), "CMF", dict(timeperiod=20)),
    ("efi", (13,), "EFI", dict(timeperiod=13)),
    ("nvi", (), "NVI", {}),
    ("pvi", (), "PVI", {}),
    ("pvt", (), "PVT", {}),
    ("tsi", (25, 13), "TSI", dict(firstperiod=25, secondperiod=13)),
    ("dpo", (20,), "DPO", dict(timeperiod=20)),
    ("coppock", (10, 14, 11), "COPPOCK", dict(wmaperiod=10, roc1period=11, roc2period=14)),
    ("vortex.plus", (14,), "VORTEX", dict(timeperiod=14)),
    ("vortex.minus", (14,), "VORTEX", dict(timeperiod=14)),
    ("wad", (), "WAD", {}),
    ("supertrend", (10, 3.0), "SUPERTREND", dict(timeperiod=10, multiplier=3.0)),
    ("supertrend.direction", (10, 3.0), "SUPERTREND", dict(timeperiod=10, multiplier=3.0)),
    ("stoch_momentum", (13, 3, 9), "SMI", {}),
]

# Series TA-Lib's functions take, by name.
TALIB_INPUTS = {
    "AD": "hlcv", "ADOSC": "hlcv", "MFI": "hlcv", "CMF": "hlcv", "OBV": "cv", "EFI": "cv", "NVI": "cv",
    "PVI": "cv", "PVT": "cv", "VWMA": "cv", "BOP": "ohlc", "AVGPRICE": "ohlc", "IMI": "oc", "MEDPRICE": "hl",
    "MIDPRICE": "hl", "SAR": "hl", "SAREXT": "hl", "AROON": "hl", "AROONOSC": "hl", "PLUS_DM": "hl",
    "MINUS_DM": "hl", "MASSI": "hl", "DONCHIAN": "hl", "BETA": "cc", "CORREL": "cc",
}
HLC = {"ACCBANDS", "KC", "CCI", "WILLR", "ULTOSC", "STOCH", "STOCHF", "KDJ", "PLUS_DI", "MINUS_DI", "DX", "ADX",
       "ADXR", "TRANGE", "ATR", "NATR", "TYPPRICE", "WCLPRICE", "VORTEX", "WAD", "SUPERTREND", "SMI"}


def bars(n, seed=42):
    rng = np.random.default_rng(seed)
    close = 1000.0 + rng.standard_normal(n).cumsum()
    open_ = close - rng.standard_normal(n) * 0.3
    high = np.maximum(open_, close) + rng.random(n)
    low = np.minimum(open_, close) - rng.random(n)
    volume = 1000.0 + 9000.0 * rng.random(n)
    return {"o": open_, "h": high, "l": low, "c": close, "v": volume}


def load():
    path = os.environ.get("TARVO_TEST_FFI") or str(ROOT / "build" / "cpp" / "ffi" / "libtarvo_test_ffi.so")
    if not os.path.exists(path):
        print(f"talib_vs_tarvo: {path} is missing; run `make cpp` first")
        sys.exit(0)
    lib = ctypes.CDLL(path)
    proto = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(SIZE), SIZE,
             ctypes.POINTER(ctypes.c_double), SIZE, ctypes.c_long]
    for name in ("tarvo_ffi_indicator_seconds", "tarvo_ffi_resume_seconds"):
        getattr(lib, name).argtypes = proto
        getattr(lib, name).restype = ctypes.c_double
    lib.tarvo_ffi_fresh_output_seconds.argtypes = [SIZE, ctypes.c_long]
    lib.tarvo_ffi_fresh_output_seconds.restype = ctypes.c_double
    lib.tarvo_ffi_indicator_inputs.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, SIZE]
    lib.tarvo_ffi_indicator_inputs.restype = ctypes.c_long
    return lib


def ours(lib, fn, key, args, data, reps):
    command, _, sub = key.partition(".")
    buf = ctypes.create_string_buffer(16)
    if lib.tarvo_ffi_indicator_inputs(command.encode(), sub.encode(), buf, 16) < 0:
        return None
    # An operand that must be written (W) is the open.
    series = [data[{"W": "o", "F": "c"}.get(ch, ch.lower())] for ch in buf.value.decode()]
    ptrs = (ctypes.c_void_p * len(series))(*[s.ctypes.data for s in series])
    lens = (SIZE * len(series))(*[len(s) for s in series])
    vals = (ctypes.c_double * max(1, len(args)))(*[float(a) for a in args])
    t = getattr(lib, fn)(command.encode(), sub.encode(), ptrs, lens, len(series), vals, len(args), reps)
    return None if t < 0 else t


def theirs(func, kwargs, data, reps):
    f = getattr(talib, func)
    spec = "ohlc" if func.startswith("CDL") else TALIB_INPUTS.get(func, "hlc" if func in HLC else "c")
    series = [data["o"] if ch == "c" and k == 1 and spec == "cc" else data[ch] for k, ch in enumerate(spec)]
    best = float("inf")
    for _ in range(reps):
        t = time.perf_counter()
        f(*series, **kwargs)
        best = min(best, time.perf_counter() - t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000000,10000000")
    ap.add_argument("--only", default="")
    ap.add_argument("--no-candles", action="store_true")
    opts = ap.parse_args()
    lib = load()
    only = {k for k in opts.only.split(",") if k}
    rows = [r for r in LINES if not only or r[0] in only]
    if not opts.no_candles:
        names = [n for n in dir(talib) if n.startswith("CDL")]
        for name in sorted(names):
            key = "style." + name[3:].lower()
            if not only or key in only or "candles" in only:
                rows.append((key, (), name, {}))
    sizes = [int(s) for s in opts.sizes.split(",") if s]
    misses = []
    for n in sizes:
        data = bars(n)
        reps = 5 if n <= 1_000_000 else 2
        floor = lib.tarvo_ffi_fresh_output_seconds(n, reps * 2)
        print(f"\n{n} bars; a fresh output takes {floor * 1e3:.2f} ms")
        print(f"{'line':<24}{'ours ms':>9}{'TA-Lib ms':>11}{'ours/TA':>9}{'ours/floor':>11}{'resume ns':>11}")
        candle_ours = candle_theirs = 0.0
        for key, args, func, kwargs in rows:
            t_ours = ours(lib, "tarvo_ffi_indicator_seconds", key, args, data, reps)
            if t_ours is None:
                print(f"{key:<24}  (not in the table)")
                continue
            t_ta = theirs(func, kwargs, data, reps)
            resume = ""
            if n == sizes[0]:
                r = ours(lib, "tarvo_ffi_resume_seconds", key, args, data, 3)
                if r is not None:
                    resume = f"{r * 1e9:.0f}"
                    multi = key.split(".")[0] in {"macd", "macdfix", "kdj", "stochrsi", "keltner", "mama",
                                                  "supertrend", "ht_sine", "ht_phasor", "adxr", "mass_index"}
                    if r * 1e9 > (100 if multi else 50):
                        misses.append(f"{key} resume {r * 1e9:.0f} ns")
            ratio, over_floor = t_ours / t_ta, t_ours / floor
            flag = "" if ratio <= 1.0 else "  *"
            if ratio > 1.0:
                misses.append(f"{key} {ratio:.2f}x TA-Lib at {n}")
            if key.startswith("style."):
                candle_ours += t_ours
                candle_theirs += t_ta
            print(f"{key:<24}{t_ours * 1e3:>9.2f}{t_ta * 1e3:>11.2f}{ratio:>9.2f}{over_floor:>11.2f}{resume:>11}{flag}")
        if candle_theirs:
            print(f"{'all candle patterns':<24}{candle_ours * 1e3:>9.2f}{candle_theirs * 1e3:>11.2f}"
                  f"{candle_ours / candle_theirs:>9.2f}")
    print("\nabove 1.0x TA-Lib or over the resume target:" if misses else "\nno line misses TA-Lib's time")
    for m in misses:
        print("  " + m)


if __name__ == "__main__":
    main()
