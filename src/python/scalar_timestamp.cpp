// Timestamp: construction, zones, text forms and conversions.
#include "python/scalar_timestamp.hpp"

#include <cmath>
#include <ctime>
#include <string>

#include "core/column.hpp"
#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "python/classes.hpp"
#include "python/scalar.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::scalar {
namespace {

using core::Tz;

// The one TypeError for each way an object can fail to be a zone. tz_from_py clears the pending
// Python error before returning it.
std::unexpected<host::PyErr> tz_type_error() {
  return host::err(Exc::TypeError,
                   "tz must be a timezone string (IANA name, '+08:00', 'UTC'), a zoneinfo.ZoneInfo, or a tzinfo");
}

// A str's UTF-8 text; none (error discarded) when it cannot be encoded.
std::optional<std::string_view> utf8(PyObject* s) {
  // The view points into the buffer cached inside the str object, so it may be used only while `s`
  // is alive. A lone surrogate is the usual reason for the encoding to fail.
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(p, static_cast<size_t>(n));
}

PyResult<Tz> tz_from_text(PyObject* s) {
  const auto t = utf8(s);
  // Text that cannot be UTF-8 names no zone; show what can be shown.
  return Tz::parse(t ? *t : std::string_view("\xef\xbf\xbd"));
}

// ---- construction ----------------------------------------------------------------

constexpr Sig kNew{"Timestamp", Arg<PyObject*>{"value"}, Arg<std::optional<PyObject*>>{"tz"}};
// An explicit `tz` decides both how the value is read and how it is shown. Without one, only a
// text can bring a zone, its own offset: "2024-01-01T00:00+08:00" gives 28800 seconds, hence a
// fixed zone over the instant 2023-12-31T16:00 UTC. Everything else ends up naive.
PyResult<Ref> construct(PyTypeObject* type, PyObject* value, std::optional<PyObject*> tz_arg) {
  std::optional<Tz> zone;
  int64_t ns = 0;
  if (tz_arg) {
    zone = TRY(tz_from_py(*tz_arg));
    ns = TRY(convert::parse_ts_in_tz(value, *zone));
  } else if (PyUnicode_Check(value)) {
    // A text with its own offset is shown at that offset.
    const convert::TextInstant r = TRY(convert::parse_text_in_tz(value, Tz::naive()));
    // A zero offset becomes the UTC zone rather than a fixed zone of 0, the same rule tz_from_py
    // applies.
    if (r.offset_secs) zone = *r.offset_secs == 0 ? Tz::utc() : Tz::fixed(*r.offset_secs);
    ns = r.ns;
  } else {
    ns = TRY(convert::parse_ts_in_tz(value, Tz::naive()));
  }
  // Naive is stored as an absent zone, since the methods below test only whether `tz` is there.
  // make_timestamp keeps the same rule.
  if (zone && zone->is_naive()) zone.reset();
  // The object is made in the `type` passed in, whereas make_timestamp uses cls::Timestamp.
  return host::create_in<PyTimestamp>(type, zone, ns);
}

constexpr Sig kNow{"now", Arg<std::optional<PyObject*>>{"tz"}};
constexpr Sig kToday{"today", Arg<std::optional<PyObject*>>{"tz"}};
// Serves both `now` and `today`. The zone affects only how the instant is shown, never its value.
PyResult<Ref> now(std::optional<PyObject*> tz_arg) {
  timespec t{};
  // A clock set before 1970 is refused along with a failed read.
  if (clock_gettime(CLOCK_REALTIME, &t) != 0 || t.tv_sec < 0)
    return host::err(Exc::ValueError, "second time provided was later than self");
  int64_t ns = 0;
  // Nanoseconds fit int64 up to 9223372036 seconds after the epoch, in the year 2262; a later
  // clock is an overflow error instead of a wrapped value.
  if (__builtin_mul_overflow(static_cast<int64_t>(t.tv_sec), int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(t.tv_nsec), &ns))
    return overflow_error();
  std::optional<Tz> zone;
  if (tz_arg) zone = TRY(tz_from_py(*tz_arg));
  return make_timestamp(ns, zone);
}

// ---- zones -------------------------------------------------------------------------

PyResult<Ref> tz_name(TsObj& self) {
  if (!self.state.tz) return host::none();
  return host::py_str(Tz::name(*self.state.tz));
}

constexpr Sig kTzname{"tzname", Borrow::None};
PyResult<Ref> tzname(TsObj& self) { return tz_name(self); }

PyResult<Ref> seconds_delta(int64_t secs) {
  // PyDelta_FromDSU works through the datetime C API table, which must be loaded before the macro
  // is used.
  TRY(datetime_capi());
  // Negative seconds are fine, as timedelta normalises them: -18000 becomes -1 day and 68400
  // seconds.
  return host::new_ref(PyDelta_FromDSU(0, static_cast<int>(secs), 0));
}

constexpr Sig kUtcoffset{"utcoffset", Borrow::None};
PyResult<Ref> utcoffset(TsObj& self) {
  if (!self.state.tz) return host::none();
  // The offset is looked up at this instant, so a named zone can answer differently over the year:
  // New York gives -18000 seconds in January and -14400 in July.
  return seconds_delta(Tz::offset_secs_at(*self.state.tz, self.state.value));
}

// The zone's standard offset near `ns`: the offset of the nearest instant,
// searched week by week up to half a year either way, that is not
// daylight-saving time.
int32_t standard_offset(Tz tz, int64_t ns) {
  // The 27 steps below reach 189 days, a little more than half a year.
  constexpr int64_t kWeek = 7 * 86'400 * int64_t{1'000'000'000};
  for (int64_t k = 1; k <= 27; ++k) {
    // Going outwards one week at a time finds the nearest standard time first; at equal distance
    // the earlier instant is preferred.
    for (const int64_t sign : {-1, 1}) {
      int64_t probe = 0;
      // Close to either end of the int64 range one side runs out. That probe is skipped while the
      // other side is still tried.
      if (__builtin_mul_overflow(sign * k, kWeek, &probe) || __builtin_add_overflow(ns, probe, &probe)) continue;
      if (!Tz::is_dst_at(tz, probe)) return Tz::offset_secs_at(tz, probe);
    }
  }
  // With no standard time in reach the current offset is returned, which makes dst() come out as
  // zero.
  return Tz::offset_secs_at(tz, ns);
}

