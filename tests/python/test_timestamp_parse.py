"""Instants and lookup keys read from Python values (through `_tarvo_hosttest`),
held against pandas and NumPy where they read the same value."""
import datetime as dt
import zoneinfo

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

NAT = -(2**63)
MAX = 2**63 - 1
NY = "America/New_York"
NONE_MSG = "None is not a valid timestamp; a missing instant is tarvo.NA"
NAT_MSG = "NaT (i64::MIN) is not a valid timestamp; a missing instant is tarvo.NA"
TYPE_MSG = "label must be a datetime string, integer, or numpy datetime64"


@pytest.fixture
def h(hostext):
    return hostext


def pd_wall(text, tz=None):
    """The instant pandas gives a wall clock read in `tz` (UTC when naive)."""
    ts = pd.Timestamp(text)
    return (ts.tz_localize(tz) if tz else ts).value


def key_error(excinfo):
    return excinfo.value.args[0]


@pytest.mark.parametrize("text", [
    "2021-01-04 09:30", "2021-01-04 09:30:15", "2021-01-04 09:30:15.5", "2021-01-04T09:30:15.123456789",
    "2021/01/04 09:30:15.25", "2021-01-04T09:30", "2021/01/04 09:30", "2021-01-04", "2021/01/04",
    "  2021-01-04 09:30  ", "2021-07-04 23:59:59.999999999", "1970-01-01", "1969-12-31 23:59:59.999",
])
@pytest.mark.parametrize("tz", [None, "UTC", NY, "Asia/Tokyo", "+05:30", "Australia/Sydney"])
def test_wall_clock_texts_read_in_the_zone(h, text, tz):
    assert h.parse_ts(text, tz) == pd_wall(text.strip(), tz)


@pytest.mark.parametrize("text", [
    "2021-01-04T09:30:00+08:00", "2021-01-04 09:30:00+08:00", "2021-01-04 09:30:00.5-0330",
    "2021-01-04T09:30:00.000000001Z", "2021-01-04 09:30:00z", "2021-01-04T09:30:00-0800",
])
@pytest.mark.parametrize("tz", [None, NY, "Asia/Tokyo"])
def test_texts_with_an_offset_ignore_the_zone(h, text, tz):
    assert h.parse_ts(text, tz) == pd.Timestamp(text).value


@pytest.mark.parametrize("text", ["2021-03-14 02:30", "2021-11-07 01:30", " 2021-03-14 02:00:00 "])
def test_gap_and_fold_are_no_match(h, text):
    with pytest.raises(KeyError) as e:
        h.parse_ts(text, NY)
    assert key_error(e) == f'invalid datetime label "{text}"'
    # The same wall clocks are unique instants in a zone without the change.
    assert h.parse_ts(text, "UTC") == pd_wall(text.strip())


@pytest.mark.parametrize("text, shown", [
    ("abc", '"abc"'), ("", '""'), (" 2021-13-01 ", '" 2021-13-01 "'), ("2021-02-30", '"2021-02-30"'),
    ('say "hi"\t', r'"say \"hi\"\t"'), ("2021-01-04 25:00", '"2021-01-04 25:00"'), ("\x1b", r'"\u{1b}"'),
    ("2021-01-04 09:30 +08:00 x", '"2021-01-04 09:30 +08:00 x"'),
])
def test_unreadable_text_is_a_key_error_quoting_the_text(h, text, shown):
    with pytest.raises(KeyError) as e:
        h.parse_ts(text)
    assert key_error(e) == f"invalid datetime label {shown}"


def test_a_text_with_lone_surrogates_is_unreadable(h):
    with pytest.raises(KeyError, match="invalid datetime label"):
        h.parse_ts("2021\udc80")


@pytest.mark.parametrize("tz", [None, "UTC", NY, "Asia/Kolkata"])
def test_time_of_day_takes_todays_date_in_the_zone(h, tz):
    def expected():
        today = dt.datetime.now(zoneinfo.ZoneInfo(tz or "UTC")).date()
        return pd_wall(f"{today} 09:30", tz)
    before = expected()
    got = h.parse_ts("09:30", tz)
    assert got in (before, expected())  # the date may turn over between the two reads
    assert h.parse_ts("09:30:07", tz) - got in (7 * 10**9, 7 * 10**9 - 86400 * 10**9, 7 * 10**9 + 86400 * 10**9)


@pytest.mark.parametrize("text, tz", [
    ("2262-04-11 23:47:16.854775808", None), ("2262-04-11 16:00", "-08:00"), ("2262-04-12 08:00", NY),
    ("1677-09-21 00:12:43.145224191", None), ("1677-09-21 08:12", "+08:00"), ("1677-09-20", NY),
    ("3000-01-01T00:00:00Z", NY), ("9999-12-31 23:59:59", "+05:30"), ("2300-01-01", "Asia/Tokyo"),
    ("1677-09-21 00:12:43.145224192", None),  # exactly the NaT value
])
def test_instants_outside_the_range_are_refused(h, text, tz):
    # A text beyond the datetime64[ns] range is no label: never a wrapped instant or NaT.
    with pytest.raises(KeyError) as e:
        h.parse_ts(text, tz)
    assert e.value.args[0] == f'invalid datetime label "{text}"'


