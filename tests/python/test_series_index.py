"""s[key], s[key] = value, s.iloc / s.iat and s.loc / s.at, against pandas
where pandas means the same thing."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NA_MSG = ("boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False \u2014 fill or drop "
          "the NA before masking")


def series(values, index=None, name="x"):
    return (D({name: values}, index=index) if index is not None else D({name: values})).get_column(name)


def canon(v):
    if v is None or v is tn.NA or v is pd.NA:
        return None
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, float) and math.isnan(v):
        return "nan"
    return v


def labels(s):
    ix = s.index
    return ix.astype("int64").tolist() if ix.dtype.kind == "M" else ix.tolist()


def assert_same(got, want):
    if isinstance(want, pd.Series):
        assert type(got) is tn.Series and got.name == want.name
        want_labels = (want.index.as_unit("ns").asi8.tolist() if isinstance(want.index, pd.DatetimeIndex)
                       else want.index.tolist())
        assert labels(got) == want_labels
        assert [canon(v) for v in got.to_list()] == [canon(v) for v in want.tolist()]
    else:
        assert canon(got) == canon(want) and type(got) is type(want)


VALUES = [1.5, np.nan, 3.5, 4.5, 5.5]
INDEXES = {
    "range": None,
    "int": [10, 20, 30, 40, 50],
    "str": ["a", "b", "c", "d", "e"],
    "zoned": pd.date_range("2024-03-08", periods=5, freq="D", tz="America/New_York"),
}


def make(kind):
    index = INDEXES[kind]
    ref = pd.Series(VALUES, index=index, name="x")
    if kind == "zoned":
        s = D({"x": VALUES}, index=list(index.tz_localize(None))).tz_localize("America/New_York").get_column("x")
    else:
        s = series(VALUES, list(index) if index is not None else None)
    return s, ref, list(ref.index)


READS = [
    ("iloc position", lambda L: ("iloc", 1)),
    ("iloc negative", lambda L: ("iloc", -1)),
    ("iloc slice", lambda L: ("iloc", slice(1, 4))),
    ("iloc step", lambda L: ("iloc", slice(None, None, 2))),
    ("iloc reversed", lambda L: ("iloc", slice(None, None, -2))),
    ("iloc empty", lambda L: ("iloc", slice(4, 1))),
    ("iat", lambda L: ("iat", 2)),
    ("loc label", lambda L: ("loc", L[3])),
    ("loc slice", lambda L: ("loc", slice(L[1], L[3]))),
    ("loc open slice", lambda L: ("loc", slice(None, L[2]))),
    ("at", lambda L: ("at", L[4])),
    ("mask", lambda L: (None, [True, False, True, False, True])),
    ("numpy mask", lambda L: (None, np.array([False, True, False, False, True]))),
    ("slice", lambda L: (None, slice(1, None, 2))),
]


@pytest.mark.parametrize("kind", list(INDEXES))
@pytest.mark.parametrize("name, case", READS, ids=[r[0] for r in READS])
def test_reads_against_pandas(kind, name, case):
    s, ref, L = make(kind)
    attr, key = case(L)
    if attr is None:
        assert_same(s[key], ref[key])
    else:
        assert_same(getattr(s, attr)[key], getattr(ref, attr)[key])


def test_an_integer_key_is_a_position_whatever_the_index():
    # pandas reads s[20] on an int64 index as a label; here an integer is always a position
    s = series([1, 2, 3], [10, 20, 30])
    assert s[1] == 2 and s.loc[20] == 2 and s[-1] == 3 and s[True] == 2 and s[np.int32(0)] == 1
    with pytest.raises(KeyError) as e:
        s.loc[1]
    assert e.value.args[0] == "label not found"
    with pytest.raises(IndexError) as e:
        s[3]
    assert e.value.args[0] == "index out of range"
    # a str index reads text keys as labels
    t = series([1, 2], ["a", "b"])
    assert t["b"] == 2 and t[0] == 1


def test_loc_slice_step_is_ignored_and_lists_are_labels():
    s, ref, L = make("str")
    assert_same(s.loc["b":"e":2], ref.loc["b":"e"])
    with pytest.raises(KeyError) as e:
        s.loc[["a", "b"]]
    assert e.value.args[0] == "label must be a string for a string index"
    # no period texts on a series' loc
    z, _, _ = make("zoned")
    with pytest.raises(KeyError) as e:
        z.loc["2024-03"]
    assert e.value.args[0] == 'invalid datetime label "2024-03"'


def test_zoned_labels_across_the_daylight_change():
    s, ref, _ = make("zoned")
    for key in ["2024-03-11", "2024-03-11T04:00:00Z", pd.Timestamp("2024-03-11 04:00", tz="UTC")]:
        assert_same(s.loc[key], ref.loc[key])
    assert_same(s.loc["2024-03-09":"2024-03-11T00:00:00-04:00"], ref.loc["2024-03-09":"2024-03-11"])


@pytest.mark.parametrize("key, exc, msg", [
    ([True, False], ValueError, "boolean mask length 2 != series length 5"),
    (np.array([True] * 6), ValueError, "boolean mask length 6 != series length 5"),
    (np.array([True] * 10)[::2], TypeError, "The given array is not contiguous"),
    (5, IndexError, "index out of range"),
    (-6, IndexError, "index out of range"),
    (2**80, IndexError, "index out of range"),
    ("zz", KeyError, "label not found"),
    (1.5, KeyError, "label must be a string for a string index"),
    ([], KeyError, "label must be a string for a string index"),
    (slice(None, None, 0), ValueError, "slice step cannot be zero"),
])
def test_getitem_errors(key, exc, msg):
    s, _, _ = make("str")
    with pytest.raises(exc) as e:
        s[key]
    assert e.value.args[0] == msg


def test_series_masks():
    s, _, _ = make("int")
    flags = series([True, False, None, True, False], name="m")
    with pytest.raises(ValueError) as e:
        s[flags]
    assert e.value.args[0] == NA_MSG
    # masks work by position: the mask's own index is not read
    m = series([False, True, False, True, False], list("vwxyz"), name="m")
    assert s[m].to_list() == [canon(VALUES[1]), 4.5] or math.isnan(s[m].to_list()[0])
    assert labels(s[m]) == [20, 40] and s[m].name == "x"
    # a series of another dtype is no mask: it is tried as a label
    with pytest.raises(KeyError):
        s[series([1, 0, 1, 0, 1])]
    r, _, _ = make("range")
    assert labels(r[[True, False, False, False, True]]) == [0, 4]


@pytest.mark.parametrize("attr, key, exc, msg", [
    ("iloc", "a", IndexError, "iloc key must be an integer or slice"),
    ("iloc", [0], IndexError, "iloc key must be an integer or slice"),
    ("iloc", 1.0, IndexError, "iloc key must be an integer or slice"),
    ("iat", 7, IndexError, "index out of range"),
    ("loc", "zz", KeyError, "label not found"),
    ("at", 3, KeyError, "label must be a string for a string index"),
    ("loc", slice("a", 3), KeyError, "label must be a string for a string index"),
])
def test_accessor_errors(attr, key, exc, msg):
    s, _, _ = make("str")
    with pytest.raises(exc) as e:
        getattr(s, attr)[key]
    assert e.value.args[0] == msg


def test_setitem_by_position_and_mask():
    s = series([1, 2, 3, 4])
    s[0] = None
    s[-1] = np.int64(40)
    s[[False, True, True, False]] = 7
    assert [canon(v) for v in s.to_list()] == [None, 7, 7, 40]
    assert s[0] is tn.NA and s.dtype == "int64"
    f = series([1.0, 2.0])
    f[[False, False]] = "never read"  # no position: the value is not looked at
    f[np.array([True, False])] = tn.NA
    assert math.isnan(f[0]) and f[1] == 2.0
    b = series([True, False])
    b[1] = np.bool_(True)
    assert b.to_list() == [True, True]


@pytest.mark.parametrize("values, key, value, exc, msg", [
    ([True, False], 0, 1.5, TypeError, "expected a bool"),
    ([1.0, 2.0], 0, "x", TypeError, "expected a number"),
    (["a", "b"], 1, 3, TypeError, "expected a string"),
    ([1, 2], 0, 1.5, TypeError, "value 1.5 does not fit int64"),
    ([1, 2], "a", 1, TypeError, "Series assignment takes a boolean mask or an integer position"),
    ([1, 2], slice(0, 1), 1, TypeError, "Series assignment takes a boolean mask or an integer position"),
    ([1, 2], 2, 1, IndexError, "index out of range"),
    ([1, 2], [True], 1, ValueError, "boolean mask length 1 != series length 2"),
    ([1, 2], [True, None], 1, TypeError, "Series assignment takes a boolean mask or an integer position"),
])
def test_setitem_errors_leave_the_series(values, key, value, exc, msg):
    s = series(values)
    with pytest.raises(exc) as e:
        s[key] = value
    assert e.value.args[0] == msg
    assert s.to_list() == values
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del s[0]


def test_writes_never_reach_the_frame_or_earlier_accessors():
    df = D({"x": [1.0, 2.0, 3.0]})
    s = df.get_column("x")
    iloc = s.iloc
    s[0] = 10.0
    assert df.iat[0, 0] == 1.0 and iloc[0] == 1.0 and s.iloc[0] == 10.0 and s.loc[0] == 10.0
    with pytest.raises(TypeError):
        s.iloc[0] = 5.0  # the accessors only read


def test_setitem_writes_in_place_when_unshared(hostext):
    df = hostext.frame_class()({"x": np.arange(1000.0)})
    s = df["x"]
    addr = hostext.column_buffers(s)[1]
    s[5] = -1.0
    assert hostext.column_buffers(s)[1] != addr  # shared with the frame: copied once
    addr = hostext.column_buffers(s)[1]
    s[6] = -2.0
    s[[True] + [False] * 999] = -3.0
    assert hostext.column_buffers(s)[1] == addr
    assert s.to_list()[:7] == [-3.0, 1.0, 2.0, 3.0, 4.0, -1.0, -2.0] and df.iat[5, 0] == 5.0


def test_a_held_series_refuses_writes(hostext):
    s = hostext.frame_class()({"x": [1.0]})["x"]

    def write(obj):
        obj[0] = 2.0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        hostext.hold(s, write)
