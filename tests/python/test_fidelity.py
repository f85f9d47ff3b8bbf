"""Results against pandas where they had drifted: NumPy operands on the left of
a Series operator, statistics of constant series, the sign of a mean of
negative zeros, Timestamp ordering against a Series, offsets with seconds,
and the error each place gives for an instant outside the datetime64[ns]
range."""
import datetime as dt
import math
import operator

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
T = tn.Timestamp
NAN = math.nan


def series(values, name="s", index=None):
    return D({name: values}, index=index)[name]


def cells(s):
    """Values as floats (missing as NaN) for comparing with pandas."""
    out = []
    for v in s.to_list():
        out.append(NAN if v is None or v is tn.NA or v is pd.NA else float(v))
    return out


def same_floats(a, b):
    return len(a) == len(b) and all((math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(a, b))


# ---- NumPy operands on the left ------------------------------------------------------------

OPS = [operator.add, operator.sub, operator.mul, operator.truediv, operator.floordiv,
       operator.lt, operator.le, operator.gt, operator.ge, operator.eq, operator.ne]
LEFT = [np.int64(7), np.int32(-3), np.float64(1.5), np.float32(2.0), np.float64(NAN)]
SERIES = {
    "float": [2.0, 0.0, NAN, -1.5, 7.0],
    "int": [2, 0, -3, 7, 1],
}


@pytest.mark.parametrize("op", OPS, ids=lambda o: o.__name__)
@pytest.mark.parametrize("left", LEFT, ids=repr)
@pytest.mark.parametrize("kind", sorted(SERIES))
def test_numpy_scalar_on_the_left_hands_over_to_the_series(op, left, kind):
    values, index = SERIES[kind], [10, 11, 12, 13, 14]
    s = series(values, "x", index)
    got = op(left, s)
    # The Series' reflected operator decides, exactly as for the Python scalar.
    want = op(left.item(), s)
    assert type(got) is tn.Series and got.name == "x" and list(got.index) == index
    assert got.dtype == want.dtype and same_floats(cells(got), cells(want))
    # pandas: same values. (Dtypes differ where tarvo reads every integer scalar as int64.)
    p = op(left, pd.Series(values, index=index, dtype="float64" if kind == "float" else "int64"))
    with np.errstate(all="ignore"):
        assert same_floats(cells(got), [float(v) for v in p.to_list()])


def test_numpy_scalar_examples():
    s = series([2, 0], "x")
    got = np.int64(7) // s
    assert (got.dtype, got.to_list(), got.name) == ("float64", [3.0, math.inf], "x")
    got = np.int64(1) + series([1, None])
    assert got.dtype == "int64" and got.to_list() == [2, tn.NA]
    got = np.float64(1.5) < series([1.0, 2.0])
    assert type(got) is tn.Series and got.to_list() == [False, True]
    got = np.bool_(True) & series([True, False])
    assert type(got) is tn.Series and got.to_list() == [True, False]


def test_numpy_arrays_on_the_left_meet_the_reflected_operator():
    s = series([1.0, 2.0])
    # An array is no Series operand on either side (NumPy used to compute it itself).
    for left in (np.array([1.0, 2.0]), np.array([1, 2])):
        for op in (operator.add, operator.mul, operator.floordiv):
            with pytest.raises(TypeError, match="^unsupported operand for a Series operation$"):
                op(left, s)
            with pytest.raises(TypeError, match="^unsupported operand for a Series operation$"):
                op(s, left)
    # A 0-d array reads as a number, as it does on the right.
    got = np.array(2.0) * s
    assert type(got) is tn.Series and got.to_list() == (s * np.array(2.0)).to_list() == [2.0, 4.0]


def test_numpy_ufuncs_called_on_a_series_still_work():
    values = [1.0, NAN, 4.0]
    s = series(values)
    a = np.array(values)
    np.testing.assert_array_equal(np.isnan(s), np.isnan(a))
    np.testing.assert_array_equal(np.add(s, 1), np.add(a, 1))
    np.testing.assert_array_equal(np.sqrt(s), np.sqrt(a))
    np.testing.assert_array_equal(np.maximum(s, s), a)
    assert type(np.isnan(s)) is np.ndarray


def test_a_numpy_scalar_meets_a_frame_as_a_python_scalar():
    df = D({"a": [1.0, 2.0]})
    assert (np.float64(1.0) == df).equals(1.0 == df)


# ---- statistics of constant series ---------------------------------------------------------

CONSTANTS = [0.1, 1 / 3, -7.3, 123456.789, 1e-300, 2.5e300, 0.0, -0.0]


@pytest.mark.parametrize("c", CONSTANTS)
@pytest.mark.parametrize("n", [5, 7, 9, 100, 1000])
def test_a_constant_series_has_no_spread(c, n):
    # pandas leaves the rounding residue of the mean (0.1 * 3 gives skew -2.449, var 2e-34);
    # here every present value equal gives exact zeros and a correlation of NaN.
    values = [c] * n
    values[1] = NAN
    s = series(values)
    for name in ("var", "std", "sem", "skew", "kurt"):
        got = getattr(s, name)()
        assert got == 0.0, (name, got)
    other = series([float(i) for i in range(n)])
    assert math.isnan(s.corr(other)) and math.isnan(other.corr(s))
    df = D({"c": values, "x": [float(i * i) for i in range(n)]})
    for name in ("var", "std", "sem", "skew", "kurt"):
        assert getattr(df, name)().to_list()[0] == 0.0, name
    corr = df.corr()
    assert math.isnan(corr["c"].to_list()[1]) and math.isnan(corr["x"].to_list()[0])
    dense = D({"c": [c] * n, "x": [float(i * i) for i in range(n)]}).corr()
    assert math.isnan(dense["c"].to_list()[0]) and math.isnan(dense["x"].to_list()[0])
    assert dense["x"].to_list()[1] == 1.0


def test_small_constant_series():
    assert (series([0.1] * 3).skew(), series([0.1] * 3).var(), series([0.1] * 2).std()) == (0.0, 0.0, 0.0)
    assert math.isnan(series([0.1] * 3).kurt())  # fewer than 4 values
    assert math.isnan(series([0.1]).var())
    assert math.isnan(series([0.1, 0.1]).corr(series([1.0, 2.0])))


def test_random_constant_series_give_exact_zeros():
    rng = np.random.default_rng(41)
    for c, n in zip(rng.normal(0, 10.0 ** rng.integers(-5, 6, 2000)), rng.integers(3, 40, 2000)):
        s = series([float(c)] * int(n))
        assert (s.skew(), s.var()) == (0.0, 0.0), (c, n)


@pytest.mark.parametrize("values", [[0.1, 0.1, 0.2], [1.0, 2.0, 4.0, 8.0], [1e6, 1e6 + 1, 1e6, 1e6 + 3],
                                    [math.inf] * 4, [math.inf, 1.0, 2.0, 3.0], [5.0, NAN, 5.0, 6.0, 5.0]])
def test_other_series_keep_their_statistics(values):
    s, p = series(values), pd.Series(values)
    for name in ("var", "std", "sem", "skew", "kurt"):
        with np.errstate(all="ignore"):
            got, want = getattr(s, name)(), getattr(p, name)()
        assert (math.isnan(got) and math.isnan(want)) or got == pytest.approx(want, rel=1e-12), name


# ---- the mean of negative zeros ------------------------------------------------------------

@pytest.mark.parametrize("n", [1, 2, 7, 8, 9, 130, 300])
def test_a_mean_of_negative_zeros_is_negative_zero(n):
    # The mean's sum starts from -0.0; pandas (NumPy) gives +0.0 here.
    values = [-0.0] * n
    for v in (values, values + [NAN]):
        got = series(v).mean()
        assert got == 0.0 and math.copysign(1.0, got) == -1.0
        assert math.copysign(1.0, D({"z": v}).mean().to_list()[0]) == -1.0
    # The sum starts from +0.0, as in pandas.
    assert math.copysign(1.0, series(values).sum()) == 1.0
    assert math.copysign(1.0, series(values + [0.0]).mean()) == 1.0


# ---- Timestamp ordering against a Series ---------------------------------------------------

@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge, operator.eq, operator.ne],
                         ids=lambda o: o.__name__)
