"""The live loop: append (dict bars, Rows, frames), the trim of windowed
frames, the stale guard, fulfill(), and cached directive columns that stay
equal to a fresh evaluation of the same directive after every append."""
import csv
import math
import pathlib

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or positional "
         "read")
BARS = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bars.csv"
COLS = ["open", "high", "low", "close", "volume"]


def load_bars():
    with BARS.open() as f:
        rows = list(csv.DictReader(f))
    data = {k: np.array([float(r[k]) for r in rows]) for k in COLS}
    times = pd.to_datetime([r["time"] for r in rows]).to_numpy()
    return data, times


DATA, TIMES = load_bars()
N = len(DATA["close"])


def head(n, start=0):
    return {k: v[start:n].copy() for k, v in DATA.items()}


def dict_bar(i):
    return {k: float(DATA[k][i]) for k in COLS}


def values(s):
    return s.to_numpy()


# --- append -----------------------------------------------------------------

def test_append_returns_the_frame_and_grows_it_in_place():
    df = D(head(3))
    assert df.append(dict_bar(3)) is df and len(df) == 4
    assert df.append(dict_bar(4)).append(dict_bar(5)) is df
    np.testing.assert_array_equal(df["close"].to_numpy(), DATA["close"][:6])
    assert df.index.tolist() == list(range(6))


def test_a_dict_bar_on_a_datetime_index_carries_its_timestamp_under_the_index_name(hostext):
    HD = hostext.frame_class()
    unnamed = HD(head(3), index=TIMES[:3])
    with pytest.raises(ValueError) as e:
        unnamed.append(dict_bar(3))
    assert str(e.value) == ("append(dict): the frame's index is unnamed \u2014 name it (set_index) so a bar's "
                            "timestamp has a key, or append a Row / DataFrame instead")
    df = hostext.indexed_by(HD({**head(3), "time": TIMES[:3]}), "time")
    df.append({**dict_bar(3), "time": TIMES[3]})
    df.append({"time": "2024-01-02 09:50:00", **dict_bar(4)})
    with pytest.raises(ValueError) as e:
        df.append(dict_bar(5))
    assert str(e.value) == 'append(dict): missing index key "time" (the bar\'s timestamp)'
    np.testing.assert_array_equal(df.index, TIMES[:5])
    assert df.columns == COLS


def test_a_dict_bar_on_a_string_index_refuses_a_repeated_label(hostext):
    df = hostext.indexed_by(hostext.frame_class()({"a": [1.0], "k": ["x"]}), "k")
    df.append({"a": 2.0, "k": "y"})
    with pytest.raises(ValueError) as e:
        df.append({"a": 3.0, "k": "y"})
    assert str(e.value) == 'cannot append: label "y" is already in the index'
    assert df.index.tolist() == ["x", "y"] and df["a"].to_list() == [1.0, 2.0]


def test_a_dict_bar_needs_every_data_column_and_no_other_key():
    df = D(head(5))
    df["ema:2"]
    df.alias("c", "close")
    snap = df.copy()
    cases = [
        ({k: 1.0 for k in ["open", "high", "low", "close"]}, 'append(dict): missing column "volume" \u2014 every data '
                                                            'column must be provided'),
        ({**dict_bar(5), "x\t": 1.0}, 'append(dict): unknown key "x\\t" \u2014 not a column of the frame nor its index'),
        ({**dict_bar(5), "ema:2": 1.0}, 'append(dict): "ema:2" is a cached directive column \u2014 recomputed by '
                                        'fulfill, not set per bar'),
        ({**dict_bar(5), "close": "x"}, None),
    ]
    for bar, message in cases:
        with pytest.raises((ValueError, TypeError)) as e:
            df.append(bar)
        if message:
            assert str(e.value) == message
    with pytest.raises(TypeError):
        df.append({**dict_bar(5), 3: 1.0})
    df.fulfill()
    assert df.equals(snap)


