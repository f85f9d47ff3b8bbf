"""Reading every line of a multi-line command on one frame: the first read
computes the sibling lines in the same sweep and the frame keeps them aside
until they are read. The oracle is each line read alone on a frame of its
own: the same values, the same values after later bars (the same record),
no unread line among the columns, and nothing kept served after the frame
changed."""
import numpy as np
import pytest

import tarvo_native as tn

ROWS = 300

# The lines of each multi-line command, in the order a user might read them
# (arguments written on some, on the first read or a later one).
COMMANDS = {
    "macd": ["macd", "macd.signal", "macd.histogram"],
    "macd args": ["macd.signal:5,13,4", "macd:5,13", "macd.histogram:5,13,4"],
    "macdext": ["macdext:8,1,21,1", "macdext.signal:8,1,21,1,5,2", "macdext.histogram:8,1,21,1,5,2"],
    "macdfix": ["macdfix.histogram:7", "macdfix", "macdfix.signal:7"],
    "boll": ["boll.upper:15,1.5", "boll:15", "boll.lower:15,1.5"],
    "accbands": ["accbands", "accbands.upper", "accbands.lower"],
    "keltner": ["keltner.upper:14,7,1.5", "keltner:14", "keltner.lower:14,7,1.5"],
    "donchian": ["donchian:10", "donchian.upper:10", "donchian.lower:10"],
    "aroon": ["aroon.up:14", "aroon.down:14"],
    "minmax": ["minmax.min:9", "minmax.max:9"],
    "minmaxindex": ["minmaxindex.max:9", "minmaxindex.min:9"],
    "stoch": ["stoch.k", "stoch.d"],
    "stochf": ["stochf.d", "stochf.k"],
    "stochrsi": ["stochrsi.k", "stochrsi.d"],
    "kdj": ["kdj.j", "kdj.k", "kdj.d"],
    "ichimoku": ["ichimoku.tenkan", "ichimoku.kijun", "ichimoku.senkou_a", "ichimoku.senkou_b", "ichimoku.chikou"],
    "pivot_points": ["pivot_points"] + ["pivot_points." + x for x in ("r1", "r2", "r3", "s1", "s2", "s3")],
    "mike": ["mike." + x + ":9" for x in ("midr", "mids", "strongr", "strongs", "weakr", "weaks")],
    "cdp": ["cdp", "cdp.ah", "cdp.al", "cdp.nh", "cdp.nl"],
    "vortex": ["vortex.plus", "vortex.minus"],
    "brar": ["brar.ar", "brar.br"],
    "ttm_squeeze": ["ttm_squeeze", "ttm_squeeze.on"],
    "supertrend": ["supertrend.direction", "supertrend"],
    "stoch_momentum": ["stoch_momentum", "stoch_momentum.signal"],
    "relative_vigor": ["relative_vigor.signal", "relative_vigor"],
    "mama": ["mama", "mama.fama"],
    "ht_sine": ["ht_sine.leadsine", "ht_sine"],
    "ht_phasor": ["ht_phasor", "ht_phasor.quadrature"],
    "dma": ["dma", "dma.ama"],
    "dkx": ["dkx", "dkx.ma"],
    # Other first reads between the lines of two commands.
    "interleaved": ["macd", "boll.upper", "rsi:14", "macd.signal", "keltner.lower", "boll.lower", "macd.histogram",
                    "keltner", "boll", "keltner.upper"],
}


def bars(n, seed=5, lead=0):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 1, n))
    open_ = close + r.normal(0, 0.3, n)
    b = {"open": open_, "high": np.maximum(open_, close) + r.random(n),
         "low": np.minimum(open_, close) - r.random(n), "close": close,
         "volume": r.integers(1000, 9000, n).astype(float)}
    for k in b:
        b[k][:lead] = np.nan
    return b


def frame(b, rows):
    return tn.DataFrame({k: v[:rows] for k, v in b.items()})


def append(df, b, rows):
    for i in rows:
        df.append({k: float(v[i]) for k, v in b.items()})


def values(s):
    return np.asarray(s.to_numpy(), dtype=float)