constexpr Sig kDst{"dst", Borrow::None};
// The difference between the offset now and the standard offset nearby: New York in July gives
// -14400 - (-18000) = 3600 seconds.
PyResult<Ref> dst(TsObj& self) {
  if (!self.state.tz) return host::none();
  const Tz tz = *self.state.tz;
  // UTC and fixed zones have no daylight-saving time, so they give a zero timedelta; None is kept
  // for naive timestamps.
  if (tz.kind != Tz::Named || !Tz::is_dst_at(tz, self.state.value)) return seconds_delta(0);
  const int32_t current = Tz::offset_secs_at(tz, self.state.value);
  return seconds_delta(int64_t{current} - standard_offset(tz, self.state.value));
}

// The ZoneInfo class, imported on the first use by a named zone and kept from then on.
host::Once zoneinfo_class;

PyResult<Ref> tzinfo(TsObj& self) {
  if (!self.state.tz) return host::none();
  const Tz tz = *self.state.tz;
  // Needed before the switch, because the UTC case reads its singleton from the same C API table.
  TRY(datetime_capi());
  switch (tz.kind) {
    // The UTC object belongs to the datetime module, so a reference of our own is taken for the
    // caller.
    case Tz::Utc: return Ref::borrow(PyDateTime_TimeZone_UTC);
    case Tz::Fixed: {
      Ref delta = TRY(seconds_delta(tz.offset));
      return host::new_ref(PyTimeZone_FromOffset(delta.get()));
    }
    // Reached by named zones; a naive zone does not get here, as construct and make_timestamp both
    // drop it.
    default: {
      PyObject* cls = TRY(zoneinfo_class.get_or_init([]() -> PyResult<Ref> {
        Ref m = Ref::steal(PyImport_ImportModule("zoneinfo"));
        if (!m) return host::python_error();
        return host::new_ref(PyObject_GetAttrString(m.get(), "ZoneInfo"));
      }));
      Ref name = TRY(host::py_str(Tz::name(tz)));
      return host::new_ref(PyObject_CallOneArg(cls, name.get()));
    }
  }
}

