"""Threads that use the module and end leave nothing behind.

Each thread keeps a few things from call to call (the hints of the key
objects it read, with a reference to each key, and the buffer cells it
freed last); a program that starts a thread per task must not grow with the
number of threads it has run. Memory is measured after a warm-up batch of
threads and after more of them: the process's resident size, and on glibc
the bytes the C heap has handed out, which shows a leak of one small block
per thread that page-granular RSS hides.
"""
import ctypes
import gc
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import tarvo_native as tn
from line_table import make_bars

COLS = ["open", "high", "low", "close", "volume"]
KEYS = ["ma:5", "ema:10", "rsi:14", "macd", "macd.signal", "boll.upper", "boll.lower", "atr:14", "adx:14",
        "kdj.j", "obv", "stochrsi.d", "ma:20", "ema:50", "kdj.k", "cci:14", "willr:14", "roc:10", "mom:10",
        "trix:12"]
# The spellings a thread builds afresh: its own str objects, not the
# module's constants.
SPELLED = ["MA: 5", "ma:5,0", "EMA: 10", "rsi:14@close", "close", "ma:5" + " " * 99_996]

PAGE = os.sysconf("SC_PAGE_SIZE")


def fresh(text):
    """A new str object of the same text."""
    return text[:1] + text[1:]


def bars(n, seed=3):
    return make_bars(n, np.random.default_rng(seed))


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


