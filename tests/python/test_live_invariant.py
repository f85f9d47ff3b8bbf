"""The live invariant, as a property: after any sequence of appends (dict
bars, Rows, one- and many-row frames, Rows and frames that carry cached
directive columns of their own; windowed or not; folded into a time frame
or not; across every trim; on a copy, a head, a slice cut at the front, at
the back or at both ends, through aliases of a live frame, or after an
alias is pointed at another column) and any read cadence, every cached
directive column read as df[key] equals the same directive evaluated in one
batch (by the batch evaluator the test extension keeps, an implementation
apart from the one behind df.exec and the cached reads) on a fresh
unbounded frame holding every bar the frame has seen, on
the visible rows, bit for bit (bool columns included; any NaN matches any
NaN, -0.0 does not match 0.0). A slice goes on from its parent's history,
which on a windowed frame starts at the rows its constructor kept; a slice
shorter than a directive's lookback, and a cut at the back of a slice cut at
the front (whose rows before its front are gone), have seen their own rows
only. After an
alias is pointed elsewhere, a directive that reads it is the batch over its
new column.

Directives: every line of the indicator table with its default arguments
(where it has them) and with arguments drawn from the ranges the binder
accepts, expressions, crosses, logic, written operands and commands over
expressions. Bars: a random walk with missing closes, missing volumes,
whole missing bars and runs of them (in the constructor's rows and in the
appended ones), a 1e6-then-1 regime, flat stretches, price jumps and
stretches of signed zeros.

The CI run samples six frame kinds per directive with a fixed seed and
draws a read cadence for each; TARVO_LIVE_LONG=1 runs every frame kind with
every read cadence for every directive, with more drawn arguments and longer
feeds, and TARVO_LIVE_SEED picks another seed (bench/live_invariant_long.py
runs many).
"""
import os
import zlib

import numpy as np
import pytest

import tarvo_native as tn
from line_table import (COLS, LINES, default_key, draw_features, drawn_key, first_difference, input_letters,
                        lines_in_source, make_bars, params)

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
               "aroonosc:14 >< 0", "style.doji & (close > ma:10)"]
WRITTEN = ["rsi:14@(ma:5)", "ma:10@open", "ema:10@(high - low)", "ema:10@(rsi:14)", "ma:20@(close - open)",
           "kama:10@(close * 2)", "ht_dcperiod@(close + 1)", "mama@(close / 2)", "stddev:10@(ema:5)",
           "ma:5@close,x", "correl:10@high,low", "beta:5@close,open", "obv@(close * 2),volume", "atr:5@open,high,low",
           "wma:14@(ema:5)", "linearreg:10@(close - open)", "var:10@(rsi:14)", "stochrsi.k@(ma:3)",
           "sum:5@(close > open)"]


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
SLICES = ["head", "iloc[b:]", "iloc[a:b]", "df[a:b]", "loc[a:b]", "head of iloc[b:]"]
KINDS = BASES + ["copy", "alias", "re-pointed alias"] + SLICES
DERIVED = ["copy", "alias", "re-pointed alias"] + SLICES
CADENCES = ["every bar", "every k-th", "random", "end only", "one key per append in turn"]


def sampled(key):
    """The (frame kind, read cadence) pairs a directive runs in: all of them in the long run, else six kinds
    with a drawn cadence each."""
    if LONG:
        return [(kind, cadence) for kind in KINDS for cadence in CADENCES]
    rng = np.random.default_rng(zlib.crc32(key.encode()) ^ SEED)
    return [(str(kind), str(rng.choice(CADENCES))) for kind in rng.choice(KINDS, 6, replace=False)]


CASES = [pytest.param(key, kind, cadence, id=f"{key}|{kind}|{cadence}")
         for key in DIRECTIVES for kind, cadence in sampled(key)]


