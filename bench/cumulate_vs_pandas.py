"""Cumulation and live folding of one-minute bars, beside pandas.

1. DataFrame.cumulate of 10^6 one-minute OHLCV bars into 5-minute and daily
   bars, beside pandas' resample().agg({open: first, high: max, low: min,
   close: last, volume: sum}) on the same frame (naive and New York time), as
   ratios ours / pandas (target at most 0.5). Both results are checked equal
   first. Best of 5.
2. DataFrame.append of one one-minute bar to a 5-minute frame of 10^3 and of
   10^6 bars: microseconds per appended bar (four of five fold into the
   forming last row, one opens a new row), for OHLCV frames and for frames
   with a str and a bool column. The time must stay flat from 10^3 to 10^6
   rows. The bars are built before the clock starts. Best of 3.
"""

import time

import numpy as np
import pandas as pd

import tarvo_native as tn

AGG = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"}
MINUTE = 60_000_000_000


def best(fn, repeat):
    t = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def minute_bars(rows, start="2024-01-01", seed=1):
    rng = np.random.default_rng(seed)
    close = np.round(100 + np.cumsum(rng.standard_normal(rows) * 0.05), 2)
    open_ = np.round(close + rng.standard_normal(rows) * 0.02, 2)
    data = {
        "open": open_,
        "high": np.maximum(open_, close) + np.round(rng.random(rows) * 0.1, 2),
        "low": np.minimum(open_, close) - np.round(rng.random(rows) * 0.1, 2),
        "close": close,
        "volume": np.floor(rng.random(rows) * 1000),
    }
    index = pd.date_range(start, periods=rows, freq="1min", unit="ns")
    return data, index


def tarvo_frame(data, index, zone):
    df = tn.DataFrame(data, index=index.to_numpy())
    return df.tz_localize("UTC").tz_convert(zone) if zone else df


def cumulate_targets():
    rows = 10**6
    data, index = minute_bars(rows)
    print(f"1. cumulate of {rows} one-minute bars (best of 5)")
    print(f"{'case':28s} {'tarvo ms':>10s} {'pandas ms':>10s} {'tarvo/pandas':>13s} {'target':>7s}")
    for zone in (None, "America/New_York"):
        ours = tarvo_frame(data, index, zone)
        theirs = pd.DataFrame(data, index=index)
        if zone:
            theirs = theirs.tz_localize("UTC").tz_convert(zone)
        for tf, rule in (("5m", "5min"), ("1d", "1D")):
            got = ours.cumulate(tf)
            want = theirs.resample(rule).agg(AGG)
            for c in AGG:
                np.testing.assert_array_equal(got[c].to_numpy(), want[c].to_numpy(), err_msg=c)
            t_ours = best(lambda: ours.cumulate(tf), 5)
            t_pd = best(lambda: theirs.resample(rule).agg(AGG), 5)
            ratio = t_ours / t_pd
            flag = "" if ratio <= 0.5 else "  MISSED"
            name = f"{tf} {'naive' if zone is None else zone}"
            print(f"{name:28s} {t_ours * 1e3:10.2f} {t_pd * 1e3:10.2f} {ratio:13.3f} {0.5:7.1f}{flag}")


def fold_frame(rows, text):
    """A 5-minute frame of `rows` bars whose last period is open, and 5000
    one-minute bars that continue it, as one-row frames."""
    data, index = minute_bars(rows * 5 + 5000, seed=2)
    if text:
        n = len(index)
        data["venue"] = np.where(np.arange(n) % 3 == 0, "XNAS", "ARCX")
        data["flag"] = np.arange(n) % 2 == 0
    head = tn.DataFrame({k: v[:rows * 5 - 2] for k, v in data.items()}, index=index[:rows * 5 - 2].to_numpy())
    cumulators = {"venue": "last", "flag": "last"} if text else None
    df = head.cumulate("5m", cumulators=cumulators)
    bars = [tn.DataFrame({k: v[i:i + 1] for k, v in data.items()}, index=index[i:i + 1].to_numpy())
            for i in range(rows * 5 - 2, rows * 5 - 2 + 5000)]
    return df, bars


def fold_per_bar():
    print("2. append of one bar to a 5-minute frame (us per bar, best of 3)")
    print(f"{'columns':28s} {'10^3 rows':>10s} {'10^6 rows':>10s} {'ratio':>7s}")
    for text in (False, True):
        per_bar = []
        for rows in (10**3, 10**6):
            def run():
                df, bars = fold_frame(rows, text)
                t0 = time.perf_counter()
                for b in bars:
                    df.append(b)
                return (time.perf_counter() - t0) / len(bars)
            per_bar.append(min(run() for _ in range(3)))
        name = "OHLCV + str + bool" if text else "OHLCV"
        print(f"{name:28s} {per_bar[0] * 1e6:10.2f} {per_bar[1] * 1e6:10.2f} {per_bar[1] / per_bar[0]:7.2f}")


if __name__ == "__main__":
    cumulate_targets()
    fold_per_bar()
