"""value_counts, mode and unique against pandas for every dtype with missing
cells. Named differences from pandas:
- value_counts has no name and its index no name (pandas: "count" or
  "proportion", the index named after the series);
- bool values are counted under int64 labels 1 and 0 (pandas: True/False);
- value_counts refuses float series and dropna=False;
- mode lists its values in order of first occurrence (pandas: sorted)."""
import math

import numpy as np
import pandas as pd
import pytest

from test_series_sets_oracle import DATA, DTYPES, NS, both, cells, labels, series

NAN = math.nan
DROPNA_MSG = ("value_counts(dropna=False) is unsupported: a tarvo index has no missing-label slot; count NA "
              "separately via isna().sum()")
FLOAT_MSG = "value_counts needs discrete labels; tarvo has no float index \u2014 round or astype the series first"
DISCRETE = ["int64", "int32", "bool", "str", "datetime64[ns]"]


def pandas_labels(index):
    if index.dtype == "boolean" or index.dtype == bool:
        return [int(v) for v in index]
    return labels(index)


@pytest.mark.parametrize("dtype", DISCRETE)
@pytest.mark.parametrize("normalize", [False, True])
@pytest.mark.parametrize("sort, ascending", [(True, False), (True, True), (False, False)])
def test_value_counts_match_pandas(dtype, normalize, sort, ascending):
    s, p = both(dtype)
    got = s.value_counts(normalize=normalize, sort=sort, ascending=ascending)
    want = p.value_counts(normalize=normalize, sort=sort, ascending=ascending)
    assert cells(got) == cells(want)
    assert labels(got.index) == pandas_labels(want.index)
    assert got.dtype == ("float64" if normalize else "int64")
    assert got.name is None


def test_value_counts_of_long_series_match_pandas():
    rng = np.random.default_rng(7)
    for values in (rng.integers(0, 50, 5000), rng.integers(-2**62, 2**62, 40)[rng.integers(0, 40, 5000)]):
        s, p = both("int64", values.tolist())
        for ascending in (False, True):
            got, want = s.value_counts(ascending=ascending), p.value_counts(ascending=ascending)
            assert got.to_list() == want.to_list() and labels(got.index) == labels(want.index)


def test_value_counts_worked_example():
    s = series("int64", [3, 1, 3, None, 1, 2])
    assert (s.value_counts().to_list(), s.value_counts().index.tolist()) == ([2, 2, 1], [3, 1, 2])
    assert (s.value_counts(ascending=True).to_list(), s.value_counts(ascending=True).index.tolist()) == \
        ([1, 2, 2], [2, 3, 1])
    assert s.value_counts(sort=False).index.tolist() == [3, 1, 2]
    assert s.value_counts(normalize=True).to_list() == [0.4, 0.4, 0.2]


def test_value_counts_labels_of_instants_carry_the_index_zone():
    index = np.array([0, 1, 2, 3], dtype="datetime64[h]").astype("datetime64[ns]")
    s = series("datetime64[ns]", [5 * NS, 7 * NS, 5 * NS, None], index=index).tz_localize("America/New_York")
    got = s.value_counts()
    assert got.tz == "America/New_York"
    assert labels(got.index) == [5 * NS, 7 * NS] and got.to_list() == [2, 1]
    assert series("datetime64[ns]", [5 * NS]).value_counts().tz is None


@pytest.mark.parametrize("dtype", ["int64", "str", "bool"])
def test_value_counts_of_empty_and_all_missing(dtype):
    s = series(dtype, [DATA[dtype][0], None, None])
    for part in (s.head(0), s.tail(2)):
        got = part.value_counts()
        assert len(got) == 0 and got.dtype == "int64"


@pytest.mark.parametrize("dtype, kwargs, exc, message", [
    ("int64", {"dropna": False}, ValueError, DROPNA_MSG),
    ("float64", {"dropna": False}, ValueError, DROPNA_MSG),  # the dropna check comes first
    ("float64", {}, TypeError, FLOAT_MSG),
    ("float32", {"normalize": True}, TypeError, FLOAT_MSG),
])
def test_value_counts_refusals(dtype, kwargs, exc, message):
    for values in (DATA[dtype], []):
        with pytest.raises(exc) as e:
            series(dtype, values).value_counts(**kwargs)
        assert str(e.value) == message


@pytest.mark.parametrize("name", ["normalize", "sort", "ascending", "dropna"])
def test_value_counts_arguments_are_bools(name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        series("int64", [1]).value_counts(**{name: 1})


@pytest.mark.parametrize("dtype", DTYPES)
def test_mode_matches_pandas_as_a_set(dtype):
    s, p = both(dtype)
    got = s.mode()
    def unsigned(s):  # pandas may keep either zero of a tie
        return sorted((v[0] if isinstance(v, tuple) else v for v in cells(s)), key=lambda v: (v is None, 0 if v is None else v))
    assert unsigned(got) == unsigned(p.mode())
    assert got.name == "s" and got.dtype == s.dtype and got.index.tolist() == list(range(len(got)))


@pytest.mark.parametrize("dtype, values, want", [
    ("int64", [2, 1, 2, 1, 3], [2, 1]),  # first-occurrence order, pandas [1, 2]
    ("int64", [None, None, 5], [5]),
    ("int64", [], []),
    ("int64", [None, None], []),
    ("str", ["b", "a", "a", "b", None, None, None], ["b", "a"]),
    ("float64", [0.0, -0.0, 1.0], [(0.0, 1.0)]),  # the two zeros are one value
    ("float64", [NAN, 2.0, NAN], [(2.0, 1.0)]),
    ("bool", [True, False, None], [True, False]),
])
def test_mode_cases(dtype, values, want):
    got = series(dtype, values).mode()
    assert cells(got) == want and len(got.index) == len(want)


@pytest.mark.parametrize("dtype", DTYPES)
def test_unique_matches_pandas(dtype):
    s, p = both(dtype)
    got = s.unique()
    assert cells(got) == cells(pd.Series(p.unique()))
    assert got.name == "s" and got.dtype == s.dtype and got.index.tolist() == list(range(len(got)))


@pytest.mark.parametrize("dtype, values, want", [
    ("int64", [1, None, 1, 2, None], [1, None, 2]),
    ("float64", [NAN, 1.0, NAN], [None, (1.0, 1.0)]),
    ("float64", [-0.0, 0.0], [(-0.0, -1.0)]),  # one value, taken from its first row
    ("int64", [], []),
])
def test_unique_cases(dtype, values, want):
    assert cells(series(dtype, values).unique()) == want


def test_receiver_is_unchanged():
    s, p = both("str")
    s.value_counts(), s.mode(), s.unique()
    assert cells(s) == cells(p)