def test_a_dict_bar_key_through_an_alias_supplies_its_column():
    df = D(head(2))
    df.alias("c", "close")
    bar = dict_bar(2)
    bar["c"] = bar.pop("close")
    df.append(bar)
    assert df["close"].to_list()[-1] == DATA["close"][2]
    # The column by its own name and an alias too is refused, not one value kept.
    with pytest.raises(ValueError, match='column "close" is given twice'):
        df.append({**dict_bar(3), "c": -1.0})
    assert df["close"].to_list()[-1] == DATA["close"][2]


@pytest.mark.parametrize("column, value, want", [
    ([1.0], None, math.nan), ([1.0], 2, 2.0), (([1], [False], "int64"), tn.NA, tn.NA), (([1], [False], "int64"), 3, 3),
    ([True], True, True), ([True], None, tn.NA), (["s"], "x", "x"), (["s"], None, tn.NA),
    (np.array([1.0], dtype=np.float32), 1.5, 1.5), (np.array([1], dtype=np.int32), np.int64(7), 7),
])
def test_dict_bar_values_take_their_columns_dtype(column, value, want):
    df = D({"a": column})
    dtype = df.dtypes["a"]
    df.append({"a": value})
    got = df["a"].to_list()[-1]
    assert df.dtypes["a"] == dtype
    if isinstance(want, float) and math.isnan(want):
        assert math.isnan(got)
    else:
        assert got is want or (got == want and type(got) is type(want))


@pytest.mark.parametrize("value, exc", [("x", TypeError), (2**40, OverflowError), ([1], TypeError)])
def test_a_value_that_does_not_convert_appends_nothing(value, exc):
    df = D({"a": np.array([1], dtype=np.int32), "b": [1.0]})
    with pytest.raises(exc):
        df.append({"b": 2.0, "a": value})
    assert len(df) == 1 and df["b"].to_list() == [1.0]


def test_frames_and_rows_must_not_bring_new_columns_but_may_lack_some(hostext):
    HD = hostext.frame_class()
    df = HD({"a": [1.0], "b": [2]})
    with pytest.raises(ValueError) as e:
        df.append(HD({"a": [3.0], "z\n": [4.0]}))
    assert str(e.value) == ('append: column "z\\n" is not in the target frame \u2014 appended rows must not introduce a '
                            'new column (a missing column is NaN-padded; an extra one is rejected so data is never '
                            'silently dropped)')
    assert len(df) == 1
    df.append(HD({"b": [5]}))
    df.append(hostext.row_at(HD({"a": [6.0]}), 0))
    a, b = df["a"].to_list(), df["b"].to_list()
    assert a[0] == 1.0 and math.isnan(a[1]) and a[2] == 6.0
    assert b == [2, 5, hostext.na()] and df.index.tolist() == [0, 1, 2]


@pytest.mark.parametrize("other, exc, message", [
    (lambda: D({"a": [1.0]}, index=np.array(["2024-01-01"], dtype="datetime64[ns]")), ValueError,
     "cannot append a datetime index to a non-datetime index"),
    (lambda: D({"a": ["x"]}), TypeError, "cannot append a str column onto a float64 column"),
    (lambda: D({"a": [1.0]}, index=[1]), ValueError, "cannot append: label 1 is already in the index"),
    (lambda: [1.0], TypeError, "append expects a DataFrame, a Row, or a bar dict"),
    (lambda: None, TypeError, "append expects a DataFrame, a Row, or a bar dict"),
])
def test_a_failing_append_leaves_the_frame_as_it_was(other, exc, message):
    df = D({"a": [1.0, 2.0], "b": [3, 4]}, index=[0, 1])
    df["ema:2@a"]
    snap = df.copy()
    with pytest.raises(exc) as e:
        df.append(other())
    assert message in str(e.value)
    assert df.equals(snap) and df._physical_height == 2 and df.index.tolist() == [0, 1]


def test_appending_a_frame_to_itself_doubles_it():
    df = D({"a": [1.0, 2.0]})
    df.append(df)
    assert df["a"].to_list() == [1.0, 2.0, 1.0, 2.0]


