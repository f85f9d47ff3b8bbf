"""The live invariant, as a property: after any sequence of appends (dict
bars, Rows, one- and many-row frames, Rows and frames that carry columns of
the cached directives' names, computed on the bars or holding values no
batch gives; windowed or not; folded into a time frame or not; across every
trim; on a copy, on slices, through aliases of a live frame, or after an
alias is pointed at another column) and any read cadence, every cached
directive column read as df[key] equals the same directive evaluated in one
batch (by the batch evaluator the test extension keeps, an implementation
apart from the one behind df.exec and the cached reads) on a fresh
unbounded frame holding every bar its record has seen, on the visible rows,
bit for bit (bool columns included; any NaN matches any NaN, -0.0 does not
match 0.0).

Slices: head, tail, iloc[b:], iloc[a:b], df[a:b] and loc[a:b] (on
datetime, int, str and range labels), cut once or two or three times in
any order, shorter or longer than a record's lookback, of an unbounded or a
windowed frame, fulfilled before the cut or not, with keys read between the
cuts or not. Each record covers rows of what the frame has seen: a read of
its key, fulfill() or a trim covers every row; an append leaves it. A cut of
a frame with a record that does not cover every row (stale: appended after
its last read) is refused with the stale error, and nothing else; the test
then calls fulfill() and cuts again. A cut of a current frame keeps every
record's rows: the slice goes on from the parent's history (on a windowed
frame that starts at the rows its constructor kept), whatever its length.
Before any read each slice is printed and exported (repr, to_pandas,
to_numpy, repr of its head), with the batch's values.

After an alias is pointed elsewhere, a directive that reads it is the batch
over its new column: on a windowed frame, over the rows the frame holds
then.

A copy (copy() or DataFrame(p)) and its source grow apart, each taking bars
of its own; both are cut, in either order, and both take bars again: each
equals the batch over what it has seen, whatever the other did. Every line
over one series is read over an operand that starts late (line@(ma:20),
@(ema:20), @(ma:35)) and cut near its warm-up: the cut's first or last row
the line's first value or one of the four rows after it, or a row between
the operand's first value and the line's. A frame of 10^4 to 10^5 rows
takes its first cut at least 1000 rows before its end, the lines over a late
operand among its directives.

Directives: every line of the indicator table with its default arguments
(where it has them) and with arguments drawn from the ranges the binder
accepts, expressions, crosses, logic, written operands and commands over
expressions. Bars: a random walk with missing closes, missing volumes,
whole missing bars and runs of them (in the constructor's rows and in the
appended ones), a 1e6-then-1 regime, flat stretches, price jumps and
stretches of signed zeros.

The CI run samples six frame kinds per directive with a fixed seed and
draws a read cadence for each, adds the copies that grow apart to a fourth
of the directives and a long frame to one in a hundred, and reads each line
over each late operand under two drawn cadences (one in ten of them on a long
frame too), and one in twelve of the lines with a moving-average type, at
each type, on a long frame; TARVO_LIVE_LONG=1 runs every
frame kind with every read cadence for every directive (a long frame under
one drawn cadence) and every late operand under every cadence, with more
drawn arguments and longer feeds, and TARVO_LIVE_SEED picks another seed
(bench/live_invariant_long.py runs many).
"""
import copy
import os
import zlib

import numpy as np
import pytest

import tarvo_native as tn
from line_table import (COLS, LINES, _draw, _evaluates, default_key, draw_features, drawn_key, first_difference,
                        input_letters, lines_in_source, make_bars, operands, params)

D = tn.DataFrame
SEED = int(os.environ.get("TARVO_LIVE_SEED", "39"))
LONG = os.environ.get("TARVO_LIVE_LONG") == "1"
APPENDS = 300 if LONG else 160
DRAWS = 3 if LONG else 2

EXPRESSIONS = ["close - ema:20", "(ema:12 > ema:26) & (rsi:14 < 70)", "sar * 1", "sar > close", "nvi > 1000",
               "ad > 0", "close > ma:5", "close // ema:10", "close \\\\ ma:5", "close >< ema:8",
               "(close > open) | (volume > 5000)", "~(rsi:14 > 50) ^ (close > ma:20)", "-(obv) + 2 * ad",
               "(high + low) / 2 - atr:14", "ema:12 - ema:26 > 0", "tsf:10 >= close", "close // tsf:10",
               "close > wma:20", "close / hv:20", "stddev:20 > 1", "cci:14 < -100", "(mfi:14 > 80) | (willr:14 < -80)",
               "aroonosc:14 >< 0", "style.doji & (close > ma:10)", "((close // ma:3) >< (open > ma:5)) // (tr > 1)"]
