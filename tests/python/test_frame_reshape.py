"""head, tail, drop, rename, astype, set_index, reset_index and sort_index
against pandas: the rows and columns kept, the index, which results keep
cached directive records (a later read equals exec), the stale guard and
that the receiver never changes."""
import math

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = math.nan
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")


def table(df):
    """A tarvo frame as a pandas frame of its columns and index labels."""
    return pd.DataFrame({c: df[c].to_numpy() for c in df.columns}, index=list(df.index))


def ten():
    x = np.arange(10.0) * 1.5
    return D({"x": x, "k": np.arange(10) * 3, "s": [f"t{i}" for i in range(10)]}), \
        pd.DataFrame({"x": x, "k": np.arange(10) * 3, "s": [f"t{i}" for i in range(10)]})


@pytest.mark.parametrize("method,n", [
    ("head", 3), ("head", -3), ("head", -20), ("head", 20), ("head", 0), ("head", -(2**63)),
    ("tail", 3), ("tail", -3), ("tail", 0), ("tail", 20), ("tail", -20), ("tail", -(2**63)),
])
def test_head_tail_slice_like_pandas(method, n):
    df, pdf = ten()
    got = getattr(df, method)(n)
    want = getattr(pdf, method)(n)
    assert list(got.index) == list(want.index)
    assert got["x"].to_numpy().tolist() == want["x"].tolist()
    assert got["s"].to_numpy().tolist() == want["s"].tolist()


def test_head_tail_default_and_window():
    df, _ = ten()
    assert list(df.head().index) == [0, 1, 2, 3, 4] and list(df.tail().index) == [5, 6, 7, 8, 9]
    w = D({"x": np.arange(6.0)}, window=4, max_lookback=1)
    got = w.head(2)
    assert got["x"].to_numpy().tolist() == [2.0, 3.0]
    assert got._physical_height == 2 and len(got) == 2
    assert w.tail(10)["x"].to_numpy().tolist() == [2.0, 3.0, 4.0, 5.0]


def test_head_keeps_directive_records_and_sort_index_drops_them(hostext):
    close = np.arange(1.0, 13.0)
    df = hostext.frame_class()({"close": close})
    df["ma:3"]
    head = df.head(8)
    assert "ma:3" in hostext.records(head)
    head.append({"close": 100.0})
    np.testing.assert_array_equal(head["ma:3"].to_numpy(), np.asarray(head.exec("ma:3")))
    assert head["ma:3"].to_numpy()[-1] == pytest.approx((7.0 + 8.0 + 100.0) / 3)
    for plain in (df.sort_index(), df.drop([0]), df.rename({"close": "c"}), df.astype({"close": "float32"}),
                  df.reset_index(), df.sort_index(ascending=False)):
        assert hostext.records(plain) == {}
    # the receiver keeps its record
    assert "ma:3" in hostext.records(df)


def test_drop_columns():
    df, pdf = ten()
    assert df.drop(["k"], axis=1).columns == ["x", "s"]
    assert df.drop(("k", "s"), axis=1).columns == ["x"]
    with pytest.raises(KeyError) as e:
        df.drop(["x", "vol"], axis=1)
    assert e.value.args[0] == '["vol"] not found in axis'
    assert df.drop(["vol"], axis=1, errors="ignore").columns == ["x", "k", "s"]
    with pytest.raises(TypeError):
        df.drop("x", axis=1)  # a str is no list of labels
    with pytest.raises(TypeError):
        df.drop([1], axis=1, errors="ignore")
    assert df.drop(["k"], axis=1).columns == list(pdf.drop(columns=["k"]).columns)


@pytest.mark.parametrize("axis", [0, 2, -1])
def test_drop_rows(axis):
    df = D({"a": [1.0, 2.0, 3.0]})
    got = df.drop([1], axis=axis)
    assert list(got.index) == [0, 2] and got["a"].to_numpy().tolist() == [1.0, 3.0]
    with pytest.raises(KeyError, match="label not found in axis"):
        df.drop([5], axis=axis)
    assert df.drop([5, 1], axis=axis, errors="ignore")["a"].to_numpy().tolist() == [1.0, 3.0]


