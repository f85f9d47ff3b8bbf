"""The live invariant, as a property: after any sequence of appends (dict
bars, Rows, one- and many-row frames; windowed or not; folded into a time
frame or not; across every trim) and any mix of column reads, fulfill() and
no reads at all, every cached directive column read as df[key] equals the
same directive evaluated in one batch on a fresh unbounded frame holding
every bar the frame has seen since it was built, on the visible rows.

Bit for bit, except where a kernel's running window sums make the last
digits depend on the first row it summed from (TOLERANT): there within a
relative 1e-9 of the column's scale.

Directives: every command with its default arguments, the Hilbert and MAMA
lines, expressions, crosses, logic, written operands and commands over
expressions. Frames: unbounded; windowed with a warm-up equal to, one above
and far above the directive's lookback; time-framed, windowed and not; int
and datetime indexes. Bars: a random walk and a gapped walk with missing
bars, fed bar by bar and in chunks, under random read patterns.

The CI run samples three frame kinds per directive with a fixed seed;
TARVO_LIVE_LONG=1 runs every frame kind with longer feeds, and
TARVO_LIVE_SEED picks another seed (bench/live_invariant_long.py runs many).
"""
import os
import zlib

import numpy as np
import pytest

import tarvo_native as tn

D = tn.DataFrame
COLS = ["open", "high", "low", "close", "volume"]
SEED = int(os.environ.get("TARVO_LIVE_SEED", "39"))
LONG = os.environ.get("TARVO_LIVE_LONG") == "1"
APPENDS = 400 if LONG else 90

COMMANDS = """accbands ad adosc adx adxr alma apo aroon aroonosc asi atr avgprice bbi bbw beta bias boll bop brar cci
cdp change chop cmf cmo cog coppock correl crsi dema dev dkx dma donchian dpo dx efi ema emv hhv hma ht_dcperiod
ht_dcphase ht_phasor ht_sine ht_trendline ht_trendmode hv ichimoku iii imi increase kama kcw kdj keltner kst kurt
linearreg linearreg_angle linearreg_intercept linearreg_slope llv ma macd macdext macdfix mama mass_index mavp
maxindex median medprice mfi midpoint midprice mike minindex minmax minmaxindex minus_di minus_dm mode mom natr nvi
obv pivot_points pivothigh pivotlow plus_di plus_dm ppo psy pvi pvt quantile rank rci relative_vigor repeat roc rocp
rocr rocr100 rsi rsv sar sarext sem skew smma stddev stoch stoch_momentum stochf stochrsi sum supertrend swma t3 tema
tr trima trix tsf tsi ttm_squeeze typprice ultosc var vortex vr vwma wad wclprice willr wma wvad""".split()
LINES = ["ht_phasor.quadrature", "ht_sine.leadsine", "mama.fama", "macd.signal", "macd.histogram", "boll.upper",
         "boll.lower", "kdj.k", "kdj.d", "kdj.j", "stochrsi.k", "stochrsi.d", "minmaxindex.max", "minmaxindex.min",
         "keltner.upper", "keltner.lower", "supertrend.direction", "macdfix.signal", "macdfix.histogram"]
EXPRESSIONS = ["close - ema:20", "(ema:12 > ema:26) & (rsi:14 < 70)", "sar * 1", "sar > close", "nvi > 1000",
               "ad > 0", "close > ma:5", "close // ema:10", "close \\\\ ma:5", "close >< ema:8",
               "(close > open) | (volume > 5000)", "~(rsi:14 > 50) ^ (close > ma:20)", "-(obv) + 2 * ad",
               "(high + low) / 2 - atr:14", "ema:12 - ema:26 > 0"]
WRITTEN = ["rsi:14@(ma:5)", "ma:10@open", "ema:10@(high - low)", "ema:10@(rsi:14)", "ma:20@(close - open)",
           "kama:10@(close * 2)", "ht_dcperiod@(close + 1)", "mama@(close / 2)", "stddev:10@(ema:5)",
           "ma:5@close,x", "correl:10@high,low", "beta:5@close,open", "obv@(close * 2),volume", "atr:5@open,high,low"]