@pytest.mark.parametrize("tz", [None, "America/New_York"])
def test_timestamp_on_the_left_of_a_datetime_series(op, tz):
    stamps = pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03", None])
    s = D({"t": stamps}, index=[4, 5, 6, 7])["t"]
    ts, pts = T("2024-01-02", tz), pd.Timestamp("2024-01-02", tz=tz)
    got = op(ts, s)
    assert type(got) is tn.Series and got.name == "t" and list(got.index) == [4, 5, 6, 7]
    # pandas refuses to order an aware stamp against naive values; the instants compare here.
    want = op(pd.Timestamp(pts.value), pd.Series(stamps))
    assert got.to_list() == want.to_list()


# ---- offsets with seconds ------------------------------------------------------------------

@pytest.mark.parametrize("text, tz", [
    ("1862-03-18 18:18:55", "Europe/Paris"), ("1880-06-01 12:00", "America/New_York"),
    ("1900-01-01", "Asia/Kolkata"), ("1930-07-01 08:00", "Europe/Amsterdam"), ("2021-01-04 09:30", "Asia/Tokyo"),
])
def test_isoformat_writes_the_seconds_of_an_offset(text, tz):
    t = T(text, tz)
    iso = t.isoformat()
    assert iso == pd.Timestamp(text, tz=tz).isoformat()
    # It reads back to the same instant, here and in Python.
    assert T(iso).value == t.value
    assert dt.datetime.fromisoformat(iso).timestamp() == t.value / 1e9


