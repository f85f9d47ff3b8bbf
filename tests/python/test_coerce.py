"""Python values to columns: every input kind, the dtype it becomes, the values
it holds, and the errors of refused input."""
import datetime as dt
import gc
import math
import resource
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

NA = tn.NA
NAN = float("nan")
NOT_A_COLUMN = "column values must be a 1-D numeric array, a list of numbers, or a list of strings"


def column(values):
    """The column a value becomes, as (dtype, to_list())."""
    s = tn.DataFrame({"a": values})["a"]
    return s.dtype, s.to_list()


def same(a, b, na=NA):
    """List equality where NaN equals NaN and NA is compared by identity."""
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if y is NA:
            y = na
        if x is na or y is na:
            if x is not y:
                return False
        elif isinstance(x, float) and math.isnan(x):
            if not (isinstance(y, float) and math.isnan(y)):
                return False
        elif x != y or type(x) is not type(y):
            return False
    return True


class Seq:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize("values, dtype, expected", [
    ([True, False], "bool", [True, False]),
    ([np.True_, False], "bool", [True, False]),
    ([1, 0], "int64", [1, 0]),
    ([np.int64(3), 4], "int64", [3, 4]),
    ([2**63 - 1, -(2**63)], "int64", [2**63 - 1, -(2**63)]),
    ([1, 2.5], "float64", [1.0, 2.5]),
    ([np.float32(0.5), 2], "float64", [0.5, 2.0]),
    ([1, None, 3], "int64", [1, NA, 3]),
    ([True, None], "bool", [True, NA]),
    ([1.0, None], "float64", [1.0, NAN]),
    ([None, None], "float64", [NAN, NAN]),
    ([], "float64", []),
    ((), "float64", []),
    (["a", None], "str", ["a", NA]),
    (["a", "b", ""], "str", ["a", "b", ""]),
    (["ünï", "日本"], "str", ["ünï", "日本"]),
    ([1, NA, 3], "int64", [1, NA, 3]),
    ([NA, True], "bool", [NA, True]),
    ([NA, "x"], "str", [NA, "x"]),
    ([NA, 1.5], "float64", [NAN, 1.5]),
    ((1.0, 2.0, 3.0), "float64", [1.0, 2.0, 3.0]),  # three items but no masked triple
    ((Decimal("1.5"),), "float64", [1.5]),  # the Decimal refusal applies to lists only
    (range(3), "int64", [0, 1, 2]),
    (Seq([1.5, None]), "float64", [1.5, NAN]),
    (np.array([1, 2], dtype=np.int16), "int64", [1, 2]),  # read item by item
    (np.array([1, 2], dtype=np.uint8), "int64", [1, 2]),
    (np.array([1.5, 2.5], dtype=">f8"), "float64", [1.5, 2.5]),  # byte-swapped: item by item
    (np.array([0.5, NAN]), "float64", [0.5, NAN]),
    (np.array([0.5], dtype=np.float32), "float32", [0.5]),
    (np.array([2**62 + 1], dtype=np.int64), "int64", [2**62 + 1]),
    (np.array([-(2**31)], dtype=np.int32), "int32", [-(2**31)]),
    (np.array([True, False]), "bool", [True, False]),
    (np.array([], dtype=np.float64), "float64", []),
    (np.array([], dtype=np.int32), "int32", []),
    (np.asfortranarray(np.array([1.0, 2.0])), "float64", [1.0, 2.0]),
    (([1, 2], [False, True], "int64"), "int64", [1, NA]),
    (([1, 2], [False, True], "int32"), "int32", [1, NA]),
    (([True, False], [True, False], "bool"), "bool", [NA, False]),
    ((["x", "y"], [False, True], "str"), "str", ["x", NA]),
    (([1.0, 2.0], [True, False], "float64"), "float64", [NAN, 2.0]),
    (([1, 2], [np.False_, np.True_], "i64"), "int64", [1, NA]),
    (([], [], "int64"), "int64", []),
    (([1, 2], [False, False], "int64"), "int64", [1, 2]),
])
def test_values_become_the_expected_column(values, dtype, expected):
    got_dtype, got = column(values)
    assert got_dtype == dtype
    assert same(got, expected), got


