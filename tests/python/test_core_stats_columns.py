"""Column operations of the core against NumPy, pandas and plain integer formulas."""

import ctypes
import math

import numpy as np
import pandas as pd
import pytest

NAN = math.nan
I64_MIN, I64_MAX = -(2**63), 2**63 - 1


def wrap64(v):
    return (v + 2**63) % 2**64 - 2**63


def floats(seed, n=300):
    """Prices with NaN runs, leading and trailing NaN, ties and signed zeros."""
    rng = np.random.default_rng(seed)
    x = np.round(rng.standard_normal(n) * 50.0, rng.integers(0, 4))
    x[rng.random(n) < 0.2] = NAN
    x[:3] = NAN
    x[-4:] = NAN
    x[40:60] = NAN
    x[rng.random(n) < 0.05] = 0.0
    x[rng.random(n) < 0.05] = -0.0
    x[rng.random(n) < 0.05] = 2.5
    return x


def f64_transform(ffi, name, x, arg=0):
    x = np.ascontiguousarray(x, dtype=np.float64)
    out = np.full(len(x), -12345.0)
    dp = ctypes.POINTER(ctypes.c_double)
    rc = ffi.tarvo_ffi_f64_transform(name.encode(), x.ctypes.data_as(dp), ctypes.c_size_t(len(x)),
                                     ctypes.c_longlong(arg), out.ctypes.data_as(dp))
    assert rc == 0, name
    return out


def i64_op(ffi, name, x, y=None, arg=0):
    """Runs an int64 operation; None in x or y marks a missing row. Returns a list with None for missing."""
    n = len(x)
    y = [0] * n if y is None else y

    def column(v):
        vals = np.array([0 if t is None else t for t in v], dtype=np.int64)
        valid = np.array([t is not None for t in v], dtype=np.uint8)
        return vals, valid

    xv, xm = column(x)
    yv, ym = column(y)
    out = np.zeros(n, dtype=np.int64)
    valid = np.zeros(n, dtype=np.uint8)
    lp, bp = ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ctypes.c_uint8)
    rc = ffi.tarvo_ffi_i64_op(name.encode(), xv.ctypes.data_as(lp), xm.ctypes.data_as(bp), yv.ctypes.data_as(lp),
                              ym.ctypes.data_as(bp), ctypes.c_size_t(n), ctypes.c_longlong(arg),
                              out.ctypes.data_as(lp), valid.ctypes.data_as(bp))
    assert rc == 0, name
    return [int(v) if m else None for v, m in zip(out, valid)]


def ints(seed, n=200, missing=0.2, big=False):
    rng = np.random.default_rng(seed)
    hi = 2**62 if big else 1000
    v = [int(t) for t in rng.integers(-hi, hi, n)]
    v[:5] = [I64_MIN, I64_MAX, -1, 0, 25] if big else v[:5]
    return [None if rng.random() < missing else t for t in v]


@pytest.mark.parametrize("decimals", [0, 1, 2, 3, 6, 15])
def test_round_floats_matches_numpy(ffi, decimals):
    for seed in range(3):
        x = floats(seed) * 1.37 + 0.005
        np.testing.assert_array_equal(f64_transform(ffi, "round", x, decimals), np.round(x, decimals))


@pytest.mark.parametrize("decimals", [-1, -2, -5])
def test_round_floats_negative_decimals(ffi, decimals):
    # Scaling multiplies by the reciprocal factor (NumPy divides), so the plain formula is the oracle.
    f = 1.0 / 10.0 ** -decimals
    x = floats(4) * 1000.0
    want = np.array([v if math.isnan(v) else np.rint(v * f) / f for v in x])
    np.testing.assert_array_equal(f64_transform(ffi, "round", x, decimals), want)


@pytest.mark.parametrize("decimals", [-1, -3, -18, -19])
def test_round_ints_ties_to_even_multiples(ffi, decimals):
    w = 10 ** -decimals

    def nearest(v):
        q, r = divmod(v, w)
        if 2 * r > w or (2 * r == w and q % 2):
            q += 1
        return wrap64(q * w) if w <= I64_MAX else 0

    x = ints(5, big=True) + [25, 35, -25, -35, 15, 5, -5]
    assert i64_op(ffi, "round", x, arg=decimals) == [None if v is None else nearest(v) for v in x]


