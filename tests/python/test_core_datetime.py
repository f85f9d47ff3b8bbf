"""Timestamp text of the core against NumPy, pandas and Python's datetime."""

import ctypes
import datetime as dt

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

NAT = -(2**63)


@pytest.fixture(scope="module")
def lib(ffi):
    ffi.tarvo_ffi_parse_ns_in_tz.restype = ctypes.c_int
    ffi.tarvo_ffi_format_ns.restype = ctypes.c_size_t
    ffi.tarvo_ffi_strftime.restype = ctypes.c_long
    return ffi


def parse(lib, text, tz="UTC"):
    raw = text.encode()
    out = ctypes.c_int64()
    ok = lib.tarvo_ffi_parse_ns_in_tz(raw, ctypes.c_size_t(len(raw)), tz.encode(), ctypes.byref(out))
    return out.value if ok else None


def format_ns(lib, ns):
    buf = ctypes.create_string_buffer(64)
    lib.tarvo_ffi_format_ns(ctypes.c_int64(ns), buf, ctypes.c_size_t(64))
    return buf.value.decode()


def strftime(lib, ns, pattern, tz="UTC"):
    buf = ctypes.create_string_buffer(512)
    n = lib.tarvo_ffi_strftime(ctypes.c_int64(ns), tz.encode(), pattern.encode(), buf, ctypes.c_size_t(512))
    return None if n < 0 else buf.value.decode()


def random_instants(seed, n):
    rng = np.random.default_rng(seed)
    ns = rng.integers(NAT + 1, 2**63 - 1, n, dtype=np.int64)
    # whole seconds, milliseconds and microseconds as well as nanoseconds
    ns[::4] -= ns[::4] % 10**9
    ns[1::4] -= ns[1::4] % 10**6
    ns[2::4] -= ns[2::4] % 10**3
    return [int(v) for v in ns]


def test_format_matches_numpy(lib):
    for ns in random_instants(1, 3000) + [0, -1, NAT + 1, 2**63 - 1]:
        ours = format_ns(lib, ns)
        date, _, frac = ours.partition(".")
        iso = np.datetime_as_string(np.datetime64(ns, "ns"))
        assert date.replace(" ", "T") + "." + frac.ljust(9, "0") == iso


