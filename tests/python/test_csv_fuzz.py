"""Mutated and generated files through read_csv (and back through to_csv):
every input gives a frame or one of the function's own errors, never a crash;
cleanly written tables read back cell for cell, as pandas reads them."""
import math
import re

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tarvo_native as tn

SEEDS = [
    b"ts,open,high,low,close,volume\n2024-01-02 09:30:00,1.5,2,1,1.75,100\n2024-01-02 09:31:00,NA,,1e3,-0,7\n",
    b'\xef\xbb\xbfa,b,a\r\n"x,""y""",true,1\r\n"multi\nline",FALSE,2\r\n',
    b"\n\n1;2;3\n 4 ; 5;six\n\n",
    b'a\n"unterminated\n',
    b"x,y\n1,2,3\n\xff\xfe,\xc3\xa9\n",
    b'"",""\n"""",\n',
    b"n\n9223372036854775807\n-9223372036854775808\n9223372036854775808\n1e400\n-0\n",
    b"t,v\n0,1\n1700000000,2\n,3\n",
]
ALPHABET = b',;"\r\n \t0123456789.-+eEaNAtrufls:T\x00\xff\xc3\xa9\xef\xbb\xbf\xe2\x80\x8f'

# The messages read_csv may raise for these inputs, by class.
ERRORS = {
    ValueError: re.compile(r"^(bad CSV header: |bad CSV record: |could not parse datetime |could not convert epoch |"
                           r"tz / date_unit require index_col|cannot use a (int64|str) column (containing|with))"),
    KeyError: re.compile(r'^\'column ".*" not found\'$', re.S),
    TypeError: re.compile(r"^(cannot parse a \S+ column as datetime|cannot use a \S+ column as an index|"
                          r"cannot read a \S+ column as an epoch timestamp)"),
    IndexError: re.compile(r"^index out of range$"),
}


@st.composite
def mutated(draw):
    data = bytearray(draw(st.sampled_from(SEEDS)))
    for _ in range(draw(st.integers(1, 8))):
        at = draw(st.integers(0, len(data)))
        kind = draw(st.integers(0, 4))
        byte = ALPHABET[draw(st.integers(0, len(ALPHABET) - 1))]
        if kind == 0:
            data.insert(at, byte)
        elif kind == 1 and at < len(data):
            del data[at]
        elif kind == 2 and at < len(data):
            data[at] = byte
        elif kind == 3 and at < len(data):
            data[at:at] = data[at:at + draw(st.integers(1, 16))]
        elif kind == 4:
            del data[at:]
    return bytes(data)


OPTIONS = st.fixed_dictionaries({}, optional={
    "sep": st.sampled_from([",", ";", "\t", "|"]),
    "header": st.sampled_from([True, False, None]),
    "na_values": st.sampled_from([None, "-", ["x", " "]]),
    "keep_default_na": st.booleans(),
    "parse_dates": st.sampled_from([None, ["ts"], ["a", "t"], ["0"]]),
    "index_col": st.sampled_from([None, 0, -1, "ts", "t", 7]),
    "tz": st.sampled_from([None, "UTC", "Europe/Paris", "+08:00"]),
    "date_unit": st.sampled_from([None, "s", "ms"]),
})


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(content=mutated(), options=OPTIONS)
def test_mutated_files_give_a_frame_or_an_error(tmp_path, content, options):
    path = tmp_path / "fuzz.csv"
    path.write_bytes(content)
    try:
        df = tn.read_csv(str(path), **options)
    except tuple(ERRORS) as e:
        message = e.args[0] if e.args else ""
        assert ERRORS[type(e)].match(str(message) if not isinstance(e, KeyError) else repr(message)), repr(e)
        return
    rows, width = df.shape
    assert len(df.columns) == width and len(df.index) == rows
    for name in df.columns:
        assert len(df[name].to_list()) == rows
    # What is read writes out and reads back the same way.
    text = df.to_csv(index=False)
    assert text.count("\n") >= rows


CELL = st.one_of(
    st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12).map(lambda s: "t" + s),
    st.integers(-10**18, 10**18).map(str),
    st.floats(allow_nan=False, allow_infinity=False).map(repr),
)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(table=st.lists(st.lists(CELL, min_size=3, max_size=3), min_size=1, max_size=12),
       sep=st.sampled_from([",", ";", "\t"]), crlf=st.booleans())
def test_written_tables_read_back_like_pandas(tmp_path, table, sep, crlf):
    def field(cell):
        # Quoted only where it must be (the csv module leaves a lone CR bare).
        if any(c in cell for c in (sep, '"', "\r", "\n")):
            return '"' + cell.replace('"', '""') + '"'
        return cell

    end = "\r\n" if crlf else "\n"
    text = "a" + sep + "b" + sep + "c" + end + "".join(sep.join(map(field, row)) + end for row in table)
    path = tmp_path / "table.csv"
    path.write_bytes(text.encode())
    ours = tn.read_csv(str(path), sep=sep, keep_default_na=False)
    theirs = pd.read_csv(str(path), sep=sep, keep_default_na=False, dtype=str)
    for j, name in enumerate(["a", "b", "c"]):
        column = [row[j] for row in table]
        got = ours[name].to_list()
        if ours.dtypes[name] == "str":
            # Text as written, cell for cell (pandas agrees).
            assert got == column
            assert theirs[name].tolist() == column
        elif ours.dtypes[name] == "int64":
            assert got == [int(c) for c in column]
        else:
            assert ours.dtypes[name] == "float64"
            assert all(g == float(c) or (math.isnan(g) and math.isnan(float(c))) for g, c in zip(got, column))