class Live:
    """A live frame, the directives it caches and what it has seen."""

    def __init__(self, keys, kind, rng, hostext):
        self.keys, self.kind, self.rng, self.hostext = keys, kind, rng, hostext
        # A slice of a time-framed frame is a plain frame, which folds no
        # bar; a label slice needs labels; an alias is pointed elsewhere on a
        # frame that keeps every bar (a directive that reads it starts again
        # from the frame's first row).
        if kind == "loc[a:b]":
            self.base = str(rng.choice(["unbounded datetime", "warmup = lookback datetime"]))
        elif kind in SLICES:
            self.base = str(rng.choice([b for b in BASES if "time frame" not in b]))
        elif kind == "re-pointed alias":
            self.base = str(rng.choice(["unbounded", "unbounded datetime"]))
        else:
            self.base = kind if kind in BASES else str(rng.choice(BASES))
        base = self.base
        lookback = max(tn.directive_lookback(k) for k in keys)
        self.features = draw_features(rng)
        # Mostly a frame that starts past the lookback; sometimes one that starts short of it.
        if rng.random() < 0.2 and not base.startswith("warmup") and "windowed" not in base:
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
        self.repoint = kind == "re-pointed alias"
        self.other = make_bars(total, rng, self.features)["close"]
        self.closes = "other" if self.repoint else "close"
        self.next = start
        self.datetime = "datetime" in base or "time frame" in base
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
        initial = {k: v[:start].copy() for k, v in self.bars.items()}
        index = {"index": self.times[:start]} if self.datetime else {}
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
        self.failures = {}
        self.columns = {}  # the column each directive is cached in
        for k in keys:
            before = set(self.df.columns)
            self.df[k]
            new = set(self.df.columns) - before
            self.columns[k] = new.pop() if len(new) == 1 else tn.directive_stringify(k)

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
        return f"{self.kind} (base {self.base}, bars {'+'.join(self.features) or 'clean'})"

    def cut(self, lo, hi, frame, fresh=False):
        """The frame is now `frame`, the rows [lo, hi) of the n it showed;
        `fresh`: its directives start afresh from its own rows."""
        n = len(self.df)
        self.df = frame
        assert len(self.df) == hi - lo, (lo, hi, len(self.df))
        for k in self.seen:
            self.seen[k] = self.seen[k][:len(self.seen[k]) - (n - hi)]
        self.sliced = True
        # A slice as long as a record's lookback goes on from the bars before
        # it; a shorter one starts afresh from its own rows.
        for k in self.keys:
            if fresh or hi - lo < tn.directive_lookback(k):
                self.since[k] = len(self.seen["close"]) - (hi - lo)

    def derive(self):
        """Turn the frame into its copy, a slice of it, its aliased self, or
        point its "close" alias at the real closes."""
        self.df.fulfill()
        n = len(self.df)
        rng = self.rng
        if self.kind == "copy":
            self.df = self.df.copy()
        elif self.kind == "head":
            h = int(rng.integers(1, n + 1))
            self.cut(0, h, self.df.head(h))
        elif self.kind == "iloc[b:]" and n > 1:
            b = int(rng.integers(1, n))
            self.cut(b, n, self.df.iloc[b:])
        elif self.kind in ("iloc[a:b]", "df[a:b]", "loc[a:b]") and n > 2:
            a = int(rng.integers(1, n - 1))
            b = int(rng.integers(a + 1, n))
            if self.kind == "iloc[a:b]":
                part = self.df.iloc[a:b]
            elif self.kind == "df[a:b]":
                part = self.df[a:b]
            else:
                labels = self.df.index
                part = self.df.loc[labels[a]:labels[b - 1]]
            self.cut(a, b, part)
        elif self.kind == "head of iloc[b:]" and n > 2:
            b = int(rng.integers(1, n - 1))
            k = int(rng.integers(1, n - b))
            tail = self.df.iloc[b:]
            self.cut(b, n, tail)
            tail.fulfill()  # a slice shorter than a lookback computes its own rows
            # The rows before the front cut are gone: a cut at its back
            # starts afresh from its own rows rather than mix two histories.
            self.cut(0, k, tail.head(k), fresh=True)
        elif self.kind == "alias":
            self.df.alias("px", "close")
            for i, k in enumerate(self.keys):
                self.names[k] = f"line{i}"
                self.df.alias(self.names[k], self.columns[k])
            self.aliased = True
        elif self.kind == "re-pointed alias":
            self.df.alias("close", "c_true")
            self.closes = "close"
        return f"{self.kind} at row {self.next}"

    def append(self):
        i = self.next
        n = 1 if self.rng.random() < 0.7 else int(self.rng.integers(2, 6))
        n = min(n, len(self.times) - i)
        if n <= 0:
            return False
        rows = {k: v[i:i + n] for k, v in self.bars.items()}
        if self.aliased and self.rng.random() < 0.5:
            rows = {("px" if k == "close" else k): v for k, v in rows.items()}
        rows = self.stored(rows, i)
        how = self.rng.choice(["dict", "row", "frame"]) if n == 1 else "frame"
        if how == "dict" and (self.datetime or self.sliced):
            how = "frame"
        if how == "dict":
            self.df.append({k: float(v[0]) for k, v in rows.items()})
        else:
            src = self.HD(rows, index=self.times[i:i + n]) if self.datetime else self.HD(rows)
            if "close" in rows and self.rng.random() < 0.3:
                src = self.carry(src)
            self.df.append(self.hostext.row_at(src, 0) if how == "row" else src)
        plain = {k: v[i:i + n] for k, v in self.bars.items()}
        if self.tf:
            self.ref.append(self.HD(plain, index=self.times[i:i + n]))
        else:
            for k in COLS:
                self.seen[k].extend(plain[k])
            self.seen["other"].extend(self.other[i:i + n])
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

    def want(self, key):
        if self.tf:
            data = {k: self.ref[k].to_numpy() for k in COLS}
        else:
            data = {k: np.array(self.seen[k][self.since[key]:], dtype=float) for k in COLS}
            data["close"] = np.array(self.seen[self.closes][self.since[key]:], dtype=float)
        return self.hostext.batch_exec(self.HD(data), key)

    def check(self, key, when):
        if key in self.failures:
            return
        got = self.df[self.names[key]].to_numpy()
        want = self.want(key)[-len(got):] if len(got) else self.want(key)[:0]
        diff = first_difference(got, want)
        if diff is not None:
            self.failures[key] = f"{key} | {self.describe()} | {when}: {diff[1]}"


