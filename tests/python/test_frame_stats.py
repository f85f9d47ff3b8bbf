"""quantile, describe, corr and cov of a frame against pandas: the columns
read, the table shapes and labels, pairwise deletion, and that every cell is
the Series statistic of its columns."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
LABELS = ["count", "mean", "std", "min", "25%", "50%", "75%", "max"]
pytestmark = pytest.mark.filterwarnings("ignore::RuntimeWarning")


def masked(values, dtype):
    return (np.array([0 if v is None else v for v in values], dtype=dtype), np.array([v is None for v in values]), dtype)


def table(df):
    """A tarvo frame as a pandas frame of its columns and index labels."""
    return pd.DataFrame({c: df[c].to_numpy() for c in df.columns}, index=list(df.index))


@pytest.fixture(scope="module")
def frames():
    rng = np.random.default_rng(11)
    n = 300
    x = rng.standard_normal(n)
    y = x * 0.5 + rng.standard_normal(n)
    y[rng.random(n) < 0.1] = NAN
    z = (rng.standard_normal(n) * 4).astype("float32")
    w = [None if k % 9 == 0 else int(v) for k, v in enumerate(rng.integers(-100, 100, n))]
    v = rng.integers(0, 1000, n)
    flags = rng.integers(0, 2, n).astype(bool)
    text = ["t"] * n
    df = D({"x": x, "s": text, "y": y, "b": flags, "z": z, "w": masked(w, "int64"), "v": v})
    pdf = pd.DataFrame({"x": x, "s": text, "y": y, "b": flags, "z": z, "w": pd.array(w, dtype="Int64"), "v": v})
    return df, pdf


FI = ["x", "y", "z", "w", "v"]


@pytest.mark.parametrize("q", [0.0, 0.1, 0.25, 0.5, 0.9, 1.0, 1])
def test_quantile_against_pandas(frames, q):
    df, pdf = frames
    got = df.quantile(q)
    # bool columns take part (True as 1.0); pandas' numeric_only does the same
    assert list(got.index) == ["x", "y", "b", "z", "w", "v"] and got.dtype == "float64" and got.name is None
    want = pdf[["x", "y", "b", "z", "w", "v"]].astype("float64").quantile(q)
    np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-15)


@pytest.mark.parametrize("q", [1.5, -0.1, NAN])
def test_quantile_out_of_range(frames, q):
    df, _ = frames
    with pytest.raises(ValueError, match=r"^quantile: q must be in \[0, 1\]$"):
        df.quantile(q)
    # the range is checked per numeric column: a frame without one answers
    assert len(D({"s": ["a", "b"]}).quantile(q)) == 0


def test_quantile_argument_kinds(frames):
    df, _ = frames
    for bad in (None, "0.5", [0.5]):
        with pytest.raises(TypeError, match="argument 'q'"):
            df.quantile(bad)
    assert D.quantile.__text_signature__ == "($self, q=0.5)"


def test_describe_against_pandas(frames):
    df, pdf = frames
    got = df.describe()
    assert got.columns == FI and list(got.index) == LABELS
    assert all(d == "float64" for d in got.dtypes.values()) if isinstance(got.dtypes, dict) else True
    want = pdf[FI].astype("float64").describe()
    np.testing.assert_allclose(table(got).to_numpy(), want.to_numpy(), rtol=1e-12)
    # each column is the Series summary of that column
    for c in FI:
        assert got[c].to_numpy().tolist() == df[c].describe().to_numpy().tolist()


def test_describe_skips_bool_and_text():
    df = D({"a": [1.0, NAN, 3.0], "b": [True, False, True], "c": ["x", "y", "z"]})
    got = df.describe()
    assert got.columns == ["a"] and list(got.index) == LABELS
    assert got["a"].to_numpy().tolist()[:2] == [2.0, 2.0]
    empty = D({"c": ["x", "y"]}).describe()
    assert empty.shape == (0, 0) and list(empty.index) == []


def test_corr_cov_against_pandas(frames):
    df, pdf = frames
    for method in ("corr", "cov"):
        got = getattr(df, method)()
        assert got.columns == FI and list(got.index) == FI
        want = getattr(pdf[FI].astype("float64"), method)()
        np.testing.assert_allclose(table(got).to_numpy(), want.to_numpy(), rtol=1e-12, atol=1e-15)


def test_every_cell_is_the_series_statistic_bit_for_bit(frames):
    df, _ = frames
    for method in ("corr", "cov"):
        got = getattr(df, method)()
        for a in FI:
            col = got[a].to_numpy()
            for k, b in enumerate(FI):
                want = getattr(df[b], method)(df[a])
                assert col[k] == want or (math.isnan(col[k]) and math.isnan(want)), (method, a, b)
        m = table(got).to_numpy()
        assert np.array_equal(m, m.T, equal_nan=True)


def test_pairwise_deletion():
    df = D({"x": [1.0, 2.0, 3.0, NAN], "y": [2.0, 4.0, NAN, 8.0]})
    cov = table(df.cov())
    assert cov.loc["x", "y"] == 1.0 and cov.loc["x", "x"] == 1.0
    assert cov.loc["y", "y"] == pytest.approx(28 / 3)
    np.testing.assert_allclose(cov.to_numpy(), pd.DataFrame({"x": [1.0, 2.0, 3.0, NAN],
                                                             "y": [2.0, 4.0, NAN, 8.0]}).cov().to_numpy())


def test_constant_and_short_columns_give_nan():
    df = D({"k": [2.0, 2.0, 2.0], "x": [1.0, 5.0, 2.0], "one": [NAN, NAN, 1.0]})
    corr = table(df.corr())
    assert np.isnan(corr.loc["k"]).all() and np.isnan(corr["k"]).all()
    assert corr.loc["x", "x"] == 1.0
    assert np.isnan(corr.loc["one"]).all()
    cov = table(df.cov())
    assert cov.loc["k", "k"] == 0.0 and np.isnan(cov.loc["one"]).all()
    tiny = D({"a": [1.0], "b": [2.0]})
    assert np.isnan(table(tiny.corr()).to_numpy()).all() and np.isnan(table(tiny.cov()).to_numpy()).all()
    none = D({"s": ["x"]}).corr()
    assert none.shape == (0, 0)


def test_long_dense_and_holed_columns_agree_with_pandas():
    rng = np.random.default_rng(5)
    n = 5000
    data = {c: rng.standard_normal(n) * 10 ** k + k for k, c in enumerate("abcdefghi")}
    data["e"][::97] = NAN
    df = D(data)
    pdf = pd.DataFrame(data)
    for method in ("corr", "cov"):
        np.testing.assert_allclose(table(getattr(df, method)()).to_numpy(), getattr(pdf, method)().to_numpy(),
                                   rtol=1e-11)


def test_windowed_frame_uses_visible_rows():
    x = np.arange(10.0) ** 2
    y = np.sqrt(np.arange(10.0))
    df = D({"x": x, "y": y}, window=4, max_lookback=1)
    tail = pd.DataFrame({"x": x[-4:], "y": y[-4:]})
    np.testing.assert_allclose(table(df.corr()).to_numpy(), tail.corr().to_numpy(), rtol=1e-14)
    np.testing.assert_allclose(table(df.describe()).to_numpy(), tail.describe().to_numpy(), rtol=1e-14)
    assert df.quantile(0.5).to_numpy().tolist() == tail.quantile(0.5).tolist()


def test_results_are_plain_frames(frames):
    df, _ = frames
    for got in (df.describe(), df.corr(), df.cov()):
        assert got._physical_height == len(got) and got.ready and got.tz is None


def test_stale_frame_is_refused(hostext):
    df = hostext.frame_class()({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    for call in (lambda: df.quantile(0.5), df.describe, df.corr, df.cov):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == STALE
    # the argument is converted before the guard
    with pytest.raises(TypeError, match="argument 'q'"):
        df.quantile(None)
