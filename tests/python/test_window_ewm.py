"""Exponentially weighted windows of a Series, side by side with pandas.

mean and sum run pandas' own arithmetic and agree bit for bit. The variance
and covariance recurrence multiplies the new weight into (x - mean x) before
the product with (y - mean y) (pandas multiplies the product): the same bits
with adjust=True (weight 1), within rtol 1e-12 with adjust=False. pandas turns
every decay into a centre of mass and back, so alpha, halflife and a
fractional span can differ from the factor here in the last bit: compared
within rtol 1e-12. pandas reads infinities as missing (not shown again here).
"""

import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

NAN = math.nan


def series(values, name="x"):
    return tn.DataFrame({name: values})[name]


def values(s):
    return np.array([NAN if v is tn.NA else v for v in s.to_list()], dtype=float)


def make(seed, n=300):
    rng = np.random.default_rng(seed)
    x = np.round(100 + np.cumsum(rng.standard_normal(n)), 1)
    x[rng.random(n) < 0.1] = NAN
    x[:3] = NAN  # leading gap
    x[100:120] = NAN
    x[200:215] = x[200]
    return x


def same_bits(got, want, what=""):
    got, want = np.asarray(got, float), np.asarray(want, float)
    bad = ~((np.isnan(got) & np.isnan(want)) | (got.view(np.int64) == want.view(np.int64)))
    rows = np.flatnonzero(bad)[:6]
    assert not bad.any(), f"{what}: rows {rows.tolist()} got {got[rows].tolist()} want {want[rows].tolist()}"


def close(got, want, rtol, what=""):
    got, want = np.asarray(got, float), np.asarray(want, float)
    assert (np.isnan(got) == np.isnan(want)).all(), what
    ok = ~np.isnan(want)
    assert np.allclose(got[ok], want[ok], rtol=rtol, atol=0), what


X, Y = make(1), make(2)
DECAYS = [dict(com=3.0), dict(span=20), dict(com=0.0), dict(alpha=0.3), dict(halflife=5.0), dict(span=2.5)]


@pytest.mark.parametrize("decay", DECAYS, ids=str)
@pytest.mark.parametrize("adjust", [True, False])
@pytest.mark.parametrize("ignore_na", [False, True])
@pytest.mark.parametrize("min_periods", [0, 1, 5])
def test_against_pandas(decay, adjust, ignore_na, min_periods):
    kw = dict(decay, adjust=adjust, ignore_na=ignore_na, min_periods=min_periods)
    ours, theirs = series(X).ewm(**kw), pd.Series(X).ewm(**kw)
    other, pother = series(Y), pd.Series(Y)
    exact = "com" in decay or decay.get("span") == 20
    check = same_bits if exact else (lambda a, b, what: close(a, b, 1e-12, what))
    check(values(ours.mean()), theirs.mean().to_numpy(), "mean")
    if adjust:
        check(values(ours.sum()), theirs.sum().to_numpy(), "sum")
    moments = check if adjust else (lambda a, b, what: close(a, b, 1e-12, what))
    for bias in (False, True):
        moments(values(ours.var(bias)), theirs.var(bias=bias).to_numpy(), f"var {bias}")
        moments(values(ours.std(bias=bias)), theirs.std(bias=bias).to_numpy(), f"std {bias}")
        moments(values(ours.cov(other, bias)), theirs.cov(pother, bias=bias).to_numpy(), f"cov {bias}")
    # Both read the variances over the rows where both series are present.
    moments(values(ours.corr(other)), theirs.corr(pother).to_numpy(), "corr")