@pytest.mark.parametrize("text, ns", [
    ("2262-04-11 23:47:16.854775807", MAX), ("1677-09-21 00:12:43.145224193", NAT + 1),
    ("2262-04-11T23:47:16.854775807+00:00", MAX),
])
def test_the_ends_of_the_range_are_instants(h, text, ns):
    assert h.parse_ts(text) == ns


def test_none_nat_and_na_are_refused(h):
    with pytest.raises(ValueError) as e:
        h.parse_ts(None)
    assert str(e.value) == NONE_MSG
    for nat in (NAT, np.int64(NAT), np.datetime64("NaT"), np.datetime64("NaT", "s"), np.array(["NaT"], "M8[ns]")):
        with pytest.raises(ValueError) as e:
            h.parse_ts(nat, NY)
        assert str(e.value) == NAT_MSG
    with pytest.raises(KeyError) as e:
        h.parse_ts(tn.NA)
    assert key_error(e) == TYPE_MSG


def test_pandas_nat_is_refused_through_its_isoformat(h):
    with pytest.raises(ValueError) as e:
        h.parse_ts(pd.NaT)
    assert str(e.value) == '"NaT" is not a valid timestamp; a missing instant is tarvo.NA'


@pytest.mark.parametrize("value, tz, expected", [
    (dt.date(2021, 1, 4), "Asia/Tokyo", pd_wall("2021-01-04", "Asia/Tokyo")),
    (dt.date(2021, 1, 4), None, pd_wall("2021-01-04")),
    (dt.datetime(2021, 1, 4, 9, 30, 0, 123456), NY, pd_wall("2021-01-04 09:30:00.123456", NY)),
    (dt.datetime(2021, 1, 4, 9, 30, tzinfo=dt.timezone(dt.timedelta(hours=8))), NY,
     pd.Timestamp("2021-01-04T09:30+08:00").value),
    (dt.datetime(2021, 7, 4, 9, 30, tzinfo=zoneinfo.ZoneInfo(NY)), "Asia/Tokyo", pd_wall("2021-07-04 09:30", NY)),
    (pd.Timestamp("2021-01-04 09:30:00.000000007"), NY, pd_wall("2021-01-04 09:30:00.000000007", NY)),
    (pd.Timestamp("2021-01-04 09:30:00.000000007", tz="Asia/Tokyo"), NY,
     pd.Timestamp("2021-01-04 09:30:00.000000007", tz="Asia/Tokyo").value),
])
def test_dates_and_datetimes_read_through_isoformat(h, value, tz, expected):
    assert h.parse_ts(value, tz) == expected


def test_datetime_gap_and_out_of_range(h):
    with pytest.raises(ValueError) as e:
        h.parse_ts(dt.datetime(2021, 3, 14, 2, 30), NY)
    assert str(e.value) == '"2021-03-14T02:30:00" is not a valid timestamp; a missing instant is tarvo.NA'
    with pytest.raises(ValueError) as e:
        h.parse_ts(dt.date(3000, 1, 1))
    assert str(e.value) == '"3000-01-01" is not a valid timestamp; a missing instant is tarvo.NA'


def test_isoformat_of_subclasses_is_called_and_checked(h):
    class Shifted(dt.datetime):
        def isoformat(self):
            return "2021-01-04 10:00"

    class Broken(dt.date):
        def isoformat(self):
            raise RuntimeError("no text")

    class NotText(dt.date):
        def isoformat(self):
            return 5

    assert h.parse_ts(Shifted(2000, 1, 1)) == pd_wall("2021-01-04 10:00")
    with pytest.raises(RuntimeError, match="no text"):
        h.parse_ts(Broken(2021, 1, 4))
    with pytest.raises(TypeError, match="expected str"):
        h.parse_ts(NotText(2021, 1, 4))


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class BadIndex:
    def __index__(self):
        raise RuntimeError("no")


@pytest.mark.parametrize("value, expected", [
    (-1, -1), (0, 0), (True, 1), (False, 0), (np.int64(7), 7), (np.int32(-7), -7), (np.uint8(200), 200),
    (MAX, MAX), (NAT + 1, NAT + 1), (Index(12), 12),
])
def test_integers_are_epoch_nanoseconds_whatever_the_zone(h, value, expected):
    assert h.parse_ts(value, NY) == expected


@pytest.mark.parametrize("value", [
    1.5, np.float64(1.0), 2**70, -(2**63) - 1, dt.timedelta(1), np.timedelta64(1, "D"), [1], object(), b"2021-01-04",
    BadIndex(), Index(2**64), np.array([1.0]),
])
def test_other_types_are_key_errors(h, value):
    with pytest.raises(KeyError) as e:
        h.parse_ts(value)
    assert key_error(e) == TYPE_MSG