@pytest.mark.parametrize("op", ["add", "sub", "mul"])
def test_int_arithmetic_wraps_like_numpy(ffi, op):
    x, y = ints(6, big=True), ints(7, big=True)
    fn = {"add": lambda a, b: a + b, "sub": lambda a, b: a - b, "mul": lambda a, b: a * b}[op]
    want = [None if a is None or b is None else wrap64(fn(a, b)) for a, b in zip(x, y)]
    assert i64_op(ffi, op, x, y) == want


def test_int_floordiv_rounds_down_and_wraps(ffi):
    x = ints(8, big=True) + [-7, 7, I64_MIN, I64_MIN]
    y = [t if t != 0 else 3 for t in ints(9)] + [2, -2, -1, 1]
    want = [None if a is None or b is None else wrap64(a // b) for a, b in zip(x, y)]
    assert i64_op(ffi, "floordiv", x, y) == want


@pytest.mark.parametrize("op", range(6))
def test_float_comparison_matches_numpy(ffi, op):
    x, y = floats(10), floats(11)
    y[::7] = x[::7]
    out = np.zeros(len(x), dtype=np.uint8)
    dp = ctypes.POINTER(ctypes.c_double)
    ffi.tarvo_ffi_f64_compare(x.ctypes.data_as(dp), y.ctypes.data_as(dp), ctypes.c_size_t(len(x)), op,
                              out.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8)))
    fn = [np.equal, np.not_equal, np.less, np.less_equal, np.greater, np.greater_equal][op]
    np.testing.assert_array_equal(out.astype(bool), fn(x, y))


@pytest.mark.parametrize("n", [0, 1, 3, -1, -4, 299, 300, 1000, -1000])
def test_shift_matches_pandas(ffi, n):
    x = floats(12)
    np.testing.assert_array_equal(f64_transform(ffi, "shift", x, n), pd.Series(x).shift(n).to_numpy())
    xi = ints(13)
    want = pd.Series(xi, dtype="Int64").shift(n)
    assert i64_op(ffi, "shift", xi, arg=n) == [None if v is pd.NA else int(v) for v in want]


@pytest.mark.parametrize("name", ["ffill", "bfill", "cummax", "cummin"])
def test_fill_and_running_extremes_match_pandas(ffi, name):
    for seed in range(3):
        x = floats(seed)
        np.testing.assert_array_equal(f64_transform(ffi, name, x), getattr(pd.Series(x), name)().to_numpy())


@pytest.mark.parametrize("name", ["cumsum", "cumprod", "cummax", "cummin"])
def test_int_running_operations_match_nullable_pandas(ffi, name):
    x = ints(14, n=60)
    if name == "cumprod":
        x = [None if v is None else v % 5 - 2 or 1 for v in x]  # keeps the product inside int64
    want = getattr(pd.Series(x, dtype="Int64"), name)()
    assert i64_op(ffi, name, x) == [None if v is pd.NA else int(v) for v in want]


def test_int_cumsum_wraps(ffi):
    assert i64_op(ffi, "cumsum", [I64_MAX, None, 1, 1]) == [I64_MAX, None, I64_MIN, I64_MIN + 1]
    assert i64_op(ffi, "cumprod", [2**32, 2**32, None, 5]) == [2**32, 0, None, 0]


def test_group_records_match_pandas_factorize(ffi):
    x = floats(15)
    n = len(x)
    first = np.zeros(n, dtype=np.uint64)
    count = np.zeros(n, dtype=np.uint64)
    missing = np.zeros(n, dtype=np.uint8)
    dp = ctypes.POINTER(ctypes.c_double)
    k = ffi.tarvo_ffi_f64_groups(x.ctypes.data_as(dp), ctypes.c_size_t(n),
                                 first.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)),
                                 count.ctypes.data_as(ctypes.POINTER(ctypes.c_uint64)),
                                 missing.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8)))
    codes, uniques = pd.factorize(x, use_na_sentinel=False)
    assert k == len(uniques)
    want_first = [int(np.argmax(codes == c)) for c in range(len(uniques))]
    assert list(first[:k]) == want_first
    assert list(count[:k]) == list(np.bincount(codes))
    assert list(missing[:k].astype(bool)) == [bool(np.isnan(u)) for u in uniques]
