"""TimeFrame: the 17 constants and their labels, which texts name a time
frame, and which frames fold into which (seen through cumulate)."""
import numpy as np
import pytest

import tarvo_native as tn

TF = tn.TimeFrame
# Constant name, label and fixed length in seconds (None: calendar month/year).
TABLE = [
    ("s1", "1s", 1), ("m1", "1m", 60), ("m3", "3m", 180), ("m5", "5m", 300), ("m15", "15m", 900),
    ("m30", "30m", 1800), ("H1", "1h", 3600), ("H2", "2h", 7200), ("H4", "4h", 14400), ("H6", "6h", 21600),
    ("H8", "8h", 28800), ("H12", "12h", 43200), ("D1", "1d", 86400), ("D3", "3d", 259200),
    ("W1", "1w", 604800), ("M1", "1M", None), ("Y1", "1y", None),
]
NAMES = [n for n, _, _ in TABLE]
LABEL = {n: label for n, label, _ in TABLE}
SECONDS = {n: s for n, _, s in TABLE}
DAYS = np.array(["2024-01-01", "2024-01-02"], dtype="datetime64[ns]")
BARS = {"open": [1.0, 2.0], "high": [2.0, 3.0], "low": [0.5, 1.5], "close": [1.5, 2.5], "volume": [10.0, 20.0]}


def test_the_constants_are_the_class_attributes_in_code_order():
    assert [k for k in vars(TF) if not k.startswith("__")] == NAMES
    for name, label, _ in TABLE:
        tf = getattr(TF, name)
        assert type(tf) is TF
        assert str(tf) == label
        assert repr(tf) == f"TimeFrame.{label}"


def test_constants_are_single_objects_compared_by_identity():
    assert TF.m5 is TF.m5 and TF.m5 == TF.m5 and TF.m5 != TF.m15
    assert TF.M1 != TF.m1 and str(TF.M1) == "1M" and str(TF.m1) == "1m"
    assert {TF.m5: 1, TF.D1: 2}[TF.D1] == 2  # hashable by identity
    with pytest.raises(TypeError):
        TF.m5 < TF.m15
    with pytest.raises(AttributeError):
        TF.m5.x = 1
    with pytest.raises(TypeError):
        TF.m5 = TF.m15


SPELLINGS = {
    "1s": "s1", "1S": "s1", "1m": "m1", "3m": "m3", "5m": "m5", "15m": "m15", "30m": "m30",
    "1h": "H1", "1H": "H1", "2h": "H2", "2H": "H2", "4h": "H4", "4H": "H4", "6h": "H6", "6H": "H6",
    "8h": "H8", "8H": "H8", "12h": "H12", "12H": "H12", "1d": "D1", "1D": "D1", "3d": "D3", "3D": "D3",
    "1w": "W1", "1W": "W1", "1M": "M1", "1y": "Y1", "1Y": "Y1",
}


# The constants are read by the coarsening test below, whose messages name
# the source frame's label.
@pytest.mark.parametrize("given", SPELLINGS)
def test_a_label_text_names_its_time_frame(hostext, given):
    df = hostext.frame_class()(BARS, index=DAYS, time_frame=given)
    assert hostext.tf_info(df)[0] == LABEL[SPELLINGS[given]]


@pytest.mark.parametrize("text", ["15M", "30M", "1Mo", "5min", " 5m", "5m ", "2m", "1", "m5", "", "1mo", "1Y1",
                                  "\u00b9m", "5\u2009m"])
def test_other_texts_are_invalid_time_frames(text):
    df = tn.DataFrame(BARS, index=DAYS)
    with pytest.raises(ValueError) as e:
        df.cumulate(text)
    assert str(e.value) == f'"{text}" is an invalid time frame'
    with pytest.raises(ValueError) as e:
        tn.DataFrame(BARS, index=DAYS, time_frame=text)
    assert str(e.value) == f'"{text}" is an invalid time frame'


class Label(str):
    pass