def test_fixed_offsets_with_seconds_are_read():
    assert T("2021-01-01T00:00:00+00:09:21").value == T("2021-01-01").value - 561 * 10**9
    assert tn.to_datetime(["2021-01-01 00:00:00 -01:00:30"], format="%Y-%m-%d %H:%M:%S %z").to_list() == [
        pd.Timestamp("2021-01-01 01:00:30")]


# ---- instants outside the datetime64[ns] range -----------------------------------------------

def dt_frame():
    return D({"a": [1.0, 2.0], "t": pd.to_datetime(["2021-01-01", "2021-01-02"])},
             index=pd.to_datetime(["2021-01-01", "2021-01-02"]))


LABEL = 'invalid datetime label "{}"'
ITEM = '"{}" is not a valid timestamp; a missing instant is tarvo.NA'


@pytest.mark.parametrize("text", ["2300-01-01", "1500-06-01 12:00", "2262-04-11 23:47:16.854775808",
                                  "3000-01-01T00:00:00+01:00"])
@pytest.mark.parametrize("place", [
    lambda t: T(t),
    lambda t: T(t, "America/New_York"),
    lambda t: dt_frame().loc[t],
    lambda t: dt_frame().loc[t:],
    lambda t: dt_frame().at[t, "a"],
    lambda t: dt_frame()["a"].loc[t],
    lambda t: T(0) < t,
    lambda t: t >= T(0),
    lambda t: dt_frame()["t"] < t,
], ids=["Timestamp", "Timestamp-tz", "loc", "loc-slice", "at", "series-loc", "ts-lt", "ts-ge", "series-cmp"])
def test_label_outside_the_range(place, text):
    with pytest.raises(KeyError) as e:
        place(text)
    assert e.value.args[0] == LABEL.format(text)


@pytest.mark.parametrize("value, iso", [
    (dt.date(2300, 1, 1), "2300-01-01"), (dt.datetime(1500, 6, 1, 12), "1500-06-01T12:00:00"),
    (dt.datetime(2262, 4, 12, tzinfo=dt.timezone.utc), "2262-04-12T00:00:00+00:00"),
])
def test_date_items_outside_the_range(value, iso):
    msg = ITEM.format(iso)
    for make in (lambda: D({"t": [dt.datetime(2021, 1, 1), value]}), lambda: T(value),
                 lambda: dt_frame().at[value, "a"]):
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value) == msg


@pytest.mark.parametrize("text", ["2300-01-01", "1500-06-01", "1677-09-21 00:12:43.145224192"])
def test_to_datetime_text_outside_the_range(text):
    with pytest.raises(ValueError) as e:
        tn.to_datetime(["2021-01-01", text])
    assert str(e.value) == f'could not parse datetime "{text}"'


def test_coarse_numpy_values_keep_their_own_message():
    for make in (lambda: T(np.datetime64("2500-01-01")), lambda: D({"t": [np.datetime64("2500-01-01")]}),
                 lambda: tn.to_datetime(np.array(["2500-01-01"], "datetime64[D]"))):
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value) == '"2500-01-01" is outside the datetime64[ns] range'


# ---- specified behaviour kept ----------------------------------------------------------------

@pytest.mark.parametrize("delta", [dt.timedelta(hours=1), pd.Timedelta(1, "ns")])
def test_timestamp_and_a_timedelta(delta):
    # pandas adds these; a duration here is an integer or a NumPy timedelta64, read through astype.
    for op in (operator.add, operator.sub):
        with pytest.raises(AttributeError, match="astype"):
            op(T(0), delta)
    assert (T(0) + np.timedelta64(1, "h")).value == 3600 * 10**9