@pytest.mark.parametrize("key,kind,cadence", CASES)
def test_cached_columns_equal_the_batch_over_every_bar_seen(key, kind, cadence, hostext):
    rng = np.random.default_rng(zlib.crc32(f"{key}|{kind}|{cadence}".encode()) ^ SEED)
    keys = [key]
    if cadence == "one key per append in turn":
        keys += [DIRECTIVES[int(i)] for i in rng.choice(len(DIRECTIVES), 2, replace=False)
                 if DIRECTIVES[int(i)] != key]
    live = Live(keys, kind, rng, hostext)
    for k in keys:
        live.check(k, "first read")
    every = int(rng.integers(2, 12))
    derive_at = int(rng.integers(0, APPENDS // 2)) if kind in DERIVED else -1
    where = ""
    for step in range(APPENDS):
        if step == derive_at:
            where = live.derive() + ", "
        if not live.append():
            break
        when = f"{cadence}, {where}after append {step} (row {live.next})"
        read = {"every bar": True, "every k-th": step % every == every - 1, "random": rng.random() < 0.3,
                "end only": False, "one key per append in turn": True}[cadence]
        if not read:
            continue
        if rng.random() < 0.1:
            live.df.fulfill()
        if cadence == "one key per append in turn":
            live.check(keys[step % len(keys)], when)
        else:
            live.check(key, when)
    for k in keys:
        live.check(k, f"{cadence}, {where}at the end (row {live.next})")
    assert not live.failures, "\n".join(live.failures.values())


def test_the_line_list_is_the_indicator_table():
    # Every line the table declares, and no other, with its commands those the module names.
    assert set(LINES) == lines_in_source()
    assert {line.partition(".")[0] for line in LINES} == set(tn._directive_commands)
    assert [line for line in LINES if input_letters(line) is None] == []
