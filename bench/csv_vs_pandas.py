"""read_csv and to_csv of a bar file of 10^6 rows (timestamp, open, high,
low, close, volume) beside pandas and pyarrow, in one run. Each line gives
the median time of both sides and tarvo's time over the other's.

Targets: read_csv with a datetime index at most 0.5 of pandas.read_csv (C
engine, parse_dates) and at most 1.0 of pyarrow.csv.read_csv (its default
threads); to_csv at most 0.5 of pandas' to_csv; peak memory of read_csv at
most twice the frame's size plus the file's size (measured in a fresh
process)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd
import pyarrow.csv as pa_csv

import tarvo_native as tn

ROWS = 1_000_000


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def row(label, tarvo, other, other_name):
    print(f"{label:<52}{tarvo * 1e3:>10.1f}{other * 1e3:>10.1f} ms {other_name:<8}{tarvo / other:>7.2f}")


def write_bars(path):
    rng = np.random.default_rng(42)
    close = 1000 + np.cumsum(rng.standard_normal(ROWS))
    open_ = close + 0.3 * rng.standard_normal(ROWS)
    frame = pd.DataFrame({
        "timestamp": pd.date_range("2024-01-02 09:30:00", periods=ROWS, freq="min").strftime("%Y-%m-%d %H:%M:%S"),
        "open": open_,
        "high": np.maximum(open_, close) + rng.random(ROWS),
        "low": np.minimum(open_, close) - rng.random(ROWS),
        "close": close,
        "volume": 1000 + (9000 * rng.random(ROWS)).astype(np.int64),
    })
    frame.to_csv(path, index=False, float_format="%.2f")


PEAK = """
import sys
import tarvo_native as tn
def status(key):
    # VmHWM belongs to this process's memory alone (ru_maxrss keeps the parent's across exec).
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024
before = status("VmRSS")
df = tn.read_csv(sys.argv[1], parse_dates=["timestamp"], index_col="timestamp")
print(status("VmHWM") - before, df.shape[0])
"""


def main():
    tmp = tempfile.mkdtemp(prefix="tarvo_csv_bench_")
    path = os.path.join(tmp, "bars.csv")
    out_path = os.path.join(tmp, "out.csv")
    write_bars(path)
    kwargs = {"parse_dates": ["timestamp"], "index_col": "timestamp"}
    ours = tn.read_csv(path, **kwargs)
    theirs = pd.read_csv(path, **kwargs)

    print(f"{'case':<52}{'tarvo':>10}{'other':>10}    {'vs':<8}{'ratio':>7}")
    # Interleave the sides so that drift of the machine falls on both.
    for _ in range(2):
        median_time(lambda: tn.read_csv(path, **kwargs), 2)
        median_time(lambda: pd.read_csv(path, engine="c", **kwargs), 2)
    read_tarvo = median_time(lambda: tn.read_csv(path, **kwargs), 9)
    read_pandas = median_time(lambda: pd.read_csv(path, engine="c", **kwargs), 9)
    read_arrow = median_time(lambda: pa_csv.read_csv(path), 9)
    row("read_csv, datetime index (1e6 x 6)", read_tarvo, read_pandas, "pandas")
    row("read_csv, datetime index (1e6 x 6)", read_tarvo, read_arrow, "pyarrow")
    row("read_csv, no dates (1e6 x 6)", median_time(lambda: tn.read_csv(path), 7),
        median_time(lambda: pd.read_csv(path, engine="c"), 7), "pandas")

    row("to_csv to a file (1e6 x 5, datetime index)", median_time(lambda: ours.to_csv(out_path), 5),
        median_time(lambda: theirs.to_csv(out_path), 3), "pandas")
    row("to_csv to a str (1e6 x 5, datetime index)", median_time(lambda: ours.to_csv(), 5),
        median_time(lambda: theirs.to_csv(), 3), "pandas")

    out = subprocess.run([sys.executable, "-c", PEAK, path], capture_output=True, text=True, check=True).stdout.split()
    peak = int(out[0])
    frame_bytes = ROWS * 8 * 6  # five columns and the index, 8 bytes a row each
    file_bytes = os.path.getsize(path)
    limit = 2 * frame_bytes + file_bytes
    print(f"peak memory of read_csv: {peak / 2**20:.1f} MiB; limit 2 x frame ({frame_bytes / 2**20:.1f} MiB) + file "
          f"({file_bytes / 2**20:.1f} MiB) = {limit / 2**20:.1f} MiB; ratio {peak / limit:.2f}")

    for p in (path, out_path):
        if os.path.exists(p):
            os.remove(p)
    os.rmdir(tmp)


if __name__ == "__main__":
    main()
