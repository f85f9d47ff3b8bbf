"""Row: one frame row read by name, as a dict and as a float array."""
import math

import numpy as np
import pytest

import tarvo_native as tn


@pytest.fixture
def h(hostext):
    return hostext


@pytest.fixture
def frame(h):
    return h.frame_class()({"f": [1.5, float("nan")], "i": [2, None], "s": ["x", None], "b": [True, None],
                            "f32": np.array([0.25, 1.0], dtype=np.float32),
                            "i32": np.array([-3, 4], dtype=np.int32)}, index=["r0", "r1"])


def test_cells_by_name_are_numpy_typed(h, frame):
    row = h.row_at(frame, 0)
    expected = {"f": (np.float64, 1.5), "i": (np.int64, 2), "f32": (np.float32, 0.25), "i32": (np.int32, -3),
                "b": (np.bool_, True)}
    for name, (typ, value) in expected.items():
        assert type(row[name]) is typ and row[name] == value
    assert row["s"] == "x" and type(row["s"]) is str


def test_to_dict_gives_plain_values(h, frame):
    d = h.row_at(frame, 0).to_dict()
    assert d == {"f": 1.5, "i": 2, "s": "x", "b": True, "f32": 0.25, "i32": -3}
    assert [type(v) for v in d.values()] == [float, int, str, bool, float, int]
    assert list(d) == frame.columns


def test_missing_cells(h, frame):
    row = h.row_at(frame, 1)
    na = h.na()
    assert math.isnan(row["f"]) and type(row["f"]) is np.float64
    assert row["i"] is na and row["s"] is na and row["b"] is na
    d = row.to_dict()
    assert math.isnan(d["f"]) and d["i"] is na and d["s"] is na and d["b"] is na


def test_name_is_the_label(h, frame):
    assert h.row_at(frame, 1).name == "r1"
    F = h.frame_class()
    assert h.row_at(F({"a": [1.0, 2.0]}), 1).name == 1
    assert h.row_at(F({"a": [1.0]}, index=[-7]), 0).name == -7
    labels = np.array([3 * 10**9], dtype="datetime64[ns]")
    ts = h.row_at(F({"a": [1.0]}, index=labels).tz_localize("Asia/Tokyo"), 0).name
    assert type(ts).__name__ == "Timestamp"
    windowed = F({"a": np.arange(5.0)}, window=2, max_lookback=0)
    assert h.row_at(windowed, 0).name == 3


def test_to_numpy(h):
    F = h.frame_class()
    row = h.row_at(F({"a": [1.5], "b": ([5], [True], "int64"), "c": [True], "d": [False]}), 0)
    got = row.to_numpy()
    assert got.shape == (4,) and got.dtype == np.float64
    np.testing.assert_array_equal(got, [1.5, np.nan, 1.0, 0.0])


@pytest.mark.parametrize("values, dtype", [
    (["x"], "str"), (np.array([0], dtype="datetime64[ns]"), "datetime64[ns]"),
])
def test_to_numpy_refuses_non_numeric_rows(h, values, dtype):
    row = h.row_at(h.frame_class()({"a": [1.0], "z": values}), 0)
    with pytest.raises(TypeError) as e:
        row.to_numpy()
    assert str(e.value) == f"a numeric operation is not supported on a {dtype} column"


def test_key_errors(h, frame):
    row = h.row_at(frame, 0)
    with pytest.raises(KeyError) as e:
        row["nope"]
    assert e.value.args[0] == 'column "nope" not found'
    with pytest.raises(TypeError, match="argument 'key': expected str, got int"):
        row[0]


def test_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined for Row"):
        tn.Row()
