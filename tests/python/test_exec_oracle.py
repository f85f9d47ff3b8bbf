"""df.exec runs the evaluator the cached reads run; the batch evaluator the
test extension keeps is the independent reading it is held to, bit for bit
(any NaN matches any NaN, -0.0 differs from 0.0) and dtype for dtype: every
line of the indicator table at its default arguments, expressions, written
operands, names of columns of other dtypes, and bare names of cached
directive columns, which df.exec reads as they stand, stale or not."""
import numpy as np
import pytest

import tarvo_native as tn
from line_table import COLS, FEATURES, LINES, default_key, first_difference, make_bars

N = 260

EXPRESSIONS = ["close - ema:20", "(ema:12 > ema:26) & (rsi:14 < 70)", "sar * 1", "sar > close", "close >< ema:8",
               "close // ema:10", "close \\\\ ma:5", "~(rsi:14 > 50) ^ (close > ma:20)", "-(obv) + 2 * ad",
               "(high + low) / 2 - atr:14", "style.doji & (close > ma:10)", "3", "close", "-close", "~close",
               "rsi:14@(ma:5)", "ma:10@open", "ema:10@(high - low)", "kama:10@(close * 2)", "mama@(close / 2)",
               "correl:10@high,low", "obv@(close * 2),volume", "stochrsi.k@(ma:3)", "sum:5@(close > open)",
               "repeat:2@(close > open)", "ema:5@(3)"]
KEYS = [k for k in (default_key(line) for line in LINES) if k is not None] + EXPRESSIONS


def bars(features):
    return make_bars(N, np.random.default_rng(7), features)


@pytest.fixture(scope="module")
def frames(hostext):
    """The same bars in this module's frame class and the test extension's."""
    out = {}
    for name, features in [("clean", ()), ("every feature", tuple(FEATURES))]:
        data = bars(features)
        out[name] = (tn.DataFrame(data), hostext.frame_class()(data))
    return out


@pytest.mark.parametrize("features", ["clean", "every feature"])
@pytest.mark.parametrize("key", KEYS)
def test_exec_equals_the_batch_evaluator(key, features, frames, hostext):
    df, hd = frames[features]
    diff = first_difference(df.exec(key), hostext.batch_exec(hd, key))
    assert diff is None, f"{key}: {diff[1]}"


def other_dtypes():
    data = bars(("missing close",))
    data["ivol"] = np.arange(N, dtype=np.int64) * 7 - 900
    data["flag"] = np.arange(N) % 3 == 0
    data["f32"] = np.linspace(-2, 2, N, dtype=np.float32)
    return data


STALE = ["obv", "ad", "close > open", "ema:10"]


def stale_frame(cls):
    """A frame whose cached columns stand over its first rows only: bars appended after they were read."""
    data = bars(())
    df = cls({k: v[:-6] for k, v in data.items()})
    for key in STALE:
        df[key]
    df.append(cls({k: v[-6:] for k, v in data.items()}))
    return df


CASES = [
    # how the frame is built, the directive
    (other_dtypes, "ivol + 1"), (other_dtypes, "ivol"), (other_dtypes, "-(ivol)"), (other_dtypes, "ema:5@(ivol)"),
    (other_dtypes, "flag"), (other_dtypes, "flag & (close > open)"), (other_dtypes, "repeat:2@(flag)"),
    (other_dtypes, "f32 * 2"), (other_dtypes, "ma:3@(f32)"), (other_dtypes, "ivol > f32"),
    ("stale", "obv"), ("stale", "obv + 1"), ("stale", "ad - obv"), ("stale", "ma:3@(obv)"),
    ("stale", "close > open"), ("stale", "ema:10"),
]


@pytest.mark.parametrize("make,key", CASES)
def test_exec_reads_other_dtypes_and_cached_columns_as_the_batch_evaluator(make, key, hostext):
    if make == "stale":
        df, hd = stale_frame(tn.DataFrame), stale_frame(hostext.frame_class())
    else:
        df, hd = tn.DataFrame(make()), hostext.frame_class()(make())
    got, want = df.exec(key), hostext.batch_exec(hd, key)
    diff = first_difference(got, want)
    assert diff is None, f"{key}: {diff[1]}"
    assert len(got) == df.shape[0]