def test_drop_rows_by_label_kind():
    idx = np.array(["2024-01-01", "2024-01-02", "2024-01-02", "2024-01-03"], dtype="datetime64[ns]")
    df = D({"a": [1.0, 2.0, 3.0, 4.0]}, index=idx)
    pdf = pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0]}, index=idx)
    got = df.drop(["2024-01-02"])
    want = pdf.drop([pd.Timestamp("2024-01-02")])
    assert got["a"].to_numpy().tolist() == want["a"].tolist()  # duplicates of a label all go
    s = D({"a": [1, 2, 3]}, index=["p", "q", "r"])
    assert list(s.drop(["q"]).index) == ["p", "r"]
    with pytest.raises(KeyError):
        s.drop(["z"])


def test_drop_errors_text_is_checked_after_the_guard(hostext):
    df = D({"a": [1.0]})
    with pytest.raises(ValueError, match="^drop: errors must be 'raise' or 'ignore', got \"strict\"$"):
        df.drop(["a"], axis=1, errors="strict")


@pytest.mark.parametrize("mapping,want", [
    ({"a": "x"}, ["x", "b"]),
    ({"a": "b", "b": "a"}, ["b", "a"]),
    ({"zz": "q"}, ["a", "b"]),
])
def test_rename(mapping, want):
    df = D({"a": [1.0, 2.0], "b": [3, 4]})
    got = df.rename(mapping)
    assert got.columns == want
    assert got.columns == list(pd.DataFrame({"a": [1.0, 2.0], "b": [3, 4]}).rename(columns=mapping).columns)
    assert got[want[0]].to_numpy().tolist() == [1.0, 2.0]
    assert df.columns == ["a", "b"]


def test_rename_refuses_duplicates_and_non_text():
    df = D({"a": [1.0], "b": [2.0]})
    with pytest.raises(ValueError, match='^rename would produce duplicate column "b"$'):
        df.rename({"a": "b"})
    with pytest.raises(TypeError):
        df.rename({"a": 1})
    with pytest.raises(TypeError):
        df.rename(["a"])


def test_astype_casts_and_epochs():
    df = D({"i": np.array([1, 2, 3], dtype="int64"), "f": [1.5, 2.5, NAN], "j": np.array([1, 2, 3], dtype="int32")})
    got = df.astype({"i": "float64", "f": "float32"})
    assert got.dtypes == {"i": "float64", "f": "float32", "j": "int32"}
    secs = df.astype({"i": "datetime64[s]"})
    assert secs.dtypes["i"] == "datetime64[ns]"
    assert secs["i"].to_numpy().astype("int64").tolist() == pd.to_datetime([1, 2, 3], unit="s").as_unit("ns").asi8.tolist()
    with pytest.raises(TypeError):
        df.astype({"j": "datetime64[s]"})
    with pytest.raises(ValueError):
        df.astype({"i": "object"})
    with pytest.raises(KeyError, match='column "zz" not found'):
        df.astype({"zz": "float64"})
    # a failure anywhere leaves no result and the receiver as it was
    with pytest.raises(TypeError):
        df.astype({"i": "float32", "j": "datetime64[s]"})
    assert df.dtypes == {"i": "int64", "f": "float64", "j": "int32"}


def test_astype_to_datetime_starts_afresh_only_what_reads_the_column(hostext):
    df = hostext.frame_class()({"t": np.arange(1, 13, dtype="int64"), "close": np.arange(1.0, 13.0)})
    df["ma:3@t"], df["ma:3"]
    got = df.astype({"t": "datetime64[s]"})
    assert hostext.records(got) == {"ma:3@t": (0, False), "ma:3": (12, True)}
    with pytest.raises(ValueError, match="must be a numeric column"):
        got["ma:3@t"]  # as a first read over the converted column is
    assert hostext.records(df) == {"ma:3@t": (12, True), "ma:3": (12, True)}


