"""A slice keeps its parent's cached columns and goes on from the parent's
history, however it was cut (head, tail, iloc[a:b], df[a:b], loc[a:b] on
range, datetime, int and str labels; one cut or several, in any order):

1. Each record keeps the rows the parent's record covered, with the
   parent's values, whatever the slice's length (shorter than the
   directive's lookback too): a slice of a current frame prints, exports
   and reads the parent's values.
2. Bars appended to a slice that ends at the parent's bar e give what the
   batch over every bar the parent had seen up to e, then those bars,
   gives (a windowed parent's history starts at the rows its constructor
   kept), bit for bit.
3. A frame any of whose records is stale (bars appended since its last
   refresh, other records read since or not) refuses every cut with the
   stale error and nothing else; after fulfill() its cuts are those of a
   current frame. A frame whose every key was read after its last append
   is current: its cuts need no fulfill().

The rows a cut holds are those the same cut takes from a plain frame of bar
numbers with the parent's labels; the values come from the test
extension's batch evaluator (hostext.batch_exec), apart from the cached
reads.
"""
import os
import re

import numpy as np
import pytest

import tarvo_native as tn
from line_table import first_difference

D = tn.DataFrame
KEYS = ["ema:30", "ma:5", "obv"]
COLS = ["open", "high", "low", "close", "volume"]
STALE = ("frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
         "positional read")
NEW = np.arange(380, 404)  # the bars appended to a slice; past every bar a parent sees


def walk(n, seed):
    r = np.random.default_rng(seed)
    close = 100 + np.cumsum(r.normal(0, 1, n))
    open_ = close + r.normal(0, 0.3, n)
    return {"open": open_, "high": np.maximum(open_, close) + r.random(n),
            "low": np.minimum(open_, close) - r.random(n), "close": close,
            "volume": r.integers(1_000, 9_000, n).astype(float)}


BARS = walk(420, seed=17)
LABELS = {
    "range": None,
    "datetime": np.datetime64("2024-03-01T09:30", "ns") + np.arange(420) * np.timedelta64(1, "m"),
    "int": 1000 + 7 * np.arange(420),
    "str": np.array([f"bar{i:05d}" for i in range(420)]),
}


def rows(bars):
    bars = np.asarray(bars)
    return {k: v[bars] for k, v in BARS.items()}


def frame(bars, labels="range", **kw):
    bars = np.asarray(bars)
    index = {} if LABELS[labels] is None else {"index": LABELS[labels][bars]}
    return D(rows(bars), **index, **kw)


def same(got, want, what):
    diff = first_difference(np.asarray(got, dtype=float), np.asarray(want, dtype=float))
    assert diff is None, f"{what}: {diff[1]}"


@pytest.fixture
def batch(hostext):
    """The batch of a directive over the given bars, in order."""
    HD = hostext.frame_class()

    def run(key, bars):
        return np.asarray(hostext.batch_exec(HD(rows(np.asarray(bars, dtype=np.int64))), key), dtype=float)
    return run


class Parent:
    """A frame with KEYS cached, the bars it has seen (`first`, the first bar
    of its history, to `end`), and per key the bar its record covers up to."""

    def __init__(self, bars, labels="range", read=KEYS, **kw):
        self.labels = labels
        self.frame = frame(bars, labels, **kw)
        self.end = int(bars[-1]) + 1
        self.first = self.end - self.frame._physical_height
        self.covered = {}
        for k in read:
            self.frame[k]
            self.covered[k] = self.end

    def append(self, bars, read=()):
        for i in bars:
            height = self.frame._physical_height
            self.frame.append(frame([i], self.labels))
            self.end = i + 1
            if self.frame._physical_height <= height:
                self.covered = dict.fromkeys(self.covered, self.end)  # a trim refreshed every record
            for k in read:
                self.frame[k]
                self.covered[k] = self.end

    def fulfill(self):
        self.frame.fulfill()
        self.covered = dict.fromkeys(self.covered, self.end)
        return self

    def stale(self):
        return any(c < self.end for c in self.covered.values())

    def visible(self):
        """Bar numbers and labels of the rows the frame shows."""
        return np.arange(self.end - len(self.frame), self.end), np.asarray(self.frame.index)

    def rows_of(self, cut):
        """The bars [lo, hi) `cut` takes: what it takes from a plain frame of bar numbers with these labels."""
        bars, labels = self.visible()
        got = cut(D({"bar": bars.astype(float)}, index=labels), labels)["bar"].to_numpy().astype(int)
        assert len(got) and (np.diff(got) == 1).all(), got
        return int(got[0]), int(got[-1]) + 1

    def history(self, hi):
        """The bars a slice ending at bar `hi` is the batch over (point 2 above)."""
        return np.arange(self.first, hi)


def unbounded(labels="range"):
    return Parent(np.arange(0, 300), labels)


def unbounded_stale():
    # ema:30 and obv cover bars [0, 300), ma:5 [0, 310); the frame holds 320.
    p = Parent(np.arange(0, 300))
    p.append(range(300, 310), read=["ma:5"])
    p.append(range(310, 320))
    return p


def unbounded_one_key_read():
    # ma:5 read after the last append, ema:30 and obv not.
    p = Parent(np.arange(0, 300))
    p.append(range(300, 319))
    p.append([319], read=["ma:5"])
    return p


def unbounded_every_key_read():
    # Appended, then every key read: current without fulfill().
    p = Parent(np.arange(0, 300))
    p.append(range(300, 310))
    p.append(range(310, 320), read=KEYS)
    return p


def windowed():
    # Keeps bars [100, 200), shows [140, 200).
    p = Parent(np.arange(0, 200), window=60, max_lookback=40)
    assert p.first == 100
    return p


def windowed_by_indicators():
    # Past a trim, every key read at each bar.
    p = Parent(np.arange(0, 200), window=60, indicators=KEYS)
    p.append(range(200, 350), read=KEYS)
    return p


def windowed_trimmed():
    # Past a trim (at 200 physical rows): its history runs from bar 100 to 330.
    p = windowed()
    p.append(range(200, 330), read=KEYS)
    assert p.frame._physical_height == 130
    return p


def windowed_stale():
    p = windowed()
    p.append(range(200, 210))
    return p


def windowed_trimmed_stale():
    p = windowed_trimmed()
    p.append(range(330, 345))
    return p


