"""Rolling and expanding windows of a Series, side by side with pandas.

The data has no infinities (pandas reads +-inf as missing before every
rolling aggregation but `count`, see test_infinities_are_values_here).
Bit for bit with pandas where the arithmetic is pandas' own (count, distinct
counts, extremes, first/last, every quantile interpolation, rank); within rtol
1e-12 otherwise. Known differences, each shown in its own test below:
- min_periods 0 on a window without a present value: NaN here, 0 for pandas' sum;
- sem is sqrt(var / count) here and std / sqrt(count) in pandas (equal up to rounding);
- 0.0 and -0.0 are two distinct values here, one in pandas;
- infinities are values here;
- a centred rank in the last rows ranks the padding (NaN) here, pandas ranks the last value again;
- pandas' online variance, skew and kurtosis carry up to ~1e-11 (var) and ~1e-8 (kurt) of
  rounding: those are compared with an accurate two-pass at 1e-12 and with pandas more loosely.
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
    """A result Series as floats, a missing cell NaN."""
    return np.array([NAN if v is tn.NA else v for v in s.to_list()], dtype=float)


def make(seed, n=400):
    """A random walk rounded to one decimal (ties), with NaN, a long gap and a constant run."""
    rng = np.random.default_rng(seed)
    x = np.round(100 + np.cumsum(rng.standard_normal(n)), 1)
    x[rng.random(n) < 0.1] = NAN
    x[150:170] = NAN
    x[200:215] = x[200]
    return x


def same_bits(got, want, what=""):
    got, want = np.asarray(got, float), np.asarray(want, float)
    assert got.shape == want.shape, what
    bad = ~((np.isnan(got) & np.isnan(want)) | (got.view(np.int64) == want.view(np.int64)))
    rows = np.flatnonzero(bad)[:6]
    assert not bad.any(), f"{what}: rows {rows.tolist()} got {got[rows].tolist()} want {want[rows].tolist()}"


def close(got, want, rtol, what="", atol=0.0):
    got, want = np.asarray(got, float), np.asarray(want, float)
    differ = np.flatnonzero(np.isnan(got) != np.isnan(want))
    assert differ.size == 0, f"{what}: NaN rows differ {differ[:6]}"
    ok = ~np.isnan(want)
    bad = np.flatnonzero(~np.isclose(got[ok], want[ok], rtol=rtol, atol=atol))
    assert bad.size == 0, f"{what}: got {got[ok][bad[:6]].tolist()} want {want[ok][bad[:6]].tolist()}"


# (kind, window, min_periods, center); expanding has no window and never centres.
SHAPES = [("rolling", 1, None, False), ("rolling", 2, None, True), ("rolling", 3, None, False),
          ("rolling", 4, 2, True), ("rolling", 5, 0, True), ("rolling", 20, 5, False), ("rolling", 20, None, True),
          ("rolling", 65, 1, False), ("rolling", 250, 10, True), ("expanding", None, 0, False),
          ("expanding", None, 1, False), ("expanding", None, 3, False)]


def both(x, shape, pandas_min_periods=None):
    kind, w, mp, center = shape
    s, p = series(x), pd.Series(x)
    pmp = mp if pandas_min_periods is None else pandas_min_periods
    if kind == "expanding":
        return s.expanding(min_periods=mp), p.expanding(min_periods=pmp)
    return s.rolling(w, min_periods=mp, center=center), p.rolling(w, min_periods=pmp, center=center)


def pandas_min_periods(shape):
    # min_periods 0 acts as 1 here: compare with pandas at 1 (pandas' 0 gives sums of empty windows).
    mp = shape[2]
    return None if mp is None else max(mp, 1)


def windows_of(x, shape):
    """Present values of each row's window (centred like the definition)."""
    kind, w, mp, center = shape
    n = len(x)
    out = []
    for i in range(n):
        if kind == "expanding":
            lo, hi = 0, i
        else:
            f = (w - 1) - w // 2 if center else 0
            lo, hi = max(0, i + f - w + 1), min(n - 1, i + f)
        out.append([t for t in x[lo:hi + 1] if not math.isnan(t)])
    return out


def accurate(x, shape, stat):
    kind, w, mp, center = shape
    need = max(w if mp is None else mp, 1)
    return np.array([stat(v) if len(v) >= need else NAN for v in windows_of(x, shape)])