UNITS = ["Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns", "ps", "fs", "as"]


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("count", [0, 1, -1, 37, -1001])
def test_numpy_datetime64_of_every_unit_is_its_instant(h, unit, count):
    for v in (np.datetime64(count, unit), np.datetime64(count, f"5{unit}")):
        if unit in "YMW" and not -106_000 < v.astype("M8[D]").astype("int64").item() < 106_000:
            continue  # beyond the range: NumPy's own cast wraps (below)
        want = v.astype("datetime64[ns]").astype("int64").item()
        assert h.parse_ts(v, NY) == want
        assert h.parse_ts(np.array([v]), NY) == want


@pytest.mark.parametrize("value", [
    np.datetime64("3000-01-01"), np.datetime64("1500-01-01T00:00:00", "s"), np.datetime64(300, "Y"),
    np.datetime64(-5000, "M"), np.datetime64(2**62, "W"), np.datetime64(2**40, "h"),
    np.datetime64(-(2**63) // 1000, "us"),  # exactly the NaT value once in nanoseconds
])
def test_numpy_datetime64_outside_the_range_is_refused_not_wrapped(h, value):
    # NumPy's own cast wraps these silently.
    with pytest.raises(ValueError, match=r"is outside the datetime64\[ns\] range"):
        h.parse_ts(value)


def test_numpy_arrays_of_other_sizes_fail_in_item(h):
    with pytest.raises(ValueError, match="size 1"):
        h.parse_ts(np.array(["2021-01-04", "2021-01-05"], "M8[D]"))
    assert h.parse_ts(np.array("2021-01-04", "M8[s]")) == pd_wall("2021-01-04")


def test_other_objects_of_kind_m_go_through_astype(h):
    assert h.parse_ts(pd.Series(pd.to_datetime(["2021-01-04 09:30"]))) == pd_wall("2021-01-04 09:30")
    # pandas' own refusal of the cast passes through unchanged.
    with pytest.raises(TypeError, match="timezone-aware"):
        h.parse_ts(pd.Series(pd.to_datetime(["2021-01-04 09:30"]).tz_localize("Asia/Tokyo")))

    class Fake:
        class dtype:
            kind = "M"

        def astype(self, to):
            raise RuntimeError(f"astype {to}")

    with pytest.raises(RuntimeError, match=r"astype datetime64\[ns\]"):
        h.parse_ts(Fake())

    class WrongKind:
        class dtype:
            kind = b"M"

    with pytest.raises(KeyError):
        h.parse_ts(WrongKind())


def test_a_timestamp_gives_its_instant_whatever_either_zone(h):
    t = h.timestamp_type()("2021-01-04 09:30", tz="Asia/Tokyo")
    for tz in (None, NY, "+08:00"):
        assert h.parse_ts(t, tz) == t.value == pd_wall("2021-01-04 09:30", "Asia/Tokyo")


@pytest.mark.parametrize("label, kind, tz, expected", [
    ("2021-01-04 09:30", "datetime", NY, pd_wall("2021-01-04 09:30", NY)),
    ("2021-01-04 09:30", "datetime", None, pd_wall("2021-01-04 09:30")),
    (5, "datetime", NY, 5),
    (" a b", "str", None, " a b"),
    ("", "str", None, ""),
    ("ünï", "str", None, "ünï"),
    (5, "int64", None, 5),
    (-3, "range", None, -3),
    ("2021-01-04", "int64", None, pd_wall("2021-01-04")),
    ("2021-01-04 09:30", "range", NY, pd_wall("2021-01-04 09:30")),  # read as UTC whatever the zone
    (np.int64(9), "range", None, 9),
])
def test_parse_label_by_index_kind(h, label, kind, tz, expected):
    got = h.parse_label(label, kind, tz)
    assert type(got) is type(expected) and got == expected


def test_parse_label_timestamps_match_by_instant(h):
    t = h.timestamp_type()("2021-01-04 09:30", tz="Asia/Tokyo")
    assert h.parse_label(t, "datetime", NY) == h.parse_label(t, "int64") == t.value


@pytest.mark.parametrize("label, kind, exc, msg", [
    (5, "str", KeyError, "label must be a string for a string index"),
    (tn.NA, "str", KeyError, "label must be a string for a string index"),
    (None, "str", KeyError, "label must be a string for a string index"),
    ("abc", "range", KeyError, 'invalid datetime label "abc"'),
    ("2021-03-14 02:30", "datetime", KeyError, 'invalid datetime label "2021-03-14 02:30"'),
    (1.5, "int64", KeyError, TYPE_MSG),
    (None, "datetime", ValueError, NONE_MSG),
    (NAT, "int64", ValueError, NAT_MSG),
])
def test_parse_label_errors(h, label, kind, exc, msg):
    with pytest.raises(exc) as e:
        h.parse_label(label, kind, NY if kind == "datetime" else None)
    assert (key_error(e) if exc is KeyError else str(e.value)) == msg
