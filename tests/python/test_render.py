"""repr, str and to_string of DataFrame, Series and Row: the text layouts to
the character, their options and errors, windows and the stale guard."""
import numpy as np
import pandas as pd
import pytest

import tarvo_native as tn

D = tn.DataFrame
NAN = float("nan")
INF = float("inf")
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")


def lines(*rows):
    return "\n".join(rows)


def dt(*texts):
    return np.array(texts, dtype="datetime64[ns]")


# ---- against pandas, where both print the same --------------------------------

PANDAS_FRAMES = {
    "floats and ints": {"a": [1.0, 2.5, 3.0], "b": [1, -2, 3]},
    "61 rows": {"x": np.arange(61.0)},
    "60 rows": {"x": np.arange(60.0)},
    "61 rows, wide ints": {"x": np.arange(61.0), "y": np.arange(61) * 1000},
    "100 int rows": {"x": np.arange(100)},
    "infinities": {"v": [INF, -INF, 1.25]},
    "thirds": {"x": [0.1, 0.25, 1 / 3]},
    "wide text": {"s": ["日本語", "a", "e\u0301"]},
    "bools": {"b": [True, False]},
    "midnights": {"t": dt("2024-03-01", "2024-03-02")},
    "long name": {"long_name": [1.0]},
}


@pytest.mark.parametrize("data", PANDAS_FRAMES.values(), ids=PANDAS_FRAMES.keys())
@pytest.mark.parametrize("call", [repr, str, lambda f: f.to_string(), lambda f: f.to_string(max_rows=10),
                                  lambda f: f.to_string(max_rows=3), lambda f: f.to_string(header=False)],
                         ids=["repr", "str", "to_string", "max_rows=10", "max_rows=3", "no header"])
def test_frame_text_matches_pandas(data, call):
    assert call(D(data)) == call(pd.DataFrame(data))


@pytest.mark.parametrize("data", PANDAS_FRAMES.values(), ids=PANDAS_FRAMES.keys())
@pytest.mark.parametrize("call", [repr, lambda s: s.to_string(), lambda s: s.to_string(max_rows=10)],
                         ids=["repr", "to_string", "max_rows=10"])
def test_series_text_matches_pandas(data, call):
    name = next(iter(data))
    assert call(D(data)[name]) == call(pd.DataFrame(data)[name])


# ---- frames, to the character ---------------------------------------------------

def one_decimal_heavy_tail():
    return D({"x": [1.0] * 999 + [1.23456]})


