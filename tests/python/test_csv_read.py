"""read_csv from Python: dtype inference and the record rules against
pandas.read_csv on the same files, and the function's own arguments:
separators, header, missing-value tokens, parse_dates, index_col, tz and
epoch indexes, with their errors."""
import math
import os
import pathlib

import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn


def write(tmp_path, content, name="t.csv"):
    p = tmp_path / name
    p.write_bytes(content.encode() if isinstance(content, str) else content)
    return str(p)


def norm(v):
    if v is tn.NA or v is None or (isinstance(v, float) and math.isnan(v)):
        return None
    if isinstance(v, (np.floating, np.integer, np.bool_)):
        return v.item()
    return v


def cells(df):
    return {c: [norm(v) for v in df[c].to_list()] for c in df.columns}


def pandas_dtype(dt):
    if pd.api.types.is_bool_dtype(dt):
        return "bool"
    if pd.api.types.is_integer_dtype(dt):
        return "int64"
    if pd.api.types.is_float_dtype(dt):
        return "float64"
    return "str"


# Files read with the same arguments by both readers. Each entry: text,
# keyword arguments, and the columns where the two differ on purpose, with
# the dtype this reader gives there.
ORACLE_FILES = {
    "numbers": ("a,b,c\n1,1.5,x\n2,-2.25e3,y\n-3,.5,z\n", {}, {}),
    "bools_any_case": ("p,q\nTrue,false\nFALSE,true\nTRUE,False\n", {}, {}),
    "padded_numbers": ("a,b\n 7,1.5 \n8 , 2\n-0,+3\n+5,4e1\n", {}, {}),
    "default_tokens_in_floats": ("a\n1.5\n\n2\nNaN\nnull\nN/A\n#N/A\n<NA>\n", {}, {}),
    # An integer column with a missing cell stays int64 here; pandas turns it
    # to float64.
    "int_with_missing": ("a,b\n1,x\nNA,y\n3,z\n", {}, {"a": "int64"}),
    "all_missing": ("a,b\nNA,1\n,2\nnan,3\n", {}, {}),
    "quoting": ('a,b\n"x,y","say ""hi"""\n"line\nbreak",plain\n"",""\n', {}, {}),
    "crlf": ("a,b\r\n1,x\r\n2,y\r\n", {}, {}),
    "cr_only": ("a,b\r1,x\r2,y\r", {}, {}),
    "bom": ("\ufeffa,b\n1,2\n", {}, {}),
    "blank_lines": ("\n\na,b\n\n1,2\n\n\n3,4\n\n", {}, {}),
    "no_final_newline": ("a,b\n1,2\n3,4", {}, {}),
    "semicolon": ("a;b\n1,5;x\n2,5;y\n", {"sep": ";"}, {}),
    "tab": ("a\tb\n1\tx y\n2\tz\n", {"sep": "\t"}, {}),
    "keep_default_na_off": ("a,b\nNA,1\n,2\nnull,3\n", {"keep_default_na": False}, {}),
    "extra_token": ("a,b\n-,1\n2,-\n3,4\n", {"na_values": ["-"]}, {"a": "int64", "b": "int64"}),
    "token_list_no_defaults": ("a,b\n-,\n2,NA\n", {"na_values": "-", "keep_default_na": False},
                               {"a": "int64"}),
    "int64_limits": ("a,b\n9223372036854775807,-9223372036854775808\n0,0\n", {}, {}),
    "no_header": ("1,x\n2,y\n", {"header": None}, {}),
    "unicode_text": ("name,v\nzürich,1\n東京,2\n", {}, {}),
    "exponents_and_inf": ("a,b\n1e3,inf\n-1E-3,-Infinity\n7.,1\n", {}, {}),
}


