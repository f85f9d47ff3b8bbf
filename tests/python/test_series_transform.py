"""Series element-wise math, running values, shift, diff, rank, round and
astype against pandas and NumPy on the same data, every accepted dtype, with
missing cells, infinities and signed zeros."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NA = tn.NA
NAN = math.nan
INF = math.inf
NUMERIC = ["float64", "float32", "bool", "int64", "int32"]
PANDAS_DTYPE = {"float64": "float64", "float32": "float32", "bool": "boolean", "int64": "Int64", "int32": "Int32",
                "str": "object"}

# One sample per dtype with a missing cell (None), signed zeros, infinities
# and the integer extremes.
VALUES = {
    "float64": [1.5, -0.0, None, 0.0, INF, -2.25, -INF, 3.0, 1e300, 0.5],
    "float32": [0.5, 3.75, -1.0, None, -0.0, INF, 7.5, 0.0, -2.5, 1.0],
    "bool": [True, False, True, None, False, True, True, False, None, True],
    "int64": [7, -7, 2**62, None, 3, 2**63 - 1, -(2**63), 0, 5, -1],
    "int32": [2, -3, 2**31 - 1, 5, None, -(2**31), 9, 0, -1, 4],
    "str": ["b", None, "a", "B", "b", "", "ab", None, "a", "c"],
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


def values_of(s):
    """The cells as Python values, None for a missing non-float cell."""
    return [None if v is NA or v is pd.NA or v is pd.NaT else v for v in s.to_list()]


def assert_same(got, want):
    """Cell by cell: NaN matches NaN, zeros match with their sign."""
    assert len(got) == len(want), (got, want)
    for g, w in zip(got, want):
        if isinstance(w, float) and math.isnan(w):
            assert isinstance(g, float) and math.isnan(g), (got, want)
        else:
            assert g == w and (g is None) == (w is None), (got, want)
            if isinstance(w, float) and w == 0:
                assert math.copysign(1, g) == math.copysign(1, w), (got, want)


def pandas_values(p):
    """pandas cells as Python values, None for a missing non-float cell."""
    text = p.dtype == object
    return [None if v is pd.NA or v is pd.NaT or v is None or (text and isinstance(v, float) and math.isnan(v))
            else v for v in p.to_list()]


def wrap(v, bits):
    return (v + 2 ** (bits - 1)) % 2**bits - 2 ** (bits - 1)


# ---- element-wise math ----

MATH = {"ln": np.log, "log10": np.log10, "exp": np.exp, "sqrt": np.sqrt, "sin": np.sin, "cos": np.cos,
        "tan": np.tan, "asin": np.arcsin, "acos": np.arccos, "atan": np.arctan, "sinh": np.sinh, "cosh": np.cosh,
        "tanh": np.tanh, "floor": np.floor, "ceil": np.ceil}
DOCS = {"ln": "natural logarithm", "log10": "base-10 logarithm", "exp": "base-e exponential", "sqrt": "square root",
        "sin": "sine", "cos": "cosine", "tan": "tangent", "asin": "arc sine", "acos": "arc cosine",
        "atan": "arc tangent", "sinh": "hyperbolic sine", "cosh": "hyperbolic cosine", "tanh": "hyperbolic tangent",
        "floor": "floor", "ceil": "ceiling"}
# Domain edges: zeros of both signs, infinities, outside [-1, 1], overflow.
EDGES = [1.0, 0.0, -0.0, -1.0, 0.5, -0.5, 2.0, INF, -INF, NAN, 710.0, -800.0, 1e-300, 3.141592653589793, 100.25]


@pytest.mark.parametrize("name", MATH)
@pytest.mark.parametrize("dtype", NUMERIC)
def test_math_family_against_numpy(name, dtype):
    values = EDGES if dtype.startswith("float") else VALUES[dtype]
    s = series(dtype, [None if isinstance(v, float) and math.isnan(v) else v for v in values], name="x")
    got = getattr(s, name)()
    assert got.dtype == "float64" and got.name == "x" and (got.index == s.index).all()
    # NumPy on the float view (missing cells NaN) is the oracle, bit for bit
    # up to the last unit of the C library's transcendental functions.
    view = pandas_series(dtype, values).astype("float64").to_numpy(dtype="float64", na_value=NAN)
    with np.errstate(all="ignore"):
        want = MATH[name](view)
    np.testing.assert_allclose(got.to_numpy(), want, rtol=4.5e-16, atol=0, equal_nan=True)  # NumPy may differ from the C library by one unit
    zero = want == 0
    assert (np.signbit(got.to_numpy()[zero]) == np.signbit(want[zero])).all()


def test_math_docstrings_and_examples():
    for name, text in DOCS.items():
        assert getattr(tn.Series, name).__doc__.endswith(f"Element-wise {text}.")
    assert tn.Series.abs.__doc__.endswith("Element-wise absolute value (pandas `abs`), dtype-preserving.")
    assert_same(values_of(series("float64", [1.0, 0.0, -1.0, None]).ln()), [0.0, -INF, NAN, NAN])
    assert_same(values_of(series("int64", [1, 2]).floor()), [1.0, 2.0])
    assert_same(values_of(series("int32", [4, None]).sqrt()), [2.0, NAN])
    assert_same(values_of(series("bool", [True, False]).exp()), [math.e, 1.0])
    assert_same(values_of(series("float64", [-1000.0, 1000.0]).sinh()), [-INF, INF])


@pytest.mark.parametrize("dtype, label", [("str", "str"), ("datetime", "datetime64[ns]")])
def test_math_refuses_str_and_datetime(dtype, label):
    s = D({"t": pd.to_datetime(["2021-01-01"])})["t"] if dtype == "datetime" else series("str", ["a"])
    for name in MATH:
        with pytest.raises(TypeError, match=f"^a numeric operation is not supported on a {re_escape(label)} column$"):
            getattr(s, name)()
    with pytest.raises(TypeError, match=f"^expected a numeric column, got {re_escape(label)}$"):
        s.abs()


def re_escape(text):
    import re
    return re.escape(text)


@pytest.mark.parametrize("dtype", NUMERIC + ["empty"])
def test_abs_keeps_the_dtype(dtype):
    if dtype == "empty":
        for d in NUMERIC:
            got = series(d, []).abs()
            assert got.dtype == d and len(got) == 0
            assert series(d, []).ln().dtype == "float64"
        return
    s = series(dtype, VALUES[dtype])
    got = s.abs()
    assert got.dtype == dtype
    p = pandas_series(dtype, VALUES[dtype])
    if dtype == "bool":
        want = pandas_values(p)  # pandas refuses abs of booleans; tarvo returns them unchanged
    elif dtype.startswith("int"):
        bits = 64 if dtype == "int64" else 32
        # pandas' nullable abs of the minimum also wraps to itself.
        want = [None if v is None else wrap(abs(v), bits) for v in VALUES[dtype]]
    else:
        want = pandas_values(p.abs())
    assert_same(values_of(got), want)


def test_abs_of_integer_minimum_and_negative_zero():
    assert values_of(series("int64", [-3, None, -(2**63)]).abs()) == [3, None, -(2**63)]
    got = series("float32", [-0.0, None, -1.5]).abs()
    assert got.dtype == "float32"
    assert_same(values_of(got), [0.0, NAN, 1.5])


# ---- running values ----

CUM = ["cumsum", "cumprod", "cummax", "cummin"]


@pytest.mark.parametrize("op", CUM)
@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32"])
def test_running_values_against_pandas(op, dtype):
    values = VALUES[dtype]
    if op == "cumprod" and dtype.startswith("int"):
        values = [3, None, -2, 5, 0, 7] if dtype == "int64" else [3, -2, None, 5, 1, 7]
    got = getattr(series(dtype, values), op)()
    with np.errstate(all="ignore"):
        want = pandas_values(getattr(pandas_series(dtype, values), op)())
    assert got.dtype == dtype
    if dtype == "int32":
        want = [None if v is None else wrap(v, 32) for v in want]  # pandas widens; int32 sums wrap here
    assert_same(values_of(got), zeros_as_first_seen(op, values, want))


def zeros_as_first_seen(op, values, want):
    """pandas' running extremes take a later zero of the other sign as the
    new extreme; here the extreme changes only on a strictly greater (or
    smaller) value, so the zero seen first stays."""
    if op not in ("cummax", "cummin"):
        return want
    out, first = [], None
    for v, w in zip(values, want):
        if isinstance(w, float) and w == 0:
            if first is None:
                first = next(x for x in values if x is not None and x == 0)
            w = first
        elif isinstance(w, float) and w == w:
            first = None
        out.append(w)
    return out


@pytest.mark.parametrize("values", [
    [-0.0, -0.0, 1.0],          # the running sum starts at +0.0
    [NAN, -0.0, NAN, 2.0],
    [INF, -INF, 1.0],
    [NAN, NAN],
    [],
    [1e308, 1e308, -INF],
    [-0.0, 0.0, -0.0],
])
@pytest.mark.parametrize("op", CUM)
def test_running_float_edges(values, op):
    got = getattr(series("float64", [None if math.isnan(v) else v for v in values]), op)()
    with np.errstate(all="ignore"):
        want = getattr(pd.Series(values, dtype="float64"), op)()
    if op == "cumsum" and values[:1] == [-0.0]:
        # pandas (NumPy) starts from the first cell, so a leading -0.0 stays
        # -0.0; the running sum here starts from +0.0.
        want = want.where(want != 0, 0.0)
    assert_same(values_of(got), zeros_as_first_seen(op, values, want.to_list()))


def test_running_values_wrap_and_bool_results():
    assert values_of(series("int32", [2**31 - 1, 1]).cumsum()) == [2**31 - 1, -(2**31)]
    assert values_of(series("int64", [2**62, 4]).cumprod()) == [2**62, 0]
    b = series("bool", [True, None, True, False])
    assert b.cumsum().dtype == "int64" and values_of(b.cumsum()) == [1, None, 2, 2]
    assert values_of(series("bool", [True, False, True]).cumprod()) == [1, 0, 0]
    # pandas' nullable booleans: cummax is a running or, cummin a running and.
    for op in ("cummax", "cummin"):
        vals = [True, False, None, True, False]
        got = getattr(series("bool", vals), op)()
        assert got.dtype == "bool"
        assert values_of(got) == pandas_values(getattr(pandas_series("bool", vals), op)())
    assert_same(values_of(series("float64", [1.0, None, 2.0]).cumsum()), [1.0, NAN, 3.0])


def test_running_extremes_of_str_and_datetime():
    s = series("str", ["b", "a", None, "c", "B"])
    assert values_of(s.cummax()) == ["b", "b", None, "c", "c"]
    assert values_of(s.cummin()) == ["b", "a", None, "a", "B"]
    t = pd.to_datetime(["2021-01-03", None, "2021-01-01", "2021-01-05"])
    d = D({"t": t})["t"]
    for op in ("cummax", "cummin"):
        assert values_of(getattr(d, op)()) == pandas_values(getattr(pd.Series(t), op)())
    for op in ("cumsum", "cumprod"):
        with pytest.raises(TypeError, match=r"^expected a numeric column, got datetime64\[ns\]$"):
            getattr(d, op)()
        with pytest.raises(TypeError, match="^expected a numeric column, got str$"):
            getattr(s, op)()


def test_running_sum_of_large_random_data_matches_numpy():
    rng = np.random.default_rng(7)
    x = rng.normal(size=100_003)
    x[rng.random(x.size) < 0.1] = NAN
    got = series("float64", x.tolist()).cumsum().to_numpy()
    np.testing.assert_array_equal(got, pd.Series(x).cumsum().to_numpy())
    m = series("float64", x.tolist()).cummax().to_numpy()
    np.testing.assert_array_equal(m, pd.Series(x).cummax().to_numpy())


# ---- shift and diff ----

@pytest.mark.parametrize("n", [0, 1, 2, -1, -3, 9, 10, 11, -10, -(2**63), 2**63 - 1])
@pytest.mark.parametrize("dtype", NUMERIC + ["str"])
def test_shift_against_pandas(dtype, n):
    got = series(dtype, VALUES[dtype]).shift(n)
    assert got.dtype == dtype
    p = pandas_series(dtype, VALUES[dtype])
    # pandas' shift by a count beyond the length is all missing as well.
    want = p.shift(max(-len(p), min(len(p), n)))
    assert_same(values_of(got), pandas_values(want))


@pytest.mark.parametrize("n", [0, 1, 3, -1, -4, 10, 12, -12])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32"])
def test_diff_against_pandas(dtype, n):
    got = series(dtype, VALUES[dtype]).diff(n)
    assert got.dtype == dtype
    if dtype.startswith("int"):
        # Nullable ints in pandas raise on overflow; here the subtraction wraps.
        bits = 64 if dtype == "int64" else 32
        v = VALUES[dtype]
        want = [None if not (0 <= i - n < len(v)) or v[i] is None or v[i - n] is None else wrap(v[i] - v[i - n], bits)
                for i in range(len(v))]
    else:
        with np.errstate(all="ignore"):
            want = pandas_values(pandas_series(dtype, VALUES[dtype]).diff(n))
    assert_same(values_of(got), want)


def test_diff_examples_and_refusals():
    assert_same(values_of(series("float64", [1.0, 4.0, 9.0]).diff()), [NAN, 3.0, 5.0])
    assert_same(values_of(series("float64", [1.0, 4.0, 9.0]).diff(-1)), [-3.0, -5.0, NAN])
    assert values_of(series("int64", [1, 4, 9]).diff()) == [None, 3, 5]
    for dtype in ("float64", "float32", "int64", "int32"):
        for n in (-(2**63), 2**63 - 1):
            got = series(dtype, [1, 2, 3]).diff(n)
            assert got.dtype == dtype and all(v is None or math.isnan(v) for v in values_of(got))
    with pytest.raises(OverflowError, match="'n'"):
        series("float64", [1.0]).diff(2**63)
    with pytest.raises(TypeError, match=r"^the `-` operator is not supported for bool columns \(use `\^`\)$"):
        series("bool", [True, False]).diff()
    with pytest.raises(TypeError, match="^a numeric operation is not supported on a str column$"):
        series("str", ["a"]).diff()


# ---- rank ----

METHODS = ["average", "min", "max", "first", "dense"]
RANK_DATA = {
    "float64": [3.0, None, 1.0, 3.0, -0.0, 0.0, INF, -INF, None, 1.0, 2.5],
    "float32": [0.5, 0.5, None, -1.0, 2.0, -0.0, 0.0],
    "bool": [True, None, False, True, False, True],
    "int64": [5, -(2**63), None, 2**63 - 1, 5, 0, None, 5],
    "int32": [2, 2, None, -5, 7, 2],
    "str": ["b", None, "a", "B", "b", "", "ab", None],
}


@pytest.mark.parametrize("na_option", ["keep", "top", "bottom"])
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("dtype", list(RANK_DATA))
@pytest.mark.parametrize("ascending", [True, False])
def test_rank_against_pandas(dtype, method, na_option, ascending):
    values = RANK_DATA[dtype]
    got = series(dtype, values).rank(method=method, ascending=ascending, na_option=na_option)
    assert got.dtype == "float64"
    p = pd.Series([NAN if v is None else v for v in values], dtype="float64") if dtype != "str" else \
        pd.Series(values, dtype=object)
    want = p.rank(method=method, ascending=ascending, na_option=na_option)
    # pandas gives tied missing rows one shared rank under "top"/"bottom"
    # (and dense counts them as one group); here each missing row gets its
    # own rank in row order, and dense goes on from its last group.
    missing = [i for i, v in enumerate(values) if v is None]
    if na_option != "keep" and missing:
        want = p.rank(method=method, ascending=ascending, na_option="keep")
        if na_option == "top":
            want = want + len(missing)
            base = 0
        else:
            base = len({v for v in values if v is not None}) if method == "dense" else len(values) - len(missing)
        for k, i in enumerate(missing):
            want[i] = base + k + 1
    assert_same(got.to_list(), want.to_list())


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("dtype", ["float64", "int64", "str"])
def test_rank_pct_against_pandas(dtype, method):
    values = RANK_DATA[dtype]
    p = pd.Series([NAN if v is None else v for v in values], dtype="float64") if dtype != "str" else \
        pd.Series(values, dtype=object)
    for na_option in ("keep", "top"):
        got = series(dtype, values).rank(method=method, pct=True, na_option=na_option)
        # pct ignores na_option here: missing rows stay NaN (pandas counts them).
        want = p.rank(method=method, pct=True)
        np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-15, equal_nan=True)


def test_rank_examples_and_errors():
    s = series("float64", [3.0, 1.0, 3.0, None])
    assert_same(s.rank().to_list(), [2.5, 1.0, 2.5, NAN])
    assert_same(s.rank(method="dense", pct=True).to_list(), [1.0, 0.5, 1.0, NAN])
    assert series("int64", [3, 1, 3]).rank(method="first", ascending=False).to_list() == [1.0, 3.0, 2.0]
    assert series("float64", [3.0, None, 1.0, None]).rank(na_option="top").to_list() == [4.0, 1.0, 3.0, 2.0]
    assert series("float64", [3.0, None, 1.0, None]).rank(na_option="bottom").to_list() == [2.0, 3.0, 1.0, 4.0]
    # Dense ranking stays dense when missing rows go to the bottom.
    assert series("float64", [1.0, 1.0, None]).rank(method="dense", na_option="bottom").to_list() == [1.0, 1.0, 2.0]
    assert series("str", ["a", "B"]).rank().to_list() == [2.0, 1.0]
    with pytest.raises(ValueError, match="^rank: unknown method 'Min'$"):
        s.rank(method="Min")
    with pytest.raises(ValueError, match="^rank: na_option must be 'keep', 'top' or 'bottom', got \"up\"$"):
        s.rank(method="Min", na_option="up")
    with pytest.raises(TypeError, match="method"):
        s.rank(method=1)
    assert series("float64", []).rank().to_list() == []


def test_rank_of_datetimes_and_large_random_data():
    t = pd.to_datetime(["2021-01-03", None, "2021-01-01", "2021-01-03"])
    assert_same(D({"t": t})["t"].rank().to_list(), pd.Series(t).rank().to_list())
    rng = np.random.default_rng(3)
    x = rng.integers(0, 500, size=50_000).astype("float64")
    x[rng.random(x.size) < 0.05] = NAN
    for method in METHODS:
        got = series("float64", x.tolist()).rank(method=method, ascending=False).to_numpy()
        np.testing.assert_array_equal(got, pd.Series(x).rank(method=method, ascending=False).to_numpy())


# ---- round ----

@pytest.mark.parametrize("decimals", [0, 1, 2, 3, -1, -2, 12, 400, -400])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32", "bool"])
def test_round_against_numpy(dtype, decimals):
    values = {"float64": [0.25, 0.35, 0.45, None, -2.5, -0.0, 1234.5678, INF, 1e300, -0.04],
              "float32": [0.25, 1.5, None, -2.5, -0.0, 123.456],
              "int64": [15, 25, -15, None, 2**62 + 1, 0, -(2**63)],
              "int32": [15, 25, -15, None, 2**31 - 1, 0],
              "bool": [True, None, False]}[dtype]
    s = series(dtype, values)
    got = s.round(decimals)
    assert got.dtype == dtype
    if dtype == "bool" or (dtype.startswith("int") and decimals >= 0):
        assert values_of(got) == values
    elif dtype.startswith("int"):
        # Integer-exact, ties to the even multiple, in the column's width.
        bits = 64 if dtype == "int64" else 32
        p = 10 ** -decimals

        def rnd(v):
            if p > 2**63:
                return 0
            q, r = divmod(v, p)
            if 2 * r > p or (2 * r == p and q % 2):
                q += 1
            return wrap(q * p, bits)
        assert values_of(got) == [None if v is None else rnd(v) for v in values]
    else:
        x = np.array([NAN if v is None else v for v in values], dtype=dtype)
        with np.errstate(all="ignore"):
            factor = np.float64(10.0) ** decimals
            want = (np.rint(x.astype("float64") * factor) / factor).astype(dtype)
            scaled = x.astype("float64") * factor
        # A scaled value that is not finite leaves the value as it is, and a
        # very negative count gives a zero of the value's sign.
        keep = ~np.isfinite(x) | ~np.isfinite(scaled)  # infinities stay as they are too
        want[keep] = x[keep]
        if decimals < -300:
            want = np.where(np.isfinite(x), np.copysign(0.0, x), x).astype(dtype)
        np.testing.assert_array_equal(got.to_numpy(), want)
        assert (np.signbit(got.to_numpy()) == np.signbit(want)).all()


def test_round_examples_and_refusals():
    assert_same(values_of(series("float64", [0.25, 0.35, 0.45, None]).round(1)), [0.2, 0.4, 0.4, NAN])
    assert values_of(series("int64", [15, 25, -15]).round(-1)) == [20, 20, -20]
    with pytest.raises(TypeError, match="^cannot round a str column$"):
        series("str", ["a"]).round()
    with pytest.raises(TypeError, match=r"^cannot round a datetime64\[ns\] column$"):
        D({"t": pd.to_datetime(["2021-01-01"])})["t"].round()
    with pytest.raises(OverflowError, match="decimals"):
        series("float64", [1.0]).round(2**31)


# ---- astype ----

CASTABLE = {
    "float64": [1.5, -0.0, None, 3.0, -2.75, 1e10],
    "float32": [0.5, None, -2.0, 1e10],
    "bool": [True, None, False],
    "int64": [7, None, -(2**31), 2**40, 0],
    "int32": [2, None, -(2**31), 2**31 - 1],
    "str": ["1.5", None, "-2", " 7 ", ""],
}


@pytest.mark.parametrize("to", ["float64", "float32", "bool", "int64", "int32", "str"])
@pytest.mark.parametrize("dtype", list(CASTABLE))
def test_astype_against_pandas(dtype, to):
    values = CASTABLE[dtype]
    s = series(dtype, values)
    p = pandas_series(dtype, values)
    try:
        got = s.astype(to)
    except (TypeError, ValueError) as e:
        # Refused casts: a missing cell into an int (pandas' nullable types
        # would take it), a fractional text into an int, a str into bool,
        # a value outside int32.
        refused = {
            ("float64", "int64"), ("float64", "int32"), ("float32", "int64"), ("float32", "int32"),
            ("str", "int64"), ("str", "int32"), ("str", "bool"), ("int64", "int32"),
        }
        assert (dtype, to) in refused, (dtype, to, e)
        return
    assert got.dtype == to and got.name == "s"
    if to == "str":
        # Cells as text; a missing cell stays missing.
        assert [v is None for v in values_of(got)] == [v is None for v in values]
        return
    target = {"float64": "float64", "float32": "float32", "bool": "boolean", "int64": "Int64", "int32": "Int32"}[to]
    if dtype == "str":
        want = [None if v is None or not v.strip() else float(v) for v in values]
        if to.startswith("float"):
            want = [NAN if v is None else float(np.float32(v) if to == "float32" else v) for v in want]
    elif to == "bool" and dtype.startswith("float"):
        want = [None if v is None else v != 0 for v in values]  # NaN becomes a missing cell
    else:
        want = pandas_values(p.astype(target))
        if to.startswith("float"):
            want = [NAN if v is None else v for v in want]
    assert_same(values_of(got), want)


@pytest.mark.parametrize("dtype, values, to, exc, msg", [
    ("float64", [1.0, NAN], "int64", ValueError,
     "cannot convert non-finite value (NaN) to int64 (NaN / inf); fill or drop it first"),
    ("float64", [INF], "int64", ValueError,
     "cannot convert non-finite value (inf) to int64 (NaN / inf); fill or drop it first"),
    ("float64", [1.5], "int32", ValueError, "cannot convert 1.5 to int32 (non-finite / non-integral / out of range)"),
    ("float64", [2.0**31], "int32", ValueError,
     "cannot convert 2147483648 to int32 (non-finite / non-integral / out of range)"),
    ("int64", [2**31], "int32", ValueError, "cannot convert 2147483648 to int32 (out of range)"),
    ("str", ["x"], "float64", ValueError, "cannot convert string \"x\" to float64 (astype)"),
    ("str", ["1.5"], "int64", ValueError, "cannot convert string \"1.5\" to int64 (astype)"),
    ("str", ["x"], "datetime64[ns]", ValueError, "could not parse datetime \"x\""),
    ("float32", [1.0], "datetime64[s]", TypeError,
     "cannot read a float32 column as an epoch timestamp (need int64 / float64)"),
])
def test_astype_refuses_what_it_cannot_represent(dtype, values, to, exc, msg):
    with pytest.raises(exc) as e:
        series(dtype, values).astype(to)
    assert str(e.value) == msg


def test_astype_datetimes_and_dtype_names():
    got = series("int64", [0, 60]).astype("datetime64[s]")
    assert got.dtype == "datetime64[ns]"
    assert got.to_list() == [pd.Timestamp("1970-01-01 00:00:00"), pd.Timestamp("1970-01-01 00:01:00")]
    assert series("float64", [1.5, None]).astype("datetime64[ms]").to_list()[0] == pd.Timestamp(1, unit="ms")
    texts = series("str", ["2021-01-04 10:00", None, "2021-01-05T00:00:00+01:00"])
    want = pd.to_datetime(["2021-01-04 10:00", None, "2021-01-04 23:00"])
    assert values_of(texts.astype("datetime64[ns]")) == pandas_values(pd.Series(want))
    t = D({"t": pd.to_datetime(["2021-01-01", None])})["t"]
    assert values_of(t.astype("int64")) == [pd.Timestamp("2021-01-01").value, None]
    with pytest.raises(ValueError):
        series("int64", [1]).astype("object")
    with pytest.raises(ValueError):
        series("int64", [1]).astype("float128")
    with pytest.raises(TypeError, match="dtype"):
        series("int64", [1]).astype(float)
    # Truncation toward zero into int64, as NumPy and pandas cast; finite
    # values past int64 saturate at its bounds (kept as the core casts them).
    assert values_of(series("float64", [1.9, -1.9, 1e300, -1e300]).astype("int64")) == [1, -1, 2**63 - 1, -(2**63)]