FRAME_TEXT = [
    ("missing float, ints", D({"a": [1.0, 2.5, NAN], "b": [1, -2, 3]}), repr,
     lines("     a  b", "0  1.0  1", "1  2.5 -2", "2 <NA>  3")),
    # pandas prints "-0.0" without the sign space
    ("negative zero", D({"z": [-0.0, 1.5]}), repr, lines("      z", "0  -0.0", "1   1.5")),
    # the decimals of the listed rows come from the whole column
    ("decimals from the whole column", one_decimal_heavy_tail(), lambda f: f.to_string(max_rows=4),
     lines("           x", "0    1.00000", "1    1.00000", "..       ...", "998  1.00000", "999  1.23456")),
    # pandas switches to exponent form for 1e-07
    ("0.1 + 0.2 and a tiny value", D({"x": [0.1 + 0.2, 1e-7]}), repr, lines("     x", "0  0.3", "1  0.0")),
    ("six decimals at most", D({"x": [3.1415926, 1.0]}), repr,
     lines("          x", "0  3.141593", "1  1.000000")),
    ("missing cells of every kind",
     D({"i": [5, -3, None], "b": [True, None, False], "s": ["a", None, ""],
        "t": [None, pd.Timestamp("2024-01-01"), pd.Timestamp("2024-01-02")]}), repr,
     lines("     i      b    s          t",
           "0    5   True    a       <NA>",
           "1   -3   <NA> <NA> 2024-01-01",
           "2 <NA>  False      2024-01-02")),
    ("na_rep", D({"a": [NAN, 1.0], "i": [None, 2]}), lambda f: f.to_string(na_rep="-"),
     lines("     a  i", "0    -  -", "1  1.0  2")),
    ("empty na_rep", D({"a": [NAN, 1.0]}), lambda f: f.to_string(na_rep=""),
     lines("     a", "0     ", "1  1.0")),
    # pandas gives every cell of the column the same count of fraction digits
    ("datetime cells at each resolution",
     D({"t": dt("2024-03-01T00:00:00.5", "2024-03-01T12:00:00.000001", "2024-03-01T00:00:00.000000001",
                "2024-03-01T23:59:59")}), repr,
     lines(" " * 30 + "t",
           "0" + " " * 7 + "2024-03-01 00:00:00.500",
           "1" + " " * 4 + "2024-03-01 12:00:00.000001",
           "2 2024-03-01 00:00:00.000000001",
           "3" + " " * 11 + "2024-03-01 23:59:59")),
    ("one listed non-midnight switches the column to full text",
     D({"t": dt("2024-03-01", "2024-03-02T00:00:00.5")}), repr,
     lines(" " * 24 + "t", "0" + " " * 5 + "2024-03-01 00:00:00", "1 2024-03-02 00:00:00.500")),
    ("the date-only rule reads only the listed rows",
     D({"t": dt(*(["2024-03-01T09:30"] + ["2024-03-02"] * 9))}), lambda f: f.to_string(max_rows=2),
     lines(" " * 21 + "t", "0  2024-03-01 09:30:00", ".." + " " * 17 + "...", "9  2024-03-02 00:00:00")),
    ("a hidden non-midnight keeps dates only",
     D({"t": dt(*(["2024-03-01"] + ["2024-03-02T09:30"] * 8 + ["2024-03-10"]))}), lambda f: f.to_string(max_rows=2),
     lines(" " * 12 + "t", "0  2024-03-01", ".." + " " * 8 + "...", "9  2024-03-10")),
    ("wide characters count one each", D({"s": ["日本語", "a", "e\u0301"]}), repr,
     lines("     s", "0  日本語", "1    a", "2   e\u0301")),
    ("a string starting with a minus keeps its space", D({"s": ["-b", "a"]}), repr,
     lines("    s", "0  -b", "1   a")),
    ("no header", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(header=False),
     lines("0  1.0  3", "1  2.0  4")),
    ("no index", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(index=False),
     lines("   a  b", " 1.0  3", " 2.0  4")),
    ("neither", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(header=False, index=False),
     lines(" 1.0  3", " 2.0  4")),
    ("by position", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(["b"], False, False),
     lines(" 3", " 4")),
    ("columns reordered", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(columns=["b", "a"]),
     lines("   b    a", "0  3  1.0", "1  4  2.0")),
    ("a column twice", D({"a": [1.0, 2.0], "b": [3, 4]}), lambda f: f.to_string(columns=("a", "a")),
     lines("     a    a", "0  1.0  1.0", "1  2.0  2.0")),
    ("footer counts every column", D({"a": [1.0, 2.0], "b": [3, 4]}),
     lambda f: f.to_string(columns=["a"], show_dimensions=True),
     lines("     a", "0  1.0", "1  2.0", "", "[2 rows x 2 columns]")),
    ("columns=None is every column", D({"a": [1.0], "b": [3]}), lambda f: f.to_string(columns=None),
     lines("     a  b", "0  1.0  3")),
    ("no columns chosen", D({"a": [1.0, 2.0]}), lambda f: f.to_string(columns=[]),
     "Empty DataFrame\nColumns: []\nIndex: [0, 1]"),
    ("no columns", D({}), repr, "Empty DataFrame\nColumns: []\nIndex: []"),
    ("no rows", D({"a": [], "b": []}), repr, "Empty DataFrame\nColumns: [a, b]\nIndex: []"),
    ("empty form ignores the options", D({"a": []}),
     lambda f: f.to_string(header=False, index=False, show_dimensions=True, max_rows=0),
     "Empty DataFrame\nColumns: [a]\nIndex: []"),
    ("empty form lists datetime labels in full",
     D({"a": [1.0, 2.0]}, index=dt("2024-03-01", "2024-03-02")), lambda f: f.to_string(columns=[]),
     "Empty DataFrame\nColumns: []\nIndex: [2024-03-01 00:00:00, 2024-03-02 00:00:00]"),
    ("show_dimensions without truncation", D({"a": [1.0]}), lambda f: f.to_string(show_dimensions=True),
     lines("     a", "0  1.0", "", "[1 rows x 1 columns]")),
    ("datetime header has no leading space", D({"t": dt("2024-03-01"), "x": [1]}), repr,
     lines("           t  x", "0 2024-03-01  1")),
    ("str index", D({"x": [1.0, 2.0]}, index=["a", "bcd"]), repr, lines("       x", "a    1.0", "bcd  2.0")),
    ("int index", D({"x": [1.0, 2.0]}, index=[-5, 100]), repr, lines("       x", "-5   1.0", "100  2.0")),
]