@pytest.mark.parametrize("name", ORACLE_FILES)
def test_inference_and_records_like_pandas(tmp_path, name):
    text, kwargs, differs = ORACLE_FILES[name]
    path = write(tmp_path, text)
    ours = tn.read_csv(path, **kwargs)
    theirs = pd.read_csv(path, **kwargs)
    assert ours.columns == [str(c) for c in theirs.columns]
    for col, pcol in zip(ours.columns, theirs.columns):
        want_dtype = differs.get(col, pandas_dtype(theirs[pcol].dtype))
        assert ours.dtypes[col] == want_dtype, col
        assert [norm(v) for v in ours[col].to_list()] == [norm(v) for v in theirs[pcol].tolist()], col
    assert ours.shape == theirs.shape


# Cases where the rules of this reader and pandas part ways; the expected
# result is this reader's.
@pytest.mark.parametrize(
    "text, kwargs, names, dtypes, values",
    [
        # pandas looks ahead and names the second column a.2.
        ("a,a,a.1\n1,2,3\n", {}, ["a", "a.1", "a.1.1"], None, None),
        ("a,a.1,a\n1,2,3\n", {}, ["a", "a.1", "a.2"], None, None),
        # One above the int64 range: pandas gives uint64.
        ("a\n9223372036854775808\n", {}, ["a"], {"a": "float64"}, {"a": [9.223372036854776e18]}),
        # An integer beyond int64 is a float here; pandas keeps such a column as text.
        ("a\n12345678901234567890123\n0.1\n", {}, ["a"], {"a": "float64"}, {"a": [1.2345678901234568e22, 0.1]}),
        # true with a missing cell is text here; pandas keeps Python bools.
        ("a\ntrue\nNA\n", {}, ["a"], {"a": "str"}, {"a": ["true", None]}),
        # Missing tokens match the trimmed cell; pandas matches the raw one.
        ("a\n  x  \n NA \n", {}, ["a"], {"a": "str"}, {"a": ["  x  ", None]}),
        # 1 and 0 stay integers; pandas agrees, listed to pin the rule.
        ("a\n1\n0\n", {}, ["a"], {"a": "int64"}, {"a": [1, 0]}),
        ("a\n0x10\n1\n", {}, ["a"], {"a": "str"}, {"a": ["0x10", "1"]}),
        ("a;b\n1,000;x\n", {"sep": ";"}, ["a", "b"], {"a": "str"}, {"a": ["1,000"]}),
        ("a\nnan\ninf\n", {"keep_default_na": False}, ["a"], {"a": "float64"}, None),
        ("a,b\n1.5,1\n,2\n", {"keep_default_na": False}, ["a", "b"], {"a": "str"}, {"a": ["1.5", ""]}),
        ("a\n-\n\"\"\n", {"keep_default_na": False, "na_values": ["-"]}, ["a"], {"a": "str"}, {"a": [None, ""]}),
        (" a ,b\n1,2\n", {}, [" a ", "b"], None, None),
        ("a,b,c\n", {}, ["a", "b", "c"], {"a": "str", "b": "str", "c": "str"}, {"a": [], "b": [], "c": []}),
        ("", {}, [], {}, {}),
        ("", {"header": False}, [], {}, {}),
        ("\n\n\n", {}, [], {}, {}),
        ("x,y\n", {"header": False}, ["0", "1"], {"0": "str", "1": "str"}, {"0": ["x"], "1": ["y"]}),
        ("a\x00b,c\n1,2\n", {}, ["a\x00b", "c"], None, None),
    ],
)
def test_reader_rules(tmp_path, text, kwargs, names, dtypes, values):
    df = tn.read_csv(write(tmp_path, text), **kwargs)
    assert df.columns == names
    if dtypes is not None:
        assert {k: df.dtypes[k] for k in dtypes} == dtypes
    if values is not None:
        got = cells(df)
        assert {k: got[k] for k in values} == values


def test_infinity_and_nan_words_are_floats(tmp_path):
    df = tn.read_csv(write(tmp_path, "a\nnan\ninf\n-Infinity\n"), keep_default_na=False)
    v = df["a"].to_list()
    assert math.isnan(v[0]) and v[1] == math.inf and v[2] == -math.inf


# ---- arguments -------------------------------------------------------------