# Cuts of a parent that shows at least 300 rows, as functions of the frame
# and the labels of its visible rows. On the appended parents (320 rows, bars
# [300, 320) appended) the negative cuts start past, at and within the rows
# the records covered before the appends.
LONG_CUTS = [
    ("tail(5)", lambda f, L: f.tail(5)),
    ("tail(10)", lambda f, L: f.tail(10)),
    ("tail(200)", lambda f, L: f.tail(200)),
    ("head(20)", lambda f, L: f.head(20)),
    ("head(100)", lambda f, L: f.head(100)),
    ("iloc[100:110]", lambda f, L: f.iloc[100:110]),
    ("iloc[-10:]", lambda f, L: f.iloc[-10:]),
    ("iloc[-20:]", lambda f, L: f.iloc[-20:]),
    ("iloc[-15:-5]", lambda f, L: f.iloc[-15:-5]),
    ("iloc[-1:]", lambda f, L: f.iloc[-1:]),
    ("iloc[:50]", lambda f, L: f.iloc[:50]),
    ("df[100:110]", lambda f, L: f[100:110]),
    ("df[250:]", lambda f, L: f[250:]),
    ("loc[100:109]", lambda f, L: f.loc[L[100]:L[109]]),
    ("loc[290:]", lambda f, L: f.loc[L[290]:]),
    ("iloc[40:].head(10)", lambda f, L: f.iloc[40:].head(10)),
    ("iloc[40:].iloc[:160]", lambda f, L: f.iloc[40:].iloc[:160]),
    ("tail(200).head(100)", lambda f, L: f.tail(200).head(100)),
    ("tail(50).head(10)", lambda f, L: f.tail(50).head(10)),
    ("tail(18).head(6)", lambda f, L: f.tail(18).head(6)),
    ("head(150).tail(20)", lambda f, L: f.head(150).tail(20)),
    ("head(150).tail(3)", lambda f, L: f.head(150).tail(3)),
    ("iloc[50:250].iloc[30:40]", lambda f, L: f.iloc[50:250].iloc[30:40]),
    ("iloc[50:250].iloc[100:]", lambda f, L: f.iloc[50:250].iloc[100:]),
    ("df[50:250].loc[120:129]", lambda f, L: f[50:250].loc[L[120]:L[129]]),
    ("loc[250:].head(4)", lambda f, L: f.loc[L[250]:].head(4)),
    ("tail(200).head(100).tail(10)", lambda f, L: f.tail(200).head(100).tail(10)),
    ("iloc[10:290].tail(200).head(7)", lambda f, L: f.iloc[10:290].tail(200).head(7)),
    ("head(120).iloc[60:][5:8]", lambda f, L: f.head(120).iloc[60:][5:8]),
    ("tail(30).tail(20).tail(10)", lambda f, L: f.tail(30).tail(20).tail(10)),
    ("tail(40).head(30).iloc[-12:]", lambda f, L: f.tail(40).head(30).iloc[-12:]),
]
# Cuts of a windowed parent that shows 60 rows.
WINDOW_CUTS = [
    ("tail(40)", lambda f, L: f.tail(40)),
    ("iloc[5:50]", lambda f, L: f.iloc[5:50]),
    ("head(45).tail(35)", lambda f, L: f.head(45).tail(35)),
    ("head(20).head(15)", lambda f, L: f.head(20).head(15)),
    ("head(20)", lambda f, L: f.head(20)),
    ("tail(5)", lambda f, L: f.tail(5)),
    ("tail(25)", lambda f, L: f.tail(25)),
    ("iloc[5:30]", lambda f, L: f.iloc[5:30]),
    ("iloc[50:]", lambda f, L: f.iloc[50:]),
    ("iloc[-12:-2]", lambda f, L: f.iloc[-12:-2]),
    ("df[2:50].tail(4)", lambda f, L: f[2:50].tail(4)),
    ("loc[30:39]", lambda f, L: f.loc[L[30]:L[39]]),
    ("iloc[10:].head(5)", lambda f, L: f.iloc[10:].head(5)),
    ("tail(40).iloc[3:8]", lambda f, L: f.tail(40).iloc[3:8]),
    ("tail(12).head(3)", lambda f, L: f.tail(12).head(3)),
    ("head(50).tail(30).head(10)", lambda f, L: f.head(50).tail(30).head(10)),
]
# Label cuts of a parent of 300 rows with datetime, int or str labels.
LABEL_CUTS = [
    ("loc[a:b]", lambda f, L: f.loc[L[100]:L[109]]),
    ("loc[:b]", lambda f, L: f.loc[:L[20]]),
    ("loc[a:]", lambda f, L: f.loc[L[295]:]),
    ("loc[a:].head(3)", lambda f, L: f.loc[L[200]:].head(3)),
    ("iloc[40:].loc[a:b]", lambda f, L: f.iloc[40:].loc[L[60]:L[64]]),
    ("loc[a:b].loc[c:d]", lambda f, L: f.loc[L[30]:L[250]].loc[L[240]:L[246]]),
    ("tail(20).loc[a:]", lambda f, L: f.tail(20).loc[L[290]:]),
    ("df[a:b].loc[c:]", lambda f, L: f[100:200].loc[L[195]:]),
]
# Parents whose cuts are refused until fulfill().
STALE_PARENTS = {
    "unbounded, stale": (unbounded_stale, LONG_CUTS),
    "unbounded, one key read after the append": (unbounded_one_key_read, LONG_CUTS),
    "windowed, stale": (windowed_stale, WINDOW_CUTS),
    "windowed, trimmed, stale": (windowed_trimmed_stale, WINDOW_CUTS),
}
PARENTS = {
    "unbounded": (unbounded, LONG_CUTS),
    "unbounded, appended, every key read": (unbounded_every_key_read, LONG_CUTS),
    "windowed": (windowed, WINDOW_CUTS),
    "windowed by its indicators": (windowed_by_indicators, WINDOW_CUTS),
    "windowed, trimmed": (windowed_trimmed, WINDOW_CUTS),
    **{f"{kind}, fulfilled": (lambda make=make: make().fulfill(), cuts)
       for kind, (make, cuts) in STALE_PARENTS.items()},
    "datetime labels": (lambda: unbounded("datetime"), LABEL_CUTS),
    "int labels": (lambda: unbounded("int"), LABEL_CUTS),
    "str labels": (lambda: unbounded("str"), LABEL_CUTS),
}
CASES = [pytest.param(kind, cut, id=f"{kind}|{name}") for kind, (_, cuts) in PARENTS.items() for name, cut in cuts]
STALE_CASES = [pytest.param(kind, cut, id=f"{kind}|{name}")
               for kind, (_, cuts) in STALE_PARENTS.items() for name, cut in cuts]


