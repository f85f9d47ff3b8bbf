"""Timestamp construction, zones, text forms and conversions, side by side with
pandas.Timestamp and the standard library where they agree; each place where
tarvo differs on purpose says so."""
import datetime as dt
import inspect
import time
import zoneinfo

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

T = tn.Timestamp
NAT = -(2**63)
MAX = 2**63 - 1
NY = "America/New_York"
TZ_MSG = "tz must be a timezone string (IANA name, '+08:00', 'UTC'), a zoneinfo.ZoneInfo, or a tzinfo"


def wall(text, tz=None):
    """The instant of a wall clock read in `tz` (UTC when naive), as pandas reads it."""
    ts = pd.Timestamp(text)
    return (ts.tz_localize(tz) if tz else ts).value


def parts(t):
    return t.value, t.tz


# ---- construction -------------------------------------------------------------------------

@pytest.mark.parametrize("value, tz, expected", [
    # integers are epoch nanoseconds; tz only says where they are shown
    (0, None, (0, None)),
    (-1, NY, (-1, NY)),
    (MAX, "UTC", (MAX, "UTC")),
    (np.int64(5), "+08:00", (5, "+08:00")),
    (True, None, (1, None)),
    # wall-clock texts are read in tz, naive when tz is absent
    ("2021-01-04 09:30", None, (wall("2021-01-04 09:30"), None)),
    ("2021-01-04 09:30", NY, (wall("2021-01-04 09:30", NY), NY)),
    ("2021/01/04 09:30:00.25", "Asia/Tokyo", (wall("2021-01-04 09:30:00.25", "Asia/Tokyo"), "Asia/Tokyo")),
    ("  2021-01-04  ", "-03:30", (wall("2021-01-04", "-03:30"), "-03:30")),
    ("2021-07-01", "utc", (wall("2021-07-01"), "UTC")),
    ("2021-07-01", "+00:00", (wall("2021-07-01"), "UTC")),  # a zero offset is UTC
    # a text with its own offset keeps its instant; without tz it is shown at that offset
    ("2021-01-04T09:30:00+08:00", None, (wall("2021-01-04 01:30"), "+08:00")),
    ("2021-01-04 09:30:00-0330", None, (wall("2021-01-04 13:00"), "-03:30")),
    ("2021-01-04T09:30:00+08:00", "UTC", (wall("2021-01-04 01:30"), "UTC")),
    ("2021-01-04T09:30:00Z", None, (wall("2021-01-04 09:30"), "UTC")),
    ("2021-01-04 09:30:00+00:00", None, (wall("2021-01-04 09:30"), "UTC")),
    # datetimes: naive read in tz, aware by their offset; the value's own zone is never carried over
    (dt.datetime(2021, 1, 4, 9, 30, 0, 250), NY, (wall("2021-01-04 09:30:00.000250", NY), NY)),
    (dt.datetime(2021, 1, 4, 9, 30, tzinfo=zoneinfo.ZoneInfo("Asia/Tokyo")), None, (wall("2021-01-04 00:30"), None)),
    (dt.datetime(2021, 1, 4, 9, 30, tzinfo=dt.timezone.utc), NY, (wall("2021-01-04 09:30"), NY)),
    (dt.date(2021, 1, 4), "Asia/Tokyo", (wall("2021-01-04", "Asia/Tokyo"), "Asia/Tokyo")),
    (pd.Timestamp("2021-01-04 09:30:00.000000001"), None, (wall("2021-01-04 09:30:00.000000001"), None)),
    # zones given as objects
    ("2021-01-04 09:30", zoneinfo.ZoneInfo("Europe/Berlin"), (wall("2021-01-04 09:30", "Europe/Berlin"),
                                                              "Europe/Berlin")),
    ("2021-01-04 09:30", dt.timezone(dt.timedelta(hours=8)), (wall("2021-01-04 01:30"), "+08:00")),
    ("2021-01-04 09:30", dt.timezone.utc, (wall("2021-01-04 09:30"), "UTC")),
    # NumPy datetime64 of any unit is an instant
    (np.datetime64("2021-01-04"), NY, (wall("2021-01-04"), NY)),
    (np.datetime64("2021-01-04T09:30:00.123", "ms"), None, (wall("2021-01-04 09:30:00.123"), None)),
    (np.datetime64(7, "ns"), None, (7, None)),
    (np.datetime64(3, "W"), None, (wall("1970-01-22"), None)),
])
def test_construction(value, tz, expected):
    assert parts(T(value, tz)) == expected
    assert parts(T(value=value, tz=tz)) == expected


