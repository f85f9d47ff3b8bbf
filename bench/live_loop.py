"""The live loop beside its peers, in one run: one bar appended as a dict and
ten cached indicators read back, per bar.

  tarvo     DataFrame(window=W, indicators=TEN); per bar df.append(bar) and
            df[key] for the ten keys (each read refreshes its column)
  talipp    2.7, the ten nearest indicator objects, one .add() each per bar
  TA-Lib    the ten functions recomputed over the last 1,000 bars per bar
  pandas    one row concatenated to a 1,000-row frame, the ten recomputed with
            rolling/ewm

tarvo's figure must not grow with the rows the frame was built from (10^3 to
10^6). The target is 3 us per bar for the ten. Then cached expressions on an
unbounded frame, per bar (append and read), which must stay flat from 10^3
to 10^6 rows: a refresh walks the directive over the new rows only. Then
df['close'] and df['ma:5'] (a cached column) beside pandas' df['close'].

  --only-tarvo   the tarvo figures alone (no peers, no column reads)
"""
import os

# NumPy's idle BLAS threads spin on the cores the timed loops run on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import statistics
import sys
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

TEN = ["ma:20", "ema:50", "rsi:14", "macd.signal", "boll.upper", "atr:14", "adx:14", "kdj.j", "obv", "stochrsi.d"]
# The same ten as a user writes them, every argument spelled out (and some
# spaces, capitals and a written operand): each reads the column of its
# canonical text.
SPELLED = ["ma:20,0", "EMA: 50", "rsi:14@close", "macd.signal:12,26,9", "boll.upper:20,2", "atr:14", "ADX:14",
           "kdj.j:9,3,3,50", "obv", "stochrsi.d:14,5,3,0"]
COLS = ["open", "high", "low", "close", "volume"]
BARS = 20_000


def make_bars(n, seed=11):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 0.5, n))
    open_ = close + r.normal(0, 0.2, n)
    high = np.maximum(open_, close) + r.random(n)
    low = np.minimum(open_, close) - r.random(n)
    volume = r.integers(1_000, 9_000, n).astype(float)
    return {"open": open_, "high": high, "low": low, "close": close, "volume": volume}


def per_bar_us(fn, bars, repeat=3):
    """Median over `repeat` runs of fn(bars) (which builds its own state), in us per bar."""
    times = []
    for _ in range(repeat):
        t = fn(bars)
        times.append(t / len(bars) * 1e6)
    return statistics.median(times)


def tarvo_loop(initial, window, reads):
    def run(bars):
        df = tn.DataFrame(initial, window=window, indicators=TEN)
        for key in reads:
            df[key]
        t0 = time.perf_counter()
        for bar in bars:
            df.append(bar)
            for key in reads:
                df[key]
        return time.perf_counter() - t0
    return run


def current_reads(initial, window, reads, rounds=20_000):
    """The ten reads alone, nothing to refresh, on a frame past its first trims, in us per round."""
    def run(bars):
        df = tn.DataFrame(initial, window=window, indicators=TEN)
        for bar in bars[:3 * window]:
            df.append(bar)
            for key in reads:
                df[key]
        t0 = time.perf_counter()
        for _ in range(rounds):
            for key in reads:
                df[key]
        return (time.perf_counter() - t0) / rounds * len(bars)
    return run


EXPRESSIONS = ["close - ema:20", "(ema:12 > ema:26) & (rsi:14 < 70)"]


def expression_loop(initial, key):
    def run(bars):
        df = tn.DataFrame(initial)
        df[key]
        # The first append grows every column's buffer (once, O(rows)).
        df.append(bars[0])
        t0 = time.perf_counter()
        for bar in bars[1:]:
            df.append(bar)
            df[key]
        return time.perf_counter() - t0
    return run


def talipp_loop(history):
    from talipp.indicators import ADX, ATR, BB, EMA, MACD, OBV, RSI, SMA, Stoch, StochRSI
    from talipp.ohlcv import OHLCV

    def run(bars):
        ohlcv = [OHLCV(*(float(history[k][i]) for k in COLS)) for i in range(len(history["close"]))]
        closes = [float(c) for c in history["close"]]
        on_close = [SMA(20, closes), EMA(50, closes), RSI(14, closes), MACD(12, 26, 9, closes), BB(20, 2.0, closes),
                    StochRSI(14, 14, 3, 3, closes)]
        on_bar = [ATR(14, ohlcv), ADX(14, 14, ohlcv), Stoch(9, 3, ohlcv), OBV(ohlcv)]
        items = [OHLCV(b["open"], b["high"], b["low"], b["close"], b["volume"]) for b in bars]
        t0 = time.perf_counter()
        for bar, item in zip(bars, items):
            c = bar["close"]
            for ind in on_close:
                ind.add(c)
            for ind in on_bar:
                ind.add(item)
        return time.perf_counter() - t0
    return run


