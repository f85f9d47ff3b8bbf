"""Frames out to NumPy: the decision matrix of to_numpy over column kinds and
dtypes (checked against pandas' own to_numpy where pandas agrees), the
integer refusal and na_value, and fill_into writing into a caller's array."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAT = np.iinfo(np.int64).min
NS = 10**9
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
INT_REFUSED = ("cannot convert a frame with missing values to integer NumPy dtype '{}' (an NA has no integer "
               "representation) \u2014 pass na_value=, or use a float dtype")
NOT_AN_OUT = "fill_into: `out` must be a float32 or float64 2-D NumPy array"


def dt(*ns):
    return np.array(ns, dtype="datetime64[ns]")


NUMERIC = {"f": [1.5, np.nan, -2.75], "i": [1, 2, 3], "b": [True, False, True],
           "g": np.array([0.5, 1.0, np.nan], dtype=np.float32), "j": np.array([7, -8, 9], dtype=np.int32)}


def same_cells(got, expected):
    assert got.shape == np.shape(expected)
    for g, e in zip(got.ravel(), np.asarray(expected, dtype=object).ravel()):
        if isinstance(e, float) and np.isnan(e):
            assert isinstance(g, float) and np.isnan(g)
        else:
            assert g == e and type(g) is type(e), (g, e)


# ---- to_numpy: the decision matrix -------------------------------------------------------

@pytest.mark.parametrize("dtype", [None, "float64", "float32", "f8", "d", "complex128"])
def test_numeric_frames_take_the_float_channel_like_pandas(dtype):
    got = D(NUMERIC).to_numpy(dtype=dtype)
    expected = pd.DataFrame(NUMERIC).to_numpy(dtype=dtype or "float64")
    assert got.dtype == expected.dtype and got.shape == (3, 5)
    np.testing.assert_array_equal(got, expected)
    assert got.flags.c_contiguous and got.flags.writeable and got.flags.owndata


def test_numeric_default_has_nan_for_missing_ints_and_bools():
    df = D({"i": [1, None, 3], "b": [True, None, False]})
    np.testing.assert_array_equal(df.to_numpy(), [[1.0, 1.0], [np.nan, np.nan], [3.0, 0.0]])


@pytest.mark.parametrize("dtype", ["int64", "i8", "int32", "uint16"])
def test_integer_dtypes_take_the_exact_int64_channel(dtype):
    big = 2**53 + 1  # not representable as a double
    df = D({"a": [big, -3], "b": [2.9, -2.9], "c": [True, False]})
    got = df.to_numpy(dtype=dtype)
    expected = np.array([[big, 2, 1], [-3, -2, 0]], dtype=np.int64).astype(dtype)
    assert got.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(got, expected)


def test_float_kinds_keep_fractions_whatever_the_spelling():
    # 'f4' and 'single' are float kinds: the float channel, never a truncating int64 pass.
    df = D({"a": [0.5, -1.25]})
    for dtype in ("f4", "single", "float16", "e"):
        np.testing.assert_array_equal(df.to_numpy(dtype=dtype), np.array([[0.5], [-1.25]], dtype=dtype))


def test_other_kinds_go_through_the_int64_channel():
    got = D({"a": [0.0, 2.5], "b": [1, 0]}).to_numpy(dtype="bool")
    np.testing.assert_array_equal(got, [[False, True], [True, False]])


@pytest.mark.parametrize("dtype", ["int64", "int32", "uint8", "i8"])
def test_integer_dtype_over_missing_values_is_refused(dtype):
    for df in (D({"a": [1, None]}), D({"a": [1.0, np.nan]}), D({"a": [True, None], "t": dt(0, 1)})):
        with pytest.raises(ValueError) as e:
            df.to_numpy(dtype=dtype)
        assert str(e.value) == INT_REFUSED.format(dtype)


def test_na_value_fills_missing_cells_exactly():
    big = 2**62 + 1
    df = D({"a": ([big, 0, 5], [False, True, False], "int64"), "f": [0.5, 1.5, np.nan]})
    got = df.to_numpy(dtype="int64", na_value=-1)
    np.testing.assert_array_equal(got, np.array([[big, 0], [-1, 1], [5, -1]], dtype=np.int64))
    # without a dtype the numeric frame stays float64, filled
    np.testing.assert_array_equal(df.to_numpy(na_value=0), [[float(big), 0.5], [0.0, 1.5], [5.0, 0.0]])
    # a frame without missing values is unchanged by na_value
    clean = D({"a": [1, 2]})
    np.testing.assert_array_equal(clean.to_numpy(na_value=-7), [[1.0], [2.0]])


def test_na_value_numpy_cannot_store_is_numpys_error():
    with pytest.raises(ValueError):
        D({"a": [1, None]}).to_numpy(dtype="int64", na_value=float("nan"))


def test_datetime_only_frames():
    df = D({"t": dt(NS, NAT), "u": dt(-5, 2 * NS)})
    got = df.to_numpy()
    assert got.dtype == np.dtype("datetime64[ns]")
    np.testing.assert_array_equal(got, np.array([[NS, -5], [NAT, 2 * NS]]).astype("datetime64[ns]"))
    # integer dtypes are exact and NaT is not refused: it is the minimum int64
    np.testing.assert_array_equal(df.to_numpy(dtype="int64"), [[NS, -5], [NAT, 2 * NS]])
    np.testing.assert_array_equal(df.to_numpy(dtype="float64"), [[1e9, -5.0], [np.nan, 2e9]])
    same_cells(df.to_numpy(dtype="object"),
               [[tn.Timestamp(NS), tn.Timestamp(-5)], [tn.NA, tn.Timestamp(2 * NS)]])
    # pandas gives the same instants
    np.testing.assert_array_equal(got, pd.DataFrame({"t": dt(NS, NAT), "u": dt(-5, 2 * NS)}).to_numpy())


def test_datetime_with_na_value_fills_the_nat_cells():
    got = D({"t": dt(NS, NAT)}).to_numpy(na_value=np.datetime64(0, "ns"))
    np.testing.assert_array_equal(got, dt(NS, 0).reshape(2, 1))


def test_mixed_datetime_and_numbers_give_object_cells():
    df = D({"t": dt(NS, NAT), "x": [1.5, np.nan], "n": [1, None]})
    got = df.to_numpy()
    same_cells(got, [[tn.Timestamp(NS), 1.5, 1], [tn.NA, float("nan"), tn.NA]])
    assert isinstance(got[0, 0], tn.Timestamp) and got[0, 0].tz is None
    # the numeric channels still apply when asked
    np.testing.assert_array_equal(df.to_numpy(dtype="float64"), [[1e9, 1.5, 1.0], [np.nan, np.nan, np.nan]])
    with pytest.raises(ValueError, match="missing values"):
        df.to_numpy(dtype="int64")
    np.testing.assert_array_equal(df.to_numpy(dtype="int64", na_value=0), [[NS, 1, 1], [0, 0, 0]])


@pytest.mark.parametrize("dtype", ["float64", "int64", "f8", "bool"])
def test_str_columns_refuse_numeric_dtypes(dtype):
    df = D({"x": [1.0, 2.0], "s": ["a", "b"]})
    with pytest.raises(ValueError) as e:
        df.to_numpy(dtype=dtype)
    assert str(e.value) == f"cannot convert a string column to {dtype}; use dtype='object' to keep strings"


def test_str_columns_keep_strings_as_objects():
    df = D({"x": [1.0, np.nan], "s": (["a", ""], [False, True], "str"), "b": [True, None]})
    expected = [[1.0, "a", True], [float("nan"), tn.NA, tn.NA]]
    for dtype in (None, "object", "O"):
        same_cells(df.to_numpy(dtype=dtype), expected)
    filled = df.to_numpy(na_value="?")
    same_cells(filled, [[1.0, "a", True], ["?", "?", "?"]])


@pytest.mark.parametrize("data, shape, dtype", [
    ({"a": np.array([], dtype=float), "s": np.array([], dtype=float)}, (0, 2), np.float64),
    ({"s": (["x"], [False], "str")}, (1, 1), object),
    ({"t": dt()}, (0, 1), np.dtype("datetime64[ns]")),
])
def test_empty_shapes(data, shape, dtype):
    got = D(data).to_numpy()
    assert got.shape == shape and got.dtype == dtype


def test_a_frame_without_columns_keeps_its_rows():
    df = D.from_pandas(pd.DataFrame(index=[5, 6, 7]))
    for dtype in (None, "object", "int64"):
        assert df.to_numpy(dtype=dtype).shape == (3, 0)
    assert df.to_numpy().dtype == np.float64


def test_windowed_frames_export_the_visible_rows():
    df = D({"x": np.arange(10.0), "n": np.arange(10)}, window=3, max_lookback=2)
    np.testing.assert_array_equal(df.to_numpy(), [[7, 7], [8, 8], [9, 9]])
    same_cells(df.to_numpy(dtype="object"), [[7.0, 7], [8.0, 8], [9.0, 9]])
    short = D({"x": [1.0, 2.0]}, window=3, max_lookback=2)
    assert short.to_numpy().shape == (2, 1)


def test_windowed_missing_values_count_only_in_the_visible_rows():
    df = D({"n": ([0, 1, 2, 3], [True, False, False, False], "int64")}, window=2, max_lookback=1)
    np.testing.assert_array_equal(df.to_numpy(dtype="int64"), [[2], [3]])


def test_to_numpy_argument_errors():
    df = D({"x": [1.0]})
    with pytest.raises(TypeError, match="dtype"):
        df.to_numpy(dtype=np.float64)
    with pytest.raises(TypeError):  # NumPy's own error for a text it does not know
        df.to_numpy(dtype="no-such-dtype")


def test_exports_are_fresh_arrays():
    df = D({"x": [1.0, 2.0]})
    a = df.to_numpy()
    a[0, 0] = 99.0
    assert df["x"].to_list() == [1.0, 2.0] and df.to_numpy()[0, 0] == 1.0


def test_large_frames_match_pandas():
    rng = np.random.default_rng(3)
    data = {f"c{k}": rng.standard_normal(70_001) for k in range(7)}
    data["n"] = rng.integers(-10**12, 10**12, 70_001)
    np.testing.assert_array_equal(D(data).to_numpy(), pd.DataFrame(data).to_numpy())
    np.testing.assert_array_equal(D(data).to_numpy(dtype="int64"), pd.DataFrame(data).to_numpy().astype("int64"))


# ---- fill_into ------------------------------------------------------------------------

def test_fill_into_float64_and_float32():
    data = {"a": [1.1, np.nan, 3.3], "n": [1, None, 2**53 + 1], "b": [True, None, False], "t": dt(NS, NAT, 5)}
    df = D(data)
    out = np.full((3, 4), -1.0)
    assert df.fill_into(out) is None
    expected = np.array([[1.1, 1.0, 1.0, 1e9], [np.nan] * 4, [3.3, float(2**53 + 1), 0.0, 5.0]])
    np.testing.assert_array_equal(out, expected)
    out32 = np.zeros((3, 4), dtype=np.float32)
    df.fill_into(out32)
    np.testing.assert_array_equal(out32, expected.astype(np.float32))


def test_fill_into_selected_columns_by_name_alias_and_repeat(hostext):
    df = hostext.frame_class()({"a": [1.0, 2.0], "b": [10, 20], "s": ["x", "y"]})
    hostext.set_alias(df, "bee", "b")
    out = np.zeros((2, 3))
    df.fill_into(out, columns=["bee", "a", "b"])
    np.testing.assert_array_equal(out, [[10, 1, 10], [20, 2, 20]])


@pytest.mark.parametrize("view", [
    lambda base: base.T,                  # a transposed Fortran-ordered array
    lambda base: base.T[::-1, ::-1],      # reversed in both axes
    lambda base: base.T[:, :],            # a plain view
])
def test_fill_into_follows_strides(view):
    df = D({"a": np.arange(4.0), "b": np.arange(4.0) * 10, "c": -np.arange(4.0)})
    base = np.zeros((3, 4), order="F")
    target = view(base)
    df.fill_into(target)
    np.testing.assert_array_equal(target, df.to_numpy())


def test_fill_into_strided_rows_of_a_larger_array():
    df = D({"a": np.arange(5.0), "b": np.arange(5.0) + 0.5})
    big = np.full((10, 4), np.nan, dtype=np.float32)
    df.fill_into(big[::2, 1:3])
    np.testing.assert_array_equal(big[::2, 1:3], df.to_numpy().astype(np.float32))
    assert np.isnan(big[1::2]).all() and np.isnan(big[:, [0, 3]]).all()


def test_fill_into_a_windowed_frame_takes_the_visible_rows():
    out = np.zeros((2, 1))
    D({"x": [1.0, 2.0, 3.0]}, window=2, max_lookback=1).fill_into(out)
    np.testing.assert_array_equal(out, [[2.0], [3.0]])
    short = D({"x": [5.0]}, window=2, max_lookback=1)
    with pytest.raises(ValueError, match=r"shape \[2, 1\] does not match the frame's \(1, 1\)"):
        short.fill_into(out)
    one = np.zeros((1, 1))
    short.fill_into(one)
    assert one[0, 0] == 5.0


@pytest.mark.parametrize("out, exc, message", [
    ([[0.0]], TypeError, NOT_AN_OUT),
    (np.zeros(2), TypeError, NOT_AN_OUT),
    (np.zeros((2, 1, 1)), TypeError, NOT_AN_OUT),
    (np.zeros((2, 1), dtype=np.int64), TypeError, NOT_AN_OUT),
    (np.zeros((2, 1), dtype=np.float16), TypeError, NOT_AN_OUT),
    (np.zeros((2, 2)), ValueError, "fill_into: `out` shape [2, 2] does not match the frame's (2, 1)"),
    (np.zeros((3, 1)), ValueError, "fill_into: `out` shape [3, 1] does not match the frame's (2, 1)"),
])
def test_fill_into_refuses_bad_targets(out, exc, message):
    df = D({"x": [1.0, 2.0]})
    before = np.array(out, copy=True)
    with pytest.raises(exc) as e:
        df.fill_into(out)
    assert str(e.value) == message
    np.testing.assert_array_equal(np.asarray(out), before)  # untouched


def test_fill_into_refuses_read_only_and_borrowed_targets():
    df = D({"x": [1.0, 2.0]})
    ro = np.zeros((2, 1))
    ro.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        df.fill_into(ro)
    # a borrowed DLPack view of the frame's own column is read-only too
    lent = np.from_dlpack(df["x"]).reshape(2, 1)
    with pytest.raises(ValueError, match="read-only"):
        df.fill_into(lent)


def test_fill_into_checks_in_order():
    df = D({"x": [1.0, 2.0], "s": ["a", "b"]})
    with pytest.raises(KeyError, match='column "nope" not found'):
        df.fill_into("not an array", columns=["x", "nope", "s"])
    with pytest.raises(ValueError) as e:
        df.fill_into("not an array")
    assert str(e.value) == 'fill_into: column "s" is a string column (no float value) \u2014 exclude it via columns='
    with pytest.raises(TypeError, match="columns"):
        df.fill_into(np.zeros((2, 1)), columns="x")  # a lone str is not a list of names


def test_stale_frames_are_refused_first(hostext):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0], "ma": [1.0, 1.5], "s": ["a", "b"]})
    hostext.mark_stale(df, "ma")
    for call in (lambda: df.to_numpy(), lambda: df.to_numpy(dtype="no-such-dtype"), lambda: df.fill_into(None)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == STALE
