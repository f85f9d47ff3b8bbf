"""isna, notna, fillna, ffill, bfill, dropna, where and mask of a frame,
against pandas on the same frames (nullable pandas dtypes stand for tarvo's
int, bool and str columns with missing cells)."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
DAY = 86_400 * 10**9
NAT = np.datetime64("NaT", "ns")


def norm(v):
    if v is None or v is tn.NA or v is pd.NA or v is pd.NaT:
        return None
    if isinstance(v, float) and math.isnan(v):
        return None
    if hasattr(v, "value") and not isinstance(v, (int, float, str, bool)):
        return None if pd.isna(v) else v.value  # timestamps as epoch nanoseconds
    return v


def cells(df):
    return {c: [norm(v) for v in df[c].to_list()] for c in df.columns}


def pd_cells(pdf):
    return {c: [norm(v) for v in pdf[c].tolist()] for c in pdf.columns}


def dtypes(df):
    return [str(df[c].dtype) for c in df.columns]


def mixed():
    """The same five columns with holes, as a tarvo and a pandas frame."""
    f = [1.5, math.nan, math.nan, 4.0, math.nan]
    i = [None, 2, None, 4, None]
    s = ["a", None, "c", None, None]
    b = [True, None, False, None, None]
    t = np.array([0, "NaT", DAY, "NaT", "NaT"], dtype="datetime64[ns]")
    df = D({"f": f, "i": i, "s": s, "b": b, "t": t})
    pdf = pd.DataFrame({"f": f, "i": pd.array(i, dtype="Int64"), "s": pd.array(s, dtype="string"),
                        "b": pd.array(b, dtype="boolean"), "t": t})
    return df, pdf


def stale_frame(hostext):
    F = hostext.frame_class()
    df = F({"close": [1.0, math.nan, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    return df


def test_mixed_fixture_dtypes():
    df, _ = mixed()
    assert dtypes(df) == ["float64", "int64", "str", "bool", "datetime64[ns]"]


# ---- isna / notna ----

@pytest.mark.parametrize("method", ["isna", "notna"])
def test_isna_notna_like_pandas_for_every_dtype(method):
    df, pdf = mixed()
    got = getattr(df, method)()
    assert cells(got) == pd_cells(getattr(pdf, method)())
    assert dtypes(got) == ["bool"] * 5 and got.columns == df.columns
    # a mask without missing cells: usable as a condition at once
    assert cells(df.where(df.notna())) == cells(df)


def test_isna_reads_a_stale_frame_and_the_others_refuse_it(hostext):
    df = stale_frame(hostext)
    assert cells(df.isna())["close"] == [False, True, False]
    assert cells(df.notna())["close"] == [True, False, True]
    cond = hostext.frame_class()({"close": [True] * 3, "ma": [True] * 3})
    for call in (lambda: df.ffill(), lambda: df.bfill(), lambda: df.fillna(0), lambda: df.fillna(0, limit=-1),
                 lambda: df.dropna(), lambda: df.dropna("ANY"), lambda: df.where(cond), lambda: df.mask(cond)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == STALE


def test_a_stale_cond_is_refused(hostext):
    F = hostext.frame_class()
    cond = F({"close": [True, False, True], "ma": [True, True, True]})
    hostext.mark_stale(cond, "ma")
    src = F({"close": [1.0, 2.0, 3.0], "ma": [1.0] * 3})
    for call in (src.where, src.mask):
        with pytest.raises(ValueError) as e:
            call(cond)
        assert str(e.value) == STALE


# ---- ffill / bfill ----

@pytest.mark.parametrize("method", ["ffill", "bfill"])
def test_directional_fill_like_pandas(method):
    df, pdf = mixed()
    got = getattr(df, method)()
    assert cells(got) == pd_cells(getattr(pdf, method)())
    assert dtypes(got) == dtypes(df)


def test_ffill_on_a_windowed_frame_stays_inside_the_window():
    df = D({"x": [1.0, 2.0, math.nan, math.nan, 5.0]}, window=2, max_lookback=1)
    got = df.ffill()
    assert cells(got) == {"x": [None, 5.0]} and got._physical_height == 2
    assert cells(df.bfill()) == {"x": [5.0, 5.0]}


# ---- fillna ----

def test_fillna_zero_over_numeric_columns_like_pandas():
    d = {"f": [math.nan, 1.0, math.nan], "g": [1.0, 2.0, 3.0]}
    got = D(d).fillna(0)
    assert cells(got) == pd_cells(pd.DataFrame(d).fillna(0)) and dtypes(got) == ["float64", "float64"]


@pytest.mark.parametrize("value, want, dtype", [
    (2, [2, 2, 3], "int64"),
    (1.5, [1.5, 1.5, 3], "float64"),
    (True, [1, 1, 3], "int64"),
])
def test_fillna_of_an_int_column_keeps_or_widens_its_dtype(value, want, dtype):
    got = D({"i": [None, None, 3]}).fillna(value)
    assert cells(got) == {"i": want} and dtypes(got) == [dtype]


def test_fillna_skips_columns_without_holes():
    d = {"f": [math.nan, 1.0], "s": ["a", "b"], "t": np.array([0, DAY], dtype="datetime64[ns]")}
    got = D(d).fillna(0)
    assert cells(got) == {"f": [0.0, 1.0], "s": ["a", "b"], "t": [0, DAY]}
    assert dtypes(got) == ["float64", "str", "datetime64[ns]"]


@pytest.mark.parametrize("column, value", [
    (["a", None], 0),
    (np.array([0, "NaT"], dtype="datetime64[ns]"), 0),
    ([1.0, math.nan], "x"),
])
def test_fillna_refuses_a_fill_a_holed_column_cannot_take(column, value):
    with pytest.raises(TypeError):
        D({"f": [math.nan, 1.0], "c": column}).fillna(value)


def test_fillna_typed_fills_of_str_and_datetime_columns():
    got = D({"s": ["a", None]}).fillna("z")
    assert cells(got) == {"s": ["a", "z"]}
    got = D({"t": np.array([0, "NaT"], dtype="datetime64[ns]")}).fillna("1970-01-02")
    assert cells(got) == {"t": [0, DAY]} and dtypes(got) == ["datetime64[ns]"]


def test_fillna_limit_counts_from_the_top_over_every_gap():
    x = [0.0, math.nan, math.nan, 3.0, 4.0, math.nan, math.nan]
    got = D({"x": x}).fillna(9.0, limit=2)
    assert cells(got) == pd_cells(pd.DataFrame({"x": x}).fillna(9.0, limit=2))
    assert cells(got) == {"x": [0.0, 9.0, 9.0, 3.0, 4.0, None, None]}


def test_fillna_limit_zero_fills_nothing():
    # pandas refuses limit=0 ("Limit must be greater than 0"); tarvo fills no cell, yet a column
    # with missing cells still meets the fill: it takes the result dtype (Series.fillna leaves
    # the series as it is) and a fill it cannot take is refused.
    got = D({"i": [None, 1], "s": ["a", "b"]}).fillna(1.5, limit=0)
    assert cells(got) == {"i": [None, 1.0], "s": ["a", "b"]} and dtypes(got) == ["float64", "str"]
    assert dtypes(D({"i": [None, 1], "b": [True, None]}).fillna(1, limit=0)) == ["int64", "bool"]
    assert dtypes(D({"i": [None, 1]}).fillna(tn.NA, limit=0)) == ["int64"]
    for frame, msg in [({"i": [None, 1], "s": [None, "a"]}, "fill for a str column must be a string"),
                       ({"b": [True, None]}, r"fill for a bool column must be a bool \(or 0/1\)")]:
        with pytest.raises(TypeError, match=f"^{msg}$"):
            D(frame).fillna(1.5, limit=0)
    assert cells(D({"i": [None, 1]})["i"].fillna(1.5, limit=0).to_frame()) == {"i": [None, 1]}


def test_fillna_negative_limit():
    with pytest.raises(ValueError, match="^limit must be >= 0$"):
        D({"x": [1.0]}).fillna(0, limit=-1)
    with pytest.raises(ValueError, match="^limit must be >= 0$"):
        D({"x": [1.0]})[[]].fillna(0, limit=-1)


@pytest.mark.parametrize("value", [None, math.nan, tn.NA, np.float64("nan")])
def test_fillna_with_a_missing_marker_changes_nothing(value):
    # pandas refuses fillna(None); tarvo reads every missing marker as "fill with missing".
    df, _ = mixed()
    got = df.fillna(value)
    assert cells(got) == cells(df) and dtypes(got) == dtypes(df)


def test_a_series_fill_is_refused():
    # pandas fills from a Series by column label; tarvo's frame fill is one scalar for every column.
    df = D({"x": [math.nan, 1.0]})
    for call in (lambda: df.fillna(df["x"]), lambda: df.where(df.notna(), df["x"])):
        with pytest.raises(TypeError, match="^a frame fill must be a scalar, not a Series$"):
            call()
    assert cells(D({"x": [1.0]}).fillna(df["x"])) == {"x": [1.0]}  # no hole: the fill is never read


# ---- dropna ----

@pytest.mark.parametrize("how", ["any", "all"])
def test_dropna_like_pandas(how):
    df, pdf = mixed()
    got = df.dropna(how=how)
    want = pdf.dropna(how=how)
    assert cells(got) == pd_cells(want)
    assert got.index.tolist() == want.index.tolist()
    assert dtypes(got) == dtypes(df)


def test_dropna_any_and_all_on_numeric_frames_like_pandas():
    d = {"a": [1.0, math.nan, math.nan, 4.0], "b": [math.nan, 2.0, math.nan, 4.0]}
    for how in ("any", "all"):
        got, want = D(d).dropna(how), pd.DataFrame(d).dropna(how=how)
        assert cells(got) == pd_cells(want) and got.index.tolist() == want.index.tolist()


def float_frame(rows, hole_rate, seed=3):
    rng = np.random.default_rng(seed)
    d = {}
    for k in "abcd":
        v = rng.normal(size=rows)
        v[rng.random(rows) < hole_rate] = np.nan
        d[k] = v
    d["b"][::7] = -0.0  # signed zeros come through as they are
    return d


# Float frames long enough to span several row blocks and end in a partial
# one, with holes sparse, dense (rows missing everywhere) or absent.
@pytest.mark.parametrize("rows", [1, 17, 2048, 5003])
@pytest.mark.parametrize("hole_rate", [0.0, 0.05, 0.7, 1.0])
@pytest.mark.parametrize("how", ["any", "all"])
def test_dropna_long_float_frames_like_pandas(rows, hole_rate, how):
    d = float_frame(rows, hole_rate)
    got, want = D(d).dropna(how), pd.DataFrame(d).dropna(how=how)
    assert got.index.tolist() == want.index.tolist()
    for k in d:
        np.testing.assert_array_equal(got[k].to_numpy(), want[k].to_numpy())
        assert np.array_equal(np.signbit(got[k].to_numpy()), np.signbit(want[k].to_numpy()))


def test_dropna_that_drops_nothing_leaves_the_source_alone_on_write():
    d = float_frame(100, 0.0)
    d["a"][5] = np.nan  # "all" keeps every row: other columns have no hole
    df = D(d)
    for how in ("any", "all"):
        got = df.dropna(how)
        if how == "any":
            assert got.shape == (99, 4)
            continue
        assert got.shape == (100, 4)
        got.iloc[0, 1] = 123.0
        assert df["b"].to_list()[0] == d["b"][0] and got["b"].to_list()[0] == 123.0
    clean = D(float_frame(50, 0.0))
    kept = clean.dropna()
    kept.iloc[3, 0] = -1.0
    assert clean["a"].to_list()[3] != -1.0 and kept["a"].to_list()[3] == -1.0


@pytest.mark.parametrize("how, shown", [("ANY", '"ANY"'), ("", '""'), ('a"b', '"a\\"b"')])
def test_dropna_invalid_how(how, shown):
    with pytest.raises(ValueError) as e:
        D({"a": [1.0]}).dropna(how)
    assert str(e.value) == f"dropna: invalid `how` {shown} (expected 'any' or 'all')"


def test_dropna_edges():
    empty = D({"a": [], "b": []}).dropna()
    assert empty.shape == (0, 2) and empty.columns == ["a", "b"]
    df = D({"close": [1.0, math.nan, 3.0]})
    df.alias("c", "close")
    got = df.dropna()
    assert cells(got) == {"close": [1.0, 3.0]} and got.index.tolist() == [0, 2]
    assert got["c"].to_list() == [1.0, 3.0]  # the alias map comes along
    win = D({"x": [math.nan, 1.0, math.nan, 2.0]}, window=2, max_lookback=2).dropna()
    assert cells(win) == {"x": [2.0]} and win.index.tolist() == [3] and win._physical_height == 1


# ---- where / mask ----

def test_where_and_mask_like_pandas():
    rng = np.random.default_rng(7)
    d = {k: rng.normal(size=50) for k in "abc"}
    d["a"][[3, 9]] = math.nan
    df, pdf = D(d), pd.DataFrame(d)
    pcond = pdf > 0
    cond = D({k: pcond[k].to_numpy() for k in "abc"})
    for other in (None, 0.0, -1):
        args = () if other is None else (other,)
        assert cells(df.where(cond, *args)) == pd_cells(pdf.where(pcond, *args))
        assert cells(df.mask(cond, *args)) == pd_cells(pdf.mask(pcond, *args))


def test_mask_replaces_what_where_keeps():
    df, _ = mixed()
    cond = df.isna()
    w, m = df.where(cond), df.mask(cond)
    assert cells(w) == {c: [None] * 5 for c in df.columns}
    assert cells(m) == cells(df)
    assert cells(D({"x": [1.0, 2.0]}).mask(D({"x": [True, False]}), 7.0)) == {"x": [7.0, 2.0]}


@pytest.mark.parametrize("other, want, dtype", [
    (None, [None, 2], "int64"),
    (math.nan, [None, 2], "int64"),
    (tn.NA, [None, 2], "int64"),
    (5, [5, 2], "int64"),
    (0.5, [0.5, 2], "float64"),
])
def test_where_fill_dtype(other, want, dtype):
    got = D({"i": [1, 2]}).where(D({"i": [False, True]}), other)
    assert cells(got) == {"i": want} and dtypes(got) == [dtype]


def test_where_reads_other_only_for_columns_it_changes():
    df = D({"f": [1.0, 2.0], "s": ["a", "b"]})
    got = df.where(D({"f": [True, False], "s": [True, True]}), -1.0)
    assert cells(got) == {"f": [1.0, -1.0], "s": ["a", "b"]}
    with pytest.raises(TypeError):
        df.where(D({"f": [True, True], "s": [True, False]}), -1.0)
    with pytest.raises(TypeError):
        df.where(D({"f": [True, False], "s": [True, True]}), "x")


def test_where_cond_columns_in_another_order_are_aligned_by_name():
    df = D({"a": [1.0, 2.0], "b": [3.0, 4.0]})
    got = df.where(D({"b": [False, True], "a": [True, False]}))
    assert cells(got) == {"a": [1.0, None], "b": [None, 4.0]} and got.columns == ["a", "b"]


@pytest.mark.parametrize("cond, exc, msg", [
    (D({"a": [True, True]}), ValueError, "where/mask: `cond` must have the same shape as the frame"),
    (D({"a": [True], "b": [True]}), ValueError, "where/mask: `cond` must have the same shape as the frame"),
    (D({"a": [True, True], "c": [True, True]}), ValueError,
     "where/mask: `cond` columns must match the frame's columns by name"),
    (D({"a": [True, True], "b": [True, True]}, index=[0, 1]), ValueError,
     "where/mask: `cond` index must equal the frame's index"),
    (D({"a": [True, True], "b": [1.0, 0.0]}), TypeError,
     "where/mask: `cond` must be a boolean frame, got a float64 column"),
    (D({"a": [True, None], "b": [True, True]}), ValueError,
     "boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False — fill or drop the NA "
     "before masking"),
])
def test_where_refuses_a_cond_that_does_not_fit(cond, exc, msg):
    df = D({"a": [1.0, 2.0], "b": [3.0, 4.0]})
    for method in (df.where, df.mask):
        with pytest.raises(exc) as e:
            method(cond)
        assert str(e.value) == msg


def test_where_cond_must_be_a_frame():
    with pytest.raises(TypeError, match="cond"):
        D({"a": [1.0]}).where([True])


def test_where_on_a_windowed_frame_reads_cond_whole():
    df = D({"x": [1.0, 2.0, 3.0, 4.0]}, window=2, max_lookback=1)
    cond = D({"x": [False, True]}, index=[2, 3])
    assert cells(df.where(cond)) == {"x": [None, 4.0]}
    # a windowed cond is read with its rows before the window
    wcond = D({"x": [True, False, True]}, index=[1, 2, 3], window=1, max_lookback=0)
    with pytest.raises(ValueError, match="same shape"):
        df.where(wcond)


def test_where_on_the_frame_itself_and_results_are_plain():
    df = D({"b": [True, False]}, window=5, max_lookback=1)
    df.alias("c", "b")
    got = df.where(df, False)
    assert cells(got) == {"b": [True, False]} and got._physical_height == 2
    assert "c" not in got  # no aliases


@pytest.mark.parametrize("seed", range(6))
def test_random_float_frames_like_pandas(seed):
    rng = np.random.default_rng(seed)
    rows = int(rng.integers(0, 40))
    d = {}
    for k in "abc":
        v = rng.normal(size=rows)
        v[rng.random(rows) < rng.choice([0.0, 0.3, 0.9])] = math.nan
        d[k] = v
    df, pdf = D(d), pd.DataFrame(d)
    pcond = pdf > 0
    cond = D({k: pcond[k].to_numpy() for k in d})
    pairs = [
        (df.isna(), pdf.isna()), (df.ffill(), pdf.ffill()), (df.bfill(), pdf.bfill()),
        (df.fillna(-1.0), pdf.fillna(-1.0)), (df.fillna(0.5, limit=3), pdf.fillna(0.5, limit=3)),
        (df.dropna(), pdf.dropna()), (df.dropna("all"), pdf.dropna(how="all")),
        (df.where(cond, 9.0), pdf.where(pcond, 9.0)), (df.mask(cond), pdf.mask(pcond)),
    ]
    for got, want in pairs:
        assert cells(got) == pd_cells(want)
        assert got.index.tolist() == want.index.tolist()