WRITTEN = ["rsi:14@(ma:5)", "ma:10@open", "ema:10@(high - low)", "ema:10@(rsi:14)", "ma:20@(close - open)",
           "kama:10@(close * 2)", "ht_dcperiod@(close + 1)", "mama@(close / 2)", "stddev:10@(ema:5)",
           "ma:5@close,x", "correl:10@high,low", "beta:5@close,open", "obv@(close * 2),volume", "atr:5@open,high,low",
           "wma:14@(ema:5)", "linearreg:10@(close - open)", "var:10@(rsi:14)", "stochrsi.k@(ma:3)",
           "sum:5@(close > open)", "hhv:10@(high - low)", "repeat:3@(close > open)"]


def directives():
    out = []
    for line in LINES:
        key = default_key(line)
        if key is not None:
            out.append(key)
        rng = np.random.default_rng(zlib.crc32(line.encode()) ^ SEED)
        for d in range(DRAWS if params(line) else 0):
            key = drawn_key(line, rng, big=LONG and d == DRAWS - 1)
            if key not in out:
                out.append(key)
    return out + EXPRESSIONS + WRITTEN


DIRECTIVES = directives()
BASES = ["unbounded", "unbounded datetime", "warmup = lookback", "warmup = lookback + 1", "warmup far above",
         "time frame", "time frame windowed", "warmup = lookback datetime"]
WINDOWED = ["warmup = lookback", "warmup = lookback + 1", "warmup far above", "warmup = lookback datetime"]
SHAPES = ["head", "tail", "iloc[b:]", "iloc[a:b]", "df[a:b]", "loc[a:b]"]
# A slice kind: the shapes of its cuts (None: drawn); whether bars no read
# covered are appended before the cut (else the frame is fulfilled or cut as
# the reads left it; either way a stale frame's cut is refused until
# fulfill()); whether every cut is shorter than a lookback (None: drawn).
SLICES = {shape: ([shape], None, None) for shape in SHAPES}
SLICES.update({
    "loc[a:b] on int labels": (["loc[a:b]"], None, None),
    "loc[a:b] on str labels": (["loc[a:b]"], None, None),
    "head of iloc[b:]": (["iloc[b:]", "head"], None, None),
    "two cuts": ([None, None], None, None),
    "three cuts": ([None, None, None], None, None),
    "cut shorter than a lookback": ([None], None, True),
    "two cuts shorter than a lookback": ([None, None], None, True),
    "cut of a stale frame": ([None], True, None),
    "two cuts of a stale frame": ([None, None], True, None),
    "three cuts of a stale frame": ([None, None, None], True, None),
})
DERIVED = ["copy", "alias", "re-pointed alias", "re-pointed alias, windowed"] + list(SLICES)
KINDS = BASES + DERIVED
CADENCES = ["every bar", "every k-th", "random", "end only", "one key per append in turn"]
# A copy and its source grow apart, each taking bars of its own; then both
# are cut (drawn shapes, once to three times, stale or current, in either
# order) and both take bars again.
# A frame of a windowed frame keeps its rows, not its window: it never trims,
# and its index holds the labels of those rows, as a slice's does (a dict bar
# has no label for it). Each: how it is made, whether it keeps the window.
COPIES = {"copy() grown apart": (lambda f: f.copy(), True),
          "DataFrame(p) grown apart": (lambda f: type(f)(f), False)}
# A directive over an operand with a warm-up of its own, cut where the
# line's first value lands: the cut's first or last row a few rows after it.
WARMUP = "cut near the warm-up"
# A frame of 10^4 to 10^5 rows whose first cut starts far from its end.
LONG_FRAME = "long frame cut far from the end"
EXTRA = list(COPIES) + [WARMUP, LONG_FRAME]
INNERS = ["ma:20", "ema:20", "ma:35"]
STALE = "frame has stale computed (directive) columns after append"
REFUSED = f"{STALE}; call fulfill() before a bulk or positional read"
# Before any read, a slice is printed and exported.
EXPORTS = [("repr", repr), ("to_pandas", lambda f: f.to_pandas()), ("to_numpy", lambda f: f.to_numpy()),
           ("repr of its head", lambda f: repr(f.head(len(f))))]


def siblings_of(key):
    """The other lines of a key's command among the directives, where the key and they take their default
    arguments: read after the key, each is formed beside a current line of its command."""
    plain = [d for d in DIRECTIVES if not any(c in d for c in ":@ ()") and not d.startswith("style.")]
    if key not in plain:
        return []
    return [d for d in plain if d != key and d.split(".")[0] == key.split(".")[0]]