def test_path_kinds(tmp_path):
    path = write(tmp_path, "a\n1\n")
    assert cells(tn.read_csv(pathlib.Path(path))) == {"a": [1]}
    assert cells(tn.read_csv(path=path)) == {"a": [1]}
    with pytest.raises(TypeError, match="path"):
        tn.read_csv(path.encode())
    with pytest.raises(TypeError, match="path"):
        tn.read_csv(5)


def test_non_utf8_file_name(tmp_path):
    raw = os.fsencode(str(tmp_path)) + b"/\xff.csv"
    with open(raw, "wb") as f:
        f.write(b"a\n1\n")
    assert cells(tn.read_csv(os.fsdecode(raw))) == {"a": [1]}


@pytest.mark.parametrize(
    "kwargs, names",
    [
        ({"sep": ";", "delimiter": "|"}, ["a", "b;c"]),
        ({"sep": "abc", "delimiter": ","}, ["a|b;c"]),
        ({"sep": ";"}, ["a|b", "c"]),
        ({"delimiter": "|"}, ["a", "b;c"]),
        ({}, ["a|b;c"]),
    ],
)
def test_separator_choice(tmp_path, kwargs, names):
    assert tn.read_csv(write(tmp_path, "a|b;c\n1|2;3\n"), **kwargs).columns == names


@pytest.mark.parametrize("kwargs", [{"sep": ""}, {"sep": ";;"}, {"sep": "é"}, {"delimiter": "\u20ac"}])
def test_separator_must_be_one_byte(tmp_path, kwargs):
    with pytest.raises(ValueError, match="^sep / delimiter must be a single-byte character$"):
        tn.read_csv(write(tmp_path, "a\n1\n"), **kwargs)


@pytest.mark.parametrize("header", [None, False])
def test_header_off(tmp_path, header):
    df = tn.read_csv(write(tmp_path, "a,b\n1,2\n"), header=header)
    assert df.columns == ["0", "1"]
    assert cells(df) == {"0": ["a", "1"], "1": ["b", "2"]}


@pytest.mark.parametrize(
    "kwargs, param",
    [
        ({"header": 0}, "header"),
        ({"header": 1}, "header"),
        ({"keep_default_na": None}, "keep_default_na"),
        ({"parse_dates": "ts"}, "parse_dates"),
        ({"parse_dates": [1]}, "parse_dates"),
        ({"sep": 1}, "sep"),
        ({"tz": 8}, "tz"),
        ({"date_unit": 1}, "date_unit"),
    ],
)
def test_argument_types(tmp_path, kwargs, param):
    with pytest.raises(TypeError, match=param):
        tn.read_csv(write(tmp_path, "a\n1\n"), **kwargs)


def test_argument_errors_come_before_reading():
    # The file does not exist, yet the argument is refused first.
    with pytest.raises(TypeError, match="header"):
        tn.read_csv("/nonexistent/x.csv", header=1)
    with pytest.raises(ValueError, match="single-byte"):
        tn.read_csv("/nonexistent/x.csv", sep="")
    with pytest.raises(TypeError, match="^na_values must be a string or a list of strings$"):
        tn.read_csv("/nonexistent/x.csv", na_values=1)


@pytest.mark.parametrize("na_values", ["-", ["-"], ("-", "x"), ["-", "-"]])
def test_na_values_forms(tmp_path, na_values):
    df = tn.read_csv(write(tmp_path, "a\n-\n1\n"), na_values=na_values)
    assert df.dtypes == {"a": "int64"}
    assert cells(df) == {"a": [None, 1]}


@pytest.mark.parametrize("na_values", [1, ["-", 1], {"-": 1}, b"-"])
def test_na_values_refused(tmp_path, na_values):
    with pytest.raises(TypeError, match="^na_values must be a string or a list of strings$"):
        tn.read_csv(write(tmp_path, "a\n1\n"), na_values=na_values)


def test_keep_default_na_off_without_tokens(tmp_path):
    df = tn.read_csv(write(tmp_path, "a,b\nNA,1\n,2\n"), keep_default_na=False)
    assert df.dtypes == {"a": "str", "b": "int64"}
    assert cells(df)["a"] == ["NA", ""]