def test_mean_rules():
    one_two = series(np.array([1.0, 2.0]))
    assert values(one_two.ewm(alpha=0.5).mean()).tolist() == [1.0, 5 / 3]
    assert values(one_two.ewm(alpha=0.5, adjust=False).mean()).tolist() == [1.0, 1.5]
    gap = series(np.array([1.0, NAN, 2.0]))
    for adjust, ignore_na, last in ((True, False, 1.8), (True, True, 5 / 3), (False, False, 5 / 3), (False, True, 1.5)):
        got = values(gap.ewm(alpha=0.5, adjust=adjust, ignore_na=ignore_na).mean())
        assert got[:2].tolist() == [1.0, 1.0] and math.isclose(got[2], last, rel_tol=1e-15), (adjust, ignore_na)
    lead = values(series(np.array([NAN, NAN, 4.0, 5.0, NAN, 6.0, 7.0])).ewm(com=1, min_periods=3).mean())
    assert np.isnan(lead[:5]).all() and not np.isnan(lead[5:]).any()
    assert values(series(np.array([NAN, 4.0])).ewm(com=1).mean()).tolist()[1] == 4.0
    # A constant series keeps exactly its value; com 0 follows the latest present value.
    assert set(values(series(np.full(500, 0.1)).ewm(span=7).mean()).tolist()) == {0.1}
    assert values(series(np.array([3.0, NAN, 5.0, 2.0])).ewm(com=0).mean()).tolist() == [3.0, 3.0, 5.0, 2.0]


def test_sum_var_cov_corr_rules():
    one_two = series(np.array([1.0, 2.0]))
    assert values(one_two.ewm(alpha=0.5).sum()).tolist() == [1.0, 2.5]
    gap = series(np.array([1.0, NAN, 2.0]))
    assert values(gap.ewm(alpha=0.5).sum()).tolist() == [1.0, 0.5, 2.25]
    assert values(gap.ewm(alpha=0.5, ignore_na=True).sum()).tolist() == [1.0, 1.0, 2.5]
    var = values(one_two.ewm(alpha=0.5).var())
    assert math.isnan(var[0]) and var[1] == 0.5
    assert values(one_two.ewm(alpha=0.5).var(bias=True)).tolist() == [0.0, 2 / 9]
    a, b = series(np.array([1.0, 2.0, 3.0])), series(np.array([3.0, 2.0, 1.0]))
    np.testing.assert_allclose(values(a.ewm(alpha=0.5).var())[1:], [0.5, 13 / 14], rtol=1e-14)
    np.testing.assert_allclose(values(a.ewm(alpha=0.5).std())[1:], np.sqrt([0.5, 13 / 14]), rtol=1e-14)
    np.testing.assert_allclose(values(a.ewm(alpha=0.5).cov(b))[1:], [-0.5, -13 / 14], rtol=1e-14)
    x = series(make(3))
    corr = values(x.ewm(span=5).corr(x))
    first = int(np.flatnonzero(~np.isnan(make(3)))[0])
    assert np.isnan(corr[:first + 1]).all()
    np.testing.assert_allclose(corr[first + 1:], 1.0, rtol=1e-12)
    assert np.isnan(values(x.ewm(span=5).corr(series(np.full(300, 2.0))))).all()


def test_results_carry_this_series_name_and_index():
    s = tn.DataFrame({"a": np.arange(4.0)}, index=np.array([10, 20, 30, 40]))["a"]
    other = tn.DataFrame({"b": np.arange(4.0)})["b"]
    for r in (s.ewm(span=3).mean(), s.ewm(span=3).cov(other), s.ewm(span=3).corr(other)):
        assert r.name == "a" and r.index.tolist() == [10, 20, 30, 40] and r.dtype == "float64"


def test_empty_series():
    s = series(np.array([], dtype=np.float64))
    e = s.ewm(alpha=0.5)
    for r in (e.mean(), e.sum(), e.var(), e.std(), e.cov(s), e.corr(s)):
        assert len(r) == 0 and r.dtype == "float64"
    with pytest.raises(ValueError, match=r"^ewm sum is not implemented with adjust=False \(pandas raises too\)$"):
        s.ewm(alpha=0.5, adjust=False).sum()


@pytest.mark.parametrize("dtype", ["int64", "bool"])
def test_int_and_bool_series_read_as_floats(dtype):
    raw = [1, 0, 3, 5] if dtype == "int64" else [True, False, True, True]
    s = series((raw, [False, True, False, False], dtype))
    want = pd.Series([float(raw[0]), NAN, float(raw[2]), float(raw[3])]).ewm(com=2).mean().to_numpy()
    same_bits(values(s.ewm(com=2).mean()), want)


