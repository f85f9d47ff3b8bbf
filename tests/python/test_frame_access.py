"""A frame's sizes, names, windowing state, protocol slots, indexer getters,
zone methods and column reads by name."""
import datetime as dt

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NS = 10**9


@pytest.fixture
def bars():
    return D({"open": [1.0, 2.0, 3.0, 4.0], "close": [1.5, 2.5, 3.5, 4.5], "n": [1, 2, 3, 4],
              "sym": ["a", "b", "c", "d"], "up": [True, False, True, None]})


def test_sizes_and_names_against_pandas(bars):
    ref = pd.DataFrame({"open": [1.0, 2.0, 3.0, 4.0], "close": [1.5, 2.5, 3.5, 4.5]})
    df = D({"open": ref["open"].to_numpy(), "close": ref["close"].to_numpy()})
    assert len(df) == len(ref) and df.shape == ref.shape and df.columns == list(ref.columns)
    np.testing.assert_array_equal(df.index, ref.index.to_numpy())
    assert bars.dtypes == {"open": "float64", "close": "float64", "n": "int64", "sym": "str", "up": "bool"}
    assert list(bars.dtypes) == bars.columns


def test_windowed_sizes():
    df = D({"x": np.arange(10.0)}, window=3, max_lookback=7)
    assert (len(df), df.shape, df._physical_height, df.ready) == (3, (3, 1), 10, True)
    assert df.index.tolist() == [7, 8, 9]
    short = D({"x": [1.0, 2.0]}, window=3, max_lookback=1)
    assert (len(short), short.ready, short.index.tolist()) == (2, False, [0, 1])


def test_every_read_of_a_property_is_a_new_object(bars):
    assert bars.columns is not bars.columns and bars.dtypes is not bars.dtypes
    cols = bars.columns
    cols.append("zzz")
    assert "zzz" not in bars.columns
    idx = bars.index
    idx[0] = 99
    assert bars.index[0] == 0


@pytest.mark.parametrize("frame", [D({}), D({"a": [1]}), D({"a": []}), D({"a": [1.0]}, window=1, max_lookback=0)])
def test_truth_value_is_always_ambiguous(frame):
    with pytest.raises(ValueError) as e:
        bool(frame)
    assert str(e.value) == "The truth value of a DataFrame is ambiguous \u2014 use len(df) or an explicit reduction"


def test_membership(bars):
    assert "close" in bars and "nope" not in bars and "ma:5" not in bars
    with pytest.raises(TypeError, match="argument 'key': expected str, got int"):
        1 in bars


def test_iteration_yields_the_names_of_the_moment(bars):
    assert list(bars) == bars.columns
    it = iter(bars)
    assert next(it) == "open"
    assert list(D({})) == []


@pytest.mark.parametrize("name", ["loc", "iloc", "at", "iat"])
def test_indexer_getters(bars, name):
    a, b = getattr(bars, name), getattr(bars, name)
    assert a is not b
    assert type(a).__name__ == {"loc": "DataFrameLoc", "iloc": "DataFrameILoc", "at": "DataFrameAt",
                                "iat": "DataFrameIat"}[name]


def test_an_indexer_holds_a_reference_to_its_frame():
    import sys

    df = D({"a": [1.0]})
    before = sys.getrefcount(df)
    indexers = [df.loc, df.iloc, df.at, df.iat]
    assert sys.getrefcount(df) == before + 4
    del indexers
    assert sys.getrefcount(df) == before


def dt_frame(tz=None):
    labels = np.array(["2021-03-14T06:00", "2021-03-14T07:30", "2021-03-14T12:00"], dtype="datetime64[ns]")
    return D({"x": [1.0, 2.0, 3.0]}, index=labels), pd.DataFrame({"x": [1.0, 2.0, 3.0]}, index=pd.DatetimeIndex(labels))


