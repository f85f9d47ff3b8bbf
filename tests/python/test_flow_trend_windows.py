"""The window lines of the flow and trend families (money flow, ease of
movement, volume ratio, WVAD, intraday intensity, DKX and its average, vortex,
centre of gravity, rank correlation): a column kept live by appending one dict
bar at a time equals the batch over every bar, bit for bit, whatever the read
cadence and on windowed frames; the batch follows the plain window formula,
gives NaN exactly while a missing or flat bar lies in the window and recovers
after it, holds after a high-priced stretch, and is causal."""
import numpy as np
import pytest

import tarvo_native as tn

COLS = ["open", "high", "low", "close", "volume"]
N = 420


def walk(seed, scale=1.0, n=N):
    rng = np.random.default_rng(seed)
    c = scale * (100 + np.cumsum(rng.normal(0, 1, n)))
    o = c + scale * rng.normal(0, 0.3, n)
    h = np.maximum(o, c) + scale * np.abs(rng.normal(0, 0.5, n))
    l = np.minimum(o, c) - scale * np.abs(rng.normal(0, 0.5, n))
    v = np.round(1000 + 9000 * rng.random(n))
    return {"open": o, "high": h, "low": l, "close": c, "volume": v}


def high_then_low(seed):
    """300 bars near 1e6 (volume near 1e9), then bars near 1."""
    hi, lo = walk(seed, 1e4, 300), walk(seed + 1, 0.01, N - 300)
    hi["volume"] = hi["volume"] * 1e5
    return {k: np.concatenate([hi[k], lo[k]]) for k in COLS}


def regime(name):
    b = walk(11)
    if name == "nan_close":
        b["close"][150] = np.nan
    elif name == "nan_volume":
        b["volume"][150] = np.nan
    elif name == "flat":
        for k in ["open", "high", "low", "close"]:
            b[k][120:150] = b["close"][119]
    elif name == "high_then_low":
        b = high_then_low(12)
    return b


REGIMES = ["clean", "nan_close", "nan_volume", "flat", "high_then_low"]
KEYS = ["cmf:7", "cmf", "emv:5", "vr:6", "wvad:5", "iii", "dkx", "dkx.ma:4", "vortex.plus:6", "vortex.minus:6",
        "cog:5", "rci:6"]


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and bool(np.all((a.view(np.int64) == b.view(np.int64)) | (np.isnan(a) & np.isnan(b))))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if not same_bits([x], [y]):
            return i, x, y
    return None


@pytest.mark.parametrize("frame", ["unbounded", "windowed"])
@pytest.mark.parametrize("name", REGIMES)
def test_a_live_column_equals_the_batch_over_every_bar(name, frame):
    bars = regime(name)
    batch = {k: tn.DataFrame(bars).exec(k) for k in KEYS}
    opts = {"window": 45, "max_lookback": 40} if frame == "windowed" else {}
    for every in [1, 7, N]:
        live = tn.DataFrame({k: v[:3] for k, v in bars.items()}, **opts)
        for k in KEYS:
            live[k]
        for i in range(3, N):
            live.append({k: float(bars[k][i]) for k in COLS})
            if (i + 1) % every and i + 1 != N:
                continue
            for k in KEYS:
                got = live[k].to_numpy()
                want = batch[k][i + 1 - len(got):i + 1]
                assert same_bits(got, want), (k, name, frame, every, i, first_difference(got, want))


# Plain formulas over the window ending at each bar, from the bars alone.

def windows(x, n):
    """Row i holds x[i - n + 1 .. i]; rows before n - 1 are all NaN."""
    out = np.full((len(x), n), np.nan)
    for i in range(n - 1, len(x)):
        out[i] = x[i - n + 1:i + 1]
    return out


def prev(x):
    return np.concatenate([[np.nan], x[:-1]])


def window_sum(x, n):
    return windows(x, n).sum(axis=1)


def plain(key, b):
    with np.errstate(divide="ignore", invalid="ignore"):
        return formula(key, b)