# The directives that read the converted column however they reach it: by
# its name, an alias, an alias of an alias, or the default column of a
# command (a bare one included) through an alias of "close". Each (aliases
# made in order, directives read, column converted, those that start afresh).
ASTYPE_READERS = [
    ([], ["ma:3@t", "ma:3"], "t", ["ma:3@t"]),
    ([("tt", "t")], ["ma:3@tt", "ma:3@t", "ma:3"], "t", ["ma:3@tt", "ma:3@t"]),
    ([("tt", "t")], ["ma:3@tt", "ma:3@t", "ma:3"], "tt", ["ma:3@tt", "ma:3@t"]),
    ([("tt", "t"), ("t3", "tt")], ["ma:3@t3", "ma:3@px"], "t", ["ma:3@t3"]),
    ([("tt", "t"), ("t3", "tt")], ["ma:3@t", "ma:3@px"], "t3", ["ma:3@t"]),
    ([("close", "t")], ["ma:3", "ma:3@px", "obv"], "t", ["ma:3", "obv"]),
    ([("close", "t")], ["ma:3@obv", "ma:2@((ma:3)+1)", "ma:3@volume"], "t", ["ma:3@obv", "ma:2@((ma:3)+1)"]),
    ([("close", "t"), ("c2", "close")], ["ma:3@c2", "rsi:3@volume"], "close", ["ma:3@c2"]),
]


@pytest.mark.parametrize("aliases, keys, column, afresh", ASTYPE_READERS)
def test_astype_to_datetime_starts_afresh_every_reader_of_the_column(hostext, aliases, keys, column, afresh):
    n = 12
    cols = {"t": np.arange(1, n + 1, dtype="int64"), "px": np.arange(1.0, n + 1), "volume": np.full(n, 5.0)}
    if "close" not in dict(aliases):
        cols["close"] = np.arange(2.0, n + 2)
    df = hostext.frame_class()(cols)
    for name, source in aliases:
        df.alias(name, source)
    for key in keys:
        df[key]
    got = df.astype({column: "datetime64[s]"})
    assert hostext.records(got) == {key: (0, False) if key in afresh else (n, True) for key in keys}
    for key in afresh:
        with pytest.raises(ValueError, match="must be a numeric column"):
            got[key]  # never the values over the integers


def test_astype_text_to_datetime_is_utc():
    df = D({"t": ["2024-01-01T00:00:00", "2024-01-02T12:00:00+01:00"]})
    got = df.astype({"t": "datetime64[ns]"})
    assert got["t"].to_numpy().astype("int64").tolist() == pd.to_datetime(
        ["2024-01-01T00:00:00Z", "2024-01-02T11:00:00Z"]).as_unit("ns").asi8.tolist()


def test_set_index_and_reset_index_against_pandas():
    t = np.array(["2024-01-01", "2024-01-02"], dtype="datetime64[ns]")
    df = D({"t": t, "a": [1.0, 2.0], "k": [5, 6], "s": ["u", "v"]})
    got = df.set_index("t")
    assert got.columns == ["a", "k", "s"] and list(got.index) == list(pd.DatetimeIndex(t))
    back = got.reset_index()
    assert back.columns == ["t", "a", "k", "s"] and list(back.index) == [0, 1]
    assert back["t"].to_numpy().astype("int64").tolist() == t.astype("int64").tolist()
    assert list(df.set_index("k").index) == [5, 6] and list(df.set_index("s").index) == ["u", "v"]
    with pytest.raises(TypeError):
        df.set_index("a")
    with pytest.raises(KeyError, match='column "zz" not found'):
        df.set_index("zz")
    with pytest.raises(TypeError):
        df.set_index(["k"])


