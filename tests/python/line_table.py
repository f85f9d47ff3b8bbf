"""Every line of the indicator table as directive text, with arguments drawn
from the ranges the directive binder accepts, and the bars the live and
causality tests feed them.

The lines are a fixed list (the module names its commands but not their
sub-lines); test_live_invariant checks the list against the table. Each
line's parameters are read from the binder itself: how many it accepts, and
for each the rule its refusal of a bad value states.
"""
import ctypes
import functools
import os
import pathlib
import re

import numpy as np

import tarvo_native as tn

ROOT = pathlib.Path(__file__).resolve().parents[2]
COLS = ["open", "high", "low", "close", "volume"]

COMMAND_LINES = """ma ema smma apo ppo macdext macdext.histogram macdext.signal macdfix macdfix.histogram macdfix.signal
wma dema tema trima t3 kama mavp sar sarext accbands accbands.lower accbands.upper macd macd.histogram macd.signal boll
boll.lower boll.upper bbw rsv kdj.d kdj.j kdj.k rsi bbi psy pvt nvi pvi dpo cmf chop kst emv mass_index efi tsi crsi
bias dma dma.ama vortex.minus vortex.plus brar.ar brar.br vr coppock relative_vigor relative_vigor.signal dkx dkx.ma
wvad cdp cdp.ah cdp.al cdp.nh cdp.nl mike.midr mike.mids mike.strongr mike.strongs mike.weakr mike.weaks keltner
keltner.lower keltner.upper stoch_momentum stoch_momentum.signal ttm_squeeze ttm_squeeze.on pivot_points
pivot_points.r1 pivot_points.r2 pivot_points.r3 pivot_points.s1 pivot_points.s2 pivot_points.s3 ichimoku.chikou
ichimoku.kijun ichimoku.senkou_a ichimoku.senkou_b ichimoku.tenkan wad asi supertrend supertrend.direction tr atr llv
hhv donchian donchian.lower donchian.upper hv increase repeat change mom roc rocp rocr rocr100 willr cmo cci trix imi
mfi ultosc stoch.d stoch.k stochf.d stochf.k stochrsi.d stochrsi.k plus_dm minus_dm plus_di minus_di dx adx adxr
aroon.down aroon.up aroonosc sum maxindex minindex minmax.max minmax.min minmaxindex.max minmaxindex.min natr bop
midpoint midprice linearreg linearreg_slope linearreg_intercept linearreg_angle tsf var stddev correl beta median
quantile rank skew kurt sem vwma alma hma swma cog dev rci iii kcw mode pivothigh pivotlow obv ad adosc avgprice
medprice typprice wclprice ht_dcperiod ht_dcphase ht_phasor ht_phasor.quadrature ht_sine ht_sine.leadsine
ht_trendline ht_trendmode mama mama.fama style.bullish style.bearish""".split()
PATTERNS = """belthold closingmarubozu doji dragonflydoji gravestonedoji hammer hangingman highwave invertedhammer
longleggeddoji longline marubozu rickshawman shootingstar shortline spinningtop takuri counterattack darkcloudcover
dojistar engulfing harami haramicross homingpigeon inneck kicking kickingbylength matchinglow onneck piercing
separatinglines thrusting 2crows 3blackcrows 3inside 3outside 3starsinsouth 3whitesoldiers abandonedbaby advanceblock
eveningdojistar eveningstar gapsidesidewhite identical3crows morningdojistar morningstar stalledpattern sticksandwich
tasukigap tristar unique3river upsidegap2crows 3linestrike breakaway concealbabyswall hikkake hikkakemod ladderbottom
mathold risefall3methods xsidegap3methods""".split()
LINES = COMMAND_LINES + [f"style.{p}" for p in PATTERNS]

# Operands a line's written inputs take: a float series, and truth values.
OPERANDS = ["(ma:5)", "open", "(high - low)", "volume", "(close * 2)"]
FLAG_OPERANDS = ["(close > open)", "(close >< ma:5)", "(volume > 5000)"]
TIME_FRAMES = ["1d", "1h", "4h", "15m"]


@functools.cache
def _ffi():
    path = os.environ.get("TARVO_TEST_FFI") or str(ROOT / "build" / "cpp" / "ffi" / "libtarvo_test_ffi.so")
    lib = ctypes.CDLL(path)
    fn = lib.tarvo_ffi_indicator_inputs
    fn.restype = ctypes.c_long
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    return fn


@functools.cache
def input_letters(line):
    """The line's inputs as the table gives them (O H L C V, W written, F flags); None for no such line."""
    command, _, sub = line.partition(".")
    buf = ctypes.create_string_buffer(8)
    n = _ffi()(command.encode(), sub.encode(), buf, 8)
    return None if n < 0 else buf.value.decode()


