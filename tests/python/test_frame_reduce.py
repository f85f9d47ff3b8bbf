"""Frame reductions against pandas on frames of mixed dtypes: which columns
each method reads, the values, the result's index and dtype, windowed and
stale frames. Known differences from pandas are named where they show."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
pytestmark = pytest.mark.filterwarnings("ignore::RuntimeWarning")

FLOAT_INT = ["f", "g", "i", "j"]
NUMERIC = ["f", "g", "b", "i", "j"]
ALL = ["f", "g", "b", "i", "j", "s", "d"]


def masked(values, dtype):
    return (np.array([0 if v is None else v for v in values], dtype=dtype), np.array([v is None for v in values]), dtype)


def mixed(n=40, seed=3):
    """Every dtype, each with missing cells, plus the pandas twin (nullable dtypes)."""
    rng = np.random.default_rng(seed)
    f = rng.standard_normal(n) * 100
    f[rng.random(n) < 0.2] = NAN
    g = (rng.standard_normal(n) * 3).astype("float32")
    g[3] = NAN
    i = [None if k % 7 == 3 else int(v) for k, v in enumerate(rng.integers(-50, 50, n))]
    j = [int(v) for v in rng.integers(-9, 9, n)]
    b = [None if k % 5 == 1 else bool(v) for k, v in enumerate(rng.integers(0, 2, n))]
    s = [None if k % 6 == 2 else "abcde"[k % 5] * (k % 3) for k in range(n)]
    d = np.array(rng.integers(0, 10**12, n), dtype="datetime64[ns]")
    d[4] = np.datetime64("NaT")
    labels = [f"r{k}" for k in range(n)]
    df = D({"f": f, "g": g, "b": masked(b, "bool"), "i": masked(i, "int64"), "j": np.array(j, dtype="int32"),
            "s": s, "d": d}, index=labels)
    pdf = pd.DataFrame({"f": f, "g": g, "b": pd.array(b, dtype="boolean"), "i": pd.array(i, dtype="Int64"),
                        "j": np.array(j, dtype="int32"), "s": pd.array(s, dtype="str"), "d": d}, index=labels)
    return df, pdf


def as_pandas(s):
    return pd.Series(s.to_numpy(), index=list(s.index), name=s.name)


@pytest.fixture(scope="module")
def frames():
    return mixed()


# (method, columns read, relative tolerance against pandas on those columns)
FLOAT_METHODS = [
    ("sum", FLOAT_INT, 1e-6), ("prod", ["j"], 0), ("mean", NUMERIC, 1e-6), ("var", NUMERIC, 1e-6),
    ("std", NUMERIC, 1e-6), ("median", NUMERIC, 0), ("min", FLOAT_INT, 0), ("max", FLOAT_INT, 0),
    ("sem", FLOAT_INT, 1e-6), ("skew", FLOAT_INT, 1e-6), ("kurt", FLOAT_INT, 1e-6),
]


@pytest.mark.parametrize("method,cols,rtol", FLOAT_METHODS)
def test_float_reductions_against_pandas(frames, method, cols, rtol):
    df, pdf = frames
    got = getattr(df, method)()
    assert got.name is None and got.dtype == "float64"
    want_cols = FLOAT_INT if cols == ["j"] else cols
    assert list(got.index) == want_cols
    # pandas reduces a float32 column in float32 (tolerance), tarvo through float64.
    want = getattr(pdf[cols], method)().astype("float64")
    np.testing.assert_allclose(as_pandas(got)[cols].to_numpy(), want.to_numpy(), rtol=rtol)


def test_float64_statistics_are_the_series_ones_bit_for_bit(frames):
    df, pdf = frames
    s = df["f"]
    only = D({"f": s.to_numpy()})
    for method in ("sum", "mean", "var", "std", "sem", "skew", "kurt", "min", "max"):
        assert getattr(only, method)().to_numpy()[0] == float(getattr(s, method)()), method
        # float64 sums run in NumPy's pairwise order, like pandas'
        if method in ("sum", "mean", "var", "std"):
            assert getattr(df, method)().to_numpy()[0] == getattr(pdf["f"], method)(), method


def test_counting_reductions_read_every_column(frames):
    df, pdf = frames
    for method in ("count", "nunique"):
        got = getattr(df, method)()
        assert got.dtype == "int64" and list(got.index) == ALL
        assert got.to_numpy().tolist() == getattr(pdf, method)().tolist()


def test_any_all(frames):
    df, pdf = frames
    for method in ("any", "all"):
        got = getattr(df, method)()
        assert got.dtype == "bool" and list(got.index) == ALL
        # pandas refuses any/all on datetime columns: tarvo reads the epoch as false.
        want = getattr(pdf[ALL[:-1]], method)().tolist()
        assert got.to_numpy().tolist()[:-1] == want
    assert df["d"].to_numpy().astype("int64").all()
    assert df.all().to_numpy()[-1] and df.any().to_numpy()[-1]


@pytest.mark.parametrize("values,dtype,any_,all_", [
    (["", ""], "str", False, False),          # an empty string is false, as in pandas
    (["", "x"], "str", True, False),
    ([None, "x"], "str", True, True),         # missing cells take no part
    ([None, None], "str", False, True),
    ([0, 5], "datetime64[ns]", True, False),  # the epoch instant is false
    ([5, 6], "datetime64[ns]", True, True),
    ([0.0, NAN], "float64", False, False),
    ([1.0, NAN], "float64", True, True),
    ([-0.0], "float64", False, False),
    ([], "float64", False, True),
])
def test_truthiness_cases(values, dtype, any_, all_):
    if dtype == "datetime64[ns]":
        col = np.array(values, dtype=dtype)
    elif dtype == "float64":
        col = np.array(values, dtype=dtype)
    else:
        col = values
    df = D({"a": col})
    assert (bool(df.any().to_numpy()[0]), bool(df.all().to_numpy()[0])) == (any_, all_)
    if dtype != "datetime64[ns]":
        pdf = pd.DataFrame({"a": pd.array(values, dtype=dtype)})
        assert (bool(pdf.any().iloc[0]), bool(pdf.all().iloc[0])) == (any_, all_)


def test_idxmax_idxmin_against_pandas(frames):
    df, pdf = frames
    for method in ("idxmax", "idxmin"):
        got = getattr(df, method)()
        assert list(got.index) == ALL and got.dtype == "str"
        # pandas reads bool columns by value too; its skipna skips the same cells
        want = getattr(pdf[["f", "g", "b", "i", "j", "d"]], method)()
        got_pd = as_pandas(got)
        assert got_pd[["f", "g", "b", "i", "j", "d"]].tolist() == want.tolist()
        col = df["s"].to_numpy()
        ok = [k for k, v in enumerate(col) if v is not None]
        pick = (max if method == "idxmax" else min)(ok, key=lambda k: col[k])  # first of equals
        assert got_pd["s"] == f"r{pick}"


@pytest.mark.parametrize("index,dtype,labels", [
    (None, "int64", [2, 1]),
    (np.array([7, 5, 3]), "int64", [3, 5]),
    (np.array([30, 10, 20], dtype="datetime64[ns]"), "datetime64[ns]", [20, 10]),
])
def test_idx_labels_take_the_index_kind(index, dtype, labels):
    df = D({"a": [1.0, 2.0, 9.0], "b": [5, 9, 1]}, index=index)
    got = df.idxmax()
    assert got.dtype == dtype and list(got.index) == ["a", "b"]
    want = np.array(labels, dtype="datetime64[ns]") if dtype.startswith("datetime") else labels
    assert got.to_numpy().tolist() == np.asarray(want).tolist()


def test_idx_of_an_all_missing_column_fails_the_call():
    df = D({"a": [1.0, 2.0], "b": [NAN, NAN]})
    for method in ("idxmax", "idxmin"):
        with pytest.raises(ValueError, match="^Encountered all NA values$"):
            getattr(df, method)()


def test_selection_by_dtype_class():
    df = D({"a": np.array([1, 2], dtype="int64"), "b": ["x", "y"], "c": [True, False]})
    assert list(df.sum().index) == ["a"]
    assert list(df.mean().index) == ["a", "c"]
    assert list(df.count().index) == list(df.nunique().index) == ["a", "b", "c"]
    only_text = D({"b": ["x", "y"]})
    for method in ("sum", "mean", "median", "min", "skew"):
        got = getattr(only_text, method)()
        assert len(got) == 0 and got.dtype == "float64"


@pytest.mark.parametrize("method,want", [
    ("sum", 0.0), ("prod", 1.0), ("min", NAN), ("max", NAN), ("mean", NAN), ("var", NAN), ("median", NAN),
    ("sem", NAN), ("skew", NAN), ("kurt", NAN),
])
def test_columns_with_nothing_present(method, want):
    got = getattr(D({"a": np.full(3, NAN), "e": masked([None] * 3, "int64")}), method)().to_numpy()
    oracle = getattr(pd.DataFrame({"a": np.full(3, NAN), "e": pd.array([None] * 3, dtype="Int64")}), method)()
    for v, w in zip(got, oracle):
        w = NAN if w is pd.NA else w  # pandas answers NA for the nullable int column
        if math.isnan(want):
            assert math.isnan(v) and math.isnan(w)
        else:
            # A float sum of nothing is +0.0, as pandas gives.
            assert v == want == w and math.copysign(1.0, v) == 1.0


def test_signed_zeros_and_large_integers():
    z = D({"a": [-0.0, 0.0], "b": [0.0, -0.0]})
    pz = pd.DataFrame({"a": [-0.0, 0.0], "b": [0.0, -0.0]})
    # +0.0 orders after -0.0 in min and max. Differs from pandas, whose
    # NumPy reduction returns whichever zero its comparison chain ends on.
    assert np.signbit(z.max().to_numpy()).tolist() == [False, False]
    assert np.signbit(z.min().to_numpy()).tolist() == [True, True]
    # +0.0 and -0.0 are one value, as in pandas and Series.nunique
    assert z.nunique().to_numpy().tolist() == pz.nunique().tolist() == [1, 1]
    big = D({"a": np.array([2**53 + 1, 1], dtype="int64")})
    # results are float64: pandas keeps int64 here
    assert big.max().to_numpy()[0] == 2.0**53 and big.max().dtype == "float64"


def test_median_interpolates(frames):
    df = D({"a": [1.0, 2.0, 3.0, 4.0], "b": [True, True, False, False], "c": [4, 1, 3, 2]})
    assert df.median().to_numpy().tolist() == [2.5, 0.5, 2.5]


def test_windowed_frame_reads_its_visible_rows():
    x = np.array([5.0, 9.0, 1.0, 2.0, 8.0, 3.0, 7.0, 0.5, 4.0, 6.0])
    df = D({"x": x, "k": np.arange(10)}, window=3, max_lookback=2)
    tail = pd.DataFrame({"x": x[-3:], "k": np.arange(7, 10)}, index=range(7, 10))
    for method in ("sum", "mean", "max", "count", "median", "std"):
        assert getattr(df, method)().to_numpy().tolist() == getattr(tail, method)().astype(float).tolist(), method
    assert df.idxmax().to_numpy().tolist() == [9, 9]
    assert df.idxmin().to_numpy().tolist() == [7, 7]


ALL_METHODS = ["count", "sum", "prod", "mean", "var", "std", "median", "min", "max", "nunique", "any", "all",
               "idxmax", "idxmin", "sem", "skew", "kurt"]


def test_stale_frame_is_refused_and_unchanged(hostext):
    df = hostext.frame_class()({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    for method in ALL_METHODS:
        with pytest.raises(ValueError) as e:
            getattr(df, method)()
        assert str(e.value) == STALE, method
    assert df.get_column("close").to_list() == [1.0, 2.0, 3.0]


def test_no_columns_gives_empty_series(hostext):
    df = hostext.columnless(hostext.frame_class()({"a": [1.0, 2.0]}))
    for method in ALL_METHODS:
        got = getattr(df, method)()
        assert len(got) == 0 and list(got.index) == []


def test_results_share_nothing_with_the_frame():
    df = D({"a": [1.0, 2.0]})
    s = df.sum()
    s2 = df.sum()
    assert s.equals(s2) and s is not s2
    assert df["a"].to_list() == [1.0, 2.0]


@pytest.mark.parametrize("method", ALL_METHODS)
def test_docstrings_carry_the_signature(method):
    assert getattr(D, method).__text_signature__ == "($self)" and getattr(D, method).__doc__