def talib_loop(history, span=1000):
    import talib

    def run(bars):
        buf = {k: np.concatenate([history[k][-span:], np.array([b[k] for b in bars])]) for k in COLS}
        t0 = time.perf_counter()
        for i in range(len(bars)):
            o, h, l, c, v = (buf[k][i + 1:i + 1 + span] for k in COLS)
            talib.SMA(c, 20)
            talib.EMA(c, 50)
            talib.RSI(c, 14)
            talib.MACD(c, 12, 26, 9)
            talib.BBANDS(c, 20, 2.0, 2.0)
            talib.ATR(h, l, c, 14)
            talib.ADX(h, l, c, 14)
            talib.STOCH(h, l, c, 9, 3, 0, 3, 0)
            talib.OBV(c, v)
            talib.STOCHRSI(c, 14, 5, 3, 0)
        return time.perf_counter() - t0
    return run


def pandas_ten(df):
    c, h, l, v = df["close"], df["high"], df["low"], df["volume"]
    c.rolling(20).mean()
    c.ewm(span=50, adjust=False).mean()
    d = c.diff()
    rsi = 100 - 100 / (1 + d.clip(lower=0).ewm(alpha=1 / 14, adjust=False).mean()
                       / (-d.clip(upper=0)).ewm(alpha=1 / 14, adjust=False).mean())
    macd = c.ewm(span=12, adjust=False).mean() - c.ewm(span=26, adjust=False).mean()
    macd.ewm(span=9, adjust=False).mean()
    c.rolling(20).mean() + 2 * c.rolling(20).std(ddof=0)
    tr = pd.concat([h - l, (h - c.shift()).abs(), (l - c.shift()).abs()], axis=1).max(axis=1)
    atr = tr.ewm(alpha=1 / 14, adjust=False).mean()
    up, dn = h.diff(), -l.diff()
    pdm = up.where((up > dn) & (up > 0), 0.0).ewm(alpha=1 / 14, adjust=False).mean()
    mdm = dn.where((dn > up) & (dn > 0), 0.0).ewm(alpha=1 / 14, adjust=False).mean()
    dx = 100 * (pdm - mdm).abs() / (pdm + mdm)
    dx.ewm(alpha=1 / 14, adjust=False).mean() / atr
    rsv = 100 * (c - l.rolling(9).min()) / (h.rolling(9).max() - l.rolling(9).min())
    k = rsv.ewm(com=2, adjust=False).mean()
    3 * k - 2 * k.ewm(com=2, adjust=False).mean()
    (np.sign(d.fillna(0)) * v).cumsum()
    lo, hi = rsi.rolling(14).min(), rsi.rolling(14).max()
    (100 * (rsi - lo) / (hi - lo)).rolling(5).mean().rolling(3).mean()


def pandas_loop(history, span=1000):
    def run(bars):
        df = pd.DataFrame({k: history[k][-span:] for k in COLS})
        rows = [pd.DataFrame({k: [b[k]] for k in COLS}) for b in bars]
        t0 = time.perf_counter()
        for row in rows:
            df = pd.concat([df.iloc[1:], row], ignore_index=True)
            pandas_ten(df)
        return time.perf_counter() - t0
    return run


def median_call(fn, repeat=9, number=100_000):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return statistics.median(times)


