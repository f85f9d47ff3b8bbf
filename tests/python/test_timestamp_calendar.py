"""Timestamp calendar fields, replace and rounding, side by side with
pandas.Timestamp; each place where tarvo differs on purpose says so."""
import datetime as dt

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

T = tn.Timestamp
NAT = -(2**63)
MAX = 2**63 - 1
NY = "America/New_York"
LONG_FREQ = "invalid frequency {} (use D/h/min/s/ms/us/ns with an optional multiple)"
OVERFLOW = "Timestamp arithmetic overflows the representable datetime64[ns] range"


def wall(text, tz=None):
    ts = pd.Timestamp(text)
    return (ts.tz_localize(tz) if tz else ts).value


# ---- calendar fields -----------------------------------------------------------------------

SPECIAL = ["2021-01-04 09:30", "2021-01-03", "2020-02-29 23:59:59.999999999", "2100-02-28", "2021-03-31",
           "2021-04-01", "2020-12-31", "2021-01-01", "2024-12-30", "2027-01-01", "1969-12-31 23:59:59.999999999",
           "1677-09-22", "2262-04-10", "2021-06-15 12:34:56.789012345", "2015-12-31 23:00"]
RANDOM = [int(v) for v in np.random.default_rng(7).integers(NAT + 2 * 86400 * 10**9, MAX - 2 * 86400 * 10**9, 60)]
VALUES = [wall(s) for s in SPECIAL] + RANDOM
ZONES = [None, "UTC", NY, "Asia/Tokyo", "Asia/Kolkata", "Australia/Sydney", "+05:45", "-09:30", "Pacific/Kiritimati"]


def fields_tn(t):
    return dict(
        year=t.year, month=t.month, day=t.day, hour=t.hour, minute=t.minute, second=t.second,
        microsecond=t.microsecond, nanosecond=t.nanosecond, quarter=t.quarter, dayofweek=t.dayofweek,
        day_of_week=t.day_of_week, weekday=t.weekday(), isoweekday=t.isoweekday(), dayofyear=t.dayofyear,
        day_of_year=t.day_of_year, week=t.week, weekofyear=t.weekofyear, isocalendar=t.isocalendar(),
        days_in_month=t.days_in_month, daysinmonth=t.daysinmonth, is_month_start=t.is_month_start,
        is_month_end=t.is_month_end, is_quarter_start=t.is_quarter_start, is_quarter_end=t.is_quarter_end,
        is_year_start=t.is_year_start, is_year_end=t.is_year_end, is_leap_year=t.is_leap_year,
        day_name=t.day_name(), month_name=t.month_name(), date=t.date(), time=t.time())


def fields_pd(p):
    iso = tuple(p.isocalendar())
    return dict(
        year=p.year, month=p.month, day=p.day, hour=p.hour, minute=p.minute, second=p.second,
        microsecond=p.microsecond, nanosecond=p.nanosecond, quarter=p.quarter, dayofweek=p.day_of_week,
        day_of_week=p.day_of_week, weekday=p.weekday(), isoweekday=p.isoweekday(), dayofyear=p.day_of_year,
        day_of_year=p.day_of_year, week=iso[1], weekofyear=iso[1], isocalendar=iso,
        days_in_month=p.days_in_month, daysinmonth=p.days_in_month, is_month_start=p.is_month_start,
        is_month_end=p.is_month_end, is_quarter_start=p.is_quarter_start, is_quarter_end=p.is_quarter_end,
        is_year_start=p.is_year_start, is_year_end=p.is_year_end, is_leap_year=p.is_leap_year,
        day_name=p.day_name(), month_name=p.month_name(), date=p.date(), time=p.time())


@pytest.mark.parametrize("tz", ZONES)
def test_calendar_fields_agree_with_pandas(tz):
    for v in VALUES:
        t, p = T(v, tz), pd.Timestamp(v, tz=tz)
        got, want = fields_tn(t), fields_pd(p)
        assert got == want, (v, tz, {k: (got[k], want[k]) for k in got if got[k] != want[k]})
        assert type(got["isocalendar"]) is tuple and all(type(x) is int for x in got["isocalendar"])
        assert type(got["is_leap_year"]) is bool


