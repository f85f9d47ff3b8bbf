"""A series' read-only surface (length, truth, name, dtype, index, shape, zone,
accessors), its values as Python containers, equality and the mask helpers."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NA = tn.NA
NS = 10**9
AMBIGUOUS = "The truth value of a Series is ambiguous \u2014 use s.any() or s.all()"


def series(values, **kw):
    return D({"s": values}, **kw)["s"]


def test_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined for Series"):
        tn.Series([1.0])


@pytest.mark.parametrize("values, dtype", [
    ([1.0], "float64"), (np.array([1], dtype=np.float32), "float32"), ([True], "bool"), ([1], "int64"),
    (np.array([1], dtype=np.int32), "int32"), (np.array([0], dtype="datetime64[ns]"), "datetime64[ns]"),
    (["x"], "str"),
])
def test_dtype_names(values, dtype):
    s = series(values)
    assert s.dtype == dtype and len(s) == 1 and s.shape == (1,) and s.name == "s"


def test_empty_series():
    s = series([])
    assert len(s) == 0 and s.shape == (0,) and s.to_list() == [] and s.items() == [] and s.to_dict() == {}


@pytest.mark.parametrize("values, truth", [
    ([0.0], False), ([2.5], True), ([-0.0], False), ([0], False), ([3], True), ([True], True), ([False], False),
    (["x"], True), ([""], True),  # a string cell reads as NaN, which is true
    (np.array([0], dtype="datetime64[ns]"), False),
])
def test_truth_of_one_row(values, truth):
    assert bool(series(values)) is truth


@pytest.mark.parametrize("values", [[], [1.0, 2.0]])
def test_truth_of_other_lengths_is_ambiguous(values):
    with pytest.raises(ValueError) as e:
        bool(series(values))
    assert str(e.value) == AMBIGUOUS


@pytest.mark.parametrize("values", [[None], [float("nan")], [True, None][1:], ([1], [True], "int64"),
                                    np.array(["NaT"], dtype="datetime64[ns]"), ([""], [True], "str")])
def test_truth_of_a_missing_cell_is_refused(values):
    # A missing value has no truth value, whatever its storage holds.
    with pytest.raises(ValueError, match="holding a missing value is ambiguous"):
        bool(series(values))


def test_dt_accessor():
    s = series(np.array([0, NS], dtype="datetime64[ns]"), index=["a", "b"])
    assert type(s.dt).__name__ == "DatetimeAccessor" and s.dt is not s.dt
    with pytest.raises(AttributeError) as e:
        series([1.0]).dt
    assert str(e.value) == "Can only use .dt accessor with datetimelike values"


@pytest.mark.parametrize("name, cls", [("loc", "SeriesLoc"), ("at", "SeriesLoc"), ("iloc", "SeriesILoc"),
                                       ("iat", "SeriesILoc")])
def test_accessor_getters(name, cls):
    s = series([1.0, 2.0])
    a, b = getattr(s, name), getattr(s, name)
    assert type(a).__name__ == cls and a is not b


def test_index_of_a_series_matches_its_frame():
    df = D({"x": [1.0, 2.0, 3.0]}, index=[30, 10, 20])
    np.testing.assert_array_equal(df["x"].index, df.index)
    w = D({"x": np.arange(6.0)}, index=list("abcdef"), window=2, max_lookback=1)
    assert w["x"].index.tolist() == ["e", "f"] and len(w["x"]) == 2


def dt_series():
    labels = np.array(["2021-11-07T04:00", "2021-11-07T08:00"], dtype="datetime64[ns]")
    return series([1.0, 2.0], index=labels), pd.Series([1.0, 2.0], index=pd.DatetimeIndex(labels))


def test_zones_against_pandas():
    s, ref = dt_series()
    assert s.tz is None
    local = s.tz_localize("America/Chicago")
    np.testing.assert_array_equal(local.index.view(np.int64), ref.tz_localize("America/Chicago").index.as_unit("ns").asi8)
    assert (local.tz, s.tz, local.name, local.to_list()) == ("America/Chicago", None, "s", [1.0, 2.0])
    utc = local.tz_convert("UTC")
    assert utc.tz == "UTC"
    np.testing.assert_array_equal(utc.index, local.index)


def test_zone_method_keeps_an_absent_name():
    s, _ = dt_series()
    unnamed = D({"a": [1.0, 2.0]}, index=s.index)["a"]
    assert unnamed.tz_localize("UTC").name == "a"


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.tz_convert("UTC"), TypeError,
     "cannot tz_convert a tz-naive DatetimeIndex; use tz_localize to anchor it first"),
    (lambda s: s.tz_localize("UTC").tz_localize("UTC"), TypeError, "index is already tz-aware (UTC); use tz_convert"),
    (lambda s: series([1.0]).tz_convert("UTC"), TypeError, "tz_convert requires a DatetimeIndex"),
    (lambda s: series([1.0]).tz_localize("UTC"), TypeError, "tz_localize requires a DatetimeIndex"),
    (lambda s: s.tz_localize(3), TypeError, "argument 'tz': expected str, got int"),
    (lambda s: s.tz_localize("Nowhere"), ValueError, 'unknown timezone "Nowhere"'),
])
def test_zone_errors(call, exc, message):
    s, _ = dt_series()
    with pytest.raises(exc) as e:
        call(s)
    assert str(e.value) == message


def test_values_as_python_containers():
    labels = np.array([0, NS, 2 * NS], dtype="datetime64[ns]")
    df = D({"f": [1.5, float("nan"), -0.0], "i": [1, None, 3], "b": [True, None, False], "s": ["x", None, "z"],
            "t": np.array([5, "NaT", 7], dtype="datetime64[ns]")}, index=labels).tz_localize("Asia/Tokyo")
    f = df["f"].to_list()
    assert f[0] == 1.5 and math.isnan(f[1]) and math.copysign(1, f[2]) == -1 and all(type(x) is float for x in f)
    assert df["i"].to_list() == [1, NA, 3] and df["i"].to_list()[1] is NA
    assert df["b"].to_list() == [True, NA, False]
    assert df["s"].to_list() == ["x", NA, "z"]
    t = df["t"].to_list()
    assert t[1] is NA and type(t[0]).__name__ == "Timestamp"
    items = df["i"].items()
    assert [v for _, v in items] == [1, NA, 3]
    assert all(type(k).__name__ == "Timestamp" for k, _ in items)
    d = df["s"].to_dict()
    assert list(d.values()) == ["x", NA, "z"] and len(d) == 3


def test_to_dict_keeps_the_last_value_of_a_repeated_label():
    labels = np.array([0, 0, NS], dtype="datetime64[ns]")
    s = series([1, 2, 3], index=labels)
    assert list(s.to_dict().values()) == [2, 3]


def test_containers_against_pandas():
    values = [1.5, 2.5, -3.0]
    ref = pd.Series(values, index=[10, 20, 30])
    s = series(values, index=[10, 20, 30])
    assert s.to_list() == ref.to_list()
    assert s.items() == list(ref.items())
    assert s.to_dict() == ref.to_dict()


@pytest.mark.parametrize("a, b, equal", [
    ([1.0, float("nan")], [1.0, float("nan")], True),
    ([0.0], [-0.0], True),
    ([1, None], [1, None], True),
    ([1, None], [1, 0], False),
    ([1, 2], [1.0, 2.0], False),  # another dtype
    (np.array([1, 2], dtype=np.int32), [1, 2], False),
    (["a", None], ["a", None], True),
    (["a", None], ["a", ""], False),
    ([1.0], [1.0, 2.0], False),
])
def test_equals(a, b, equal):
    assert series(a).equals(series(b)) is equal


def test_equals_ignores_names_and_indexes():
    left = D({"x": [1.0, 2.0]}, index=["a", "b"])["x"]
    right = D({"y": [1.0, 2.0]}, index=[7, 8])["y"]
    assert left.equals(right) and left.equals(left)
    with pytest.raises(TypeError, match="argument 'other': expected Series, got list"):
        left.equals([1.0, 2.0])


@pytest.mark.parametrize("values, truth", [
    ([0, None, 3], [False, True, True]),  # the missing cell reads as NaN: true
    ([0.0, float("nan"), -0.0], [False, True, False]),
    (["", "x"], [True, True]),
    ([True, False], [True, False]),
    (([True, False], [False, True], "bool"), [True, False]),  # the stored byte under a missing cell
])
def test_truth_bytes(hostext, values, truth):
    s = hostext.frame_class()({"s": values})["s"]
    assert hostext.truth_bytes(s) == truth


def test_bool_masks(hostext):
    F = hostext.frame_class()
    df = F({"b": [True, False, True], "n": [True, None, False], "f": [0.0, float("nan"), 2.0], "i": [1, 0, 2]})
    assert hostext.mask_vec(df["b"]) == [True, False, True]
    assert hostext.mask_vec(df["f"]) == [False, True, True]
    with pytest.raises(ValueError) as e:
        hostext.mask_vec(df["n"])
    assert str(e.value) == ("boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False "
                            "\u2014 fill or drop the NA before masking")
    assert hostext.mask_key(df["b"]) == [True, False, True]
    assert hostext.mask_key(df["i"]) is None  # a Series of another dtype is no mask
    with pytest.raises(ValueError, match="contains tarvo.NA"):
        hostext.mask_key(df["n"])


@pytest.mark.parametrize("key, mask", [
    ([True, False], [True, False]),
    ((np.True_, False), [True, False]),
    (np.array([True, False, True]), [True, False, True]),
    (np.array([], dtype=bool), []),
    ([], None),
    ([True, 1], None),
    ("ab", None),
    (np.array([1, 0]), None),
    (np.array([[True]]), None),
    (5, None),
])
def test_mask_keys(hostext, key, mask):
    assert hostext.mask_key(key) == mask


def test_a_strided_bool_array_is_refused(hostext):
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        hostext.mask_key(np.array([True, False, True, False])[::2])


@pytest.mark.parametrize("args, positions", [
    ((5, -1, -2), [5, 3, 1]),
    ((0, 5, 2), [0, 2, 4]),
    ((0, 5, 0), []),
    ((3, 3, 1), []),
    ((0, 10, 2**63 - 1), [0]),
    ((9, -1, -(2**63)), [9]),
])
def test_strided(hostext, args, positions):
    assert hostext.strided(*args) == positions
    if args[2] != 0:
        assert positions == list(range(*args))