def test_parse_matches_pandas(lib):
    rng = np.random.default_rng(2)
    for ns in random_instants(3, 1500):
        text = format_ns(lib, ns)
        offset = int(rng.integers(-14 * 60, 14 * 60 + 1)) * 60
        sign = "-" if offset < 0 else "+"
        hh, mm = divmod(abs(offset) // 60, 60)
        forms = [text, text.replace(" ", "T"), text.replace("-", "/", 2)]
        local = pd.Timestamp(ns) + pd.Timedelta(seconds=offset)
        if pd.Timestamp.min + pd.Timedelta(days=1) < local < pd.Timestamp.max - pd.Timedelta(days=1):
            wall = format_ns(lib, local.value)
            forms += [f"{wall}{sign}{hh:02}:{mm:02}", f"{wall.replace(' ', 'T')}{sign}{hh:02}{mm:02}"]
        for form in forms:
            assert parse(lib, form) == pd.Timestamp(form).value, form


def test_parse_in_named_zone_matches_pandas(lib):
    for text in ["2024-07-01 12:00", "2024-01-05 23:59:59.5", "1999-12-31", "2024-10-27 03:00:00"]:
        for tz in ["Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"]:
            want = pd.Timestamp(text).tz_localize(tz).value
            assert parse(lib, text, tz) == want, (text, tz)


# Directives whose meaning in the C library equals ours in the C locale.
SHARED = "%Y %m %d %H %M %S %j %U %W %a %A %b %B %h %p %I %y %C %G %g %V %u %w %e %k %l %D %F %R %T %r %c %x %X %%"


def test_strftime_matches_the_c_library(lib):
    for ns in random_instants(4, 2000):
        py = dt.datetime(1970, 1, 1) + dt.timedelta(microseconds=ns // 1000)
        assert strftime(lib, ns, SHARED) == py.strftime(SHARED)


def test_iso_calendar_matches_python(lib):
    out = (ctypes.c_int64 * 3)()
    day = dt.date(1899, 12, 20)
    for _ in range(3 * 366 + 40):
        lib.tarvo_ffi_iso_calendar(ctypes.c_int64(day.year), ctypes.c_uint32(day.month), ctypes.c_uint32(day.day), out)
        assert tuple(out) == tuple(day.isocalendar()), day
        day += dt.timedelta(days=1)
    rng = np.random.default_rng(5)
    for ordinal in rng.integers(1, dt.date.max.toordinal(), 3000):
        day = dt.date.fromordinal(int(ordinal))
        lib.tarvo_ffi_iso_calendar(ctypes.c_int64(day.year), ctypes.c_uint32(day.month), ctypes.c_uint32(day.day), out)
        assert tuple(out) == tuple(day.isocalendar()), day


# Casts of text to numbers: Python's float() and int() read the same grammar
# over this alphabet (no underscores, ASCII digits only).
def cast_text(lib, text, to):
    raw = text.encode()
    f, i, err = ctypes.c_double(), ctypes.c_int64(), ctypes.create_string_buffer(256)
    rc = lib.tarvo_ffi_cast_text(raw, ctypes.c_size_t(len(raw)), ctypes.c_int(to), ctypes.byref(f), ctypes.byref(i), err, ctypes.c_size_t(256))
    if rc < 0:
        return ValueError(err.value.decode())
    if rc == 0:
        return None
    return f.value if to == 0 else i.value


def python_number(text, kind):
    if not text.strip():
        return None
    try:
        v = kind(text)
    except ValueError:
        return ValueError
    if kind is int and not -(2**63) <= v < 2**63:
        return ValueError
    if kind is float and v != v:
        return None
    return v

ALPHABET = "0123456789+-.eE ainfINFtyTYxX"


@settings(max_examples=1500, deadline=None)
@given(st.text(alphabet=ALPHABET, max_size=12) | st.from_regex(r"\A ?[+-]?[0-9]{0,25}(\.[0-9]{0,8})?([eE][+-]?[0-9]{1,4})? ?\Z"))
def test_text_to_float_and_int_match_python(ffi, text):
    ffi.tarvo_ffi_cast_text.restype = ctypes.c_int
    for to, kind in ((0, float), (3, int)):
        got = cast_text(ffi, text, to)
        want = python_number(text, kind)
        if want is ValueError:
            assert isinstance(got, ValueError), (text, got)
            assert str(got) == f'cannot convert string "{text}" to {kind.__name__ + "64"} (astype)'
        else:
            assert got == want, (text, got, want)


@settings(max_examples=1500, deadline=None)
@given(
    st.text(alphabet="0123456789-/:.+ TtZz\t\u00a0x", max_size=40)
    | st.from_regex(r"\A[+-]?[0-9]{1,6}[-/][0-9]{1,2}[-/][0-9]{1,2}([ T][0-9]{1,2}:[0-9]{1,2}(:[0-9]{1,2}(\.[0-9]{0,12})?)?)?( ?[+-][0-9]{2}:?[0-9]{2}|Z)?\Z"),
    st.sampled_from(["UTC", "Europe/Berlin", "+05:30", "America/St_Johns"]),
)
def test_parsed_instants_read_back(ffi, text, tz):
    ffi.tarvo_ffi_parse_ns_in_tz.restype = ctypes.c_int
    ffi.tarvo_ffi_format_ns.restype = ctypes.c_size_t
    ns = parse(ffi, text, tz)
    if ns is not None:
        assert ns != NAT
        assert parse(ffi, format_ns(ffi, ns)) == ns


@settings(max_examples=1500, deadline=None)
@given(st.text(alphabet="%-_0#:.369fYmdHMSsjzZaAbBpPcDFTeklqGVuwUW+ x\u00e9", max_size=16), st.integers(NAT, 2**63 - 1))
def test_strftime_never_fails_loudly(ffi, pattern, ns):
    ffi.tarvo_ffi_strftime.restype = ctypes.c_long
    out = strftime(ffi, ns, pattern, "Asia/Kolkata")
    if ns == NAT:
        assert out == "NaT"
    elif "%" not in pattern:
        assert out == pattern
