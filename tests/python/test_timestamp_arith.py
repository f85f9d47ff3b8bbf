"""Timestamp comparison, `+` and `-`, side by side with pandas.Timestamp where
the two agree; each place where tarvo differs on purpose says so."""
import datetime as dt
import zoneinfo

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

T = tn.Timestamp
NAT = -(2**63)
MAX = 2**63 - 1
NY = "America/New_York"
OVERFLOW = "Timestamp arithmetic overflows the representable datetime64[ns] range"

A = T("2021-01-04 09:30", "Asia/Tokyo")  # 00:30 UTC


# ---- comparison ----------------------------------------------------------------------------

@pytest.mark.parametrize("other, order", [
    (T("2021-01-04 00:30"), 0),
    (T("2021-01-03 19:30", NY), 0),  # equal instants in other zones
    (T("2021-01-04 00:30:00.000000001"), -1),
    ("2021-01-04 00:30", 0),  # text is read as UTC, not in the left operand's zone
    ("2021-01-04 09:30", -1),
    ("2021-01-04T09:30:00+09:00", 0),
    (A.value, 0),
    (A.value - 1, 1),
    (np.int64(A.value), 0),
    (dt.datetime(2021, 1, 4, 0, 30), 0),
    (dt.datetime(2021, 1, 4, 9, 30, tzinfo=zoneinfo.ZoneInfo("Asia/Tokyo")), 0),
    (dt.date(2021, 1, 4), 1),
    (np.datetime64("2021-01-04T00:30"), 0),
    (np.datetime64("2021-01-05"), -1),
    (pd.Timestamp("2021-01-04 00:30"), 0),
])
def test_comparisons_read_the_other_operand_as_an_instant(other, order):
    assert (A < other, A <= other, A == other, A != other, A > other, A >= other) == (
        order < 0, order <= 0, order == 0, order != 0, order > 0, order >= 0)
    # Mirrored, with the Timestamp on the right.
    assert (other > A, other == A) == (order < 0, order == 0)


def test_timestamps_compare_as_pandas_does():
    values = [T("2021-01-04 09:30", NY), T("2021-01-04 14:30", "UTC"), T("2021-01-04 14:30:00.000000001", "UTC"),
              T("2021-01-04 09:29", NY)]
    for a in values:
        for b in values:
            pa, pb = pd.Timestamp(a.value, tz=a.tz), pd.Timestamp(b.value, tz=b.tz)
            assert (a < b, a == b, a >= b) == (pa < pb, pa == pb, pa >= pb)
    # pandas refuses to compare naive with aware; tarvo compares the instants.
    assert T(0) == T(0, NY)


@pytest.mark.parametrize("other", [None, 1.5, "not a date", tn.NA, [1], object(), dt.timedelta(0), np.float64(0)])
def test_equality_with_what_is_no_instant_is_false(other):
    t = T(0)
    assert (t == other, t != other, other == t, other != t) == (False, True, False, True)


def test_membership_index_and_dict_lookup():
    t = T("2021-01-04", NY)
    assert t in [None, "x", 1.5, t]
    assert [None, "junk", T(t)].index(t) == 2
    assert {t: 1}[T(t.value, "UTC")] == 1  # equal instants hash alike whatever their zones
    assert t not in [None, tn.NA, "x"]


