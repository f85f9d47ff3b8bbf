"""repr, _repr_html_ and a truncated to_string of large frames and series
beside pandas, in one run. A truncated view formats only the rows it shows,
so its time should not grow with the frame: the "1e6/1e3" lines compare
tarvo with itself (target at most 1.5), the others tarvo with pandas
(target at most 0.2). The one pass over a whole float column that picks its
decimals stays: it is cheap for full-precision values (it stops at six
decimals) and costs most for two-decimal prices."""
import statistics
import time

import numpy as np
import pandas as pd

import tarvo_native as tn

NAMES = ["open", "high", "low", "close", "volume"]


def median_time(fn, repeat, number=1):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return statistics.median(times)


def row(label, a, b, against):
    print(f"{label:<58}{a * 1e3:>11.3f}{b * 1e3:>11.3f} ms{a / b:>8.2f}  ({against})")


def bars(rows, decimals):
    rng = np.random.default_rng(7)
    close = 100 + np.cumsum(rng.standard_normal(rows))
    data = {n: close + rng.standard_normal(rows) for n in NAMES[:4]}
    if decimals is not None:
        data = {n: np.round(v, decimals) for n, v in data.items()}
    data["volume"] = rng.integers(0, 10_000, rows)
    index = np.datetime64("2020-01-01T00:00", "ns") + np.arange(rows) * np.timedelta64(60, "s")
    return data, index


def frames(rows, decimals):
    data, index = bars(rows, decimals)
    pdf = pd.DataFrame(data, index=pd.DatetimeIndex(index), copy=True)
    return tn.DataFrame(data, index=index), pdf


def main():
    print(f"{'case':<58}{'a':>11}{'b':>11}    {'a/b':>8}")
    for decimals, kind in ((None, "full precision"), (2, "two decimals")):
        small, _ = frames(1_000, decimals)
        big, pbig = frames(1_000_000, decimals)
        for _ in range(2):  # warm both sides
            repr(big), repr(pbig), repr(small)
        t_small = median_time(lambda: repr(small), 41)
        t_big = median_time(lambda: repr(big), 41)
        t_pandas = median_time(lambda: repr(pbig), 11)
        row(f"repr, 4 float64 ({kind}) + int64, 1e6 vs 1e3 rows", t_big, t_small, "1e6/1e3")
        row(f"repr, 4 float64 ({kind}) + int64, 1e6 rows", t_big, t_pandas, "tarvo/pandas")
        row(f"_repr_html_, same frame, 1e6 rows", median_time(lambda: big._repr_html_(), 41),
            median_time(lambda: pbig._repr_html_(), 11), "tarvo/pandas")
        row(f"to_string(max_rows=10), same frame, 1e6 rows", median_time(lambda: big.to_string(max_rows=10), 41),
            median_time(lambda: pbig.to_string(max_rows=10), 11), "tarvo/pandas")
        s, ps = big["close"], pbig["close"]
        row(f"Series repr ({kind}), 1e6 rows", median_time(lambda: repr(s), 41), median_time(lambda: repr(ps), 11),
            "tarvo/pandas")

    # A windowed frame renders its visible rows in place: no copy of them.
    data, index = bars(1_000_100, None)
    windowed = tn.DataFrame(data, index=index, window=1_000_000, max_lookback=100)
    plain = tn.DataFrame({n: v[100:] for n, v in data.items()}, index=index[100:])
    row("repr, windowed 1e6 visible (+100 warm-up) vs unbounded 1e6", median_time(lambda: repr(windowed), 41),
        median_time(lambda: repr(plain), 41), "windowed/unbounded")

    # Without the decimals pass a repr costs the same for any height.
    ints = {n: np.arange(1_000_000) for n in NAMES}
    big_i, small_i = tn.DataFrame(ints), tn.DataFrame({n: v[:1000] for n, v in ints.items()})
    row("repr, 5 int64, 1e6 vs 1e3 rows", median_time(lambda: repr(big_i), 41),
        median_time(lambda: repr(small_i), 41), "1e6/1e3")


if __name__ == "__main__":
    main()