def test_a_snapshot_never_sees_later_appends():
    df = D(head(4))
    snap = df.copy()
    col = df["close"]
    df.append(dict_bar(4))
    assert len(snap) == 4 and len(col) == 4 and len(df) == 5


@pytest.mark.parametrize("every", [1, 3])
def test_a_cached_bool_column_keeps_no_missing_row_and_held_reads_never_change(every):
    # Each append gives the cached bool column a missing placeholder row; the
    # refresh makes it present again. Series read before must keep their rows,
    # and a snapshot must keep its own column.
    key = "(ema:3 > ema:6) & (close > 0)"
    df = D(head(20))
    held = [df[key]]
    snap = df.copy()
    for i in range(20, 60):
        df.append(dict_bar(i))
        if i % every == 0:
            held.append(df[key])
    want = D(head(60))[key].to_list()
    assert df[key].to_list() == want and None not in want
    for s in held:
        assert s.to_list() == want[:len(s)]
    assert snap[key].to_list() == want[:20]


@pytest.mark.parametrize("key", ["close", "ema:3", "ma:4"])
def test_a_windowed_column_read_never_sees_later_appends_refreshes_or_trims(key):
    # A read of a windowed frame shares the column's rows; the frame must
    # copy before it writes while the series lives.
    df = D(head(12), window=5, max_lookback=4)
    s = df[key]
    want, labels = values(s).copy(), s.index.tolist()
    for i in range(12, 40):
        df.append(dict_bar(i))
        df[key]
        assert np.array_equal(values(s), want, equal_nan=True) and s.index.tolist() == labels
    assert df[key].index.tolist() == list(range(35, 40))


def test_a_windowed_frame_keeps_extending_its_index_after_the_cut():
    df = D(head(30), window=5, max_lookback=3)
    assert df.index.tolist() == list(range(25, 30))
    for i in range(30, 60):
        df.append(dict_bar(i))
    assert df.index.tolist() == list(range(55, 60))


# --- trim, stale guard, fulfill ---------------------------------------------

def test_the_trim_refreshes_and_keeps_warmup_rows_at_twice_warmup():
    df = D(head(15), window=10, max_lookback=5)
    df["ema:3"]
    df["tr"]
    heights = []
    for i in range(15, 61):
        df.append(dict_bar(i))
        heights.append(df._physical_height)
    assert heights[:15] == list(range(16, 30)) + [15]
    assert max(heights) == 29 and min(heights) == 15
    # The records came through every trim with their state: the values are
    # those of the whole history, not of a restart over the kept rows.
    for key in ["ema:3", "tr"]:
        np.testing.assert_array_equal(values(df[key]), D(head(61)).exec(key)[-10:])


def test_a_trim_drops_a_record_whose_lookback_exceeds_what_it_keeps():
    df = D(head(15), window=10, max_lookback=5)
    df["ema:3"]
    for i in range(15, 30):
        df.append(dict_bar(i))
    assert df._physical_height == 15 and not math.isnan(df.get_column("ema:3").to_list()[-1])


def test_column_reads_refresh_while_bulk_reads_refuse_until_fulfill():
    df = D(head(20))
    df["ema:3"]
    df["ma:4"]
    df.append(dict_bar(20))
    with pytest.raises(ValueError) as e:
        df.equals(df)
    assert str(e.value) == STALE and len(STALE) == 106
    df["ema:3"]
    with pytest.raises(ValueError):
        df.equals(df)  # ma:4 is still stale
    df["ma:4"]
    assert df.equals(df)
    df.append(dict_bar(21))
    assert df.fulfill() is None and df.fulfill() is None
    assert df.equals(df)