def make(kind, cut):
    p = PARENTS[kind][0]()
    assert not p.stale()
    lo, hi = p.rows_of(cut)
    _, labels = p.visible()
    return p, cut(p.frame, labels), lo, hi


@pytest.mark.parametrize("kind, cut", STALE_CASES)
def test_a_cut_of_a_stale_frame_is_refused_until_fulfill(kind, cut, batch):
    p = STALE_PARENTS[kind][0]()
    assert p.stale()
    _, labels = p.visible()
    with pytest.raises(ValueError) as e:
        cut(p.frame, labels)
    assert str(e.value) == STALE
    # The refused cut left the frame as it was: fulfill() makes it current and
    # the same cut is then taken.
    assert len(p.frame) == len(labels)
    p.fulfill()
    lo, hi = p.rows_of(cut)
    s = cut(p.frame, labels)
    assert len(s) == hi - lo
    same(s["ema:30"].to_numpy(), batch("ema:30", p.history(hi))[lo - hi:], "ema:30 after fulfill()")


@pytest.mark.parametrize("kind, cut", CASES)
def test_a_slice_prints_and_exports_its_parents_values(kind, cut, batch):
    # Before any read: the records cover the slice, with the parent's values.
    p, s, lo, hi = make(kind, cut)
    columns = list(s.columns)
    text = repr(s)
    assert str(s) == text
    table = s.to_pandas()
    values = s.to_numpy()
    head = s.head(len(s)).to_numpy()
    for k in KEYS:
        want = batch(k, p.history(hi))[lo - hi:]
        same(table[k].to_numpy(), want, f"to_pandas()[{k!r}]")
        same(values[:, columns.index(k)], want, f"to_numpy() column {k!r}")
        same(head[:, columns.index(k)], want, f"head(len).to_numpy() column {k!r}")


@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("kind, cut", CASES)
def test_a_slice_reads_its_parents_values(kind, cut, key, batch):
    p, s, lo, hi = make(kind, cut)
    bars = p.history(hi)
    same(s[key].to_numpy(), batch(key, bars)[lo - hi:], f"{key} of bars [{lo}, {hi}) over bars from {bars[0]}")
    # Once every key is read it still prints and exports.
    for k in KEYS:
        s[k]
    repr(s)
    same(s.to_pandas()[key].to_numpy(), batch(key, bars)[lo - hi:], "to_pandas() after the reads")


def carrying(bars, labels):
    """Bars that carry values no batch gives in columns named as the cached ones."""
    f = frame(bars, labels)
    r = np.random.default_rng(int(bars[0]))
    for k in KEYS:
        f[k] = r.uniform(-1e6, 1e6, len(bars))
    return f


APPENDS = {
    "bar by bar, read each": lambda s, labels, key: [(s.append(frame([i], labels)), s[key]) for i in NEW],
    "bar by bar, read at the end": lambda s, labels, key: [s.append(frame([i], labels)) for i in NEW],
    "one frame": lambda s, labels, key: s.append(frame(NEW, labels)),
    "rows": lambda s, labels, key: [s.append(frame([i], labels).iloc[0]) for i in NEW],
    "bars carrying other values": lambda s, labels, key: [s.append(carrying(NEW[j:j + 4], labels))
                                                          for j in range(0, len(NEW), 4)],
}


@pytest.mark.parametrize("how", list(APPENDS))
@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("kind, cut", CASES)
def test_bars_appended_to_a_slice_go_on_from_the_parents_history(kind, cut, key, how, batch):
    p, s, lo, hi = make(kind, cut)
    APPENDS[how](s, p.labels, key)
    bars = np.r_[p.history(hi), NEW]
    got = s[key].to_numpy()
    assert len(got) == hi - lo + len(NEW)
    same(got, batch(key, bars)[lo - hi - len(NEW):],
         f"{key} of bars [{lo}, {hi}) + {len(NEW)} over bars from {bars[0]}")
    # The parent is untouched.
    p.frame.fulfill()
    same(p.frame[key].to_numpy(), batch(key, np.arange(p.first, p.end))[-len(p.frame):], "the parent")


# A slice cut again after a read of its own goes on from the parent's
# history.
@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("first, then", [
    (lambda f: f.tail(10), lambda f: f.head(4)),
    (lambda f: f.tail(10), lambda f: f.tail(4)),
    (lambda f: f.iloc[-40:], lambda f: f.iloc[5:12]),
    (lambda f: f.iloc[-40:], lambda f: f.tail(3)),
    (lambda f: f.head(150), lambda f: f.iloc[100:]),
], ids=["tail(10), read, head(4)", "tail(10), read, tail(4)", "iloc[-40:], read, iloc[5:12]",
        "iloc[-40:], read, tail(3)", "head(150), read, iloc[100:]"])
@pytest.mark.parametrize("kind", ["unbounded", "unbounded, stale, fulfilled"])
def test_a_slice_read_then_cut_again_goes_on_from_the_parents_history(kind, first, then, key, batch):
    p = PARENTS[kind][0]()
    s = first(p.frame)
    s[key]
    lo, hi = p.rows_of(lambda f, L: then(first(f)))
    t = then(s)
    start = p.first
    same(t[key].to_numpy(), batch(key, np.arange(start, hi))[lo - hi:], "the second cut")
    for i in NEW:
        t.append(frame([i]))
    same(t[key].to_numpy(), batch(key, np.r_[np.arange(start, hi), NEW])[lo - hi - len(NEW):], "after appends")


# A slice whose "close" alias is pointed at another column computes the
# directives that read it afresh from the rows it holds: the history it took
# from its parent ran over the column the alias named before.
OTHER = walk(420, seed=29)["close"]


def aliased(bars, **kw):
    """Bars with the closes in "px" and another walk's in "other"."""
    bars = np.asarray(bars)
    out = rows(bars)
    out["px"], out["other"] = out.pop("close"), OTHER[bars]
    return D(out, **kw)


