"""Rolling-statistics kernels against pandas and against plain formulas.

pandas replaces +-inf by NaN before every rolling aggregation (but for
`count`), while these kernels keep infinities as ordinary values. So every row
is compared with a plain formula over its window's present values (infinities
included), and the rows whose window holds no infinity are also compared with
pandas. Other known differences from pandas, each shown in its own test:
`min_periods` 0 on an all-missing window (NaN here, 0 in pandas' sum), `sem`
(sqrt(var / count) here, std / sqrt(count) there: equal up to rounding), the
distinct count of 0.0 and -0.0 (two values here), the running sum (compensated
in pandas; here re-anchored once per window, equal up to rounding), and pandas'
online variance on prices near 1e4 with a variance near 1e-6
(it loses eight digits there).

Windows up to 64 rows compute the moment statistics in two passes; longer
rolling windows (65 and 250 below) and expanding windows keep running moments.
"""

import ctypes
import math

import numpy as np
import pandas as pd
import pytest

EXP = 2**64 - 1  # the expanding window
NAN = math.nan
INF = math.inf

SHAPES = [(1, 0), (4, 0), (5, 3), (20, 20), (65, 0), (250, 30), (EXP, 0), (EXP, 6)]


def run(ffi, kernel, x, y=None, window=5, min_periods=0, ddof=1, q=0.0, text="", a=False, b=False, c=False):
    fn = ffi.tarvo_ffi_window
    fn.restype = ctypes.c_long
    x = np.ascontiguousarray(x, dtype=np.float64)
    y = np.ascontiguousarray(x if y is None else y, dtype=np.float64)
    out = np.full(len(x), -12345.0)
    dp = ctypes.POINTER(ctypes.c_double)
    n = fn(kernel.encode(), x.ctypes.data_as(dp), ctypes.c_size_t(len(x)), y.ctypes.data_as(dp),
           ctypes.c_size_t(len(y)), ctypes.c_size_t(window), ctypes.c_size_t(min_periods), ctypes.c_size_t(ddof),
           ctypes.c_double(q), text.encode(), int(a), int(b), int(c), out.ctypes.data_as(dp))
    assert n >= 0, kernel
    return out[:n]


