"""Series of every dtype built twice, as tarvo and as pandas, from one list
of values (None marks a missing cell), and their cells and labels in one
comparable form."""
import math

import numpy as np
import pandas as pd

import tarvo_native as tn

NS = 10**9
INF = math.inf
# Ties, signed zeros, infinities, int64 beyond 2^53 and at its ends, texts
# sharing prefixes and outside ASCII, NaT, missing cells in the middle.
DATA = {
    "float64": [3.0, None, 1.0, -0.0, 2.0, 1.0, 0.0, INF, None, -INF, 2.0],
    "float32": [3.0, None, 1.0, -0.0, 2.5, 1.0, 0.0, INF, None, -INF, 2.5],
    "int64": [2**53 + 1, None, 2**53, 5, -7, 2**53 + 1, 5, 2**63 - 1, -2**63, None, 2**53],
    "int32": [3, None, 1, 3, -2, 1, 0, None, 2**31 - 1, 3],
    "bool": [True, None, False, True, True, None, False],
    "str": ["b", None, "a", "ab", "", "b", "\u00e9", None, "a", "B", "ab"],
    "datetime64[ns]": [5 * NS, None, 3 * NS, 5 * NS, -NS, 0, None, 10**18, 3 * NS],
}
DTYPES = list(DATA)
NUMERIC = ["float64", "float32", "int64", "int32", "bool"]


def _arrays(dtype, values):
    missing = np.array([v is None for v in values], dtype=bool)
    if dtype in ("float64", "float32"):
        return np.array([math.nan if v is None else v for v in values], dtype=dtype), missing
    if dtype == "datetime64[ns]":
        return np.array([np.iinfo(np.int64).min if v is None else v for v in values], dtype=np.int64).view(
            "datetime64[ns]"), missing
    if dtype == "str":
        return values, missing
    return np.array([0 if v is None else v for v in values], dtype=dtype), missing


def series(dtype, values, index=None, name="s"):
    """A tarvo series of `dtype` over `index`."""
    data, missing = _arrays(dtype, values)
    if dtype in ("int64", "int32", "bool"):
        data = (data, missing, dtype)
    return tn.DataFrame({name: data}, index=index)[name]


def pandas_series(dtype, values, index=None, name="s"):
    data, missing = _arrays(dtype, values)
    if dtype in ("int64", "int32"):
        data = pd.arrays.IntegerArray(data, missing)
    elif dtype == "bool":
        data = pd.arrays.BooleanArray(data, missing)
    elif dtype == "str":
        data = np.array(values, dtype=object)
    return pd.Series(data, index=index, name=name)


def both(dtype, values=None, index=None, pandas_index=None, name="s"):
    values = DATA[dtype] if values is None else values
    return (series(dtype, values, index, name),
            pandas_series(dtype, values, index if pandas_index is None else pandas_index, name))


def cells(s):
    """Cells of a tarvo or pandas series: None where missing, datetimes as
    epoch nanoseconds, signed zeros told apart."""
    if isinstance(s, pd.Series):
        if s.dtype.kind == "M":
            s = s.dt.tz_convert(None) if getattr(s.dtype, "tz", None) else s
            s = s.to_numpy(dtype="datetime64[ns]").view(np.int64)
            return [None if v == np.iinfo(np.int64).min else int(v) for v in s]
        values = [None if pd.isna(v) else v for v in s.astype(object)]
    else:
        if s.dtype == "datetime64[ns]":
            return [None if v == np.iinfo(np.int64).min else int(v) for v in s.to_numpy().view(np.int64)]
        values = [None if v is tn.NA or (isinstance(v, float) and math.isnan(v)) else v for v in s.to_list()]
    return [(v, math.copysign(1, v)) if isinstance(v, float) else v for v in values]


def labels(index):
    """Index labels of either library, datetimes as epoch nanoseconds (UTC)."""
    if isinstance(index, pd.DatetimeIndex):
        return index.as_unit("ns").asi8.tolist()
    if isinstance(index, pd.Index):
        return index.tolist()
    index = np.asarray(index)
    if index.dtype.kind == "M":
        return index.view(np.int64).tolist()
    return index.tolist()


def assert_same(got, want):
    """The same cells on the same labels, and the same name."""
    assert cells(got) == cells(want)
    assert labels(got.index) == labels(want.index)
    assert got.name == want.name
