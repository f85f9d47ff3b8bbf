"""duplicated and drop_duplicates of long series against pandas: columns
whose distinct values outgrow one in-cache set part way through, so that
values seen before that point must still be found after it, with the zero
key, both zeros, NaN and missing cells on either side of it."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
SWITCH = 1 << 16  # distinct values past which rows of mostly new values are split
CAP = 1 << 18  # distinct values past which the rows left are split in any case


def int_values(rng, n, distinct):
    v = rng.integers(-(2**62), 2**62, distinct)
    v[:3] = [0, 1, -1]
    return v[rng.integers(0, distinct, n)]


def build(dtype, order, n, rng):
    """A tarvo series and its pandas twin (nullable where tarvo has missing cells)."""
    if order == "seen, then again":
        # Every value once, then all of them again in reverse: the second half
        # repeats only values met before the split.
        first = np.arange((n + 1) // 2, dtype=np.int64) * 7919 - 3
        base = np.concatenate([first, first[::-1]])[:n]
    elif order == "few, then many":
        # 10 values first, then far more distinct values mixed with them.
        base = np.concatenate([np.arange(10, dtype=np.int64)[rng.integers(0, 10, 5000)],
                               int_values(rng, n - 5000, 3 * SWITCH) % 1000003 - 500000])
    else:  # "many distinct"
        base = int_values(rng, n, n // 2)
    missing = rng.random(n) < 0.02
    if dtype == "int64":
        p = pd.Series(pd.array(base, dtype="Int64"))
        p[missing] = pd.NA
        return D({"s": (base, missing, "int64")})["s"], p
    if dtype == "float64":
        x = base.astype(np.float64) / 4
        x[x == 0] = -0.0  # every zero negative here, positive zeros below
        x[rng.random(n) < 0.01] = 0.0
        x[missing] = np.nan
        return D({"s": x})["s"], pd.Series(x)
    if dtype == "datetime":
        x = (np.datetime64("2020-01-01", "ns") + (base % 10**15).astype("timedelta64[ns]"))
        x[missing] = np.datetime64("NaT")
        return D({"s": x})["s"], pd.Series(x)
    texts = [None if m else f"k{v}" for v, m in zip(base.tolist(), missing)]
    return D({"s": texts})["s"], pd.Series(texts, dtype="string")


@pytest.mark.parametrize("dtype", ["int64", "float64", "datetime", "str"])
@pytest.mark.parametrize("order", ["seen, then again", "few, then many", "many distinct"])
def test_long_columns_against_pandas(dtype, order):
    rng = np.random.default_rng(len(dtype) * 10 + len(order))
    n = 3 * SWITCH + 123
    s, p = build(dtype, order, n, rng)
    for keep in ("first", "last"):
        want = p.duplicated(keep=keep).to_numpy()
        got = s.duplicated(keep=keep)
        assert np.array_equal(got.to_numpy(), want), keep
        dropped = s.drop_duplicates(keep=keep)
        assert dropped.index.tolist() == np.flatnonzero(~want).tolist(), keep
    assert s.is_unique == p.is_unique


@pytest.mark.parametrize("values, first", [
    # 0 is held apart from the table's empty slots: seen before the split and after it.
    (lambda: np.concatenate([np.array([0]), np.arange(1, 2 * SWITCH), np.array([0, 5])]), None),
    (lambda: np.concatenate([np.arange(1, 2 * SWITCH), np.array([0, 0])]), None),
])
def test_the_zero_key_across_the_split(values, first):
    v = values()
    s, p = D({"s": v})["s"], pd.Series(v)
    for keep in ("first", "last"):
        assert np.array_equal(s.duplicated(keep=keep).to_numpy(), p.duplicated(keep=keep).to_numpy())


def test_both_zeros_and_nan_are_one_value_each_in_a_long_column():
    x = np.arange(3 * SWITCH, dtype=np.float64)
    x[0], x[SWITCH * 2], x[-1] = 0.0, -0.0, 0.0
    x[5], x[SWITCH * 2 + 1], x[-2] = np.nan, np.nan, np.nan
    got = D({"s": x})["s"].duplicated().to_numpy()
    assert np.flatnonzero(got).tolist() == [2 * SWITCH, 2 * SWITCH + 1, len(x) - 2, len(x) - 1]


@pytest.mark.parametrize("dtype", ["int64", "float64"])
def test_slowly_growing_distinct_values_past_the_cap(dtype):
    # Few values repeated at first, so that new ones come slowly when the set
    # passes SWITCH; it then fills up to CAP and the rest is split.
    rng = np.random.default_rng(5)
    a = np.arange(60_000, dtype=np.int64) * 3
    b = np.arange(2 * CAP, dtype=np.int64) * 3 + 1
    head = np.tile(a, 4)
    tail = np.concatenate([b, b, a[:1000], np.array([0, 0])])
    v = np.concatenate([rng.permutation(head), rng.permutation(tail)])
    if dtype == "float64":
        v = v / 2.0
        v[::997] = np.nan
    s, p = D({"s": v})["s"], pd.Series(v)
    for keep in ("first", "last"):
        assert np.array_equal(s.duplicated(keep=keep).to_numpy(), p.duplicated(keep=keep).to_numpy()), keep