# ---- parse_dates and the index ----------------------------------------------

BARS = "ts,open,volume\n2024-01-02 09:30:00,1.5,10\n2024-01-02 09:31:00,1.75,20\n2024-01-02 09:32:00.5,NA,30\n"


def ns(text, tz="UTC"):
    return pd.Timestamp(text, tz=tz).value


def index_ns(df):
    return df.index.astype("int64").tolist()


def test_parse_dates_like_pandas(tmp_path):
    path = write(tmp_path, BARS)
    ours = tn.read_csv(path, parse_dates=["ts"])
    theirs = pd.read_csv(path, parse_dates=["ts"])
    assert ours.dtypes["ts"] == "datetime64[ns]"
    assert [t.value for t in ours["ts"].to_list()] == theirs["ts"].astype("datetime64[ns]").astype("int64").tolist()


def test_datetime_index_like_pandas(tmp_path):
    path = write(tmp_path, BARS)
    ours = tn.read_csv(path, parse_dates=["ts"], index_col="ts")
    theirs = pd.read_csv(path, parse_dates=["ts"], index_col="ts")
    assert ours.columns == ["open", "volume"]
    assert index_ns(ours) == theirs.index.astype("datetime64[ns]").asi8.tolist()
    assert ours.tz is None
    assert cells(ours) == {"open": [1.5, 1.75, None], "volume": [10, 20, 30]}


@pytest.mark.parametrize(
    "tz, shown",
    [("UTC", None), ("utc", None), ("Z", None), ("+00:00", None), ("+08:00", "+08:00"),
     ("America/New_York", "America/New_York")],
)
def test_tz_reads_wall_clock_in_zone(tmp_path, tz, shown):
    path = write(tmp_path, BARS)
    df = tn.read_csv(path, index_col="ts", tz=tz)
    wall = pd.DatetimeIndex(pd.to_datetime(pd.read_csv(path)["ts"], format="ISO8601"))
    want = wall.tz_localize("UTC" if shown is None else pd.Timestamp("2024-01-02", tz=tz).tz).as_unit("ns")
    assert index_ns(df) == want.asi8.tolist()
    assert df.tz == shown
    assert df.index.dtype == np.dtype("datetime64[ns]")


def test_fixed_zone_instant(tmp_path):
    df = tn.read_csv(write(tmp_path, BARS), index_col=0, tz="+08:00")
    assert index_ns(df)[0] == ns("2024-01-02 01:30:00")


def test_parse_dates_column_that_is_the_index_is_read_in_tz(tmp_path):
    path = write(tmp_path, BARS)
    plain = tn.read_csv(path, index_col="ts", tz="Asia/Tokyo")
    both = tn.read_csv(path, parse_dates=["ts"], index_col="ts", tz="Asia/Tokyo")
    by_pos = tn.read_csv(path, parse_dates=["ts"], index_col=-3, tz="Asia/Tokyo")
    assert index_ns(both) == index_ns(plain) == index_ns(by_pos)
    assert index_ns(both)[0] == ns("2024-01-02 09:30:00", "Asia/Tokyo")
    assert both.tz == "Asia/Tokyo"


def test_text_with_offset_is_that_instant(tmp_path):
    path = write(tmp_path, "ts,v\n2024-01-02T09:30:00+02:00,1\n2024-01-02 09:30:00,2\n")
    df = tn.read_csv(path, index_col="ts", tz="+05:00")
    assert index_ns(df) == [ns("2024-01-02 07:30:00"), ns("2024-01-02 04:30:00")]


def test_missing_and_blank_dates_are_nat(tmp_path):
    path = write(tmp_path, 'ts,v\n2024-01-02,1\nNA,2\n"  ",3\n,4\n')
    df = tn.read_csv(path, parse_dates=["ts"])
    got = df["ts"].to_list()
    assert got[0].value == ns("2024-01-02") and all(v is tn.NA for v in got[1:])
    indexed = tn.read_csv(path, index_col="ts", tz="UTC")
    assert index_ns(indexed)[1:] == [np.iinfo(np.int64).min] * 3


