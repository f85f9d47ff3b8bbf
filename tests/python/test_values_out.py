"""Cells, reduction results and labels back to Python (through `_tarvo_hosttest`)."""
import math
import re
import subprocess
import sys

import numpy as np
import pytest

NAT = -(2**63)


@pytest.fixture
def h(hostext):
    return hostext


@pytest.mark.parametrize("dtype, values, pos, expected, pytype", [
    ("float64", [1.5, -0.0], 0, 1.5, float),
    ("float64", [1.5, 1e308], 1, 1e308, float),
    ("float32", [0.1], 0, float(np.float32(0.1)), float),  # widened exactly
    ("bool", [True, False], 1, False, bool),
    ("int64", [2**63 - 1, 0], 0, 2**63 - 1, int),
    ("int64", [-(2**63)], 0, -(2**63), int),
    ("int32", [-(2**31)], 0, -(2**31), int),
    ("str", ["a", "ünï", ""], 1, "ünï", str),
    ("str", ["a", ""], 1, "", str),
])
def test_present_cells(h, dtype, values, pos, expected, pytype):
    got = h.cell(dtype, values, pos)
    assert type(got) is pytype and got == expected
    if dtype in ("str",):
        assert h.cell(dtype, values, pos, numpy=True) == expected


@pytest.mark.parametrize("dtype, values, nptype", [
    ("float64", [2.25], np.float64),
    ("float32", [0.1], np.float32),
    ("bool", [True], np.bool_),
    ("int64", [2**62 + 1], np.int64),
    ("int32", [-7], np.int32),
])
def test_numpy_cells(h, dtype, values, nptype):
    got = h.cell(dtype, values, 0, numpy=True)
    assert type(got) is nptype
    assert got == nptype(values[0])


def test_float_nan_is_a_number_not_na(h):
    for numpy in (False, True):
        for dtype in ("float64", "float32"):
            got = h.cell(dtype, [float("nan")], 0, numpy=numpy)
            assert got is not h.na() and math.isnan(got)
    assert type(h.cell("float64", [float("nan")], 0, numpy=True)) is np.float64
    assert type(h.cell("float32", [float("nan")], 0, numpy=True)) is np.float32


@pytest.mark.parametrize("dtype, values", [
    ("bool", [True, True]), ("int64", [1, 2]), ("int32", [1, 2]), ("str", ["a", "b"]),
])
def test_missing_cells_are_na(h, dtype, values):
    for numpy in (False, True):
        assert h.cell(dtype, values, 1, missing=[1], numpy=numpy) is h.na()
        assert h.cell(dtype, values, 0, missing=[1], numpy=numpy) is not h.na()


def test_datetime_cells(h):
    ns = 1_609_459_200_123_456_789
    for numpy in (False, True):
        ts = h.cell("datetime64[ns]", [ns, NAT], 0, numpy=numpy)
        assert type(ts).__name__ == "Timestamp"
        assert h.timestamp_parts(ts) == (ns, None)  # cells are always naive
        assert h.cell("datetime64[ns]", [ns, NAT], 1, numpy=numpy) is h.na()


@pytest.mark.parametrize("kind, labels, pos, expected", [
    ("range", 3, 1, 1),
    ("range", 3, 7, 7),  # the position itself, unchecked
    ("int64", [10, -(2**63), 2**63 - 1], 1, -(2**63)),
    ("int64", [10], 5, None),
    ("str", ["x", "ÿ"], 1, "ÿ"),
    ("str", ["x"], 1, None),
])
def test_labels(h, kind, labels, pos, expected):
    got = h.label(kind, labels, pos)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("tz, shown", [
    (None, None), ("UTC", "UTC"), ("+05:30", "+05:30"), ("America/New_York", "America/New_York"),
])
def test_datetime_labels_carry_the_index_zone(h, tz, shown):
    ns = 1_700_000_000_000_000_000
    ts = h.label("datetime", [ns, NAT], 0, tz=tz)
    assert type(ts).__name__ == "Timestamp"
    assert h.timestamp_parts(ts) == (ns, shown)
    # A NaT label stays a Timestamp holding NaT, with the zone.
    assert h.timestamp_parts(h.label("datetime", [ns, NAT], 1, tz=tz)) == (NAT, shown)


@pytest.mark.parametrize("tag, value, nptype", [
    (0, 1.25, np.float64), (1, 0.1, np.float32), (2, -(2**63), np.int64), (3, 2**31 - 1, np.int32),
    (4, True, np.bool_), (4, False, np.bool_),
])
def test_typed_reduction_results(h, tag, value, nptype):
    got = h.typed(tag, value)
    assert type(got) is nptype and got == nptype(value)


def test_numpy_scalar_refuses_dtypes_without_a_scalar_type(h):
    assert type(h.numpy_box(4, 7)) is np.int32
    for code, name in ((5, "datetime64[ns]"), (6, "str")):
        with pytest.raises(RuntimeError, match=f"^internal error: entered unreachable code: .*{re.escape(name)}$"):
            h.numpy_box(code, 1)


def test_numpy_is_imported_on_first_scalar_only(h):
    code = ("import sys\nsys.path.insert(0, {!r})\nimport _tarvo_hosttest as h\n"
            "print('numpy' in sys.modules)\nh.cell('int64', [1], 0)\nprint('numpy' in sys.modules)\n"
            "print(type(h.cell('int64', [1], 0, numpy=True)).__name__)\nprint('numpy' in sys.modules)\n"
            ).format(h.__file__.rsplit("/", 1)[0])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["False", "False", "int64", "True"]


def test_missing_numpy_is_an_internal_error(h):
    code = ("import sys\nsys.path.insert(0, {!r})\nsys.modules['numpy'] = None\nimport _tarvo_hosttest as h\n"
            "try:\n    h.cell('float64', [1.0], 0, numpy=True)\n"
            "except RuntimeError as e:\n    print(e)\n    print(type(e.__cause__).__name__)\n"
            "print(h.cell('float64', [1.0], 0))\n").format(h.__file__.rsplit("/", 1)[0])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("import numpy: ModuleNotFoundError: ")
    assert lines[1:] == ["ModuleNotFoundError", "1.0"]


def test_conversions_do_not_leak(h):
    def run(n):
        for _ in range(n):
            h.cell("int64", [1, 2], 0, numpy=True)
            h.cell("int32", [1, 2], 1, missing=[1])
            h.cell("str", ["abc"], 0)
            h.cell("datetime64[ns]", [5], 0)
            h.label("datetime", [5], 0, tz="UTC")
            h.label("str", ["a"], 0)
            h.typed(1, 0.5)

    run(1000)
    before = sys.getallocatedblocks()
    run(100_000)
    assert sys.getallocatedblocks() - before < 200
