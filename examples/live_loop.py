"""A live loop over the bar file beside this script.

The frame starts from the first 100 bars, keeps a window of 50 bars plus the
lookback of its indicators, and takes the remaining bars one at a time as
dicts. Each read of an indicator key refreshes its cached column from the
kernel's saved state, so a bar costs the new bar, not the history.
"""
import csv
import math
import pathlib
import time

import numpy  # noqa: F401 -- loaded before the clock starts, as a strategy would have it

import tarvo_native as tn

KEYS = ["ma:20", "ema:50", "rsi:14", "macd.signal", "boll.upper", "atr:14"]
COLS = ["open", "high", "low", "close", "volume"]

bars = pathlib.Path(__file__).with_name("bars.csv")
with bars.open() as f:
    rows = list(csv.DictReader(f))
feed = [{k: float(r[k]) for k in COLS} for r in rows]

start = 100
df = tn.DataFrame({k: [b[k] for b in feed[:start]] for k in COLS}, window=50, indicators=KEYS)
print(f"window {len(df)} bars, keeps {df._physical_height} rows for a lookback of "
      f"{max(tn.directive_lookback(k) for k in KEYS)}; ready: {df.ready}")
first = start - df._physical_height  # the bars before were cut at construction
for key in KEYS:
    df[key]  # computed once over the rows held, then cached

print(f"\n{'time':<20}{'close':>9}" + "".join(f"{k:>13}" for k in KEYS))
t0 = time.perf_counter()
for i in range(start, len(feed)):
    df.append(feed[i])
    latest = [df[key].to_numpy()[-1] for key in KEYS]
    if i % 50 == 0 or i == len(feed) - 1:
        cells = "".join(f"{'-' if math.isnan(v) else f'{v:.3f}':>13}" for v in latest)
        print(f"{rows[i]['time']:<20}{feed[i]['close']:>9.2f}{cells}")
elapsed = time.perf_counter() - t0

n = len(feed) - start
print(f"\n{n} bars appended, {len(KEYS)} indicators read after each: {elapsed / n * 1e6:.1f} us per bar")
print(f"rows held now: {df._physical_height} (trimmed at twice the warm-up), columns: {df.columns}")
# Carried through every trim, the cached columns equal a fresh evaluation
# over every bar since the frame's first row.
fresh = tn.DataFrame({k: [b[k] for b in feed[first:]] for k in COLS})
same = all(df[k].to_list()[-1] == fresh.exec(k)[-1] for k in ["ema:50", "rsi:14", "macd.signal", "atr:14"])
print("ema, rsi, macd and atr equal a fresh evaluation bit for bit:", same)