def alone(b, rows, text, later=()):
    df = frame(b, rows)
    df[text]
    append(df, b, later)
    return values(df[text])


@pytest.mark.parametrize("lead", [0, 4], ids=["present", "leading missing rows"])
@pytest.mark.parametrize("command", COMMANDS)
def test_every_line_read_on_one_frame_is_the_line_read_alone(command, lead):
    lines = COMMANDS[command]
    b = bars(ROWS + 6, lead=lead)
    df = frame(b, ROWS)
    base = list(df.columns)
    names = []
    for text in lines:
        got = values(df[text])
        names.append(tn.directive_stringify(text))
        # No line appears in the frame before it is read.
        assert list(df.columns) == base + names, text
        np.testing.assert_array_equal(got, alone(b, ROWS, text), err_msg=text)
    # Later bars refresh each line as they refresh it cached alone.
    append(df, b, range(ROWS, ROWS + 2))
    append(df, b, range(ROWS + 2, ROWS + 6))
    for text in lines:
        np.testing.assert_array_equal(values(df[text]), alone(b, ROWS, text, range(ROWS, ROWS + 6)), err_msg=text)


def write_close(df, b):
    df["close"] = df["close"] * 1.01


def write_cells(df, b):
    df.iloc[ROWS // 2, 3] = 1.0


def append_bar(df, b):
    append(df, b, [ROWS])


def set_alias(df, b):
    df.alias("c", "close")


def refresh_all(df, b):
    append(df, b, [ROWS])
    df.fulfill()


CHANGES = [write_close, write_cells, append_bar, set_alias, refresh_all]


@pytest.mark.parametrize("change", CHANGES, ids=[c.__name__ for c in CHANGES])
@pytest.mark.parametrize("lines", [["macd", "macd.signal"], ["boll.upper", "boll.lower"], ["donchian:9", "donchian.upper:9"]],
                         ids=["macd", "boll", "donchian"])
def test_a_change_between_two_reads_is_never_served_stale(lines, change):
    b = bars(ROWS + 1)
    df = frame(b, ROWS)
    df[lines[0]]
    change(df, b)
    # The oracle: the same change on a frame that never read the first line.
    fresh = frame(b, ROWS)
    change(fresh, b)
    np.testing.assert_array_equal(values(df[lines[1]]), values(fresh[lines[1]]), err_msg=change.__name__)


def test_a_copy_reads_its_siblings_afresh_and_leaves_the_source_its_own():
    b = bars(ROWS)
    df = frame(b, ROWS)
    df["macd"]
    copy = df.copy()
    assert list(copy.columns) == list(df.columns)
    copy["close"] = copy["close"] * 2.0
    doubled = frame(b, ROWS)
    doubled["close"] = doubled["close"] * 2.0
    np.testing.assert_array_equal(values(copy["macd.signal"]), values(doubled["macd.signal"]))
    np.testing.assert_array_equal(values(df["macd.signal"]), alone(b, ROWS, "macd.signal"))
    assert "macd.signal" not in copy.columns or list(copy.columns).count("macd.signal") == 1


def test_a_windowed_frame_keeps_each_line_to_its_own_lookback():
    b = bars(ROWS + 40)

    def windowed():
        return tn.DataFrame({k: v[:ROWS] for k, v in b.items()}, window=50, max_lookback=20)

    df = windowed()
    df["macd:5,10"]
    # The signal line needs more rows than the frame keeps: refused at its
    # own read, never served from the first one.
    with pytest.raises(ValueError, match="needs a lookback"):
        df["macd.signal:5,10,80"]
    assert "macd.signal:5,10,80" not in df.columns
    np.testing.assert_array_equal(values(df["macd.signal:5,10,4"]), values(windowed()["macd.signal:5,10,4"]))
    # Through the trims of later bars, as the line cached alone.
    other = windowed()
    other["macd.signal:5,10,4"]
    append(df, b, range(ROWS, ROWS + 40))
    append(other, b, range(ROWS, ROWS + 40))
    np.testing.assert_array_equal(values(df["macd.signal:5,10,4"]), values(other["macd.signal:5,10,4"]))
