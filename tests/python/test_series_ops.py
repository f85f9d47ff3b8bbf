"""Series operators (+ - * / // comparisons & | ^ ~) against pandas: every
dtype pair, result dtypes, missing cells, scalars, reflected forms and errors."""
import itertools
import math
import operator

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NA = tn.NA
NAN = math.nan
NUMERIC = ["float64", "float32", "bool", "int64", "int32"]
PANDAS_DTYPE = {"float64": "float64", "float32": "float32", "bool": "boolean", "int64": "Int64", "int32": "Int32"}
INDEX_MSG = ("operands have different indexes; tarvo aligns by position, not by label \u2014 reindex or slice them "
             "to a common index first")

# Values per dtype with a missing cell (None), chosen so that every pair
# meets zeros, negatives, large magnitudes and integer wrap-around.
VALUES = {
    "float64": [1.5, -2.25, None, 0.0, 1e300, -7.0, 3.0],
    "float32": [0.5, 3.75, -1.0, None, 2.0, 7.5, -0.0],
    "bool": [True, False, True, False, None, True, True],
    "int64": [7, -7, 2**62, None, 3, 2**63 - 1, -(2**63)],
    "int32": [2, -3, 2**31 - 1, 5, None, -(2**31), 9],
}


def series(dtype, values, name="s", index=None):
    """A tarvo series of `dtype`; None marks a missing cell."""
    if dtype == "str":
        return D({name: values}, index=index)[name]
    if dtype in ("float64", "float32"):
        col = np.array([NAN if v is None else v for v in values], dtype=dtype)
    else:
        col = (np.array([0 if v is None else v for v in values], dtype="bool" if dtype == "bool" else dtype),
               np.array([v is None for v in values]), dtype)
    return D({name: col}, index=index)[name]


def pandas_series(dtype, values):
    if dtype in ("float64", "float32"):
        return pd.Series([NAN if v is None else v for v in values], dtype=dtype)
    return pd.Series(values, dtype=PANDAS_DTYPE[dtype])


def result_dtype(a, b):
    if a == b == "float32":
        return "float32"
    if "float64" in (a, b) or "float32" in (a, b):
        return "float64"
    if a == b == "bool":
        return "bool"
    return "int64" if "int64" in (a, b) else "int32"


def values_of(s):
    """The cells as Python values with None for missing (NaN for floats stays NaN)."""
    return [None if v is NA or v is pd.NA else v for v in s.to_list()]


def assert_same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        if isinstance(w, float) and math.isnan(w):
            assert isinstance(g, float) and math.isnan(g), (got, want)
        else:
            assert g == w and (g is None) == (w is None), (got, want)
            if isinstance(w, float) and w == 0:
                assert math.copysign(1, g) == math.copysign(1, w), (got, want)


def wrap(v, bits):
    return (v + 2 ** (bits - 1)) % 2**bits - 2 ** (bits - 1)


ARITH = {"+": operator.add, "-": operator.sub, "*": operator.mul}


@pytest.mark.parametrize("op", ARITH)
@pytest.mark.parametrize("a, b", list(itertools.product(NUMERIC, NUMERIC)))
def test_arithmetic_of_every_dtype_pair(a, b, op):
    fn = ARITH[op]
    left, right = series(a, VALUES[a]), series(b, VALUES[b])
    if a == b == "bool" and op == "-":
        with pytest.raises(TypeError) as e:
            fn(left, right)
        assert str(e.value) == "the `-` operator is not supported for bool columns (use `^`)"
        return
    got = fn(left, right)
    want_dtype = result_dtype(a, b)
    assert got.dtype == want_dtype and got.name == "s"
    # pandas in the result dtype: NaN for floats, NA for the nullable integers
    # (which wrap around) and bools (+ is OR, * is AND, missing where either side is).
    pa = pandas_series(a, VALUES[a]).astype(PANDAS_DTYPE[want_dtype])
    pb = pandas_series(b, VALUES[b]).astype(PANDAS_DTYPE[want_dtype])
    with np.errstate(all="ignore"):
        want = [None if v is pd.NA else v for v in fn(pa, pb).to_list()]
    assert_same(values_of(got), want)