REPOINT_CUTS = [
    ("tail(40)", lambda f: f.tail(40)),
    ("tail(3)", lambda f: f.tail(3)),
    ("iloc[5:50]", lambda f: f.iloc[5:50]),
    ("head(20)", lambda f: f.head(20)),
    ("iloc[10:55].iloc[5:30]", lambda f: f.iloc[10:55].iloc[5:30]),
]


@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("windowed", [False, True], ids=["unbounded", "windowed, trimmed"])
@pytest.mark.parametrize("name, cut", REPOINT_CUTS, ids=[c[0] for c in REPOINT_CUTS])
def test_a_slice_whose_close_is_pointed_elsewhere_computes_afresh_from_its_rows(name, cut, windowed, key, batch):
    end = 330 if windowed else 300
    f = aliased(np.arange(200 if windowed else end), **({"window": 60, "max_lookback": 40} if windowed else {}))
    f.alias("close", "other")
    for k in KEYS:
        f[k]
    for i in range(200, end) if windowed else ():
        f.append(aliased([i]))
        for k in KEYS:
            f[k]
    visible = np.arange(end - len(f), end)
    bars = cut(D({"bar": visible.astype(float)}))["bar"].to_numpy().astype(int)
    s = cut(f)
    s.alias("close", "px")
    same(s[key].to_numpy(), batch(key, bars), f"{key} over bars [{bars[0]}, {bars[-1] + 1}) once re-pointed")
    for i in NEW:
        s.append(aliased([i]))
    same(s[key].to_numpy(), batch(key, np.r_[bars, NEW]), f"{key} after appends")


# ---------------------------------------------------------------- a long parent

BIG = 100_000


@pytest.fixture(scope="module")
def long_bars():
    return walk(BIG + 40, seed=23)


def long_frame(bars, a, b):
    f = D({k: v[a:b] for k, v in bars.items()})
    for k in KEYS:
        f[k]
    return f


LONG = [
    ("iloc[-100:]", lambda f: f.iloc[-100:]),
    ("tail(100)", lambda f: f.tail(100)),
    ("tail(3)", lambda f: f.tail(3)),
    ("iloc[n-2000:n-1000]", lambda f: f.iloc[len(f) - 2000:len(f) - 1000]),
    ("iloc[n-2000:].head(1000)", lambda f: f.iloc[len(f) - 2000:].head(1000)),
    ("tail(2000).head(10)", lambda f: f.tail(2000).head(10)),
]


@pytest.mark.parametrize("name, cut", LONG, ids=[c[0] for c in LONG])
def test_a_cut_of_a_long_frame_keeps_no_more_than_a_cut_of_a_short_one(name, cut, long_bars, hostext):
    # A cut of 10^5 rows holds what the same cut of the last 10^4 holds, and
    # goes on from the whole history.
    HD = hostext.frame_class()
    long, short = long_frame(long_bars, 0, BIG), long_frame(long_bars, BIG - 10_000, BIG)
    s, t = cut(long), cut(short)
    assert s._physical_height == t._physical_height
    n = len(s)
    hi = {"iloc[n-2000:n-1000]": BIG - 1000, "iloc[n-2000:].head(1000)": BIG - 1000,
          "tail(2000).head(10)": BIG - 1990}.get(name, BIG)
    for i in range(BIG, BIG + 40):
        s.append(D({k: v[i:i + 1] for k, v in long_bars.items()}))
        if i % 7 == 0:
            s[KEYS[i % 3]]
    for k in KEYS:
        whole = HD({c: np.r_[v[:hi], v[BIG:BIG + 40]] for c, v in long_bars.items()})
        same(s[k].to_numpy(), np.asarray(hostext.batch_exec(whole, k))[-(n + 40):], k)