@pytest.mark.parametrize("frame, call, expected", [c[1:] for c in FRAME_TEXT], ids=[c[0] for c in FRAME_TEXT])
def test_frame_text(frame, call, expected):
    assert call(frame) == expected


def test_repr_and_str_agree_and_60_rows_is_the_limit():
    for n, shown in ((60, 60), (61, 11)):
        df = D({"x": np.arange(float(n))})
        text = repr(df)
        assert str(df) == text
        body = text.split("\n\n")[0].split("\n")
        assert len(body) == shown + 1
        assert text.endswith("\n\n[61 rows x 1 columns]") == (n == 61)


def test_to_string_never_truncates_by_default():
    df = D({"x": np.arange(1000)})
    assert len(df.to_string().split("\n")) == 1001
    assert df.to_string(show_dimensions=True).endswith("999\n\n[1000 rows x 1 columns]")


def shown_labels(text):
    return [line.split()[0] for line in text.split("\n")[1:]]


HUNDRED = D({"x": np.arange(100)})


@pytest.mark.parametrize("kwargs, labels", [
    ({"max_rows": 10}, "0 1 2 3 4 .. 95 96 97 98 99"),
    ({"max_rows": 10, "min_rows": 20}, " ".join([*map(str, range(10)), "..", *map(str, range(90, 100))])),
    ({"max_rows": 3}, "0 .. 99"),
    ({"max_rows": 0}, "0 .. 99"),
    ({"max_rows": 1, "min_rows": 0}, "0 .. 99"),
    ({"max_rows": 99}, " ".join([*map(str, range(49)), "..", *map(str, range(51, 100))])),
    ({"max_rows": 100}, " ".join(map(str, range(100)))),
    ({"min_rows": 4}, " ".join(map(str, range(100)))),
    ({"max_rows": None, "min_rows": None}, " ".join(map(str, range(100)))),
    # head and tail together cover every row: the marker stays
    ({"max_rows": 10, "min_rows": 100}, " ".join([*map(str, range(50)), "..", *map(str, range(50, 100))])),
    # head and tail would overlap (or run past the end): every row once, no marker
    ({"max_rows": 10, "min_rows": 102}, " ".join(map(str, range(100)))),
    ({"max_rows": 10, "min_rows": 1000}, " ".join(map(str, range(100)))),
    ({"max_rows": 10, "min_rows": 2**64 - 1}, " ".join(map(str, range(100)))),
])
def test_max_rows_and_min_rows(kwargs, labels):
    assert " ".join(shown_labels(HUNDRED.to_string(**kwargs))) == labels


def test_max_rows_four_min_rows_two_on_ten_rows():
    assert D({"x": np.arange(10)}).to_string(max_rows=4, min_rows=2) == lines("    x", "0   0", ".. ..", "9   9")


@pytest.mark.parametrize("width, marker", [(2, ".."), (3, ".."), (4, "..."), (9, "...")])
def test_frame_marker_follows_the_widest_cell(width, marker):
    value = 10 ** (width - 2)  # a cell of `width` characters with its sign space
    text = D({"x": [value] * 100}).to_string(max_rows=2)
    assert text.split("\n")[2] == ".." + " " + marker.rjust(max(width, 2))


def test_index_marker_has_three_dots_past_three_characters():
    df = D({"x": [1.0] * 20}, index=[f"label{i}" for i in range(20)])
    assert df.to_string(max_rows=2).split("\n")[2] == "...      ..."


def test_truncated_repr_footer_counts_the_frame():
    df = D({"a": np.arange(61.0), "b": np.arange(61)})
    text = repr(df)
    assert text.split("\n")[6] == "..   ...  .."
    assert text.endswith("60  60.0  60\n\n[61 rows x 2 columns]")


# ---- datetime indexes and zones --------------------------------------------------

def stamped(labels, tz=None, convert=None):
    df = D({"x": [1.0] * len(labels)}, index=dt(*labels))
    if tz:
        df = df.tz_localize(tz)
    if convert:
        df = df.tz_convert(convert)
    return df