def moments(v):
    """Count and the central sums of powers 2..4 about a refined mean, every sum exactly rounded."""
    c = len(v)
    m = math.fsum(v) / c
    m += math.fsum([t - m for t in v]) / c
    d = [t - m for t in v]
    return c, math.fsum([e * e for e in d]), math.fsum([e**3 for e in d]), math.fsum([e**4 for e in d])


def a_var(v, ddof=1):
    c, m2, _, _ = moments(v)
    return NAN if c <= ddof else (0.0 if min(v) == max(v) else m2 / (c - ddof))


def a_skew(v):
    c, m2, m3, _ = moments(v)
    if c < 3 or min(v) == max(v):
        return NAN
    return math.sqrt(c * (c - 1)) / (c - 2) * (m3 / c) / (m2 / c) ** 1.5


def a_kurt(v):
    c, m2, _, m4 = moments(v)
    if c < 4 or min(v) == max(v):
        return NAN
    return (c - 1) * ((c + 1) * (m4 / c) / (m2 / c) ** 2 - 3 * (c - 1)) / ((c - 2) * (c - 3))


X = make(1)
Y = make(2)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_exact_methods_match_pandas_bit_for_bit(shape):
    ours, _ = both(X, shape)
    _, theirs = both(X, shape, pandas_min_periods(shape))
    for name in ("nunique", "min", "max", "first", "last"):
        same_bits(values(getattr(ours, name)()), getattr(theirs, name)().to_numpy(), name)
    # count gates on the rows of the clipped window, present or not, as pandas does.
    same_bits(values(ours.count()), both(X, shape)[1].count().to_numpy(), "count")
    for how in ("linear", "lower", "higher", "nearest", "midpoint"):
        for q in (0.0, 0.1, 0.25, 0.5, 0.9, 1.0):
            same_bits(values(ours.quantile(q, how)), theirs.quantile(q, interpolation=how).to_numpy(), f"{q} {how}")
    # A centred rank differs in the last f rows (test_centred_rank_in_the_last_rows).
    end = len(X) - ((shape[1] - 1) - shape[1] // 2 if shape[3] else 0)
    for method in ("average", "min", "max"):
        for ascending in (True, False):
            for pct in (False, True):
                got = values(ours.rank(method, ascending, pct))
                want = theirs.rank(method=method, ascending=ascending, pct=pct).to_numpy()
                same_bits(got[:end], want[:end], f"rank {method} {ascending} {pct}")


# Windows of 20 rows and more keep their quantiles in sorted lists per block of
# window-many rows: a long series crosses many blocks, some without a present
# value (the gap), and windows longer than the series make one block.
LONG_SHAPES = [("rolling", 20, None, False), ("rolling", 20, 3, True), ("rolling", 250, 1, True),
               ("rolling", 999, 40, False), ("rolling", 2999, 1, True), ("rolling", 5000, 1, False),
               ("expanding", None, 1, False)]


@pytest.mark.parametrize("shape", LONG_SHAPES, ids=str)
def test_quantiles_across_many_blocks_match_pandas_bit_for_bit(shape):
    x = make(3, n=3000)
    x[1000:1300] = NAN
    ours, _ = both(x, shape)
    _, theirs = both(x, shape, pandas_min_periods(shape))
    for how in ("linear", "lower", "higher", "nearest", "midpoint"):
        for q in (0.0, 0.1, 0.9, 1.0):
            same_bits(values(ours.quantile(q, how)), theirs.quantile(q, interpolation=how).to_numpy(), f"{q} {how}")
    # pandas' median is v[lo] + 0.5 (v[hi] - v[lo]) (see the test below).
    close(values(ours.median()), theirs.median().to_numpy(), 1e-12, "median")


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_sums_and_medians_within_rounding_of_pandas(shape):
    # pandas compensates its running sum; the median is v[lo] + 0.5 (v[hi] - v[lo]) here.
    ours, _ = both(X, shape)
    _, theirs = both(X, shape, pandas_min_periods(shape))
    for name in ("sum", "mean", "median"):
        close(values(getattr(ours, name)()), getattr(theirs, name)().to_numpy(), 1e-12, name)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_moments_against_an_accurate_two_pass_and_pandas(shape):
    ours, _ = both(X, shape)
    _, theirs = both(X, shape, pandas_min_periods(shape))
    for ddof in (0, 1, 2):
        var = accurate(X, shape, lambda v: a_var(v, ddof))
        close(values(ours.var(ddof)), var, 1e-12, f"var ddof {ddof}")
        close(values(ours.std(ddof=ddof)), np.sqrt(var), 1e-12, f"std ddof {ddof}")
        count = np.array([len(v) for v in windows_of(X, shape)], dtype=float)
        with np.errstate(invalid="ignore", divide="ignore"):
            close(values(ours.sem(ddof)), np.sqrt(var / count), 1e-12, f"sem ddof {ddof}")
        # Named difference: pandas' online variance carries up to ~1e-11 of the value and leaves residues
        # near 1e-13 in constant windows (exactly 0 here): sem is compared on the variance scale.
        close(values(ours.var(ddof)), theirs.var(ddof=ddof).to_numpy(), 1e-10, f"var ddof {ddof} vs pandas", 1e-10)
        close(values(ours.sem(ddof)) ** 2, theirs.sem(ddof=ddof).to_numpy() ** 2, 1e-10, f"sem ddof {ddof} vs pandas",
              1e-10)
    # Skew and kurtosis of nearly symmetric windows are tiny differences of rounded sums on every side: an
    # absolute floor. pandas' running sums lose up to ~1e-8 of the kurtosis (named difference).
    for name, stat in (("skew", a_skew), ("kurt", a_kurt)):
        got = values(getattr(ours, name)())
        close(got, accurate(X, shape, stat), 1e-10, name, 1e-9)
        close(got, getattr(theirs, name)().to_numpy(), 1e-6, f"{name} vs pandas", 1e-9)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_cov_and_corr_pair_rows_by_position(shape):
    ours, _ = both(X, shape)
    _, theirs = both(X, shape, pandas_min_periods(shape))
    # The other series has another index: rows pair by position, the result keeps this series' index.
    other = tn.DataFrame({"y": Y}, index=np.arange(len(Y)) * 10)["y"]
    for ddof in (0, 1):
        want = theirs.cov(pd.Series(Y), ddof=ddof).to_numpy()
        close(values(ours.cov(other, ddof)), want, 1e-10, f"cov {ddof}", 1e-12)
    r = ours.corr(other)
    close(values(r), theirs.corr(pd.Series(Y)).to_numpy(), 1e-10, "corr", 1e-12)
    assert r.name == "x" and r.index.tolist() == list(range(len(X)))


def test_infinities_are_values_here():
    # pandas reads +-inf as missing in every rolling aggregation but count.
    x = np.array([1.0, math.inf, 2.0, 3.0, -math.inf, 4.0])
    r = series(x).rolling(2, min_periods=1)
    assert values(r.sum()).tolist() == [1.0, math.inf, math.inf, 5.0, -math.inf, -math.inf]
    assert values(r.max()).tolist() == [1.0, math.inf, math.inf, 3.0, 3.0, 4.0]
    assert pd.Series(x).rolling(2, min_periods=1).sum().tolist() == [1.0, 1.0, 2.0, 5.0, 3.0, 4.0]
    # A window holding both infinities has no sum; it recovers once they leave.
    y = np.array([math.inf, -math.inf, 1.0, 2.0, 3.0])
    got = values(series(y).rolling(2, min_periods=1).sum())
    assert math.isnan(got[1]) and got[2:].tolist() == [-math.inf, 3.0, 5.0]


def test_min_periods_zero_never_sums_an_empty_window():
    x = np.array([NAN, NAN, NAN, 1.0])
    assert np.isnan(values(series(x).rolling(3, min_periods=0).sum())[:3]).all()
    assert pd.Series(x).rolling(3, min_periods=0).sum().tolist() == [0.0, 0.0, 0.0, 1.0]  # named difference
    # Expanding windows with min_periods 0 and 1 agree for every method.
    s = series(make(3, 300)[140:])
    for name in ("count", "nunique", "sum", "mean", "median", "min", "max", "var", "std", "sem", "skew", "kurt",
                 "first", "last"):
        same_bits(values(getattr(s.expanding(0), name)()), values(getattr(s.expanding(1), name)()), name)


def test_count_gates_on_rows_not_present_values():
    x = np.array([NAN, NAN, NAN, 1.0])
    s = series(x)
    assert s.rolling(3).count().to_list() == [tn.NA, tn.NA, 0, 1]
    assert s.rolling(3).count().dtype == "int64"
    assert np.isnan(values(s.rolling(3).sum())).all()
    assert s.expanding().count().to_list() == [0, 0, 0, 1]
    assert s.expanding(3).count().to_list() == [tn.NA, tn.NA, 0, 1]


def test_signed_zeros_are_two_values():
    x = np.array([0.0, -0.0])
    assert series(x).expanding().nunique().to_list() == [1, 2]
    assert pd.Series(x).expanding().nunique().tolist() == [1.0, 1.0]  # named difference


def test_centring():
    x = np.arange(1.0, 9.0)
    s, p = series(x), pd.Series(x)
    # Window 4 covers rows i - 2 .. i + 1; the last rows hold fewer and fall below min_periods.
    got = values(s.rolling(4, center=True).mean())
    assert got[2] == (1 + 2 + 3 + 4) / 4 and np.isnan(got[:2]).all() and np.isnan(got[-1])
    same_bits(got, p.rolling(4, center=True).mean().to_numpy())
    # Window 2 stays where it was, as window 1 does.
    same_bits(values(s.rolling(2, center=True).sum()), values(s.rolling(2).sum()))
    same_bits(values(s.rolling(3, center=True, min_periods=1).first()), [1, 1, 2, 3, 4, 5, 6, 7])
    same_bits(values(s.rolling(3, center=True, min_periods=1).last()), [2, 3, 4, 5, 6, 7, 8, 8])


def test_centred_rank_in_the_last_rows():
    # The rank of a centred window is that of the row the window ends at (as pandas has it); past the
    # end that row is padding, so the last f rows are NaN here where pandas ranks the last value again.
    x = np.array([5.0, 1.0, 4.0, 2.0, 3.0, 9.0, 0.0])
    got = values(series(x).rolling(3, center=True, min_periods=1).rank())
    want = pd.Series(x).rolling(3, center=True, min_periods=1).rank().to_numpy()
    same_bits(got[:-1], want[:-1])
    assert math.isnan(got[-1]) and want[-1] == 1.0


def test_a_centred_window_far_longer_than_the_series():
    # Nothing is allocated in proportion to the window: every window is the whole series.
    x = np.array([3.0, NAN, 1.0, 4.0, 1.5])
    r = series(x).rolling(2**62, min_periods=1, center=True)
    for name, want in (("mean", np.nanmean(x)), ("max", 4.0), ("count", 4), ("first", 3.0), ("last", 1.5),
                       ("median", 2.25), ("nunique", 4)):
        assert values(getattr(r, name)()).tolist() == [want] * 5, name
    assert np.isnan(values(r.rank())).all()  # each window ends past the series (test_centred_rank_in_the_last_rows)
    assert values(r.cov(series(x))).tolist() == [np.nanvar(x, ddof=1)] * 5
    got = values(series(x).rolling(2**63 - 1, min_periods=2).sum())
    assert math.isnan(got[1]) and got[2] == 4.0


@pytest.mark.parametrize("dtype", ["int64", "int32", "bool", "float32"])
def test_other_numeric_dtypes(dtype):
    if dtype == "float32":
        vals = np.array([1.5, NAN, 2.25, 4.0], dtype=np.float32)
        s = series(vals)
        want = [1.5, NAN, 2.25, 4.0]
    else:
        raw = [1, 0, 1, 1] if dtype == "bool" else [5, 0, -7, 9]
        raw = [bool(v) for v in raw] if dtype == "bool" else raw
        s = series((raw, [False, True, False, False], dtype))
        want = [float(raw[0]), NAN, float(raw[2]), float(raw[3])]
    assert s.dtype == dtype
    r = s.rolling(2, min_periods=1)
    same_bits(values(r.sum()), pd.Series(want).rolling(2, min_periods=1).sum().to_numpy())
    assert r.sum().dtype == "float64" and r.count().dtype == "int64" and r.nunique().dtype == "int64"
    # first and last keep the source dtype; a window without a present value is missing.
    first = s.rolling(2, min_periods=1).first()
    assert first.dtype == dtype
    assert first.to_list()[1] == s.to_list()[0]
    last = s.rolling(1).last()
    assert last.dtype == dtype
    assert last.to_list()[1] is tn.NA or math.isnan(last.to_list()[1])


def test_bool_is_read_as_zero_and_one():
    s = series(np.array([True, True, False]))
    assert values(s.rolling(2).sum()).tolist()[1:] == [2.0, 1.0]
    assert math.isnan(values(s.rolling(2).sum())[0])


def test_quantile_and_rank_rules():
    s = series(np.array([1.0, 2.0, 3.0, 4.0]))
    r = s.rolling(4)
    assert values(r.quantile(0.5, "nearest"))[3] == 3.0  # position 1.5: the even position 2
    assert values(r.quantile(0.5, interpolation="midpoint"))[3] == 2.5
    assert values(r.quantile(0.5, "lower"))[3] == 2.0 and values(r.quantile(0.5, "higher"))[3] == 3.0
    assert values(series(np.array([1.0, 2.0])).rolling(2).quantile(0.5, "nearest"))[1] == 1.0
    w = series(np.array([2.0, 1.0, 2.0])).rolling(3)
    assert [values(w.rank(m))[2] for m in ("average", "min", "max")] == [2.5, 2.0, 3.0]
    assert values(w.rank(pct=True))[2] == 2.5 / 3 and values(w.rank(ascending=False))[2] == 1.5
    assert math.isnan(values(series(np.array([1.0, NAN])).rolling(2, min_periods=1).rank())[1])


def test_var_ddof_and_shape_statistics_need_enough_values():
    one = series(np.array([NAN, 2.0])).rolling(2, min_periods=1)
    assert math.isnan(values(one.var())[1]) and values(one.var(0))[1] == 0.0
    five = series(np.arange(5.0)).rolling(5)
    assert math.isnan(values(five.var(5))[4]) and values(five.var(4))[4] == 10.0
    const = series(np.full(6, 7.1)).rolling(6)
    assert values(const.var())[5] == 0.0 and values(const.std())[5] == 0.0
    for name in ("skew", "kurt"):
        assert math.isnan(values(getattr(const, name)())[5])
    assert math.isnan(values(const.corr(series(np.arange(6.0))))[5])
    assert np.isnan(values(series(np.arange(3.0)).rolling(3).kurt())).all()


@pytest.mark.parametrize("method", ["count", "nunique", "sum", "mean", "median", "min", "max", "var", "std", "sem",
                                    "skew", "kurt", "first", "last"])
def test_empty_series(method):
    for dtype in ("float64", "int64"):
        s = series(np.array([], dtype=dtype))
        for r in (s.rolling(3), s.expanding()):
            got = getattr(r, method)()
            want = dtype if method in ("first", "last") else "int64" if method in ("count", "nunique") else "float64"
            assert len(got) == 0 and got.dtype == want


def test_results_keep_name_and_index():
    stamps = np.arange(5, dtype=np.int64).astype("datetime64[h]").astype("datetime64[ns]")
    df = tn.DataFrame({"close": np.arange(5.0)}, index=stamps).tz_localize("UTC").tz_convert("Europe/Berlin")
    s = df["close"]
    for r in (s.rolling(2).mean(), s.expanding().count(), s.rolling(3).first(), s.ewm(span=2).mean()):
        assert r.name == "close" and r.tz == "Europe/Berlin"
        assert r.index.tolist() == s.index.tolist()


def test_window_objects_hold_a_snapshot(hostext):
    DF = hostext.frame_class()
    df = DF({"a": np.arange(4.0)})
    r = df["a"].rolling(2)
    hostext.write_cell(df, "a", 3, 100.0)
    assert values(r.sum()).tolist()[3] == 5.0
    assert values(df["a"].rolling(2).sum()).tolist()[3] == 102.0


BUILDER_ERRORS = [
    (lambda s: s.rolling(0), ValueError, "rolling window must be >= 1"),
    (lambda s: s.rolling(-3, min_periods=9), ValueError, "rolling window must be >= 1"),
    (lambda s: s.rolling(3, min_periods=-1), ValueError, "min_periods must be >= 0"),
    (lambda s: s.rolling(3, min_periods=4), ValueError, "min_periods must be <= window"),
    (lambda s: s.rolling(2.0), TypeError, "window"),
    (lambda s: s.rolling(2, center=1), TypeError, "center"),
    (lambda s: s.expanding(-1), ValueError, "min_periods must be >= 0"),
    (lambda s: s.expanding(None), TypeError, "min_periods"),
    (lambda s: s.expanding(min_periods="1"), TypeError, "min_periods"),
]


@pytest.mark.parametrize("call,exc,message", BUILDER_ERRORS)
def test_builder_errors(call, exc, message):
    with pytest.raises(exc, match=message if exc is ValueError else f"'{message}'"):
        call(series(np.arange(3.0)))


def test_builders_accept_what_converts():
    s = series(np.arange(5.0))
    assert values(s.rolling(np.int64(2), min_periods=True, center=np.bool_(False)).sum())[1] == 1.0
    assert values(s.rolling(2, None).sum())[0] != values(s.rolling(2, None).sum())[0]  # NaN: min_periods 2


@pytest.mark.parametrize("values_,dtype", [(["a", "b"], "str"),
                                           (np.array([1, 2], dtype="datetime64[ns]"), "datetime64[ns]")])
def test_builders_refuse_non_numeric_series(values_, dtype):
    s = series(values_)
    message = f"a numeric operation is not supported on a {dtype} column"
    for build in (lambda: s.rolling(2), lambda: s.expanding(), lambda: s.ewm(span=3)):
        with pytest.raises(TypeError, match=message.replace("[", r"\[").replace("]", r"\]")):
            build()
    # Argument values are checked before the dtype.
    with pytest.raises(ValueError, match="rolling window must be >= 1"):
        s.rolling(0)


def test_method_errors_in_order():
    s = series(np.arange(4.0))
    r = s.rolling(2)
    with pytest.raises(ValueError, match="^ddof must be >= 0$"):
        r.var(-1)
    with pytest.raises(ValueError, match="^ddof must be >= 0$"):
        s.expanding().sem(ddof=-2)
    message = '^interpolation must be one of linear/lower/higher/nearest/midpoint, got "bogus"$'
    with pytest.raises(ValueError, match=message):
        r.quantile(2.0, "bogus")
    with pytest.raises(ValueError, match=r'got "a\\"b\\\\c\\n"$'):
        r.quantile(0.5, 'a"b\\c\n')
    for q in (NAN, -0.1, 1.5):
        with pytest.raises(ValueError, match=r"^quantile q must be in \[0, 1\]$"):
            r.quantile(q)
    with pytest.raises(TypeError, match="'q'"):
        r.quantile("0.5")
    with pytest.raises(TypeError, match="'q'"):
        r.quantile()
    with pytest.raises(ValueError, match=r"^rank method must be 'average', 'min' or 'max', got \"dense\"$"):
        r.rank("dense")
    with pytest.raises(TypeError, match="'ascending'"):
        r.rank("dense", ascending=1)  # every argument is taken before the method is checked
    other = series(np.arange(5.0))
    with pytest.raises(ValueError, match=r"^cannot align series of different lengths \(4 vs 5\)$"):
        r.cov(other)
    with pytest.raises(ValueError, match="^ddof must be >= 0$"):
        r.cov(other, -1)
    with pytest.raises(TypeError, match="^a numeric operation is not supported on a str column$"):
        r.corr(series(["a", "b", "c", "d"]))
    with pytest.raises(ValueError, match=r"\(4 vs 2\)"):
        r.corr(series(["a", "b"]))  # lengths before the dtype
    with pytest.raises(TypeError, match="'other'"):
        r.corr(np.arange(4.0))
    with pytest.raises(TypeError):
        r.mean(1)


def test_signatures_and_docstrings():
    assert tn.Series.rolling.__text_signature__ == "($self, window, min_periods=None, center=False)"
    assert tn.Series.expanding.__text_signature__ == "($self, min_periods=1)"
    assert tn.Rolling.quantile.__text_signature__ == '($self, q, interpolation="linear")'
    assert tn.Expanding.rank.__text_signature__ == '($self, method="average", ascending=True, pct=False)'
    assert tn.Rolling.cov.__text_signature__ == "($self, other, ddof=1)"
    assert tn.Rolling.count.__doc__ == "Present-value count per window (pandas `count`); int64, gaps are NA."
    assert tn.Expanding.first.__doc__ == "First present value so far, dtype-preserving."
    with pytest.raises(TypeError):
        tn.Rolling()