def test_all_present_optional_columns_carry_no_missing_rows():
    # An int list with None only gains a validity; none present means a plain column.
    s = tn.DataFrame({"a": ([1, 2], [False, False], "int64")})["a"]
    assert s.to_numpy().dtype == np.int64  # no missing rows: exported natively


@pytest.mark.parametrize("values, exc, message", [
    ([2**63], OverflowError, "integer does not fit int64 (tarvo has no uint64); pass floats explicitly if lossy "
                             "float64 is acceptable"),
    ([1.5, -(2**63) - 1], OverflowError, "integer does not fit int64"),
    ([Decimal("1.5")], TypeError, "Decimal has no exact tarvo dtype (no object dtype); convert explicitly (e.g. "
                                  "float(x) for a float64 column) if lossy float is acceptable"),
    ([1.0, Decimal("1.5")], TypeError, "Decimal has no exact tarvo dtype"),
    ([2**64, Decimal("1")], OverflowError, "integer does not fit int64"),  # the first bad item decides
    ([1, "a"], TypeError, NOT_A_COLUMN),
    ("abc", TypeError, NOT_A_COLUMN),
    (5, TypeError, NOT_A_COLUMN),
    (None, TypeError, NOT_A_COLUMN),
    ({"x": 1}, TypeError, NOT_A_COLUMN),
    ([object()], TypeError, NOT_A_COLUMN),
    ([[1], [2]], TypeError, NOT_A_COLUMN),
    ((2**1100, 1.5), TypeError, NOT_A_COLUMN),  # a tuple gets no list checks, and no float holds it
    (np.zeros((2, 2)), TypeError, NOT_A_COLUMN),
    (np.array(1.5), TypeError, NOT_A_COLUMN),
    (np.arange(6.0)[::2], TypeError, "The given array is not contiguous"),
    (np.arange(6, dtype=np.int32)[::-1], TypeError, "The given array is not contiguous"),
    (np.ma.array([1.0, 2.0], mask=[False, True]), TypeError,
     "numpy masked arrays are not supported; pass a (values, mask, dtype) tuple"),
    (([1.0], [False], "float32"), TypeError, "masked construction supports int64/int32/bool/str/float64"),
    (([1], [False], "datetime"), TypeError, "masked construction supports int64/int32/bool/str/float64"),
    (([1], [False], "xyz"), ValueError, 'unknown dtype "xyz"'),
    (([1], [False], "object"), ValueError, 'tarvo has no object dtype; use "str" for text columns'),
    (([1, 2], [False], "int64"), ValueError, "masked values and mask differ in length (2 values, 1 mask entries)"),
    (([1], [False, True], "str"), TypeError, "expected a sequence of str"),  # refused before the lengths
    (([1.5], [False], "int64"), TypeError, "argument 'values': expected a sequence of int, got list"),
    (([2**31], [False], "int32"), OverflowError, "int too large to convert to a 32-bit integer"),
    ((["a", None], [False, True], "str"), TypeError, "argument 'values': expected a sequence of str, got list"),
])
def test_refused_values(values, exc, message):
    with pytest.raises(exc) as e:
        tn.DataFrame({"a": values})
    assert type(e.value) is exc and message in str(e.value)


@pytest.mark.parametrize("values", [
    ([1], "x", "int64"),  # the mask is no sequence of bool
    ([1], [1], "int64"),
    ([1], [False], 3),  # the dtype is no str
])
def test_tuples_that_are_not_masked_triples(values):
    # Read as a plain sequence of three values instead, which it is not.
    with pytest.raises(TypeError, match="column values must be"):
        tn.DataFrame({"a": values})


def test_masked_values_that_are_no_sequence():
    with pytest.raises(TypeError, match="^argument 'values': expected a sequence, got int$"):
        tn.DataFrame({"a": (1, [False], "int64")})