@pytest.mark.parametrize("zone", ["UTC", "America/New_York", "+08:00", "-0330", "Asia/Kolkata"])
def test_zones_against_pandas(zone):
    df, ref = dt_frame()
    assert df.tz is None
    local = df.tz_localize(zone)
    offsets = {"+08:00": dt.timedelta(hours=8), "-0330": -dt.timedelta(hours=3, minutes=30)}
    ref_local = ref.tz_localize(dt.timezone(offsets[zone]) if zone in offsets else zone)
    np.testing.assert_array_equal(local.index.view(np.int64), ref_local.index.as_unit("ns").asi8)
    assert local.tz == ("+08:00" if zone == "+08:00" else "-03:30" if zone == "-0330" else zone)
    moved = local.tz_convert("Asia/Tokyo")
    assert moved.tz == "Asia/Tokyo"
    np.testing.assert_array_equal(moved.index, local.index)  # the instants stay
    assert df.tz is None  # the receiver is unchanged


def test_set_index_tz_keeps_the_instants():
    df, _ = dt_frame()
    for start in (df, df.tz_localize("UTC")):
        tagged = start._set_index_tz("Europe/Paris")
        assert tagged.tz == "Europe/Paris"
        np.testing.assert_array_equal(tagged.index, start.index)


@pytest.mark.parametrize("call, exc, message", [
    (lambda df: df.tz_convert("UTC"), TypeError,
     "cannot tz_convert a tz-naive DatetimeIndex; use tz_localize to anchor it first"),
    (lambda df: df.tz_localize("UTC").tz_localize("UTC"), TypeError, "index is already tz-aware (UTC); use tz_convert"),
    (lambda df: df.tz_localize("America/New_York").tz_localize("UTC"), TypeError,
     "index is already tz-aware (America/New_York); use tz_convert"),
    (lambda df: df.tz_localize(""), ValueError,
     'empty timezone \u2014 pass an IANA name, an offset like "+08:00", or "UTC"'),
    (lambda df: df.tz_localize("Mars/Base"), ValueError, 'unknown timezone "Mars/Base"'),
    (lambda df: df.tz_localize(1), TypeError, "argument 'tz': expected str, got int"),
    (lambda df: df._set_index_tz(None), TypeError, "argument 'tz': expected str, got NoneType"),
    (lambda df: D({"a": [1]}).tz_localize("UTC"), TypeError, "tz_localize requires a DatetimeIndex"),
    (lambda df: D({"a": [1]}).tz_convert("UTC"), TypeError, "tz_convert requires a DatetimeIndex"),
    (lambda df: D({"a": [1]})._set_index_tz("UTC"), TypeError, "set_index_tz requires a DatetimeIndex"),
])
def test_zone_errors(call, exc, message):
    df, _ = dt_frame()
    with pytest.raises(exc) as e:
        call(df)
    assert str(e.value) == message


def test_a_wall_clock_in_a_gap_is_refused():
    df = D({"x": [1.0]}, index=np.array(["2021-03-14T02:30"], dtype="datetime64[ns]"))
    with pytest.raises(ValueError, match="does not exist in America/New_York"):
        df.tz_localize("America/New_York")


def test_zone_methods_return_unbounded_frames_of_every_physical_row():
    labels = (np.arange(6) * NS).astype("datetime64[ns]")
    df = D({"x": np.arange(6.0)}, index=labels, window=2, max_lookback=2)
    out = df.tz_localize("UTC")
    assert len(df) == 2 and len(out) == 4 and out._physical_height == 4 and out.ready
    assert out["x"].to_list() == [2.0, 3.0, 4.0, 5.0]


def test_column_reads_by_name(bars):
    s = bars["close"]
    assert (s.name, s.dtype, s.to_list()) == ("close", "float64", [1.5, 2.5, 3.5, 4.5])
    np.testing.assert_array_equal(s.index, bars.index)


def test_column_reads_of_a_windowed_frame_see_the_visible_rows():
    df = D({"x": np.arange(10.0)}, index=list(range(100, 110)), window=3, max_lookback=2)
    s = df["x"]
    assert s.to_list() == [7.0, 8.0, 9.0] and s.index.tolist() == [107, 108, 109]


@pytest.mark.parametrize("key, exc, message", [
    # A name that is no column is read as a directive: a bare command name.
    ("nope", tn.DirectiveValueError, 'unknown command "nope"'),
    (1, KeyError, "key must be a column name, directive, list, boolean mask, or slice"),
    ({"a": 1}, KeyError, "key must be a column name, directive, list, boolean mask, or slice"),
])
def test_column_read_errors(bars, key, exc, message):
    with pytest.raises(exc) as e:
        bars[key]
    assert e.value.args[0] == message