@pytest.mark.parametrize("frame, first_lines", [
    (stamped(["2024-03-01", "2024-03-02"]), ["              x", "2024-03-01  1.0"]),
    (stamped(["2024-03-01", "2024-03-02"], "Europe/Berlin"), ["              x", "2024-03-01  1.0"]),
    # local midnight in Berlin is 18:00 the day before in New York
    (stamped(["2024-03-01", "2024-03-02"], "Europe/Berlin", "America/New_York"),
     ["                       x", "2024-02-29 18:00:00  1.0"]),
    (stamped(["2024-03-01T09:30", "2024-03-02"], "UTC"),
     ["                       x", "2024-03-01 09:30:00  1.0"]),
    (stamped(["2024-03-01T09:30:00.25", "2024-03-02"]),
     ["                           x", "2024-03-01 09:30:00.250  1.0"]),
    (stamped(["2024-03-01T09:30:00.000000007", "2024-03-02"], "Asia/Kolkata"),
     ["                                 x", "2024-03-01 09:30:00.000000007  1.0"]),
    # the cells of a datetime column are UTC, whatever the index zone
    (D({"t": dt("2024-03-01")}, index=dt("2024-03-01")).tz_localize("Asia/Tokyo"),
     [" " * 20 + "t", "2024-03-01 2024-03-01"]),
])
def test_datetime_index_labels(frame, first_lines):
    assert repr(frame).split("\n")[:2] == first_lines


def test_datetime_index_date_only_rule_reads_the_listed_labels():
    midnights = [f"2024-03-{d:02d}" for d in range(2, 12)]
    shown = stamped(["2024-03-01T09:30"] + midnights).to_string(max_rows=2).split("\n")
    assert [line[:19] for line in shown[1:]] == ["2024-03-01 09:30:00", "...                ", "2024-03-11 00:00:00"]
    hidden = stamped([midnights[0], "2024-03-01T09:30", *midnights[1:]]).to_string(max_rows=2).split("\n")
    assert [line.split()[0] for line in hidden[1:]] == ["2024-03-02", "...", "2024-03-11"]


# ---- named indexes (a test hook names them) --------------------------------------

def named(hostext, data, name, **kw):
    df = hostext.frame_class()(data, **kw)
    hostext.name_index(df, name)
    return df


@pytest.mark.parametrize("name, call, expected", [
    ("d", repr, lines("     a", "d     ", "0  1.0", "1  2.0")),
    ("date", repr, lines("        a", "date     ", "0     1.0", "1     2.0")),
    # a long name widens the index even without a header
    ("date", lambda f: f.to_string(header=False), lines("0     1.0", "1     2.0")),
    ("date", lambda f: f.to_string(index=False), lines("   a", " 1.0", " 2.0")),
    ("", repr, lines("     a", "0  1.0", "1  2.0")),
    ("日本", repr, lines("      a", "日本     ", "0   1.0", "1   2.0")),
])
def test_named_index_line(hostext, name, call, expected):
    assert call(named(hostext, {"a": [1.0, 2.0]}, name)) == expected


# ---- columns= --------------------------------------------------------------------

def test_columns_resolve_aliases_and_name_the_missing_one(hostext):
    df = hostext.frame_class()({"a": [1.0, 2.0], "b": [3, 4]})
    hostext.set_alias(df, "c", "a")
    assert df.to_string(columns=["c", "b"]) == lines("     a  b", "0  1.0  3", "1  2.0  4")
    for cols, missing in ((["a", "nope", "zz"], "nope"), (["A"], "A"), ([""], "")):
        with pytest.raises(KeyError) as e:
            df.to_string(columns=cols)
        assert e.value.args[0] == f'column "{missing}" not found'


# ---- float formats ---------------------------------------------------------------

def cell(value, ff, dtype="float64"):
    return D({"x": np.array([value], dtype=dtype)}).to_string(float_format=ff, header=False, index=False)