class RaisesInFloat:
    def __float__(self):
        raise ZeroDivisionError("boom")


class RaisesInIndex:
    def __index__(self):
        raise ZeroDivisionError("boom")

    def __float__(self):
        return 2.5


class Indexable:
    def __index__(self):
        return 7


@pytest.mark.parametrize("values, dtype, expected", [
    ([Indexable(), 1], "int64", [7, 1]),
    ([RaisesInIndex(), 1], "float64", [2.5, 1.0]),  # the int reading fails, the float reading holds
])
def test_objects_with_conversion_hooks(values, dtype, expected):
    assert column(values) == (dtype, expected)


@pytest.mark.parametrize("values", [[RaisesInFloat()], [1.0, RaisesInFloat()], (RaisesInFloat(), None)])
def test_an_object_raising_in_its_conversion_is_no_column(values):
    with pytest.raises(TypeError, match="column values must be"):
        tn.DataFrame({"a": values})


def test_a_list_changed_by_a_conversion_hook_is_read_safely():
    values = []

    class Shrinks:
        def __index__(self):
            values.clear()
            return 1

        def __float__(self):
            values.clear()
            return 1.0

    # Whatever the reading makes of a list that empties under it, it never
    # reads past its end.
    for items in ([Shrinks() for _ in range(100)], [1.0, Shrinks(), 3.0], [None, Shrinks(), "x"]):
        values[:] = items
        try:
            tn.DataFrame({"a": values})
        except TypeError:
            pass


@pytest.mark.parametrize("values", [
    [1.5, NAN, -0.0, 1e308, -1e-308, math.inf],
    [0, -1, 2**62, -(2**63), 2**63 - 1],
    [True, False, True],
])
def test_numbers_round_trip_against_numpy(values):
    expected = np.array(values)
    for given in (values, expected):
        got = tn.DataFrame({"a": given})["a"].to_numpy()
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("np_dtype", ["float64", "float32", "int64", "int32", "bool"])
def test_numpy_arrays_are_copied(np_dtype):
    arr = np.arange(5).astype(np_dtype)
    df = tn.DataFrame({"a": arr})
    before = arr.copy()
    arr[:] = arr[::-1]  # writing the source never reaches the frame
    np.testing.assert_array_equal(df["a"].to_numpy(), before)
    assert df["a"].dtype == np_dtype


def test_numpy_bool_bytes_are_normalised():
    raw = np.frombuffer(np.array([0, 2, 255], dtype=np.uint8).tobytes(), dtype=np.bool_)
    s = tn.DataFrame({"a": raw})["a"]
    assert s.to_list() == [False, True, True]
    assert s.to_numpy().view(np.uint8).tolist() == [0, 1, 1]


def test_series_values_share_their_column():
    df = tn.DataFrame({"a": [1, None, 3]})
    s = df["a"]
    again = tn.DataFrame({"b": s})["b"]
    assert again.dtype == "int64" and same(again.to_list(), [1, NA, 3])


@pytest.mark.parametrize("values, expected_ns", [
    (np.array(["2021-01-04T09:30", "NaT"], dtype="datetime64[m]"), [1609752600 * 10**9, -(2**63)]),
    (np.array([0, 1_500], dtype="datetime64[us]"), [0, 1_500_000]),
    (pd.Series(pd.to_datetime(["2021-01-04", None])), [1609718400 * 10**9, -(2**63)]),
    (pd.DatetimeIndex(["1970-01-01 00:00:01"]), [10**9]),
])
def test_datetime_arrays_become_datetime_columns(values, expected_ns):
    s = tn.DataFrame({"a": values})["a"]
    assert s.dtype == "datetime64[ns]"
    np.testing.assert_array_equal(s.to_numpy().view(np.int64), np.array(expected_ns, dtype=np.int64))