def _refusal(text):
    try:
        tn.directive_stringify(text)
    except ValueError as e:
        return str(e)
    return None


@functools.cache
def params(line):
    """The rule of each parameter, as the binder states it: ("count", lo, hi), ("int", lo), ("one_of", values),
    ("real", lo, hi, open_low) or ("text",)."""
    msg = _refusal(f"{line}:" + ",".join(["x"] * 9))
    m = re.search(r"accepts at most (\d+) argument", msg or "")
    count = int(m.group(1)) if m else 9
    out = []
    for k in range(count):
        msg = _refusal(f"{line}:" + "," * k + "x")
        if msg is None:
            out.append(("text",))
            continue
        rule = re.search(rf"argument #{k} must be (.*), got 'x'", msg).group(1)
        if m := re.fullmatch(r"an integer >= (-?\d+)", rule):
            out.append(("count", int(m.group(1)), None))
        elif m := re.fullmatch(r"an integer in \[(\d+), (\d+)\]", rule):
            out.append(("count", int(m.group(1)), int(m.group(2))))
        elif m := re.fullmatch(r"one of (.*)", rule):
            out.append(("one_of", [int(v) for v in m.group(1).split(" / ")]))
        elif rule == "a finite number":
            out.append(("real", -3.0, 3.0, False))
        elif m := re.fullmatch(r"a finite number >= (\S+)", rule):
            out.append(("real", float(m.group(1)), float(m.group(1)) + 1.0, False))
        elif m := re.fullmatch(r"a finite number > (\S+)", rule):
            out.append(("real", float(m.group(1)), float(m.group(1)) + 5.0, True))
        elif m := re.fullmatch(r"a number in \[(\S+), (\S+)\]", rule):
            out.append(("real", float(m.group(1)), float(m.group(2)), False))
        else:
            raise AssertionError(f"{line}: argument #{k}: unknown rule {rule!r}")
    return tuple(out)


def _draw(rule, rng, big):
    kind = rule[0]
    if kind == "count":
        lo, hi = rule[1], rule[2]
        top = lo + (60 if big else 25)
        top = min(top, hi) if hi is not None else top
        if hi is not None and hi - lo < 20:
            return str(int(rng.integers(lo, hi + 1)))
        v = lo if rng.random() < 0.2 else int(rng.integers(lo, top + 1))
        return str(v)
    if kind == "one_of":
        return str(int(rng.choice(rule[1])))
    if kind == "text":
        return str(rng.choice(TIME_FRAMES))
    lo, hi, open_low = rule[1], rule[2], rule[3]
    u = rng.random()
    if u < 0.15 and not open_low:
        v = lo
    elif u < 0.25:
        v = hi
    else:
        v = round(float(rng.uniform(lo, hi)), 3)
        if open_low and v <= lo:
            v = lo + 0.001
    return repr(float(v))


def operands(line, rng):
    letters = input_letters(line)
    if not letters or not set(letters) & {"W", "F"}:
        return ""
    words = []
    for c in letters:
        if c == "W":
            words.append(str(rng.choice(OPERANDS)))
        elif c == "F":
            words.append(str(rng.choice(FLAG_OPERANDS)))
        else:
            words.append(COLS["OHLCV".index(c)])
    return "@" + ",".join(words)


def default_key(line):
    """The line with its default arguments, or None when one is required."""
    rng = np.random.default_rng(0)
    key = line + operands(line, rng)
    try:
        tn.DataFrame({k: np.linspace(1.0, 2.0, 40) for k in COLS}).exec(key)
    except ValueError as e:
        if "is required" in str(e) and "series" not in str(e):
            return None
        raise
    return key


def drawn_key(line, rng, big=False):
    """The line with every argument drawn from its valid range (None when it has none)."""
    rules = params(line)
    if not rules:
        return None
    for _ in range(50):
        args = [_draw(r, rng, big) for r in rules]
        # Trailing arguments may stay at their defaults.
        if rng.random() < 0.3:
            args = args[:int(rng.integers(1, len(args) + 1))]
        key = f"{line}:{','.join(args)}" + operands(line, rng)
        if _evaluates(key):
            return key
    raise AssertionError(f"{line}: no drawn arguments bound")


def _evaluates(key):
    try:
        tn.DataFrame({k: np.linspace(1.0, 2.0, 40) for k in COLS}).exec(key)
        return tn.directive_lookback(key) <= 400
    except ValueError:
        return False