def sampled(key):
    """The (frame kind, read cadence) pairs a directive runs in: in the long run all of them, a long frame
    under one drawn cadence; else six kinds with a drawn cadence each, the copies that grow apart in a fourth
    of the directives and a long frame in one in a hundred (in one in ten of the lines of several, read in
    turn with another line of their command)."""
    rng = np.random.default_rng(zlib.crc32(key.encode()) ^ SEED)
    if LONG:
        return ([(kind, cadence) for kind in KINDS + list(COPIES) for cadence in CADENCES]
                + [(LONG_FRAME, str(rng.choice(CADENCES)))])
    out = [(str(kind), str(rng.choice(CADENCES))) for kind in rng.choice(KINDS, 6, replace=False)]
    if rng.random() < 0.25:
        out.append((str(rng.choice(list(COPIES))), str(rng.choice(CADENCES))))
    if rng.random() < 0.01:
        out.append((LONG_FRAME, str(rng.choice(CADENCES))))
    elif siblings_of(key) and rng.random() < 0.1:
        out.append((LONG_FRAME, "one key per append in turn"))
    return out


def warmup_keys(inners=INNERS):
    """Every line over one series, over each operand that starts late. Arguments: the line's defaults, else
    drawn."""
    out = []
    for line in LINES:
        letters = input_letters(line)
        if len(letters) != 1 or letters == "F":
            continue
        rng = np.random.default_rng(zlib.crc32(line.encode()) ^ SEED)
        args = "" if default_key(line) is not None else drawn_key(line, rng).partition("@")[0][len(line):]
        out += [f"{line}{args}@({inner})" for inner in inners]
    return out


WARMUP_KEYS = warmup_keys()
# Every line over one series over a cross, on a long frame alone: a cut forms the cross a row early.
CROSSED_KEYS = warmup_keys(["close >< ma:5"])
CASES = [pytest.param(key, kind, cadence, id=f"{key}|{kind}|{cadence}")
         for key in DIRECTIVES for kind, cadence in sampled(key)]
CASES += [pytest.param(key, WARMUP, cadence, id=f"{key}|{WARMUP}|{cadence}") for key in WARMUP_KEYS
          for cadence in (CADENCES if LONG else np.random.default_rng(zlib.crc32(key.encode()) ^ SEED).choice(
              CADENCES, 2, replace=False))]


def long_operand_cases():
    """One in ten lines over a late operand and one in twenty over a cross (all in the long run) on a long
    frame, under a drawn cadence: the line's states along the rows go on over the operand's rows formed from
    its own."""
    out = []
    for key in WARMUP_KEYS + CROSSED_KEYS:
        rng = np.random.default_rng(zlib.crc32(key.encode()) ^ SEED ^ 0x5EED)
        if LONG or rng.random() < (0.05 if key in CROSSED_KEYS else 0.1):
            cadence = str(rng.choice(CADENCES))
            out.append(pytest.param(key, LONG_FRAME, cadence, id=f"{key}|{LONG_FRAME}|{cadence}"))
    return out


CASES += long_operand_cases()


def typed_keys():
    """Every line with a moving-average type, at each type for its first type argument (the others drawn, so
    types mix), its other arguments drawn."""
    out = []
    for line in LINES:
        rules = params(line)
        slots = [k for k, r in enumerate(rules) if r == ("count", 0, 8)]
        if not slots:
            continue
        rng = np.random.default_rng(zlib.crc32(line.encode()) ^ SEED ^ 0x7E)
        for t in range(9):
            for _ in range(50):
                args = [str(int(rng.integers(0, 9))) if k in slots else _draw(r, rng, False)
                        for k, r in enumerate(rules)]
                args[slots[0]] = str(t)
                key = f"{line}:{','.join(args)}" + operands(line, rng)
                if _evaluates(key):
                    out.append(key)
                    break
            else:
                raise AssertionError(f"{line}: no drawn arguments bound at type {t}")
    return out


TYPED_KEYS = typed_keys()


def typed_long_cases():
    """One in twelve typed lines (all in the long run) on a long frame under a drawn cadence: the states their
    first read keeps along the rows of each type and mix of types go on as the walk."""
    out = []
    for key in TYPED_KEYS:
        rng = np.random.default_rng(zlib.crc32(key.encode()) ^ SEED ^ 0x7E)
        if LONG or rng.random() < 1 / 12:
            cadence = str(rng.choice(CADENCES))
            out.append(pytest.param(key, LONG_FRAME, cadence, id=f"{key}|{LONG_FRAME}|{cadence}"))
    return out


CASES += typed_long_cases()


def reads_close(key):
    """Whether the directive reads "close": its values depend on it, or a frame computes it again when its
    "close" alias is pointed elsewhere (maxindex:1 gives the row of every bar, whatever its close)."""
    rng = np.random.default_rng(zlib.crc32(key.encode()))
    n = tn.directive_lookback(key) + 80
    bars, other = make_bars(n, rng), make_bars(n, rng)["close"]
    if first_difference(D(bars).exec(key), D(dict(bars, close=other)).exec(key)) is not None:
        return True
    f = D({**{k: v for k, v in bars.items() if k != "close"}, "c_true": bars["close"], "c_other": other})
    f.alias("close", "c_other")
    f[key]
    f.alias("close", "c_true")
    try:
        repr(f)
    except ValueError as e:
        assert STALE in str(e), e
        return True
    return False