@pytest.mark.parametrize("values", [
    np.array(["3000-01-01"], dtype="datetime64[s]"),
    np.array(["1500-06-01", "2000-01-01"], dtype="datetime64[D]"),
])
def test_datetime_arrays_beyond_the_range_are_refused(values):
    # NumPy's own cast to nanoseconds wraps these into wrong instants (3000 becomes 1830).
    with pytest.raises(ValueError, match="is outside the datetime64\\[ns\\] range"):
        tn.DataFrame({"a": values})


def test_datetime_conversion_errors_pass_through():
    aware = pd.Series(pd.to_datetime(["2021-01-04"]).tz_localize("UTC"))
    with pytest.raises(TypeError):
        tn.DataFrame({"a": aware})  # pandas refuses the naive cast of an aware series


@pytest.mark.parametrize("values, expected_ns", [
    ([dt.datetime(2021, 1, 4), None], [1609718400 * 10**9, -(2**63)]),
    ([dt.date(2021, 1, 4)], [1609718400 * 10**9]),
    ([None, np.datetime64("2021-01-04T00:00:01")], [-(2**63), 1609718401 * 10**9]),
    ([pd.Timestamp("2021-01-04 00:00:00.000000001")], [1609718400 * 10**9 + 1]),
])
def test_datetime_lists(values, expected_ns):
    s = tn.DataFrame({"a": values})["a"]
    assert s.dtype == "datetime64[ns]"
    np.testing.assert_array_equal(s.to_numpy().view(np.int64), np.array(expected_ns, dtype=np.int64))


def test_mixed_datetime_lists_are_no_column():
    with pytest.raises(TypeError, match="column values must be"):
        tn.DataFrame({"a": [dt.datetime(2021, 1, 4), 5]})


def test_series_that_cannot_be_borrowed_is_not_a_series(hostext):
    D = hostext.frame_class()
    df = D({"a": [1.0, 2.0]})
    s = df["a"]
    with pytest.raises(TypeError, match="column values must be"):
        hostext.hold(s, lambda held: D({"b": held}))
    assert D({"b": s})["b"].to_list() == [1.0, 2.0]  # once released it reads again


def test_reentering_the_source_frame_gets_the_borrow_error(hostext):
    D = hostext.frame_class()
    df = D({"a": [1.0, 2.0]})
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        hostext.hold(df, lambda held: D(held))
    assert D(df).shape == (2, 1)


def test_reentering_during_a_conversion_hook(hostext):
    D = hostext.frame_class()
    df = D({"a": [1.0, 2.0]})
    seen = []

    class Peeks:
        def __float__(self):
            try:
                D(df)
            except RuntimeError as e:
                seen.append(str(e))
            return 1.0

    hostext.hold(df, lambda held: D({"b": [Peeks(), 2.0]}))
    assert seen and all(m == "Already mutably borrowed" for m in seen)


@pytest.mark.parametrize("text, dtype", [
    ("float64", "float64"), ("float", "float64"), ("f64", "float64"), ("float_", "float64"), ("double", "float64"),
    ("float32", "float32"), ("f32", "float32"), ("single", "float32"),
    ("bool", "bool"), ("boolean", "bool"),
    ("int64", "int64"), ("int", "int64"), ("i64", "int64"), ("int_", "int64"), ("long", "int64"),
    ("int32", "int32"), ("i32", "int32"),
    ("datetime64[ns]", "datetime64[ns]"), ("datetime64", "datetime64[ns]"), ("datetime", "datetime64[ns]"),
    ("str", "str"), ("string", "str"),
])
def test_dtype_spellings(hostext, text, dtype):
    assert hostext.parse_dtype(text) == dtype


@pytest.mark.parametrize("text, message", [
    ("O", 'tarvo has no object dtype; use "str" for text columns'),
    ("object", 'tarvo has no object dtype; use "str" for text columns'),
    ("Float64", 'unknown dtype "Float64"'),
    ("float64 ", 'unknown dtype "float64 "'),
    ('a"b\\c\n', 'unknown dtype "a\\"b\\\\c\\n"'),
    ("", 'unknown dtype ""'),
])
def test_unknown_dtype_names(hostext, text, message):
    with pytest.raises(ValueError) as e:
        hostext.parse_dtype(text)
    assert str(e.value) == message


