"""df[key]: columns, directive columns and their cache, lists of names,
boolean masks and row slices; alias()."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or positional "
         "read")


def bars(n=40, seed=3):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 1, n))
    open_ = close + r.normal(0, 0.3, n)
    return {"open": open_, "high": np.maximum(open_, close) + r.random(n), "low": np.minimum(open_, close) - r.random(n),
            "close": close, "volume": r.integers(1000, 9000, n).astype(float)}


def bar(i=0.0):
    return {"open": 100.0 + i, "high": 102.0 + i, "low": 99.0 + i, "close": 101.0 + i, "volume": 1000.0}


@pytest.fixture
def df():
    return D(bars())


def values(s):
    return np.asarray(s.to_numpy(), dtype=float)


# --- directive columns ------------------------------------------------------

def test_a_directive_is_computed_once_and_cached_under_its_canonical_text(df):
    s = df["MACD:12,26"]
    assert s.name == "macd" and df.columns[-1] == "macd"
    again = df["macd"]
    assert df.columns.count("macd") == 1 and len(df.columns) == 6
    np.testing.assert_array_equal(values(s), values(again))
    np.testing.assert_array_equal(values(s), df.exec("macd"))


def test_a_column_name_is_never_read_as_a_directive():
    df = D({"close": [1.0, 2.0], "ma:5": [7.0, 8.0]})
    assert df["ma:5"].to_list() == [7.0, 8.0] and df.columns == ["close", "ma:5"]


def test_a_name_that_is_no_column_nor_command_fails_in_the_engine(df):
    with pytest.raises(tn.DirectiveValueError, match='unknown command "nosuch"'):
        df["nosuch"]
    with pytest.raises(tn.DirectiveSyntaxError, match=r"\(line 1, column \d+\)"):
        df["ma:5 +"]
    # An operand that is no column is read as a bare command too.
    with pytest.raises(tn.DirectiveValueError, match='unknown command "nocol"'):
        df["ma:5@nocol"]
    assert df.columns == ["open", "high", "low", "close", "volume"]


def test_a_windowed_frame_computes_over_every_physical_row_and_shows_its_window():
    data = bars(30)
    df = D(data, window=10, max_lookback=8)
    s = df["ma:5"]
    assert len(s) == 10 and s.index.tolist() == list(range(20, 30))
    want = pd.Series(data["close"]).rolling(5).mean().to_numpy()[-10:]
    np.testing.assert_allclose(values(s), want, rtol=1e-12)
    assert df._physical_height == 18 and len(df.exec("ma:5")) == 18


def test_a_windowed_frame_refuses_a_directive_needing_more_rows_than_it_keeps():
    df = D(bars(30), window=10, max_lookback=5)
    with pytest.raises(ValueError) as e:
        df["ma:20"]
    assert str(e.value) == 'directive "ma:20" needs a lookback of 19 rows but the frame keeps 15'
    assert "ma:20" not in df.columns
    # exec and unbounded frames are not bound by it.
    assert len(df.exec("ma:20")) == 15 and len(D(bars(30))["ma:20"]) == 30


def test_a_failing_directive_read_leaves_the_frame_and_its_cache_as_they_were(df):
    df["ema:5"]
    df.append(bar())
    before = df.copy()
    for key in ["ma:5@nocol", "nosuch:3", "ma:0", "ma:5 +"]:
        with pytest.raises(tn.DirectiveError):
            df[key]
    assert df.columns == before.columns
    assert math.isnan(df.get_column("ema:5").to_list()[-1])  # still stale
    df.fulfill()
    before.fulfill()
    assert df.equals(before)


def test_a_failed_list_read_keeps_what_it_had_materialised(df):
    with pytest.raises(tn.DirectiveValueError):
        df[["ma:3", "nosuch:2", "ema:4"]]
    assert df.columns[-1] == "ma:3" and "ema:4" not in df.columns


def test_a_bool_directive_column_pads_appended_rows_with_missing_cells():
    df = D({"open": [1.0, 2.0], "close": [2.0, 1.0]})
    assert df["close > open"].to_list() == [True, False]
    df.append({"open": 1.0, "close": 3.0})
    # Read without refreshing: the placeholder is missing, not False.
    assert df.get_column("close>open").to_list() == [True, False, tn.NA]
    assert df["close > open"].to_list() == [True, False, True]


# --- lists, masks and slices ------------------------------------------------

def test_a_list_read_names_columns_as_written_and_caches_the_directives():
    df = D(bars(12), window=5, max_lookback=4)
    out = df[["close", "MA:3", "close"]]
    assert out.columns == ["close", "MA:3", "close"] and "ma:3" in df.columns
    assert len(out) == 5 and out.index.tolist() == list(range(7, 12))
    np.testing.assert_array_equal(values(out["MA:3"]), values(df["ma:3"]))


def test_an_empty_list_gives_a_frame_without_columns_over_the_visible_rows():
    df = D(bars(12), window=5, max_lookback=4)
    out = df[[]]
    assert out.columns == [] and len(out) == 5 and out.index.tolist() == list(range(7, 12))


@pytest.mark.parametrize("make_mask", [
    lambda m: m,
    lambda m: np.array(m),
    lambda m: D({"m": m})["m"],
])
def test_boolean_masks_against_pandas(make_mask):
    data = {"a": [1.0, 2.0, 3.0, 4.0], "b": [5, 6, 7, 8]}
    mask = [True, False, True, True]
    out = D(data)[make_mask(mask)]
    ref = pd.DataFrame(data)[mask]
    assert out.index.tolist() == ref.index.tolist() and out["b"].to_list() == ref["b"].tolist()


@pytest.mark.parametrize("mask, exc, message", [
    ([True, False], IndexError, "boolean index has wrong length: 2 instead of 4"),
    (np.array([True]), ValueError, "boolean mask length 1 != frame height 4"),
    (np.array([True, False, True, True, False, True, False, False])[::2], TypeError, "The given array is not contiguous"),
])
def test_mask_errors(mask, exc, message):
    with pytest.raises(exc) as e:
        D({"a": [1.0, 2.0, 3.0, 4.0]})[mask]
    assert str(e.value).strip("'") == message


def test_masks_apply_to_the_visible_rows_of_a_windowed_frame():
    df = D({"a": np.arange(10.0)}, window=4, max_lookback=2)
    out = df[[True, False, False, True]]
    assert out["a"].to_list() == [6.0, 9.0] and out.index.tolist() == [6, 9]


@pytest.mark.parametrize("key", [slice(1, 5), slice(None, None, 2), slice(-3, None), slice(5, 1), slice(None, None, -1),
                                 slice(-100, 100, 3)])
def test_positional_slices_against_pandas(key):
    data = {"a": np.arange(7.0)}
    out, ref = D(data)[key], pd.DataFrame(data).iloc[key]
    assert out["a"].to_list() == ref["a"].tolist() and out.index.tolist() == ref.index.tolist()


def test_label_slices_on_a_datetime_index_include_their_stop():
    labels = pd.date_range("2024-01-01", periods=5, freq="D")
    df = D({"x": np.arange(5.0)}, index=labels.to_numpy())
    out = df["2024-01-02":"2024-01-04"]
    assert out["x"].to_list() == [1.0, 2.0, 3.0]
    assert df["2024-01-03":]["x"].to_list() == [2.0, 3.0, 4.0]


def test_a_slice_step_of_zero_is_the_interpreters_error():
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        D({"a": [1.0]})[::0]


@pytest.mark.parametrize("key", [1, 2.5, {"a": 1}, None, [1, 2], ("close", 3), b"close"])
def test_unsupported_keys_are_key_errors(df, key):
    with pytest.raises(KeyError) as e:
        df[key]
    assert e.value.args[0] == "key must be a column name, directive, list, boolean mask, or slice"


@pytest.mark.parametrize("read", [lambda df: df[[True] * 40], lambda df: df[1:3], lambda df: df["2024":]])
def test_mask_and_slice_reads_refuse_a_stale_frame(df, read):
    df["ema:3"]
    df.append(bar())
    with pytest.raises(ValueError) as e:
        read(df)
    assert str(e.value) == STALE


def test_column_reads_refresh_instead_of_refusing(df):
    df["ema:3"]
    df.append(bar())
    assert len(df["close"]) == 41 and not math.isnan(df["ema:3"].to_list()[-1])
    assert len(df[["ema:3", "close"]]) == 41


# --- aliases ----------------------------------------------------------------

def test_alias_errors_leave_the_frame_unchanged(df):
    with pytest.raises(ValueError) as e:
        df.alias("close", "open")
    assert str(e.value) == 'column "close" already exists'
    with pytest.raises(ValueError) as e:
        df.alias("fast", "ma:5")
    assert str(e.value) == 'column "ma:5" not exists'
    with pytest.raises(TypeError, match="src_name"):
        df.alias("x", 3)
    assert df.alias("fast", "close") is None


def test_an_alias_reads_its_source_under_its_own_name(df):
    df.alias("c", "close")
    s = df["c"]
    assert s.name == "c" and s.to_list() == df["close"].to_list()
    assert df["ma:3@c"].to_list()[2:] == df["ma:3"].to_list()[2:]


def test_an_alias_of_an_alias_resolves(df):
    df.alias("c", "close")
    df.alias("cc", "c")
    assert df["cc"].to_list() == df["close"].to_list()


def test_an_alias_read_refreshes_its_directive_column(df):
    df["ema:4"]
    df.alias("fast", "ema:4")
    df.append(bar())
    got = df["fast"].to_list()[-1]
    np.testing.assert_equal(got, df.exec("ema:4")[-1])
    assert df.get_column("ema:4").to_list()[-1] == got


def test_a_directive_whose_canonical_name_is_an_alias_reads_that_column(df):
    df.alias("ma:5", "open")
    assert df["MA:5"].to_list() == df["open"].to_list()


def test_alias_maps_are_not_shared_with_earlier_copies(df):
    snap = df.copy()
    df.alias("c", "close")
    with pytest.raises(tn.DirectiveValueError):
        snap["c"]