@pytest.mark.parametrize("text", ["2021-01-04 09:30", "2021-06-30 23:59:59.999999999", "1969-07-20 20:17:40"])
@pytest.mark.parametrize("tz", [None, "UTC", NY, "Asia/Kolkata", "Australia/Lord_Howe", "+05:45"])
def test_wall_texts_agree_with_pandas(text, tz):
    p = pd.Timestamp(text, tz=tz)
    assert T(text, tz).value == p.value
    assert T(text, tz).isoformat() == p.isoformat()


def test_another_timestamp_keeps_the_instant_not_the_zone():
    a = T("2021-01-04 09:30", tz=NY)
    assert parts(T(a)) == (a.value, None)
    assert parts(T(a, "Asia/Tokyo")) == (a.value, "Asia/Tokyo")
    assert repr(T(a, "Asia/Tokyo")) == "Timestamp('2021-01-04 23:30:00', tz='Asia/Tokyo')"


@pytest.mark.parametrize("value, tz, exc, msg", [
    (None, None, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    (None, NY, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    (NAT, None, ValueError, "NaT (i64::MIN) is not a valid timestamp; a missing instant is tarvo.NA"),
    (np.datetime64("NaT"), None, ValueError, "NaT (i64::MIN) is not a valid timestamp; a missing instant is tarvo.NA"),
    (pd.NaT, None, ValueError, '"NaT" is not a valid timestamp; a missing instant is tarvo.NA'),
    ("nope", None, KeyError, 'invalid datetime label "nope"'),
    ("2021-03-14 02:30", NY, KeyError, 'invalid datetime label "2021-03-14 02:30"'),  # gap
    ("2021-11-07 01:30", NY, KeyError, 'invalid datetime label "2021-11-07 01:30"'),  # fold
    (1.5, None, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    (tn.NA, None, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    (2**64, None, KeyError, "label must be a datetime string, integer, or numpy datetime64"),
    # Texts beyond the datetime64[ns] range are no labels; only NumPy values of coarse units
    # have a message of their own.
    ("2262-04-12", None, KeyError, 'invalid datetime label "2262-04-12"'),
    ("3000-01-01T00:00:00+01:00", None, KeyError, 'invalid datetime label "3000-01-01T00:00:00+01:00"'),
    (dt.date(2300, 1, 1), None, ValueError, '"2300-01-01" is not a valid timestamp; a missing instant is tarvo.NA'),
    (np.datetime64("2500-01-01"), None, ValueError, '"2500-01-01" is outside the datetime64[ns] range'),
    ("2021-01-04", "", ValueError, 'empty timezone — pass an IANA name, an offset like "+08:00", or "UTC"'),
    ("2021-01-04", "Mars/Olympus", ValueError, 'unknown timezone "Mars/Olympus"'),
    ("2021-01-04", "+25:00", ValueError, 'unknown timezone "+25:00"'),
    ("2021-01-04", 8, TypeError, TZ_MSG),
])
def test_construction_errors(value, tz, exc, msg):
    with pytest.raises(exc) as e:
        T(value, tz)
    assert (e.value.args[0] if exc is KeyError else str(e.value)) == msg


@pytest.mark.parametrize("call, msg", [
    (lambda: T(), "Timestamp() missing required argument 'value' (pos 1)"),
    (lambda: T(1, None, 3), "Timestamp() takes at most 2 arguments (3 given)"),
    (lambda: T(1, zone="UTC"), "Timestamp() got an unexpected keyword argument 'zone'"),
    (lambda: T(1, value=2), "Timestamp() got multiple values for argument 'value'"),
])
def test_constructor_argument_errors(call, msg):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == msg


def test_now_and_today():
    for make in (T.now, T.today):
        before = time.time_ns()
        t = make()
        after = time.time_ns()
        assert before <= t.value <= after and t.tz is None
        aware = make(tz="Asia/Tokyo")
        assert aware.tz == "Asia/Tokyo" and before <= aware.value <= time.time_ns()
        assert make(None).tz is None
        assert make(tz=zoneinfo.ZoneInfo(NY)).tz == NY
        with pytest.raises(TypeError) as e:
            make(tz=1.5)
        assert str(e.value) == TZ_MSG


# ---- zone arguments -------------------------------------------------------------------------

class Frozen(dt.tzinfo):
    """A tzinfo with a fixed answer for utcoffset(None)."""

    def __init__(self, off):
        self.off = off

    def utcoffset(self, d):
        return self.off


class Secs:
    def __init__(self, s):
        self.s = s

    def total_seconds(self):
        return self.s


class Keyed:
    key = "Asia/Tokyo"


class BadKey(dt.tzinfo):
    key = 5

    def utcoffset(self, d):
        return dt.timedelta(hours=2)


@pytest.mark.parametrize("tz, name", [
    ("UTC", "UTC"), ("utc", "UTC"), ("Z", "UTC"), (" Europe/Berlin ", "Europe/Berlin"), ("+8", "+08:00"),
    ("-0330", "-03:30"), ("+00:00", "UTC"), ("US/Eastern", "US/Eastern"),
    (zoneinfo.ZoneInfo("Asia/Tokyo"), "Asia/Tokyo"), (Keyed(), "Asia/Tokyo"),
    (dt.timezone.utc, "UTC"), (dt.timezone(dt.timedelta(hours=5, minutes=30)), "+05:30"),
    (dt.timezone(dt.timedelta(seconds=-1.5)), "-00:00"),  # truncated toward zero: one second west
    (dt.timezone(dt.timedelta(hours=-23, minutes=-59)), "-23:59"),
    (BadKey(), "+02:00"),  # a key that is no str is ignored
    (Frozen(dt.timedelta(0)), "UTC"),
    (Frozen(Secs(3600.9)), "+01:00"),
])
def test_zone_arguments(tz, name):
    t = T(0, tz)
    assert t.tz == name == t.tzname()


def test_a_fractional_offset_is_truncated_toward_zero():
    t = T(0, dt.timezone(dt.timedelta(seconds=-1.5)))
    assert t.utcoffset() == dt.timedelta(seconds=-1)
    # The offset's seconds are written, so the text reads back to the instant.
    assert t.isoformat() == "1969-12-31T23:59:59-00:00:01"
    assert dt.datetime.fromisoformat(t.isoformat()).timestamp() == 0


@pytest.mark.parametrize("tz", [
    None, 5, 1.5, object(), Frozen(None), Frozen(5), Frozen(Secs("x")), Frozen(Secs(float("nan"))),
    Frozen(Secs(float("inf"))), Frozen(Secs(86400.0)), Frozen(Secs(-1e12)), b"UTC", ["UTC"],
])
def test_unusable_zone_arguments(tz):
    calls = [lambda: T(0, "UTC").tz_convert(tz), lambda: T(0).tz_localize(tz)]
    if tz is not None:  # tz=None is simply absent for these
        calls += [lambda: T(0, tz), lambda: T.now(tz)]
    for call in calls:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == TZ_MSG


def test_a_raising_utcoffset_is_a_type_error():
    class Raises(dt.tzinfo):
        def utcoffset(self, d):
            raise RuntimeError("boom")

    with pytest.raises(TypeError) as e:
        T(0, Raises())
    assert str(e.value) == TZ_MSG


# ---- zone members -----------------------------------------------------------------------------

ZONES = ["UTC", NY, "Europe/London", "Europe/Dublin", "Australia/Sydney", "Australia/Lord_Howe", "Asia/Kolkata",
         "America/Sao_Paulo", "Africa/Casablanca", "Pacific/Apia", "America/St_Johns", "Asia/Tehran"]
INSTANTS = [wall(t) for t in ["2021-01-15 12:00", "2021-04-01 06:00", "2021-04-20 12:00", "2021-07-15 12:00", "2021-10-31 01:30",
                              "2021-12-31 23:00", "1995-06-01", "2038-07-01", "1970-01-01"]]


@pytest.mark.parametrize("zone", ZONES)
def test_utcoffset_and_dst_match_zoneinfo(zone):
    zi = zoneinfo.ZoneInfo(zone)
    for ns in INSTANTS:
        t = T(ns, zone)
        d = dt.datetime.fromtimestamp(ns // 10**9, zi)
        assert t.utcoffset() == d.utcoffset(), (zone, ns)
        assert t.dst() == d.dst(), (zone, ns)


def test_zone_members_of_naive_and_aware():
    n = T("2021-07-04 09:30")
    assert (n.tz, n.tzname(), n.tzinfo, n.utcoffset(), n.dst()) == (None, None, None, None, None)
    u = T("2021-07-04 09:30", "UTC")
    assert (u.tz, u.tzinfo, u.utcoffset(), u.dst()) == ("UTC", dt.timezone.utc, dt.timedelta(0), dt.timedelta(0))
    f = T(0, "+05:30")
    assert f.tzinfo == dt.timezone(dt.timedelta(seconds=19800)) and f.dst() == dt.timedelta(0)
    ny = T("2021-07-04 09:30", NY)
    assert ny.tzinfo == zoneinfo.ZoneInfo(NY) and ny.dst() == dt.timedelta(hours=1)
    assert T("2021-01-04 09:30", NY).dst() == dt.timedelta(0)
    for month in ("01", "07"):
        assert T(f"2021-{month}-04 09:30", "Australia/Sydney").dst() == (
            dt.timedelta(hours=1) if month == "01" else dt.timedelta(0))
    assert T("2021-01-04", "Australia/Sydney").utcoffset() == dt.timedelta(hours=11)
    # pandas names the abbreviation; tarvo names the zone.
    assert ny.tzname() == NY and pd.Timestamp("2021-07-04 09:30", tz=NY).tzname() == "EDT"


def test_tz_localize():
    t = T("2021-01-04 09:30:00.123456789")
    local = t.tz_localize(NY)
    assert parts(local) == (wall("2021-01-04 09:30:00.123456789", NY), NY)
    assert local.value == pd.Timestamp("2021-01-04 09:30:00.123456789").tz_localize(NY).value
    assert parts(T(-1).tz_localize("+01:00")) == (-1 - 3600 * 10**9, "+01:00")
    for text in ("2021-03-14 02:30", "2021-11-07 01:30"):
        with pytest.raises(ValueError) as e:
            T(text).tz_localize(NY)
        assert str(e.value) == "wall-clock does not exist in America/New_York (or is DST-ambiguous)"
    with pytest.raises(TypeError) as e:
        local.tz_localize("UTC")
    assert str(e.value) == "Timestamp is already tz-aware (America/New_York); use tz_convert"
    with pytest.raises(TypeError) as e:
        t.tz_localize(None)
    assert str(e.value) == TZ_MSG
    with pytest.raises(ValueError, match="unknown timezone"):
        t.tz_localize("Nowhere")
    with pytest.raises(OverflowError):  # the wall clock kept, the instant beyond the range
        T(MAX).tz_localize("-01:00")
    with pytest.raises(OverflowError):
        T(MAX).tz_localize(NY)
    assert T(NAT + 1).tz_localize(NY).value > NAT + 1


def test_tz_convert_and_astimezone():
    t = T("2021-01-04 09:30", NY)
    for conv in (t.tz_convert, t.astimezone):
        c = conv("Asia/Tokyo")
        assert parts(c) == (t.value, "Asia/Tokyo") and str(c) == "2021-01-04 23:30:00"
        assert conv(tz=dt.timezone.utc).tz == "UTC"
        with pytest.raises(TypeError) as e:
            conv(None)
        assert str(e.value) == TZ_MSG
    naive = T(0)
    for conv in (naive.tz_convert, naive.astimezone):
        # the naive test comes before the argument is read
        with pytest.raises(TypeError) as e:
            conv("Not/AZone")
        assert str(e.value) == "cannot tz_convert a tz-naive Timestamp; use tz_localize to anchor it first"


# ---- text forms ------------------------------------------------------------------------------

@pytest.mark.parametrize("value, tz, rep, s, iso", [
    (wall("2021-01-04 09:30"), None, "Timestamp('2021-01-04 09:30:00')", "2021-01-04 09:30:00",
     "2021-01-04T09:30:00"),
    (wall("2021-01-04 09:30", NY), NY, "Timestamp('2021-01-04 09:30:00', tz='America/New_York')",
     "2021-01-04 09:30:00", "2021-01-04T09:30:00-05:00"),
    (wall("2021-01-04 09:30", "UTC"), "UTC", "Timestamp('2021-01-04 09:30:00', tz='UTC')", "2021-01-04 09:30:00",
     "2021-01-04T09:30:00+00:00"),
    (1_500_000, None, "Timestamp('1970-01-01 00:00:00.001500')", "1970-01-01 00:00:00.001500",
     "1970-01-01T00:00:00.001500"),
    (1_000_000, None, "Timestamp('1970-01-01 00:00:00.001')", "1970-01-01 00:00:00.001", "1970-01-01T00:00:00.001000"),
    (1, "+05:30", "Timestamp('1970-01-01 05:30:00.000000001', tz='+05:30')", "1970-01-01 05:30:00.000000001",
     "1970-01-01T05:30:00.000000001+05:30"),
    (-1, None, "Timestamp('1969-12-31 23:59:59.999999999')", "1969-12-31 23:59:59.999999999",
     "1969-12-31T23:59:59.999999999"),
    (MAX, "-09:30", "Timestamp('2262-04-11 14:17:16.854775807', tz='-09:30')", "2262-04-11 14:17:16.854775807",
     "2262-04-11T14:17:16.854775807-09:30"),
])
def test_text_forms(value, tz, rep, s, iso):
    t = T(value, tz)
    assert (repr(t), str(t), t.isoformat()) == (rep, s, iso)
    # pandas writes the same ISO text; its repr and str add the offset and keep six digits for milliseconds.
    assert pd.Timestamp(value, tz=tz).isoformat() == iso


PATTERNS = ["%Y-%m-%d %H:%M:%S", "%a %A %b %B %d %e", "%j %U %W %V %G %u %w", "%I:%M %p", "%y %C %%", "%D %T %F %R",
            "week %V of %G", "%H%M", "plain text", ""]


@pytest.mark.parametrize("pattern", PATTERNS)
@pytest.mark.parametrize("value, tz", [(wall("2021-01-03 21:05:09"), NY), (wall("2020-12-31 12:00"), None),
                                       (-1, "Asia/Kolkata"), (wall("2024-02-29 00:00"), "UTC")])
def test_strftime_agrees_with_pandas(pattern, value, tz):
    assert T(value, tz).strftime(pattern) == pd.Timestamp(value, tz=tz).strftime(pattern)


def test_strftime_differences_and_errors():
    t = T("2021-01-04 09:30:00.123456789", NY)
    # %f writes all nine digits (pandas and datetime write microseconds); %z and %Z have no offset to
    # write from a wall clock and are refused, where pandas writes the offset.
    assert t.strftime("%f") == "123456789"
    for bad in ("%z", "%Z", "%Q", "%", "%-", "%:y"):
        with pytest.raises(ValueError) as e:
            t.strftime(bad)
        assert str(e.value) == "invalid strftime format string"
    with pytest.raises(TypeError) as e:
        t.strftime(5)
    assert str(e.value) == "argument 'fmt': expected str, got int"


# ---- conversions -------------------------------------------------------------------------------

def test_value_unit_and_as_unit():
    t = T(123, NY)
    assert (t.value, t.unit) == (123, "ns")
    same = t.as_unit("ns")
    assert same is not t and parts(same) == parts(t)
    for unit in ("us", "s", "NS", ""):
        with pytest.raises(ValueError) as e:
            t.as_unit(unit)
        assert str(e.value) == "tarvo Timestamps are ns-resolution; only as_unit('ns') is supported"
    with pytest.raises(TypeError, match="argument 'unit'"):
        t.as_unit(None)


@pytest.mark.parametrize("value", [0, 1, -1, 1_609_770_600_123_456_789, MAX, NAT + 1])
def test_timestamp_float(value):
    assert T(value).timestamp() == T(value, NY).timestamp() == value / 1e9
    # pandas rounds to whole microseconds first; the two agree on such values.
    us = value // 1000 * 1000
    if abs(us) < 2**62:
        assert T(us, NY).timestamp() == pd.Timestamp(us, tz=NY).timestamp()


def test_to_pydatetime_is_the_naive_wall_clock():
    t = T("2021-01-04 09:30:15.123456789", NY)
    d = t.to_pydatetime()
    assert d == dt.datetime(2021, 1, 4, 9, 30, 15, 123456) and d.tzinfo is None
    # pandas keeps the zone; tarvo hands back the wall clock alone.
    assert pd.Timestamp("2021-01-04 09:30:15.123456", tz=NY).to_pydatetime().replace(tzinfo=None) == d
    assert T(-1).to_pydatetime() == dt.datetime(1969, 12, 31, 23, 59, 59, 999999)


def test_to_numpy_and_to_datetime64():
    t = T("2021-01-04 09:30:00.000000001", NY)
    for v in (t.to_numpy(), t.to_datetime64()):
        assert type(v) is np.datetime64 and v.dtype == np.dtype("M8[ns]")
        assert v.astype("int64") == t.value
        assert v == pd.Timestamp(t.value).to_datetime64()


@pytest.mark.parametrize("value, expected", [(5, 5), (-1, -2), (0, 0), (-2, -2), (MAX, MAX), (NAT + 1, NAT + 1)])
def test_hash_is_the_instant(value, expected):
    assert hash(T(value)) == hash(T(value, NY)) == expected
    # pandas hashes like datetime.datetime; tarvo's equal instants hash alike whatever their zones.


def test_timestamps_are_immutable_and_not_subclassable():
    t = T(0)
    with pytest.raises(AttributeError):
        t.value = 5
    with pytest.raises(AttributeError):
        t.extra = 1
    with pytest.raises(TypeError):
        type("Sub", (T,), {})


def test_a_nat_label_shows_nat_and_reads_as_an_instant(hostext):
    t = hostext.label("datetime", [NAT], 0, tz=NY)
    assert repr(t) == "Timestamp('NaT', tz='America/New_York')" and str(t) == "NaT"
    assert t.value == NAT and t.year == 1677
    naive = hostext.label("datetime", [NAT], 0)
    assert repr(naive) == "Timestamp('NaT')"
    assert hash(naive) == NAT


# ---- signatures and docstrings -----------------------------------------------------------------

SIGNATURES = {
    "to_numpy": "($self)", "weekday": "($self)", "isoweekday": "($self)", "isocalendar": "($self)",
    "day_name": "($self)", "month_name": "($self)", "date": "($self)", "time": "($self)",
    "replace": "($self, year=None, month=None, day=None, hour=None, minute=None, second=None)",
    "floor": "($self, freq)", "ceil": "($self, freq)", "round": "($self, freq)", "normalize": "($self)",
    "tz_localize": "($self, tz)", "tz_convert": "($self, tz)", "astimezone": "($self, tz)", "utcoffset": "($self)",
    "tzname": "($self)", "dst": "($self)", "timestamp": "($self)", "to_datetime64": "($self)",
    "isoformat": "($self)", "as_unit": "($self, unit)", "now": "(tz=None)", "today": "(tz=None)",
    "strftime": "($self, fmt)", "to_pydatetime": "($self)",
}


@pytest.mark.parametrize("name, sig", sorted(SIGNATURES.items()))
def test_method_signatures(name, sig):
    m = getattr(T, name)
    assert m.__text_signature__ == sig
    inspect.signature(m)
    assert m.__doc__ and "\n--\n" not in m.__doc__  # the signature line is read off into __text_signature__


def test_class_signature_and_selected_docstrings():
    assert str(inspect.signature(T)) == "(value, tz=None)"
    assert T.__doc__.startswith("``tarvo.Timestamp(value, tz=None)`` — a typed datetime label")
    docs = {
        "value": "The absolute instant as UTC epoch nanoseconds.",
        "unit": 'The storage resolution, always `"ns"` (pandas `Timestamp.unit`).',
        "tz": 'The timezone name (`"UTC"` / `"+08:00"` / IANA), or `None` if naive (unanchored) — UTC-anchored and '
              "naive are distinct states (F13).",
        "as_unit": "tarvo Timestamps are ns-resolution only: `as_unit('ns')` is the identity, any other unit raises "
                   "(no silent precision change).",
        "today": "Alias of `now` (pandas `Timestamp.today`).",
        "to_pydatetime": "As a Python `datetime.datetime` (wall-clock in this Timestamp's tz, at microsecond "
                         "precision — `datetime`'s maximum; sub-µs ns are truncated).",
        "week": "ISO week number, 1..=53 (pandas `Timestamp.week`).",
        "round": "Round to the nearest frequency boundary, ties to even (pandas `round`).",
        "nanosecond": "Nanosecond component, 0..=999 (pandas `Timestamp.nanosecond`).",
    }
    for name, doc in docs.items():
        assert getattr(T, name).__doc__ == doc, name
