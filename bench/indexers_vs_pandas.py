"""Cell reads and writes through iat and at, and label slices through loc, on
a frame of 10^6 bars on a sorted datetime index, beside pandas in one run.
Each line gives the median time of both and tarvo's time over pandas' (the
target is at most 0.5)."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

ROWS = 1_000_000
NAMES = ["open", "high", "low", "close", "volume"]


def median_time(fn, repeat, number=1):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return statistics.median(times)


def row(label, tarvo, pandas, unit):
    scale = {"us": 1e6, "ns": 1e9}[unit]
    print(f"{label:<52}{tarvo * scale:>12.3f}{pandas * scale:>12.3f} {unit}{tarvo / pandas:>9.2f}")


def main():
    rng = np.random.default_rng(7)
    data = {n: rng.standard_normal(ROWS) for n in NAMES}
    stamps = pd.date_range("2020-01-01", periods=ROWS, freq="min", tz="America/New_York")
    pdf = pd.DataFrame(data, index=stamps, copy=True)
    utc = stamps.tz_convert("UTC").tz_localize(None).as_unit("ns").to_numpy()
    df = tn.DataFrame(data, index=utc)._set_index_tz("America/New_York")
    assert df.iat[123, 3] == pdf.iat[123, 3]

    i = ROWS // 2
    label = stamps[i]
    text_a, text_b = "2021-03-01 09:30", "2021-03-01 16:00"  # one session: 391 bars
    # A month, 43,200 bars. A day text is the instant of its midnight here, where pandas reads it as the
    # whole day, so the stop is written to the minute.
    wide_a, wide_b = "2020-06-01", "2020-06-30 23:59"
    # Warm both sides (pandas builds its index engine, tarvo learns the index is sorted).
    for _ in range(3):
        df.at[label, "close"], pdf.at[label, "close"]
        df.loc[text_a:text_b], pdf.loc[text_a:text_b]

    print(f"{'case':<52}{'tarvo':>12}{'pandas':>12}    {'ratio':>9}")
    n = 20_000
    row("df.iat[i, j]", median_time(lambda: df.iat[i, 3], 7, n), median_time(lambda: pdf.iat[i, 3], 7, n), "ns")

    def tn_iat_set():
        df.iat[i, 3] = 1.5

    def pd_iat_set():
        pdf.iat[i, 3] = 1.5

    row("df.iat[i, j] = x", median_time(tn_iat_set, 7, n), median_time(pd_iat_set, 7, n), "ns")
    row("df.at[Timestamp, col]", median_time(lambda: df.at[label, "close"], 7, n),
        median_time(lambda: pdf.at[label, "close"], 7, n), "ns")

    def tn_at_set():
        df.at[label, "close"] = 2.5

    def pd_at_set():
        pdf.at[label, "close"] = 2.5

    row("df.at[Timestamp, col] = x", median_time(tn_at_set, 7, n), median_time(pd_at_set, 7, n), "ns")
    row("df.at['2020-12-31 12:00', col]", median_time(lambda: df.at["2020-12-31 12:00", "close"], 7, n),
        median_time(lambda: pdf.at["2020-12-31 12:00", "close"], 7, n), "ns")

    m = 500
    row("df.loc[a:b] text bounds, 391 rows", median_time(lambda: df.loc[text_a:text_b], 7, m),
        median_time(lambda: pdf.loc[text_a:text_b], 7, m), "us")
    ta, tb = pd.Timestamp(text_a, tz="America/New_York"), pd.Timestamp(text_b, tz="America/New_York")
    row("df.loc[a:b] Timestamp bounds, 391 rows", median_time(lambda: df.loc[ta:tb], 7, m),
        median_time(lambda: pdf.loc[ta:tb], 7, m), "us")
    assert len(df.loc[wide_a:wide_b]) == len(pdf.loc[wide_a:wide_b]) == 43_200
    row("df.loc[a:b] a month, 43,200 rows", median_time(lambda: df.loc[wide_a:wide_b], 7, 100),
        median_time(lambda: pdf.loc[wide_a:wide_b], 7, 100), "us")
    print("pandas slices are views; tarvo copies the rows it selects (snapshots that later writes never change)")


if __name__ == "__main__":
    main()