# Every read that refuses a stale frame, by the method it needs; a method
# not on the class yet is skipped, so each is checked as it lands.
GUARDED = [
    ("equals", lambda df: df.equals(D({"a": [1.0]}))),
    ("equals", lambda df: D({"a": [1.0]}).equals(df)),
    ("to_numpy", lambda df: df.to_numpy()),
    ("to_csv", lambda df: df.to_csv("/nonexistent/never-written.csv")),
    ("to_pandas", lambda df: df.to_pandas()),
    ("fill_into", lambda df: df.fill_into(np.zeros((3, 2)))),
    ("__arrow_c_stream__", lambda df: df.__arrow_c_stream__()),
    ("to_arrow", lambda df: df.to_arrow()),
    ("rolling", lambda df: df.rolling(2)),
    ("expanding", lambda df: df.expanding()),
    ("ewm", lambda df: df.ewm(alpha=0.5)),
    ("head", lambda df: df.head(1)),
    ("tail", lambda df: df.tail(1)),
    ("drop", lambda df: df.drop(["a"])),
    ("rename", lambda df: df.rename({"a": "b"})),
    ("mode", lambda df: df.mode()),
    ("nlargest", lambda df: df.nlargest(1, "a")),
    ("nsmallest", lambda df: df.nsmallest(1, "a")),
    ("cumulate", lambda df: df.cumulate("1d")),
    ("sum", lambda df: df.sum()),
    ("mean", lambda df: df.mean()),
    ("describe", lambda df: df.describe()),
    ("corr", lambda df: df.corr()),
    ("quantile", lambda df: df.quantile(0.5)),
    ("cumsum", lambda df: df.cumsum()),
    ("abs", lambda df: df.abs()),
    ("shift", lambda df: df.shift(1)),
    ("rank", lambda df: df.rank()),
    ("fillna", lambda df: df.fillna(0.0)),
    ("ffill", lambda df: df.ffill()),
    ("dropna", lambda df: df.dropna()),
    ("where", lambda df: df.where(D({"a": [True, False, True]}))),
    ("astype", lambda df: df.astype({"a": "float64"})),
    ("set_index", lambda df: df.set_index("a")),
    ("reset_index", lambda df: df.reset_index()),
    ("sort_index", lambda df: df.sort_index()),
    ("duplicated", lambda df: df.duplicated()),
    ("drop_duplicates", lambda df: df.drop_duplicates()),
    ("value_counts", lambda df: df.value_counts()),
    ("__eq__", lambda df: df == df.copy()),
    ("to_string", lambda df: df.to_string()),
    ("__getitem__", lambda df: df[[True, False, True]]),
    ("__getitem__", lambda df: df[1:]),
]
INDEXERS = [("iloc", lambda df: df.iloc[0]), ("loc", lambda df: df.loc[0]), ("iat", lambda df: df.iat[0, 0]),
            ("at", lambda df: df.at[0, "a"])]


def stale_frame():
    df = D({"a": [1.0, 2.0]})
    df["ema:1@a"]
    df.append({"a": 3.0})
    return df


@pytest.mark.parametrize("name, read", GUARDED + INDEXERS, ids=[n for n, _ in GUARDED + INDEXERS])
def test_bulk_and_positional_reads_refuse_a_stale_frame_until_fulfill(name, read):
    if name in dict(INDEXERS):
        if not hasattr(type(getattr(D({"a": [1.0]}), name)), "__getitem__"):
            pytest.skip(f"the {name} indexer is not built yet")
    elif getattr(D, name, None) in (None, getattr(object, name, None)):
        pytest.skip(f"DataFrame.{name} is not built yet")
    df = stale_frame()
    with pytest.raises(ValueError) as e:
        read(df)
    assert str(e.value) == STALE
    df.fulfill()
    try:
        read(df)
    except (ValueError, OSError, TypeError, KeyError) as e:  # the read's own argument errors
        assert str(e) != STALE


@pytest.mark.parametrize("read", [
    lambda df: len(df), lambda df: df.shape, lambda df: df.columns, lambda df: df.dtypes, lambda df: df.index,
    lambda df: df.ready, lambda df: df.copy(), lambda df: df.get_column("a"), lambda df: df.exec("a"),
    lambda df: df["a"], lambda df: df[["a", "ema:1@a"]], lambda df: df.alias("b", "a"),
    lambda df: df.append({"a": 4.0}), lambda df: DataFrameOf(df),
])
def test_properties_column_reads_and_writes_pass_a_stale_frame(read):
    read(stale_frame())


