"""sort_values, sort_index, nlargest, nsmallest and monotonicity against
pandas' stable sorts, for every dtype with missing cells."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn
from test_series_sets_oracle import DTYPES, NS, NUMERIC, assert_same, both, cells, labels, series

NAN = math.nan


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("ascending", [True, False])
@pytest.mark.parametrize("na_position", ["last", "first"])
def test_sort_values_matches_pandas(dtype, ascending, na_position):
    s, p = both(dtype)
    got = s.sort_values(ascending=ascending, na_position=na_position)
    assert_same(got, p.sort_values(ascending=ascending, na_position=na_position, kind="stable"))
    assert got.dtype == s.dtype
    assert cells(s) == cells(p)  # the receiver is unchanged


def random_values(dtype, n, rng):
    """Many ties and missing cells; texts with long shared prefixes."""
    if dtype == "str":
        stems = ["", "q" * 9, "q" * 8 + "r", "\u00e9t\u00e9", "A"]
        vals = [stems[i % 5] + str(j) * (i % 3) for i, j in zip(rng.integers(0, 5, n), rng.integers(0, 40, n))]
    elif dtype == "bool":
        vals = rng.integers(0, 2, n).astype(bool).tolist()
    elif dtype in ("float64", "float32"):
        vals = (rng.integers(-50, 50, n) / 4.0).tolist()
    elif dtype == "datetime64[ns]":
        vals = (rng.integers(-300, 300, n) * NS).tolist()
    elif dtype == "int32":
        vals = rng.integers(-2**31, 2**31, n).tolist()
    else:
        vals = (2**53 + rng.integers(-40, 40, n)).tolist()
    return [None if m else v for v, m in zip(vals, rng.random(n) < 0.1)]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("n", [60, 3000])
def test_long_sorts_are_stable_like_pandas(dtype, n):
    # Long enough for the radix and text-run paths of the sort.
    s, p = both(dtype, random_values(dtype, n, np.random.default_rng(n)))
    for ascending in (True, False):
        assert_same(s.sort_values(ascending=ascending), p.sort_values(ascending=ascending, kind="stable"))


def test_ties_keep_row_order_in_both_directions():
    s = series("int64", [2, 1, 2], index=["a", "b", "c"])
    assert s.sort_values(ascending=False).index.tolist() == ["a", "c", "b"]
    assert s.sort_values().index.tolist() == ["b", "a", "c"]


def test_sorting_a_range_index_gives_position_labels():
    s = series("float64", [3.0, NAN, 1.0, 2.0])
    got = s.sort_values()
    assert got.index.tolist() == [2, 3, 0, 1] and got.index.dtype == np.int64
    assert s.sort_values(na_position="first").index.tolist() == [1, 2, 3, 0]


@pytest.mark.parametrize("bad, message", [
    ("middle", 'sort_values: na_position must be \'first\' or \'last\', got "middle"'),
    ("Last", 'sort_values: na_position must be \'first\' or \'last\', got "Last"'),
    ('a"b', 'sort_values: na_position must be \'first\' or \'last\', got "a\\"b"'),
])
def test_bad_na_position(bad, message):
    # pandas says "invalid na_position: middle".
    with pytest.raises(ValueError) as e:
        series("float64", [1.0]).sort_values(na_position=bad)
    assert str(e.value) == message


@pytest.mark.parametrize("call, name", [
    (lambda s: s.sort_values(ascending=1), "ascending"),
    (lambda s: s.sort_values(na_position=None), "na_position"),
    (lambda s: s.sort_index(ascending="yes"), "ascending"),
    (lambda s: s.nlargest(1.5), "n"),
    (lambda s: s.nsmallest("2"), "n"),
    (lambda s: s.nlargest(), "n"),
])
def test_argument_kinds(call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call(series("float64", [1.0, 2.0]))


def test_numpy_bool_is_a_bool():
    s = series("float64", [1.0, 2.0])
    assert s.sort_values(ascending=np.bool_(False)).to_list() == [2.0, 1.0]


INDEXES = {
    "int": ([30, 10, 20, 15, -5, 0], None),  # labels of these kinds are unique
    "str": (["b", "a", "\u00e9", "ab", "", "B"], None),
    "datetime": (np.array([5, 1, 3, 1, -2, 5], dtype="datetime64[s]").astype("datetime64[ns]"), None),
    "zoned": (np.array([5, 1, 3, 1, -2, 5], dtype="datetime64[h]").astype("datetime64[ns]"), "Asia/Kolkata"),
}


@pytest.mark.parametrize("kind", list(INDEXES))
@pytest.mark.parametrize("ascending", [True, False])
def test_sort_index_matches_pandas(kind, ascending):
    index, tz = INDEXES[kind]
    values = [1, None, 3, 4, 5, 6]
    s, p = both("int64", values, index=index)
    if tz:
        s, p = s.tz_localize(tz), p.tz_localize(tz)
    got = s.sort_index(ascending=ascending)
    assert_same(got, p.sort_index(ascending=ascending, kind="stable"))
    assert got.tz == s.tz


def test_sort_index_of_a_range_index():
    s, p = both("str")
    got = s.sort_index(ascending=False)
    assert got.index.tolist() == list(range(len(s)))[::-1]
    assert_same(got, p.sort_index(ascending=False))


@pytest.mark.parametrize("dtype", NUMERIC)
@pytest.mark.parametrize("largest", [True, False])
def test_extremes_are_the_head_of_the_stable_sort(dtype, largest):
    s, p = both(dtype)
    present = int(p.notna().sum())
    for n in (0, 1, 3, present, present + 1, len(p), len(p) + 5):
        got = s.nlargest(n) if largest else s.nsmallest(n)
        assert_same(got, p.sort_values(ascending=not largest, kind="stable").head(n))
        if n <= present:
            want = p.nlargest(n) if largest else p.nsmallest(n)
            assert cells(got) == cells(want) and labels(got.index) == labels(want.index)


@pytest.mark.parametrize("largest", [True, False])
def test_extremes_of_long_series_match_pandas(largest):
    rng = np.random.default_rng(3)
    for dtype in ("float64", "int64", "int32"):
        s, p = both(dtype, random_values(dtype, 20000, rng))
        for n in (1, 10, 500, 5000):
            got = s.nlargest(n) if largest else s.nsmallest(n)
            assert_same(got, p.nlargest(n) if largest else p.nsmallest(n))


def test_missing_cells_fill_in_last():
    # pandas agrees here; its frame method does not (it never returns missing rows).
    s = series("float64", [NAN, 5.0, NAN])
    got = s.nsmallest(2)
    assert cells(got) == [(5.0, 1.0), None] and got.index.tolist() == [1, 0]


@pytest.mark.parametrize("dtype, call, exc, message", [
    ("str", lambda s: s.nlargest(-1), ValueError, "n must be >= 0"),
    ("float64", lambda s: s.nsmallest(-3), ValueError, "n must be >= 0"),
    ("str", lambda s: s.nlargest(1), TypeError, "a numeric operation is not supported on a str column"),
    ("datetime64[ns]", lambda s: s.nsmallest(0), TypeError,
     "a numeric operation is not supported on a datetime64[ns] column"),
])
def test_extreme_errors(dtype, call, exc, message):
    # pandas refuses text with its own message and allows datetimes.
    with pytest.raises(exc) as e:
        call(series(dtype, ["a", None] if dtype == "str" else [None]))
    assert str(e.value) == message


MONOTONIC = [
    ("float64", []),
    ("float64", [1.0, 1.0, 2.0]),
    ("float64", [3.0, 3.0, 1.0]),
    ("float64", [1.0, None, 2.0]),
    ("float64", [0.0, -0.0, 0.0]),
    ("float64", [-math.inf, 0.0, math.inf]),
    ("float32", [2.0, 1.0]),
    ("int64", [2**53 + 1, 2**53]),
    ("int64", [2**53, 2**53 + 1]),
    ("int64", [1, None, 2]),
    ("int32", [None]),
    ("int32", [5]),
    ("bool", [False, True, True]),
    ("bool", [True, None]),
    ("str", ["a", "b"]),
    ("str", ["a", "ab", "b"]),
    ("str", ["b", "a"]),
    ("str", ["a"]),
    ("str", ["a", None]),
    ("datetime64[ns]", [1_700_000_000 * NS + 1, 1_700_000_000 * NS]),
    ("datetime64[ns]", [1, 1, 2]),
    ("datetime64[ns]", [1, None]),
]


@pytest.mark.parametrize("dtype, values", MONOTONIC)
def test_monotonic_matches_pandas(dtype, values):
    # Strings, instants and int64 compare exactly, as pandas does.
    s, p = both(dtype, values)
    assert s.is_monotonic_increasing is p.is_monotonic_increasing
    assert s.is_monotonic_decreasing is p.is_monotonic_decreasing


def test_results_carry_the_name_and_zone():
    labels_ = np.array([3, 1, 2], dtype="datetime64[D]").astype("datetime64[ns]")
    s = series("float64", [1.0, 2.0, 3.0], index=labels_, name="close").tz_localize("Europe/Paris")
    for got in (s.sort_values(), s.sort_index(), s.nlargest(2), s.nsmallest(2)):
        assert got.name == "close" and got.tz == "Europe/Paris"
