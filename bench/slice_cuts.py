"""Cuts of a live frame, in one run: what a slice costs once it carries its
parent's cached columns and history.

  per-bar cuts  the live loop of bench/live_loop.py (one dict bar appended,
                the ten cached keys TEN read), then one cut timed per bar:
                df.iloc[-100:], df.tail(100) or df.head(50), on unbounded and
                windowed (window=100) frames built from 10^3 to 10^6 rows;
                us per cut, median and mean over the bars
  fresh cuts    p.tail(100), p.iloc[n-2000:n-1000] and
                p.iloc[n-2000:].head(1000) of a fresh frame of n = 10^6 rows
                with the ten keys read (no bar appended): the first cut, the
                median of repeated cuts, and the ten read on the cut (ms)
  first cuts    the first cut of a frame of 2x10^4 or 2x10^5 rows whose ten
                keys FIRST were read and that was never cut, of several shapes
                anywhere in it, against reading the same keys over 2,000
                fresh rows (the ratio); the first read of the ten over the
                whole frame (ms) and what the process grows by with it (MiB)
  typed cuts    the first cut at n/2 of a frame of 2x10^5 rows, one typed key
                read, against reading that key over 2,000 fresh rows (the
                ratio), for each moving-average type 0-8 of the lines made of
                typed averages (ma, apo, ppo, the extended MACD, the
                stochastics, mavp)
  kept slices   the resident set (VmRSS) a process grows by when it keeps the
                df.iloc[-100:] taken at each of 10,000 bars of the live loop,
                less what the same loop grows by when it drops them; each in a
                process of its own (tracemalloc does not see the C heap)

No figure is asserted. It runs whatever tarvo_native is on sys.path: to set
two builds side by side, run it once per build with PYTHONPATH, alternated.

  --quick   fewer rows, bars and kept slices, for a short stretch
  --first   the first cuts alone
  --typed   the typed cuts alone
"""
import os

# NumPy's idle BLAS threads spin on the cores the timed loops run on.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import gc
import re
import statistics
import subprocess
import sys
import time

import tarvo_native as tn
from live_loop import COLS, TEN, make_bars

CUTS = {"iloc[-100:]": lambda f: f.iloc[-100:], "tail(100)": lambda f: f.tail(100), "head(50)": lambda f: f.head(50)}
WINDOW = 100


def live_frame(initial, window):
    """A frame with the ten keys cached, as the live loop builds it."""
    df = tn.DataFrame(initial, window=window, indicators=TEN) if window else tn.DataFrame(initial)
    for key in TEN:
        df[key]
    return df


def feed_of(data, first, count):
    return [{k: float(data[k][i]) for k in COLS} for i in range(first, first + count)]


def cuts_per_bar(data, rows, window, cut, feed):
    """Seconds of each cut, one per bar of the live loop."""
    end = len(data["close"]) - len(feed)
    df = live_frame({k: v[end - rows:end] for k, v in data.items()}, window)
    times = []
    for bar in feed:
        df.append(bar)
        for key in TEN:
            df[key]
        t0 = time.perf_counter()
        part = cut(df)
        times.append(time.perf_counter() - t0)
        del part  # freed outside the timed call
    return times


def fresh_cuts(data, n, repeat):
    p = live_frame({k: v[:n] for k, v in data.items()}, None)
    out = []
    for label, cut in [("tail(100)", lambda: p.tail(100)),
                       ("iloc[n-2000:n-1000]", lambda: p.iloc[n - 2000:n - 1000]),
                       ("iloc[n-2000:].head(1000)", lambda: p.iloc[n - 2000:].head(1000))]:
        t0 = time.perf_counter()
        part = cut()
        first = time.perf_counter() - t0
        t0 = time.perf_counter()
        for key in TEN:
            part[key]
        reads = time.perf_counter() - t0
        del part
        again = []
        for _ in range(repeat):
            t0 = time.perf_counter()
            part = cut()
            again.append(time.perf_counter() - t0)
            del part
        out.append((label, first, statistics.median(again), reads))
    return out