def main():
    data = make_bars(1_000_000 + BARS)
    feed = [{k: float(data[k][i]) for k in COLS} for i in range(1_000_000, 1_000_000 + BARS)]

    print("append one dict bar and read the ten cached directives, us per bar (target 3 us); the ten reads")
    print("alone with nothing to refresh (target 1.5 us); keys as the project writes them, then spelled out")
    print(f"{'initial rows':>14}{'window':>8}{'append':>10}{'append+10 reads':>18}{'10 reads, current':>20}"
          f"{'spelled: +10 reads':>20}{'10 reads, current':>20}")
    for window in (100, 1000):
        for rows in (1_000, 10_000, 100_000, 1_000_000):
            initial = {k: v[1_000_000 - rows:1_000_000] for k, v in data.items()}
            append = per_bar_us(tarvo_loop(initial, window, []), feed)
            full = per_bar_us(tarvo_loop(initial, window, TEN), feed)
            reads = per_bar_us(current_reads(initial, window, TEN), feed)
            spelled = per_bar_us(tarvo_loop(initial, window, SPELLED), feed)
            spelled_reads = per_bar_us(current_reads(initial, window, SPELLED), feed)
            print(f"{rows:>14,}{window:>8}{append:>10.2f}{full:>18.2f}{reads:>20.2f}{spelled:>20.2f}"
                  f"{spelled_reads:>20.2f}")

    print("\nappend one dict bar and read one cached expression, unbounded frame, us per bar")
    print(f"{'initial rows':>14}" + "".join(f"{key:>38}" for key in EXPRESSIONS))
    for rows in (1_000, 100_000, 1_000_000):
        initial = {k: v[1_000_000 - rows:1_000_000] for k, v in data.items()}
        figures = [per_bar_us(expression_loop(initial, key), feed[:5000]) for key in EXPRESSIONS]
        print(f"{rows:>14,}" + "".join(f"{us:>38.2f}" for us in figures))
    if "--only-tarvo" in sys.argv:
        return

    history = {k: v[1_000_000 - 1000:1_000_000] for k, v in data.items()}
    print("\npeers, us per bar for the ten")
    peers = []
    try:
        peers.append(("talipp 2.7, .add() on ten indicators", per_bar_us(talipp_loop(history), feed[:5000])))
    except ImportError:
        print("  talipp not installed (make bench installs it)")
    try:
        peers.append(("TA-Lib, ten functions over 1,000 bars", per_bar_us(talib_loop(history), feed[:2000])))
    except ImportError:
        print("  TA-Lib not installed (make bench installs it)")
    peers.append(("pandas, concat one row + rolling/ewm", per_bar_us(pandas_loop(history), feed[:100], repeat=1)))
    ours = per_bar_us(tarvo_loop(history, 1000, TEN), feed)
    spelled = per_bar_us(tarvo_loop(history, 1000, SPELLED), feed)
    print(f"  {'tarvo, window 1000':<44}{ours:>10.2f}")
    print(f"  {'tarvo, window 1000, keys spelled out':<44}{spelled:>10.2f}")
    for label, us in peers:
        print(f"  {label:<44}{us:>10.2f}   tarvo/peer {ours / us:.3f}   spelled out {spelled / us:.3f}")

    print("\none current read, ns, canonical key beside the same key spelled out (target 1.3x)")
    win = tn.DataFrame(history, window=1000, indicators=TEN)
    for bar in feed[:3000]:
        win.append(bar)
        for key in TEN + SPELLED:
            win[key]
    for canon, written in zip(TEN, SPELLED):
        a = median_call(lambda: win[canon], number=20_000)
        b = median_call(lambda: win[written], number=20_000)
        print(f"  {canon:<16}{a * 1e9:>8.0f}   {written:<22}{b * 1e9:>8.0f}   ratio {b / a:.2f}")

    print("\ncolumn reads, ns per call")
    full = {k: v[:1_000_000] for k, v in data.items()}
    df = tn.DataFrame(full)
    df["ma:5"]
    pdf = pd.DataFrame(full)
    win = tn.DataFrame(full, window=1000, indicators=["ma:5"])
    win["ma:5"]
    pd_close = median_call(lambda: pdf["close"])
    print(f"  {'pandas df[close], 1e6 rows':<44}{pd_close * 1e9:>10.0f}")
    for label, frame, key in [("tarvo df[close], 1e6 rows", df, "close"), ("tarvo df[ma:5], 1e6 rows", df, "ma:5"),
                              ("tarvo df[close], window 1000", win, "close"),
                              ("tarvo df[ma:5], window 1000", win, "ma:5")]:
        t = median_call(lambda: frame[key])
        print(f"  {label:<44}{t * 1e9:>10.0f}   tarvo/pandas {t / pd_close:.2f}")


if __name__ == "__main__":
    main()