class _MallInfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _heap_in_use():
    """Bytes the C heap has handed out over every arena (glibc), or None."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (AttributeError, OSError):
        return None
    mallinfo2.restype = _MallInfo2

    def in_use():
        m = mallinfo2()
        return m.uordblks + m.hblkhd
    return in_use


heap_in_use = _heap_in_use()
# AddressSanitizer holds freed memory back (its quarantine, per-thread
# caches): the process grows with the threads run whatever the module does.
SANITIZED = hasattr(ctypes.CDLL(None), "__asan_init")


def run_threads(work, n, args=()):
    """Runs `work` on n threads, one after the other; re-raises what one raised."""
    errors = []

    def guarded(*a):
        try:
            work(*a)
        except BaseException as e:  # noqa: BLE001 - handed to the test's thread
            errors.append(e)
    for _ in range(n):
        t = threading.Thread(target=guarded, args=args)
        t.start()
        t.join()
        if errors:
            raise errors[0]
    gc.collect()


# What each thread does; each returns the work given the frames built once.
def build_and_append(shared):
    data = bars(40)

    def work():
        df = tn.DataFrame(data)
        df.append({k: 1.0 for k in COLS})
    return work


def read_directives(shared):
    data = bars(60)

    def work():
        df = tn.DataFrame(data)
        for key in KEYS:
            df[key]
    return work


def read_own_keys(shared):
    df = shared["frame"]

    def work():
        for text in SPELLED:
            df[fresh(text)]
    return work


def series_and_window(shared):
    df, win = shared["frame"], shared["window"]

    def work():
        s = df["close"]
        (s + 1).to_numpy()
        for key in ["close", "ma:5", "high"]:
            win[key].to_numpy()
        del s
    return work


# df.exec evaluates into a per-thread scratch tree, and a live refresh of the
# stochastic RSI resumes from a per-thread copy of its state.
def exec_and_refresh(shared):
    data = bars(60)

    def work():
        df = tn.DataFrame(data)
        df.exec("macd:12,26 + rsi:14")
        df["stochrsi.d"]
        df.append({k: 1.0 for k in COLS})
        df["stochrsi.d"]
    return work


# A live refresh of a typed average takes its ring and larger stages from a
# per-thread shelf and leaves them there.
def refresh_typed_averages(shared):
    data = bars(60)
    keys = [f"ma:10,{t}" for t in range(9)] + ["stoch.d:5,3,8,3,7", "macdext.signal:5,7,12,8,4,5", "mass_index"]

    def work():
        df = tn.DataFrame(data)
        for key in keys:
            df[key]
        df.append({k: 1.0 for k in COLS})
        for key in keys:
            df[key]
    return work


# Cuts find a state at their rows from the parent's history and carry it;
# bars appended to a cut go on from it.
def cut_and_refresh(shared):
    df = shared["frame"]

    def work():
        part = df.iloc[-30:].head(20)
        part.append(tn.DataFrame({k: [1.0] for k in COLS}))
        for key in KEYS:
            part[key]
        repr(df.tail(5))
    return work


# A first read of a long frame asks its run for states along its rows
# through a per-thread slot (walk runs copy their walk for them); a cut far
# from the end goes on from them.
def first_read_long_and_cut(shared):
    data = bars(9_000)
    keys = ["rsi:14", "ema:10", "obv", "atr:14", "ma:20", "kdj.j", "macd.signal", "adx:14", "sar", "stochrsi.d"]

    def work():
        df = tn.DataFrame(data)
        for key in keys:
            df[key]
        part = df.iloc[4_000:4_010]
        part.append(tn.DataFrame({k: [1.0] for k in COLS}))
        for key in keys:
            part[key]
    return work


SCENARIOS = [build_and_append, read_directives, read_own_keys, series_and_window, exec_and_refresh,
             refresh_typed_averages, cut_and_refresh, first_read_long_and_cut]


@pytest.fixture(scope="module")
def shared():
    data = bars(80)
    df = tn.DataFrame(data)
    for key in KEYS:
        df[key]
    win = tn.DataFrame(data, window=30, indicators=["ma:5"])
    return {"frame": df, "window": win}


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator keeps what is freed")
@pytest.mark.parametrize("scenario", SCENARIOS, ids=lambda f: f.__name__)
def test_memory_stays_flat_over_thousands_of_threads(shared, scenario):
    work = scenario(shared)
    run_threads(work, 300)
    # Two measured batches: a leak grows in each, a cache filling up once in
    # the first only.
    batch = 1500
    r0 = rss()
    grew = []
    for _ in range(2):
        h0 = heap_in_use() if heap_in_use else 0
        run_threads(work, batch)
        if heap_in_use:
            grew.append((heap_in_use() - h0) / batch)
    growth = rss() - r0
    # A thread that kept its ~100 KB key grew ~290 MiB here.
    assert growth < 8 << 20, f"RSS grew {growth / 2**20:.1f} MiB over {2 * batch} threads"
    # One buffer cell left per thread is 112 bytes.
    if grew:
        assert min(grew) < 48, f"the heap grew {grew} bytes per thread"


def test_a_thread_releases_its_key_references_as_it_ends(shared):
    df = shared["frame"]
    keys = [fresh(text) for text in SPELLED]
    before = [sys.getrefcount(k) for k in keys]

    def work():
        for k in keys:
            df[k]
    run_threads(work, 1)
    assert [sys.getrefcount(k) for k in keys] == before


def test_keys_of_a_thread_whose_state_outlived_it_are_released_by_a_later_read(shared):
    # The thread's interpreter state is cleared without running its hook on
    # the thread (here: something else still holds it, as a daemon thread's
    # state at exit is cleared from the main thread): the thread's keys are
    # released by the next read, on whatever thread.
    get_dict = ctypes.pythonapi.PyThreadState_GetDict
    get_dict.restype = ctypes.py_object
    get_dict.argtypes = []
    df = shared["frame"]
    key = fresh("ma:5")
    before = sys.getrefcount(key)
    held = []

    def work():
        df[key]
        held.extend(v for name, v in get_dict().items() if str(name).startswith("tarvo_native"))
    run_threads(work, 1)
    assert held, "the thread's state holds no hook of ours"
    df[fresh("close")]  # a key this thread has not read: the orphans go
    assert sys.getrefcount(key) == before
    held.clear()  # the hook now ends on another thread: it touches nothing
    assert sys.getrefcount(key) == before
    np.testing.assert_array_equal(df[key].to_numpy(), df["ma:5"].to_numpy())


def test_threads_that_follow_ended_ones_read_right_columns():
    # Every thread appends one bar and reads through hints of its own made
    # afresh: the same keys, other spellings, fresh objects of the same text
    # (perhaps at the address of an ended thread's key). Each read is the
    # directive over every bar so far, bit for bit.
    data = bars(140)
    live = tn.DataFrame({k: v[:100] for k, v in data.items()})
    fixed = ["ma:5", "ema:10", "rsi:14"]
    for key in fixed:
        live[key]
    failures = []

    def step(i):
        live.append({k: float(data[k][i]) for k in COLS})
        for text in fixed + ["MA: 5", "ma:5,0", "EMA: 10", fresh("rsi:14"), "close"]:
            got = live[fresh(text)].to_numpy()
            want = tn.DataFrame({k: v[:i + 1] for k, v in data.items()})[text].to_numpy()
            if not np.array_equal(got.view(np.int64), want.view(np.int64)):
                failures.append((i, text))

    for i in range(100, 140):
        run_threads(step, 1, (i,))
    assert not failures
    # And the main thread, whose cache outlived all of them.
    for key in fixed:
        want = tn.DataFrame(data)[key].to_numpy()
        np.testing.assert_array_equal(live[key].to_numpy().view(np.int64), want.view(np.int64))


EXIT_CODE = r"""
import threading, time
import numpy as np
import tarvo_native as tn
df = tn.DataFrame({"close": np.arange(200.0)})
df["ma:5"]
stop = time.monotonic() + 0.2
def spin():
    # Until the interpreter exits under it: the state of a daemon thread is
    # cleared from the main thread.
    while True:
        df["".join(["ma:", "5"])]
        df["close"]