def test_calendar_edge_cases():
    t = T("2021-01-04 09:30", NY)
    assert (t.hour, t.day, t.weekday(), t.day_name(), t.quarter, t.week, t.dayofyear) == (9, 4, 0, "Monday", 1, 1, 4)
    assert T(t.value).hour == 14
    for tz in (None, NY, "Asia/Tokyo"):
        s = T("2021-01-03", tz)
        assert s.week == 53 and s.isocalendar() == (2020, 53, 7)
    leap = T("2020-02-29")
    assert leap.is_leap_year and leap.is_month_end and leap.days_in_month == 29
    c = T("2100-02-28")
    assert c.days_in_month == 28 and c.is_month_end and not c.is_leap_year
    assert T("2021-03-31").is_quarter_end
    q = T("2021-04-01")
    assert q.is_quarter_start and q.is_month_start and not q.is_year_start
    m = T(-1)
    assert (m.nanosecond, m.microsecond, m.year, m.month, m.day, m.hour, m.minute, m.second) == \
        (999, 999999, 1969, 12, 31, 23, 59, 59)
    assert T("2021-07-04 23:30", "UTC").tz_convert("Asia/Tokyo").day_name() == "Monday"
    assert T("2021-01-04 09:30:00.000123456", NY).time() == dt.time(9, 30, 0, 123)
    assert T("2021-01-04 23:30", NY).date() == dt.date(2021, 1, 4)


# ---- replace -------------------------------------------------------------------------------

@pytest.mark.parametrize("start, tz, kwargs", [
    ("2021-01-04 09:30:15.123456789", None, dict(year=2020)),
    ("2021-01-04 09:30:15.123456789", NY, dict(month=7, day=4)),  # keeps the wall clock across the offset change
    ("2021-01-04 09:30", "Asia/Kolkata", dict(hour=0, minute=0, second=0)),
    ("2021-01-31 09:30", "+05:45", dict(month=4, day=30)),
    ("2020-02-29", None, dict(year=2024)),
    ("2021-01-04 09:30", NY, dict(hour=True)),  # bool is an integer
    ("2021-01-04 09:30", NY, dict()),
])
def test_replace_agrees_with_pandas(start, tz, kwargs):
    t = T(start, tz).replace(**kwargs)
    p = pd.Timestamp(start, tz=tz).replace(**{k: int(v) for k, v in kwargs.items()})
    assert (t.value, t.tz) == (p.value, T(start, tz).tz)


def test_replace_by_position_and_numpy_integers():
    t = T("2021-01-04 09:30", NY)
    assert t.replace(2022, 2, 3, 4, 5, 6) == T("2022-02-03 04:05:06", NY)
    assert t.replace(hour=np.int64(10)) == T("2021-01-04 10:30", NY)


@pytest.mark.parametrize("start, tz, kwargs", [
    ("2021-02-04", None, dict(day=31)),
    ("2021-01-04", None, dict(month=13)),
    ("2021-01-04", None, dict(month=0)),
    ("2021-01-04", None, dict(hour=24)),
    ("2021-01-04", None, dict(second=60)),
    ("2021-01-04", None, dict(minute=-1)),
    ("2021-01-04", None, dict(year=2**31)),
    ("2021-01-04", None, dict(year=-(2**31) - 1)),
    ("2021-01-04", None, dict(month=2**32 + 1)),  # never narrowed to a valid month
    ("2021-01-04", None, dict(day=2**70)),
    ("2021-01-04", None, dict(year=3000)),  # beyond the nanosecond range
    # a gap and a fold: pandas keeps a wall clock that does not exist and picks one
    # reading of a repeated one; tarvo refuses both
    ("2021-03-14 09:30", NY, dict(hour=2)),
    ("2021-11-07 09:30", NY, dict(hour=1)),
])
def test_replace_refuses_invalid_wall_clocks(start, tz, kwargs):
    with pytest.raises(ValueError) as e:
        T(start, tz).replace(**kwargs)
    assert str(e.value) == "replace produced an invalid wall-clock"


def test_replace_keeps_sub_second_and_zone_and_checks_types():
    t = T("2021-01-04 09:30:00.123456789", "Asia/Tokyo").replace(minute=45)
    assert (str(t), t.tz) == ("2021-01-04 09:45:00.123456789", "Asia/Tokyo")
    for bad in (1.0, "1", None.__class__):
        with pytest.raises(TypeError) as e:
            t.replace(hour=bad)
        assert str(e.value).startswith("argument 'hour': expected int")
    with pytest.raises(TypeError, match="unexpected keyword argument 'microsecond'"):
        t.replace(microsecond=1)
    assert t.replace(hour=None) == t


# ---- frequencies ------------------------------------------------------------------------------

