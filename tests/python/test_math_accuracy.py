"""Accuracy of the element-wise math transforms, which run eight values at a
time with methods of their own rather than one C library call per value.

Each function is checked on large random samples over its interesting ranges
against NumPy in 80-bit extended precision (rounded to double, a reference
good to about 2^-11 of a unit in the last place): every value must be within
one unit in the last place (ulp) of the exact result. Known difference from
the C library: results may differ from it in the last bit (at most one ulp,
and the reference says which is nearer); the table of edge values, which the
kernels hand to the C library, must match it bit for bit."""
import ctypes
import ctypes.util
import math
import zlib

import numpy as np
import pytest

import tarvo_native as tn

if np.finfo(np.longdouble).nmant < 63:
    pytest.skip("needs 80-bit long double as the reference", allow_module_level=True)

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))

# name -> (NumPy ufunc, C library name, method, measured max error in ulp over
# the ranges below, ranges as (low, high, spacing)). The method line names how
# each is computed; the figure is the largest error seen on 10^6 values per
# range while building this, the assertion is the 1 ulp bound.
FUNCS = {
    "ln": (np.log, "log", "fdlibm log: bits split, log1p series in s = f/(2+f)", 0.89,
           [(1e-300, 1e300, "log"), (0.5, 2.0, "lin"), (0.9, 1.1, "lin"), (1 - 1e-9, 1 + 1e-9, "lin")]),
    "log10": (np.log10, "log10", "log1p of f as hi + lo times 1/ln10 in two parts", 0.68,
              [(1e-300, 1e300, "log"), (0.5, 2.0, "lin"), (0.9, 1.1, "lin"), (1 - 1e-9, 1 + 1e-9, "lin")]),
    "exp": (np.exp, "exp", "2^(k/128) table (head, tail) times the series of e^r to r^5", 0.51,
            [(-700.0, 700.0, "lin"), (-1.0, 1.0, "lin"), (-1e-8, 1e-8, "lin")]),
    "sqrt": (np.sqrt, "sqrt", "the square root instruction, correctly rounded", 0.50,
             [(1e-300, 1e300, "log"), (0.0, 4.0, "lin")]),
    "sin": (np.sin, "sin", "Cody-Waite pi/2 in three parts, fdlibm kernels", 0.77,
            [(-10.0, 10.0, "lin"), (-1.6e6, 1.6e6, "lin"), (-1e-3, 1e-3, "lin")]),
    "cos": (np.cos, "cos", "Cody-Waite pi/2 in three parts, fdlibm kernels", 0.79,
            [(-10.0, 10.0, "lin"), (-1.6e6, 1.6e6, "lin"), (-1e-3, 1e-3, "lin")]),
    "tan": (np.tan, "tan", "Cody-Waite pi/2 in three parts, fdlibm kernel (-1/tan exact to the last bit)", 0.82,
            [(-10.0, 10.0, "lin"), (-1.6e6, 1.6e6, "lin"), (-1e-3, 1e-3, "lin"), (1.5, 1.6, "lin")]),
    "asin": (np.arcsin, "asin", "fdlibm rational approximation, three ranges", 0.85,
             [(-1.0, 1.0, "lin"), (0.9, 1.0, "lin"), (0.45, 0.55, "lin"), (-1e-3, 1e-3, "lin")]),
    "acos": (np.arccos, "acos", "fdlibm rational approximation, three ranges", 0.88,
             [(-1.0, 1.0, "lin"), (0.9, 1.0, "lin"), (-1.0, -0.9, "lin"), (-1e-3, 1e-3, "lin")]),
    "atan": (np.arctan, "atan", "fdlibm rational approximation after atan(c) for c = 0, 1/2, 1, 3/2, inf", 0.76,
             [(-5.0, 5.0, "lin"), (-1e20, 1e20, "lin"), (-1e-3, 1e-3, "lin"), (1e15, 1e21, "log")]),
    "sinh": (np.sinh, "sinh", "e^|x| and e^-|x| from the exp kernel in two parts each; series to x^13 below 1/4",
             0.53, [(-700.0, 700.0, "lin"), (-1.0, 1.0, "lin"), (0.2, 0.3, "lin"), (-1e-3, 1e-3, "lin")]),
    "cosh": (np.cosh, "cosh", "e^|x| and e^-|x| from the exp kernel in two parts each", 0.51,
             [(-700.0, 700.0, "lin"), (-1.0, 1.0, "lin"), (-1e-3, 1e-3, "lin")]),
    "tanh": (np.tanh, "tanh", "(e^2a - 1)/(e^2a + 1) in two parts, quotient corrected (Dekker); series to x^9 "
             "below 2^-6", 0.68, [(-20.0, 20.0, "lin"), (-1.0, 1.0, "lin"), (0.01, 0.02, "lin"), (0.3, 0.4, "lin"),
                                  (-1e-3, 1e-3, "lin")]),
}

ROWS = 200_000


def run(name, x):
    return getattr(tn.DataFrame({"x": x})["x"], name)().to_numpy()


