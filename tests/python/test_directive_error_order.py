"""df.exec, a first read (df[key]) and the batch evaluator the test extension
keeps give the same error, word for word, for the same bad text: the first
error in the order of the text (depth first, a command's inputs in order,
an input that is not written checked where it stands among the written
ones). Each case has more than one fault, so a reading that checks its
inputs in another order gives another message."""
import numpy as np
import pytest

import tarvo_native as tn

N = 40
BARS = {k: np.linspace(1.0, 2.0, N) + i for i, k in enumerate(["open", "high", "low", "close", "volume"])}

FRAMES = {
    "bars": lambda: dict(BARS),
    "no close": lambda: {k: v for k, v in BARS.items() if k != "close"},
    "no high": lambda: {k: v for k, v in BARS.items() if k != "high"},
    "text close": lambda: {**BARS, "close": [f"c{i}" for i in range(N)]},
}

CASES = [
    # text, frame, the message expected (the first fault met)
    ("foo + bar", "bars", 'foo'),
    ("correl:10@,(foo)", "no close", 'column "close" not found'),
    ("correl:10@(label),(foo)", "bars", "got str"),
    ("correl:10@,(foo)", "text close", "got str"),
    ("atr:5@,,(foo)", "no high", 'column "high" not found'),
    ("ma:3@(correl:10@,(foo))", "no close", 'column "close" not found'),
    ("(ma:3@(foo)) + correl:10", "bars", "foo"),
    ("correl:10 + foo", "bars", "series argument #1 is required"),
    ("repeat:1 + foo", "bars", "a boolean series argument is required"),
    ("mavp:2,3@(foo)", "bars", "foo"),
    ("-(label) + foo", "bars", "got str"),
    ("ema:5@(close > label) + foo", "bars", "got str"),
    # A command reads its arguments after its inputs.
    ("hv:20,0d@(label)", "bars", "got str"),
    ("hv:20,0d@(foo)", "bars", "foo"),
    ("hv:20,0d + foo", "bars", "invalid time frame"),
]


def error_of(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the error itself is what is compared
        return type(e).__name__, str(e)
    return None


@pytest.mark.parametrize("text,frame,first", CASES)
def test_every_reading_words_the_first_fault_alike(text, frame, first, hostext):
    data = FRAMES[frame]()
    data["label"] = [f"l{i}" for i in range(N)]
    by_exec = error_of(lambda: tn.DataFrame(data).exec(text))
    by_read = error_of(lambda: tn.DataFrame(data)[text])
    by_batch = error_of(lambda: hostext.batch_exec(hostext.frame_class()(data), text))
    assert by_exec is not None and first in by_exec[1], by_exec
    assert by_read == by_exec
    assert by_batch == by_exec