def formula(key, b):
    o, h, l, c, v = (b[k] for k in COLS)
    name, _, arg = key.partition(":")
    n = int(arg) if arg else None
    if name == "cmf":
        mfv = v * (((c - l) - (h - c)) / (h - l))
        return window_sum(mfv, n) / window_sum(v, n)
    if name == "emv":
        move = (h + l) * 0.5 - prev((h + l) * 0.5)
        return window_sum(move / ((v / 1e8) / (h - l)), n) / n
    if name == "vr":
        pc = prev(c)
        up = np.where(c > pc, v, 0.0)
        down = np.where(c < pc, v, 0.0)
        flat = np.where((c > pc) | (c < pc), 0.0, v)
        up[0] = down[0] = flat[0] = np.nan
        u, d, f = (window_sum(x, n) for x in (up, down, flat))
        return (f * 0.5 + u) / (f * 0.5 + d) * 100
    if name == "wvad":
        return window_sum(v * ((c - o) / (h - l)), n)
    if name == "dkx" or name == "dkx.ma":
        m = (c * 3 + l + o + h) / 6
        d = windows(m, 20) @ np.arange(1, 21) / 210
        return d if name == "dkx" else window_sum(d, n) / n
    if name in ("vortex.plus", "vortex.minus"):
        pc, ph, pl = prev(c), prev(h), prev(l)
        tr = np.fmax(np.fmax(h - l, np.abs(h - pc)), np.abs(l - pc))
        tr[0] = np.nan
        move = np.abs(h - pl) if name.endswith("plus") else np.abs(l - ph)
        return window_sum(move, n) / window_sum(tr, n)
    if name == "cog":
        w = windows(c, n)
        return -(w @ np.arange(n, 0, -1)) / w.sum(axis=1)
    raise KeyError(key)


ORACLE_KEYS = ["cmf:7", "cmf:20", "emv:5", "vr:6", "wvad:5", "dkx", "dkx.ma:4", "vortex.plus:6", "vortex.minus:6",
               "cog:5"]


def reach(key):
    """Bars a window of the line spans, counted back from its bar."""
    name, _, arg = key.partition(":")
    n = int(arg) if arg else 0
    return {"dkx": 20, "dkx.ma": 19 + n}.get(name, n + 1)


@pytest.mark.parametrize("name", ["clean", "nan_close", "nan_volume", "flat"])
@pytest.mark.parametrize("key", ORACLE_KEYS)
def test_the_batch_follows_the_window_formula_and_recovers_after_a_missing_bar(key, name):
    b = regime(name)
    got, want = tn.DataFrame(b).exec(key), plain(key, b)
    # NaN exactly where the window holds a missing (or flat, 0/0) term.
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=key)
    np.testing.assert_allclose(got, want, rtol=1e-9, atol=1e-9, equal_nan=True, err_msg=key)
    if name != "clean":
        # A value again once the bad bar has left the window.
        assert not np.isnan(got[150 + reach(key) + 1:]).any(), key


@pytest.mark.parametrize("key", ORACLE_KEYS)
def test_a_high_priced_stretch_leaves_no_rounding_behind(key):
    b = high_then_low(3)
    got, want = tn.DataFrame(b).exec(key), plain(key, b)
    # From one window (and one re-anchoring) past the stretch on.
    start = 300 + 2 * reach(key) + 2
    np.testing.assert_allclose(got[start:], want[start:], rtol=1e-9, atol=1e-12, err_msg=key)


@pytest.mark.parametrize("name", ["clean", "nan_close", "nan_volume", "flat", "high_then_low"])
def test_a_longer_batch_never_changes_an_earlier_row(name):
    b = regime(name)
    for key in KEYS:
        whole = tn.DataFrame(b).exec(key)
        for n in [140, 151, 170, 333]:
            part = tn.DataFrame({k: v[:n] for k, v in b.items()}).exec(key)
            assert same_bits(part, whole[:n]), (key, n, first_difference(part, whole[:n]))