@pytest.mark.parametrize("obj", [5, 5.0, None, b"5m", TF, ["5m"], object()])
def test_anything_else_is_not_a_time_frame(obj):
    df = tn.DataFrame(BARS, index=DAYS)
    with pytest.raises(TypeError) as e:
        df.cumulate(obj)
    assert str(e.value) == "time_frame must be a TimeFrame or a label string like '5m'"


def test_a_str_subclass_reads_as_its_text(hostext):
    df = hostext.frame_class()(BARS, index=DAYS).cumulate(Label("1w"))
    assert hostext.tf_info(df)[0] == "1w"


def coarsens(src, dst):
    """The folding rule written out from the table: whole multiples among the
    fixed frames; weeks and months take a day or finer; a year also takes a
    month."""
    if src == dst:
        return True
    fine = NAMES.index(src) <= NAMES.index("D1")
    if dst in ("W1", "M1"):
        return fine
    if dst == "Y1":
        return fine or src == "M1"
    if SECONDS[src] is None or SECONDS[dst] is None:
        return False
    return SECONDS[dst] > SECONDS[src] and SECONDS[dst] % SECONDS[src] == 0


@pytest.mark.parametrize("src", NAMES)
def test_a_time_framed_frame_cumulates_only_into_whole_multiples(src):
    df = tn.DataFrame(BARS, index=DAYS, time_frame=getattr(TF, src))
    for dst in NAMES:
        if coarsens(src, dst):
            df.cumulate(LABEL[dst])
        else:
            with pytest.raises(ValueError) as e:
                df.cumulate(getattr(TF, dst))
            assert str(e.value) == (f"cannot cumulate {LABEL[src]} -> {LABEL[dst]}: the target is not a whole "
                                    "multiple of the source frame")


# Named in the table's terms, independent of the rule written out above.
@pytest.mark.parametrize("src, dst, ok", [
    ("m5", "m15", True), ("m3", "m5", False), ("m3", "m15", True), ("H4", "H6", False), ("H6", "H8", False),
    ("H8", "H12", False), ("H8", "D1", True), ("H8", "D3", True), ("D1", "W1", True), ("D3", "W1", False),
    ("D3", "M1", False), ("W1", "M1", False), ("W1", "Y1", False), ("M1", "Y1", True), ("D1", "m5", False),
    ("s1", "s1", True), ("m1", "s1", False), ("Y1", "M1", False), ("D3", "D3", True),
])
def test_named_consequences_of_the_folding_rule(src, dst, ok):
    df = tn.DataFrame(BARS, index=DAYS, time_frame=getattr(TF, src))
    if ok:
        df.cumulate(getattr(TF, dst))
    else:
        with pytest.raises(ValueError, match="the target is not a whole multiple of the source frame"):
            df.cumulate(getattr(TF, dst))


def test_bars_appended_under_an_alias_fold_by_their_column():
    # A column named by an alias folds as the column it stands for: the
    # close of a period is its last hour's close, not its first.
    n = 40
    c = 100 + np.arange(n, dtype=float)
    b = {"open": c - 0.5, "high": c + 1, "low": c - 1, "close": c, "volume": np.full(n, 1000.0)}
    t = np.datetime64("2024-01-01T00:00", "ns") + np.arange(n).astype("timedelta64[h]")
    aliased = tn.DataFrame({k: v[:20] for k, v in b.items()}, index=t[:20], time_frame="4h")
    aliased.alias("px", "close")
    plain = tn.DataFrame({k: v[:20] for k, v in b.items()}, index=t[:20], time_frame="4h")
    for i in range(20, 30):
        bar = {k: v[i:i + 1] for k, v in b.items()}
        plain.append(tn.DataFrame(bar, index=t[i:i + 1]))
        bar["px"] = bar.pop("close")
        aliased.append(tn.DataFrame(bar, index=t[i:i + 1]))
    for k in b:
        np.testing.assert_array_equal(aliased[k].to_numpy(), plain[k].to_numpy())
