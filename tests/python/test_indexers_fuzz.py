"""Keys and values of any Python type through every indexer, subscript and
assignment: a clean exception of the documented kinds or a result, never a
crash, and a failed write leaves the frame or series as it was."""
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tarvo_native as tn

D = tn.DataFrame
EXPECTED = (KeyError, IndexError, TypeError, ValueError, OverflowError)
DAYS = list(pd.date_range("2024-01-30", periods=5, freq="D"))


def frames():
    data = {"f": [1.5, np.nan, 3.5, 4.5, 5.5], "i": [1, 2, 3, 4, 5], "b": [True, False, True, True, False],
            "s": ["u", "v", "w", "x", "y"]}
    return [
        D(data),
        D(data, index=[30, 10, 20, 50, 40]),
        D(data, index=list("abcde")),
        D(data, index=DAYS).tz_localize("Asia/Kolkata"),
        D({k: v * 2 for k, v in data.items()}, window=4, max_lookback=3),
    ]


atoms = st.one_of(
    st.none(), st.booleans(), st.integers(-8, 8), st.integers(-2**70, 2**70), st.floats(),
    st.text(max_size=6), st.binary(max_size=3),
    st.sampled_from(["a", "e", "f", "i", "s", "b", "2024", "2024-02", " 2024-01 ", "2024-02-01", "2024-13",
                     "2024-01-31T18:30:00+00:00", "nope", ""]),
    st.sampled_from([tn.NA, pd.NA, pd.NaT, np.datetime64("NaT"), np.datetime64("2024-02-01"),
                     pd.Timestamp("2024-02-01", tz="Asia/Kolkata"), np.int64(2), np.int32(-1), np.bool_(True),
                     np.float64("nan"), np.float32(1.5), Ellipsis, object(), 1j, {"a": 1}, {1, 2}]),
)


def arrays(children):
    return st.one_of(
        st.lists(st.booleans(), max_size=12).map(np.array),
        st.lists(st.booleans(), max_size=12).map(lambda v: np.array(v + v, dtype=bool)[::2]),
        st.lists(st.integers(-10, 10), max_size=6).map(lambda v: np.array(v, dtype=np.int64)),
        st.lists(st.floats(), max_size=6).map(lambda v: np.array(v, dtype=np.float64)),
        st.integers(0, 3).map(lambda n: np.zeros((n, 2), dtype=bool)),
    )


def made(children):
    return st.one_of(
        st.lists(st.booleans(), max_size=10).map(lambda v: D({"m": v}).get_column("m") if v else D({"m": [True]})),
        st.lists(st.sampled_from([True, False, None]), min_size=1, max_size=6).map(
            lambda v: D({"m": v}).get_column("m")),
        st.integers(1, 6).map(lambda n: D({c: [True] * n for c in "fibs"})),
    )


keys = st.recursive(
    atoms,
    lambda children: st.one_of(
        st.lists(children, max_size=6), st.tuples(children), st.tuples(children, children),
        st.tuples(children, children, children), st.builds(slice, children, children, children), arrays(children),
        made(children)),
    max_leaves=8,
)
values = st.one_of(atoms, st.lists(atoms, max_size=6), arrays(None))

SETTINGS = settings(max_examples=200, deadline=None, suppress_health_check=list(HealthCheck))


def attempt(fn):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            fn()
        except EXPECTED:
            return False
    return True


@pytest.mark.parametrize("which", range(5))
@pytest.mark.parametrize("attr", ["loc", "iloc", "at", "iat"])
@SETTINGS
@given(key=keys)
def test_any_key_reads_cleanly(which, attr, key):
    df = frames()[which]
    attempt(lambda: getattr(df, attr)[key])


@pytest.mark.parametrize("which", range(5))
@pytest.mark.parametrize("attr", ["loc", "iloc", "at", "iat", None])
@SETTINGS
@given(key=keys, value=values)
def test_any_write_is_all_or_nothing(which, attr, key, value):
    df = frames()[which]
    before = df.copy()
    target = df if attr is None else getattr(df, attr)
    if not attempt(lambda: target.__setitem__(key, value)):
        assert df.equals(before)
    assert len(df) == len(before)


@pytest.mark.parametrize("index", [None, [5, 3, 9, 1], list("dcba"), DAYS[:4]])
@SETTINGS
@given(key=keys, value=values)
def test_any_series_key(index, key, value):
    s = D({"x": [1, None, 3, 4]}, index=index).get_column("x")
    for read in (lambda: s[key], lambda: s.loc[key], lambda: s.iloc[key], lambda: s.at[key], lambda: s.iat[key]):
        attempt(read)
    before = s.to_list()
    if not attempt(lambda: s.__setitem__(key, value)):
        assert [repr(v) for v in s.to_list()] == [repr(v) for v in before]
