"""Series.dt against pandas' .dt on the same instants: calendar fields,
predicates, names, strftime, rounding and the ISO calendar, on naive data,
on a series over a zoned index (across both New York clock changes) and with
NaT. Known differences from pandas are named where they are tested."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

NS = 10**9
HOUR = 3600 * NS
DAY = 86400 * NS
NAT = np.iinfo(np.int64).min
MIN, MAX = NAT + 1, np.iinfo(np.int64).max


def ns(text):
    return pd.Timestamp(text).value


FIXED = [
    0, -1, 1, ns("2024-02-29 12:00"), ns("2024-12-31 23:59:59.999999999"), ns("2021-01-03"), ns("2024-12-30"),
    ns("1900-02-28 23:00"), ns("1900-03-01"), ns("2000-02-29"), ns("2023-03-31"), ns("2023-06-30 08:15"),
    ns("2023-10-01"), ns("1969-12-31 23:59"), ns("2262-04-11 23:47:16.854775807"), ns("1677-09-21 00:12:43.145224193"),
    # New York springs forward at 07:00 UTC on 2024-03-10 and falls back at 06:00 UTC on 2024-11-03.
    ns("2024-03-10 06:30"), ns("2024-03-10 07:00"), ns("2024-03-10 07:30"),
    ns("2024-11-03 05:30"), ns("2024-11-03 06:00"), ns("2024-11-03 06:30"),
]
RANDOM = np.random.default_rng(7).integers(ns("1678-01-01"), ns("2262-01-01"), 300).tolist()
VALUES = FIXED + RANDOM + [NAT]


def ours(values, name="t", index=None):
    arr = np.array(values, dtype=np.int64).view("datetime64[ns]")
    return tn.DataFrame({name: arr}, index=index)[name]


def theirs(values):
    return pd.Series(np.array(values, dtype=np.int64).view("datetime64[ns]"))


def plain(values):
    """A list with every missing value as None."""
    return [None if (v is tn.NA or v is None or (isinstance(v, float) and v != v) or v is pd.NA) else v
            for v in values]


def as_ints(values):
    return [None if v is None else int(v) for v in plain(values)]


def instants(s):
    return s.to_numpy().astype(np.int64).tolist()


# pandas 3 deprecates some spellings; its current name for each.
PANDAS_NAME = {"dayofweek": "day_of_week", "weekday": "day_of_week", "dayofyear": "day_of_year",
               "daysinmonth": "days_in_month"}
INT_FIELDS = ["year", "month", "day", "hour", "minute", "second", "microsecond", "nanosecond", "dayofweek",
              "day_of_week", "weekday", "dayofyear", "day_of_year", "quarter", "days_in_month", "daysinmonth"]
BOOL_FIELDS = ["is_month_start", "is_month_end", "is_quarter_start", "is_quarter_end", "is_year_start",
               "is_year_end", "is_leap_year"]


@pytest.mark.parametrize("field", INT_FIELDS)
def test_int_fields_match_pandas(field):
    # pandas gives float64 with NaN once a NaT is present; here int64 with NA.
    got = getattr(ours(VALUES).dt, field)
    assert got.dtype == "int64" and got.name == "t"
    assert as_ints(got.to_list()) == as_ints(getattr(theirs(VALUES).dt, PANDAS_NAME.get(field, field)).to_list())


@pytest.mark.parametrize("field", BOOL_FIELDS)
def test_bool_fields_match_pandas(field):
    got = getattr(ours(VALUES).dt, field)
    assert got.dtype == "bool"
    want = getattr(theirs(VALUES).dt, field).to_list()
    # pandas answers False for NaT; here NaT is a missing cell.
    want[-1] = None
    assert plain(got.to_list()) == want


@pytest.mark.parametrize("method", ["day_name", "month_name"])
def test_names_match_pandas(method):
    got = getattr(ours(VALUES).dt, method)()
    assert got.dtype == "str"
    assert plain(got.to_list()) == plain(getattr(theirs(VALUES).dt, method)().to_list())


@pytest.mark.parametrize("fmt", [
    "%Y-%m-%d %H:%M:%S", "%d/%m/%y %I:%M %p", "%a %A %b %B %j", "%U %W %w %u", "%G-W%V-%u", "%C %e %%",
    "%D %T %F %R", "%k|%l|%h",
])
def test_strftime_matches_pandas(fmt):
    values = [v for v in VALUES if v != NAT and ns("1900-01-01") <= v] + [NAT]
    got = ours(values).dt.strftime(fmt)
    assert got.dtype == "str"
    assert plain(got.to_list()) == plain(theirs(values).dt.strftime(fmt).to_list())


def test_strftime_fraction_shows_nanoseconds():
    # Python's (and pandas') %f has six digits; here it is the full nine.
    s = ours([ns("2024-01-02 03:04:05.123456789"), NAT])
    assert s.dt.strftime("%f|%3f|%.f|%s").to_list() == ["123456789|123|.123456789|1704164645", tn.NA]
    assert theirs([ns("2024-01-02 03:04:05.123456789")]).dt.strftime("%f").to_list() == ["123456"]


@pytest.mark.parametrize("fmt", ["%Q", "%", "%z", "%Z", "abc %-"])
def test_strftime_refuses_a_pattern_it_cannot_write(fmt):
    # A value column has no zone, so %z and %Z cannot be written (pandas
    # writes "" for them on naive data).
    with pytest.raises(ValueError) as e:
        ours([NAT, 0]).dt.strftime(fmt)
    assert str(e.value) == "invalid strftime format " + '"' + fmt + '"'
    # Decided at the first value: an empty or all-NaT series never raises.
    assert ours([]).dt.strftime(fmt).to_list() == []
    assert ours([NAT, NAT]).dt.strftime(fmt).to_list() == [tn.NA, tn.NA]


def test_strftime_quotes_the_pattern_with_escapes():
    with pytest.raises(ValueError) as e:
        ours([0]).dt.strftime('a"\n%Q')
    assert str(e.value) == 'invalid strftime format "a\\"\\n%Q"'


ROUNDABLE = [v for v in VALUES if abs(v) < ns("2262-01-01") or v == NAT]


@pytest.mark.parametrize("freq", ["h", "15min", "D", "s", "ms", "us", "ns", "3h", "90s", "7D", "1000ns", "T", "H"])
@pytest.mark.parametrize("method", ["floor", "ceil", "round"])
def test_rounding_matches_pandas(method, freq):
    got = getattr(ours(ROUNDABLE).dt, method)(freq)
    assert got.dtype == "datetime64[ns]"
    pfreq = {"T": "min", "H": "h"}.get(freq, freq)
    assert instants(got) == getattr(theirs(ROUNDABLE).dt, method)(pfreq).to_numpy().astype(np.int64).tolist()


def test_normalize_matches_pandas():
    got = ours(ROUNDABLE).dt.normalize()
    assert instants(got) == theirs(ROUNDABLE).dt.normalize().to_numpy().astype(np.int64).tolist()


@pytest.mark.parametrize("method, freq, value, want", [
    ("floor", "h", "01:30", "01:00"), ("ceil", "h", "01:30", "02:00"), ("ceil", "h", "02:00", "02:00"),
    ("round", "h", "01:30", "02:00"), ("round", "h", "02:30", "02:00"), ("round", "h", "03:30", "04:00"),
    ("round", "2h", "03:00", "04:00"), ("round", "2h", "01:00", "00:00"),
])
def test_rounding_ties_go_to_the_even_multiple(method, freq, value, want):
    got = getattr(ours([ns("2024-01-01 " + value)]).dt, method)(freq)
    assert instants(got) == [ns("2024-01-01 " + want)]


def test_week_floor_lands_on_thursdays():
    got = ours([ns("2024-05-15 10:00"), -1]).dt.floor("7D")
    assert [pd.Timestamp(v).day_name() for v in instants(got)] == ["Thursday", "Thursday"]
    assert instants(ours([ns("1969-12-31 23:59")]).dt.normalize()) == [ns("1969-12-31")]


@pytest.mark.parametrize("call", [
    lambda d: d.floor("D"), lambda d: d.round("D"), lambda d: d.normalize(),
])
def test_rounding_below_the_range_overflows(call):
    with pytest.raises(OverflowError, match="overflows the representable datetime64"):
        call(ours([0, MIN]).dt)


@pytest.mark.parametrize("call", [lambda d: d.ceil("h"), lambda d: d.round("D")])
def test_rounding_above_the_range_overflows(call):
    with pytest.raises(OverflowError, match="overflows the representable datetime64"):
        call(ours([MAX]).dt)


def test_rounding_keeps_nat_and_the_extremes_that_fit():
    s = ours([NAT, MAX, MIN])
    assert instants(s.dt.floor("ns")) == [NAT, MAX, MIN]
    assert instants(ours([NAT, MAX]).dt.floor("h")) == [NAT, MAX - MAX % HOUR]
    assert instants(ours([MIN]).dt.ceil("h")) == [MIN - MIN % HOUR + HOUR]


@pytest.mark.parametrize("freq", ["", "x", "0h", "-1h", "h5", "99999999999999999999h", "1.5h", "W", "M"])
def test_invalid_freq_raises_even_on_an_empty_series(freq):
    with pytest.raises(ValueError, match="invalid frequency"):
        ours([]).dt.floor(freq)


@pytest.mark.parametrize("method, arg", [("floor", 1), ("ceil", None), ("round", b"h"), ("strftime", 3)])
def test_arguments_must_be_str(method, arg):
    pname = "fmt" if method == "strftime" else "freq"
    with pytest.raises(TypeError, match=f"argument '{pname}': expected str"):
        getattr(ours([0]).dt, method)(arg)
    with pytest.raises(TypeError, match=f"missing required argument '{pname}'"):
        getattr(ours([0]).dt, method)()
    assert getattr(ours([0]).dt, method)(**{pname: "h"}).to_list()[0] is not None


def test_isocalendar_matches_pandas():
    # pandas uses Int32/UInt32 columns; here int64, NA across a NaT row in both.
    got = ours(VALUES).dt.isocalendar()
    want = theirs(VALUES).dt.isocalendar()
    assert got.columns == ["year", "week", "day"]
    assert got.dtypes == {"year": "int64", "week": "int64", "day": "int64"}
    for col in ["year", "week", "day"]:
        assert as_ints(got[col].to_list()) == as_ints(want[col].to_list())


@pytest.mark.parametrize("date, triple", [("2021-01-03", (2020, 53, 7)), ("2024-12-30", (2025, 1, 1)),
                                          ("1970-01-01", (1970, 1, 4))])
def test_isocalendar_edges(date, triple):
    got = ours([ns(date), NAT]).dt.isocalendar()
    assert tuple(got[c].to_list()[0] for c in ["year", "week", "day"]) == triple
    assert [got[c].to_list()[1] for c in ["year", "week", "day"]] == [tn.NA] * 3


def test_the_spec_examples_one_nanosecond_before_the_epoch():
    d = ours([-1]).dt
    got = [getattr(d, f).to_list()[0] for f in ["year", "month", "day", "hour", "minute", "second",
                                                 "microsecond", "nanosecond"]]
    assert got == [1969, 12, 31, 23, 59, 59, 999999, 999]
    thursday = ours([0]).dt
    assert thursday.dayofweek.to_list() == [3] and thursday.day_name().to_list() == ["Thursday"]


def test_a_text_with_an_offset_is_read_as_its_utc_instant():
    d = tn.to_datetime(["2024-01-01T00:30:00+02:00"]).dt
    assert (d.year.to_list(), d.day.to_list(), d.hour.to_list()) == ([2023], [31], [22])


def test_without_nat_results_have_no_missing_cells():
    d = ours([0, DAY]).dt
    for s in [d.year, d.is_month_start, d.day_name(), d.strftime("%Y")]:
        assert tn.NA not in s.to_list()


def test_results_keep_name_and_index():
    idx = np.array([5 * DAY, 6 * DAY, 7 * DAY], dtype="datetime64[ns]")
    s = ours([0, NAT, DAY], name="when", index=idx).tz_localize("Asia/Tokyo")
    for got in [s.dt.hour, s.dt.is_leap_year, s.dt.month_name(), s.dt.floor("h"), s.dt.normalize()]:
        assert got.name == "when" and got.tz == "Asia/Tokyo"
        assert got.index.astype(np.int64).tolist() == s.index.astype(np.int64).tolist()
    frame = s.dt.isocalendar()
    assert frame.tz == "Asia/Tokyo" and frame.shape == (3, 3)
    assert frame.index.astype(np.int64).tolist() == s.index.astype(np.int64).tolist()


def test_a_series_over_a_zoned_index_reads_utc_fields():
    # A value column carries no zone (the zone belongs to the index), so the
    # fields are those of the UTC instant. pandas reads a zoned series on the
    # wall clock of its zone: compare with its UTC view, and show the gap.
    values = FIXED[16:] + RANDOM[:40] + [NAT]
    idx = (np.arange(len(values)) * HOUR).astype("datetime64[ns]")
    s = ours(values, index=idx).tz_localize("UTC").tz_convert("America/New_York")
    assert s.tz == "America/New_York" and s.dt.tz is None
    zoned = theirs(values).dt.tz_localize("UTC").dt.tz_convert("America/New_York")
    utc = zoned.dt.tz_convert("UTC")
    for f in INT_FIELDS:
        want = getattr(utc.dt, PANDAS_NAME.get(f, f)).to_list()
        assert as_ints(getattr(s.dt, f).to_list()) == as_ints(want), f
    for m in ["floor", "ceil", "round"]:
        assert instants(getattr(s.dt, m)("h")) == getattr(utc.dt, m)("h").dt.tz_localize(None).to_numpy().astype(
            np.int64).tolist()
    assert s.dt.hour.to_list()[:6] == [6, 7, 7, 5, 6, 6]
    assert as_ints(zoned.dt.hour.to_list()[:6]) == [1, 3, 3, 1, 1, 1]


def test_tz_and_unit():
    d = ours([0]).dt
    assert d.tz is None and d.unit == "ns"
    assert ours([]).dt.unit == "ns"


def test_empty_series():
    d = ours([]).dt
    assert d.year.to_list() == [] and d.day_name().to_list() == [] and d.isocalendar().shape == (0, 3)
    assert d.floor("h").to_list() == []


def test_accessor_has_no_constructor_and_needs_datetimes():
    with pytest.raises(TypeError, match="No constructor defined for DatetimeAccessor"):
        tn.DatetimeAccessor()
    for values in [[1.0], [1], ["2024-01-01"], [True]]:
        with pytest.raises(AttributeError, match="^Can only use .dt accessor with datetimelike values$"):
            tn.DataFrame({"s": values})["s"].dt
    assert type(ours([0]).dt).__name__ == "DatetimeAccessor"


def test_each_read_is_a_new_snapshot():
    s = ours([0])
    assert s.dt is not s.dt
    d = s.dt
    del s
    assert d.year.to_list() == [1970]


def test_docstrings():
    A = tn.DatetimeAccessor
    assert A.__doc__ == ("The object returned by ``Series.dt``; the getter guarantees the column is\n"
                         "``datetime64[ns]``.")
    assert A.year.__doc__ == "Calendar year per element (pandas ``.dt.year``); int64, NaT -> NA."
    assert A.is_month_start.__doc__ == ("Whether the element is the first day of its month (pandas\n"
                                        "``.dt.is_month_start``); bool, NaT -> NA.")
    assert A.unit.__doc__ == "The storage unit \u2014 always ``'ns'`` (D1, like pandas ``.dt.unit``)."
    assert A.strftime.__text_signature__ == "($self, fmt)"
    assert A.strftime.__doc__ == ("Format each element with a ``strftime`` pattern (pandas\n"
                                  "``.dt.strftime``); str, NaT -> NA.")
    assert A.floor.__doc__ == ("Floor each element to a frequency boundary (``'D' 'h' '15min' \u2026``,\n"
                               "pandas ``.dt.floor``).")
    assert A.day_name.__text_signature__ == "($self)"
    assert A.isocalendar.__doc__.endswith("across all three.")
