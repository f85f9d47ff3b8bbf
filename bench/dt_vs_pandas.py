"""to_datetime and Series.dt against pandas, side by side in one run over
10^6 rows: int64 and float64 epochs, ISO-8601 texts, texts with an explicit
format, and .dt fields and rounding over a series on a New York index (pandas:
a series zoned to New York). The last column is tarvo's time over pandas'
(target: at most 0.5)."""
import timeit

import numpy as np
import pandas as pd

import tarvo_native as tn

N = 1_000_000
ROUNDS = 10

rng = np.random.default_rng(1)
secs = rng.integers(946_684_800, 1_893_456_000, N)  # 2000 .. 2030
nanos = secs * 10**9 + rng.integers(0, 10**9, N)
dt64 = nanos.view("datetime64[ns]")
iso = pd.Series(dt64).dt.strftime("%Y-%m-%dT%H:%M:%S").tolist()
iso_off = [t + "+02:00" for t in iso[: N]]
dmy = pd.Series(dt64).dt.strftime("%d/%m/%Y %H:%M:%S").tolist()
floats = secs.astype(np.float64) + 0.25

idx = np.arange(N, dtype=np.int64).view("datetime64[ns]")
ours_zoned = tn.DataFrame({"t": dt64}, index=idx).tz_localize("UTC").tz_convert("America/New_York")["t"]
pandas_zoned = pd.Series(dt64).dt.tz_localize("UTC").dt.tz_convert("America/New_York")
ours_naive = tn.DataFrame({"t": dt64})["t"]
pandas_naive = pd.Series(dt64)
tn_str = tn.DataFrame({"s": iso})["s"]
pd_str = pd.Series(iso)

env = dict(tn=tn, pd=pd, secs=secs, floats=floats, nanos=nanos, iso=iso, iso_off=iso_off, dmy=dmy, oz=ours_zoned,
           pz=pandas_zoned, on=ours_naive, pn=pandas_naive, tn_str=tn_str, pd_str=pd_str)

cases = [
    ("to_datetime int64 s", "tn.to_datetime(secs, unit='s')", "pd.to_datetime(secs, unit='s')"),
    ("to_datetime int64 ns", "tn.to_datetime(nanos)", "pd.to_datetime(nanos)"),
    ("to_datetime float64 s", "tn.to_datetime(floats, unit='s')", "pd.to_datetime(floats, unit='s')"),
    ("to_datetime ISO list", "tn.to_datetime(iso)", "pd.to_datetime(iso)"),
    ("to_datetime ISO+offset list", "tn.to_datetime(iso_off)", "pd.to_datetime(iso_off)"),
    ("to_datetime ISO Series", "tn.to_datetime(tn_str)", "pd.to_datetime(pd_str)"),
    ("to_datetime format= ISO", "tn.to_datetime(iso, format='%Y-%m-%dT%H:%M:%S')",
     "pd.to_datetime(iso, format='%Y-%m-%dT%H:%M:%S')"),
    ("to_datetime format= d/m/Y", "tn.to_datetime(dmy, format='%d/%m/%Y %H:%M:%S')",
     "pd.to_datetime(dmy, format='%d/%m/%Y %H:%M:%S')"),
    (".dt.hour zoned", "oz.dt.hour", "pz.dt.hour"),
    (".dt.floor('h') zoned", "oz.dt.floor('h')", "pz.dt.floor('h', ambiguous='NaT', nonexistent='NaT')"),
    (".dt.hour naive", "on.dt.hour", "pn.dt.hour"),
    (".dt.floor('h') naive", "on.dt.floor('h')", "pn.dt.floor('h')"),
    (".dt.year naive", "on.dt.year", "pn.dt.year"),
    (".dt.day_name() naive", "on.dt.day_name()", "pn.dt.day_name()"),
]


def ms_per_call(stmt):
    return min(timeit.repeat(stmt, globals=env, number=1, repeat=ROUNDS)) * 1e3


def ints(s):
    return s.to_numpy().astype(np.int64)


def pandas_ns(index):
    if index.tz is not None:
        index = index.tz_convert(None)
    return index.as_unit("ns").asi8


# Both give the same instants before anything is timed.
assert (ints(tn.to_datetime(secs, unit="s")) == pandas_ns(pd.to_datetime(secs, unit="s"))).all()
assert (ints(tn.to_datetime(floats, unit="s")) == pandas_ns(pd.to_datetime(floats, unit="s"))).all()
assert (ints(tn.to_datetime(iso)) == pandas_ns(pd.to_datetime(iso))).all()
assert (ints(tn.to_datetime(iso_off)) == pandas_ns(pd.to_datetime(iso_off))).all()
assert (ints(tn.to_datetime(dmy, format="%d/%m/%Y %H:%M:%S")) ==
        pandas_ns(pd.to_datetime(dmy, format="%d/%m/%Y %H:%M:%S"))).all()
assert (ours_naive.dt.hour.to_numpy() == pandas_naive.dt.hour.to_numpy()).all()
assert (ours_zoned.dt.hour.to_numpy() == pandas_zoned.dt.tz_convert("UTC").dt.hour.to_numpy()).all()
assert (ints(ours_naive.dt.floor("h")) == pandas_naive.dt.floor("h").to_numpy().astype(np.int64)).all()

print(f"{'operation (10^6 rows)':<30}{'tarvo ms':>10}{'pandas ms':>11}{'ratio':>8}")
for name, ours, theirs in cases:
    a, b = ms_per_call(ours), ms_per_call(theirs)
    print(f"{name:<30}{a:>10.1f}{b:>11.1f}{a / b:>8.2f}")
print("zoned: tarvo reads a value column on the UTC calendar (the zone lives on the index); pandas reads the "
      "wall clock of the series' zone.")