def DataFrameOf(df):  # noqa: N802 -- the constructor copies the stale records along
    out = D(df)
    with pytest.raises(ValueError, match="stale"):
        out.equals(out)
    return out


def test_a_write_resets_every_other_record_and_the_next_refresh_recomputes_them(hostext):
    HD = hostext.frame_class()
    df = HD(head(30))
    for key in ["ema:5", "tr", "ma:4"]:
        df[key]
    hostext.write_cell(df, "close", 10, 50.0)
    with pytest.raises(ValueError):
        df.equals(df)
    df.fulfill()
    data = head(30)
    data["close"][10] = 50.0
    for key in ["ema:5", "tr", "ma:4"]:
        np.testing.assert_array_equal(values(df[key]), HD(data).exec(key))


def test_a_refresh_error_during_the_trim_is_not_raised_and_no_trim_happens(hostext):
    HD = hostext.frame_class()
    df = HD(head(4), window=2, max_lookback=0)
    df["ema:1"]
    hostext.mark_stale(df, "nosuch")  # a record whose directive is no command: its refresh fails
    df.append(dict_bar(4))
    assert df._physical_height == 3  # 2 x warmup not reached yet: nothing tried
    df.append(dict_bar(5))
    assert df._physical_height == 4  # the refresh failed: rows kept, no trim
    with pytest.raises(ValueError, match='unknown command "nosuch"'):
        df.fulfill()
    assert not math.isnan(df.get_column("ema:1").to_list()[-1])  # records before the failing one are refreshed


def test_a_failing_refresh_leaves_its_record_stale_and_the_column_unwritten(hostext):
    HD = hostext.frame_class()
    df = HD(head(5))
    hostext.mark_stale(df, "open")
    before = df.get_column("open").to_list()
    with pytest.raises(ValueError, match='unknown command "open"'):
        df["open"]
    with pytest.raises(ValueError, match="stale"):
        df.equals(df)
    assert df.get_column("open").to_list() == before


# --- time frames --------------------------------------------------------------

