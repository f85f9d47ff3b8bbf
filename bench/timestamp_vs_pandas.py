"""Timestamp against pandas.Timestamp, side by side in one run: construction
from text and from epoch nanoseconds, floor to the hour, and adding a
datetime.timedelta. The last column is tarvo's time over pandas' (target:
at most 0.5)."""
import datetime as dt
import timeit

import pandas as pd

import tarvo_native as tn

N = 200_000
ROUNDS = 7
TEXT = "2021-01-04 09:30:15.250"
NS = 1_609_752_615_250_000_000
DELTA = dt.timedelta(hours=1, microseconds=5)

env = {
    "tn": tn, "pd": pd, "text": TEXT, "iso": "2021-01-04T09:30:15.250+08:00", "ns": NS, "delta": DELTA,
    "t": tn.Timestamp(NS, "America/New_York"), "p": pd.Timestamp(NS, tz="America/New_York"),
    "tu": tn.Timestamp(NS), "pu": pd.Timestamp(NS),
}
cases = [
    ("Timestamp(text)", "tn.Timestamp(text)", "pd.Timestamp(text)"),
    ("Timestamp(text+offset)", "tn.Timestamp(iso)", "pd.Timestamp(iso)"),
    ("Timestamp(int)", "tn.Timestamp(ns)", "pd.Timestamp(ns)"),
    (".floor('h') naive", "tu.floor('h')", "pu.floor('h')"),
    (".floor('h') New York", "t.floor('h')", "p.floor('h')"),
    ("+ timedelta", "t + delta", "p + delta"),
]


def ns_per_call(stmt):
    return min(timeit.repeat(stmt, globals=env, number=N, repeat=ROUNDS)) / N * 1e9


# Both give the same instants before anything is timed.
assert tn.Timestamp(TEXT).value == pd.Timestamp(TEXT).value
assert tn.Timestamp(env["iso"]).value == pd.Timestamp(env["iso"]).value
assert tn.Timestamp(NS).value == pd.Timestamp(NS).value
assert env["t"].floor("h").value == env["p"].floor("h").value
assert (env["t"] + DELTA).value == (env["p"] + DELTA).value

print(f"{'operation':<24}{'tarvo ns':>10}{'pandas ns':>11}{'ratio':>8}")
for name, ours, theirs in cases:
    a, b = ns_per_call(ours), ns_per_call(theirs)
    print(f"{name:<24}{a:>10.0f}{b:>11.0f}{a / b:>8.2f}")