def test_repeated_instants_and_nat_make_an_index(tmp_path):
    df = tn.read_csv(write(tmp_path, "ts,v\n2024-01-02,1\n2024-01-02,2\nNA,3\n"), parse_dates=["ts"], index_col="ts")
    assert len(index_ns(df)) == 3


# Float epochs are truncated to whole units (1.5 us is 1000 ns); pandas keeps
# the fraction.
@pytest.mark.parametrize(
    "unit, values, want",
    [("s", "0\n60\n", [0, 60 * 10**9]), ("ms", "0\n1500\n", [0, 1_500_000_000]),
     ("us", "1.5\n2\n", [1000, 2000]), ("ns", "5\nNA\n", [5, np.iinfo(np.int64).min])],
)
def test_epoch_index(tmp_path, unit, values, want):
    df = tn.read_csv(write(tmp_path, "t\n" + values), index_col="t", date_unit=unit)
    assert index_ns(df) == want
    assert df.shape == (2, 0)


def test_epoch_index_in_a_zone(tmp_path):
    path = write(tmp_path, "t,v\n0,1\n86400000,2\n")
    df = tn.read_csv(path, index_col="t", date_unit="ms", tz="Europe/Paris")
    assert index_ns(df) == [0, 86_400 * 10**9]
    assert df.tz == "Europe/Paris"
    theirs = pd.to_datetime(pd.read_csv(path)["t"], unit="ms").dt.tz_localize("UTC")
    assert index_ns(df) == theirs.astype("datetime64[ns, UTC]").astype("int64").tolist()


def test_float_epochs_and_float_index_error(tmp_path):
    path = write(tmp_path, "t,v\n1.5,1\n2.5,2\n")
    with pytest.raises(TypeError, match=r"^cannot use a float64 column as an index \(only datetime / int64 / string\)$"):
        tn.read_csv(path, index_col="t")
    assert index_ns(tn.read_csv(path, index_col="t", date_unit="s")) == [10**9, 2 * 10**9]


@pytest.mark.parametrize(
    "index_col, name, labels",
    [("k", "k", ["x", "y", "z"]), (0, "k", ["x", "y", "z"]), (-2, "n", [1, 2, 3]), (True, "n", [1, 2, 3]),
     (np.int64(1), "n", [1, 2, 3])],
)
def test_index_col_by_name_or_position(tmp_path, index_col, name, labels):
    df = tn.read_csv(write(tmp_path, "k,n,f\nx,1,0.5\ny,2,1.5\nz,3,2.5\n"), index_col=index_col)
    assert df.index.tolist() == labels
    assert name not in df.columns and len(df.columns) == 2