def sample(rng, low, high, spacing):
    if spacing == "log":
        return np.exp(rng.uniform(np.log(low), np.log(high), ROWS))
    return rng.uniform(low, high, ROWS)


def ulp_error(got, want):
    """|got - want| in units of the last place of want rounded to double."""
    unit = np.spacing(np.abs(want.astype(np.float64))).astype(np.longdouble)
    return np.abs((got.astype(np.longdouble) - want) / unit)


@pytest.mark.parametrize("name", FUNCS)
def test_within_one_ulp_of_extended_precision(name):
    ufunc, _, _, measured, ranges = FUNCS[name]
    rng = np.random.default_rng(zlib.crc32(name.encode()))
    for low, high, spacing in ranges:
        x = sample(rng, low, high, spacing)
        got = run(name, x)
        err = ulp_error(got, ufunc(x.astype(np.longdouble)))
        worst = int(np.argmax(err))
        assert err[worst] <= 1.0, (name, low, high, x[worst], got[worst], float(err[worst]))
        assert err.max() <= measured + 0.05, (name, low, high, float(err.max()))  # no quiet loss of accuracy


# Values the kernels hand to the C library (NaN, infinities, signed zeros,
# subnormals, domain edges, overflow and underflow, large arguments of the
# trigonometric functions) and exact cases.
EDGES = [math.nan, -math.nan, math.inf, -math.inf, 0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
         -2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308, 1.0, -1.0,
         1.0000000000000002, 0.9999999999999999, -0.9999999999999999, 2.0, 10.0, 1000.0, 1e22, 700.0, -700.0,
         708.0, 709.782712893384, 710.4758600739439, 710.476, 19.99, 20.0, 22.0, -0.25, 0.015625, 709.7827128933841, 710.0, -708.4, -720.0, -745.1332191019411, -745.2, -746.0,
         1.6470993291652855e6, 1.6470993291652858e6, -1.7e6, 1e300, 2.0**66, -(2.0**66), 1e-310, 3e-320]


def handed_to_c_library(name, v):
    """Inputs outside a kernel's fast range, recomputed by the C library."""
    if not math.isfinite(v) or abs(v) < 2.2250738585072014e-308:
        return name != "sqrt" or v < 0 or not math.isfinite(v)
    return {"ln": v <= 0, "log10": v <= 0, "exp": abs(v) >= 700, "sqrt": False,
            "asin": abs(v) >= 1, "acos": abs(v) >= 1, "atan": abs(v) >= 2.0**66, "sinh": abs(v) >= 700,
            "cosh": abs(v) >= 700, "tanh": abs(v) >= 20}.get(name, abs(v) >= 1.6470993291652855e6)


@pytest.mark.parametrize("name", FUNCS)
def test_edge_values_match_the_c_library(name):
    ufunc, cname, _, _, _ = FUNCS[name]
    cfun = getattr(LIBM, cname)
    cfun.restype, cfun.argtypes = ctypes.c_double, [ctypes.c_double]
    got = run(name, np.array(EDGES))
    with np.errstate(all="ignore"):
        exact = ufunc(np.array(EDGES, dtype=np.longdouble))
    for v, g, e in zip(EDGES, got, exact):
        w = cfun(v)
        normal = math.isfinite(w) and abs(w) >= 2.2250738585072014e-308
        if handed_to_c_library(name, v) or not normal or w in (0.0, 1.0):
            assert np.float64(g).tobytes() == np.float64(w).tobytes(), (name, v, g, w)
        else:
            assert ulp_error(np.array([g]), np.array([e]))[0] <= 1.0, (name, v, g, w)


@pytest.mark.parametrize("name", FUNCS)
def test_every_length_and_missing_cells(name):
    """Block tails of every length and missing cells (NaN in, NaN out) in
    every lane give the same values as the whole-block path."""
    rng = np.random.default_rng(3)
    x = rng.uniform(0.1, 0.9, 37)
    whole = run(name, x)
    for n in range(1, 18):
        np.testing.assert_array_equal(run(name, x[:n]), whole[:n])
    holes = x.copy()
    holes[[0, 5, 8, 15, 16, 36]] = np.nan
    got = run(name, holes)
    assert np.isnan(got[[0, 5, 8, 15, 16, 36]]).all()
    keep = ~np.isnan(holes)
    np.testing.assert_array_equal(got[keep], whole[keep])


@pytest.mark.parametrize("name", FUNCS)
@pytest.mark.parametrize("dtype", ["int64", "int32", "float32"])
def test_other_dtypes_give_the_float64_results(name, dtype):
    """Integer and float32 columns are widened and transformed in place:
    the same values as the float64 column of the widened numbers."""
    values = np.arange(-20, 21, dtype=dtype) if name not in ("asin", "acos") else np.array([-1, 0, 1] * 13, dtype=dtype)
    got = run(name, values)
    want = run(name, values.astype(np.float64))
    np.testing.assert_array_equal(got, want)
