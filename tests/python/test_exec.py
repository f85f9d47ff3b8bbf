"""DataFrame.exec: one directive over every physical row into a NumPy array,
the frame untouched."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame


@pytest.fixture
def df():
    return D({"open": [1.0, 2.0, 3.0, 2.0, 5.0, 4.0], "close": [2.0, 1.0, 3.5, 2.5, 4.0, 6.0],
              "n": ([1, 2, 3, 4, 5, 6], [False, True, False, False, False, False], "int64")})


def test_exec_neither_adds_nor_reads_a_cached_column(df):
    out = df.exec("ma:3")
    assert isinstance(out, np.ndarray) and out.dtype == np.float64 and df.columns == ["open", "close", "n"]
    np.testing.assert_allclose(out, pd.Series(df["close"].to_numpy()).rolling(3).mean(), equal_nan=True)
    np.testing.assert_array_equal(df["ma:3"].to_numpy(), out)


def test_exec_evaluates_a_stale_frame_as_it_stands(df):
    df["ema:2"]
    df.append({"open": 1.0, "close": 9.0, "n": 7})
    fresh = df.exec("ema:2")
    assert len(fresh) == 7 and not np.isnan(fresh[-1])
    assert np.isnan(df.get_column("ema:2").to_numpy()[-1])  # the cached record is not refreshed
    with pytest.raises(ValueError, match="stale"):
        df.equals(df)


def test_exec_sees_every_physical_row_of_a_windowed_frame():
    df = D({"close": np.arange(20.0)}, window=5, max_lookback=3)
    assert len(df) == 5 and len(df.exec("close")) == 8


@pytest.mark.parametrize("text, dtype, want", [
    ("close > open", np.bool_, [True, False, True, True, False, True]),
    ("close", np.float64, [2.0, 1.0, 3.5, 2.5, 4.0, 6.0]),
    # A missing int cell is exported as to_numpy exports it: float64 with NaN.
    ("n", np.float64, [1.0, np.nan, 3.0, 4.0, 5.0, 6.0]),
])
def test_result_dtypes(df, text, dtype, want):
    out = df.exec(text)
    assert out.dtype == dtype
    np.testing.assert_array_equal(out, np.array(want, dtype=dtype))


def test_exec_of_a_column_is_a_copy(df):
    out = df.exec("close")
    out[:] = 0
    assert df["close"].to_list()[0] == 2.0


def test_a_fresh_result_owns_its_memory_and_outlives_the_frame():
    df = D({"close": np.arange(1000.0)})
    out = df.exec("close * 2")
    del df
    out[0] = 5.0
    assert out[1] == 2.0 and out[-1] == 1998.0


@pytest.mark.parametrize("text, exc, message", [
    ("ma:5 +", tn.DirectiveSyntaxError, r"\(line 1, column 7\)"),
    ("nosuch:3", tn.DirectiveValueError, 'unknown command "nosuch"'),
    ("ma:0", tn.DirectiveValueError, "argument #0"),
])
def test_errors(df, text, exc, message):
    with pytest.raises(exc, match=message):
        df.exec(text)
    assert df.columns == ["open", "close", "n"]


def test_a_str_operand_is_refused():
    with pytest.raises(tn.DirectiveValueError, match="directive operand must be a numeric column, got str"):
        D({"s": ["a", "b"]}).exec("ma:1@s")


def test_the_argument_must_be_text(df):
    with pytest.raises(TypeError, match="directive"):
        df.exec(5)