@pytest.mark.parametrize(
    "text, kwargs, exc, message",
    [
        ("a,b,c\n1,2,3\n", {"index_col": 5}, IndexError, "^index out of range$"),
        ("a,b,c\n1,2,3\n", {"index_col": -4}, IndexError, "^index out of range$"),
        ("a,b,c\n1,2,3\n", {"index_col": 2**70}, IndexError, "^index out of range$"),
        ("a,b,c\n1,2,3\n", {"index_col": 1.0}, TypeError, "^index_col must be a column name or an integer position$"),
        ("a,b,c\n1,2,3\n", {"index_col": ["a"]}, TypeError, "^index_col must be a column name or an integer position$"),
        ("a,b,c\n1,2,3\n", {"index_col": "z"}, KeyError, 'column "z" not found'),
        ("a,b\n1,2\n", {"tz": "UTC"}, ValueError, r"^tz / date_unit require index_col \(the column to use as the datetime index\)$"),
        ("a,b\n1,2\n", {"date_unit": "s"}, ValueError, r"^tz / date_unit require index_col"),
        ("a,b\n1,2\n", {"parse_dates": ["z"]}, KeyError, 'column "z" not found'),
        ("a,b\n1,2\n", {"parse_dates": ["a"]}, TypeError, "^cannot parse a int64 column as datetime$"),
        ("a,b\nx,2\n", {"parse_dates": ["a"]}, ValueError, '^could not parse datetime "x"$'),
        ("a,b\n2024-13-01,2\n", {"parse_dates": ["a"]}, ValueError, '^could not parse datetime "2024-13-01"$'),
        ("a,b\nx,2\n", {"index_col": "a", "tz": "Mars/Olympus"}, ValueError, "Mars/Olympus"),
        ("a,b\n1,2\n", {"index_col": "a", "date_unit": "h"}, ValueError,
         '^could not convert epoch with unit "h": unknown unit or value out of nanosecond range$'),
        ("a,b\nx,2\n", {"index_col": "a", "date_unit": "s"}, TypeError,
         r"^cannot read a str column as an epoch timestamp \(need int64 / float64\)$"),
        ("a,b\n1e300,2\n", {"index_col": "a", "date_unit": "s"}, ValueError, '^could not convert epoch with unit "s"'),
        ("a,b\nNA,2\n1,3\n", {"index_col": "a"}, ValueError, "containing tarvo.NA"),
        ("a,b\n1,2\n1,3\n", {"index_col": "a"}, ValueError, "duplicate labels"),
        ("a,b\ntrue,2\n", {"index_col": "a"}, TypeError, "cannot use a bool column as an index"),
        # The read error wins over the missing index column.
        ("a,b\n1,2,3\n", {"tz": "UTC"}, ValueError, "^bad CSV record: "),
    ],
)
def test_read_csv_errors(tmp_path, text, kwargs, exc, message):
    with pytest.raises(exc, match=message):
        tn.read_csv(write(tmp_path, text), **kwargs)


def test_error_order_parse_dates_before_index(tmp_path):
    path = write(tmp_path, "a,b\nx,2\n")
    # A bad date in parse_dates is reported before a bad index_col.
    with pytest.raises(ValueError, match="could not parse datetime"):
        tn.read_csv(path, parse_dates=["a"], index_col=1.5)
    # And parse_dates names are taken in order.
    with pytest.raises(KeyError, match="nope"):
        tn.read_csv(path, parse_dates=["nope", "a"])


def test_missing_file_reported_before_tz_check():
    with pytest.raises(ValueError, match='^cannot open CSV "/nonexistent/x.csv": .*\\(os error 2\\)$'):
        tn.read_csv("/nonexistent/x.csv", tz="UTC")


def test_unit_error_only_at_a_present_value(tmp_path):
    df = tn.read_csv(write(tmp_path, "t,v\nNA,1\n,2\n"), index_col="t", date_unit="weeks")
    assert index_ns(df) == [np.iinfo(np.int64).min] * 2


def test_header_only_file_and_index(tmp_path):
    path = write(tmp_path, "ts,v\n")
    df = tn.read_csv(path, index_col="ts", tz="UTC")
    assert df.shape == (0, 1) and df.index.dtype == np.dtype("datetime64[ns]")
    with pytest.raises(TypeError, match="cannot read a str column as an epoch timestamp"):
        tn.read_csv(path, index_col="ts", date_unit="s")


def test_dst_gap_wall_clock_is_refused(tmp_path):
    path = write(tmp_path, "ts,v\n2024-03-31 02:30:00,1\n")
    with pytest.raises(ValueError, match='could not parse datetime "2024-03-31 02:30:00"'):
        tn.read_csv(path, index_col="ts", tz="Europe/Paris")
    # Read as UTC the same text is fine.
    assert index_ns(tn.read_csv(path, index_col="ts", tz="UTC")) == [ns("2024-03-31 02:30:00")]


def test_result_is_a_plain_frame(tmp_path):
    df = tn.read_csv(write(tmp_path, BARS), index_col="ts", tz="UTC")
    assert df.ready and df._physical_height == 3 and df.shape == (3, 2)


# ---- malformed input -----------------------------------------------------------