def rss():
    with open("/proc/self/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="reads the resident set from /proc")
@pytest.mark.parametrize("name, cut", [c for c in LONG if c[0] in ("iloc[-100:]", "iloc[n-2000:n-1000]")],
                         ids=["iloc[-100:]", "iloc[n-2000:n-1000]"])
def test_kept_cuts_of_a_long_frame_hold_their_own_rows(name, cut, long_bars):
    # 300 cuts held at once: a cut holding a copy of one of the parent's
    # columns would take 240 MB; each holds 100 or 1,000 rows of 8 columns.
    p = long_frame(long_bars, 0, BIG)
    cut(p)
    before = rss()
    kept = [cut(p) for _ in range(300)]
    grown = rss() - before
    assert grown < 64 << 20, f"{len(kept)} cuts grew the resident set by {grown / 2**20:.0f} MiB"


# ------------------------------------------------------- copies that grow apart

def closes(n, seed):
    g = np.random.default_rng(seed)
    return {"close": 100 + np.cumsum(g.normal(0, 1, n)), "volume": g.integers(1000, 9000, n).astype(float)}


A0, GROWN, OTHER_GROWN, EXTRA = closes(120, 1), closes(30, 2), closes(30, 3), closes(5, 9)
COPIES = {"copy()": lambda p: p.copy(), "DataFrame(p)": lambda p: D(p)}


def joined(*parts):
    return {k: np.concatenate([p[k] for p in parts]) for k in parts[0]}


@pytest.mark.parametrize("key", ["obv", "ema:10", "rsi:14", "macd.signal"])
@pytest.mark.parametrize("copy", list(COPIES))
@pytest.mark.parametrize("first", ["copy", "source"], ids=["the copy cut first", "the source cut first"])
def test_copies_that_grew_apart_cut_each_from_its_own_history(first, copy, key):
    # A frame and its copy share the history of their first read; once each
    # has taken bars of its own, a cut of one leaves nothing in the other's.
    p = D(A0)
    p[key]
    c = COPIES[copy](p)
    p.append(D(GROWN))
    p[key]
    c.append(D(OTHER_GROWN))
    c[key]
    own = {"source": (p, GROWN), "copy": (c, OTHER_GROWN)}
    second = "source" if first == "copy" else "copy"
    cuts = {}
    for which in (first, second):
        cuts[which] = own[which][0].iloc[140:145]
    for which in (second, first):
        s = cuts[which]
        s.append(D(EXTRA))
        bars = joined(A0, {k: v[:25] for k, v in own[which][1].items()}, EXTRA)
        want = np.asarray(D(bars).exec(key), dtype=float)
        same(s[key].to_numpy(), want[-10:], f"{key} of the {which}'s cut after appends")


# ------------------------------------------- cuts of a long frame's first read

LONG = closes(20_000, 23)
LONG["open"] = LONG["close"] + np.random.default_rng(5).normal(0, 0.3, 20_000)
LONG["high"] = np.maximum(LONG["open"], LONG["close"]) + 0.5
LONG["low"] = np.minimum(LONG["open"], LONG["close"]) - 0.5
TAIL = {k: v[-8:] for k, v in closes(8, 31).items()} | {
    "open": np.full(8, 101.0), "high": np.full(8, 103.0), "low": np.full(8, 99.0)}


def cut_goes_on(data, key, lo, hi):
    """First-reads key over the bars, cuts rows [lo, hi) and checks the cut
    against the batch, then again after TAIL is appended: the batch over the
    bars up to the cut's end, then TAIL. Gives the frame that was cut."""
    p = D(data)
    p[key]
    s = p.iloc[lo:hi]
    same(s[key].to_numpy(), np.asarray(D(data).exec(key), dtype=float)[lo:hi], f"{key} of the cut")
    s.append(D(TAIL))
    bars = joined({k: v[:hi] for k, v in data.items()}, TAIL)
    same(s[key].to_numpy(), np.asarray(D(bars).exec(key), dtype=float)[lo:], f"{key} of the cut after appends")
    return p


# Besides the lines whose read keeps states along the rows, lines whose state
# a cut forms from the rows just before it (window sums renewed from their
# window alone: cci, ultosc, mfi, imi, vwma, bbi, cmf, the simple and
# weighted ma).
@pytest.mark.parametrize("key", ["rsi:14", "ema:50", "smma:10", "ma:20", "ma:20,2", "ma:20,1", "atr:14", "obv",
                                 "nvi", "pvi", "kdj.k", "kdj.d", "kdj.j", "macd", "macd.signal", "macd.histogram",
                                 "stoch.k", "stoch.d", "stoch.k:9,4,2", "stoch.d:9,4,2,5,0", "stochf.d",
                                 "stochf.d:9,4,2", "macdext", "macdext.signal", "macdext.histogram",
                                 "macdext.histogram:10,2,30,0,7,2", "dma", "dma.ama", "keltner", "keltner.upper",
                                 "keltner.lower:14,7,1.5",
                                 "macdfix.signal", "stochrsi.d", "stochrsi.k", "stochrsi.k:9,3", "stochrsi.d:9,4,3,0",
                                 "stochrsi.d:10,7,4,2", "stochrsi.d:14,5,3,1", "sar", "sarext", "adx:14", "dx:14",
                                 "style.doji", "style.engulfing", "style.3whitesoldiers", "style.morningstar:0.7",
                                 "style.gapsidesidewhite", "style.mathold",
                                 "plus_di:14", "minus_di:14", "plus_dm:14", "minus_dm:14", "wad", "asi", "cci:14",
                                 "ultosc", "mfi:14", "imi:14", "vwma:10", "bbi", "cmf:20", "ad", "efi:13", "cmo:14",
                                 "maxindex:30", "minindex:30", "aroon.up:14", "aroon.down:14",
                                 "ht_dcperiod", "ht_dcphase", "ht_trendline", "ht_trendmode",
                                 "dema:20", "tema:20", "t3:20", "t3:9,0.0", "trix:20", "natr:14", "pvt", "tsi",
                                 "tsi:9,4", "kcw", "adosc", "adosc:5,12", "aroonosc:21", "skew:22", "kurt:23",
                                 "sem:21", "crsi", "crsi:5,4,30", "adxr:14", "adxr:1", "adxr:5",
                                 "minmaxindex.min:20", "minmaxindex.max:20", "supertrend", "supertrend.direction:7,2.5",
                                 "mama", "mama.fama:0.3,0.1", "ht_sine", "ht_sine.leadsine", "ht_phasor",
                                 "ht_phasor.quadrature",
                                 "ma:20,3", "ma:20,4", "ma:9,6", "ma:20,6", "ma:20,8", "kama:10", "apo", "ppo",
                                 "apo:5,9,0", "ppo:5,9,0", "mass_index", "mass_index:9", "stoch_momentum",
                                 "stoch_momentum.signal", "stoch_momentum.signal:14,5,9", "tsi:1,1",
                                 # Directives of such lines, window lines and crosses.
                                 "ema:10 > ma:20", "ema:12 >< ema:26", "(ema:12 > ema:26) & (rsi:14 < 70)",
                                 "macd.signal // 0", "close - ema:20", "(rsi:14 \\\\ 30) >< (obv > ad)",
                                 "ema:10@open - ema:5", "ema:10@open", "rsi:14@high // 50",
                                 # Lines a cut forms from their last rows, and mavp over another type (walked).
                                 "trima:30", "hma:20", "willr:14", "mavp:2,30@close,open", "mavp:2,30,2@close,open",
                                 "mavp:80,120,5@close,open", "mavp:2,30,1@close,open",
                                 # mavp over the EMA types and KAMA, its periods' lanes handing out their
                                 # states, and over MAMA, its one walk's.
                                 "mavp:2,30,3@close,open", "mavp:2,30,8@close,((close - open) * 30)",
                                 "mavp:2,30,4@close,((close - open) * 30 + 15)",
                                 "mavp:3,40,1@close,((close - open) * 40 + 20)",
                                 "mavp:2,30,6@close,((close - open) * 30 + 15)", "mavp:2,30,7@close,open",
                                 # The price oscillators over exponential averages and their cascades,
                                 # the extended MACD over them and simple and weighted ones in any mix.
                                 "apo:12,26,1", "ppo:5,30,1", "macdext:12,1,26,1", "macdext:12,2,26,1",
                                 "macdext.signal:12,1,26,1,9,1", "macdext.histogram:12,1,26,1,9,1",
                                 "macdext.histogram:12,0,26,1,9,2", "macdext.signal:12,0,26,0,9,1",
                                 "macdext:12,1,26,0", "macdext.histogram:12,1,26,2,9,0",
                                 "apo:12,26,3", "ppo:5,30,8", "macdext:12,4,26,0", "macdext.signal:12,0,26,0,9,3",
                                 "macdext.histogram:12,8,26,1,9,4",
                                 "close - ppo:12,26,1",
                                 # The extended MACD's triangular part beside a part a cut walks for,
                                 # kept by its run.
                                 "macdext:12,5,26,1", "macdext:12,1,26,5", "macdext:12,5,26,6",
                                 "macdext:12,7,26,5", "macdext:12,8,26,5",
                                 # The stochastics over exponential averages, alone or mixed; slow %K
                                 # and fast %D also over the cascades and KAMA; slow %D over slow %K of
                                 # a cascade or MAMA.
                                 "stoch.k:5,3,1", "stoch.d:14,3,1,3,1", "stoch.d:5,3,0,3,1", "stoch.d:9,4,1,6,2",
                                 "stochf.d:5,3,1", "stoch.k:5,3,3", "stoch.k:9,4,8", "stochf.d:5,3,4", "stoch.k:5,3,6",
                                 "stochf.d:14,10,6", "stoch.d:5,3,3,3,0", "stoch.d:5,3,7,3,7", "stoch.d:9,4,8,3,1",
                                 "stoch.d:5,3,4,5,3",
                                 # The typed averages' triangular part, and the pairs of parts a cut forms
                                 # from their last rows (simple, weighted and triangular averages).
                                 "ma:10,5", "ma:9,5", "apo:12,26,5", "apo:12,26,2", "ppo:12,26,2",
                                 "macdext:12,5,26,2", "macdext:12,5,26,5"])
@pytest.mark.parametrize("lo, hi", [(2047, 2049), (3583, 3585), (3584, 3586), (4095, 4200), (4096, 4100),
                                    (4097, 9000), (6145, 6300), (10_000, 10_001), (12_288, 19_990), (18_975, 19_000),
                                    (19_487, 19_500), (19_743, 19_800), (19_900, 20_000), (0, 3)])
def test_a_cut_of_a_long_frame_goes_on_from_its_first_read(key, lo, hi):
    # The first read of a long frame keeps states along its rows: a cut
    # anywhere goes on from the nearest, and bars appended to it give the
    # batch over the bars up to the cut's end, then those bars.
    cut_goes_on(LONG, key, lo, hi)


# mavp over the exponential types with a close missing in the first windows:
# each period's average steps from the row it is seeded on, and a cut goes on
# from the states the read kept.
HOLED = LONG | {"close": np.where(np.arange(20_000) == 10, np.nan, LONG["close"])}


@pytest.mark.parametrize("key", ["mavp:2,30,1@close,open", "mavp:2,30,3@close,open",
                                 "mavp:2,30,4@close,((close - open) * 30 + 15)",
                                 "mavp:2,30,8@close,((close - open) * 30)"])
@pytest.mark.parametrize("lo, hi", [(5, 40), (30, 45), (4097, 9000), (19_900, 20_000)])
def test_mavp_over_a_close_missing_early_goes_on_from_its_read(key, lo, hi):
    cut_goes_on(HOLED, key, lo, hi)


# Lines over operands keep their states along the rows as well: a cut goes
# on from the nearest, the operands evaluated again over the rows it resumes
# (from no state where read row by row, else from their own states formed
# there). Lines whose state a cut forms from the rows before it over the
# frame's columns (correl, beta, the simple average, willr) keep theirs only
# over operands, formed after the pass. A line over a cross evaluates it from
# the cross's own state, formed a row early; the cross itself keeps its
# operands on the row before. A row-by-row line over an operand finds where
# the operand's present rows begin and keeps its last rows; a pair's line in
# an expression or over an operand keeps the states its pair's sweep hands
# out.
@pytest.mark.parametrize("key", ["ema:10@(close * 2)", "rsi:14@(high + low)", "macd@(close * 2)",
                                 "macd.signal@(close - open)", "kdj.k@(high * 2),low,close",
                                 "obv@close,(volume * 2)", "sar@(high + 1),low", "ht_trendline@(close * 2)",
                                 "ht_trendmode@(close - 1)", "dema:20@(close / 2)", "beta:5@close,(close * 2)",
                                 "correl:30@close,(close > open)", "correl:200@(high - low),close",
                                 "maxindex:30@(close * 2)", "minmaxindex.min:20@(high - low)", "aroon.up:14@(high * 2),low",
                                 "ema:10@(close * 2) > ma:20", "rsi:14@(close - open) >< 50",
                                 # Over other lines, and lines formed from their last rows.
                                 "ema:10@(ma:5)", "rsi:14@(ema:5)", "ema:10@(rsi:14@(ma:5))",
                                 "ema:10@(close - ma:5)", "hhv:10@(atr:14)", "ma:20@(ema:5)", "ma:5@(ma:5)",
                                 "ma:20@(close * 2)", "trima:30@(close * 2)", "willr:14@(high * 2),low,close",
                                 "correl:30@close,(ema:5)", "mavp:1,22,2@close,(ma:5)", "macd.signal@(ema:5)",
                                 "ht_trendmode@(ma:35)", "ema:12@(ema:26) >< ema:5", "ema:5@(close >< ma:3)",
                                 # Over crosses.
                                 "ma:20@(close >< ma:5)", "mom:5@(close >< ma:3)", "hhv:10@(close >< ma:3)",
                                 "ema:5@(close >< 100)", "sum:5@((close >< ma:3) >< (open >< 100))",
                                 "(ema:5@(close >< ma:3)) >< ma:4", "rsi:14@(close >< open) - ema:3@(high >< low)",
                                 "ht_sine@(close >< ma:5)", "mavp:2,10@close,(close >< ma:3)",
                                 # Row-by-row lines over operands.
                                 "mom:20@(ema:20)", "roc:10@(close > open)", "psy@(ema:5)", "rocr100:20@(close * 2)",
                                 # A pair's line in an expression or over an operand.
                                 "close - ht_sine * 2", "ht_phasor@(ema:20)", "mama.fama@(close > open)",
                                 "supertrend >< ma:5", "ht_sine.leadsine@(ema:20)", "mama@(close * 2) - close"])
@pytest.mark.parametrize("bars", ["long", "gappy"])
@pytest.mark.parametrize("lo, hi", [(41, 2000), (3001, 3005), (4095, 4200), (6145, 6300), (12_345, 12_346),
                                    (19_743, 19_800)])
def test_a_cut_of_a_line_over_an_operand_goes_on_from_its_first_read(key, bars, lo, hi):
    cut_goes_on(LONG if bars == "long" else GAPPY, key, lo, hi)


# The first read of one line of a pair keeps the other aside from the same
# pass, with its states along the rows: read next, that line's cut goes on
# from them too. So does a line read while another of its command stands
# current (the frame grew between the reads, which dropped what was kept),
# its states formed from the current line's where it is formed from it.
@pytest.mark.parametrize("first, then", [("supertrend", "supertrend.direction"), ("mama.fama", "mama"),
                                         ("ht_sine", "ht_sine.leadsine"), ("ht_phasor.quadrature", "ht_phasor"),
                                         ("minmaxindex.min:20", "minmaxindex.max:20"), ("keltner", "keltner.upper"),
                                         ("keltner.upper:14,7,1.5", "keltner.lower:14,7,1.5"),
                                         ("keltner.lower:14,7,1.5", "keltner:14"),
                                         ("stoch_momentum.signal", "stoch_momentum"),
                                         ("stoch_momentum.signal:14,5,9", "stoch_momentum:14,5,9"),
                                         ("stoch_momentum", "stoch_momentum.signal"),
                                         ("kdj.k", "kdj.d"), ("kdj.d", "kdj.k"), ("kdj.j:9,3,3,50", "kdj.k:9,3,50"),
                                         ("macd", "macd.signal"), ("macd.signal", "macd"),
                                         ("macd:5,9", "macd.histogram:5,9,4"), ("macdfix", "macdfix.signal"),
                                         ("macdext", "macdext.signal"), ("macdext.histogram", "macdext"),
                                         ("stoch.k", "stoch.d"), ("stoch.d:9,4,2,5,0", "stoch.k:9,4,2"),
                                         ("stochf.k", "stochf.d"), ("stochrsi.k", "stochrsi.d"),
                                         ("stochrsi.d:10,7,4,2", "stochrsi.k:10,7"), ("dma", "dma.ama"),
                                         ("dma.ama", "dma"), ("stoch.k:5,3,1", "stoch.d:5,3,1,3,1"),
                                         ("stochf.k", "stochf.d:5,3,1"), ("stochrsi.k", "stochrsi.d:14,5,3,1"),
                                         ("stoch.d:5,3,3,3,0", "stoch.k:5,3,3"), ("stochf.k", "stochf.d:5,3,8"),
                                         ("stoch.k:5,3,3", "stoch.d:5,3,3,3,0"), ("stoch.k:5,3,7", "stoch.d:5,3,7,3,4"),
                                         ("stoch.k", "stoch.d:5,3,8,3,1")])
@pytest.mark.parametrize("grown", [False, True])
@pytest.mark.parametrize("lo, hi", [(3583, 3585), (4097, 9000), (10_000, 10_001), (19_743, 19_800)])
def test_a_cut_goes_on_for_the_line_read_after_another_of_its_command(first, then, grown, lo, hi):
    if grown:
        p = D({k: v[:-5] for k, v in LONG.items()})
        p[first]
        p.append(D({k: v[-5:] for k, v in LONG.items()}))
    else:
        p = D(LONG)
    p[first]
    p[then]
    s = p.iloc[lo:hi]
    bars = joined({k: v[:hi] for k, v in LONG.items()}, TAIL)
    for key in (then, first):
        same(s[key].to_numpy(), np.asarray(D(LONG).exec(key), dtype=float)[lo:hi], f"{key} of the cut")
    s.append(D(TAIL))
    for key in (then, first):
        same(s[key].to_numpy(), np.asarray(D(bars).exec(key), dtype=float)[lo:], f"{key} of the cut after appends")


# A frame beyond 262,144 rows keeps its first read's states further apart:
# cuts between them walk further and go on as well.
@pytest.mark.parametrize("key", ["rsi:14", "macdext", "style.doji", "stochf.d"])
def test_a_cut_of_a_very_long_frame_goes_on_from_its_sparser_states(key):
    g = np.random.default_rng(41)
    close = 100 + np.cumsum(g.normal(0, 1, 300_000))
    bars = {"close": close, "open": close + g.normal(0, 0.3, close.size), "volume": np.full(close.size, 5000.0)}
    bars["high"] = np.maximum(bars["open"], close) + 0.5
    bars["low"] = np.minimum(bars["open"], close) - 0.5
    for lo, hi in [(150_001, 150_040), (299_000, 299_500)]:
        cut_goes_on(bars, key, lo, hi)


# A Hilbert line's engine steps on the parity of its bar: its states along
# an odd-length frame include one at an odd row (256 before the end), and
# cuts at odd rows next to them go on from them.
@pytest.mark.parametrize("key", ["ht_dcperiod", "ht_dcphase", "ht_trendline", "ht_trendmode"])
@pytest.mark.parametrize("lo, hi", [(4095, 4097), (4096, 4100), (8191, 8301), (8744, 8746), (8745, 8747),
                                    (8746, 8999), (8999, 9001)])
def test_a_cut_of_a_hilbert_line_goes_on_from_a_state_at_either_parity(key, lo, hi):
    cut_goes_on({k: v[:9001] for k, v in LONG.items()}, key, lo, hi)


# Lines that compute each row from the inputs alone, whose state is their
# inputs' first present row: a cut forms it from the rows before it. Their
# inputs start missing, so a cut inside the missing run keeps none present.
GAPPY = {k: v.copy() for k, v in LONG.items()}
GAPPY["close"][:40] = np.nan
GAPPY["high"][3000:3010] = np.nan


# So do directives of such lines, window lines, row-wise operators and
# crosses, over the frame's columns as their defaults or as operands that
# name them.
@pytest.mark.parametrize("key", ["tr", "avgprice", "medprice", "typprice", "wclprice", "bop", "mom:20", "roc:5",
                                 "rocp:7", "rocr:3", "rocr100:3", "psy:12", "ichimoku.senkou_a", "ichimoku.chikou",
                                 "close > ma:20", "(close - ma:20) / ma:20", "ma:5 - ma:20,1", "tr / close",
                                 "cci:14 * 2 + mom:5", "-(psy:12)", "hhv:10 - llv:10",
                                 # Operands that name columns.
                                 "ma:20@open", "hhv:10@high", "correl:21@close,high", "beta:21@close,open",
                                 "cci:14@high,low,close", "tr@high,low,close", "close > ma:20@open", "ma:5@volume",
                                 # Window lines over operands read row by row.
                                 "ma:20@(close * 2)", "hhv:10@(high - low)", "hhv:3@(close - open)",
                                 "median:4@(close - open)", "repeat:3@(close > open)",
                                 "sum:5@(close > ma:20)", "ma:5@((high + low) / 2)", "llv:7@(close - 200) >< ma:3",
                                 # Crosses, which keep their operands on the row before.
                                 "close >< ma:20", "ma:5 // ma:20,1", "(mom:5 \\\\ 0) >< (close > ma:20@open)",
                                 "hhv:10@high >< llv:10", "((close // ma:3) >< (open > ma:5)) // (tr > 1)"])
@pytest.mark.parametrize("lo, hi", [(10, 30), (39, 45), (41, 2000), (3005, 3020), (12_000, 12_050), (19_990, 20_000),
                                    (12_000, 12_000), (12_000, 12_002)])
def test_a_cut_of_a_row_by_row_line_forms_its_state_from_the_rows_before_it(key, lo, hi):
    p = cut_goes_on(GAPPY, key, lo, hi)
    # A cut of the cut goes on from the state formed at its parent's first row.
    t = p.iloc[lo:hi].iloc[: max(1, (hi - lo) // 2)]
    t.append(D(TAIL))
    bars = joined({k: v[:lo + len(t) - len(TAIL["close"])] for k, v in GAPPY.items()}, TAIL)
    same(t[key].to_numpy(), np.asarray(D(bars).exec(key), dtype=float)[lo:], f"{key} of a cut of the cut")


# The lines a cut forms from their last rows over the frame whose close
# starts missing, and over one whose holes put the triangular average's
# first value late: its cut then walks there instead, and goes on as well.
LATE = {k: v.copy() for k, v in LONG.items()}
LATE["close"][3:3000:4] = np.nan


@pytest.mark.parametrize("key", ["ma:10,5", "ma:9,5", "apo:12,26,5", "apo:12,26,2", "ppo:12,26,2",
                                 "macdext:12,5,26,2", "macdext:12,5,26,5", "macdext:12,2,26,0", "trima:30"])
@pytest.mark.parametrize("bars", ["gappy", "late"])
@pytest.mark.parametrize("lo, hi", [(39, 45), (41, 2000), (2999, 3005), (4095, 4200), (12_345, 12_346),
                                    (19_743, 19_800)])
def test_a_cut_of_a_line_formed_from_its_last_rows_goes_on_after_missing_rows(key, bars, lo, hi):
    cut_goes_on(GAPPY if bars == "gappy" else LATE, key, lo, hi)


@pytest.mark.parametrize("key, crossing", [("close >< ma:20", True), ("close // ma:20", "up"),
                                           ("close \\\\ ma:20", "down"), ("(close > ma:20) >< (close < ma:9)", True)])
def test_a_cut_of_a_cross_goes_on_from_the_row_before_it(key, crossing):
    # Closes that swing across their average on every bar: the first bar
    # appended to a cut crosses only if the cut kept the row before it (an
    # empty cut's state is the one formed before its first row).
    n = 5000
    close = 100 + np.where(np.arange(n) % 2 == 0, -5.0, 5.0)
    bars = {"close": close, "volume": np.full(n, 1000.0)}
    p = D(bars)
    p[key]
    for lo, hi in [(3000, 3000), (3001, 3001), (2999, 3001), (3000, 3003), (4001, 4100), (10, 20), (1, 1)]:
        s = p.iloc[lo:hi]
        nxt = 200.0 - close[hi - 1]
        s.append(D({"close": np.array([nxt]), "volume": np.array([1000.0])}))
        want = np.asarray(D(joined({k: v[:hi] for k, v in bars.items()},
                                   {"close": np.array([nxt]), "volume": np.array([1000.0])})).exec(key), dtype=float)
        same(s[key].to_numpy(), want[lo:], f"{key} of iloc[{lo}:{hi}] after a bar")
        if hi > 20:  # the averages stand: the bar crosses them
            up = nxt > 100
            assert want[-1] == (crossing is True or crossing == ("up" if up else "down")), (key, lo, hi)


@pytest.mark.parametrize("key", ["ema:10", "obv", "rsi:14", "atr:14", "kdj.k", "cci:14"])
def test_a_trimmed_windowed_frame_keeps_its_first_reads_states_in_its_rows(key):
    # A windowed frame long enough for its first read to keep states along
    # its rows, trimmed by appends: the states it keeps move with its rows,
    # and a cut of it, then bars appended, give the batch over the bars its
    # history runs over (from its first kept bar) up to the cut's end, then
    # those bars.
    window, lookback, first, grown = 4000, 100, 6000, 10_500
    kept_from = first - window - lookback
    f = D({k: v[:first] for k, v in LONG.items()}, window=window, max_lookback=lookback)
    f[key]
    for at in range(first, grown, 300):
        f.append(D({k: v[at:at + 300] for k, v in LONG.items()}))
        f[key]
    shows_from = grown - window
    for a, b in [(10, 60), (1500, 1501), (2047, 2300), (3990, 4000)]:
        s = f.iloc[a:b]
        s.append(D(TAIL))
        bars = joined({k: v[kept_from:shows_from + b] for k, v in LONG.items()}, TAIL)
        want = np.asarray(D(bars).exec(key), dtype=float)
        same(s[key].to_numpy(), want[-(b - a + len(TAIL["close"])):], f"{key} of iloc[{a}:{b}] after appends")


@pytest.mark.parametrize("key", ["rsi:14", "ema:50", "obv", "kdj.j", "atr:14", "macd.signal", "stochrsi.d"])
@pytest.mark.parametrize("lo, a, b", [(3000, 2000, 2050), (1, 8190, 8200), (5000, 0, 10), (4095, 4097, 15_000)])
def test_a_cut_of_a_cut_of_a_long_frame_goes_on_from_the_first_read(key, lo, a, b):
    # The first cut keeps the states the first read left inside it, moved to
    # its rows; a cut of it goes on from the nearest.
    p = D(LONG)
    p[key]
    s = p.iloc[lo:].iloc[a:b]
    s.append(D(TAIL))
    bars = joined({k: v[:lo + b] for k, v in LONG.items()}, TAIL)
    want = np.asarray(D(bars).exec(key), dtype=float)
    same(s[key].to_numpy(), want[lo + a:], f"{key} of iloc[{lo}:].iloc[{a}:{b}] after appends")