def test_integer_results_wrap_in_their_own_width():
    big = series("int64", [2**63 - 1, -(2**63), 2**62])
    assert values_of(big + 1) == [-(2**63), -(2**63) + 1, 2**62 + 1]
    assert values_of(big * 4) == [wrap((2**63 - 1) * 4, 64), 0, 0]
    i32 = series("int32", [2**31 - 1, -(2**31)])
    both = i32 + i32
    assert both.dtype == "int32" and values_of(both) == [-2, 0]
    assert values_of(i32 - series("int32", [-1, 1])) == [-(2**31), 2**31 - 1]


@pytest.mark.parametrize("dtype, scalar, want_dtype", [
    ("int32", 1, "int64"), ("float32", 1, "float64"), ("float32", 1.5, "float64"), ("bool", True, "int64"),
    ("bool", 2, "int64"), ("int64", 2.5, "float64"), ("int32", np.int32(4), "int64"), ("float64", np.float32(1), "float64"),
    ("int64", 2**70, "float64"), ("bool", np.bool_(True), "int64"), ("int32", False, "int64"),
])
def test_scalar_operands(dtype, scalar, want_dtype):
    s = series(dtype, VALUES[dtype])
    reflect = not isinstance(scalar, np.generic)  # a NumPy scalar on the left makes an array of the series
    for fn in ARITH.values():
        got = fn(s, scalar)
        rgot = fn(scalar, s) if reflect else got
        assert got.dtype == rgot.dtype == want_dtype
        # The scalar behaves as a column of n copies of itself, of its own dtype.
        if isinstance(scalar, (bool, np.bool_)):
            col = series("int64", [int(scalar)] * len(s))
        elif isinstance(scalar, (int, np.integer)) and -(2**63) <= int(scalar) < 2**63:
            col = series("int64", [int(scalar)] * len(s))
        else:
            col = series("float64", [float(scalar)] * len(s))
        assert_same(values_of(got), values_of(fn(s, col)))
        if reflect:
            assert_same(values_of(rgot), values_of(fn(col, s)))