@pytest.mark.parametrize(
    "content, message",
    [
        (b"a,b\n1,2\n3\n", "bad CSV record: CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, "
                           "but the previous record has 2 fields"),
        (b"a,b\n\n1,2,3\n", "bad CSV record: CSV error: record 1 (line: 3, byte: 5): found record with 3 fields, "
                            "but the previous record has 2 fields"),
        (b'a,b\n1,"x\n', "bad CSV record: CSV parse error: record 1 (line 2, field: 1, byte: 4): unterminated quoted "
                         "field"),
        (b'"a\n', "bad CSV header: CSV parse error: record 0 (line 1, field: 0, byte: 0): unterminated quoted field"),
        (b"a,b\n1,\xff\n", "bad CSV record: CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8: "
                           "invalid UTF-8 in field 1 near byte index 0"),
        (b"a,\xc3\n1,2\n", "bad CSV header: CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: "
                           "invalid UTF-8 in field 1 near byte index 0"),
        (b"a\nx\xed\xa0\x80y\n", "bad CSV record: CSV parse error: record 1 (line 2, field: 0, byte: 2): invalid "
                                 "utf-8: invalid UTF-8 in field 0 near byte index 1"),
    ],
)
def test_malformed_files(tmp_path, content, message):
    with pytest.raises(ValueError) as e:
        tn.read_csv(write(tmp_path, content))
    assert str(e.value) == message


def test_odd_but_readable_files(tmp_path):
    df = tn.read_csv(write(tmp_path, b"a,b\nx\x00y,1e400\nz,99999999999999999999\n"))
    assert df.dtypes == {"a": "str", "b": "float64"}
    assert cells(df) == {"a": ["x\x00y", "z"], "b": [math.inf, 1e20]}
    assert tn.read_csv(write(tmp_path, b"")).shape == (0, 0)
    assert tn.read_csv(write(tmp_path, b"\xef\xbb\xbf")).shape == (0, 0)


def test_hundred_thousand_columns(tmp_path):
    n = 100_000
    header = ",".join(f"c{i}" for i in range(n))
    row = ",".join(str(i) for i in range(n))
    df = tn.read_csv(write(tmp_path, header + "\n" + row + "\n" + row + "\n"))
    assert df.shape == (2, n)
    assert df["c99999"].to_list() == [99999, 99999]
    with pytest.raises(ValueError, match="found record with 100001 fields"):
        tn.read_csv(write(tmp_path, header + "\n" + row + ",x\n"))


def test_large_file_crosses_read_runs(tmp_path):
    # Records of every shape cut anywhere by the 1 MiB reads: quoted fields
    # with line breaks and doubled quotes, CR LF, and a column that turns to
    # text at its last row (read again from the start of the file).
    rows = []
    for i in range(60_000):
        rows.append(f'{i},"q ""{i}""\r\nline",{i * 0.25},{"T" if i % 2 else "F"}x')
    rows.append('late,"end",1.5,yes')
    text = "n,s,f,b\r\n" + "\r\n".join(rows) + "\r\n"
    path = write(tmp_path, text)
    df = tn.read_csv(path)
    assert df.shape == (60_001, 4)
    assert df.dtypes == {"n": "str", "s": "str", "f": "float64", "b": "str"}
    got = df["n"].to_list()
    assert got[:3] == ["0", "1", "2"] and got[-1] == "late"
    assert df["s"].to_list()[12345] == 'q "12345"\r\nline'
    theirs = pd.read_csv(path)
    assert df["f"].to_list() == theirs["f"].tolist()


def test_a_pipe_is_read_whole(tmp_path):
    import subprocess
    fifo = tmp_path / "pipe.csv"
    os.mkfifo(fifo)
    # A column that turns to text late needs its first rows again: a pipe
    # cannot be read twice, so it is read whole first.
    source = tmp_path / "source.csv"
    source.write_text("a,b\n" + "".join(f"{i},{i}.5\n" for i in range(5000)) + "x,1\n")
    writer = subprocess.Popen(["sh", "-c", f"cat '{source}' > '{fifo}'"])
    try:
        df = tn.read_csv(str(fifo))
    finally:
        writer.wait(timeout=30)
    assert df.dtypes == {"a": "str", "b": "float64"}
    assert df["a"].to_list()[:2] == ["0", "1"] and df.shape == (5001, 2)
