"""DataFrame(data, columns, index, time_frame, cumulators, dtype, window,
max_lookback, indicators): the forms of each argument, the order of the
checks, and the window arithmetic."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")


def test_text_signature():
    assert D.__text_signature__ == ("(data, columns=None, index=None, time_frame=None, cumulators=None, dtype=None, "
                                    "window=None, max_lookback=None, indicators=None)")


def test_from_dict_against_pandas():
    data = {"open": np.array([1.0, 2.0, 3.0]), "n": [1, 2, 3], "name": ["a", "b", "c"], "up": [True, False, True]}
    df = D(data)
    ref = pd.DataFrame(data)
    assert df.columns == list(ref.columns)
    assert df.shape == ref.shape
    np.testing.assert_array_equal(df.index, ref.index.to_numpy())
    for name in data:
        np.testing.assert_array_equal(df[name].to_numpy(), ref[name].to_numpy())


def test_all_arguments_by_position():
    df = D({"a": [1.0, 2.0, 3.0]}, ["a"], [7, 8, 9], None, None, "float32", 2, 0, None)
    assert df.dtypes == {"a": "float32"} and df.index.tolist() == [8, 9] and df._physical_height == 2


def test_none_means_absent():
    df = D({"a": [1.0]}, columns=None, index=None, time_frame=None, cumulators=None, dtype=None, window=None,
           max_lookback=None, indicators=None)
    assert df.shape == (1, 1)


class Odd(dict):
    pass


@pytest.mark.parametrize("data, columns, expected", [
    ({"a": [1], "b": [2.0], "c": ["x"]}, None, ["a", "b", "c"]),
    ({"a": [1], "b": [2.0], "c": ["x"]}, ["c", "a"], ["c", "a"]),  # keys not named are ignored
    (Odd(b=[1], a=[2]), None, ["b", "a"]),  # dict order, subclasses too
    ({}, None, []),
])
def test_dict_columns(data, columns, expected):
    df = D(data, columns=columns)
    assert df.columns == expected
    assert list(df.dtypes) == expected


def test_empty_dict_is_an_empty_frame():
    df = D({})
    assert df.shape == (0, 0) and len(df) == 0 and df.index.tolist() == [] and df.columns == []


@pytest.mark.parametrize("call, exc, message", [
    # columns are checked before data is looked at
    (lambda: D({"a": [1]}, columns=[]), ValueError, "columns must not be empty"),
    (lambda: D({"a": [1], "b": [2]}, columns=["b", "b"]), ValueError, 'duplicate column "b" in columns'),
    (lambda: D("x", columns=["a", "a"]), ValueError, 'duplicate column "a" in columns'),
    (lambda: D("x"), TypeError, "DataFrame(data): data must be a dict of columns or a tarvo DataFrame (for a pandas "
                                "DataFrame use DataFrame.from_pandas)"),
    (lambda: D(None), TypeError, "DataFrame(data): data must be a dict"),
    (lambda: D([("a", [1])]), TypeError, "DataFrame(data): data must be a dict"),
    (lambda: D(pd.DataFrame({"a": [1]})), TypeError, "for a pandas DataFrame use DataFrame.from_pandas"),
    (lambda: D({"a": [1], "b": [2]}, columns=["b", "c"]), KeyError, 'column "c" not found'),
    (lambda: D({1: [1]}), TypeError, "argument 'data': expected str, got int"),
    (lambda: D({"a": [1, 2], "b": [1]}), ValueError, 'column "b" has length 1 but frame height is 2'),
    (lambda: D({}, index=[1, 2]), ValueError, "index length 2 != frame height 0"),
    (lambda: D({"a": [1]}, index=[1, 2]), ValueError, "index length 2 != frame height 1"),
    (lambda: D({"a": [1, 2]}, index=[3, 3]), ValueError, "duplicate labels"),
    (lambda: D({"a": [1, 2]}, index=[3, None]), ValueError, "containing tarvo.NA"),
    (lambda: D({"a": [1, 2]}, index=[1.0, 2.0]), TypeError,
     "cannot use a float64 column as an index (only datetime / int64 / string)"),
    (lambda: D({"a": [1]}, index="x"), TypeError, "column values must be"),
    (lambda: D({"a": ["x"]}, dtype="float"), ValueError, 'cannot convert string "x" to float64'),
    (lambda: D({"a": [1]}, dtype="object"), ValueError, 'tarvo has no object dtype; use "str" for text columns'),
    # argument conversions
    (lambda: D({"a": [1]}, columns="a"), TypeError, "argument 'columns': expected a sequence of str, got str"),
    (lambda: D({"a": [1]}, columns=[1]), TypeError, "argument 'columns': expected a sequence of str, got int"),
    (lambda: D({"a": [1]}, columns={"a"}), TypeError, "argument 'columns': expected a sequence of str, got set"),
    (lambda: D({"a": [1]}, dtype=1), TypeError, "argument 'dtype': expected str, got int"),
    (lambda: D({"a": [1]}, cumulators=[("a", "sum")]), TypeError, "argument 'cumulators': expected dict, got list"),
    (lambda: D({"a": [1]}, window=-1), OverflowError, "argument 'window': can't convert negative int to unsigned"),
    (lambda: D({"a": [1]}, window=2**64), OverflowError, "argument 'window': int too large"),
    (lambda: D({"a": [1]}, window=2.0), TypeError, "argument 'window': expected int, got float"),
    (lambda: D({"a": [1]}, window=1, max_lookback="1"), TypeError, "argument 'max_lookback': expected int, got str"),
    (lambda: D({"a": [1]}, indicators="ma:5"), TypeError, "argument 'indicators': expected a sequence of str"),
    (lambda: D({"a": [1]}, bogus=1), TypeError, "DataFrame() got an unexpected keyword argument 'bogus'"),
    (lambda: D(), TypeError, "DataFrame() missing required argument 'data' (pos 1)"),
    # window options, after the dtype
    (lambda: D({"a": [1]}, dtype="bad", window=0), ValueError, 'unknown dtype "bad"'),
    (lambda: D({"a": [1]}, window=0, max_lookback=1), ValueError, "window must be a positive integer"),
    (lambda: D({"a": [1]}, window=0), ValueError, "window must be a positive integer"),
    (lambda: D({"a": [1]}, window=2), ValueError,
     "a windowed frame needs its lookback bound \u2014 pass max_lookback= or indicators="),
    (lambda: D({"a": [1]}, window=2, max_lookback=1, indicators=[]), ValueError,
     "give either max_lookback or indicators, not both"),
    (lambda: D({"a": [1]}, max_lookback=0), ValueError,
     "max_lookback / indicators only apply to a windowed frame \u2014 pass window="),
    (lambda: D({"a": [1]}, indicators=["ma:5"]), ValueError, "only apply to a windowed frame"),
    (lambda: D({"a": [1]}, window=2, indicators=["ma:("]), ValueError, "ma"),
    (lambda: D({"a": [1]}, window=2, indicators=["nope:5"]), ValueError, "nope"),
    (lambda: D({"a": [1]}, window=2**63, max_lookback=2**63), ValueError, "overflows"),
    (lambda: D({"a": [1]}, window=2**64 - 1, max_lookback=1), ValueError, "overflows"),
    # time frame options, after the window
    (lambda: D({"a": [1.0]}, window=0, cumulators={"a": "sum"}), ValueError, "window must be a positive integer"),
    (lambda: D({"a": [1.0]}, cumulators={"a": "sum"}), ValueError, "cumulators requires time_frame"),
    (lambda: D({"a": [1.0]}, time_frame="1d", cumulators={"a": "sum"}), ValueError,
     "time_frame requires a DatetimeIndex (build one with to_datetime(df[col]) then df.set_index(col))"),
])
def test_refused_arguments(call, exc, message):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    assert message in (e.value.args[0] if exc is KeyError else str(e.value))


def test_directive_errors_are_plain_value_errors():
    with pytest.raises(ValueError) as e:
        D({"a": [1]}, window=2, indicators=["ma:("])
    assert not isinstance(e.value, tn.DirectiveError)


NS = 10**9
DAY = 86_400 * NS


NOT_DATETIME = "time_frame requires a DatetimeIndex (build one with to_datetime(df[col]) then df.set_index(col))"


@pytest.mark.parametrize("labels, message", [
    (None, NOT_DATETIME),
    ([0, 1], NOT_DATETIME),
    (["a", "b"], NOT_DATETIME),
    (np.array([0, "NaT"], dtype="datetime64[ns]"),
     "time_frame requires a DatetimeIndex without NaT; drop or fill the missing index timestamps first"),
    (np.array([DAY, 0], dtype="datetime64[ns]"),
     "time_frame requires a monotonic (time-sorted) DatetimeIndex; sort the bars by time first"),
])
def test_time_frame_needs_a_sorted_datetime_index(labels, message):
    with pytest.raises(ValueError) as e:
        D({"close": [1.0, 2.0]}, index=labels, time_frame="1d")
    assert str(e.value) == message


BARS = {"open": [1.0, 2.0], "high": [2.0, 3.0], "low": [0.5, 1.0], "close": [1.5, 2.5], "volume": [10, 20],
        "note": ["a", "b"]}
DAYS = np.array([0, DAY], dtype="datetime64[ns]")


def test_time_frame_accepts_equal_neighbouring_labels(hostext):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0]}, index=np.array([DAY, DAY], dtype="datetime64[ns]"), time_frame="1d")
    assert hostext.tf_info(df)[0] == "1d"


@pytest.mark.parametrize("time_frame, label", [("1s", "1s"), ("1S", "1s"), ("5m", "5m"), ("4H", "4h"),
                                               ("1M", "1M"), ("1Y", "1y")])
def test_time_frame_labels(hostext, time_frame, label):
    df = hostext.frame_class()(BARS, index=DAYS, time_frame=time_frame)
    info = hostext.tf_info(df)
    assert info[0] == label and info[2] is None  # no forming bars yet


@pytest.mark.parametrize("cumulators, aggs", [
    (None, {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum", "note": "last"}),
    ({"close": "max", "note": "first"},
     {"open": "first", "high": "max", "low": "min", "close": "max", "volume": "sum", "note": "first"}),
    ({}, {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum", "note": "last"}),
])
def test_cumulators(hostext, cumulators, aggs):
    df = hostext.frame_class()(BARS, index=DAYS, time_frame="1d", cumulators=cumulators)
    assert hostext.tf_info(df)[1] == aggs


@pytest.mark.parametrize("kw, exc, message", [
    ({"time_frame": "2m"}, ValueError, '"2m" is an invalid time frame'),
    ({"time_frame": " 1d"}, ValueError, '" 1d" is an invalid time frame'),
    ({"time_frame": 5}, TypeError, "time_frame must be a TimeFrame or a label string like '5m'"),
    ({"time_frame": "1d", "cumulators": {"nope": "sum"}}, ValueError,
     'cumulators: column "nope" does not exist in the frame'),
    ({"time_frame": "1d", "cumulators": {"close": 1}}, TypeError,
     "cumulator values must be aggregator names like 'sum'"),
    ({"time_frame": "1d", "cumulators": {"close": "mean"}}, ValueError, "unknown aggregator 'mean'"),
    ({"time_frame": "1d", "cumulators": {"close": "mean", "nope": 1}}, ValueError, "unknown aggregator 'mean'"),
    ({"time_frame": "1d", "cumulators": {1: "sum"}}, TypeError, "argument 'cumulators': expected str, got int"),
])
def test_time_frame_errors(kw, exc, message):
    with pytest.raises(exc) as e:
        D(BARS, index=DAYS, **kw)
    assert str(e.value) == message


def test_an_invalid_label_is_reported_before_the_index():
    with pytest.raises(ValueError, match="is an invalid time frame"):
        D({"close": [1.0]}, time_frame="2m")


def test_time_frame_state_follows_copies(hostext):
    F = hostext.frame_class()
    src = F(BARS, index=DAYS, time_frame="1h", cumulators={"close": "max"})
    hostext.set_forming(src)
    label, aggs, forming = hostext.tf_info(F(src))
    assert (label, aggs["close"], forming) == ("1h", "max", list(BARS))
    assert hostext.tf_info(src.copy()) == hostext.tf_info(src)
    # a selection selects the forming bars too
    label, aggs, forming = hostext.tf_info(F(src, columns=["close", "open"]))
    assert (label, aggs, forming) == ("1h", {"close": "max", "open": "first"}, ["close", "open"])
    # a new time frame starts afresh; a rebuilt index or dtype keeps the state
    assert hostext.tf_info(F(src, time_frame="1d"))[0::2] == ("1d", None)
    assert hostext.tf_info(F(src, columns=["close"], dtype="float32"))[0] == "1h"
    # other frames built from it carry none
    assert hostext.tf_info(src.tz_localize("UTC")) is None


# rows held, window, max_lookback -> physical rows kept, len, ready
@pytest.mark.parametrize("rows, window, bound, physical, visible, ready", [
    (3, 2, 0, 2, 2, True),
    (3, 2, 5, 3, 2, False),
    (10, 3, 2, 5, 3, True),
    (2, 3, 2, 2, 2, False),
    (5, 5, 0, 5, 5, True),
    (5, 4, 1, 5, 4, True),
    (4, 1, 3, 4, 1, True),
    (0, 1, 0, 0, 0, False),
    (1, 1, 0, 1, 1, True),
    (6, 2**62, 2**62, 6, 6, False),
])
def test_window_arithmetic(rows, window, bound, physical, visible, ready):
    values = np.arange(rows, dtype=np.float64)
    df = D({"x": values}, window=window, max_lookback=bound)
    assert df._physical_height == physical
    assert len(df) == visible and df.shape == (visible, 1)
    assert df.ready is ready
    # The cut keeps the last rows, and reads see the last `window` of them.
    ref = pd.DataFrame({"x": values}).iloc[rows - visible:]
    np.testing.assert_array_equal(df.index, ref.index.to_numpy())
    np.testing.assert_array_equal(df["x"].to_numpy(), ref["x"].to_numpy())


@pytest.mark.parametrize("indicators", [["ma:5"], ["ma:5", "rsi:14", "macd"], [], ["close"], ["ma:3 + ma:10"]])
def test_indicators_size_the_warmup(indicators):
    bound = max([tn.directive_lookback(d) for d in indicators], default=0)
    rows = 40
    df = D({"close": np.arange(rows, dtype=np.float64)}, window=3, indicators=indicators)
    assert df._physical_height == min(rows, 3 + bound)
    assert df.columns == ["close"]  # nothing is computed
    assert len(df) == 3


def test_unbounded_frames_are_always_ready():
    for df in (D({}), D({"a": [1, 2, 3]})):
        assert df.ready and df._physical_height == len(df)


def test_from_a_windowed_frame_holds_every_physical_row():
    src = D({"x": np.arange(10.0)}, window=3, max_lookback=2)
    copy = D(src)
    assert len(src) == 3 and len(copy) == 5 and copy._physical_height == 5
    assert copy.index.tolist() == [5, 6, 7, 8, 9]
    again = D(src, window=2, max_lookback=1)
    assert again._physical_height == 3 and again.index.tolist() == [8, 9]


def test_from_a_frame_with_columns_selects():
    src = D({"a": [1, 2], "b": [3.0, 4.0], "c": ["x", "y"]}, index=["r", "s"])
    df = D(src, columns=["c", "a"])
    assert df.columns == ["c", "a"] and df.index.tolist() == ["r", "s"]
    with pytest.raises(KeyError, match='column "z" not found'):
        D(src, columns=["a", "z"])


def test_from_a_frame_with_index_and_dtype():
    src = D({"a": [1, 2], "b": [3, 4]})
    df = D(src, index=[10, 20], dtype="float32")
    assert df.index.tolist() == [10, 20] and df.dtypes == {"a": "float32", "b": "float32"}
    assert src.dtypes == {"a": "int64", "b": "int64"} and src.index.tolist() == [0, 1]


def test_records_follow_the_source_only_when_nothing_is_rebuilt(hostext):
    F = hostext.frame_class()
    src = F({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(src, "ma")
    for stale in (F(src), F(src, window=2, max_lookback=1)):
        with pytest.raises(ValueError, match="stale computed"):
            stale.equals(stale)
    for fresh in (F(src, columns=["close", "ma"]), F(src, index=[5, 6, 7]), F(src, dtype="float32")):
        assert fresh.equals(fresh)
        assert "ma" in fresh.columns  # the column stays, as a plain column


def test_the_source_frame_is_never_changed():
    src = D({"a": [1.0, 2.0, 3.0]}, window=2, max_lookback=0)
    D(src, columns=["a"], index=[4, 5], dtype="int64", window=1, max_lookback=0)
    assert src._physical_height == 2 and src.dtypes == {"a": "float64"} and src.index.tolist() == [1, 2]


def test_index_labels_of_every_kind():
    for labels, expected in [([5, 3], [5, 3]), (["b", "a"], ["b", "a"]),
                             (np.array([1, 2], dtype="datetime64[s]"),
                              np.array([1, 2], dtype="datetime64[s]").astype("datetime64[ns]"))]:
        df = D({"x": [1.0, 2.0]}, index=labels)
        np.testing.assert_array_equal(df.index, np.asarray(expected))


def test_a_failed_construction_leaves_no_frame_behind():
    import gc
    import weakref

    class Item(float):
        pass

    item = Item(1.0)
    ref = weakref.ref(item)
    with pytest.raises(ValueError):
        D({"a": [item], "b": []})
    del item
    gc.collect()
    assert ref() is None


# Values no tarvo dtype holds exactly are refused, naming the column, where a
# cast would only warn (complex) or round (uint64 beyond int64).
@pytest.mark.parametrize("values, exc, message", [
    (np.array([1 + 2j, 3]), TypeError,
     'column "z": complex128 has no tarvo dtype (a cast to float64 would drop the imaginary part)'),
    (np.array([1 + 2j], dtype=np.complex64), TypeError,
     'column "z": complex64 has no tarvo dtype (a cast to float64 would drop the imaginary part)'),
    (np.array([0, 2**63], dtype=np.uint64), OverflowError,
     'column "z": value 9223372036854775808 does not fit int64 (tarvo has no uint64)'),
    (np.array([2**64 - 1, 1], dtype=np.uint64)[::-1], OverflowError,
     'column "z": value 18446744073709551615 does not fit int64 (tarvo has no uint64)'),
    (np.array([2**64 - 1], dtype=">u8"), OverflowError,
     'column "z": value 18446744073709551615 does not fit int64 (tarvo has no uint64)'),
    ([np.complex128(1 + 2j)], TypeError,
     "column values must be a 1-D numeric array, a list of numbers, or a list of strings"),
    ([1.0, np.complex64(2j)], TypeError,
     "column values must be a 1-D numeric array, a list of numbers, or a list of strings"),
])
def test_values_no_dtype_holds_exactly_are_refused(values, exc, message):
    for call in (lambda: D({"a": [1.0] * len(values), "z": values}), lambda: D({"z": values}, columns=["z"])):
        with pytest.raises(exc) as e:
            call()
        assert str(e.value) == message
    with pytest.raises(exc) as e:
        D({"a": [1.0] * len(values)}, index=values)
    assert str(e.value) == message.removeprefix('column "z": ')


@pytest.mark.parametrize("values, dtype, expected", [
    (np.array([0, 2**63 - 1], dtype=np.uint64), "int64", [0, 2**63 - 1]),
    (np.array([7, 9], dtype=">u8"), "int64", [7, 9]),
    (np.array([3, 1], dtype=np.uint32), "int64", [3, 1]),
    (np.array([], dtype=np.uint64), "float64", []),
])
def test_unsigned_arrays_within_int64(values, dtype, expected):
    s = D({"u": values})["u"]
    assert s.dtype == dtype and s.to_list() == expected


# A range is read as the int64 labels pandas gives it, without a Python int per item.
@pytest.mark.parametrize("labels", [range(4), range(10, 2, -3), range(-5, 5, 4), range(2**62, 2**62 + 2),
                                    range(2**63 - 3, 2**63), range(-2**63, -2**63 + 6, 3)])
def test_range_labels(labels):
    df = D({"x": np.arange(len(labels), dtype=float)}, index=labels)
    p = pd.DataFrame({"x": np.arange(len(labels), dtype=float)}, index=labels)
    assert df.index.tolist() == p.index.tolist()
    assert df.loc[labels[-1], "x"] == len(labels) - 1
    assert D({"r": labels})["r"].dtype == "int64"


def test_empty_ranges_read_as_empty_sequences():
    for labels in (range(0), range(5, 5), range(3, 9, -1)):
        s = D({"r": labels})["r"]
        assert s.dtype == "float64" and s.to_list() == []


def test_datetime_index_kinds_against_pandas():
    ns = np.array([0, 60 * 10**9, 2**62, np.iinfo(np.int64).min], dtype="int64").view("datetime64[ns]")
    for labels in (ns, pd.DatetimeIndex(ns), pd.Series(ns), ns[:3].astype("datetime64[us]"),
                   pd.DatetimeIndex(ns[:3].astype("datetime64[us]")), ns[::-1], list(pd.DatetimeIndex(ns[:3]))):
        df = D({"x": np.arange(len(labels), dtype=float)}, index=labels)
        expected = pd.DataFrame({"x": np.arange(len(labels), dtype=float)}, index=labels).index
        np.testing.assert_array_equal(np.asarray(df.index), expected.to_numpy().astype("datetime64[ns]"))


def test_a_zoned_datetime_index_is_still_refused_by_its_cast():
    zoned = pd.DatetimeIndex(np.array([0, 1], dtype="datetime64[ns]")).tz_localize("UTC")
    with pytest.raises(TypeError):
        D({"x": [1.0, 2.0]}, index=zoned)


@pytest.mark.parametrize("labels", [np.array([3, 1, 2]), np.array([1, 2, 2]), np.array([5, 5]),
                                    np.array([-1, 0, 7]), np.array([2**63 - 1]), range(3, 0, -1)])
def test_int_labels_unique_whatever_their_order(labels):
    unique = len(set(labels)) == len(labels)
    if not unique:
        with pytest.raises(ValueError, match="duplicate labels"):
            D({"x": np.zeros(len(labels))}, index=labels)
        return
    df = D({"x": np.arange(len(labels), dtype=float)}, index=labels)
    for pos, label in enumerate(labels):
        assert df.loc[int(label), "x"] == pos
    with pytest.raises(ValueError, match=f"label {int(labels[0])} is already in the index"):
        df.append(D({"x": [9.0]}, index=[int(labels[0])]))
    df.append(D({"x": [9.0]}, index=[max(int(v) for v in labels) + 1 if labels[-1] < 2**63 - 1 else -9]))
    assert df.index.tolist()[:-1] == [int(v) for v in labels]


def test_labels_do_not_share_the_given_array():
    labels = np.array([1, 2, 3])
    stamps = np.array([1, 2, 3], dtype="datetime64[ns]")
    a = D({"x": [1.0, 2.0, 3.0]}, index=labels)
    b = D({"x": [1.0, 2.0, 3.0]}, index=stamps)
    labels[:] = 0
    stamps[:] = np.datetime64(0, "ns")
    assert a.index.tolist() == [1, 2, 3]
    assert np.asarray(b.index).astype("int64").tolist() == [1, 2, 3]


@pytest.mark.parametrize("labels", [np.array([1, 2]), np.array([1, 2], dtype="datetime64[ns]"),
                                    pd.DatetimeIndex(np.array([1, 2], dtype="datetime64[ns]")), range(2)])
def test_column_lengths_are_checked_before_the_index(labels):
    with pytest.raises(ValueError) as e:
        D({"a": np.array([1.0]), "b": np.array([1.0, 2.0])}, index=labels)
    assert str(e.value) == 'column "b" has length 2 but frame height is 1'
    with pytest.raises(ValueError) as e:
        D({"a": np.array([1.0, 2.0, 3.0])}, index=labels)
    assert str(e.value) == "index length 2 != frame height 3"


def test_large_arrays_of_every_kind_against_numpy():
    # Large enough for the copies to be spread over several threads.
    n = 700_000
    rng = np.random.default_rng(3)
    data = {"f": rng.standard_normal(n), "g": rng.standard_normal(n).astype(np.float32),
            "i": rng.integers(-10**12, 10**12, n), "j": rng.integers(-5, 5, n).astype(np.int32),
            "b": rng.integers(0, 4, n).astype(np.uint8).view(np.bool_),  # bytes 2 and 3 read as True
            "t": rng.integers(0, 2**62, n).view("datetime64[ns]")}
    for index in (np.arange(n) * 2, np.arange(n)[::-1].copy(), np.arange(n).view("datetime64[ns]"), None):
        df = D(data, index=index)
        for name, values in data.items():
            got = df[name].to_numpy()
            assert got.dtype == values.dtype
            if name == "b":
                np.testing.assert_array_equal(got.view(np.uint8), (values.view(np.uint8) != 0).view(np.uint8))
            else:
                np.testing.assert_array_equal(got, values)
        expected = np.arange(n) if index is None else index
        np.testing.assert_array_equal(np.asarray(df.index), expected)


@pytest.mark.parametrize("labels", [range(700_000), range(3 * 700_000, 0, -3)])
def test_large_range_labels_with_large_columns(labels):
    # A range written into its labels beside column copies spread over several threads.
    n = len(labels)
    df = D({"a": np.arange(n, dtype=float), "b": np.arange(n)}, index=labels)
    np.testing.assert_array_equal(np.asarray(df.index), np.arange(labels.start, labels.stop, labels.step))
    assert df.loc[labels[5], "b"] == 5


class TestArraysMovedWhileBuilding:
    """Python code run while a frame is built (a later value's __float__, a
    label's tzinfo) may reallocate an array taken earlier; the frame holds
    the values the array had, never freed memory."""

    N = 1_000_000

    def resizing_hook(self, a, fired):
        class Hook:
            def __float__(self):
                if not fired:
                    fired.append(1)
                    a.resize(2 * len(a), refcheck=False)
                return 1.0
        return Hook()

    def test_a_later_value_resizes_an_earlier_array(self):
        a = np.arange(self.N, dtype=np.float64)
        fired = []
        df = D({"a": a, "h": [self.resizing_hook(a, fired)] + [2.0] * (self.N - 1)})
        assert fired
        np.testing.assert_array_equal(df.get_column("a").to_numpy(), np.arange(self.N, dtype=np.float64))
        assert df.get_column("h").to_numpy()[:2].tolist() == [1.0, 2.0]

    def test_an_array_that_lost_rows_is_refused(self):
        a = np.arange(self.N, dtype=np.float64)

        class Shrink:
            def __float__(self):
                a.resize(10, refcheck=False)
                return 1.0
        with pytest.raises(ValueError, match="changed its length or dtype while the frame was built"):
            D({"a": a, "h": [Shrink()] + [2.0] * (self.N - 1)})

    def test_an_index_label_resizes_a_column(self):
        import datetime as dt
        a = np.arange(self.N, dtype=np.float64)
        fired = []

        class Zone(dt.tzinfo):
            def utcoffset(self, when):
                if not fired:
                    fired.append(1)
                    a.resize(2 * len(a), refcheck=False)
                return dt.timedelta(0)

            def dst(self, when):
                return dt.timedelta(0)

            def tzname(self, when):
                return "Z"
        start = dt.datetime(2024, 1, 1, tzinfo=Zone())
        labels = [start + dt.timedelta(minutes=k) for k in range(self.N)]
        df = D({"a": a}, index=labels)
        assert fired
        np.testing.assert_array_equal(df.get_column("a").to_numpy(), np.arange(self.N, dtype=np.float64))
