"""Large fresh columns reuse the pages of columns freed just before them. A
reused block must come back with none of its old values showing, and never
while something still holds it: a DLPack or Arrow export, a frame column,
a clone. NumPy is the oracle for the values."""
import numpy as np
import pyarrow as pa
import pytest

import tarvo_native as tn

# 20 MB of float64: large enough for the pages to be reused.
ROWS = 2_500_000


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(43)
    x = rng.normal(0.0, 1.0, ROWS)
    m = np.zeros(ROWS, bool)
    m[::3] = True
    xn = x.copy()
    xn[::7] = np.nan
    frame = tn.DataFrame({"x": x, "m": m, "xn": xn})
    return x, m, xn, frame["x"], frame["m"], frame["xn"]


OPS = {
    "s + s": (lambda s, ms, sn: s + s, lambda x, m, xn: x + x),
    "s * 2": (lambda s, ms, sn: s * 2, lambda x, m, xn: x * 2),
    "abs": (lambda s, ms, sn: s.abs(), lambda x, m, xn: np.abs(x)),
    "shift": (lambda s, ms, sn: s.shift(1), lambda x, m, xn: np.concatenate(([np.nan], x[:-1]))),
    "shift -3": (lambda s, ms, sn: s.shift(-3), lambda x, m, xn: np.concatenate((x[3:], [np.nan] * 3))),
    "diff": (lambda s, ms, sn: s.diff(1), lambda x, m, xn: np.diff(x, prepend=np.nan)),
    "where": (lambda s, ms, sn: s.where(ms), lambda x, m, xn: np.where(m, x, np.nan)),
    "fillna": (lambda s, ms, sn: sn.fillna(0.0), lambda x, m, xn: np.where(np.isnan(xn), 0.0, xn)),
    "cumsum": (lambda s, ms, sn: s.cumsum(), lambda x, m, xn: np.cumsum(x)),
}


@pytest.mark.parametrize("name", OPS)
def test_repeated_results_on_reused_pages_match_numpy(data, name):
    x, m, xn, s, ms, sn = data
    ours, oracle = OPS[name]
    want = oracle(x, m, xn)
    # Each round's result is dropped before the next, so later rounds (and
    # the other operations between them) run on recycled pages.
    for other in ("abs", name, "s * 2", name):
        got = ours(s, ms, sn).to_numpy()
        np.testing.assert_array_equal(got, want)
        OPS[other][0](s, ms, sn)


@pytest.mark.parametrize("export", [
    pytest.param(lambda r: np.from_dlpack(r), id="dlpack"),
    pytest.param(lambda r: pa.array(r), id="arrow"),
])
def test_exported_storage_is_never_handed_out_again(data, export):
    x, m, xn, s, ms, sn = data
    held = export(s * 2)  # the series itself is gone at once
    for _ in range(3):
        (s + s).abs().cumsum()
    got = held.to_numpy() if isinstance(held, pa.Array) else held
    np.testing.assert_array_equal(got, x * 2)


def test_stored_and_cloned_results_stay_put(data):
    x, m, xn, s, ms, sn = data
    frame = tn.DataFrame({"x": x})
    frame["y"] = frame["x"] * 3
    clone = frame["y"].copy()
    frame["y"] = frame["x"] + 1.0  # the first result now lives only in the clone
    for _ in range(3):
        (s * 2).diff(1)
    np.testing.assert_array_equal(clone.to_numpy(), x * 3)
    np.testing.assert_array_equal(frame["y"].to_numpy(), x + 1.0)