class Live:
    """A live frame, the directives it caches and what it has seen."""

    def __init__(self, keys, kind, rng, hostext):
        self.keys, self.kind, self.rng, self.hostext = keys, kind, rng, hostext
        # A slice of a time-framed frame is a plain frame, which folds no
        # bar; a label slice needs labels; an alias is pointed elsewhere on a
        # frame that folds no bar.
        plain = [b for b in BASES if "time frame" not in b]
        self.labels = "range"
        if kind == "loc[a:b]":
            self.base = str(rng.choice(["unbounded datetime", "warmup = lookback datetime"]))
        elif kind in ("loc[a:b] on int labels", "loc[a:b] on str labels"):
            self.base = str(rng.choice([b for b in plain if "datetime" not in b]))
            self.labels = kind.split()[-2]
        elif kind in SLICES:
            self.base = str(rng.choice(plain))
            if "datetime" not in self.base:
                self.labels = str(rng.choice(["range", "range", "int", "str"]))
        elif kind == "re-pointed alias":
            self.base = str(rng.choice(["unbounded", "unbounded datetime"]))
        elif kind == "re-pointed alias, windowed":
            self.base = str(rng.choice(WINDOWED))
        elif kind in EXTRA:
            # A copy of any frame but a time-framed one; the others unbounded,
            # where the rows it shows are the rows it has seen.
            self.base = str(rng.choice(plain if kind in COPIES else ["unbounded", "unbounded datetime"]))
            if "datetime" not in self.base:
                self.labels = str(rng.choice(["range", "range", "int", "str"]))
        else:
            self.base = kind if kind in BASES else str(rng.choice(BASES))
        base = self.base
        self.lookbacks = {k: tn.directive_lookback(k) for k in keys}
        lookback = max(self.lookbacks.values())
        self.features = draw_features(rng)
        if kind == WARMUP and rng.random() < 0.5:
            self.features = ()  # no hole to move the line's first value
        # Mostly a frame that starts past the lookback; sometimes one that starts short of it.
        if kind == LONG_FRAME:
            start = int(rng.integers(10_000, 100_001))
        elif kind != WARMUP and rng.random() < 0.2 and not base.startswith("warmup") and "windowed" not in base:
            start = int(rng.integers(1, lookback + 3))
        else:
            start = int(rng.integers(lookback + 5, lookback + 60))
        total = start + APPENDS * 4
        cut = start + int(rng.integers(-40, APPENDS))
        self.bars, self.times = make_bars(total, rng, self.features, times=True, cut=cut)
        if "missing bars" in self.features:
            # At least one among the rows the frame is built from.
            hole = int(rng.integers(0, start))
            for v in self.bars.values():
                v[hole] = np.nan
        # With a re-pointed alias, "close" first names another price column
        # (a walk of its own), then the real closes.
        self.repoint = kind.startswith("re-pointed alias")
        self.other = make_bars(total, rng, self.features)["close"]
        self.closes = "other" if self.repoint else "close"
        self.next = start
        self.datetime = "datetime" in base or "time frame" in base
        if self.datetime:
            self.labels = "datetime"
        self.label_values = {"range": lambda: None, "datetime": lambda: self.times,
                             "int": lambda: 5 + 3 * np.arange(total),
                             "str": lambda: np.array([f"t{i:07d}" for i in range(total)])}[self.labels]()
        self.tf = "4h" if "time frame" in base else None
        self.HD = hostext.frame_class()
        window = {}
        if base.startswith("warmup = lookback + 1"):
            window = {"window": 1, "max_lookback": lookback}
        elif base.startswith("warmup = lookback"):
            window = {"window": 1, "max_lookback": max(lookback - 1, 0)}
        elif base == "warmup far above":
            window = {"window": 25, "max_lookback": lookback + 40}
        elif base == "time frame windowed":
            window = {"window": 3, "max_lookback": lookback}
        self.windowed = bool(window)  # it trims itself (a slice never does)
        initial = {k: v[:start].copy() for k, v in self.bars.items()}
        index = self.index_of(0, start)
        if self.tf:
            index["time_frame"] = self.tf
        self.df = self.HD(self.stored(initial, 0), **index, **window)
        if self.repoint:
            self.df.alias("close", "c_other")
        kept = self.df._physical_height if window else start
        # What the frame has seen: the rows it kept, then every appended bar
        # (a time-framed reference folds them as the frame does).
        self.seen = {k: list(v[start - kept:start]) for k, v in initial.items()}
        self.seen["other"] = list(self.other[start - kept:start])
        self.since = {k: 0 for k in keys}  # the row of what it has seen each directive's batch starts at
        if self.tf:
            self.ref = self.HD({k: v[start - kept:start] for k, v in initial.items()},
                               index=self.times[start - kept:start], time_frame=self.tf)
        self.names = {k: k for k in keys}  # the name each directive is read by
        self.sliced = False
        self.aliased = False
        self.twin = None  # the copy that grows apart from this frame
        self.failures = {}
        self.path = []  # what the frame went through, for the failure message
        self.columns = {}  # the column each directive is cached in
        self.dtypes = {}
        for k in keys:
            before = set(self.df.columns)
            self.dtypes[k] = self.df[k].to_numpy().dtype
            new = set(self.df.columns) - before
            self.columns[k] = new.pop() if len(new) == 1 else tn.directive_stringify(k)
        self.covered = {k: self.rows() for k in keys}  # the rows of what it has seen each record covers

    def rows(self):
        return len(self.seen["close"])

    def index_of(self, a, b):
        return {} if self.label_values is None else {"index": self.label_values[a:b]}

    def cover_all(self):
        for k in self.keys:
            self.covered[k] = self.rows()

    def stored(self, rows, at):
        """The columns a bar dict holds for rows from `at` on: with a
        re-pointed alias the closes and the other prices under names of
        their own."""
        if not self.repoint:
            return rows
        out = {k: v for k, v in rows.items() if k != "close"}
        n = len(rows["close"])
        out["c_true"], out["c_other"] = rows["close"], self.other[at:at + n]
        return out

    def describe(self):
        path = f", {'; '.join(self.path)}" if self.path else ""
        return f"{self.kind} (base {self.base}, {self.labels} labels, bars {'+'.join(self.features) or 'clean'}{path})"

    def stale(self):
        return any(self.covered[k] < self.rows() for k in self.keys)

    def cut(self, lo, hi, take, how, when):
        """The frame is now `take()`, the rows [lo, hi) of the n it showed:
        refused while a record is stale, then taken after fulfill(). Every
        record covers the slice and goes on from the parent's history."""
        n, rows = len(self.df), self.rows()
        end = rows - n + hi
        if self.stale():
            try:
                take()
            except ValueError as e:
                if str(e) != REFUSED:
                    self.failures.setdefault("cuts", f"{self.describe()} | {when}: {how} of a stale frame raised {e}")
            else:
                self.failures.setdefault("cuts", f"{self.describe()} | {when}: {how} of a stale frame was taken")
            self.df.fulfill()
            self.cover_all()
            self.path.append(f"{how} refused as stale, fulfill()")
        try:
            frame = take()
        except ValueError as e:
            self.failures.setdefault("cuts", f"{self.describe()} | {when}: {how} of a current frame raised {e}")
            self.df.fulfill()
            frame = take()
        self.df = frame
        assert len(self.df) == hi - lo, (how, lo, hi, len(self.df))
        for k in self.seen:
            del self.seen[k][end:]
        for k in self.keys:
            self.covered[k] = end
        self.sliced = True
        self.windowed = False
        self.path.append(f"{how} of {n} rows")

    def take(self, shape, length):
        """The rows [lo, hi) of `length` rows `shape` cuts at a drawn place, and the cut (not yet taken)."""
        n = len(self.df)
        lo = {"head": 0, "tail": n - length, "iloc[b:]": n - length}.get(shape)
        if lo is None:
            lo = int(self.rng.integers(0, n - length + 1))
        return self.take_range(shape, lo, lo + length)

    def take_range(self, shape, lo, hi):
        """The cut (not yet taken) of the rows [lo, hi) by `shape`, which must be able to give them: head from
        row 0, tail and iloc[b:] to the last row."""
        df, rng = self.df, self.rng
        n = len(df)
        length = hi - lo
        negative = rng.random() < 0.3  # positions counted from the end
        if shape == "head":
            return lo, hi, lambda: df.head(length), f"head({length})"
        if shape == "tail":
            return lo, hi, lambda: df.tail(length), f"tail({length})"
        if shape == "iloc[b:]":
            b = lo - n if negative else lo
            return lo, hi, lambda: df.iloc[b:], f"iloc[{b}:]"
        if shape in ("iloc[a:b]", "df[a:b]"):
            a, b = (lo - n, hi - n if hi < n else None) if negative else (lo, hi)
            part = (lambda: df.iloc[a:b]) if shape == "iloc[a:b]" else (lambda: df[a:b])
            return lo, hi, part, shape.replace("a:b", f"{a}:{'' if b is None else b}")
        labels = np.asarray(df.index)  # the index reads pass a stale frame
        first = None if lo == 0 and rng.random() < 0.5 else labels[lo]
        last = None if hi == n and rng.random() < 0.5 else labels[hi - 1]
        return lo, hi, lambda: df.loc[first:last], f"loc[{first}:{last}]"

    def cuts(self, when, plan=None):
        """Cut the frame as its kind says (or `plan`, a slice kind as SLICES gives one); print and export the slice."""
        rng = self.rng
        shapes, stale, short = plan or SLICES[self.kind]
        if stale:
            # Bars that no read has covered yet (a trim on the way covers them).
            for _ in range(int(rng.integers(1, 6))):
                self.append()
            if rng.random() < 0.3:
                k = self.keys[int(rng.integers(len(self.keys)))]
                self.check(k, f"{when}, before the cut")
            self.path.append(f"stale at row {self.next}")
        elif rng.random() < 0.5:
            self.df.fulfill()
            self.cover_all()
        else:
            self.path.append("cut as the reads left it")
        for j, shape in enumerate(shapes):
            if j and rng.random() < 0.3:
                k = self.keys[int(rng.integers(len(self.keys)))]
                self.check(k, f"{when}, between the cuts")
                self.path.append(f"{k} read")
            shape = shape or str(rng.choice(SHAPES))
            n = len(self.df)
            lookback = self.lookbacks[self.keys[int(rng.integers(len(self.keys)))]]
            below = short if short is not None else rng.random() < 0.35
            if below and lookback > 1:
                length = int(rng.integers(1, min(lookback - 1, n) + 1))
            else:
                length = int(rng.integers(min(max(lookback, 1), n), n + 1))
            lo, hi, take, how = self.take(shape, length)
            self.cut(lo, hi, take, how, when)
        self.exports(when)

    def cut_to(self, lo, hi, when, steps=None):
        """Cut the frame to its rows [lo, hi) in `steps` cuts (drawn: one to three), each of a shape drawn
        among those that give the rows asked (the cuts before the last keep rows around them); print and
        export the slice."""
        rng = self.rng
        if rng.random() < 0.5:
            self.df.fulfill()
            self.cover_all()
        else:
            self.path.append("cut as the reads left it")
        steps = steps or int(rng.integers(1, 4))
        for j in range(steps):
            n = len(self.df)
            a, b = (lo, hi) if j == steps - 1 else (int(rng.integers(0, lo + 1)), int(rng.integers(hi, n + 1)))
            shapes = [s for s in SHAPES if (s != "head" or a == 0) and (s not in ("tail", "iloc[b:]") or b == n)]
            _, _, take, how = self.take_range(str(rng.choice(shapes)), a, b)
            self.cut(a, b, take, how, when)
            lo, hi = lo - a, hi - a
        self.exports(when)

    def warmup_cut(self, when):
        """Cut near the first key's warm-up over its operand: the cut's first or last row is the line's first
        value or one of the four rows after it, or a row between the operand's first value and the line's;
        the cut is short (up to 8 rows) or drawn."""
        rng, n = self.rng, len(self.df)
        key = self.keys[0]
        first = self.first_value(key, n)
        near = first + int(rng.integers(0, 5))
        if rng.random() < 0.5:
            near = int(rng.integers(min(self.first_value(key.partition("@")[2][1:-1], n), first), first + 1))
        near = min(near, n - 1)
        short = rng.random() < 0.4
        if rng.random() < 0.5:
            lo = near
            hi = min(n, lo + int(rng.integers(1, 9))) if short else int(rng.integers(lo + 1, n + 1))
        else:
            hi = near + 1
            lo = max(0, hi - int(rng.integers(1, 9))) if short else int(rng.integers(0, hi))
        self.path.append(f"first value at row {first}")
        self.cut_to(lo, hi, when)

    def first_value(self, key, n):
        """The first of the frame's n rows at which the batch of `key` over what it has seen has a value (the
        last row where none has)."""
        values = self.want(key, self.since[self.keys[0]])[-n:]
        present = np.flatnonzero(~np.isnan(values) if values.dtype == np.float64 else values)
        return int(present[0]) if len(present) else n - 1

    def far_cut(self, when):
        """The first cut of a long frame: it starts at least 1000 rows before the end."""
        rng, n = self.rng, len(self.df)
        lo = int(rng.integers(0, n - 1000))
        shortest = min(lo + max(max(self.lookbacks.values()), 1), n)
        hi = n if rng.random() < 0.3 else int(rng.integers(shortest, min(n, lo + 5000) + 1))
        self.cut_to(lo, hi, when)

    def grown_apart(self, make, keeps_window):
        """The frame's copy, made by `make`, as a live frame of its own: it has seen what this one has and
        takes bars of another walk from here on."""
        twin = copy.copy(self)
        twin.df = make(self.df)
        twin.rng = np.random.default_rng(int(self.rng.integers(2**63)))
        fresh = make_bars(len(self.times), twin.rng, self.features)
        twin.bars = {k: np.concatenate([v[:self.next], fresh[k][self.next:]]) for k, v in self.bars.items()}
        twin.seen = {k: list(v) for k, v in self.seen.items()}
        twin.since, twin.covered, twin.names = dict(self.since), dict(self.covered), dict(self.names)
        twin.failures, twin.path, twin.twin = {}, self.path + ["the copy"], None
        if twin.windowed and not keeps_window:
            twin.windowed = False
            twin.sliced = True
        self.path.append("the source of a copy")
        return twin

    def exports(self, when):
        """A slice before any read: printed and exported, with the batch's values."""
        if "exports" in self.failures:
            return
        for what, read in EXPORTS:
            try:
                out = read(self.df)
            except ValueError as e:
                self.failures["exports"] = f"{self.describe()} | {when}: {what} of a slice raised {e}"
                return
            if what != "to_pandas":
                continue
            for k in self.keys:
                got = out[self.columns[k]].to_numpy()
                want = self.want(k)[-len(got):] if len(got) else self.want(k)[:0]
                if got.dtype != want.dtype:
                    continue  # a bool or int column with missing cells: pandas holds it its own way
                diff = first_difference(got, want)
                if diff is not None:
                    self.failures["exports"] = f"{k} | {self.describe()} | {when}: to_pandas(): {diff[1]}"
                    return

    def derive(self):
        """Turn the frame into its copy, slices of it, its aliased self, or
        point its "close" alias at the real closes."""
        when = f"{self.kind} at row {self.next}"
        if self.kind in SLICES:
            self.cuts(when)
            return when
        if self.kind == WARMUP:
            self.warmup_cut(when)
            return when
        if self.kind == LONG_FRAME:
            self.far_cut(when)
            return when
        self.df.fulfill()
        self.cover_all()
        if self.kind in COPIES:
            self.twin = self.grown_apart(*COPIES[self.kind])
        elif self.kind == "copy":
            self.df = self.df.copy()
        elif self.kind == "alias":
            self.df.alias("px", "close")
            for i, k in enumerate(self.keys):
                self.names[k] = f"line{i}"
                self.df.alias(self.names[k], self.columns[k])
            self.aliased = True
        elif self.kind.startswith("re-pointed alias"):
            self.df.alias("close", "c_true")
            self.closes = "close"
            # A directive that reads it starts again from the rows the frame holds.
            for k in self.keys:
                if reads_close(k):
                    self.since[k] = self.covered[k] = self.rows() - self.df._physical_height
        return when

    def append(self):
        i = self.next
        rng = self.rng
        n = 1 if rng.random() < 0.7 else int(rng.integers(2, 6))
        n = min(n, len(self.times) - i)
        if n <= 0:
            return False
        rows = {k: v[i:i + n] for k, v in self.bars.items()}
        if self.aliased and rng.random() < 0.5:
            rows = {("px" if k == "close" else k): v for k, v in rows.items()}
        rows = self.stored(rows, i)
        how = ("dict", "row", "frame")[int(rng.integers(3))] if n == 1 else "frame"
        if how == "dict" and (self.labels != "range" or self.sliced):
            how = "frame"
        height = self.df._physical_height if self.windowed else 0
        if how == "dict":
            self.df.append({k: float(v[0]) for k, v in rows.items()})
        else:
            carry = rng.random()
            if carry < 0.2:
                rows = self.carry_values(rows, n)
            src = self.HD(rows, **self.index_of(i, i + n))
            if "close" in rows and carry > 0.7:
                src = self.carry(src)
            self.df.append(self.hostext.row_at(src, 0) if how == "row" else src)
        plain = {k: v[i:i + n] for k, v in self.bars.items()}
        if self.tf:
            self.ref.append(self.HD(plain, index=self.times[i:i + n]))
        else:
            for k in COLS:
                self.seen[k].extend(plain[k])
            self.seen["other"].extend(self.other[i:i + n])
            if self.windowed and self.df._physical_height < height + n:
                self.cover_all()  # a trim refreshed every record
        self.next = i + n
        return True

    def carry(self, src):
        """Bars taken from a frame that computed the same directives: they
        carry values of their own in the cached columns."""
        for k in self.keys:
            if self.columns[k] not in self.df.columns:
                continue
            before = set(src.columns)
            try:
                src[k]
            except Exception:
                continue
            extra = [c for c in src.columns if c not in before and c not in self.df.columns]
            if extra:
                src = src.drop(extra, axis=1)
        return src

    def carry_values(self, rows, n):
        """Bars that carry, in the cached columns, values no batch gives."""
        rows = dict(rows)
        for k in self.keys:
            name, dtype = self.columns[k], self.dtypes[k]
            if name not in self.df.columns or name in rows:
                continue
            if dtype == np.float64:
                rows[name] = self.rng.uniform(-1e6, 1e6, n)
            elif dtype == np.bool_:
                rows[name] = self.rng.random(n) < 0.5
            elif dtype == np.int64:
                rows[name] = self.rng.integers(-1000, 1000, n)
        return rows

    def want(self, key, since=None):
        since = self.since[key] if since is None else since
        if self.tf:
            data = {k: self.ref[k].to_numpy() for k in COLS}
        else:
            data = {k: np.array(self.seen[k][since:], dtype=float) for k in COLS}
            data["close"] = np.array(self.seen[self.closes][since:], dtype=float)
        return self.hostext.batch_exec(self.HD(data), key)

    def check(self, key, when):
        if key in self.failures:
            return
        got = self.df[self.names[key]].to_numpy()
        if not self.tf:
            self.covered[key] = self.rows()
        want = self.want(key)[-len(got):] if len(got) else self.want(key)[:0]
        diff = first_difference(got, want)
        if diff is not None:
            self.failures[key] = f"{key} | {self.describe()} | {when}: {diff[1]}"