# Running window sums: the last digits depend on the row the sum started at.
TOLERANT_COMMANDS = {"var", "stddev", "boll", "bbw", "correl", "beta", "linearreg", "linearreg_angle",
                     "linearreg_intercept", "linearreg_slope", "tsf", "mfi", "ma", "accbands", "apo", "bbi", "bias",
                     "coppock", "crsi", "dma", "ht_trendline", "kst", "ppo", "relative_vigor",
                     "stochrsi", "ttm_squeeze", "ultosc"}

# Known difference: the batch of these window kernels stays NaN for good
# once a missing value entered its running sums (a missing bar, or the
# leading NaN rows of an operand such as ema:5), while a refresh, which
# sums over the lookback window only, has values again once the window is
# past it. Where the batch is NaN such a column may hold a value.
NAN_STICKS = {"stddev", "var", "ttm_squeeze", "boll", "bbw", "kurt", "skew", "sem", "hv", "correl", "beta",
              "stochrsi", "coppock", "crsi", "mama"}
# Known difference: the stochastic RSI's resume declines on a missing RSI;
# the column is then computed anew over the rows the frame holds, which on a
# windowed frame past its first trim are not all it has seen.
DECLINES_ON_MISSING = {"stochrsi"}


def head_of(key):
    return key.split("@")[0].split(":")[0].split(".")[0]


def tolerant(key):
    words = {w.strip("()~-") for w in key.replace("@", " ").replace(",", " ").split()}
    return any(head_of(w) in TOLERANT_COMMANDS for w in words if w)


def make_bars(n, rng, gapped):
    steps = rng.normal(0, 0.8, n)
    if gapped:
        jumps = rng.random(n) < 0.03
        steps[jumps] += rng.normal(0, 6, jumps.sum())
    close = 100 + np.cumsum(steps)
    open_ = close + rng.normal(0, 0.3, n)
    high = np.maximum(open_, close) + rng.random(n)
    low = np.minimum(open_, close) - rng.random(n)
    volume = rng.integers(1_000, 9_000, n).astype(float)
    bars = {"open": open_, "high": high, "low": low, "close": close, "volume": volume}
    hours = np.arange(n, dtype=np.int64)
    if gapped:
        # Missing bars, and the nights and weekends a market skips.
        holes = rng.random(n) < 0.02
        holes[:5] = False
        for k in COLS:
            bars[k][holes] = np.nan
        hours = np.cumsum(np.where(rng.random(n) < 0.1, rng.integers(2, 60, n), 1))
    times = np.datetime64("2024-01-01T00:00", "ns") + hours.astype("timedelta64[h]")
    return bars, times


def evaluable(key):
    bars, _ = make_bars(120, np.random.default_rng(1), False)
    try:
        D(bars)[key]
    except ValueError:
        return False
    return True


DIRECTIVES = [k for k in COMMANDS + LINES if evaluable(k)] + EXPRESSIONS + WRITTEN
KINDS = ["unbounded", "unbounded datetime", "warmup = lookback", "warmup = lookback + 1", "warmup far above",
         "time frame", "time frame windowed", "warmup = lookback datetime"]


def sampled(key):
    if LONG:
        return KINDS
    rng = np.random.default_rng(zlib.crc32(key.encode()) ^ SEED)
    return list(rng.choice(KINDS, 3, replace=False))


CASES = [pytest.param(key, kind, id=f"{key}|{kind}") for key in DIRECTIVES for kind in sampled(key)]