def test_reflected_operands_are_the_left_side():
    s = series("float64", [1.0, 2.0, 4.0], name="px")
    assert (1 - s).to_list() == [0.0, -1.0, -3.0] and (10 / s).to_list() == [10.0, 5.0, 2.5]
    assert (7 // s).to_list() == [7.0, 3.0, 1.0] and (2 * s).to_list() == [2.0, 4.0, 8.0]
    assert (1 - s).name == "px" and (10 / s).name == "px"


@pytest.mark.parametrize("marker", [None, NA])
def test_none_and_na_are_all_missing_operands(marker):
    assert values_of(series("int64", [1, 2]) + marker) == [None, None]
    assert (series("int64", [1, 2]) + marker).dtype == "int64"
    assert all(math.isnan(v) for v in (series("float64", [1.0, 2.0]) * marker).to_list())
    assert values_of(marker - series("int32", [1, 2])) == [None, None]
    with pytest.raises(TypeError) as e:
        series("str", ["a"]) + marker
    assert str(e.value) == "a numeric operation is not supported on a str column"


@pytest.mark.parametrize("left, right, message", [
    (lambda: series("str", ["a"]), lambda: series("float64", [1.0]), "a numeric operation is not supported on a str column"),
    (lambda: series("float64", [1.0]), lambda: series_dt([0]),
     "a numeric operation is not supported on a datetime64[ns] column"),
    (lambda: series("float64", [1.0]), lambda: "x", "unsupported operand for a Series operation"),
    (lambda: series("float64", [1.0]), lambda: [1.0], "unsupported operand for a Series operation"),
    (lambda: series("float64", [1.0]), lambda: object(), "unsupported operand for a Series operation"),
])
@pytest.mark.parametrize("op", ["+", "-", "*", "/", "//"])
def test_refused_operands(left, right, message, op):
    fn = {"+": operator.add, "-": operator.sub, "*": operator.mul, "/": operator.truediv, "//": operator.floordiv}[op]
    with pytest.raises(TypeError) as e:
        fn(left(), right())
    assert str(e.value) == message


def series_dt(values):
    return D({"s": np.array(values, dtype="datetime64[ns]")})["s"]


def test_str_series_names_itself_first_in_errors():
    with pytest.raises(TypeError) as e:
        series_dt([0]) + series("str", ["a"])
    assert str(e.value) == "a numeric operation is not supported on a datetime64[ns] column"
    with pytest.raises(TypeError) as e:
        1.0 / series("str", ["a"])
    assert str(e.value) == "a numeric operation is not supported on a str column"


# ---- division ----

@pytest.mark.parametrize("a, b", list(itertools.product(NUMERIC, NUMERIC)))
def test_true_division_is_float64(a, b):
    left, right = series(a, VALUES[a]), series(b, VALUES[b])
    if a == b == "bool":
        with pytest.raises(TypeError) as e:
            left / right
        assert str(e.value) == "division is not supported between two bool columns"
        return
    got = left / right
    assert got.dtype == "float64"
    with np.errstate(all="ignore"):
        want = (pandas_series(a, VALUES[a]).astype("float64") / pandas_series(b, VALUES[b]).astype("float64")).to_list()
    assert_same(got.to_list(), want)


def test_division_by_zero_is_ieee():
    s = series("int64", [1, -1, 0])
    got = (s / 0).to_list()
    assert got[:2] == [math.inf, -math.inf] and math.isnan(got[2])
    assert (series("bool", [True, False]) / True).to_list() == [1.0, 0.0]
    assert (series("bool", [True]) / series("int64", [2])).to_list() == [0.5]
    with pytest.raises(TypeError, match="division is not supported between two bool columns"):
        series("bool", [True]) / NA  # NA becomes an all-missing bool column


@pytest.mark.parametrize("num, den, dtype, want", [
    (("int64", [7, -7, 7]), ("int64", [2, 2, -2]), "int64", [3, -4, -4]),
    (("int64", [1, 2]), ("int64", [1, 0]), "float64", [1.0, math.inf]),
    (("int64", [0]), ("int64", [0]), "float64", [NAN]),
    (("int32", [7, -8]), ("int32", [2, 3]), "int32", [3, -3]),
    (("int32", [7, -8]), ("bool", [True, True]), "int32", [7, -8]),
    (("int32", [7, -8]), ("bool", [True, False]), "float64", [7.0, -math.inf]),
    (("int64", [4, None]), ("int64", [2, 0]), "float64", [2.0, NAN]),  # the zero is present
    (("int64", [4, None]), ("int64", [2, None]), "int64", [2, None]),  # the zero sits under a missing cell
    (("int64", [-(2**63)]), ("int64", [-1]), "int64", [-(2**63)]),
    (("int32", [-(2**31)]), ("int32", [-1]), "int32", [-(2**31)]),
    (("bool", [True, False]), ("int64", [2, -1]), "int64", [0, 0]),
    (("float64", [7.5, -7.5, 1.0, -1.0, 0.0]), ("float64", [2.0, 2.0, 0.0, 0.0, 0.0]), "float64",
     [3.0, -4.0, math.inf, -math.inf, NAN]),
    (("float32", [5.0]), ("int64", [2]), "float64", [2.0]),
])
def test_floor_division(num, den, dtype, want):
    got = series(*num) // series(*den)
    assert got.dtype == dtype
    assert_same(values_of(got), want)


def test_floor_division_against_pandas():
    rng = np.random.default_rng(3)
    a, b = rng.integers(-50, 50, 200), rng.integers(1, 9, 200) * rng.choice([-1, 1], 200)
    got = series("int64", a.tolist()) // series("int64", b.tolist())
    assert got.dtype == "int64" and got.to_list() == (pd.Series(a) // pd.Series(b)).to_list()
    x, y = rng.standard_normal(200) * 10, rng.standard_normal(200)
    assert (series("float64", x.tolist()) // series("float64", y.tolist())).to_list() == np.floor(x / y).tolist()


def test_float_floor_division_is_floor_of_the_quotient():
    # Known difference: pandas and NumPy give 69.0 (the remainder-based floor, as
    # Python's own // does); here it is floor(7.0 / 0.1) = floor(70.0).
    assert (series("float64", [7.0]) // 0.1).to_list() == [70.0]
    assert (pd.Series([7.0]) // 0.1).to_list() == [69.0]


def test_floor_division_of_two_bools_is_refused():
    with pytest.raises(TypeError) as e:
        series("bool", [True]) // series("bool", [True])
    assert str(e.value) == "floor division is not supported between two bool columns"


# ---- comparisons ----

CMP = {"==": operator.eq, "!=": operator.ne, "<": operator.lt, "<=": operator.le, ">": operator.gt,
       ">=": operator.ge}


@pytest.mark.parametrize("op", CMP)
@pytest.mark.parametrize("a, b", list(itertools.product(NUMERIC, NUMERIC)))
def test_comparisons_of_every_numeric_pair(a, b, op):
    got = CMP[op](series(a, VALUES[a]), series(b, VALUES[b]))
    assert got.dtype == "bool" and got.name == "s"
    floats = "float64" in (a, b) or "float32" in (a, b)
    want = []
    for x, y in zip(VALUES[a], VALUES[b]):
        # A missing side is false for every operator but !=; integer pairs compare
        # exactly, a pair with a float side as doubles.
        if x is None or y is None:
            want.append(op == "!=")
        else:
            want.append(CMP[op](float(x), float(y)) if floats else CMP[op](x, y))
    assert got.to_list() == want


def test_comparisons_against_pandas_floats():
    rng = np.random.default_rng(5)
    x = np.round(rng.standard_normal(300), 1)
    y = np.round(rng.standard_normal(300), 1)
    x[::7] = NAN
    y[::5] = NAN
    for fn in CMP.values():
        assert fn(series("float64", x.tolist()), series("float64", y.tolist())).to_list() == fn(pd.Series(x), pd.Series(y)).to_list()
        assert fn(series("float64", x.tolist()), 0.1).to_list() == fn(pd.Series(x), 0.1).to_list()
        assert fn(0.1, series("float64", x.tolist())).to_list() == fn(0.1, pd.Series(x)).to_list()


def test_nan_and_missing_in_comparisons():
    f = series("float64", [NAN, 1.0])
    assert (f == f).to_list() == [False, True] and (f != f).to_list() == [True, False]
    i = series("int64", [None, 1])
    for op, fn in CMP.items():
        assert fn(i, 0).to_list()[0] is (op == "!=")


def test_large_integers_compare_exactly():
    big = 2**53 + 1
    s = series("int64", [big, big - 1])
    assert (s == big).to_list() == [True, False]
    assert (s > 2**53).to_list() == [True, False]
    assert (s == float(big)).to_list() == [True, True]  # a float scalar compares as doubles: 2^53 + 1 rounds


@pytest.mark.parametrize("dtype, scalar, want", [
    ("bool", True, [True, False, None]), ("bool", 1, [True, False, None]), ("bool", 1.0, [True, False, None]),
    ("int32", np.int64(3), [False, True, False]), ("float32", 0.5, [True, False, False]),
])
def test_scalar_kinds_in_equality(dtype, scalar, want):
    s = series(dtype, {"bool": [True, False, None], "int32": [2, 3, 4], "float32": [0.5, 1.5, None]}[dtype])
    assert (s == scalar).to_list() == [w is True for w in want]


@pytest.mark.parametrize("s, scalar, exc, message", [
    (lambda: series("int64", [1]), "1", TypeError, "unsupported operand for a comparison"),
    (lambda: series("int64", [1]), None, TypeError, "unsupported operand for a comparison"),
    (lambda: series("bool", [True]), NA, TypeError, "unsupported operand for a comparison"),
    (lambda: series("str", ["a"]), 1, TypeError, "cannot compare a str column with a non-string scalar"),
    (lambda: series_dt([0]), None, ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA"),
    (lambda: series_dt([0]), "not a date", KeyError, None),
])
def test_comparison_scalar_errors(s, scalar, exc, message):
    with pytest.raises(exc) as e:
        s() < scalar
    if message:
        assert str(e.value) == message


def test_str_and_datetime_comparisons():
    s = series("str", ["a", "ab", "b", None])
    assert (s < "ab").to_list() == [True, False, False, False]
    assert (s >= "ab").to_list() == [False, True, True, False]
    assert (s != "a").to_list() == [False, True, True, True]
    assert (series("str", ["\u00e9"]) > "z").to_list() == [True]  # bytes, not code points or locale
    t = D({"t": np.array(["2024-01-01", "2024-01-02", "NaT"], dtype="datetime64[ns]")},
          index=np.array(["2024-01-01", "2024-01-02", "2024-01-03"], dtype="datetime64[ns]")).tz_localize("Asia/Tokyo")["t"]
    # A naive text is UTC whatever the index zone; an integer counts nanoseconds.
    assert (t == "2024-01-01").to_list() == [True, False, False]
    assert (t > "2024-01-01T10:00:00+09:00").to_list() == [False, True, False]
    assert (t >= "2024-01-01T09:00:00+09:00").to_list() == [True, True, False]
    assert (t > 0).to_list() == [True, True, False]
    assert (t == pd.Timestamp("2024-01-02")).to_list() == [False, True, False]
    assert (t != t).to_list() == [False, False, True]


@pytest.mark.parametrize("value, dtype, want", [
    (True, "float64", ("bool", [True] * 3)), (np.bool_(False), "int32", ("bool", [False] * 3)),
    (2, "bool", ("int64", [2] * 3)), (np.int32(-4), "float32", ("int64", [-4] * 3)),
    (2.5, "int64", ("float64", [2.5] * 3)), (2**64, "int64", ("float64", [float(2**64)] * 3)),
    ("ab", "str", ("str", ["ab"] * 3)),
])
def test_comparison_scalar_as_a_column(hostext, value, dtype, want):
    assert hostext.cmp_scalar_col(value, dtype, 3) == want


def test_comparison_scalar_for_datetimes(hostext):
    dtype, values = hostext.cmp_scalar_col("1970-01-01T00:00:01+01:00", "datetime64[ns]", 2)
    assert dtype == "datetime64[ns]" and [v.value for v in values] == [-3599 * 10**9] * 2
    assert hostext.cmp_scalar_col(7, "datetime64[ns]", 0) == ("datetime64[ns]", [])
    with pytest.raises(TypeError, match="cannot compare a str column with a non-string scalar"):
        hostext.cmp_scalar_col(b"ab", "str", 1)


@pytest.mark.parametrize("a, b", [("str", "int64"), ("float64", "datetime64[ns]"), ("datetime64[ns]", "str"),
                                  ("bool", "str")])
def test_series_of_incomparable_dtypes(a, b):
    left = series_dt([0]) if a == "datetime64[ns]" else series(a, [{"str": "a", "int64": 1, "float64": 1.0, "bool": True}[a]])
    right = series_dt([0]) if b == "datetime64[ns]" else series(b, [{"str": "a", "int64": 1}[b]])
    with pytest.raises(TypeError) as e:
        left == right
    assert str(e.value) == f"cannot compare a {a} column with a {b} column"


# ---- boolean operators ----

def test_three_valued_logic():
    a = series("bool", [True, False, None])
    b = series("bool", [None, None, False])
    assert values_of(a & b) == [None, False, False]
    assert values_of(a | b) == [True, None, None]
    assert values_of(a ^ b) == [None, None, None]
    # Against pandas' Kleene logic on a full truth table (xor included).
    vals = [True, False, None]
    x = [p for p in vals for _ in vals]
    y = [q for _ in vals for q in vals]
    sx, sy = series("bool", x), series("bool", y)
    px, py = pd.Series(x, dtype="boolean"), pd.Series(y, dtype="boolean")
    for fn in (operator.and_, operator.or_, operator.xor):
        assert values_of(fn(sx, sy)) == [None if v is pd.NA else v for v in fn(px, py).to_list()]


def test_truth_of_other_dtypes_in_logic():
    f = series("float64", [0.0, NAN, 2.0])
    assert (f & True).to_list() == [False, True, True]
    assert (~f).to_list() == [True, False, False]
    assert values_of(series("str", ["", "x"]) & True) == [True, True]  # text reads as NaN: true
    epoch = series_dt([0, 5])
    assert (epoch | False).to_list() == [False, True] and (~epoch).to_list() == [True, False]
    assert (series("int64", [0, 3]) ^ 1).to_list() == [True, False]
    assert (f & 0.0).to_list() == [False, False, False] and (f | NAN).to_list() == [True, True, True]
    assert (True & f).to_list() == [False, True, True]  # reflected: same operation
    assert (f & series("int64", [1, 0, 1])).to_list() == [False, False, True]


def test_invert_keeps_missing_cells():
    s = series("bool", [True, None, False])
    inv = ~s
    assert inv.dtype == "bool" and values_of(inv) == [False, None, True] and inv.name == "s"


@pytest.mark.parametrize("other", [None, NA, "x", [True]])
def test_logical_operand_errors(other):
    with pytest.raises(TypeError) as e:
        series("bool", [True]) | other
    assert str(e.value) == "unsupported operand for a Series logical op"


# ---- operands, indexes, names ----

@pytest.mark.parametrize("fn", [operator.add, operator.truediv, operator.floordiv, operator.eq, operator.and_])
def test_series_operands_need_an_equal_index(fn):
    a = D({"x": [1.0, 2.0]}, index=[10, 20])["x"]
    same = D({"y": [3.0, 4.0]}, index=[10, 20])["y"]
    other = D({"y": [3.0, 4.0]}, index=[20, 10])["y"]
    shorter = D({"y": [3.0]}, index=[10])["y"]
    ranged = D({"y": [3.0, 4.0]})["y"]
    assert len(fn(a, same)) == 2
    for b in (other, shorter, ranged):
        with pytest.raises(ValueError) as e:
            fn(a, b)
        assert str(e.value) == INDEX_MSG


def test_index_names_and_zones_count(hostext):
    F = hostext.frame_class()
    a = F({"x": [1.0, 2.0]}, index=[10, 20])["x"]
    b = F({"y": [1.0, 2.0]}, index=[10, 20])["y"]
    named = hostext.with_index_name(a, "t")
    # Equal labels under another index name (or none) are another index.
    for left, right in ((a, named), (named, hostext.with_index_name(b, "u"))):
        with pytest.raises(ValueError, match="operands have different indexes"):
            left + right
    assert (named + hostext.with_index_name(b, "t")).to_list() == [2.0, 4.0]
    labels = np.array(["2024-01-01", "2024-01-02"], dtype="datetime64[ns]")
    utc = D({"x": [1.0, 2.0]}, index=labels)["x"].tz_localize("UTC")
    with pytest.raises(ValueError, match="operands have different indexes"):
        utc + utc.tz_convert("Asia/Tokyo")  # the same instants in another zone
    assert (utc + utc.tz_convert("UTC")).to_list() == [2.0, 4.0]


def test_results_share_the_receivers_index_and_name():
    df = D({"x": [1.0, 2.0, 3.0], "y": [1.0, 1.0, 1.0]}, index=["a", "b", "c"])
    x, y = df["x"], df["y"]
    for r in (x + y, x > y, x / 2, ~(x > 1), (x > 1) & (y > 0), 3 - x):
        assert r.name == "x" and r.index.tolist() == ["a", "b", "c"]
    assert (y * x).name == "y"
    before = x.to_list()
    z = x
    z += 1  # augmented assignment binds a new series
    assert x.to_list() == before and z.to_list() == [2.0, 3.0, 4.0]


def test_a_series_meets_itself():
    s = series("int64", [1, None, 3])
    assert values_of(s + s) == [2, None, 6] and (s == s).to_list() == [True, False, True]


def test_operators_without_a_slot():
    s = series("float64", [1.0])
    with pytest.raises(TypeError, match="unsupported operand"):
        s % 2
    with pytest.raises(TypeError):
        s ** 2
    with pytest.raises(TypeError):
        -s
    with pytest.raises(TypeError):
        abs(s)


def test_windowed_frame_series_operators():
    w = D({"x": np.arange(6.0)}, index=list("abcdef"), window=3, max_lookback=1)
    s = w["x"]
    assert (s * 2).to_list() == [6.0, 8.0, 10.0] and (s + s).index.tolist() == ["d", "e", "f"]


def test_a_borrowed_series_is_no_operand(hostext):
    F = hostext.frame_class()
    s = F({"x": [1.0, 2.0]})["x"]
    # Held exclusively (as by a writing method), a Series cannot be read: the
    # slots answer NotImplemented and Python raises its own TypeError.
    with pytest.raises(TypeError, match="unsupported operand"):
        hostext.hold(s, lambda t: t + 1)
    with pytest.raises(TypeError, match="unsupported operand"):
        hostext.hold(s, lambda t: 1 + t)
    assert hostext.hold(s, lambda t: t == 1) is False  # == falls back to identity
    # As the other operand of a readable series, it cannot be read either.
    other = F({"y": [0.0, 0.0]})["y"]
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        hostext.hold(s, lambda t: other + t)