for _ in range(4):
    threading.Thread(target=spin, daemon=True).start()
for _ in range(20):
    t = threading.Thread(target=lambda: df["".join(["ma:", "5"])])
    t.start(); t.join()
while time.monotonic() < stop:
    df["".join(["ma:", "5"])]
print("ok")
"""


def test_the_process_exits_cleanly_with_threads_reading_and_ended():
    r = subprocess.run([sys.executable, "-c", EXIT_CODE], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok"


TYPED_EXIT_CODE = r"""
import threading
import numpy as np
import tarvo_native as tn
r = np.random.default_rng(5)
c = 100 * np.exp(np.cumsum(r.normal(0, 0.01, 260)))
d = {"open": c, "high": c * 1.001, "low": c * 0.999, "close": c, "volume": np.ones(260)}
# Every average type, one after another on one thread, so what a thread
# keeps between reads is made, remade with other arguments and dropped.
KEYS = [f"{k}" for t in range(9) for k in (f"stoch.d:5,3,{t},3,{(t + 4) % 9}", f"stochf.d:5,3,{t}",
        f"stochrsi.d:14,5,3,{t}", f"ma:10,{t}", f"apo:5,12,{t}", f"macdext.signal:5,{t},12,{t},4,{t}",
        f"mavp:2,9,{t}@close,close")]
def work():
    for key in KEYS:
        df = tn.DataFrame({k: v[:200].copy() for k, v in d.items()})
        df[key]
        for i in range(200, 260):
            df.append({k: float(v[i]) for k, v in d.items()})
            df[key]
for _ in range(3):
    t = threading.Thread(target=work)
    t.start(); t.join()
work()
print("ok")
"""


def test_threads_refreshing_typed_averages_end_and_the_process_exits_cleanly():
    # What a thread keeps of a refresh is dropped when it ends, in whatever
    # order its other kept things go.
    r = subprocess.run([sys.executable, "-c", TYPED_EXIT_CODE], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok" and not r.stderr, r.stderr