class Live:
    """A live frame and what it has seen."""

    def __init__(self, key, kind, rng, hostext):
        self.key, self.kind, self.rng, self.hostext = key, kind, rng, hostext
        lookback = tn.directive_lookback(key)
        self.gapped = bool(rng.random() < 0.5)
        total = 200 + APPENDS * 6
        self.bars, self.times = make_bars(total, rng, self.gapped)
        start = int(rng.integers(lookback + 5, lookback + 60))
        self.next = start
        self.datetime = "datetime" in kind or "time frame" in kind
        self.tf = "4h" if "time frame" in kind else None
        self.HD = hostext.frame_class()
        window = {}
        if kind.startswith("warmup = lookback + 1"):
            window = {"window": 1, "max_lookback": lookback}
        elif kind.startswith("warmup = lookback"):
            window = {"window": 1, "max_lookback": max(lookback - 1, 0)}
        elif kind == "warmup far above":
            window = {"window": 25, "max_lookback": lookback + 40}
        elif kind == "time frame windowed":
            window = {"window": 3, "max_lookback": lookback}
        self.windowed = bool(window)
        initial = {k: v[:start].copy() for k, v in self.bars.items()}
        index = {"index": self.times[:start]} if self.datetime else {}
        if self.tf:
            index["time_frame"] = self.tf
        self.df = self.HD(initial, **index, **window)
        kept = self.df._physical_height if window else start
        # What the frame has seen: the rows it kept, then every appended bar
        # (a time-framed reference folds them as the frame does).
        kept_rows = {k: v[start - kept:start] for k, v in initial.items()} if not self.tf else None
        self.seen = {k: list(v) for k, v in kept_rows.items()} if kept_rows is not None else None
        if self.tf:
            self.ref = self.HD({k: v[start - kept:start] for k, v in initial.items()},
                               index=self.times[start - kept:start], time_frame=self.tf)
        self.df[key]

    def append(self):
        i = self.next
        n = 1 if self.rng.random() < 0.7 else int(self.rng.integers(2, 6))
        n = min(n, len(self.times) - i)
        rows = {k: v[i:i + n] for k, v in self.bars.items()}
        how = self.rng.choice(["dict", "row", "frame"]) if n == 1 else "frame"
        if self.datetime and how == "dict":
            how = "frame"
        if how == "dict":
            self.df.append({k: float(v[0]) for k, v in rows.items()})
        elif how == "row":
            src = self.HD(rows, index=self.times[i:i + 1]) if self.datetime else self.HD(rows)
            self.df.append(self.hostext.row_at(src, 0))
        else:
            idx = self.times[i:i + n] if self.datetime else None
            self.df.append(self.HD(rows, index=idx) if idx is not None else self.HD(rows))
        if self.tf:
            self.ref.append(self.HD(rows, index=self.times[i:i + n]))
        else:
            for k in COLS:
                self.seen[k].extend(rows[k])
        self.next = i + n

    def want(self):
        if self.tf:
            data = {k: self.ref[k].to_numpy() for k in COLS}
        else:
            data = {k: np.array(v) for k, v in self.seen.items()}
        return D(data).exec(self.key)

    def check(self, where):
        got = self.df[self.key].to_numpy()
        if head_of(self.key) in DECLINES_ON_MISSING and self.gapped and self.windowed:
            return
        want = self.want()[-len(got):]
        assert got.dtype == want.dtype, where
        if head_of(self.key) in NAN_STICKS:
            stuck = np.isnan(want) & ~np.isnan(got)
            want = np.where(stuck, got, want)
        if tolerant(self.key) and got.dtype == np.float64:
            scale = max(np.nanmax(np.abs(want), initial=0.0), 1.0) if len(want) else 1.0
            np.testing.assert_allclose(got, want, rtol=0, atol=1e-9 * scale, equal_nan=True, err_msg=where)
        else:
            np.testing.assert_array_equal(got, want, err_msg=where)


@pytest.mark.parametrize("key,kind", CASES)
def test_cached_columns_equal_the_batch_over_every_bar_seen(key, kind, hostext):
    rng = np.random.default_rng(zlib.crc32(f"{key}|{kind}".encode()) ^ SEED)
    live = Live(key, kind, rng, hostext)
    live.check(f"{key} {kind} first read")
    # Reads on every bar, on some, or only at the end.
    pattern = rng.choice(["every", "some", "end"])
    for step in range(APPENDS):
        live.append()
        if pattern == "every" or (pattern == "some" and rng.random() < 0.3):
            if rng.random() < 0.3:
                live.df.fulfill()
            live.check(f"{key} {kind} after append {step} (row {live.next}, gapped {live.gapped})")
    live.check(f"{key} {kind} at the end (gapped {live.gapped})")