def test_a_time_framed_frame_folds_appended_bars_and_refreshes_its_columns():
    times = pd.date_range("2024-01-02 09:30", periods=12, freq="5min")
    data = head(12)
    df = D(head(1), index=times[:1].to_numpy(), time_frame="15m")
    df["ma:2"]
    for i in range(1, 12):
        df.append(D({k: v[i:i + 1] for k, v in data.items()}, index=times[i:i + 1].to_numpy()))
    ref = pd.DataFrame(data, index=times).resample("15min").agg(
        {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"})
    assert len(df) == 4
    np.testing.assert_allclose(df["close"].to_numpy(), ref["close"].to_numpy())
    np.testing.assert_allclose(df["volume"].to_numpy(), ref["volume"].to_numpy())
    np.testing.assert_allclose(values(df["ma:2"]), ref["close"].rolling(2).mean().to_numpy(), equal_nan=True)


# --- resume through Python equals recomputation -------------------------------

# Every resumable command family (a state carried from bar to bar), every
# direct command (its rows from the bar's own inputs), and window lines,
# written operands and expressions over them.
STATEFUL = [
    "ema:10", "smma:7", "macdfix", "macdfix.histogram", "macdfix.signal:5", "dema:8", "tema:6", "t3:5", "kama:10",
    "sar", "sarext", "macd", "macd.histogram:6,13,5", "macd.signal", "kdj.d", "kdj.j", "kdj.k", "rsi:14", "pvt",
    "nvi", "pvi", "mass_index", "efi", "tsi", "keltner", "keltner.lower", "keltner.upper", "wad", "asi",
    "supertrend", "supertrend.direction", "atr:14", "cmo:9", "trix:5", "stochrsi.d", "stochrsi.k", "plus_dm:14",
    "minus_dm:14", "plus_di:14", "minus_di:14", "dx:14", "adx:14", "adxr:14", "maxindex:10", "minindex:10",
    "minmaxindex.max:10", "minmaxindex.min:10", "natr:14", "obv", "ad", "adosc", "ht_dcperiod", "ht_dcphase",
    "ht_phasor", "ht_phasor.quadrature", "ht_sine", "ht_sine.leadsine", "ht_trendline", "ht_trendmode", "mama",
    "mama.fama",
]
DIRECT = ["tr", "bop", "avgprice", "medprice", "typprice", "wclprice", "mom:5", "roc:5", "rocp:5", "rocr:5",
          "rocr100:5"]
RECOMPUTED = ["ma:20", "boll.upper", "boll.lower:10,1.5", "wma:8", "cci:14", "willr:14", "stddev:10", "mom:5@open",
              "roc:5@high",
              "close > ma:5", "ma:5@(ema:10)", "(high + low) / 2", "ema:10 - ema:20", "ma:5@volume",
              "macd.signal > 0", "ema:5@(close * 2)"]
ALL = STATEFUL + DIRECT + RECOMPUTED


# Bit for bit: a cached column goes on exactly as a whole pass goes.
def assert_same(key, got, want, frame=None):
    assert got.dtype == want.dtype, key
    np.testing.assert_array_equal(got, want, err_msg=key)


def check_against_fresh(D_, df, n, keys):
    fresh = D_(head(n))
    for key in keys:
        assert_same(key, values(df[key]), fresh.exec(key), fresh)


@pytest.mark.parametrize("feed", ["dict", "row", "one-row frame", "chunks"])
def test_cached_columns_equal_a_fresh_evaluation_after_every_append(feed, hostext):
    D_ = hostext.frame_class() if feed == "row" else D
    start, stop = 100, 180
    df = D_(head(start))
    for key in ALL:
        df[key]
    src = D_(head(stop))
    i = start
    while i < stop:
        step = 3 if feed == "chunks" and i % 2 == 0 else 1
        if feed == "dict":
            df.append(dict_bar(i))
        elif feed == "row":
            df.append(hostext.row_at(src, i))
        else:
            df.append(D_(head(i + step, i), index=list(range(i, i + step))))
        i += step
        # Alternate the two ways in: every column read by name, or all at once.
        if i % 2:
            df.fulfill()
        check_against_fresh(D_, df, i, ALL)


def test_windowed_cached_columns_continue_their_history_through_the_trims():
    keys = ["ma:20", "ema:50", "rsi:14", "macd.signal", "boll.upper", "atr:14", "adx:14", "kdj.j", "obv",
            "stochrsi.d"] + DIRECT
    window = 30
    df = D(head(120), window=window, indicators=keys)
    # The frame starts from its last `warmup` rows; its columns then go on
    # from there as if every later bar had been there from the start.
    first = 120 - df._physical_height
    for key in keys:
        df[key]
    for i in range(120, 400):
        df.append(dict_bar(i))
        if i % 7 == 0 or i > 390:
            whole = D(head(i + 1, first))
            for key in keys:
                got = values(df[key])
                assert len(got) == window
                assert_same(key, got, whole.exec(key)[-window:])


# --- plain formulas on the shipped bars ---------------------------------------

def wilder(x, n):
    """Wilder's average seeded with the mean of the first n values (x starts at its first valid value)."""
    out = np.full(len(x), np.nan)
    a = x[:n].mean()
    out[n - 1] = a
    for i in range(n, len(x)):
        a = (a * (n - 1) + x[i]) / n
        out[i] = a
    return out


def ema(x, n):
    out = np.full(len(x), np.nan)
    first = np.flatnonzero(~np.isnan(x))[0]
    e = x[first:first + n].mean()
    out[first + n - 1] = e
    alpha = 2.0 / (n + 1.0)
    for i in range(first + n, len(x)):
        e = e + alpha * (x[i] - e)
        out[i] = e
    return out


def oracle(key):
    c, h, l, v = (pd.Series(DATA[k]) for k in ["close", "high", "low", "volume"])
    if key == "ma:20":
        return c.rolling(20).mean().to_numpy()
    if key == "ema:20":
        return ema(c.to_numpy(), 20)
    if key in ("macd", "macd.signal"):
        line = ema(c.to_numpy(), 12) - ema(c.to_numpy(), 26)
        return line if key == "macd" else ema(line, 9)
    if key == "boll.upper":
        return (c.rolling(20).mean() + 2 * c.rolling(20).std(ddof=0)).to_numpy()
    if key == "rsi:14":
        d = c.diff().to_numpy()
        g, lo = np.clip(d, 0, None), np.clip(-d, 0, None)
        out = np.full(len(c), np.nan)
        ag, al = g[1:15].mean(), lo[1:15].mean()
        out[14] = 100 - 100 / (ag / al + 1)
        for i in range(15, len(c)):
            ag, al = ((14 - 1) * ag + g[i]) / 14, ((14 - 1) * al + lo[i]) / 14
            out[i] = 100 - 100 / (ag / al + 1)
        return out
    if key == "atr:14":
        tr = pd.concat([h - l, (h - c.shift()).abs(), (l - c.shift()).abs()], axis=1).max(axis=1).to_numpy()
        return np.concatenate([[np.nan], wilder(tr[1:], 14)])
    if key == "obv":
        sign = np.sign(c.diff().fillna(0).to_numpy())
        return v.iloc[0] + np.cumsum(np.concatenate([[0.0], (sign * v.to_numpy())[1:]]))
    raise KeyError(key)


@pytest.mark.parametrize("key", ["ma:20", "ema:20", "macd", "macd.signal", "boll.upper", "rsi:14", "atr:14", "obv"])
def test_indicators_against_plain_formulas_on_the_shipped_bars(key):
    want = oracle(key)
    cached = D(head(N))[key].to_numpy()
    np.testing.assert_allclose(cached, want, rtol=1e-10, atol=1e-10, equal_nan=True)
    # And the same values when the bars arrive one by one.
    live = D(head(50), window=N, indicators=[key])
    live[key]
    for i in range(50, N):
        live.append(dict_bar(i))
    np.testing.assert_allclose(live[key].to_numpy(), want, rtol=1e-10, atol=1e-10, equal_nan=True)


# --- the live engine: what used to go wrong -----------------------------------

def seen_frame(rows):
    """A fresh frame over the given bar rows (every bar a live frame saw)."""
    return D({k: DATA[k][rows] for k in COLS})


@pytest.mark.parametrize("key,datetime_index", [("sar * 1", False), ("sar > close", False), ("nvi > 1000", False),
                                                ("ad > 0", False), ("close > ma:5", True)])
def test_an_expression_over_a_stateful_command_equals_a_fresh_frame_after_an_append(key, datetime_index):
    # The short-slice recompute kept its values whenever the seam value
    # happened to agree.
    index = {"index": TIMES[:313]} if datetime_index else {}
    live = D(head(313), **index)
    live[key]
    for i in range(313, N):
        if datetime_index:
            live.append(D(head(i + 1, i), index=TIMES[i:i + 1]))
        else:
            live.append(dict_bar(i))
        np.testing.assert_array_equal(values(live[key]), seen_frame(slice(0, i + 1)).exec(key), err_msg=key)


@pytest.mark.parametrize("key", ["ema:12", "macd.signal", "rsi:13", "atr:13", "adx:14", "kama:10", "sar", "cmo:9",
                                 "ht_dcperiod", "mama"])
def test_a_window_whose_warmup_equals_the_lookback_resumes_after_every_trim(key):
    # Trims of odd length made every kernel decline its resume (a parity rule
    # meant for the Hilbert lines), and the column was recomputed over the
    # rows kept.
    lookback = tn.directive_lookback(key)
    live = D(head(150), window=1, max_lookback=max(lookback - 1, 0))
    first = 150 - live._physical_height
    live[key]
    for i in range(150, 400):
        live.append(dict_bar(i))
        got = values(live[key])
        np.testing.assert_array_equal(got, seen_frame(slice(first, i + 1)).exec(key)[-len(got):], err_msg=f"{key} {i}")


@pytest.mark.parametrize("key", ["obv", "rsi:14", "ema:12", "macd.signal", "atr:14", "sar", "close - ema:5"])
def test_a_windowed_time_framed_frame_keeps_its_history_through_folds_and_trims(key):
    # Every fold into the forming row reset every record, so after the first
    # trim each refresh recomputed over the rows kept.
    tf = "30m"
    live = D(head(60), index=TIMES[:60], time_frame=tf, window=10, max_lookback=30)
    kept = live._physical_height
    ref = D(head(60, 60 - kept), index=TIMES[60 - kept:60], time_frame=tf)
    live[key]
    for i in range(60, N):
        bar = D(head(i + 1, i), index=TIMES[i:i + 1])
        live.append(bar)
        ref.append(bar)
        if i % 4 == 0 or i == N - 1:
            got = values(live[key])
            want = D({k: ref[k].to_numpy() for k in COLS}).exec(key)[-len(got):]
            np.testing.assert_array_equal(got, want, err_msg=f"{key} {i}")


@pytest.mark.parametrize("key", ["close - ema:20", "ema:10@(rsi:14)", "(ema:12 > ema:26) & (rsi:14 < 70)", "kcw",
                                 "stoch_momentum"])
def test_a_windowed_expression_continues_the_full_history_of_its_operands(key):
    # Directives without a resume state were recomputed over a slice of the
    # rows kept.
    live = D(head(100), window=50, indicators=[key])
    first = 100 - live._physical_height
    live[key]
    live["ema:20"]
    for i in range(100, N):
        live.append(dict_bar(i))
        got = values(live[key])
        np.testing.assert_array_equal(got, seen_frame(slice(first, i + 1)).exec(key)[-len(got):], err_msg=f"{key} {i}")
        if key == "close - ema:20":
            np.testing.assert_array_equal(got, values(live["close"]) - values(live["ema:20"]))


@pytest.mark.parametrize("window", [None, 5])
def test_an_operand_the_command_never_reads_is_never_evaluated(window):
    # It was evaluated by the refresh ("unknown command x"), which then failed
    # for good: bulk reads refused the frame and a windowed frame stopped
    # trimming.
    args = {"window": window, "max_lookback": 4} if window else {}
    live = D(head(20), **args)
    first = 20 - live._physical_height
    live["ma:5@close,x"]
    for i in range(20, 60):
        live.append(dict_bar(i))
        if i % 3 == 0:
            live.fulfill()
    live.fulfill()
    assert live.equals(live)  # not stale
    if window:
        assert live._physical_height < 20
    got = values(live["ma:5@close,x"])
    np.testing.assert_array_equal(got, seen_frame(slice(first, 60)).exec("ma:5")[-len(got):])


# A stateless window line refreshed from its last rows: when a missing bar
# sits at the front of those rows it is an interior missing value, not the
# start of the series, so the refresh keeps the batch's values.
@pytest.mark.parametrize("key", ["ultosc", "cmf", "willr:7"])
@pytest.mark.parametrize("window", [None, 40])
def test_a_missing_bar_at_the_front_of_the_kept_rows_stays_interior(key, window):
    r = np.random.default_rng(5)
    n = 160
    close = 100 + np.cumsum(r.normal(0, 1, n))
    bars = {"open": close + r.normal(0, 0.3, n), "high": close + 1 + r.random(n), "low": close - 1 - r.random(n),
            "close": close, "volume": r.integers(100, 900, n).astype(float)}
    for c in bars:
        bars[c][[50, 51, 90]] = np.nan
    start = 45
    kwargs = {} if window is None else {"window": window, "max_lookback": 29}
    live = D({c: v[:start] for c, v in bars.items()}, **kwargs)
    live[key]
    for i in range(start, n):
        live.append({c: float(v[i]) for c, v in bars.items()})
        got = live[key].to_numpy()
        want = D({c: v[:i + 1] for c, v in bars.items()})[key].to_numpy()[-len(got):]
        np.testing.assert_array_equal(got, want, err_msg=f"{key} bar {i}")