@pytest.mark.parametrize("ff, value, text", [
    ("%.2f", 1.5, " 1.50"),
    ("%.2f", 1.005, " 1.00"),  # the double just below 1.005
    ("%.0f", 2.5, " 2"),
    ("%.0f", 3.5, " 4"),
    ("%.+3f", 1.0, " 1.000"),
    ("%f", 1.0, " 1.000000"),
    ("%f", 1e20, " 100000000000000000000.000000"),
    ("%.2e", 1234.5, " 1.23e3"),
    ("%e", 1234.5, " 1.2345e3"),
    ("%e", 0.0, " 0e0"),
    ("%.1e", 0.00012, " 1.2e-4"),
    ("%.0e", -15.0, "-2e1"),
    ("%g", 0.1, " 0.1"),
    ("%g", 1.0, " 1.0"),
    ("%g", 1e16, " 1e16"),
    ("%g", 1e-5, " 1e-5"),
    ("%.3g", 2.0, " 2.000"),
    ("%.2f", -0.0, " -0.00"),
    ("%.2f", -1.5, "-1.50"),
    ("%.2f", NAN, "<NA>"),
    ("%.2f", INF, " inf"),
    ("%g", -INF, "-inf"),
    ("%e", NAN, "<NA>"),
    (None, 2.0, " 2.0"),
])
def test_float_format_cells(ff, value, text):
    assert cell(value, ff) == text


def test_float_format_widens_float32_exactly():
    assert cell(0.1, "%.10f", "float32") == " 0.1000000015"
    assert cell(0.1, None, "float32") == " 0.1"


def test_float_format_leaves_other_columns_alone():
    df = D({"i": [1], "b": [True], "s": ["x"], "f": [1.0]})
    assert df.to_string(float_format="%.3e") == lines("   i     b  s        f", "0  1  True  x  1.000e0")


def test_largest_precision_renders():
    assert cell(0.5, "%.65535f") == " 0.5" + "0" * 65534


REFUSED = ["", "%", "%.f", "%5.2f", "%.2E", "%.2d", "%2f", "{:.2f}", "%F", "%.-1f", "%.+f", "%.1 f", "% f",
           "%.2fx", "%.65536f", "%.18446744073709551616f", "%.99999999999999999999999f", "f"]


@pytest.mark.parametrize("ff", REFUSED)
def test_float_format_refused(ff):
    expected = f'unsupported float_format "{ff}"'
    for obj in (D({"x": [1.0]}), D({"x": [1.0]})["x"]):
        with pytest.raises(ValueError) as e:
            obj.to_string(float_format=ff)
        assert str(e.value) == expected


def test_float_format_is_checked_before_the_columns():
    with pytest.raises(ValueError, match="float_format"):
        D({"x": [1.0]}).to_string(columns=["nope"], float_format="{:.2f}")


# ---- argument errors -------------------------------------------------------------

@pytest.mark.parametrize("kwargs, exc, message", [
    ({"columns": "a"}, TypeError, "argument 'columns': expected a sequence of str, got str"),
    ({"columns": ["a", 1]}, TypeError, "argument 'columns': expected a sequence of str, got int"),
    ({"columns": 3}, TypeError, "argument 'columns': expected a sequence of str, got int"),
    ({"header": None}, TypeError, "argument 'header': expected bool, got NoneType"),
    ({"index": 1}, TypeError, "argument 'index': expected bool, got int"),
    ({"na_rep": None}, TypeError, "argument 'na_rep': expected str, got NoneType"),
    ({"float_format": 2}, TypeError, "argument 'float_format': expected str, got int"),
    ({"max_rows": -1}, OverflowError, "argument 'max_rows': can't convert negative int to unsigned"),
    ({"max_rows": 1.5}, TypeError, "argument 'max_rows': expected int, got float"),
    ({"min_rows": -1}, OverflowError, "argument 'min_rows': can't convert negative int to unsigned"),
    ({"show_dimensions": "yes"}, TypeError, "argument 'show_dimensions': expected bool, got str"),
    ({"buf": None}, TypeError, "to_string() got an unexpected keyword argument 'buf'"),
])
def test_frame_to_string_argument_errors(kwargs, exc, message):
    with pytest.raises(exc) as e:
        D({"a": [1.0]}).to_string(**kwargs)
    assert str(e.value) == message


def test_arguments_convert_in_order():
    with pytest.raises(TypeError, match="'columns'"):
        D({"a": [1.0]}).to_string(columns="a", header=None)
    with pytest.raises(TypeError, match="'na_rep'"):
        D({"a": [1.0]})["a"].to_string(na_rep=None, max_rows=-1)
    with pytest.raises(TypeError, match="at most"):
        D({"a": [1.0]}).to_string(None, True, True, "", None, None, None, False, 1)


