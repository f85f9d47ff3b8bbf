"""DataFrame.to_csv: the text of every dtype, quoting, separators, missing
cells, float formats, column selection, windowed and stale frames, the file
it writes and its errors; and the round trip through read_csv (and pandas)."""
import math
import os

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or positional "
         "read")


def frame(**cols):
    return tn.DataFrame({k: (np.asarray(v) if not isinstance(v, tuple) else v) for k, v in cols.items()})


def small():
    return frame(a=np.array([1, 2]), b=np.array([0.5, np.nan]))


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({}, ",a,b\n0,1,0.5\n1,2,\n"),
        ({"index": False, "na_rep": "NA"}, "a,b\n1,0.5\n2,NA\n"),
        ({"header": False}, "0,1,0.5\n1,2,\n"),
        ({"index": False, "columns": []}, "\n\n\n"),
        ({"columns": ["b", "a", "b"]}, ",b,a,b\n0,0.5,1,0.5\n1,,2,\n"),
        ({"sep": ";"}, ";a;b\n0;1;0.5\n1;2;\n"),
        ({"sep": "::"}, "::a::b\n0::1::0.5\n1::2::\n"),
        # With the point as separator the float cells hold it.
        ({"sep": ".", "index": False}, 'a.b\n1."0.5"\n2.\n'),
        # An empty separator is in every text: every field is quoted.
        ({"sep": ""}, '"""a""b"\n"0""1""0.5"\n"1""2"""\n'),
        ({"float_format": "%.3f", "index": False}, "a,b\n1,0.500\n2,\n"),
        ({"na_rep": "a,b", "index": False}, 'a,b\n1,0.5\n2,"a,b"\n'),
    ],
)
def test_layout(kwargs, text):
    assert small().to_csv(**kwargs) == text


@pytest.mark.parametrize(
    "value, text",
    [(1e16, "1e16"), (125.5, "125.5"), (3.0, "3.0"), (1e-4, "0.0001"), (1e-5, "1e-5"), (-0.0, "-0.0"),
     (0.1, "0.1"), (-2.5e20, "-2.5e20"), (math.inf, "inf"), (-math.inf, "-inf"), (123456789.125, "123456789.125"),
     (1.5e-5, "1.5e-5"), (9999999999999998.0, "9999999999999998.0")],
)
def test_float_cells(value, text):
    assert frame(x=np.array([value])).to_csv(index=False) == f"x\n{text}\n"


def test_float32_cells_use_their_own_digits():
    df = frame(x=np.array([0.1, 1e-5, 3.0], dtype=np.float32))
    assert df.to_csv(index=False) == "x\n0.1\n1e-5\n3.0\n"
    # A float format reads the value widened to a double.
    assert df.to_csv(index=False, float_format="%.10f").splitlines()[1] == "0.1000000015"


@pytest.mark.parametrize(
    "fmt, text",
    [("%.2f", "1234.57"), ("%f", "1234.567800"), ("%.0f", "1235"), ("%e", "1.2345678e3"), ("%.2e", "1.23e3"),
     ("%g", "1234.5678"), ("%.1g", "1234.6"), ("%.+2f", "1234.57")],
)
def test_float_format(fmt, text):
    assert frame(x=np.array([1234.5678])).to_csv(index=False, float_format=fmt) == f"x\n{text}\n"


def test_other_dtypes():
    df = frame(i=np.array([-5, 7]), j=np.array([1, -2], dtype=np.int32), b=np.array([True, False]),
               s=["x", "y z"], t=np.array(["2024-01-02T09:30:00", "2024-01-02T09:30:00.5"], dtype="datetime64[ns]"))
    assert df.to_csv(index=False) == ("i,j,b,s,t\n-5,1,True,x,2024-01-02 09:30:00\n"
                                      "7,-2,False,y z,2024-01-02 09:30:00.500\n")
    # Integers and bools never take the float format.
    assert df.to_csv(index=False, float_format="%.2f", columns=["i", "b"]) == "i,b\n-5,True\n7,False\n"


def test_missing_cells_of_every_dtype():
    df = frame(i=([1, 0], [False, True], "int64"), b=([True, False], [True, False], "bool"),
               s=(["x", "?"], [False, True], "str"), t=np.array(["2024-01-02", "NaT"], dtype="datetime64[ns]"),
               f=np.array([np.nan, 1.0], dtype=np.float32))
    assert df.to_csv(index=False, na_rep="-") == "i,b,s,t,f\n1,-,x,2024-01-02 00:00:00,-\n-,False,-,-,1.0\n"


