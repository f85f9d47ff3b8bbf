"""copy, head, tail, rename, to_frame and reset_index against pandas.
Named differences: an unnamed series becomes the column "0" (pandas: the
integer 0); reset_index refuses to make two columns of one name (pandas
renames the index column to "level_0")."""
import numpy as np
import pytest

import tarvo_native as tn
from test_series_sets_oracle import DATA, DTYPES, NS, assert_same, both, cells, labels, series

INDEXES = {
    "range": None,
    "int": [50, 40, 30, 20, 10],
    "str": ["e", "d", "c", "b", "a"],
    "datetime": np.array([0, 1, 2, 3, 4], dtype="datetime64[h]").astype("datetime64[ns]"),
}


@pytest.mark.parametrize("kind", list(INDEXES))
@pytest.mark.parametrize("n", [None, 0, 2, 5, 7, -1, -4, -5, -10, 2**63 - 1, -2**63])
def test_head_and_tail_match_pandas(kind, n):
    s, p = both("int64", [1, None, 3, 4, 5], index=INDEXES[kind])
    args = () if n is None else (n,)
    assert_same(s.head(*args), p.head(*args))
    assert_same(s.tail(*args), p.tail(*args))
    assert s.head(*args).dtype == "int64"


@pytest.mark.parametrize("dtype", DTYPES)
def test_head_and_tail_of_every_dtype(dtype):
    s, p = both(dtype)
    for n in (3, -3):
        assert_same(s.head(n), p.head(n))
        assert_same(s.tail(n), p.tail(n))


def test_tail_of_a_range_index_gives_position_labels():
    s = series("float64", [1.0, 2.0, 3.0, 4.0, 5.0])
    assert s.tail(2).index.tolist() == [3, 4] and s.head(2).index.tolist() == [0, 1]


def test_head_keeps_the_zone():
    s = series("float64", [1.0, 2.0, 3.0, 4.0, 5.0], index=INDEXES["datetime"]).tz_localize("Asia/Tokyo")
    assert s.head(2).tz == "Asia/Tokyo" and s.tail(2).tz == "Asia/Tokyo"


@pytest.mark.parametrize("call, name", [
    (lambda s: s.head(1.0), "n"),
    (lambda s: s.tail("2"), "n"),
    (lambda s: s.rename(5), "name"),
    (lambda s: s.to_frame(b"x"), "name"),
    (lambda s: s.reset_index(drop=1), "drop"),
])
def test_argument_kinds(call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call(series("float64", [1.0]))


def test_n_beyond_int64_overflows():
    with pytest.raises(OverflowError):
        series("float64", [1.0]).head(2**63)


def test_head_accepts_an_integer_index_object():
    assert series("float64", [1.0, 2.0, 3.0]).head(np.int64(2)).to_list() == [1.0, 2.0]


def test_copy_is_independent_both_ways():
    s = series("float64", [1.0, 2.0, 3.0])
    c = s.copy()
    c[0] = 99.0
    assert s.to_list() == [1.0, 2.0, 3.0]
    s[1] = -1.0
    assert c.to_list() == [99.0, 2.0, 3.0]
    assert c.name == "s" and c.index.tolist() == s.index.tolist()


@pytest.mark.parametrize("args, want", [(("x",), "x"), ((), None), ((None,), None), (("",), "")])
def test_rename(args, want):
    s, p = both("str", index=list("abcdefghijk"))
    got = s.rename(*args)
    assert got.name == want and cells(got) == cells(p)
    assert labels(got.index) == labels(p.index)
    assert s.name == "s"


@pytest.mark.parametrize("dtype", DTYPES)
def test_to_frame_matches_pandas(dtype):
    s, p = both(dtype, index=list("abcdefghijk")[:len(DATA[dtype])])
    for args in ((), ("x",)):
        got, want = s.to_frame(*args), p.to_frame(*args)
        assert got.columns == [str(c) for c in want.columns]
        assert cells(got[got.columns[0]]) == cells(want[want.columns[0]])
        assert labels(got.index) == labels(want.index)


def test_to_frame_names_and_zone():
    index = np.array([1, 2], dtype="datetime64[D]").astype("datetime64[ns]")
    s = series("float64", [1.0, 2.0], index=index, name="close").tz_localize("UTC")
    df = s.to_frame()
    assert df.columns == ["close"] and df.tz == "UTC"
    assert labels(df.index) == labels(s.index)
    assert s.to_frame(None).columns == ["close"]
    assert s.rename(None).to_frame().columns == ["0"]  # pandas: the integer 0


@pytest.mark.parametrize("kind", list(INDEXES))
def test_reset_index_matches_pandas(kind):
    s, p = both("int64", [1, None, 3, 4, 5], index=INDEXES[kind])
    s, p = s.rename(None), p.rename(None)
    got, want = s.reset_index(), p.reset_index()
    assert got.columns == ["index", "0"] and list(want.columns) == ["index", 0]
    assert cells(got["index"]) == cells(want["index"]) and cells(got["0"]) == cells(want[0])
    assert labels(got.index) == [0, 1, 2, 3, 4]
    dropped = s.reset_index(drop=True)
    assert_same(dropped, p.reset_index(drop=True))


def test_reset_index_of_a_zoned_index_gives_the_instants():
    s = series("float64", [1.0, 2.0], index=INDEXES["datetime"][:2], name="px").tz_localize("Asia/Tokyo")
    df = s.reset_index()
    assert df.columns == ["index", "px"] and df.tz is None
    assert df["index"].dtype == "datetime64[ns]"
    assert cells(df["index"]) == [-9 * 3600 * NS, -8 * 3600 * NS]  # Tokyo midnight in UTC
    assert s.reset_index(drop=True).name == "px"


def test_reset_index_refuses_two_columns_of_one_name():
    # pandas names the index column "level_0" instead.
    s = series("float64", [1.0], name="index")
    with pytest.raises(ValueError) as e:
        s.reset_index()
    assert str(e.value) == 'reset_index would make two columns named "index"; rename the series or its index first'
    assert s.reset_index(drop=True).name == "index"