@pytest.mark.parametrize("freq, ns", [
    ("D", 86400 * 10**9), ("d", 86400 * 10**9), ("1D", 86400 * 10**9), ("3h", 3 * 3600 * 10**9),
    ("H", 3600 * 10**9), ("15T", 900 * 10**9), ("15m", 900 * 10**9), ("15min", 900 * 10**9), ("10s", 10**10),
    ("S", 10**9), ("100ms", 10**8), ("5us", 5000), ("1ns", 1), ("ns", 1), (" 15min\t", 900 * 10**9),
    ("007s", 7 * 10**9), ("106751D", 106751 * 86400 * 10**9), (f"{MAX}ns", MAX),
])
def test_accepted_frequencies(freq, ns):
    # Boundaries are counted from the epoch, so the step is one of them.
    assert T(ns).floor(freq).value == ns
    if ns > 1:
        assert T(ns - 1).ceil(freq).value == ns and T(ns - 1).floor(freq).value == 0


@pytest.mark.parametrize("freq, long", [
    ("15Min", True), ("1M", True), ("1.5h", True), ("-1h", True), ("+1h", True), ("15 min", True), ("15", True),
    ("", True), ("  ", True), ("MIN", True), ("1W", True), ("0x", True), ("h\x00", True), ('"h', True),
    ("0h", False), ("000s", False), ("106752D", False), (f"{MAX + 1}ns", False), ("99999999999999999999xyz", False),
    (f"{2**62}s", False),
])
def test_refused_frequencies(freq, long):
    from_quote = '"' + freq.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\x00", "\\0") + '"'
    want = LONG_FREQ.format(from_quote) if long else f"invalid frequency {from_quote}"
    for method in ("floor", "ceil", "round"):
        with pytest.raises(ValueError) as e:
            getattr(T(0), method)(freq)
        assert str(e.value) == want


def test_freq_must_be_text():
    for method in ("floor", "ceil", "round"):
        with pytest.raises(TypeError) as e:
            getattr(T(0), method)(3600)
        assert str(e.value) == "argument 'freq': expected str, got int"


# ---- rounding -------------------------------------------------------------------------------------

def test_rounding_examples():
    t = T("2021-01-04 09:37:12", NY)
    assert str(t.floor("15min")) == "2021-01-04 09:30:00"
    assert str(t.ceil("15min")) == "2021-01-04 09:45:00"
    assert str(t.round("15min")) == "2021-01-04 09:30:00"
    b = T("2021-01-04 09:45", NY)
    assert b.ceil("15min") == b.floor("15min") == b.round("15min") == b
    assert str(T("1970-01-01 00:00:30").round("1min")) == "1970-01-01 00:00:00"  # step count 0 is even
    assert str(T("1970-01-01 00:01:30").round("1min")) == "1970-01-01 00:02:00"
    assert str(T("1970-01-02 12:00").floor("2D")) == "1970-01-01 00:00:00"  # counted from the epoch
    assert T("2021-01-04 09:37:12.5", "Asia/Tokyo").normalize() == T("2021-01-04", "Asia/Tokyo")
    assert T("2021-01-04 09:37", NY).round("D").tz == NY


def test_fixed_offset_ties_follow_the_utc_step():
    # 10:30 at +05:00 is 05:30 UTC; the tie goes to the even UTC hour count, 06:00 UTC, shown as 11:00.
    # pandas rounds ties to the even local hour (10:00).
    t = T("2021-01-04 10:30", "+05:00")
    assert str(t.round("h")) == "2021-01-04 11:00:00"
    assert str(pd.Timestamp("2021-01-04 10:30", tz="+05:00").round("h")).startswith("2021-01-04 10:00:00")
    # Named zones tie to the even local step, as pandas does.
    k = T("2021-01-04 10:30", "Asia/Karachi")
    assert str(k.round("h")) == str(pd.Timestamp("2021-01-04 10:30", tz="Asia/Karachi").round("h"))[:19]


DST_ZONES = [NY, "Europe/London", "Australia/Lord_Howe", "America/Santiago", "Pacific/Chatham", "America/St_Johns",
             "Asia/Beirut", "America/Havana"]
FREQS = ["D", "h", "15min", "30min", "2h", "3h", "7min", "s", "250ms"]
STEP = {"D": 86400 * 10**9, "h": 3600 * 10**9, "15min": 900 * 10**9, "30min": 1800 * 10**9, "2h": 7200 * 10**9,
        "3h": 10800 * 10**9, "7min": 420 * 10**9, "s": 10**9, "250ms": 250 * 10**6}