# ---- docstrings ------------------------------------------------------------------

def test_text_signatures_and_docstrings():
    assert D.to_string.__text_signature__ == (
        "($self, columns=None, header=True, index=True, na_rep=..., float_format=None, max_rows=None, "
        "min_rows=None, show_dimensions=False)")
    assert D.to_string.__doc__ == (
        "Render the whole frame as text (pandas `DataFrame.to_string`), implementing\nthe core parameters. No "
        "truncation by default; `max_rows` truncates to 5\nhead + 5 tail (or `min_rows`). Legacy / non-applicable "
        "pandas params\n(`sparsify`, `index_names`, `col_space`, `justify`, `formatters`,\n`line_width`, "
        "`encoding`, `decimal`, `buf`) are intentionally omitted.")
    assert D._repr_html_.__text_signature__ == "($self)"
    assert D._repr_html_.__doc__ == (
        "Rich HTML table for Jupyter (`_repr_html_`). pandas defines this only on\nDataFrame \u2014 a Series falls "
        "back to its text repr \u2014 so tarvo matches and\nexposes it on DataFrame alone.")
    assert tn.Series.to_string.__text_signature__ == "($self, na_rep=..., float_format=None, max_rows=None)"
    assert tn.Series.to_string.__doc__ == (
        "Render the whole series as text (pandas `Series.to_string`): no truncation\nby default and no "
        "`Name/dtype` footer; `max_rows` truncates.")
    assert tn.Row.to_string.__text_signature__ == "($self)"
    assert not hasattr(tn.Series, "_repr_html_") and not hasattr(tn.Row, "_repr_html_")


# ---- windows ---------------------------------------------------------------------

def test_windowed_frame_renders_its_visible_rows():
    # the warm-up rows (one with five decimals) are neither shown nor counted
    df = D({"x": [1.0, 1.23456, 2.0, 3.0]}, window=2, max_lookback=2)
    assert df._physical_height == 4
    assert repr(df) == lines("     x", "2  2.0", "3  3.0")
    assert df.to_string(show_dimensions=True) == lines("     x", "2  2.0", "3  3.0", "", "[2 rows x 1 columns]")
    assert df.to_string(max_rows=1) == lines("      x", "2   2.0", "..  ...", "3   3.0")
    assert df.to_string(columns=[], show_dimensions=True) == "Empty DataFrame\nColumns: []\nIndex: [2, 3]"


def test_windowed_frame_truncates_on_its_visible_rows():
    df = D({"x": np.arange(100.0)}, window=61, max_lookback=39)
    text = repr(df)
    assert text.split("\n")[1] == "39  39.0" and text.endswith("99  99.0\n\n[61 rows x 1 columns]")
    assert repr(D({"x": np.arange(100.0)}, window=60, max_lookback=40)).count("\n") == 60


def test_windowed_frame_matches_the_same_rows_unbounded():
    data = {"a": np.linspace(0, 1, 50), "t": dt(*[f"2024-01-{d:02d}" for d in range(1, 32)] * 2)[:50]}
    df = D(data, window=20, max_lookback=10)
    plain = D({k: v[30:] for k, v in data.items()}, index=df.index.tolist())
    assert df.index.tolist() == list(range(30, 50))
    for call in (repr, lambda f: f.to_string(max_rows=6, show_dimensions=True), lambda f: f._repr_html_()):
        assert call(df) == call(plain)


# ---- the stale guard and borrows -------------------------------------------------

FRAME_CALLS = {
    "repr": repr,
    "str": str,
    "to_string": lambda f: f.to_string(),
    "to_string with a bad format": lambda f: f.to_string(float_format="{:.2f}", columns=["nope"]),
    "_repr_html_": lambda f: f._repr_html_(),
}


@pytest.mark.parametrize("call", FRAME_CALLS.values(), ids=FRAME_CALLS.keys())
@pytest.mark.parametrize("windowed", [False, True])
def test_stale_frames_refuse_every_rendering(hostext, call, windowed):
    F = hostext.frame_class()
    df = F({"close": [1.0, 2.0, 3.0], "ma": [1.0, 1.5, 2.5]}, **({"window": 2, "max_lookback": 1} if windowed else {}))
    hostext.mark_stale(df, "ma")
    with pytest.raises(ValueError) as e:
        call(df)
    assert str(e.value) == STALE
    # argument errors come first
    with pytest.raises(TypeError, match="'columns'"):
        df.to_string(columns="ma")
    # a series has no guard of its own
    assert repr(df.get_column("close")).endswith("Name: close, dtype: float64")