@pytest.mark.parametrize("kwargs,alpha", [
    (dict(span=9), 0.2), (dict(com=1), 0.5), (dict(halflife=1), 0.5), (dict(com=-0.0), 1.0), (dict(span=1), 1.0),
    (dict(com=None, span=9), 0.2), (dict(alpha=0.25), 0.25), (dict(halflife=2), 1 - math.exp(-math.log(2) / 2)),
    (dict(alpha=np.float32(0.5)), 0.5), (dict(span=3), 0.5),
])
def test_resolve_alpha(kwargs, alpha):
    # The smoothing factor shows as the weight of the newest value in an unadjusted mean of [0, 1].
    got = values(series(np.array([0.0, 1.0])).ewm(**kwargs, adjust=False).mean())[1]
    assert got == alpha


RESOLVE_ERRORS = [
    (dict(), "ewm requires exactly one of com / span / halflife / alpha"),
    (dict(com=1, alpha=0.5), "ewm requires exactly one of com / span / halflife / alpha"),
    (dict(com=None, span=None, halflife=None, alpha=None), "ewm requires exactly one of com / span / halflife / alpha"),
    (dict(com=-1), "ewm com must be finite and >= 0"),
    (dict(com=math.inf), "ewm com must be finite and >= 0"),
    (dict(com=NAN), "ewm com must be finite and >= 0"),
    (dict(span=0.5), "ewm span must be finite and >= 1"),
    (dict(span=NAN), "ewm span must be finite and >= 1"),
    (dict(span=math.inf), "ewm span must be finite and >= 1"),
    (dict(halflife=0), "ewm halflife must be finite and > 0"),
    (dict(halflife=-0.0), "ewm halflife must be finite and > 0"),
    (dict(halflife=math.inf), "ewm halflife must be finite and > 0"),
    (dict(alpha=0), "ewm alpha must satisfy 0 < alpha <= 1"),
    (dict(alpha=NAN), "ewm alpha must satisfy 0 < alpha <= 1"),
    (dict(alpha=1.5), "ewm alpha must satisfy 0 < alpha <= 1"),
]


@pytest.mark.parametrize("kwargs,message", RESOLVE_ERRORS)
def test_resolve_alpha_errors(kwargs, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        series(np.arange(3.0)).ewm(**kwargs)


def test_builder_and_method_errors_in_order():
    s = series(np.arange(3.0))
    with pytest.raises(ValueError, match="^min_periods must be >= 0$"):
        s.ewm(min_periods=-1)  # before the smoothing arguments
    with pytest.raises(TypeError, match="'min_periods'"):
        s.ewm(span=3, min_periods=None)
    with pytest.raises(TypeError, match="'adjust'"):
        s.ewm(span=3, adjust=1)
    with pytest.raises(TypeError, match="'com'"):
        s.ewm(com="1")
    with pytest.raises(TypeError, match="^a numeric operation is not supported on a str column$"):
        series(["a", "b"]).ewm(alpha=5.0)  # the dtype before the smoothing factor
    e = s.ewm(span=3, adjust=False)
    with pytest.raises(ValueError, match="^ewm sum is not implemented"):
        e.sum()
    with pytest.raises(ValueError, match=r"^cannot align series of different lengths \(3 vs 2\)$"):
        e.cov(series(["a", "b"]))
    with pytest.raises(TypeError, match="'bias'"):
        e.cov(series(np.arange(2.0)), bias=0)  # bias is taken before the lengths are compared
    with pytest.raises(TypeError, match="^a numeric operation is not supported on a datetime64\\[ns\\] column$"):
        e.corr(series(np.array([1, 2, 3], dtype="datetime64[ns]")))
    with pytest.raises(TypeError, match="'other'"):
        e.corr(None)
    assert values(e.var(np.bool_(True)))[0] == 0.0


def test_signatures_and_docstrings():
    sig = "($self, com=None, span=None, halflife=None, alpha=None, min_periods=0, adjust=True, ignore_na=False)"
    assert tn.Series.ewm.__text_signature__ == sig and tn.DataFrame.ewm.__text_signature__ == sig
    assert tn.Ewm.cov.__text_signature__ == "($self, other, bias=False)"
    assert tn.Ewm.sum.__doc__ == (
        "Exponentially-weighted (un-normalized) sum; like pandas, only defined\nfor `adjust=True`.")
    assert tn.Ewm.__doc__.startswith("`s.ewm(...)` — the exponentially-weighted aggregator (pandas `ewm`):\n")