def lines_in_source():
    """The (command.line) names the table's source declares, and the candle patterns."""
    table = (ROOT / "src" / "compute" / "indicators" / "table.cpp").read_text()
    names = set()
    for command, line in re.findall(r'\.command = "([a-z0-9_]+)"(?:, \.line = "([a-z0-9_]+)")?', table):
        if command == "style" and not line:
            continue  # the pattern rows, built from the pattern table
        names.add(f"{command}.{line}" if line else command)
    patterns = (ROOT / "src" / "compute" / "indicators" / "candles" / "candles.cpp").read_text()
    names |= {f"style.{p}" for p in re.findall(r'\{"([a-z0-9]+)", \{(?:Plain|WithPenetration)\{', patterns)}
    return names


# ---------------------------------------------------------------- bars


def make_bars(n, rng, features=(), times=False, cut=None):
    """OHLCV bars of a random walk, with the features asked for: "missing close", "missing volume",
    "missing bars" (whole bars), "missing runs" (runs of whole bars), "regime" (bars near 1e6, then near 1
    from row `cut`, drawn when None), "flat" (stretches of equal bars), "jumps" (price gaps), "signed zeros"
    (stretches of prices, sometimes volumes, at +0.0 and -0.0). With times, also datetime64 labels with the
    gaps of nights and weekends."""
    steps = rng.normal(0, 0.8, n)
    if "jumps" in features:
        jumps = rng.random(n) < 0.03
        steps[jumps] += rng.normal(0, 6, jumps.sum())
    close = 100 + np.cumsum(steps)
    if "regime" in features:
        if cut is None:
            cut = int(rng.integers(n // 4, max(n // 4 + 1, 3 * n // 4)))
        cut = min(max(cut, 0), n)
        close[:cut] = 1e6 + np.cumsum(rng.normal(0, 40.0, cut))
        close[cut:] = 1.0 + np.cumsum(rng.normal(0, 4e-4, n - cut))
    scale = np.abs(close) * 3e-3 + 1e-9
    open_ = close + rng.normal(0, 1, n) * scale
    high = np.maximum(open_, close) + rng.random(n) * scale
    low = np.minimum(open_, close) - rng.random(n) * scale
    volume = rng.integers(1_000, 9_000, n).astype(float)
    if "flat" in features:
        for _ in range(max(1, n // 80)):
            a = int(rng.integers(0, n))
            run = int(rng.integers(5, 30))
            level = close[a]
            for arr in (open_, high, low, close):
                arr[a:a + run] = level
            if rng.random() < 0.5:
                volume[a:a + run] = volume[a]
    if "signed zeros" in features:
        # Equal values of different bits: a window extreme or a sorted window
        # must pick the same one live as in batch.
        for _ in range(max(1, n // 100)):
            a = int(rng.integers(0, n))
            run = len(close[a:a + int(rng.integers(3, 15))])
            for arr in (open_, high, low, close):
                arr[a:a + run] = rng.choice([0.0, -0.0], run)
            if rng.random() < 0.3:
                volume[a:a + run] = rng.choice([0.0, -0.0], run)
    bars = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
    if "missing close" in features:
        close[rng.random(n) < 0.02] = np.nan
    if "missing volume" in features:
        volume[rng.random(n) < 0.02] = np.nan
    if "missing bars" in features:
        holes = rng.random(n) < 0.02
        for k in COLS:
            bars[k][holes] = np.nan
    if "missing runs" in features:
        for _ in range(max(1, n // 150)):
            a = int(rng.integers(0, n))
            run = int(rng.integers(2, 12))
            for k in COLS:
                bars[k][a:a + run] = np.nan
    if not times:
        return bars
    hours = np.cumsum(np.where(rng.random(n) < 0.1, rng.integers(2, 60, n), 1))
    return bars, np.datetime64("2024-01-01T00:00", "ns") + hours.astype("timedelta64[h]")


FEATURES = ["missing close", "missing volume", "missing bars", "missing runs", "regime", "flat", "jumps",
            "signed zeros"]


def draw_features(rng):
    """A random mix of bar features; about a third of the draws are clean bars."""
    if rng.random() < 0.3:
        return ()
    return tuple(f for f in FEATURES if rng.random() < 0.3)


# ---------------------------------------------------------------- equality


def first_difference(got, want):
    """None when got and want agree bit for bit (any NaN matches any NaN, -0.0 differs from 0.0), else the
    first differing row and a description."""
    got, want = np.asarray(got), np.asarray(want)
    if got.dtype != want.dtype:
        return -1, f"dtype {got.dtype} != {want.dtype}"
    if got.shape != want.shape:
        return -1, f"length {got.shape} != {want.shape}"
    if got.dtype == np.float64:
        both_nan = np.isnan(got) & np.isnan(want)
        bad = ~both_nan & (got.view(np.uint64) != want.view(np.uint64))
    else:
        bad = got != want
    if not bad.any():
        return None
    i = int(np.argmax(bad))
    return i, f"row {i} of {len(got)}: got {got[i]!r} want {want[i]!r} ({int(bad.sum())} rows differ)"