@pytest.mark.parametrize("call", [repr, str, lambda o: o.to_string()], ids=["repr", "str", "to_string"])
def test_rendering_waits_for_a_writer_to_finish(hostext, call):
    df = hostext.frame_class()({"a": [1.0]})
    for obj in (df, df["a"]):
        with pytest.raises(RuntimeError, match="Already mutably borrowed"):
            hostext.hold(obj, call)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        hostext.hold(df, lambda f: f._repr_html_())


# ---- series ----------------------------------------------------------------------

def series(data, name="a"):
    return D({name: data})[name]


SERIES_TEXT = [
    ("footer", series([1.0, 2.5, NAN]), repr, lines("0    1.0", "1    2.5", "2   <NA>", "Name: a, dtype: float64")),
    ("no footer", series([1.0, 2.5, NAN]), lambda s: s.to_string(), lines("0    1.0", "1    2.5", "2   <NA>")),
    ("na_rep", series([1.0, NAN]), lambda s: s.to_string(na_rep="missing"), lines("0       1.0", "1   missing")),
    ("float format", series([1.0, -0.5]), lambda s: s.to_string(float_format="%.3f"),
     lines("0    1.000", "1   -0.500")),
    ("by position", series([1.0, NAN]), lambda s: s.to_string("-", "%.1e"), lines("0    1.0e0", "1        -")),
    ("ints with missing", series([5, -3, None]), repr, lines("0      5", "1     -3", "2   <NA>", "Name: a, dtype: int64")),
    ("bools", series([True, False]), repr, lines("0     True", "1    False", "Name: a, dtype: bool")),
    ("strings", series(["a", "", None]), repr, lines("0      a", "1       ", "2   <NA>", "Name: a, dtype: str")),
    ("datetimes", series(dt("2024-03-01", "NaT")), repr,
     lines("0   2024-03-01", "1         <NA>", "Name: a, dtype: datetime64[ns]")),
    ("empty", series([]), repr, "Series([], Name: a, dtype: float64)"),
    ("empty, to_string", series([]), lambda s: s.to_string(), "Series([], Name: a, dtype: float64)"),
    ("empty ints", series(np.array([], dtype=np.int32)), repr, "Series([], Name: a, dtype: int32)"),
    ("empty datetimes", series(np.array([], dtype="datetime64[ns]")), repr, "Series([], Name: a, dtype: datetime64[ns])"),
    ("61 rows", series(np.arange(61.0)), repr,
     lines(*[f"{i}      {i}.0" for i in range(5)], "      ... ", *[f"{i}    {i}.0" for i in range(56, 61)],
           "Name: a, Length: 61, dtype: float64")),
    ("61 rows, max_rows=10", series(np.arange(61.0)), lambda s: s.to_string(max_rows=10),
     lines(*[f"{i}      {i}.0" for i in range(5)], "      ... ", *[f"{i}    {i}.0" for i in range(56, 61)])),
    ("max_rows=0", series(np.arange(5)), lambda s: s.to_string(max_rows=0), lines("0    0", "    ..", "4    4")),
    ("max_rows at the length", series(np.arange(5)), lambda s: s.to_string(max_rows=5),
     lines(*[f"{i}    {i}" for i in range(5)])),
    ("datetime index in a zone", D({"a": [1.0, 2.0]}, index=dt("2024-03-01", "2024-03-02")).tz_localize(
        "Europe/Berlin")["a"], repr, lines("2024-03-01    1.0", "2024-03-02    2.0", "Name: a, dtype: float64")),
]


@pytest.mark.parametrize("obj, call, expected", [c[1:] for c in SERIES_TEXT], ids=[c[0] for c in SERIES_TEXT])
def test_series_text(obj, call, expected):
    assert call(obj) == expected
    if call is repr:
        assert str(obj) == expected


@pytest.mark.parametrize("width, marker", [(2, ".."), (3, " .."), (4, "... "), (5, " ... "), (6, " ...  "),
                                           (7, "  ...  ")])
