"""Zone offsets, wall-clock fields and wall-clock resolution against Python's zoneinfo."""
import ctypes
import datetime as dt
import zoneinfo

import numpy as np
import pytest

UTC = dt.timezone.utc
EPOCH = dt.datetime(1970, 1, 1, tzinfo=UTC)


@pytest.fixture(scope="module")
def tz(ffi):
    i64p = ctypes.POINTER(ctypes.c_int64)
    ffi.tarvo_ffi_tz_names.restype = ctypes.c_size_t
    ffi.tarvo_ffi_tz_offsets.restype = ctypes.c_bool
    ffi.tarvo_ffi_tz_offsets.argtypes = [ctypes.c_char_p, i64p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int32)]
    ffi.tarvo_ffi_tz_civil.restype = ctypes.c_bool
    ffi.tarvo_ffi_tz_civil.argtypes = [ctypes.c_char_p, i64p, ctypes.c_size_t, i64p]
    ffi.tarvo_ffi_tz_wall_to_utc.restype = ctypes.c_bool
    ffi.tarvo_ffi_tz_wall_to_utc.argtypes = [ctypes.c_char_p, i64p, ctypes.c_size_t, i64p,
                                             ctypes.POINTER(ctypes.c_uint8)]
    return ffi


def names(ffi):
    need = ffi.tarvo_ffi_tz_names(None, 0)
    buf = ctypes.create_string_buffer(need)
    ffi.tarvo_ffi_tz_names(buf, need)
    return buf.value.decode().split("\n")[:-1]


def ptr(a, t=ctypes.c_int64):
    return a.ctypes.data_as(ctypes.POINTER(t))


# Instants every ~11 days over 1900-2100 (the steps avoid whole hours and days).
STEP = 950_400 + 3_637
SECS = np.arange(-2208988800, 4102444800, STEP, dtype=np.int64)


def test_names_are_sorted_and_loadable(tz):
    zs = names(tz)
    assert zs == sorted(zs, key=lambda s: s.encode())
    assert len(set(zs)) == len(zs)
    assert {"Africa/Abidjan", "America/New_York", "Etc/GMT+5", "UTC", "Zulu"} <= set(zs)
    assert not any(z.startswith(("posix/", "right/")) or z in ("posixrules", "localtime") for z in zs)
    for z in zs:
        zoneinfo.ZoneInfo(z)


def test_offsets_and_civil_fields_match_zoneinfo(tz):
    secs = SECS[::9]  # every zone, so a coarser grid
    ns = secs * 1_000_000_000 + 123
    off = np.zeros(len(ns), dtype=np.int32)
    civ = np.zeros(6 * len(ns), dtype=np.int64)
    for z in names(tz):
        zi = zoneinfo.ZoneInfo(z)
        assert tz.tarvo_ffi_tz_offsets(z.encode(), ptr(ns), len(ns), ptr(off, ctypes.c_int32))
        assert tz.tarvo_ffi_tz_civil(z.encode(), ptr(ns), len(ns), ptr(civ))
        for i, s in enumerate(secs.tolist()):
            local = (EPOCH + dt.timedelta(seconds=s)).astimezone(zi)
            want = int(local.utcoffset().total_seconds())
            assert off[i] == want, (z, s)
            got = tuple(civ[6 * i: 6 * i + 6].tolist())
            assert got == (local.year, local.month, local.day, local.hour, local.minute, local.second), (z, s)


@pytest.mark.parametrize("zone", ["America/New_York", "Europe/London", "Australia/Lord_Howe", "Asia/Tehran",
                                  "America/Sao_Paulo", "Pacific/Apia", "Europe/Dublin", "Africa/Casablanca"])
def test_wall_clock_resolution_matches_zoneinfo(tz, zone):
    zi = zoneinfo.ZoneInfo(zone)
    rng = np.random.default_rng(11)
    # Every quarter hour of the days around each transition, and random readings.
    walls = []
    for s in SECS.tolist():
        a = (EPOCH + dt.timedelta(seconds=s)).astimezone(zi)
        b = (EPOCH + dt.timedelta(seconds=s + STEP)).astimezone(zi)
        if a.utcoffset() != b.utcoffset():
            lo, hi = s, s + STEP
            while hi - lo > 1:  # the transition instant
                mid = (lo + hi) // 2
                if (EPOCH + dt.timedelta(seconds=mid)).astimezone(zi).utcoffset() == a.utcoffset():
                    lo = mid
                else:
                    hi = mid
            t = (EPOCH + dt.timedelta(seconds=hi)).astimezone(zi).replace(tzinfo=None)
            walls += [t + dt.timedelta(minutes=15 * k) for k in range(-12, 13)]
    for _ in range(300):
        walls.append(dt.datetime(1900, 1, 1) + dt.timedelta(seconds=int(rng.integers(0, 200 * 365 * 86400))))
    fields = np.array([[w.year, w.month, w.day, w.hour, w.minute, w.second] for w in walls], dtype=np.int64)
    out = np.zeros(len(walls), dtype=np.int64)
    found = np.zeros(len(walls), dtype=np.uint8)
    assert tz.tarvo_ffi_tz_wall_to_utc(zone.encode(), ptr(fields.ravel()), len(walls), ptr(out),
                                       ptr(found, ctypes.c_uint8))
    assert 0 < found.sum() < len(walls)  # the walk reached gaps or folds
    for w, got, ok in zip(walls, out.tolist(), found.tolist()):
        first = w.replace(tzinfo=zi, fold=0)
        second = w.replace(tzinfo=zi, fold=1)
        unique = first.utcoffset() == second.utcoffset()
        assert bool(ok) == unique, (zone, w)
        if unique:
            assert got == int((first - EPOCH).total_seconds()) * 1_000_000_000, (zone, w)