constexpr Sig kTzLocalize{"tz_localize", Borrow::None, Arg<PyObject*>{"tz"}};
// Keeps the clock reading and moves the instant: a naive 2024-07-01 12:00 put in New York is
// stored as 16:00 UTC.
PyResult<Ref> tz_localize(TsObj& self, PyObject* tz_arg) {
  if (self.state.tz)
    return host::err(Exc::TypeError, "Timestamp is already tz-aware ({}); use tz_convert", Tz::name(*self.state.tz));
  const Tz zone = TRY(tz_from_py(tz_arg));
  const int64_t v = self.state.value;
  // A naive value holds its wall clock as if it were UTC, so reading it with the naive zone gives
  // the fields to anchor.
  const core::CivilParts p = core::datetime::civil_parts_tz(v, Tz::naive());
  const auto u = p.year < INT32_MIN || p.year > INT32_MAX
                     ? std::nullopt
                     : Tz::wall_to_utc_ns(zone, static_cast<int32_t>(p.year), p.month, p.day, p.hour, p.minute, p.second);
  // The zone lookup takes whole seconds, so the fraction is set aside and added back at the end.
  // The floored remainder suits times before 1970: -1 ns is second 59 of the minute before the
  // epoch plus 999999999 ns.
  const int64_t sub = core::civil::floor_mod(v, 1'000'000'000);
  if (!u) {
    // The wall clock at the zone's offset there may simply lie beyond the range.
    const int64_t secs = core::civil::days_from_civil(p.year, p.month, p.day) * 86'400 + p.hour * 3600 + p.minute * 60 +
                         p.second;
    // This offset only serves to choose the error. If the shifted time is out of range,
    // checked_ts_ns returns its OverflowError; otherwise the wall clock itself is at fault and the
    // ValueError follows.
    const int32_t off = Tz::offset_secs_at(zone, v);
    TRY(checked_ts_ns(static_cast<__int128>(secs - off) * 1'000'000'000 + sub));
    return host::err(Exc::ValueError, "wall-clock does not exist in {} (or is DST-ambiguous)", Tz::name(zone));
  }
  // The sum is made in 128 bits, since adding the fraction near the end of the range could
  // overflow int64 before the check sees it.
  return make_timestamp(TRY(checked_ts_ns(static_cast<__int128>(*u) + sub)), zone);
}

// Shared by tz_convert and astimezone: the stored value is passed on untouched and only the zone
// is replaced.
PyResult<Ref> convert_to(TsObj& self, PyObject* tz_arg) {
  if (!self.state.tz)
    return host::err(Exc::TypeError, "cannot tz_convert a tz-naive Timestamp; use tz_localize to anchor it first");
  return make_timestamp(self.state.value, TRY(tz_from_py(tz_arg)));
}

constexpr Sig kTzConvert{"tz_convert", Borrow::None, Arg<PyObject*>{"tz"}};
PyResult<Ref> tz_convert(TsObj& self, PyObject* tz_arg) { return convert_to(self, tz_arg); }
constexpr Sig kAstimezone{"astimezone", Borrow::None, Arg<PyObject*>{"tz"}};
PyResult<Ref> astimezone(TsObj& self, PyObject* tz_arg) { return convert_to(self, tz_arg); }

// ---- text ----------------------------------------------------------------------------

PyResult<Ref> repr(TsObj& self) {
  if (!self.state.tz) return host::py_str(fmt::format("Timestamp('{}')", core::datetime::format_ns(self.state.value)));
  return host::py_str(fmt::format("Timestamp('{}', tz='{}')", core::datetime::format_ns_tz(self.state.value, *self.state.tz),
                                  Tz::name(*self.state.tz)));
}

PyResult<Ref> str(TsObj& self) { return host::py_str(core::datetime::format_ns_tz(self.state.value, zone_of(self))); }

constexpr Sig kIsoformat{"isoformat", Borrow::None};
PyResult<Ref> isoformat(TsObj& self) {
  const int64_t v = self.state.value;
  const core::CivilParts p = wall_of(self);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
  // The fraction can come from the UTC value because zone offsets are whole seconds. It is left
  // out when zero, has six digits when microseconds suffice (.500000) and nine otherwise
  // (.000000001).
  if (const int64_t n = core::civil::floor_mod(v, 1'000'000'000)) {
    if (n % 1000 == 0) s += fmt::format(".{:06}", n / 1000);
    else s += fmt::format(".{:09}", n);
  }
  if (self.state.tz) {
    const int64_t off = Tz::offset_secs_at(*self.state.tz, v);
    // The sign is split off first, since dividing a negative offset would give negative minutes.
    // For -12600 this leaves 12600, printed as -03:30.
    const int64_t a = off < 0 ? -off : off;
    s += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    // Local mean time has offsets in whole seconds; they must read back.
    if (a % 60) s += fmt::format(":{:02}", a % 60);
  }
  return host::py_str(s);
}

constexpr Sig kStrftime{"strftime", Borrow::None, Arg<std::string_view>{"fmt"}};
PyResult<Ref> strftime(TsObj& self, std::string_view fmt_text) {
  const auto s = core::datetime::strftime(self.state.value, zone_of(self), fmt_text);
  if (!s) return host::err(Exc::ValueError, "invalid strftime format string");
  return host::py_str(*s);
}

// ---- conversions ---------------------------------------------------------------------

PyResult<Ref> value(TsObj& self) { return host::py_int(self.state.value); }
PyResult<Ref> unit(TsObj&) { return host::py_str("ns"); }

constexpr Sig kAsUnit{"as_unit", Borrow::None, Arg<std::string_view>{"unit"}};
PyResult<Ref> as_unit(TsObj& self, std::string_view u) {
  if (u != "ns") return host::err(Exc::ValueError, "tarvo Timestamps are ns-resolution; only as_unit('ns') is supported");
  // Returns a new Timestamp with the same state, not `self`.
  return make_timestamp(self.state.value, self.state.tz);
}

constexpr Sig kTimestamp{"timestamp", Borrow::None};
// A double cannot hold present-day epoch nanoseconds exactly: around 1.7e9 seconds neighbouring
// results lie about 240 ns apart. `value` is the exact form.
PyResult<Ref> timestamp(TsObj& self) { return host::py_float(static_cast<double>(self.state.value) / 1e9); }

constexpr Sig kToPydatetime{"to_pydatetime", Borrow::None};
// The datetime is built from the wall-clock fields alone and has no tzinfo, so the zone is not
// carried over.
PyResult<Ref> to_pydatetime(TsObj& self) {
  TRY(datetime_capi());
  const core::CivilParts p = wall_of(self);
  // Flooring keeps the fraction non-negative before 1970, in step with the wall-clock second: -1
  // ns gives 999999 microseconds.
  const int64_t us = core::civil::floor_mod(self.state.value, 1'000'000'000) / 1000;
  // Guards the narrowing to int below; datetime applies its own limit of years 1 to 9999 and
  // raises for the rest.
  if (p.year < INT32_MIN || p.year > INT32_MAX) return host::err(Exc::ValueError, "year {} is out of range", p.year);
  return host::new_ref(PyDateTime_FromDateAndTime(static_cast<int>(p.year), static_cast<int>(p.month),
                                                  static_cast<int>(p.day), static_cast<int>(p.hour),
                                                  static_cast<int>(p.minute), static_cast<int>(p.second),
                                                  static_cast<int>(us)));
}

// NumPy is imported on the first conversion only, and its datetime64 class is kept.
host::Once numpy_datetime64;

PyResult<Ref> to_datetime64(int64_t ns) {
  PyObject* type = TRY(numpy_datetime64.get_or_init([]() -> PyResult<Ref> {
    Ref np = Ref::steal(PyImport_ImportModule("numpy"));
    if (!np) return host::python_error();
    return host::new_ref(PyObject_GetAttrString(np.get(), "datetime64"));
  }));
  // The minimum int64 is also NumPy's NaT, so a NaT goes through without a special case.
  return host::new_ref(PyObject_CallFunction(type, "Ls", static_cast<long long>(ns), "ns"));
}

constexpr Sig kToNumpy{"to_numpy", Borrow::None};
PyResult<Ref> to_numpy(TsObj& self) { return to_datetime64(self.state.value); }
constexpr Sig kToDatetime64{"to_datetime64", Borrow::None};
PyResult<Ref> to_datetime64_method(TsObj& self) { return to_datetime64(self.state.value); }

// Only the instant counts, so one instant shown in two zones has one hash.
PyResult<Py_ssize_t> hash(TsObj& self) { return static_cast<Py_ssize_t>(self.state.value); }

const host::Block block(cls::Timestamp, [](host::BlockDef& b) {
  // The methods ask for no borrow because none of them writes the state after construction.
  b.state<PyTimestamp>();
  b.constructor<construct, kNew>();
  b.getter<value, Borrow::None>("value", "The absolute instant as UTC epoch nanoseconds.");
  b.getter<tz_name, Borrow::None>(
      "tz",
      "The timezone name (`\"UTC\"` / `\"+08:00\"` / IANA), or `None` if naive (unanchored) — UTC-anchored and naive "
      "are distinct states (F13).");
  b.method<to_numpy, kToNumpy>(
      "The instant as a NumPy `datetime64[ns]` **scalar** (UTC) — a scalar class converts to a scalar, matching the "
      "stub and pandas `Timestamp.to_numpy()`.");
  b.method<tz_localize, kTzLocalize>(
      "Anchor a NAIVE timestamp's wall-clock in `tz` (pandas `tz_localize`): the wall-clock is kept, the instant "
      "moves. An already-aware timestamp errors — use `tz_convert`.");
  b.method<tz_convert, kTzConvert>(
      "Restate an AWARE timestamp in another zone (pandas `tz_convert`): the instant is kept, only the wall-clock "
      "presentation moves. A naive timestamp errors — anchor it with `tz_localize` first.");
  b.method<astimezone, kAstimezone>("stdlib-datetime spelling of `tz_convert`.");
  b.method<utcoffset, kUtcoffset>("The UTC offset as a `datetime.timedelta`, or `None` if naive (stdlib).");
  b.method<tzname, kTzname>("The zone name (`\"UTC\"` / `\"+08:00\"` / IANA), or `None` if naive (stdlib).");
  b.method<dst, kDst>(
      "The DST component of the offset as a `datetime.timedelta`, or `None` if naive (stdlib `dst()`).");
  b.getter<tzinfo, Borrow::None>(
      "tzinfo",
      "The zone as a python `tzinfo` (`datetime.timezone` for UTC / fixed offsets, `zoneinfo.ZoneInfo` for IANA "
      "names), or `None` if naive.");
  b.method<timestamp, kTimestamp>("POSIX epoch seconds as a float (stdlib / pandas `timestamp()`).");
  b.method<to_datetime64_method, kToDatetime64>(
      "The instant as `np.datetime64[ns]` (pandas `to_datetime64`; same as `to_numpy`).");
  b.method<isoformat, kIsoformat>(
      "The ISO-8601 wall-clock string, with the offset suffix when aware (stdlib / pandas `isoformat()`).");
  b.getter<unit, Borrow::None>("unit", "The storage resolution, always `\"ns\"` (pandas `Timestamp.unit`).");
  b.method<as_unit, kAsUnit>(
      "tarvo Timestamps are ns-resolution only: `as_unit('ns')` is the identity, any other unit raises (no silent "
      "precision change).");
  b.static_method<now, kNow>(
      "The current instant (pandas `Timestamp.now(tz=None)`): naive UTC wall-clock by default, or anchored in `tz`.");
  b.static_method<now, kToday>("Alias of `now` (pandas `Timestamp.today`).");
  b.method<strftime, kStrftime>(
      "Format the wall-clock time with a `strftime` format string (pandas `Timestamp.strftime`). Raises `ValueError` "
      "on an invalid format.");
  b.method<to_pydatetime, kToPydatetime>(
      "As a Python `datetime.datetime` (wall-clock in this Timestamp's tz, at microsecond precision — `datetime`'s "
      "maximum; sub-µs ns are truncated).");
  b.slot<repr, Borrow::None>(Py_tp_repr);
  b.slot<str, Borrow::None>(Py_tp_str);
  b.slot<hash, Borrow::None>(Py_tp_hash);
});

}  // namespace

PyResult<Ref> make_timestamp(int64_t value, std::optional<Tz> tz) {
  // A naive zone is folded into an absent one here too, so callers may pass what tz_from_py gave
  // them. `value` is stored unchecked; range checks belong before the call, as in tz_localize.
  if (tz && tz->is_naive()) tz.reset();
  auto made = host::create<PyTimestamp>(cls::Timestamp, PyTimestamp{tz, value});
  if (!made) return host::internal("create Timestamp");
  return made;
}

const PyTimestamp* as_timestamp(PyObject* o) {
  const auto* obj = host::cast<PyTimestamp>(cls::Timestamp, o);
  // The pointer reaches into `o` itself, so the caller must keep the object alive while using it.
  return obj ? &obj->state : nullptr;
}

PyResult<Tz> tz_from_py(PyObject* obj) {
  if (PyUnicode_Check(obj)) return tz_from_text(obj);
  // `key` must be tried before utcoffset: a ZoneInfo with varying offsets answers None to
  // utcoffset(None) and would be rejected. A key that is not a str, such as the None of a ZoneInfo
  // read from a file, falls through to the offset.
  if (Ref key = Ref::steal(PyObject_GetAttrString(obj, "key"))) {
    if (PyUnicode_Check(key.get())) return tz_from_text(key.get());
  } else {
    // A missing `key` is normal for a datetime.timezone; its error must not stay pending during
    // the calls below.
    PyErr_Clear();
  }
  Ref off = Ref::steal(PyObject_CallMethod(obj, "utcoffset", "O", Py_None));
  if (!off || off.get() == Py_None) {
    PyErr_Clear();
    return tz_type_error();
  }
  Ref secs = Ref::steal(PyObject_CallMethod(off.get(), "total_seconds", nullptr));
  if (!secs) {
    PyErr_Clear();
    return tz_type_error();
  }
  const double s = PyFloat_AsDouble(secs.get());
  // -1.0 is both the error marker and a possible offset of one second, so the pending error has to
  // decide.
  if (s == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return tz_type_error();
  }
  // A zone is less than a day from UTC; anything else is no offset.
  if (!std::isfinite(s) || std::fabs(s) >= 86400.0) return tz_type_error();
  // The range check above makes this cast well defined. Fractions are cut towards zero, so -0.5
  // becomes 0 and hence UTC, while -18000.0 becomes a fixed zone of -18000.
  const auto whole = static_cast<int32_t>(std::trunc(s));
  return whole == 0 ? Tz::utc() : Tz::fixed(whole);
}

}  // namespace tarvo::python::scalar