@pytest.mark.parametrize("other, exc, msg", [
    (None, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    (1.5, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    ("nope", KeyError, 'invalid datetime label "nope"'),
    (tn.NA, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    (np.datetime64("NaT"), ValueError, "NaT (i64::MIN) is not a valid timestamp; a missing instant is tarvo.NA"),
])
def test_ordering_with_what_is_no_instant_raises(other, exc, msg):
    cmps = [lambda: T(0) < other, lambda: T(0) >= other]
    if not isinstance(other, np.datetime64):  # NumPy compares its NaT itself, as None
        cmps.append(lambda: other < T(0))
    for cmp in cmps:
        with pytest.raises(exc) as e:
            cmp()
        assert (e.value.args[0] if exc is KeyError else str(e.value)) == msg


# ---- + and - --------------------------------------------------------------------------------

class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize("delta, ns", [
    (1, 1), (-1, -1), (True, 1), (np.int64(10**9), 10**9), (Index(), 7),
    (np.timedelta64(1, "D"), 86400 * 10**9),
    (np.timedelta64(-3, "h"), -3 * 3600 * 10**9),
    (np.timedelta64(5, "ms"), 5 * 10**6),
    (np.timedelta64(7, "ns"), 7),
    (np.timedelta64(2, "W"), 14 * 86400 * 10**9),
    (np.timedelta64(1001, "ps"), 1),
    (np.timedelta64(-1, "ps"), -1),  # NumPy floors to the nanosecond
    (np.timedelta64(1, "Y"), 31556952 * 10**9),  # NumPy's average year
    (np.timedelta64(1, "M"), 2629746 * 10**9),
    (np.timedelta64(3, "15m"), 45 * 60 * 10**9),
    (np.array([1], "m8[D]"), 86400 * 10**9),  # no integer: read through astype
    (np.array(5, "m8[s]"), 5 * 10**9),
    (pd.Series(pd.to_timedelta([2], "s")), 2 * 10**9),
])
def test_add_and_subtract_durations(delta, ns):
    t = T("2021-01-04 09:30", NY)
    plus, minus = t + delta, t - delta
    assert (plus.value, plus.tz) == (t.value + ns, NY)
    assert (minus.value, minus.tz) == (t.value - ns, NY)


@pytest.mark.parametrize("delta", [np.timedelta64(25, "h"), np.timedelta64(90, "m"), np.timedelta64(-5, "us")])
def test_durations_agree_with_pandas(delta):
    for tz in (None, NY, "Asia/Kolkata"):
        t, p = T("2021-03-13 12:00", tz), pd.Timestamp("2021-03-13 12:00", tz=tz)
        assert (t + delta).value == (p + delta).value
        assert (t - delta).value == (p - delta).value
    # pandas adds integers no more; tarvo reads them as nanoseconds.
    assert (T(0) + 5).value == 5


def test_timestamp_minus_timestamp_is_a_numpy_timedelta():
    a, b = T("2021-01-04 09:30", NY), T("2021-01-04 09:30", "Asia/Tokyo")
    d = a - b
    assert type(d) is np.timedelta64 and d.dtype == np.dtype("m8[ns]")
    assert d.astype("int64") == a.value - b.value == 14 * 3600 * 10**9
    assert (a - b) == (pd.Timestamp(a.value, tz=NY) - pd.Timestamp(b.value, tz="Asia/Tokyo")).to_timedelta64()
    assert (b - a).astype("int64") == -(a.value - b.value)


def test_overflow_and_nat_durations():
    for op in (lambda: T(MAX) + 1, lambda: T(NAT + 1) - 1, lambda: T(NAT + 1) + (-1),
               lambda: T(-1) + (NAT + 1),  # exactly the NaT value
               lambda: T(MAX - 5) + np.timedelta64(1, "D"), lambda: T(0) + np.timedelta64(2**62, "s"),
               lambda: T(0) + np.timedelta64(999_999_999, "D"), lambda: T(0) + 2**64, lambda: T(0) - (-(2**70)),
               lambda: T(0) + np.timedelta64("NaT"), lambda: T(5) - np.timedelta64("NaT", "s"),
               lambda: T(0) + np.array(["NaT"], "m8[ns]"), lambda: T(MAX) - T(-1), lambda: T(-1) - T(MAX),
               lambda: T(1) - T(NAT + 1)):
        with pytest.raises(OverflowError) as e:
            op()
        assert str(e.value) == OVERFLOW
    assert (T(MAX) - T(0)).astype("int64") == (T(0) - T(NAT + 1)).astype("int64") == MAX


@pytest.mark.parametrize("other, exc", [
    (1.5, AttributeError), ("1h", AttributeError), (dt.datetime(2021, 1, 1), AttributeError), (None, AttributeError),
    (T(0), AttributeError),  # adding two instants
    # Durations are integers or NumPy timedelta64; pandas adds these, tarvo reads them through astype.
    (dt.timedelta(days=1), AttributeError), (pd.Timedelta(1, "ns"), AttributeError),
])
def test_other_operands_raise_what_they_raise(other, exc):
    with pytest.raises(exc, match="astype"):
        T(0) + other
    if not isinstance(other, T):
        with pytest.raises(exc, match="astype"):
            T(0) - other


def test_a_datetime64_is_no_duration():
    # NumPy casts datetime64 to timedelta64 by relabelling the count (2021-01-01 in days would
    # subtract 18628 ns); an instant is refused as a duration instead.
    for op in (lambda: T(0) - np.datetime64("2021-01-01"), lambda: T(0) + np.array(["2021-01-01"], "M8[s]")):
        with pytest.raises(TypeError, match="a datetime64 is an instant, not a duration"):
            op()


def test_errors_of_the_operand_pass_through():
    class Bad:
        def astype(self, to):
            raise RuntimeError(f"no {to}")

    with pytest.raises(RuntimeError, match=r"no timedelta64\[ns\]"):
        T(0) + Bad()
    with pytest.raises(ValueError, match="size 1"):
        T(0) + np.array([1, 2], "m8[s]")


@pytest.mark.parametrize("left", [1, 1.5, dt.timedelta(1), "x", None])
def test_a_non_timestamp_on_the_left(left):
    # pandas also adds a timedelta on the left; tarvo's + and - need the Timestamp first.
    with pytest.raises(TypeError):
        left + T(0)
    with pytest.raises(TypeError):
        left - T(0)


def test_arithmetic_leaves_operands_unchanged():
    t = T(100, NY)
    _ = t + 5, t - 5, t - T(3)
    assert (t.value, t.tz) == (100, NY)