def instants_around_changes(zone, year=2021):
    idx = pd.date_range(f"{year}-01-01", f"{year + 1}-01-01", freq="h", tz=zone)
    offsets = [x.utcoffset() for x in idx]
    rng = np.random.default_rng(3)
    out = []
    for i in range(1, len(idx)):
        if offsets[i] != offsets[i - 1]:
            base = idx[i].value
            out += [base, base - 1] + [base + k * 1_300 * 10**9 + int(rng.integers(0, 10**9)) for k in range(-12, 12)]
    return out


@pytest.mark.parametrize("zone", DST_ZONES)
def test_rounding_across_changes_agrees_with_pandas(zone):
    compared = 0
    for v in instants_around_changes(zone):
        t, p = T(v, zone), pd.Timestamp(v, tz=zone)
        for f in FREQS:
            for m in ("floor", "ceil", "round"):
                try:
                    want = getattr(p, m)(f).value
                except (ValueError, OverflowError):
                    continue  # pandas refuses a boundary in a gap or a fold: checked below
                assert getattr(t, m)(f).value == want, (zone, str(p), m, f)
                compared += 1
        try:
            want = p.normalize().value
        except ValueError:
            continue  # midnight in a gap: pandas refuses, tarvo moves it (below)
        assert t.normalize().value == want
    assert compared > 1000


def local(ns, zone):
    return pd.Timestamp(ns, tz=zone).tz_localize(None)


@pytest.mark.parametrize("zone", DST_ZONES)
def test_rounding_where_pandas_refuses(zone):
    # Where pandas raises (a boundary in a gap or a fold), tarvo gives: a boundary in a fold at the
    # value's own offset when that reading exists, else the earlier one; one in a gap moved forward
    # 15 minutes at a time; always floor <= value <= ceil, and round is one of the two.
    for v in instants_around_changes(zone):
        t = T(v, zone)
        for f in FREQS:
            lo, hi, r = t.floor(f).value, t.ceil(f).value, t.round(f).value
            assert lo <= v <= hi and r in (lo, hi), (zone, v, f)
            step = STEP[f]
            for b in (lo, hi):
                w = local(b, zone).value
                if w % step:
                    # a boundary moved out of a gap: the first quarter hour that exists, or (when
                    # that would pass the value) the boundary at the value's own offset
                    quarter = 15 * 60 * 10**9
                    moved = w % quarter == 0 and local(b - quarter, zone).value != w - quarter
                    assert moved or abs(b - v) < step, (zone, v, f, str(local(b, zone)))


def test_normalize_after_the_spring_change_is_local_midnight():
    # Midnight of that wall-clock day (the offset of midnight, not of the value): 05:00 UTC.
    t = T("2021-03-14 10:00", NY)
    assert t.normalize() == T("2021-03-14 05:00", "UTC") and str(t.normalize()) == "2021-03-14 00:00:00"
    assert pd.Timestamp("2021-03-14 10:00", tz=NY).normalize().value == t.normalize().value


def test_midnight_in_a_gap_moves_to_the_first_existing_quarter_hour():
    # Santiago skips 00:00-01:00 on 2021-09-05.
    t = T("2021-09-05 12:00", "America/Santiago")
    assert str(t.normalize()) == "2021-09-05 01:00:00" and t.normalize() == t.floor("D")
    assert str(T("2021-09-04 23:30", "America/Santiago").ceil("h")) == "2021-09-05 01:00:00"


def test_floor_in_the_repeated_hour_keeps_its_offset():
    first = T("2021-11-07 05:40", "UTC").tz_convert(NY)  # 01:40 EDT
    second = T("2021-11-07 06:40", "UTC").tz_convert(NY)  # 01:40 EST
    assert first.floor("h") == T("2021-11-07 05:00", "UTC")
    assert second.floor("h") == T("2021-11-07 06:00", "UTC")
    assert second.ceil("15min") == T("2021-11-07 06:45", "UTC")
    assert second.floor("D") == T("2021-11-07", NY)


def test_rounding_beyond_the_range():
    for t, m in [(T(MAX), "ceil"), (T(MAX), "round"), (T(NAT + 1), "floor"), (T(NAT + 1), "round"),
                 (T(NAT + 1, NY), "normalize"), (T(MAX, "+14:00"), "ceil")]:
        with pytest.raises(OverflowError) as e:
            getattr(t, m)() if m == "normalize" else getattr(t, m)("D")
        assert str(e.value) == OVERFLOW
    assert T(MAX).floor("D").value <= MAX
    assert T(MAX).floor(f"{MAX}ns").value == MAX
