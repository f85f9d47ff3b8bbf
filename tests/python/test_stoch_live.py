"""The smoothed stochastic lines (slow %K and %D, fast %D, the stochastic RSI
%D) over every average type, refreshed as bars arrive: the cached column is
the batch over every bar the frame has seen, bit for bit, whatever the read
cadence, on unbounded and windowed frames, whether the %K line beside it was
read first, after it or along the way, through missing bars and holes in
high, low or close."""
import numpy as np
import pytest

import tarvo_native as tn
from live_bits import rows, same_bits

COLS = ["open", "high", "low", "close", "volume"]
N = 300
FIRST = 190


def bars(holes):
    r = np.random.default_rng(17)
    c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, N)))
    o = c * (1 + r.normal(0, 0.002, N))
    d = {"open": o, "high": np.maximum(o, c) * 1.001, "low": np.minimum(o, c) * 0.999, "close": c,
         "volume": r.integers(1000, 50000, N).astype(float)}
    if holes:
        for k in COLS:
            d[k][:2] = np.nan
            d[k][205:209] = np.nan  # missing bars among the appended ones
        d["high"][150] = d["high"][230] = np.nan
        d["low"][240] = np.nan
        d["close"][120] = d["close"][250] = np.nan
        # Flat bars: a window whose range is exactly 0.
        for k in ["open", "high", "low", "close"]:
            d[k][260:268] = 100.0
    return d


# Each line with the %K line its state follows, periods of one row, of a few
# and longer, at every average type (both types of slow %D, each against
# another).
def keys():
    out = []
    for t in range(9):
        for fk, n in [(1, 1), (2, 2), (3, 3), (9, 5)]:
            out.append((f"stoch.k:{fk},{n},{t}", f"stochf.k:{fk}"))
            out.append((f"stochf.d:{fk},{n},{t}", f"stochf.k:{fk}"))
        for rn, fk, fd in [(14, 5, 3), (2, 1, 1), (3, 2, 2), (5, 9, 4)]:
            out.append((f"stochrsi.d:{rn},{fk},{fd},{t}", f"stochrsi.k:{rn},{fk},{fd},{t}"))
        u = (t * 4 + 3) % 9
        fk, sk, sd = [(1, 1, 2), (2, 3, 1), (3, 2, 3), (5, 3, 3), (9, 4, 6)][t % 5]
        out.append((f"stoch.d:{fk},{sk},{t},{sd},{u}", f"stoch.k:{fk},{sk},{t},{sd},{u}"))
    return out


# Read cadence, whether the frame keeps a window, and when the %K line is read.
RUNS = {
    "every bar": (1, False, None),
    "every third bar, %K read first": (3, False, "first"),
    "once at the end, %K read along": (0, False, "along"),
    "windowed, every other bar": (2, True, "along"),
}


@pytest.mark.parametrize("holes", [False, True], ids=["clean", "holes"])
@pytest.mark.parametrize("run", list(RUNS))
@pytest.mark.parametrize("key,k_key", keys())
def test_refreshed_column_is_the_batch(key, k_key, run, holes):
    every, windowed, k_read = RUNS[run]
    d = bars(holes)
    kw = {"window": 120, "indicators": [key, k_key]} if windowed else {}
    df = tn.DataFrame(rows(d, 0, FIRST), **kw)
    if k_read == "first":
        df[k_key]
    df[key]
    base = FIRST - df._physical_height if windowed else 0
    for i in range(FIRST, N):
        df.append({k: float(d[k][i]) for k in COLS})
        if k_read == "along" and i % 5 == 0:
            df[k_key]
        if every and (i - FIRST) % every == 0:
            df[key]
    got = df[key].to_numpy()
    want = np.asarray(tn.DataFrame(rows(d, base, N)).exec(key))
    assert same_bits(got, want[len(want) - len(got):]), (key, run)


@pytest.mark.parametrize("holes", [False, True], ids=["clean", "holes"])
@pytest.mark.parametrize("key,k_key", keys())
def test_first_read_beside_its_k_line_is_the_batch(key, k_key, holes):
    d = bars(holes)
    want = np.asarray(tn.DataFrame(d).exec(key))
    alone = tn.DataFrame(d)
    after = tn.DataFrame(d)
    after[k_key]
    for df in (alone, after):
        assert same_bits(df[key].to_numpy(), want), key
    # And the column goes on from the state that read left.
    more = bars(holes)
    for df in (alone, after):
        df.append({k: float(more[k][7]) for k in COLS})
    want = np.asarray(tn.DataFrame({k: np.append(d[k], more[k][7]) for k in COLS}).exec(key))
    for df in (alone, after):
        assert same_bits(df[key].to_numpy(), want), key