@pytest.mark.parametrize("text, unit", [
    ("datetime", "ns"), ("datetime64", "ns"), ("datetime64[ns]", "ns"), ("datetime64[us]", "us"),
    ("datetime64[ms]", "ms"), ("datetime64[s]", "s"), ("int64", None), ("datetime64[D]", None),
])
def test_datetime_units(hostext, text, unit):
    assert hostext.datetime_unit(text) == unit


class NAType:
    """Any type named NAType means missing."""


@pytest.mark.parametrize("value, dtype, expected", [
    (1.5, "float64", [1.5]),
    (2, "float64", [2.0]),
    (np.float32(0.25), "float64", [0.25]),
    (None, "float64", [NAN]),
    (NA, "float64", [NAN]),
    (pd.NA, "float64", [NAN]),
    (NAType(), "float64", [NAN]),
    (1e300, "float32", [math.inf]),
    (np.float64("nan"), "int64", [NA]),
    (None, "int64", [NA]),
    (7, "int64", [7]),
    (np.int32(-3), "int64", [-3]),
    (True, "int64", [1]),
    (Indexable(), "int64", [7]),
    (7, "int32", [7]),
    (None, "int32", [NA]),
    (True, "bool", [True]),
    (np.False_, "bool", [False]),
    (None, "bool", [NA]),
    ("x", "str", ["x"]),
    (None, "str", [NA]),
])
def test_bar_values(hostext, value, dtype, expected):
    # The test extension has its own NA singleton.
    assert same(hostext.bar_cell(value, dtype).to_list(), expected, na=hostext.na())


@pytest.mark.parametrize("value, dtype, exc, message", [
    (2**40, "int32", OverflowError, "value does not fit an int32 column"),
    ("7", "int64", TypeError, "value for an int column must be an integer"),
    (2**63, "int64", TypeError, "value for an int column must be an integer"),
    (1.5, "int64", TypeError, "value for an int column must be an integer"),
    ("x", "float64", TypeError, "must be real number, not str"),
    (RaisesInFloat(), "float64", ZeroDivisionError, "boom"),
    (1, "bool", TypeError, "argument 'value': expected bool, got int"),
    (1, "str", TypeError, "argument 'value': expected str, got int"),
])
def test_refused_bar_values(hostext, value, dtype, exc, message):
    with pytest.raises(exc) as e:
        hostext.bar_cell(value, dtype)
    assert message in str(e.value)


def under_sanitizer():
    import os
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() // 1024


BAD_CONSTRUCTIONS = [
    lambda: tn.DataFrame({"a": [1, 2], "b": [1]}),
    lambda: tn.DataFrame({"a": [1.0, RaisesInFloat()]}),
    lambda: tn.DataFrame({"a": [1, 2**70]}),
    lambda: tn.DataFrame({"a": [1.0] * 50, "b": ["x"] * 50}, dtype="nope"),
    lambda: tn.DataFrame({"a": (list(range(50)), [False] * 49, "int64")}),
    lambda: tn.DataFrame({"a": np.arange(100.0)}, window=5),
    lambda: tn.DataFrame({"a": [Decimal(1)]}),
    lambda: tn.DataFrame({"a": [1]}, index=[1.5]),
    lambda: tn.DataFrame({"a": [1, 2]}, window=2, indicators=["ma:5", "nope:5"]),
]


@pytest.mark.skipif(under_sanitizer(), reason="the sanitizer's quarantine holds freed memory")
def test_failing_constructions_leak_nothing():
    def run(n):
        for i in range(n):
            try:
                BAD_CONSTRUCTIONS[i % len(BAD_CONSTRUCTIONS)]()
            except (TypeError, ValueError, OverflowError):
                pass
            else:
                raise AssertionError("construction should fail")

    run(5000)
    gc.collect()
    before = rss_kib()
    run(100_000)
    gc.collect()
    assert rss_kib() - before < 2048  # KiB: 20 bytes lost per call would show