def make_data(seed, n=360, infinities=True):
    """Random prices with NaN, a long NaN gap, constant runs, small-integer ties and infinities."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(n) * 3.0 + 10.0
    for start in rng.integers(0, n - 30, 8):
        x[start:start + rng.integers(3, 25)] = round(float(x[start]), 1)
    ties = rng.random(n) < 0.15
    x[ties] = rng.integers(0, 5, ties.sum())
    x[rng.random(n) < 0.1] = NAN
    x[150:170] = NAN
    if infinities:
        x[rng.choice(n, 4, replace=False)] = INF
        x[rng.choice(n, 3, replace=False)] = -INF
    return x


def windows(x, window):
    for i in range(len(x)):
        lo = 0 if window == EXP else max(0, i + 1 - window)
        yield i, lo


def present(v):
    return [float(t) for t in v if not math.isnan(t)]


def by_pandas(s, window, min_periods):
    mp = max(min_periods, 1)
    return s.expanding(min_periods=mp) if window == EXP else s.rolling(window, min_periods=mp)


def holds_inf(x, window):
    """Rows whose window holds an infinity (pandas would see a missing value there)."""
    return np.array([bool(np.isinf(x[lo:i + 1]).any()) for i, lo in windows(x, window)])


def assert_close(got, want, rtol, atol, what):
    got, want = np.asarray(got, float), np.asarray(want, float)
    both_nan = np.isnan(got) & np.isnan(want)
    same_inf = np.isinf(got) & (got == want)
    ok = both_nan | same_inf | np.isclose(got, want, rtol=rtol, atol=atol, equal_nan=False)
    bad = np.flatnonzero(~ok)
    assert bad.size == 0, f"{what}: rows {bad[:8].tolist()} got {got[bad[:8]].tolist()} want {want[bad[:8]].tolist()}"


# ---- plain formulas over the present values of one window ------------------------------------------------------

def mean_of(v):
    return math.fsum(v) / len(v) if all(math.isfinite(t) for t in v) else float(np.mean(v))


def constant(v):
    return math.isfinite(v[0]) and all(t == v[0] for t in v)


def p_var(v, ddof):
    if len(v) <= ddof:
        return NAN
    if constant(v):
        return 0.0
    m = mean_of(v)
    return sum((t - m) ** 2 for t in v) / (len(v) - ddof) if math.isfinite(m) else NAN


def p_moments(v, power):
    """Second and power-th central moments, or None where the statistic is NaN."""
    m = mean_of(v)
    m2 = sum((t - m) ** 2 for t in v) / len(v)
    return (m2, sum((t - m) ** power for t in v) / len(v)) if m2 > 0 else None


def p_skew(v):
    c = len(v)
    mom = None if c < 3 or constant(v) else p_moments(v, 3)
    return NAN if mom is None else math.sqrt((c - 1) * c) / (c - 2) * mom[1] / mom[0] ** 1.5


def p_kurt(v):
    c = len(v)
    mom = None if c < 4 or constant(v) else p_moments(v, 4)
    return NAN if mom is None else (c - 1) * ((c + 1) * mom[1] / mom[0] ** 2 - 3 * (c - 1)) / ((c - 2) * (c - 3))


def p_dev(v):
    if constant(v):
        return 0.0
    m = mean_of(v)
    return sum(abs(t - m) for t in v) / len(v)


def p_mode(v):
    counts = {}
    for t in v:
        counts[t] = counts.get(t, 0) + 1
    best = max(counts.values())
    return min(t for t, k in counts.items() if k == best)


def p_quantile(v, q, how):
    s = sorted(v)
    p = q * (len(s) - 1)
    lo, hi = math.floor(p), math.ceil(p)
    a, b, f = s[lo], s[hi], p - lo
    if how == "lower":
        return a
    if how == "higher":
        return b
    if how == "nearest":
        return b if f > 0.5 or (f == 0.5 and lo % 2 == 1) else a
    if f == 0 or a == b:
        return a
    return (a + b) * 0.5 if how == "midpoint" else a + f * (b - a)


def p_rank(v, own, method, ascending, pct):
    c = len(v)
    less = sum(t < own for t in v)
    le = sum(t <= own for t in v)
    if not ascending:
        less, le = c - le, c - less
    r = {"min": less + 1, "max": le}.get(method, (less + 1 + le) / 2)
    return r / c if pct else r


def plain(x, window, min_periods, stat, stride=1):
    """The formula at every row (every stride-th row and the last; NaN at the others)."""
    out = []
    with np.errstate(invalid="ignore"):  # inf - inf in windows holding both signs
        for i, lo in windows(x, window):
            if i % stride and i != len(x) - 1:
                out.append(NAN)
                continue
            v = present(x[lo:i + 1])
            out.append(stat(v, x[i]) if len(v) >= max(min_periods, 1) else NAN)
    return np.array(out)


PLAIN = {
    "sum": lambda v, _: float(np.sum(v)),
    "mean": lambda v, _: float(np.mean(v)),
    "var": lambda v, _: p_var(v, 1),
    "std": lambda v, _: math.sqrt(p_var(v, 1)) if not math.isnan(p_var(v, 1)) else NAN,
    "skew": lambda v, _: p_skew(v),
    "kurt": lambda v, _: p_kurt(v),
    "min": lambda v, _: min(v),
    "max": lambda v, _: max(v),
    "median": lambda v, _: p_quantile(v, 0.5, "linear"),
    "nunique": lambda v, _: float(len(set(v))),
    "dev": lambda v, _: p_dev(v),
    "mode": lambda v, _: p_mode(v),
}

# Kernels whose pandas twin has the same name and no further argument.
PANDAS_SAME = ["sum", "mean", "var", "std", "skew", "kurt", "min", "max", "median", "nunique"]


@pytest.mark.parametrize("window,min_periods", SHAPES)
@pytest.mark.parametrize("kernel", sorted(PLAIN))
def test_single_series_kernels(ffi, kernel, window, min_periods):
    x = make_data(3)
    got = run(ffi, kernel, x, window=window, min_periods=min_periods)
    rtol, atol = (1e-9, 1e-9) if kernel in ("sum", "mean") else (1e-9, 1e-10)
    assert_close(got, plain(x, window, min_periods, PLAIN[kernel]), rtol, atol, f"{kernel} vs plain")
    if kernel in PANDAS_SAME:
        ref = getattr(by_pandas(pd.Series(x), window, min_periods), kernel)().to_numpy()
        keep = ~holds_inf(x, window)
        assert_close(got[keep], ref[keep], rtol, atol, f"{kernel} vs pandas")


def test_sum_is_reanchored_once_per_window(ffi):
    # Mended: the 1.0 added beside 1e17 is lost from the running sum, and used
    # to stay lost after 1e17 left ([1e17, 1e17, 1.0, 1.0]). The sum is now taken
    # afresh at rows w, 2w, ... so the loss ends within a window, as pandas'
    # compensated sum has it.
    x = np.array([1e17, 1.0, 1.0, 1.0])
    assert run(ffi, "sum", x, window=2).tolist() == [1e17, 1e17, 2.0, 2.0]
    assert pd.Series(x).rolling(2, min_periods=1).sum().tolist()[2:] == [2.0, 2.0]
    # A high-priced stretch leaves no rounding behind: one window after it left,
    # the sums and means are those of the window's own values.
    rng = np.random.default_rng(15)
    y = np.concatenate([1e6 + rng.standard_normal(300), 1.0 + rng.standard_normal(300)])
    y[rng.random(600) < 0.05] = NAN
    for window in (20, 30):
        for kernel, stat in (("sum", math.fsum), ("mean", lambda v: math.fsum(v) / len(v))):
            got = run(ffi, kernel, y, window=window, min_periods=1)
            want = plain(y, window, 1, lambda v, _: stat(v))
            assert_close(got[300 + 2 * window:], want[300 + 2 * window:], 1e-13, 1e-13, f"{kernel} {window}")


@pytest.mark.parametrize("window,min_periods", SHAPES)
@pytest.mark.parametrize("ddof", [0, 1, 2])
def test_var_std_sem_with_ddof(ffi, window, min_periods, ddof):
    x = make_data(4)
    keep = ~holds_inf(x, window)
    r = by_pandas(pd.Series(x), window, min_periods)
    for kernel, want_plain, want_pd in [
        ("var", lambda v, _: p_var(v, ddof), r.var(ddof=ddof)),
        ("std", lambda v, _: math.sqrt(p_var(v, ddof)), r.std(ddof=ddof)),
        ("sem", lambda v, _: math.sqrt(p_var(v, ddof) / len(v)), r.sem(ddof=ddof)),
    ]:
        got = run(ffi, kernel, x, window=window, min_periods=min_periods, ddof=ddof)
        assert_close(got, plain(x, window, min_periods, want_plain), 1e-9, 1e-10, f"{kernel} ddof {ddof}")
        ref = want_pd.to_numpy()
        # sem is sqrt(var / count) here and std / sqrt(count) in pandas: equal up to rounding.
        if kernel != "var":
            # pandas' online variance leaves residues near 1e-14 in constant windows
            # (exactly 0 here): compare on the variance scale.
            got, ref = got**2, ref**2
        assert_close(got[keep], ref[keep], 1e-9, 1e-10, f"{kernel} ddof {ddof} vs pandas")


@pytest.mark.parametrize("window,min_periods", SHAPES)
@pytest.mark.parametrize("how", ["linear", "lower", "higher", "nearest", "midpoint"])
def test_quantile_each_interpolation(ffi, window, min_periods, how):
    x = make_data(5)
    keep = ~holds_inf(x, window)
    for q in (0.0, 0.1, 0.25, 0.5, 0.9, 1.0):
        got = run(ffi, "quantile", x, window=window, min_periods=min_periods, q=q, text=how)
        assert_close(got, plain(x, window, min_periods, lambda v, _: p_quantile(v, q, how)), 1e-12, 0, f"q {q} {how}")
        ref = by_pandas(pd.Series(x), window, min_periods).quantile(q, interpolation=how).to_numpy()
        assert_close(got[keep], ref[keep], 1e-12, 1e-12, f"q {q} {how} vs pandas")


@pytest.mark.parametrize("window,min_periods", SHAPES)
@pytest.mark.parametrize("method", ["average", "min", "max"])
def test_rank(ffi, window, min_periods, method):
    x = make_data(6)
    keep = ~holds_inf(x, window)
    for ascending in (True, False):
        for pct in (False, True):
            got = run(ffi, "rank", x, window=window, min_periods=min_periods, text=method, a=ascending, b=pct)
            want = plain(x, window, min_periods,
                         lambda v, own: NAN if math.isnan(own) else p_rank(v, own, method, ascending, pct))
            assert_close(got, want, 1e-12, 0, f"rank {method} {ascending} {pct}")
            ref = by_pandas(pd.Series(x), window, min_periods).rank(method=method, ascending=ascending, pct=pct)
            assert_close(got[keep], ref.to_numpy()[keep], 1e-12, 1e-12, f"rank {method} vs pandas")


def test_nunique_counts_signed_zeros_apart(ffi):
    # pandas counts 0.0 and -0.0 as one value; here they are two bit patterns.
    x = np.array([0.0, -0.0, 0.0])
    assert run(ffi, "nunique", x, window=3).tolist() == [1.0, 2.0, 2.0]
    assert pd.Series(x).rolling(3, min_periods=1).nunique().tolist() == [1.0, 1.0, 1.0]


def make_pairs(seed, n=300):
    rng = np.random.default_rng(seed)
    x = make_data(seed, n, infinities=False)
    y = 0.5 * np.nan_to_num(x, nan=3.0) + rng.standard_normal(n)
    y[rng.random(n) < 0.1] = NAN
    y[40:52] = 7.25  # y constant where x moves
    return x, y


def plain_pairs(x, y, window, min_periods, stat, stride=1):
    out = []
    for i, lo in windows(x, window):
        if i % stride and i != len(x) - 1:
            out.append(NAN)
            continue
        pairs = [(a, b) for a, b in zip(x[lo:i + 1], y[lo:i + 1]) if not (math.isnan(a) or math.isnan(b))]
        out.append(stat([a for a, _ in pairs], [b for _, b in pairs]) if len(pairs) >= max(min_periods, 1) else NAN)
    return np.array(out)


def p_cov(px, py, ddof):
    c = len(px)
    if c <= ddof:
        return NAN
    if constant(px) or constant(py):
        return 0.0
    mx, my = mean_of(px), mean_of(py)
    return sum((a - mx) * (b - my) for a, b in zip(px, py)) / (c - ddof)


def p_corr(px, py):
    if len(px) < 2 or constant(px) or constant(py):
        return NAN
    return p_cov(px, py, 1) / math.sqrt(p_var(px, 1) * p_var(py, 1))


@pytest.mark.parametrize("window,min_periods", SHAPES)
def test_cov_and_corr(ffi, window, min_periods):
    x, y = make_pairs(8)
    for ddof in (0, 1):
        got = run(ffi, "cov", x, y, window=window, min_periods=min_periods, ddof=ddof)
        assert_close(got, plain_pairs(x, y, window, min_periods, lambda a, b: p_cov(a, b, ddof)), 1e-9, 1e-10, "cov")
        ref = by_pandas(pd.Series(x), window, min_periods).cov(pd.Series(y), ddof=ddof).to_numpy()
        assert_close(got, ref, 1e-9, 1e-10, f"cov ddof {ddof} vs pandas")
    got = run(ffi, "corr", x, y, window=window, min_periods=min_periods)
    assert_close(got, plain_pairs(x, y, window, min_periods, p_corr), 1e-9, 1e-10, "corr")
    ref = by_pandas(pd.Series(x), window, min_periods).corr(pd.Series(y)).to_numpy()
    assert_close(got, ref, 1e-9, 1e-10, "corr vs pandas")


@pytest.mark.parametrize("alpha", [0.05, 0.3, 1.0])
@pytest.mark.parametrize("adjust", [True, False])
@pytest.mark.parametrize("ignore_na", [True, False])
@pytest.mark.parametrize("bias", [True, False])
def test_ewm_cov(ffi, alpha, adjust, ignore_na, bias):
    x, y = make_pairs(9)
    for min_periods in (1, 10):
        got = run(ffi, "ewm_cov", x, y, min_periods=min_periods, q=alpha, a=adjust, b=ignore_na, c=bias)
        e = pd.Series(x).ewm(alpha=alpha, adjust=adjust, ignore_na=ignore_na, min_periods=min_periods)
        assert_close(got, e.cov(pd.Series(y), bias=bias).to_numpy(), 1e-9, 1e-12, "ewm cov")
        var = run(ffi, "ewm_cov", x, x, min_periods=min_periods, q=alpha, a=adjust, b=ignore_na, c=bias)
        assert_close(var, e.var(bias=bias).to_numpy(), 1e-9, 1e-12, "ewm var")


@pytest.mark.parametrize("window,min_periods", SHAPES)
def test_edge_positions_pick_pandas_first_and_last(ffi, window, min_periods):
    x = make_data(10, infinities=False)
    valid = (~np.isnan(x)).astype(float)
    r = by_pandas(pd.Series(x), window, min_periods)
    for last, ref in ((False, r.first()), (True, r.last())):
        pos = run(ffi, "edge_positions", valid, window=window, min_periods=min_periods, a=last)
        got = np.array([NAN if math.isnan(p) else x[int(p)] for p in pos])
        assert_close(got, ref.to_numpy(), 0, 0, f"edge last={last}")


@pytest.mark.parametrize("window", [5000, EXP])
def test_long_sorted_windows(ffi, window):
    # Windows this long keep their order in a tree instead of a sorted buffer.
    x = make_data(11, n=6000, infinities=False)
    r = by_pandas(pd.Series(x), window, 1)
    assert_close(run(ffi, "median", x, window=window), r.median().to_numpy(), 1e-12, 0, "median")
    for how in ("nearest", "linear", "midpoint"):
        got = run(ffi, "quantile", x, window=window, q=0.3, text=how)
        assert_close(got, r.quantile(0.3, interpolation=how).to_numpy(), 1e-12, 0, how)
    got = run(ffi, "rank", x, window=window, text="max", a=False, b=True)
    assert_close(got, r.rank(method="max", ascending=False, pct=True).to_numpy(), 1e-12, 0, "rank")


def test_min_periods_zero_on_all_missing_windows(ffi):
    # A window without a present value yields NaN here whatever min_periods;
    # pandas gives 0 for its sum (its count agrees: 0).
    x = np.array([NAN, NAN, NAN, 1.0])
    assert np.isnan(run(ffi, "sum", x, window=3, min_periods=0)[:3]).all()
    assert pd.Series(x).rolling(3, min_periods=0).sum().tolist()[:3] == [0.0, 0.0, 0.0]
    assert run(ffi, "count", x, window=3, min_periods=0).tolist() == [0.0, 0.0, 0.0, 1.0]


@pytest.mark.parametrize("window", [1, 2, 3, 4, 5, 64, 400, 5000, EXP])
@pytest.mark.parametrize("center", [False, True])
@pytest.mark.parametrize("min_periods", [0, 1, 3, None])
def test_count_against_pandas(ffi, window, center, min_periods):
    # pandas counts every value that is not NaN, infinities included, and
    # gates on the rows of the clipped window, as here.
    mp = (1 if window == EXP else window) if min_periods is None else min_periods
    if (center and window == EXP) or (window != EXP and mp > window):
        return  # no such window in pandas (nor from the window objects)
    x = make_data(12)
    s = pd.Series(x)
    ref = s.expanding(min_periods=mp) if window == EXP else s.rolling(window, min_periods=mp, center=center)
    got = run(ffi, "count", x, window=window, min_periods=mp, a=center)
    assert_close(got, ref.count().to_numpy(), 0, 0, f"count window {window} center {center}")


def accurate_moments(v):
    """Count, m2, m3, m4 of the values about their mean, the mean refined once
    (so the deviations carry no first-order rounding of the mean) and every
    sum exactly rounded."""
    c = len(v)
    m = math.fsum(v) / c
    low = math.fsum([t - m for t in v]) / c
    d = [(t - m) - low for t in v]
    return c, math.fsum([e * e for e in d]), math.fsum([e ** 3 for e in d]), math.fsum([e ** 4 for e in d])


def accurate(x, window, stat, rows):
    out = np.full(len(x), NAN)
    for i in rows:
        lo = 0 if window == EXP else max(0, i + 1 - window)
        v = present(x[lo:i + 1])
        if v:
            out[i] = stat(v)
    return out


def a_var(v):
    c, m2, _, _ = accurate_moments(v)
    return NAN if c < 2 else (0.0 if constant(v) else m2 / (c - 1))


def a_skew(v):
    c, m2, m3, _ = accurate_moments(v)
    return NAN if c < 3 or constant(v) else math.sqrt((c - 1) * c) / (c - 2) * (m3 / c) / (m2 / c) ** 1.5


def a_kurt(v):
    c, m2, _, m4 = accurate_moments(v)
    if c < 4 or constant(v):
        return NAN
    return (c - 1) * ((c + 1) * (m4 / c) / (m2 / c) ** 2 - 3 * (c - 1)) / ((c - 2) * (c - 3))


@pytest.mark.parametrize("window", [20, 65, 250, EXP])
def test_prices_near_1e4_with_tiny_variance(ffi, window):
    # Plain sums of squares lose every digit here: the mean squared is 1e8, the
    # variance 1e-6. The running moments agree with an accurate two-pass within
    # 1e-10; the double two-pass of the short windows errs in the shape
    # statistics by the rounding of its mean (up to ~1e-7 of the skew).
    rng = np.random.default_rng(13)
    n = 1500
    x = 1e4 + 1e-3 * rng.standard_normal(n)
    x[rng.random(n) < 0.05] = NAN
    x[700:760] = 1e4 + 0.25  # a constant run: exactly 0 where it fills the window
    rows = range(0, n, 1 if window != EXP else 7)
    var = run(ffi, "var", x, window=window)
    assert_close(var, accurate(x, window, a_var, range(n)), 1e-10, 0, "var")
    if window == 20:
        assert (var[759:760] == 0.0).all()
    shape_tol = 1e-10 if window != 20 else 1e-6
    for kernel, stat in (("skew", a_skew), ("kurt", a_kurt)):
        got = run(ffi, kernel, x, window=window)
        want = accurate(x, window, stat, rows)
        keep = ~np.isnan(want) | np.isnan(got)
        sel = np.array([i in set(rows) for i in range(n)]) & keep
        assert_close(got[sel], want[sel], 0, shape_tol, kernel)
    # Named difference: pandas' online variance is off by up to ~1e-5 of the
    # value here and leaves ~1e-11 in the constant windows; its skew agrees.
    ref = by_pandas(pd.Series(x), window, 1)
    assert_close(var, ref.var().to_numpy(), 1e-4, 1e-10, "var vs pandas, loosely")
    assert_close(run(ffi, "skew", x, window=window), ref.skew().to_numpy(), 1e-6, 1e-6, "skew vs pandas")


@pytest.mark.parametrize("window,min_periods", [(65, 0), (250, 10), (1000, 1), (EXP, 1)])
def test_long_window_moments_against_pandas(ffi, window, min_periods):
    # A random walk with gaps, long enough for several blocks of each window.
    rng = np.random.default_rng(14)
    n = 5000
    x = np.round(100 + np.cumsum(rng.standard_normal(n)), 2)
    x[rng.random(n) < 0.03] = NAN
    x[2000:2300] = NAN  # a gap longer than the shorter windows
    y = 0.5 * np.nan_to_num(x, nan=100.0) + rng.standard_normal(n)
    y[rng.random(n) < 0.03] = NAN
    # Against the plain formulas within 1e-10 (at every stride-th row); against
    # pandas within 1e-6, a named difference: pandas' online moments carry the
    # rounding of values that have left into the windows that refill after the
    # gap (0.5000000034 for a variance of exactly 0.5).
    stride = 1 if window != EXP and window <= 250 else 23
    sampled = np.arange(n) % stride == 0
    sampled[-1] = True

    def vs_plain(got, want, rtol, atol, what):
        assert_close(got[sampled], want[sampled], rtol, atol, what)

    r = by_pandas(pd.Series(x), window, min_periods)
    for kernel, ref in (("var", r.var()), ("std", r.std()), ("sem", r.sem()), ("skew", r.skew()), ("kurt", r.kurt())):
        got = run(ffi, kernel, x, window=window, min_periods=min_periods)
        if kernel != "sem":
            vs_plain(got, plain(x, window, min_periods, PLAIN[kernel], stride), 1e-10, 1e-12, f"{kernel} vs plain")
        assert_close(got, ref.to_numpy(), 1e-6, 1e-9, f"{kernel} vs pandas")
    for ddof in (0, 1):
        got = run(ffi, "cov", x, y, window=window, min_periods=min_periods, ddof=ddof)
        want = plain_pairs(x, y, window, min_periods, lambda a, b: p_cov(a, b, ddof), stride)
        vs_plain(got, want, 1e-10, 1e-12, f"cov ddof {ddof} vs plain")
        assert_close(got, r.cov(pd.Series(y), ddof=ddof).to_numpy(), 1e-6, 1e-9, f"cov ddof {ddof} vs pandas")
    got = run(ffi, "corr", x, y, window=window, min_periods=min_periods)
    vs_plain(got, plain_pairs(x, y, window, min_periods, p_corr, stride), 0, 1e-10, "corr vs plain")
    # pandas' residue also turns a constant side into a correlation of +-1
    # (NaN here and in the plain formula): compare where ours has a value.
    ref = r.corr(pd.Series(y)).to_numpy()
    has = ~np.isnan(got)
    assert_close(got[has], ref[has], 0, 1e-6, "corr vs pandas")
    for kernel in ("min", "max", "median", "nunique", "count", "sum", "mean"):
        got = run(ffi, kernel, x, window=window, min_periods=min_periods)
        assert_close(got, getattr(r, kernel)().to_numpy(), 1e-9, 1e-9, f"{kernel} vs pandas")