@pytest.mark.parametrize("key,kind,cadence", CASES)
def test_cached_columns_equal_the_batch_over_every_bar_seen(key, kind, cadence, hostext):
    rng = np.random.default_rng(zlib.crc32(f"{key}|{kind}|{cadence}".encode()) ^ SEED)
    keys = [key]
    if cadence == "one key per append in turn":
        # Another line of its command first, read while the key stands current.
        siblings = siblings_of(key)
        if siblings:
            keys.append(siblings[zlib.crc32(f"{key}|{kind}".encode()) % len(siblings)])
        keys += [DIRECTIVES[int(i)] for i in rng.choice(len(DIRECTIVES), 2, replace=False)
                 if DIRECTIVES[int(i)] not in keys]
    live = Live(keys, kind, rng, hostext)
    for k in keys:
        live.check(k, "first read")
    every = int(rng.integers(2, 12))
    # A cut near the warm-up goes wrong within the bars that follow it: half
    # the appends do.
    appends = APPENDS // 2 if kind == WARMUP else APPENDS
    derive_at = int(rng.integers(0, appends // 2)) if kind in DERIVED or kind in EXTRA else -1
    # A copy that grows apart: both frames are cut some bars later.
    both_cut_at = derive_at + int(rng.integers(1, 30)) if kind in COPIES else -1
    lives = [live]
    where = ""
    for step in range(appends):
        if step == derive_at:
            where = live.derive() + ", "
            lives += [live.twin] if live.twin else []
            copied_at = live.rows()
        if step == both_cut_at:
            where += f"both cut at row {live.next}, "
            first, second = lives if rng.random() < 0.5 else lives[::-1]
            steps = 1 if rng.random() < 0.6 else int(rng.integers(2, 4))
            for one in (first, second):
                when = f"{where}{'the copy' if one is not live else 'the source'}"
                # Mostly the first cut starts past the copy's row, on bars the
                # other never saw, and the second cuts the same rows of what
                # it has seen, where the first found its states, as many
                # times (mostly once).
                n = len(one.df)
                if one is first:
                    lo = n - (one.rows() - copied_at)
                    hi = n
                else:
                    hi = n - (one.rows() - first.rows())
                    lo = hi - len(first.df)
                if rng.random() < 0.3 or not 0 <= lo < n or not lo < hi <= n:
                    one.cuts(when, ([None] * int(rng.integers(1, 4)), rng.random() < 0.3, None))
                elif one is first:
                    lo = int(rng.integers(lo, n))
                    one.cut_to(lo, int(rng.integers(lo + 1, n + 1)), when, steps)
                else:
                    one.cut_to(lo, hi, when, steps)
        if not [one.append() for one in lives][0]:
            break
        when = f"{cadence}, {where}after append {step} (row {live.next})"
        read = {"every bar": True, "every k-th": step % every == every - 1, "random": rng.random() < 0.3,
                "end only": False, "one key per append in turn": True}[cadence]
        if not read:
            continue
        if rng.random() < 0.1:
            for one in lives:
                one.df.fulfill()
                one.cover_all()
        for one in lives:
            one.check(keys[step % len(keys)] if cadence == "one key per append in turn" else key, when)
    for one in lives:
        for k in keys:
            one.check(k, f"{cadence}, {where}at the end (row {one.next})")
    failures = [f for one in lives for f in one.failures.values()]
    assert not failures, "\n".join(failures)


def test_the_line_list_is_the_indicator_table():
    # Every line the table declares, and no other, with its commands those the module names.
    assert set(LINES) == lines_in_source()
    assert {line.partition(".")[0] for line in LINES} == set(tn._directive_commands)
    assert [line for line in LINES if input_letters(line) is None] == []
