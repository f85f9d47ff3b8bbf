"""to_datetime: integer and float epochs in a unit, texts with and without a
pattern, datetime passthrough, the source's name and index, and the exact
errors, against pandas.to_datetime where it agrees. A hypothesis property
writes instants with strftime and reads them back with the same pattern."""
import datetime as dt
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tarvo_native as tn

NS = 10**9
NAT = np.iinfo(np.int64).min
MIN, MAX = NAT + 1, np.iinfo(np.int64).max


def ns(text):
    return pd.Timestamp(text).value


def instants(s):
    return s.to_numpy().astype(np.int64).tolist()


def pandas_ns(index):
    """pandas 3 picks the coarsest unit that holds the values; read them as nanoseconds."""
    if index.tz is not None:
        index = index.tz_convert("UTC").tz_localize(None)
    return index.as_unit("ns").asi8.tolist()


def epoch_error(unit_shown):
    return f"could not convert epoch with unit {unit_shown}: unknown unit or value out of nanosecond range"


# ---- epochs -------------------------------------------------------------------------------------

@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_int_epochs_match_pandas(unit):
    scale = {"s": NS, "ms": 10**6, "us": 10**3, "ns": 1}[unit]
    values = np.array([0, 1, -1, 1_700_000_000, -2_000_000, MAX // scale, -(MAX // scale)], dtype=np.int64)
    for source in [values, values.tolist()]:
        got = tn.to_datetime(source, unit=unit)
        assert got.dtype == "datetime64[ns]" and got.name is None
        assert instants(got) == pandas_ns(pd.to_datetime(values, unit=unit))
        assert got.index.tolist() == list(range(len(values)))


def test_spec_example_seconds_on_a_range_index():
    got = tn.to_datetime([0, 1], unit="s")
    assert [str(t) for t in got.to_list()] == ["1970-01-01 00:00:00", "1970-01-01 00:00:01"]
    assert got.index.tolist() == [0, 1] and got.name is None


@pytest.mark.parametrize("values, unit", [
    ([10**10], "s"), ([-(10**10)], "s"), ([MAX], "ms"), ([10**17], "us"),
    ([NAT], "ns"),  # an epoch landing on NaT is out of range, not a missing value
])
def test_int_epochs_out_of_range(values, unit):
    for source in [values, np.array(values, dtype=np.int64)]:
        with pytest.raises(ValueError) as e:
            tn.to_datetime(source, unit=unit)
        assert str(e.value) == epoch_error(f'"{unit}"')


@pytest.mark.parametrize("unit", ["S", "h", "D", "", "NS", "m", 'a"b'])
def test_unknown_unit_is_refused_once_a_number_needs_it(unit):
    shown = '"' + unit.replace('"', '\\"') + '"'
    for values in [[1], [None, 2], [1.5], np.array([3], dtype=np.int64), np.array([np.nan, 1.0])]:
        with pytest.raises(ValueError) as e:
            tn.to_datetime(values, unit=unit)
        assert str(e.value) == epoch_error(shown)
    # Nothing to convert: the unit is never looked at.
    for values in [[], [None, None], [float("nan")], np.array([], dtype=np.int64), np.array([np.nan])]:
        assert instants(tn.to_datetime(values, unit=unit)) == [NAT] * len(values)


def test_missing_ints_and_nan_floats_are_nat():
    assert instants(tn.to_datetime([1, None, 3], unit="s")) == [NS, NAT, 3 * NS]
    assert instants(tn.to_datetime(([1, 2], [False, True], "int64"), unit="ms")) == [10**6, NAT]
    assert instants(tn.to_datetime([1.0, float("nan")], unit="us")) == [1000, NAT]


@pytest.mark.parametrize("value, unit, want", [
    (1.5, "s", 1_500_000_000), (0.5, "ns", 1), (-0.5, "ns", -1), (2.5, "ns", 3), (-2.5, "ns", -3),
    (1.4999999, "ns", 1),
    (0.0000000015, "s", 1),  # the double just below 1.5e-9 (-1e-9, "s", -1), (1e-10, "s", 0), (4.5e15, "ns", 4_500_000_000_000_000),
    (2.0**62, "ns", 2**62), (-(2.0**62), "ns", -(2**62)), (9.2e18, "ns", 9_200_000_000_000_000_000),
    (1700000000.25, "s", 1_700_000_000_250_000_000), (5e-324, "ns", 0), (-0.0, "s", 0),
    (9223372036854.0, "ms", 9_223_372_036_854_000_000), (9223372036854774784.0, "ns", 9223372036854774784),
])
def test_float_epochs_round_halves_away_from_zero(value, unit, want):
    # pandas truncates sub-nanosecond parts instead (0.5 ns gives 0 there).
    for source in [[value], np.array([value])]:
        assert instants(tn.to_datetime(source, unit=unit)) == [want]


@pytest.mark.parametrize("value, unit", [
    (float("inf"), "s"), (float("-inf"), "ns"), (2.0**63, "ns"), (-(2.0**63), "ns"), (9.3e9, "s"), (1e300, "ms"),
])
def test_float_epochs_out_of_range(value, unit):
    with pytest.raises(ValueError) as e:
        tn.to_datetime([value], unit=unit)
    assert str(e.value) == epoch_error(f'"{unit}"')


def test_float_epochs_match_pandas():
    values = np.array([0.0, 1.25, -3.5, 1.7e9 + 0.25, -1e8 - 0.125, 1.7e9 + 0.123456, 1e6 + 0.123456])
    assert instants(tn.to_datetime(values, unit="s")) == pandas_ns(pd.to_datetime(values, unit="s"))


def exact(value, scale):
    """value x scale as the nearest integer, halves away from zero, in exact arithmetic."""
    q = Fraction(value) * scale
    whole = math.floor(abs(q) + Fraction(1, 2))
    return whole if q >= 0 else -whole


@settings(max_examples=300, deadline=None)
@given(value=st.floats(allow_nan=False, allow_infinity=False, min_value=-9.2e18, max_value=9.2e18),
       unit=st.sampled_from(["s", "ms", "us", "ns"]))
def test_float_epochs_are_the_exact_product_rounded(value, unit):
    # The product is taken exactly, not as a rounded double: 1700000000.25 s
    # is 1700000000250000000 ns, where a double product gives ...249999872.
    scale = {"s": NS, "ms": 10**6, "us": 10**3, "ns": 1}[unit]
    want = exact(value, scale)
    if -(2**63) < want < 2**63:
        assert instants(tn.to_datetime([value], unit=unit)) == [want]
    else:
        with pytest.raises(ValueError, match="out of nanosecond range"):
            tn.to_datetime([value], unit=unit)


@pytest.mark.parametrize("source, dtype", [
    ([True, False], "bool"), (np.array([1, 2], dtype=np.int32), "int32"),
    (np.array([1.0], dtype=np.float32), "float32"), (([1], [False], "int32"), "int32"),
])
def test_other_numeric_dtypes_are_refused(source, dtype):
    with pytest.raises(TypeError) as e:
        tn.to_datetime(source, unit="s")
    assert str(e.value) == f"cannot read a {dtype} column as an epoch timestamp (need int64 / float64)"


def test_numpy_arrays_that_are_not_plain_go_through_coercion():
    a = np.arange(6, dtype=np.int64)
    with pytest.raises(TypeError, match="not contiguous"):
        tn.to_datetime(a[::2], unit="s")
    assert instants(tn.to_datetime(a.astype(">i8"), unit="s")) == [i * NS for i in range(6)]
    assert instants(tn.to_datetime(a.reshape(6, 1)[:, 0], unit="s")) == [i * NS for i in range(6)]
    with pytest.raises(TypeError, match="numpy masked arrays are not supported"):
        tn.to_datetime(np.ma.masked_array(a, mask=[0, 1, 0, 0, 0, 0]), unit="s")
    ro = a.copy()
    ro.flags.writeable = False
    assert instants(tn.to_datetime(ro)) == list(range(6))


# ---- passthrough, names and indexes -----------------------------------------------------------

def test_datetime_series_passes_through_with_name_and_index():
    idx = np.array([ns("2024-01-01"), ns("2024-01-02"), ns("2024-01-03")], dtype="datetime64[ns]")
    s = tn.DataFrame({"when": np.array([5, NAT, -7], dtype=np.int64).view("datetime64[ns]")}, index=idx)
    s = s.tz_localize("Europe/Paris")["when"]
    # unit and format are not looked at for datetime input.
    got = tn.to_datetime(s, unit="h", format="%Q")
    assert instants(got) == [5, NAT, -7]
    assert got.name == "when" and got.tz == "Europe/Paris"
    assert got.index.astype(np.int64).tolist() == s.index.astype(np.int64).tolist()


@pytest.mark.parametrize("source, want", [
    (np.array(["2024-01-01", "NaT"], dtype="datetime64[ns]"), [ns("2024-01-01"), NAT]),
    (np.array([0, 1], dtype="datetime64[s]"), [0, NS]),
    ([dt.datetime(2024, 1, 1), None], [ns("2024-01-01"), NAT]),
    ([pd.Timestamp("2024-01-01"), tn.Timestamp(5)], [ns("2024-01-01"), 5]),
])
def test_datetime_values_pass_through(source, want):
    got = tn.to_datetime(source, unit="bogus", format="%Y")
    assert got.dtype == "datetime64[ns]" and instants(got) == want


@pytest.mark.parametrize("unit", ["W", "D", "h", "m", "s", "ms", "us", "ns", "15m", "10ms"])
def test_numpy_datetimes_in_any_fixed_unit(unit):
    a = np.array([0, -3, 5, "NaT"], dtype=f"datetime64[{unit}]")
    assert instants(tn.to_datetime(a)) == a.astype("datetime64[ns]").astype(np.int64).tolist()


@pytest.mark.parametrize("value, unit", [("3000-01-01", "s"), ("1000-01-01", "D"), ("2263-01-01", "us"),
                                         ("1677-09-21T00:12:43", "s"), (2**62, "ms")])
def test_numpy_datetimes_beyond_the_range_are_refused(value, unit):
    # NumPy's own cast to nanoseconds wraps these into wrong instants.
    a = np.array(["2000-01-01", value], dtype=f"datetime64[{unit}]")
    with pytest.raises(ValueError) as e:
        tn.to_datetime(a)
    assert str(e.value) == f'"{a[1]}" is outside the datetime64[ns] range'


def test_text_series_keeps_name_and_index_and_a_list_gets_a_range():
    s = tn.DataFrame({"d": ["2024-03-05", None, " "]}, index=np.array([10, 20, 30]))["d"]
    got = tn.to_datetime(s)
    assert instants(got) == [ns("2024-03-05"), NAT, NAT]
    assert got.name == "d" and got.index.tolist() == [10, 20, 30]
    got = tn.to_datetime(["2024-03-05"], format="%Y-%m-%d")
    assert got.name is None and got.index.tolist() == [0]


@pytest.mark.parametrize("items, error, message", [
    # A list that is not all texts is refused by coercion, even after a bad text.
    (["bad", 5], TypeError, "column values must be"), (["bad", "\ud800"], TypeError, "column values must be"),
    (["2024-01-01", b"2024"], TypeError, "column values must be"),
    (["2024-01-01", "bad", "worse"], ValueError, 'could not parse datetime "bad"'),
])
def test_list_errors_are_those_of_the_column(items, error, message):
    with pytest.raises(error, match=message):
        tn.to_datetime(items)


def test_missing_markers_in_a_text_list():
    got = tn.to_datetime([None, "2024-01-01", tn.NA, "  "], format="%Y-%m-%d")
    assert instants(got) == [NAT, ns("2024-01-01"), NAT, NAT]
    assert instants(tn.to_datetime(("2024-01-01", None))) == [ns("2024-01-01"), NAT]
    assert instants(tn.to_datetime(["2024-01-01\u3000"])) == [ns("2024-01-01")]  # a non-ASCII blank
    with pytest.raises(ValueError, match='could not parse datetime "\u00e9t\u00e9"'):
        tn.to_datetime(["\u00e9t\u00e9"])


def test_numeric_series_keeps_name_and_index():
    s = tn.DataFrame({"e": [1, 2]}, index=np.array([7, 9]))["e"]
    got = tn.to_datetime(s, unit="s", format="ignored %Q")
    assert instants(got) == [NS, 2 * NS] and got.name == "e" and got.index.tolist() == [7, 9]


# ---- texts without a pattern ---------------------------------------------------------------------

@pytest.mark.parametrize("text", [
    "2024-03-05", "2024-03-05 10:00", "2024-03-05T10:00", "2024-03-05 10:00:01", "2024-03-05T10:00:01.5",
    "2024-03-05 10:00:01.123456789", "2024-03-05T10:00:00+02:00", "2024-03-05T10:00:00Z", "2024-03-05 10:00:00-05:30",
    "2024/03/05", "2024/03/05 10:00", "2024-03-05T10:00:00.25+0100", "1677-09-21 00:12:43.145224193",
    "2262-04-11 23:47:16.854775807", "  2024-03-05 10:00  ", "2024-3-5", "2024-03-05 10:00:00 +23:59",
])
def test_free_text_matches_pandas(text):
    got = tn.to_datetime([text])
    want = pd.Timestamp(text.strip())
    want = want.tz_convert("UTC").tz_localize(None) if want.tz is not None else want
    assert instants(got) == [want.value]


def test_free_text_examples_and_blanks():
    got = tn.to_datetime(["2024-03-05T10:00:00+02:00", "2024-03-05 10:00", "", "  \t", None])
    assert instants(got) == [ns("2024-03-05 08:00"), ns("2024-03-05 10:00"), NAT, NAT, NAT]


def test_a_time_alone_takes_todays_utc_date():
    got = tn.to_datetime(["10:15"]).to_list()[0]
    today = dt.datetime.now(dt.timezone.utc).date()
    assert (got.hour, got.minute) == (10, 15)
    assert abs((dt.date(got.year, got.month, got.day) - today).days) <= 1


@pytest.mark.parametrize("text", [
    "2024-13-01", "2024-02-30", "2024-03-05T25:00", "2024-03-05 10:60", "2024-03-05 10:00:00+25:00",
    "2024-03-05x", "x2024-03-05", "2024-03", "20240305", "2024-03-05 10:00:00+24:00", "2024-03-05 10:00:00-99:00", "2024-03-05 10", "2024-03-05T10:00:00+02",
    "2024-03-05 10:00:00.", "yesterday", "2024-03-05\x00", "\u0662\u0660\u0662\u0664-03-05",
])
def test_free_text_that_cannot_be_read(text):
    with pytest.raises(ValueError) as e:
        tn.to_datetime(["2024-01-01", text])
    assert str(e.value) == "could not parse datetime " + quoted(text)


@pytest.mark.parametrize("text", [
    "2262-04-12", "1677-09-21", "3000-01-01T00:00:00Z", "1677-09-21 00:12:43.145224192",
    "2262-04-11 23:47:16.854775808", "1677-09-21T00:12:43.145224192+00:00",
])
def test_free_text_outside_the_range(text):
    # The reading is sound but the instant does not fit (or would be NaT): refused as unparsable,
    # never a wrapped instant or NaT.
    with pytest.raises(ValueError) as e:
        tn.to_datetime([text])
    assert str(e.value) == "could not parse datetime " + quoted(text)


def quoted(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\x00", "\\0")
    return '"' + out + '"'


# ---- texts with a pattern ------------------------------------------------------------------------

@pytest.mark.parametrize("text, fmt", [
    ("2024-03-05", "%Y-%m-%d"), ("05/03/2024 10:00:00", "%d/%m/%Y %H:%M:%S"), ("2024-03-05 10:00", "%Y-%m-%d %H:%M"),
    ("Mar 5 2024 01:02:03 PM", "%b %d %Y %I:%M:%S %p"), ("Tuesday, 05 March 2024", "%A, %d %B %Y"),
    ("2024.065", "%Y.%j"), ("20240305103000", "%Y%m%d%H%M%S"), ("2024-03-05 10:00:00.123456", "%Y-%m-%d %H:%M:%S.%f"),
    ("24-03-05", "%y-%m-%d"), ("2024-03-05 10:00 +0200", "%Y-%m-%d %H:%M %z"),
    ("2024-03-05T10:00:00-05:30", "%Y-%m-%dT%H:%M:%S%z"), ("2024-03-05 12:00 AM", "%Y-%m-%d %I:%M %p"),
    ("1677-09-22", "%Y-%m-%d"), ("2262-04-11", "%Y-%m-%d"), ("2024-03-05 23:59:60", "%Y-%m-%d %H:%M:%S"),
])
def test_pattern_matches_pandas(text, fmt):
    got = tn.to_datetime([text, None, ""], format=fmt)
    assert instants(got) == pandas_ns(pd.to_datetime([text], format=fmt)) + [NAT, NAT]


@pytest.mark.parametrize("text, fmt, want", [
    ("2024-03-05 10:00 +0200", "%Y-%m-%d %H:%M %z", "2024-03-05 08:00"),  # the offset is applied
    ("2024-03-05 10:00 -02:30", "%Y-%m-%d %H:%M %:z", "2024-03-05 12:30"),
    ("2024-03-05 10:00:00.123456789", "%Y-%m-%d %H:%M:%S%.f", "2024-03-05 10:00:00.123456789"),
    ("2024-03-05 10:00:00.123456789", "%Y-%m-%d %H:%M:%S.%f", "2024-03-05 10:00:00.123456789"),
    ("1709632800", "%s", "2024-03-05 10:00"), ("1709632800 2024", "%s %Y", "2024-03-05 10:00"),
    ("1709632800 +0100 11", "%s %z %H", "2024-03-05 10:00"),
    # A two-digit year below 70 is in the 2000s here; pandas (like C) puts 69 in 1969.
    ("69-01-01", "%y-%m-%d", "2069-01-01"), ("70-01-01", "%y-%m-%d", "1970-01-01"),
    # Numeric fields skip white space before them; pandas refuses the leading blank.
    (" 2024-03-05", "%Y-%m-%d", "2024-03-05"), ("2024-3-5", "%Y-%m-%d", "2024-03-05"),
    ("+2024-03-05", "%Y-%m-%d", "2024-03-05"),
])
def test_pattern_readings(text, fmt, want):
    assert instants(tn.to_datetime([text], format=fmt)) == [ns(want)]


@pytest.mark.parametrize("text, fmt", [
    ("2024-03-05 ", "%Y-%m-%d"),                      # stray characters
    ("2024-03-05x", "%Y-%m-%d"), ("x2024-03-05", "%Y-%m-%d"), ("2024-03-05", "%Y-%m-%d %H:%M"),
    ("2024-03-0", "%Y-%m-%d"),                        # truncated fields
    ("2024-03", "%Y-%m-%d"), ("2024-03-05 10:", "%Y-%m-%d %H:%M"), ("2024-03-05 10:00:00.", "%Y-%m-%d %H:%M:%S%.f"),
    ("2024-03-05 10:00:00.12", "%Y-%m-%d %H:%M:%S.%3f"),
    ("2024-13-05", "%Y-%m-%d"), ("2024-02-30", "%Y-%m-%d"),  # out-of-range fields
    ("2023-02-29", "%Y-%m-%d"), ("2024-00-10", "%Y-%m-%d"), ("2024-03-32", "%Y-%m-%d"), ("2024-03-05 24:00", "%Y-%m-%d %H:%M"),
    ("2024-03-05 10:60", "%Y-%m-%d %H:%M"), ("2024-03-05 10:00:61", "%Y-%m-%d %H:%M:%S"), ("2024.367", "%Y.%j"),
    ("2023.366", "%Y.%j"), ("2024-03-05 13:00 PM", "%Y-%m-%d %I:%M %p"), ("2024-03-05 00:00 AM", "%Y-%m-%d %I:%M %p"),
    ("2024-03-05 10:00 +2400", "%Y-%m-%d %H:%M %z"),  # offsets of a day or more
    ("2024-03-05 10:00 +9959", "%Y-%m-%d %H:%M %z"), ("2024-03-05 10:00 +0060", "%Y-%m-%d %H:%M %z"),
    ("2024-03-05 10:00 +02", "%Y-%m-%d %H:%M %z"), ("2024-03-05 10:00 0200", "%Y-%m-%d %H:%M %z"),
    ("2024-03-05 13", "%Y-%m-%d %H"),  # time fields read but incomplete (pandas reads 13:00)
    ("2024-03-05 30", "%Y-%m-%d %M"), ("2024-03-05 10", "%Y-%m-%d %I"), ("2024-03-05 PM", "%Y-%m-%d %p"),
    ("2024-03-05 10:00", "%Y-%m-%d %I:%M"), ("2024-03-05 .5", "%Y-%m-%d %.f"),
    ("10:00", "%H:%M"), ("03-05", "%m-%d"), ("2024", "%Y"),  # no date
    ("2262-04-12", "%Y-%m-%d"), ("1677-09-21", "%Y-%m-%d"),  # outside the range
    ("9999999999999", "%s"), ("1709632800 2023", "%s %Y"), ("1709632800 11", "%s %H"),  # %s disagreeing
    ("2024-03-05", "%Q"), ("2024-03-05", "%Y-%m-%d %"), ("2024-03-05 UTC", "%Y-%m-%d %Z"),  # unreadable patterns
    ("2024-03-05T10:00:00+02:00", "%Y-%m-%d"),
])
def test_pattern_mismatch(text, fmt):
    with pytest.raises(ValueError) as e:
        tn.to_datetime([None, text], format=fmt)
    assert str(e.value) == f'"{text}" does not match format "{fmt}"'


def test_pattern_mismatch_names_text_and_pattern_unescaped():
    with pytest.raises(ValueError) as e:
        tn.to_datetime(['a"b\\c'], format='%Y"\\')
    assert str(e.value) == '"a"b\\c" does not match format "%Y"\\"'


def test_pattern_only_applies_to_text():
    assert instants(tn.to_datetime([1], unit="s", format="%Y")) == [NS]


# ---- arguments ----------------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, message", [
    ({"unit": 1}, "argument 'unit': expected str, got int"),
    ({"unit": None}, "argument 'unit': expected str, got NoneType"),
    ({"format": 3}, "argument 'format': expected str, got int"),
])
def test_argument_types(kwargs, message):
    with pytest.raises(TypeError) as e:
        tn.to_datetime(object(), **kwargs)  # checked before obj is looked at
    assert str(e.value) == message


@pytest.mark.parametrize("obj", ["2024-01-01", 5, 1.5, None, {"a": 1}])
def test_obj_must_be_column_like(obj):
    with pytest.raises(TypeError, match="column values must be"):
        tn.to_datetime(obj)


def test_signature_and_docstring():
    assert tn.to_datetime.__text_signature__ == '(obj, unit="ns", format=None)'
    assert tn.to_datetime.__doc__ == (
        "Convert epoch numbers or datetime strings to a datetime `Series`, mirroring\n"
        "`pandas.to_datetime` (numeric epochs in `unit`, parsed strings, or a passthrough\n"
        "datetime input). Accepts a tarvo `Series`, a 1-D NumPy array, or a list.")
    assert instants(tn.to_datetime(obj=[1], unit="ms", format=None)) == [10**6]
    with pytest.raises(TypeError, match="takes at most 3 arguments"):
        tn.to_datetime([1], "s", None, 4)


def test_source_is_never_changed():
    values = np.array([1, 2], dtype=np.int64)
    s = tn.DataFrame({"e": values})["e"]
    tn.to_datetime(values, unit="s")
    tn.to_datetime(s, unit="s")
    assert values.tolist() == [1, 2] and s.to_list() == [1, 2] and s.dtype == "int64"


# ---- round trip ---------------------------------------------------------------------------------

PATTERNS = [
    "%Y-%m-%d %H:%M:%S.%f", "%d/%m/%Y %H:%M:%S%.f", "%Y%m%d%H%M%S%9f", "%A, %B %d, %Y %I:%M:%S %p %f",
    "%Y.%j %H:%M:%S.%f", "%s.%f", "%F %T.%f", "%e %b %Y %k:%M:%S.%f", "%C%y-%m-%dT%H:%M:%S.%f",
]
INSTANTS = st.integers(min_value=MIN, max_value=MAX)


@settings(max_examples=300, deadline=None)
@given(values=st.lists(INSTANTS | st.just(NAT), min_size=1, max_size=20), pattern=st.sampled_from(PATTERNS))
def test_strftime_then_to_datetime_gives_the_instants_back(values, pattern):
    s = tn.DataFrame({"t": np.array(values, dtype=np.int64).view("datetime64[ns]")})["t"]
    texts = s.dt.strftime(pattern)
    assert instants(tn.to_datetime(texts, format=pattern)) == values


@settings(max_examples=200, deadline=None)
@given(value=INSTANTS)
def test_format_ns_text_reads_back_without_a_pattern(value):
    text = str(tn.Timestamp(value))
    assert instants(tn.to_datetime([text])) == [value]


@settings(max_examples=300, deadline=None)
@given(text=st.text(alphabet="0123456789-:T .+Z/%", max_size=24),
       pattern=st.sampled_from(["%Y-%m-%d", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%d %H:%M:%S.%f"]))
def test_any_text_gives_its_instant_or_the_mismatch_error(text, pattern):
    try:
        got = instants(tn.to_datetime([text], format=pattern))[0]
    except ValueError as e:
        assert str(e) == f'"{text}" does not match format "{pattern}"'
        return
    if not text.strip():
        assert got == NAT
        return
    # Whatever was read must write back as the same instant.
    assert got != NAT
    back = tn.to_datetime(tn.DataFrame({"t": np.array([got]).view("datetime64[ns]")})["t"].dt.strftime(
        "%Y-%m-%d %H:%M:%S.%f"), format="%Y-%m-%d %H:%M:%S.%f")
    assert instants(back) == [got]