@pytest.mark.parametrize(
    "cell, field",
    [("a,b", '"a,b"'), ('say "hi"', '"say ""hi"""'), ("two\nlines", '"two\nlines"'), ("cr\r", '"cr\r"'),
     ("   ", "   "), ("", ""), ("plain", "plain"), ("zürich", "zürich")],
)
def test_text_quoting(cell, field):
    assert frame(s=[cell]).to_csv(index=False) == f"s\n{field}\n"


def test_names_and_labels_are_quoted_like_cells():
    # The index name and labels are quoted too, so that the file reads back.
    df = frame(k=["x,1", 'q"'], v=np.array([1, 2])).copy()
    indexed = tn.read_csv(_write(df.to_csv(index=False)), index_col="k")
    assert indexed.to_csv() == 'k,v\n"x,1",1\n"q""",2\n'
    named = tn.read_csv(_write('"a,b",v\nx,1\n'), index_col=0)
    assert named.to_csv() == '"a,b",v\nx,1\n'


_files = []


def _write(text, name=None):
    import tempfile
    fd, path = tempfile.mkstemp(suffix=".csv")
    with os.fdopen(fd, "w", newline="") as f:
        f.write(text)
    _files.append(path)
    return path


@pytest.fixture(autouse=True, scope="module")
def _cleanup():
    yield
    for p in _files:
        if os.path.exists(p):
            os.remove(p)


def test_datetime_index_labels(tmp_path):
    path = tmp_path / "t.csv"
    path.write_text("ts,v\n2024-01-02 09:30:00,1\nNA,2\n2024-01-02 09:30:00.000001,3\n")
    df = tn.read_csv(str(path), index_col="ts", tz="UTC")
    # A NaT label is written as na_rep (as a missing cell is), so the file reads back.
    assert df.to_csv(na_rep="NA") == "ts,v\n2024-01-02 09:30:00,1\nNA,2\n2024-01-02 09:30:00.000001,3\n"
    back = tn.read_csv(_write(df.to_csv()), index_col="ts", tz="UTC")
    assert back.index.astype("int64").tolist() == df.index.astype("int64").tolist()


@pytest.mark.parametrize("tz", ["America/New_York", "Europe/Paris", "+05:30", "Australia/Lord_Howe"])
def test_zoned_index_reads_back_through_both_clock_changes(tz):
    # Every 10 minutes over the weeks the clocks change in 2024.
    instants = np.concatenate([
        np.arange(np.datetime64("2024-03-09T00:00"), np.datetime64("2024-04-08T00:00"), np.timedelta64(10, "m")),
        np.arange(np.datetime64("2024-10-04T00:00"), np.datetime64("2024-11-06T00:00"), np.timedelta64(10, "m")),
    ]).astype("datetime64[ns]")
    utc = tn.read_csv(_write(frame(t=instants, v=np.arange(len(instants))).to_csv(index=False)), index_col="t",
                      tz="UTC")
    zoned = utc._set_index_tz(tz)
    text = zoned.to_csv()
    back = tn.read_csv(_write(text), index_col="t", tz=tz)
    assert back.index.astype("int64").tolist() == instants.astype("int64").tolist()
    assert back.tz == zoned.tz
    # The labels are the zone's wall clocks, as pandas shows them; only a
    # wall clock the zone shows twice (clocks going back) carries its
    # offset, which pandas also writes.
    wall = pd.DatetimeIndex(instants).tz_localize("UTC").tz_convert(pd.Timestamp(0, tz=tz).tz)
    folds = 0
    for line, stamp in zip(text.splitlines()[1:], wall):
        label = line.split(",")[0]
        assert label[:19] == stamp.strftime("%Y-%m-%d %H:%M:%S")
        if len(label) > 19:
            folds += 1
            assert label[19:] == stamp.isoformat()[19:]
    # Both passes through the repeated hour (half an hour on Lord Howe).
    assert folds == {"+05:30": 0, "Australia/Lord_Howe": 6}.get(tz, 12)


def test_windowed_frame_writes_its_visible_rows():
    df = tn.DataFrame({"x": np.arange(20.0)}, window=10, max_lookback=0)
    lines = df.to_csv().splitlines()
    assert len(lines) == 11
    assert [line.split(",")[0] for line in lines[1:]] == [str(i) for i in range(10, 20)]


