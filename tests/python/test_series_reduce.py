"""Series reductions, quantiles, the median and describe against pandas and
NumPy: values, result types, empty / all-missing / one-value series, large
integers and infinities."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NA = tn.NA
NAN = math.nan
INF = math.inf
NUMERIC_MSG = "a numeric operation is not supported on a {} column"
# The pandas oracles warn about empty and degenerate inputs; the answers are what is compared.
pytestmark = pytest.mark.filterwarnings("ignore::RuntimeWarning")
PANDAS_DTYPE = {"float64": "float64", "float32": "float32", "bool": "boolean", "int64": "Int64", "int32": "Int32"}


def series(dtype, values, index=None, name="s"):
    """A tarvo series of `dtype`; None marks a missing cell."""
    if dtype == "str":
        return D({name: values}, index=index)[name]
    if dtype == "datetime64[ns]":
        return D({name: np.array(values, dtype="datetime64[ns]")}, index=index)[name]
    if dtype in ("float64", "float32"):
        return D({name: np.array([NAN if v is None else v for v in values], dtype=dtype)}, index=index)[name]
    col = (np.array([0 if v is None else v for v in values], dtype=dtype),
           np.array([v is None for v in values]), dtype)
    return D({name: col}, index=index)[name]


def pandas_series(dtype, values):
    if dtype in ("float64", "float32"):
        return pd.Series([NAN if v is None else v for v in values], dtype=dtype)
    return pd.Series(values, dtype=PANDAS_DTYPE[dtype])


def same_float(got, want):
    return (math.isnan(got) and math.isnan(want)) or (got == want and math.copysign(1, got) == math.copysign(1, want))


def samples(seed):
    """float64 columns with NaN holes, ties, offsets, tiny and huge scales."""
    rng = np.random.default_rng(seed)
    out = []
    for n in (1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 127, 128, 129, 1000, 4099, 20001):
        x = rng.standard_normal(n) * 10.0 ** rng.integers(-3, 6) + rng.choice([0.0, 1e6, -3.5])
        x[rng.random(n) < 0.15] = NAN
        if n > 10:
            x[: n // 10] = np.round(x[: n // 10])
        out.append(x)
    out.append(np.full(50, NAN))
    out.append(np.array([]))
    return out


# ---- float64 against pandas, bit for bit where the arithmetic is the same ----

@pytest.mark.parametrize("seed", [1, 2])
def test_float64_sum_mean_var_std_equal_pandas(seed):
    # Sums run in NumPy's pairwise order over the values with NaN as 0, as
    # pandas' do, so these agree to the last bit.
    for x in samples(seed):
        s, p = series("float64", x.tolist()), pd.Series(x)
        for name in ("sum", "mean", "var", "std"):
            got, want = getattr(s, name)(), getattr(p, name)()
            assert type(got) is np.float64, name
            assert same_float(float(got), float(want)), (name, len(x), got, want)


@pytest.mark.parametrize("name, rel", [("sem", 1e-14), ("skew", 1e-10), ("kurt", 1e-10), ("prod", 1e-12)])
def test_float64_moments_match_pandas(name, rel):
    for x in samples(3):
        if name == "prod":  # factors near 1, so the product stays finite
            x = 1.0 + np.tanh(x) / 100.0
        got, want = getattr(series("float64", x.tolist()), name)(), getattr(pd.Series(x), name)()
        assert type(got) is np.float64
        # pandas zeroes moments below 1e-14 in absolute terms; compare loosely near zero.
        assert float(got) == pytest.approx(float(want), rel=rel, abs=1e-9, nan_ok=True), (name, len(x))


@pytest.mark.parametrize("dtype", ["float64", "float32", "bool", "int64", "int32"])
@pytest.mark.parametrize("name", ["sum", "prod", "mean", "var", "std", "sem", "skew", "kurt", "median", "min", "max"])
def test_result_types_and_values_per_dtype(dtype, name):
    values = {"float64": [1.5, None, -2.0, 4.25, 3.0], "float32": [1.5, None, -2.0, 4.25, 3.0],
              "bool": [True, None, False, True, True], "int64": [3, None, -2, 7, 5], "int32": [3, None, -2, 7, 5]}[dtype]
    got = getattr(series(dtype, values), name)()
    want = getattr(pandas_series(dtype, values), name)()
    kind = {"sum": "sum", "prod": "sum", "min": "ext", "max": "ext"}.get(name, "float")
    if kind == "sum":
        want_type = {"float64": np.float64, "float32": np.float32}.get(dtype, np.int64)
    elif kind == "ext":
        want_type = {"float64": np.float64, "float32": np.float32, "bool": np.bool_, "int64": np.int64,
                     "int32": np.int32}[dtype]
    else:
        want_type = np.float32 if dtype == "float32" else np.float64
    assert type(got) is want_type
    assert float(got) == pytest.approx(float(want), rel=1e-6 if dtype == "float32" else 1e-12)


@pytest.mark.parametrize("dtype, values, sum_, prod_", [
    ("int64", [1, 2, None], 3, 2),
    ("int64", [2**63 - 1, 2], -(2**63) + 1, -2),  # wraps in int64
    ("int32", [2**31 - 1, 2**31 - 1], 2**32 - 2, (2**31 - 1) ** 2),  # int32 values summed in int64
    ("bool", [True, True, None, False], 2, 0),
    ("int64", [], 0, 1),
    ("int64", [None, None], 0, 1),
])
def test_integer_sums_and_products_are_exact_int64(dtype, values, sum_, prod_):
    s = series(dtype, values)
    wrap = lambda v: (v + 2**63) % 2**64 - 2**63  # noqa: E731
    assert type(s.sum()) is np.int64 and int(s.sum()) == wrap(sum_)
    assert type(s.prod()) is np.int64 and int(s.prod()) == wrap(prod_)


def test_float32_accumulates_in_float32():
    x = np.random.default_rng(4).standard_normal(5000).astype(np.float32)
    x[::13] = np.nan
    s, p = series("float32", x.tolist()), pd.Series(x)
    assert type(s.sum()) is np.float32 and s.sum() == p.sum()  # the same pairwise order in float32
    tiny = series("float32", [1.0] + [2.0**-25] * 4)
    assert tiny.sum() == np.float32(1.0)  # each 2^-25 is lost in float32
    for name in ("mean", "var", "std", "sem", "skew", "kurt", "median", "quantile"):
        got = getattr(s, name)()
        assert type(got) is np.float32, name
        assert float(got) == pytest.approx(float(getattr(p.astype("float64"), name)()), rel=1e-5, abs=1e-6), name


@pytest.mark.parametrize("dtype", ["float64", "float32", "int64", "int32", "bool"])
def test_empty_all_missing_and_single_value(dtype):
    fnan = np.float32 if dtype == "float32" else np.float64
    for values in ([], [None, None]):
        s = series(dtype, values)
        zero = {"float64": np.float64, "float32": np.float32}.get(dtype, np.int64)
        assert type(s.sum()) is zero and s.sum() == 0 and math.copysign(1, s.sum()) == 1
        assert type(s.prod()) is zero and s.prod() == 1
        for name in ("mean", "var", "std", "sem", "skew", "kurt", "median", "quantile"):
            r = getattr(s, name)()
            assert type(r) is fnan and math.isnan(r), name
        for name in ("min", "max"):
            r = getattr(s, name)()
            assert type(r) is fnan and math.isnan(r), name  # not NA, whatever the dtype
        assert s.count() == 0 and s.nunique() == 0
        assert s.any() == np.bool_(False) and s.all() == np.bool_(True)
        for name in ("idxmax", "idxmin"):
            with pytest.raises(ValueError) as e:
                getattr(s, name)()
            assert str(e.value) == "Encountered all NA values"
    one = series(dtype, [1])
    for name in ("var", "std", "sem", "skew", "kurt"):
        assert math.isnan(getattr(one, name)()), name
    assert one.mean() == 1 and one.median() == 1 and one.count() == 1 and one.idxmax() == 0


def test_thresholds_of_the_moments():
    assert series("float64", [5.0, 5.0, 5.0]).skew() == 0.0
    assert math.isnan(series("float64", [1.0, 2.0, 3.0]).kurt())
    assert series("float64", [2.0, 2.0, 2.0, 2.0]).kurt() == 0.0
    assert math.isnan(series("float64", [1.0, 2.0]).skew())
    assert series("float64", [1.0, 2.0, 3.0, 4.0]).kurt() == pytest.approx(-1.2)


def test_large_integers():
    big = 2**53 + 1
    s = series("int64", [big, 1, None])
    assert int(s.max()) == big and type(s.max()) is np.int64  # exact, not through doubles
    assert int(s.sum()) == big + 1
    assert s.mean() == (float(big) + 1.0) / 2  # the float view rounds 2^53 + 1
    assert s.idxmax() == 0 and series("int64", [big - 1, big]).idxmax() == 1
    assert series("int64", [big, big - 1]).nunique() == 2


def test_infinities():
    s = series("float64", [1.0, INF, 3.0])
    assert s.sum() == INF and s.mean() == INF and s.max() == INF and s.idxmax() == 1
    assert math.isnan(s.var()) and math.isnan(pd.Series([1.0, INF, 3.0]).var())
    both = series("float64", [INF, -INF, 1.0])
    assert math.isnan(both.sum()) and both.min() == -INF and both.idxmin() == 1
    assert series("float64", [INF, INF]).min() == INF
    assert series("float64", [NAN, -INF]).max() == -INF
    assert series("float64", [INF, 1.0, -INF]).median() == 1.0


def test_extremes_of_bool_str_and_datetime():
    b = series("bool", [False, True, None])
    assert b.max() == np.bool_(True) and b.min() == np.bool_(False) and type(b.max()) is np.bool_
    assert series("bool", [True, True]).min() == np.bool_(True)
    st = series("str", ["b", "a", "a", None])
    assert st.min() == "a" and st.max() == "b" and type(st.min()) is str and st.idxmin() == 1
    assert series("str", ["\u00e9", "z"]).max() == "\u00e9"  # bytewise
    assert D({"s": (["x"], [True], "str")})["s"].max() is NA
    t = D({"t": np.array([5, "NaT", 2], dtype="datetime64[ns]")},
          index=np.array([0, 10**9, 2 * 10**9], dtype="datetime64[ns]")).tz_localize("Asia/Tokyo")["t"]
    assert t.min().value == 2 and t.max().value == 5 and t.min().tz is None  # a naive Timestamp
    assert series("datetime64[ns]", ["NaT"]).min() is NA
    idx = t.idxmax()
    assert type(idx).__name__ == "Timestamp" and idx.value == t.index.astype("int64")[0] and str(idx.tz) == "Asia/Tokyo"


def test_signed_zeros_in_extremes():
    mn = series("float64", [0.0, -0.0]).min()
    assert mn == 0.0 and math.copysign(1, mn) == 1  # ties keep the first value
    mx = series("float64", [-0.0, 1.0, 0.0, -1.0]).min()
    assert mx == -1.0
    z = series("float64", [-0.0, 0.0]).max()
    assert math.copysign(1, z) == -1
    assert series("float64", [3.0, 0.0, -0.0]).idxmin() == 1


@pytest.mark.parametrize("index, want", [
    (None, 1), ([30, 10, 20], 10), (["a", "b", "c"], "b"),
])
def test_idxmax_labels_and_ties(index, want):
    s = series("int64", [1, 3, 3], index=index)
    assert s.idxmax() == want and s.idxmin() == (index[0] if index else 0)


def test_counts_and_distinct_values():
    assert series("float64", [0.0, -0.0, NAN]).nunique() == 1
    assert series("str", ["a", None, "b", "a"]).count() == 3
    assert type(series("str", ["a"]).count()) is int and type(series("int64", [1]).nunique()) is int
    assert series("int64", [1, None, 1, None]).nunique() == 1
    t = series("datetime64[ns]", [1, 1, "NaT", 2])
    assert t.count() == 3 and t.nunique() == 2
    x = np.round(np.random.default_rng(8).standard_normal(500), 1)
    x[::9] = NAN
    assert series("float64", x.tolist()).nunique() == pd.Series(x).nunique()


@pytest.mark.parametrize("values, any_, all_", [
    ([0.0, NAN], False, False), ([1.0, NAN], True, True), ([], False, True), ([0.0, -0.0], False, False),
    ([NAN], False, True), ([2.0, 0.0], True, False),
])
def test_any_all_floats(values, any_, all_):
    s = series("float64", values)
    assert type(s.any()) is np.bool_ and s.any() == any_ and s.all() == all_
    p = pd.Series(values, dtype="float64")
    assert (p.any(), p.all()) == (any_, all_)


def test_any_all_other_dtypes():
    b = series("bool", [True, None])
    assert b.any() == True and b.all() == True  # noqa: E712
    assert series("bool", [False, None]).all() == False  # noqa: E712
    assert series("int64", [0, None]).all() == False and series("int64", [None]).any() == False  # noqa: E712
    for dtype, v in (("str", ["a"]), ("datetime64[ns]", [0])):
        for name in ("any", "all", "sum", "mean", "median", "quantile", "describe", "var", "prod", "skew"):
            with pytest.raises(TypeError) as e:
                getattr(series(dtype, v), name)()
            assert str(e.value) == NUMERIC_MSG.format(dtype), name


# ---- corr and cov ----

def test_corr_cov_against_pandas():
    rng = np.random.default_rng(9)
    for n in (2, 3, 10, 500):
        x, y = rng.standard_normal(n), rng.standard_normal(n) + 0.3 * np.arange(n)
        x[::4] = NAN
        y[1::5] = NAN
        sx, sy = series("float64", x.tolist()), series("float64", y.tolist(), name="t")
        for name in ("corr", "cov"):
            got, want = getattr(sx, name)(sy), getattr(pd.Series(x), name)(pd.Series(y))
            assert type(got) is float
            assert got == pytest.approx(want, rel=1e-12, abs=1e-15, nan_ok=True), (name, n)
    ints = series("int64", [1, 2, 3, None])
    assert ints.cov(series("bool", [True, False, True, True])) == pytest.approx(0.0)
    assert ints.corr(ints) == 1.0 and math.isnan(series("float64", [2.0, 2.0]).corr(series("float64", [1.0, 3.0])))
    assert math.isnan(series("float64", [1.0]).cov(series("float64", [2.0])))


def test_corr_cov_need_equal_indexes_and_numbers():
    a = D({"x": [1.0, 2.0, 3.0]}, index=[1, 2, 3])["x"]
    with pytest.raises(ValueError, match="operands have different indexes"):
        a.corr(D({"y": [1.0, 2.0, 3.0]}, index=[3, 2, 1])["y"])
    with pytest.raises(ValueError, match="operands have different indexes"):
        a.cov(D({"y": [1.0, 2.0]}, index=[1, 2])["y"])
    with pytest.raises(TypeError) as e:
        a.corr([1.0, 2.0, 3.0])
    assert "other" in str(e.value)
    with pytest.raises(TypeError) as e:
        series("str", ["a"]).corr(series("datetime64[ns]", [0]))
    assert str(e.value) == NUMERIC_MSG.format("str")
    with pytest.raises(TypeError) as e:
        series("float64", [1.0]).cov(series("datetime64[ns]", [0]))
    assert str(e.value) == NUMERIC_MSG.format("datetime64[ns]")


# ---- quantile, median, describe ----

QS = [0.0, 0.1, 0.25, 1 / 3, 0.5, 0.75, 0.9, 0.999, 1.0]


def test_quantile_against_numpy():
    # Linear interpolation as v[lo] + f (v[hi] - v[lo]); NumPy switches to
    # v[hi] - (1 - f)(v[hi] - v[lo]) above f = 0.5, so the last bit may differ.
    for x in samples(5):
        s = series("float64", x.tolist())
        for q in QS:
            want = pd.Series(x).quantile(q)
            assert float(s.quantile(q)) == pytest.approx(want, rel=1e-15, abs=1e-300, nan_ok=True), (len(x), q)


def test_quantile_on_a_value_returns_that_value():
    s = series("float64", [4.0, 1.0, INF, 2.0, 3.0])  # sorted: 1 2 3 4 inf
    assert s.quantile(1.0) == INF and s.quantile(0.75) == 4.0 and s.quantile(0.0) == 1.0
    assert s.quantile(0.5) == 3.0 and s.quantile(0.625) == 3.5
    assert series("float64", [1.0, INF]).quantile(0.5) == INF  # 1 + 0.5 * inf
    assert series("float64", [INF, INF, 1.0]).quantile(0.75) == INF  # between two equal infinities
    assert series("float64", [-INF, -INF]).quantile(0.5) == -INF
    assert math.isnan(series("float64", [-INF, INF]).quantile(0.5))


def test_quantile_of_signed_zeros_follows_row_order():
    # A stable sort keeps the zeros in row order: rank 1 of [0.0, -0.0, 5.0, -1.0] is the first zero.
    s = series("float64", [0.0, -0.0, 5.0, -1.0])
    assert math.copysign(1, s.quantile(1 / 3)) == 1
    assert math.copysign(1, series("float64", [-0.0, 0.0, 5.0, -1.0]).quantile(1 / 3)) == -1
    assert math.copysign(1, series("float64", [0.0, 1.0, -0.0]).median()) == -1
    assert math.copysign(1, series("float64", [-0.0, 1.0, 0.0]).median()) == 1


@pytest.mark.parametrize("q, exc, message", [
    (1.5, ValueError, "quantile: q must be in [0, 1]"), (-0.1, ValueError, "quantile: q must be in [0, 1]"),
    (NAN, ValueError, "quantile: q must be in [0, 1]"), (None, TypeError, None), ("0.5", TypeError, None),
])
def test_quantile_argument(q, exc, message):
    with pytest.raises(exc) as e:
        series("float64", [1.0, 2.0]).quantile(q)
    if message:
        assert str(e.value) == message
    else:
        assert "'q'" in str(e.value)


def test_quantile_conversions_and_order_of_checks():
    s = series("int64", [1, 2, 3, 4])
    assert s.quantile(1) == 4.0 and s.quantile(q=0) == 1.0 and s.quantile() == 2.5
    assert series("bool", [True, False, True]).quantile(0.5) == 1.0
    with pytest.raises(TypeError, match="not supported on a str column"):
        series("str", ["a"]).quantile(2)  # the dtype check comes first
    assert math.isnan(series("float64", []).quantile(0.3))


def test_several_quantiles_from_one_selection(hostext):
    F = hostext.frame_class()
    x = np.random.default_rng(11).standard_normal(1001)
    x[::17] = NAN
    s = F({"x": x})["x"]
    qs = [0.9, 0.25, 0.5, 0.25, 0.0, 1.0, 0.7505, 0.75]  # any order, repeats included
    got = hostext.quantiles(s, qs)
    assert got == [float(tn.DataFrame({"x": x})["x"].quantile(q)) for q in qs]
    with pytest.raises(ValueError, match=r"q must be in \[0, 1\]"):
        hostext.quantiles(s, [0.5, 2.0])


def test_median():
    assert series("float64", [3.0, 1.0, 2.0]).median() == 2.0
    assert series("float64", [1.0, 2.0, 3.0, 4.0]).median() == 2.5
    assert type(series("float32", [1.0, 2.0]).median()) is np.float32
    assert series("float64", [1.0, INF, INF]).median() == INF
    assert series("bool", [True, True, False, False]).median() == 0.5
    for x in samples(6):
        got, want = series("float64", x.tolist()).median(), pd.Series(x).median()
        # (a + b) * 0.5 as NumPy's mean of the two. Known difference: a zero
        # median takes its sign from row order here; NumPy's partition may pick either.
        assert float(got) == float(want) or (math.isnan(got) and math.isnan(want)), len(x)


def test_describe_layout():
    d = series("float64", [1.0, NAN, 3.0], name="px").describe()
    assert d.name == "px" and d.dtype == "float64"
    assert d.index.tolist() == ["count", "mean", "std", "min", "25%", "50%", "75%", "max"]
    assert d.to_list() == [2.0, 2.0, math.sqrt(2.0), 1.0, 1.5, 2.0, 2.5, 3.0]
    one = series("int64", [7]).describe().to_list()
    assert one[0] == 1.0 and math.isnan(one[2]) and one[3:] == [7.0] * 5
    empty = series("float64", []).describe().to_list()
    assert empty[0] == 0.0 and all(math.isnan(v) for v in empty[1:])
    assert series("bool", [True, False, True]).describe().to_list()[:2] == [3.0, 2 / 3]
    assert series("float32", [1.5]).describe().dtype == "float64"
    assert D({"x": [1.0]})["x"].describe().name == "x"
    unnamed = series("float64", [1.0]).describe()
    assert unnamed.index.tolist()[0] == "count"


def test_describe_against_pandas():
    for x in samples(7)[:-2]:
        got = series("float64", x.tolist()).describe().to_list()
        want = pd.Series(x).describe().to_list()
        for g, w in zip(got, want):
            assert g == pytest.approx(w, rel=1e-14, nan_ok=True)


def test_signatures_and_docs():
    assert tn.Series.quantile.__text_signature__ == "($self, q=0.5)"
    assert tn.Series.corr.__text_signature__ == "($self, other)"
    assert tn.Series.sum.__text_signature__ == "($self)"
    assert tn.Series.mean.__doc__.endswith("NaN-skipping mean (pandas `mean`) -> `np.float64`.")
    assert tn.Series.describe.__doc__.endswith(
        "Summary statistics (pandas `describe`): a Series indexed by\n`count / mean / std / min / 25% / 50% / 75% / max`.")


def test_reductions_leave_the_series_unchanged():
    s = series("float64", [3.0, NAN, 1.0, 2.0])
    for name in ("sum", "median", "quantile", "describe", "min", "idxmax", "std"):
        getattr(s, name)()
    assert s.to_list()[::2] == [3.0, 1.0] and s.to_list()[3] == 2.0