def test_reset_index_names_and_drop():
    df = D({"a": [1.0, 2.0]}, index=[7, 3])
    got = df.reset_index()
    assert got.columns == ["index", "a"] and got["index"].to_numpy().tolist() == [7, 3]
    assert list(got.index) == [0, 1]
    assert df.reset_index(drop=True).columns == ["a"] and list(df.reset_index(drop=True).index) == [0, 1]
    with pytest.raises(ValueError, match='^reset_index: column name "index" already exists \\(would duplicate\\)$'):
        got.reset_index()
    assert list(df.reset_index(drop=np.bool_(True)).index) == [0, 1]


@pytest.mark.parametrize("labels", [
    [3, 1, 2, -7, 0, 5],
    ["b", "a", "c", "ab", ""],
    np.array([30, 10, 20, 10, 30], dtype="datetime64[ns]"),  # only a datetime index may repeat labels
    np.random.default_rng(2).integers(0, 50, 3000).astype("datetime64[ns]"),
    list(np.random.default_rng(2).permutation(5000) - 2500),  # long enough for the radix passes
])
@pytest.mark.parametrize("ascending", [True, False])
def test_sort_index_is_stable_like_pandas(labels, ascending):
    n = len(labels)
    df = D({"pos": np.arange(n)}, index=labels)
    want = pd.DataFrame({"pos": np.arange(n)}, index=labels).sort_index(ascending=ascending, kind="stable")
    got = df.sort_index(ascending=ascending)
    assert got["pos"].to_numpy().tolist() == want["pos"].tolist()
    assert list(got.index) == list(want.index)


def test_sort_index_puts_nat_last_both_ways():
    idx = np.array([20, "NaT", 10, "NaT"], dtype="datetime64[ns]")
    df = D({"pos": [0, 1, 2, 3]}, index=idx)
    assert df.sort_index()["pos"].to_numpy().tolist() == [2, 0, 1, 3]
    assert df.sort_index(ascending=False)["pos"].to_numpy().tolist() == [0, 2, 1, 3]


def test_sort_index_of_a_windowed_frame():
    df = D({"x": [5.0, 4.0, 3.0, 2.0, 1.0]}, index=[5, 1, 4, 2, 3], window=3, max_lookback=1)
    got = df.sort_index()
    assert list(got.index) == [2, 3, 4] and got["x"].to_numpy().tolist() == [2.0, 1.0, 3.0]


GUARDED = [
    lambda df: df.head(1), lambda df: df.tail(1), lambda df: df.drop(["close"], axis=1),
    lambda df: df.drop(["close"], axis=1, errors="strict"), lambda df: df.rename({"close": "c"}),
    lambda df: df.astype({"close": "float32"}), lambda df: df.set_index("close"), lambda df: df.reset_index(),
    lambda df: df.sort_index(),
]


@pytest.mark.parametrize("read", GUARDED)
def test_stale_frame_is_refused_and_unchanged(hostext, read):
    df = hostext.frame_class()({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.0]})
    hostext.mark_stale(df, "ma")
    with pytest.raises(ValueError) as e:
        read(df)
    assert str(e.value) == STALE
    assert df.columns == ["close", "ma"] and df.get_column("close").to_list() == [1.0, 2.0, 3.0]


def test_docstrings_carry_the_signatures():
    for name, sig in [("head", "head($self, n=5)"), ("tail", "tail($self, n=5)"),
                      ("drop", "drop($self, labels, axis=0, errors=\"raise\")"), ("rename", "rename($self, columns)"),
                      ("astype", "astype($self, dtypes)"), ("set_index", "set_index($self, keys)"),
                      ("reset_index", "reset_index($self, drop=False)"),
                      ("sort_index", "sort_index($self, ascending=True)")]:
        assert getattr(D, name).__text_signature__ == sig[len(name):], name