def test_stale_frame_is_refused_first(hostext, tmp_path):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0], "ma": [1.0, 1.5]})
    hostext.mark_stale(df, "ma")
    target = tmp_path / "never.csv"
    with pytest.raises(ValueError) as e:
        df.to_csv(str(target), float_format="bad", columns=["nope"])
    assert str(e.value) == STALE
    assert not target.exists()
    # Argument types come before the guard.
    with pytest.raises(TypeError, match="sep"):
        df.to_csv(sep=None)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"float_format": "%d"}, ValueError, '^unsupported float_format "%d"$'),
        ({"float_format": "%.65536f"}, ValueError, "unsupported float_format"),
        ({"float_format": "{:.2f}", "columns": ["nope"]}, ValueError, "unsupported float_format"),
        ({"columns": ["a", "nope", "zip"]}, KeyError, 'column "nope" not found'),
    ],
)
def test_checks_in_order_and_nothing_written(tmp_path, kwargs, exc, message):
    target = tmp_path / "never.csv"
    with pytest.raises(exc, match=message):
        small().to_csv(str(target), **kwargs)
    assert not target.exists()


@pytest.mark.parametrize(
    "kwargs, param",
    [({"sep": None}, "sep"), ({"index": None}, "index"), ({"header": None}, "header"), ({"na_rep": None}, "na_rep"),
     ({"columns": "a"}, "columns"), ({"float_format": 1}, "float_format"), ({"path": 1}, "path"),
     ({"path": b"x.csv"}, "path"), ({"index": 1}, "index")],
)
def test_argument_types(kwargs, param):
    with pytest.raises(TypeError, match=param):
        small().to_csv(**kwargs)


def test_file_output(tmp_path):
    import pathlib
    path = tmp_path / "out.csv"
    path.write_text("old content that is longer than the new one\n" * 10)
    assert small().to_csv(str(path)) is None
    assert path.read_text() == ",a,b\n0,1,0.5\n1,2,\n"
    assert small().to_csv(pathlib.Path(path), index=False) is None
    assert path.read_bytes() == b"a,b\n1,0.5\n2,\n"
    mode = os.stat(path).st_mode & 0o777
    umask = os.umask(0)
    os.umask(umask)
    assert mode == 0o666 & ~umask


@pytest.mark.parametrize(
    "path, message",
    [("/nonexistent-dir/x.csv", r"^No such file or directory \(os error 2\)$"),
     ("a\0b.csv", "^file name contained an unexpected NUL byte$")],
)
def test_file_errors(path, message):
    with pytest.raises(ValueError, match=message):
        small().to_csv(path)


def test_directory_as_path(tmp_path):
    with pytest.raises(ValueError, match=r"Is a directory \(os error 21\)"):
        small().to_csv(str(tmp_path))


# ---- round trips -------------------------------------------------------------

def cells(df):
    def norm(v):
        if v is tn.NA or (isinstance(v, float) and math.isnan(v)):
            return None
        return v
    return {c: [norm(v) for v in df[c].to_list()] for c in df.columns}


ROUND_TRIP = {
    "float64": (np.array([1.5, np.nan, -0.0, 1e300, 5e-324, math.inf, 0.1 + 0.2]), "float64"),
    "int64": (np.array([np.iinfo(np.int64).min, 0, np.iinfo(np.int64).max]), "int64"),
    "int64_missing": (([1, 0, 3], [False, True, False], "int64"), "int64"),
    "bool": (np.array([True, False, True]), "bool"),
    "str": (["x", "a,b", 'q"\n'], "str"),
    "str_missing": ((["x", "", "y z"], [False, True, False], "str"), "str"),
    # CSV has no narrow types: float32 and int32 read back as float64 and int64.
    "float32": (np.array([0.1, np.nan, 3.0], dtype=np.float32), "float64"),
    "int32": (np.array([1, -2, 3], dtype=np.int32), "int64"),
}


@pytest.mark.parametrize("name", ROUND_TRIP)
def test_round_trip_by_dtype(name, tmp_path):
    values, read_dtype = ROUND_TRIP[name]
    n = len(values[0]) if isinstance(values, tuple) else len(values)
    df = frame(**{name: values, "pad": np.arange(n)})
    path = str(tmp_path / "rt.csv")
    df.to_csv(path)
    back = tn.read_csv(path, index_col=0)
    assert back.dtypes == {name: read_dtype, "pad": "int64"}
    want = cells(df)
    if name == "float32":
        # Written in float32's shortest digits, read as the double of that text.
        want[name] = [None if v is None else float(str(np.float32(v))) for v in want[name]]
    assert cells(back) == want
    assert back.index.tolist() == list(range(n))
    # pandas reads the same values (it turns an int column with a missing
    # cell to float, which compares equal).
    theirs = pd.read_csv(path, index_col=0)
    got = [None if isinstance(v, float) and math.isnan(v) else v for v in theirs[name].tolist()]
    assert got == want[name]