def test_series_marker_is_centred(width, marker):
    s = series([10 ** (width - 2)] * 61)
    assert s.to_string(max_rows=2).split("\n")[1] == " " * 5 + marker


def test_unnamed_series_and_named_index(hostext):
    def unnamed(data):
        return hostext.renamed(hostext.frame_class()({"a": data})["a"], None)
    assert repr(unnamed([1.0, 2.0])) == lines("0    1.0", "1    2.0", "dtype: float64")
    assert repr(unnamed([])) == "Series([], dtype: float64)"
    assert repr(unnamed(np.arange(61))).endswith("\n60    60\nLength: 61, dtype: int64")
    df = named(hostext, {"a": [1.0, 2.0]}, "d")
    assert repr(df["a"]) == lines("d", "0    1.0", "1    2.0", "Name: a, dtype: float64")
    assert df["a"].to_string() == lines("d", "0    1.0", "1    2.0")
    # an empty index name still takes its line
    assert repr(named(hostext, {"a": [1.0]}, "")["a"]) == lines("", "0    1.0", "Name: a, dtype: float64")


def test_series_of_a_windowed_frame():
    df = D({"x": [1.0, 1.23456, 2.0, 3.0]}, window=2, max_lookback=2)
    assert repr(df["x"]) == lines("2    2.0", "3    3.0", "Name: x, dtype: float64")


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"na_rep": None}, TypeError, "argument 'na_rep': expected str, got NoneType"),
    ({"float_format": b"%f"}, TypeError, "argument 'float_format': expected str, got bytes"),
    ({"max_rows": -2}, OverflowError, "argument 'max_rows': can't convert negative int to unsigned"),
    ({"header": True}, TypeError, "to_string() got an unexpected keyword argument 'header'"),
])
def test_series_to_string_argument_errors(kwargs, exc, message):
    with pytest.raises(exc) as e:
        series([1.0]).to_string(**kwargs)
    assert str(e.value) == message


# ---- rows ------------------------------------------------------------------------

@pytest.mark.parametrize("data, text", [
    # an all-float64 row shares one count of decimals
    ({"a": [1.5, 0.0], "b": [2.25, 1.0]}, lines("a    1.50", "b    2.25")),
    ({"a": [NAN], "b": [1.0]}, lines("a   <NA>", "b    1.0")),
    ({"a": [-0.0], "b": [1.0]}, lines("a    -0.0", "b     1.0")),
    # mixed kinds keep each column's own text
    ({"a": [1.5], "i": [2], "s": ["x"]}, lines("a    1.5", "i      2", "s      x")),
    ({"a": np.array([1.5], dtype=np.float32), "b": np.array([2.25], dtype=np.float32)},
     lines("a     1.5", "b    2.25")),
    ({"i": ([0], [True], "int64"), "t": dt("2024-03-01T10:00")},
     lines("i   " + " " * 15 + "<NA>", "t   2024-03-01 10:00:00")),
    ({"long_name": [1.0], "b": [1.0]}, lines("long_name    1.0", "b            1.0")),
])
def test_row_text(hostext, data, text):
    row = hostext.row_at(hostext.frame_class()(data), 0)
    assert row.to_string() == text
    assert repr(row) == str(row) == text + "\nName: 0"


@pytest.mark.parametrize("frame, name", [
    (lambda F: F({"a": [1.0, 2.0]}, index=["x", "<y>"]), "<y>"),
    (lambda F: F({"a": [1.0, 2.0]}, index=[7, -8]), "-8"),
    # a row's label is always the full date and time, in the index zone
    (lambda F: F({"a": [1.0, 2.0]}, index=dt("2024-03-01", "2024-03-02")).tz_localize("Europe/Berlin"),
     "2024-03-02 00:00:00"),
    (lambda F: F({"a": [1.0, 2.0]}, index=dt("2024-03-01", "2024-03-02T00:00:00.5")), "2024-03-02 00:00:00.500"),
])
def test_row_name_line(hostext, frame, name):
    row = hostext.row_at(frame(hostext.frame_class()), 1)
    assert repr(row) == "a    2.0\nName: " + name


def test_row_of_a_windowed_frame_keeps_its_label(hostext):
    df = hostext.frame_class()({"x": np.arange(10.0)}, window=3, max_lookback=2)
    assert repr(hostext.row_at(df, 0)) == "x    7.0\nName: 7"