FIRST = ["ma:20", "ema:10", "rsi:14", "macd", "boll", "atr:14", "obv", "kdj.k", "cci:14", "sar"]
FIRST_CUTS = {
    "tail(100)": lambda f, n: f.tail(100),
    "iloc[n-2000:n-1000]": lambda f, n: f.iloc[n - 2000:n - 1000],
    "iloc[n-2000:].head(1000)": lambda f, n: f.iloc[n - 2000:].head(1000),
    "iloc[n//2:n//2+1000]": lambda f, n: f.iloc[n // 2:n // 2 + 1000],
    "iloc[n//3:].head(50)": lambda f, n: f.iloc[n // 3:].head(50),
    "head(n//5).tail(10)": lambda f, n: f.head(n // 5).tail(10),
    "iloc[777:1777]": lambda f, n: f.iloc[777:1777],
}


def read_all(f):
    t0 = time.perf_counter()
    for key in FIRST:
        f[key]
    return time.perf_counter() - t0


def first_cuts(n, repeat):
    """Per shape the median seconds of the first cut of a never-cut frame of n rows with FIRST read; the
    median seconds of reading FIRST over 2,000 fresh rows and over the n rows."""
    data = make_bars(n)
    fresh = statistics.median(read_all(tn.DataFrame({k: v[n - 2000:] for k, v in data.items()}))
                              for _ in range(repeat))
    whole, cuts = [], {name: [] for name in FIRST_CUTS}
    for _ in range(repeat):
        for name, cut in FIRST_CUTS.items():
            f = tn.DataFrame(data)
            whole.append(read_all(f))
            t0 = time.perf_counter()
            part = cut(f, n)
            cuts[name].append(time.perf_counter() - t0)
            del part, f
    return fresh, statistics.median(whole), {name: statistics.median(t) for name, t in cuts.items()}


def first_read_growth(n):
    """In a process of its own: the bytes RSS grows by when FIRST are read over n rows, less the columns
    they add (n floats each)."""
    data = make_bars(n)
    f = tn.DataFrame(data)
    gc.collect()
    before = rss()
    read_all(f)
    gc.collect()
    print(rss() - before - len(FIRST) * n * 8)


def rss():
    with open("/proc/self/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


def kept_child(window, rows, keep, count):
    """In a process of its own: the bytes RSS grows by over `count` bars of the live loop, each taking
    df.iloc[-100:] and keeping it or not."""
    data = make_bars(rows + count)
    feed = feed_of(data, rows, count)
    df = live_frame({k: v[:rows] for k, v in data.items()}, window)
    kept = []
    gc.collect()
    before = rss()
    for bar in feed:
        df.append(bar)
        for key in TEN:
            df[key]
        part = df.iloc[-100:]
        if keep:
            kept.append(part)
        del part
    gc.collect()
    print(rss() - before)


def kept_growth(window, rows, keep, count):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--kept-child", str(window), str(rows),
                          str(int(keep)), str(count)], capture_output=True, text=True, check=True)
    return int(out.stdout.split()[-1])


def main_first(quick):
    print(f"tarvo_native from {tn.__file__}")
    print("first cut of a never-cut frame with the ten read / the ten read over 2,000 fresh rows")
    for n in (20_000, 200_000):
        fresh, whole, cuts = first_cuts(n, 3 if quick else 7)
        print(f"  {n:>9,} rows: ten over 2,000 fresh rows {fresh * 1e3:.3f} ms, over the {n:,} rows "
              f"{whole * 1e3:.3f} ms")
        for name, t in cuts.items():
            print(f"    {name:<28}{t * 1e3:>10.3f} ms{t / fresh:>8.2f}x", flush=True)
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--growth-child", str(n)],
                             capture_output=True, text=True, check=True)
        grown = int(out.stdout.split()[-1])
        print(f"    first read grows the process by {grown / 2**20:.2f} MiB beside its columns "
              f"({grown / (n * 8 * 5):.3f} of the five bar columns)", flush=True)


TYPED = ["ma:10,{t}", "apo:12,26,{t}", "ppo:12,26,{t}", "macdext:12,{t},26,{t}", "macdext.signal:12,0,26,0,9,{t}",
         "macdext.histogram:12,{t},26,0,9,{t}", "stoch.k:5,3,{t}", "stoch.d:5,3,0,3,{t}", "stochf.d:5,3,{t}",
         "stochrsi.d:14,5,3,{t}", "mavp:2,30,{t}@close,open"]


def typed_cut(data, small, key, repeat):
    """The median of the first cut at n/2 (the key read on it) over the median of the key read over the
    2,000 fresh rows `small`."""
    n = len(data["close"])
    cut, fresh = [], []
    for _ in range(repeat):
        f = tn.DataFrame(data)
        f[key]
        t0 = time.perf_counter()
        part = f.iloc[n // 2:n // 2 + 1000]
        part[key]
        cut.append(time.perf_counter() - t0)
        del part, f
        g = tn.DataFrame(small)
        t0 = time.perf_counter()
        g[key]
        fresh.append(time.perf_counter() - t0)
    return statistics.median(cut) / statistics.median(fresh)


def main_typed(quick):
    print(f"tarvo_native from {tn.__file__}")
    n = 200_000
    data = make_bars(n)
    small = {k: v[n // 2 - 1000:n // 2 + 1000].copy() for k, v in data.items()}
    print(f"first cut at n/2 of {n:,} rows, one key read / the key read over 2,000 fresh rows, by type")
    print(f"  {'key':<40}" + "".join(f"{t:>7}" for t in range(9)))
    for template in TYPED:
        cells = [typed_cut(data, small, template.format(t=t), 2 if quick else 3) for t in range(9)]
        print(f"  {template:<40}" + "".join(f"{c:>7.1f}" for c in cells), flush=True)


def main():
    quick = "--quick" in sys.argv
    if "--first" in sys.argv:
        return main_first(quick)
    if "--typed" in sys.argv:
        return main_typed(quick)
    sizes = (1_000, 10_000, 100_000) if quick else (1_000, 10_000, 100_000, 1_000_000)
    bars = 300 if quick else 3_000
    kept = 2_000 if quick else 10_000
    print(f"tarvo_native from {tn.__file__}")
    data = make_bars(max(sizes) + bars)
    feed = feed_of(data, max(sizes), bars)

    print(f"\none cut per bar of the live loop (append a dict bar, read the ten), us per cut over {bars:,} bars")
    print(f"{'initial rows':>14}{'frame':>12}" + "".join(f"{name:>22}" for name in CUTS))
    print(f"{'':>26}" + "".join(f"{'median':>11}{'mean':>11}" for _ in CUTS))
    for window in (None, WINDOW):
        for rows in sizes:
            cells = []
            for cut in CUTS.values():
                times = cuts_per_bar(data, rows, window, cut, feed)
                cells.append(f"{statistics.median(times) * 1e6:>11.2f}{statistics.fmean(times) * 1e6:>11.2f}")
            label = f"window {window}" if window else "unbounded"
            print(f"{rows:>14,}{label:>12}" + "".join(cells), flush=True)

    n = 1_000_000
    print(f"\ncuts of a fresh frame of {n:,} rows with the ten read, ms")
    print(f"  {'cut':<28}{'first':>10}{'repeated':>10}{'ten reads on the cut':>24}")
    for label, first, again, reads in fresh_cuts(make_bars(n), n, 5 if quick else 20):
        print(f"  {label:<28}{first * 1e3:>10.3f}{again * 1e3:>10.3f}{reads * 1e3:>24.3f}", flush=True)

    rows = 10_000
    print(f"\n{kept:,} df.iloc[-100:] kept, one per bar of the live loop from {rows:,} rows: RSS growth less the "
          "loop's own")
    for window in (None, WINDOW):
        held = kept_growth(window or 0, rows, True, kept)
        dropped = kept_growth(window or 0, rows, False, kept)
        label = f"window {window}" if window else "unbounded"
        print(f"  {label:<14}{(held - dropped) / 2**20:>10.1f} MiB{(held - dropped) / kept / 1024:>10.1f} KiB per slice"
              f"   (kept {held / 2**20:.1f} MiB, dropped {dropped / 2**20:.1f} MiB)", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--growth-child":
        first_read_growth(int(sys.argv[2]))
    elif len(sys.argv) == 6 and sys.argv[1] == "--kept-child":
        window, rows, keep, count = map(int, sys.argv[2:])
        kept_child(window or None, rows, bool(keep), count)
    else:
        main()