# Written with each option the writer takes and read back with the matching
# arguments: every dtype and its missing cells come back as they were.
@pytest.mark.parametrize(
    "write, read",
    [
        ({"sep": ";", "na_rep": "NA"}, {"sep": ";", "index_col": 0}),
        ({"sep": "\t", "index": False}, {"sep": "\t"}),
        ({"sep": "|", "na_rep": "null", "header": True}, {"delimiter": "|", "index_col": 0}),
        ({"float_format": "%.17e", "na_rep": "#N/A"}, {"index_col": 0}),
        ({"columns": ["s", "f", "t"], "index": False}, {}),
    ],
)
def test_round_trip_with_writer_options(tmp_path, write, read):
    instants = np.array(["2024-03-10T07:00:00", "NaT", "1969-12-31T23:59:59.000000001"], dtype="datetime64[ns]")
    df = frame(f=np.array([0.1 + 0.2, np.nan, -1.5e-300]), i=([7, 0, -9], [False, True, False], "int64"),
               b=np.array([True, False, True]), s=(["a;b|c", "", 'x\t"y"'], [False, True, False], "str"),
               t=instants)
    path = str(tmp_path / "rt.csv")
    df.to_csv(path, **write)
    back = tn.read_csv(path, parse_dates=["t"], **read)
    names = write.get("columns", df.columns)
    assert back.columns == names
    assert back.dtypes == {k: df.dtypes[k] for k in names}
    assert cells(back) == {k: cells(df)[k] for k in names}
    if write.get("index", True):
        assert back.index.tolist() == [0, 1, 2]


def test_round_trip_known_losses(tmp_path):
    # A bool column with a missing cell reads back as text (the empty cell
    # is no bool); a present empty text reads back missing; digits in a str
    # column read back as numbers.
    df = frame(b=([True, False], [False, True], "bool"), s=["", "x"], d=["1", "2"])
    back = tn.read_csv(_write(df.to_csv(index=False)))
    assert back.dtypes == {"b": "str", "s": "str", "d": "int64"}
    assert cells(back) == {"b": ["True", None], "s": [None, "x"], "d": [1, 2]}


def test_round_trip_datetimes_and_index(tmp_path):
    instants = np.array(["2024-01-02T09:30:00", "NaT", "2024-01-02T09:30:00.123456789"], dtype="datetime64[ns]")
    src = frame(t=instants, v=np.array([1.5, 2.5, 3.5]))
    path = str(tmp_path / "d.csv")
    src.to_csv(path, index=False)
    df = tn.read_csv(path, parse_dates=["t"])
    assert df.dtypes == {"t": "datetime64[ns]", "v": "float64"}
    assert [None if v is tn.NA else v.value for v in df["t"].to_list()] == \
        [instants[0].astype("int64"), None, instants[2].astype("int64")]
    # As the index, in a zone.
    indexed = tn.read_csv(path, index_col="t", tz="Asia/Tokyo")
    indexed.to_csv(path)
    again = tn.read_csv(path, index_col="t", tz="Asia/Tokyo")
    assert again.index.astype("int64").tolist() == indexed.index.astype("int64").tolist()
    assert again.tz == "Asia/Tokyo" and cells(again) == cells(indexed)
    # pandas reads the labels as the same wall clocks.
    theirs = pd.read_csv(path, index_col="t", parse_dates=["t"])
    assert list(theirs["v"]) == [1.5, 2.5, 3.5]


def test_pandas_reads_what_is_written(tmp_path):
    rng = np.random.default_rng(3)
    n = 200
    df = frame(f=rng.standard_normal(n) * 10.0 ** rng.integers(-8, 20, n), i=rng.integers(-10**12, 10**12, n),
               b=rng.integers(0, 2, n).astype(bool), s=[f"t{k},\"{k}\"\n" for k in range(n)])
    path = str(tmp_path / "p.csv")
    df.to_csv(path, sep=";")
    theirs = pd.read_csv(path, sep=";", index_col=0)
    assert theirs["f"].tolist() == df["f"].to_list()
    assert theirs["i"].tolist() == df["i"].to_list()
    assert theirs["b"].tolist() == df["b"].to_list()
    assert theirs["s"].tolist() == df["s"].to_list()
