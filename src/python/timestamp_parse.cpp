#include "python/timestamp_parse.hpp"

#include <string>
#include <string_view>

#include "core/column.hpp"
#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/host/numpy.hpp"
#include "python/scalar.hpp"

// After Python's and NumPy's own headers, which they build on.
#include <datetime.h>
#include <numpy/arrayscalars.h>

namespace tarvo::python {
namespace {

using core::Tz;
using I128 = __int128;

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSec;

std::unexpected<host::PyErr> nat_error() {
  return host::err(Exc::ValueError, "NaT (i64::MIN) is not a valid timestamp; a missing instant is tarvo.NA");
}

std::unexpected<host::PyErr> unsupported_type() {
  return host::err(Exc::KeyError, "label must be a datetime string, integer, or numpy datetime64");
}

// Only NumPy values of coarse units reach instants beyond the range.
std::unexpected<host::PyErr> out_of_range(std::string_view shown) {
  return host::err(Exc::ValueError, "{} is outside the datetime64[ns] range", text::quote_debug(shown));
}

// The text of a str for messages, even when it holds lone surrogates.
std::string shown_text(PyObject* s) {
  Ref b = Ref::steal(PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace"));
  if (!b) {
    PyErr_Clear();
    return {};
  }
  return std::string(PyBytes_AS_STRING(b.get()), static_cast<size_t>(PyBytes_GET_SIZE(b.get())));
}

std::string str_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  if (!s) {
    PyErr_Clear();
    return "?";
  }
  return shown_text(s.get());
}

// The datetime C API, set up by the first value that needs it.
PyResult<void> datetime_api() {
  if (PyDateTimeAPI) return {};
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return host::python_error();
  return {};
}

// ---- NumPy datetime64 and timedelta64 ------------------------------------------

// Seconds of NumPy's average year and month, the lengths it gives a
// duration counted in those units.
constexpr int64_t kAvgYearSecs = 31'556'952;
constexpr int64_t kAvgMonthSecs = 2'629'746;

// An exact count of nanoseconds, far outside int64 for values that cannot
// be held; none for the generic unit.
std::optional<I128> count_to_ns(int64_t count, PyArray_DatetimeMetaData meta, bool instant) {
  const I128 n = I128(count) * meta.num;
  // Counts in years or months of an instant beyond this are beyond any
  // representable instant; keep the day arithmetic far from overflow.
  constexpr I128 kFar = I128(1) << 100;
  auto calendar = [&](I128 months) -> I128 {
    if (months > 12'000'000 || months < -12'000'000) return months > 0 ? kFar : -kFar;
    const auto m = static_cast<int64_t>(months);
    const int64_t year = 1970 + core::civil::floor_div(m, 12);
    const auto month = static_cast<uint32_t>(core::civil::floor_mod(m, 12) + 1);
    return I128(core::civil::days_from_civil(year, month, 1)) * kNsPerDay;
  };
  // NumPy floors when it narrows to nanoseconds; so do we.
  auto floor_div = [](I128 a, I128 b) { return a / b - ((a % b != 0) && (a < 0)); };
  switch (meta.base) {
    case NPY_FR_Y: return instant ? calendar(n * 12) : n * kAvgYearSecs * kNsPerSec;
    case NPY_FR_M: return instant ? calendar(n) : n * kAvgMonthSecs * kNsPerSec;
    case NPY_FR_W: return n * 7 * kNsPerDay;
    case NPY_FR_D: return n * kNsPerDay;
    case NPY_FR_h: return n * 3600 * kNsPerSec;
    case NPY_FR_m: return n * 60 * kNsPerSec;
    case NPY_FR_s: return n * kNsPerSec;
    case NPY_FR_ms: return n * 1'000'000;
    case NPY_FR_us: return n * 1'000;
    case NPY_FR_ns: return n;
    case NPY_FR_ps: return floor_div(n, 1'000);
    case NPY_FR_fs: return floor_div(n, 1'000'000);
    case NPY_FR_as: return floor_div(n, 1'000'000'000);
    default: return std::nullopt;
  }
}

// The raw count and unit of a NumPy datetime64 (type_num NPY_DATETIME) or
// timedelta64 value: a scalar, or an array with NumPy's own dtype, whose
// count is read through astype("int64").item(). None for anything else.
struct RawTime {
  int64_t count;
  PyArray_DatetimeMetaData meta;
};

PyResult<std::optional<RawTime>> raw_numpy_time(PyObject* value, PyObject* dtype, int type_num) {
  TRY(host::numpy_api());
  const bool is_datetime = type_num == NPY_DATETIME;
  if (is_datetime ? PyArray_IsScalar(value, Datetime) : PyArray_IsScalar(value, Timedelta)) {
    // Both scalar kinds share this layout.
    const auto* s = reinterpret_cast<PyDatetimeScalarObject*>(value);
    return RawTime{s->obval, s->obmeta};
  }
  if (!dtype || !PyArray_DescrCheck(dtype)) return std::nullopt;
  auto* descr = reinterpret_cast<PyArray_Descr*>(dtype);
  if (descr->type_num != type_num || !PyDataType_C_METADATA(descr)) return std::nullopt;
  const PyArray_DatetimeMetaData meta =
      reinterpret_cast<PyArray_DatetimeDTypeMetaData*>(PyDataType_C_METADATA(descr))->meta;
  Ref ints = Ref::steal(PyObject_CallMethod(value, "astype", "s", "int64"));
  if (!ints) return host::python_error();
  Ref item = Ref::steal(PyObject_CallMethod(ints.get(), "item", nullptr));
  if (!item) return host::python_error();
  return RawTime{TRY(host::to_i64(item.get(), "item")), meta};
}

// value.astype(unit).astype("int64").item() as an int64: the reading of
// values whose dtype is not one of NumPy's own.
PyResult<int64_t> through_astype(PyObject* value, const char* unit) {
  Ref t = Ref::steal(PyObject_CallMethod(value, "astype", "s", unit));
  if (!t) return host::python_error();
  Ref ints = Ref::steal(PyObject_CallMethod(t.get(), "astype", "s", "int64"));
  if (!ints) return host::python_error();
  Ref item = Ref::steal(PyObject_CallMethod(ints.get(), "item", nullptr));
  if (!item) return host::python_error();
  return host::to_i64(item.get(), "item");
}

// A value whose dtype.kind is "M": its instant. NumPy's own cast to
// nanoseconds wraps silently outside the range, so NumPy values are
// converted here exactly.
PyResult<int64_t> numpy_instant(PyObject* value, PyObject* dtype) {
  const auto raw = TRY(raw_numpy_time(value, dtype, NPY_DATETIME));
  if (!raw) {
    const int64_t ns = TRY(through_astype(value, "datetime64[ns]"));
    if (ns == core::kNaT) return nat_error();
    return ns;
  }
  if (raw->count == core::kNaT) return nat_error();
  const auto ns = count_to_ns(raw->count, raw->meta, true);
  if (!ns) {
    // Only NaT has the generic unit; let NumPy say what else it is.
    const int64_t via = TRY(through_astype(value, "datetime64[ns]"));
    if (via == core::kNaT) return nat_error();
    return via;
  }
  if (*ns > INT64_MAX || *ns <= INT64_MIN) return out_of_range(str_of(value));
  return static_cast<int64_t>(*ns);
}

// `o.dtype` when `o.dtype.kind` is the str `kind`; none otherwise (every
// failure on the way is discarded).
Ref dtype_of_kind(PyObject* o, std::string_view kind) {
  Ref dtype = Ref::steal(PyObject_GetAttrString(o, "dtype"));
  if (!dtype) {
    PyErr_Clear();
    return {};
  }
  Ref k = Ref::steal(PyObject_GetAttrString(dtype.get(), "kind"));
  if (!k) {
    PyErr_Clear();
    return {};
  }
  if (!PyUnicode_Check(k.get())) return {};
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(k.get(), &n);
  if (!p) {
    PyErr_Clear();
    return {};
  }
  if (std::string_view(p, static_cast<size_t>(n)) != kind) return {};
  return dtype;
}

// ---- text ---------------------------------------------------------------------------

PyResult<convert::TextInstant> parse_text(PyObject* s, Tz zone) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) {
    PyErr_Clear();  // lone surrogates: no form can match
    return host::err(Exc::KeyError, "invalid datetime label {}", text::quote_debug(shown_text(s)));
  }
  const std::string_view t(p, static_cast<size_t>(n));
  // An instant beyond the datetime64[ns] range is no label either.
  const auto r = core::datetime::parse_ns_checked(t, zone);
  if (r.status == core::datetime::ParseStatus::Ok) return convert::TextInstant{r.ns, r.offset_secs};
  return host::err(Exc::KeyError, "invalid datetime label {}", text::quote_debug(t));
}

PyResult<int64_t> parse_date(PyObject* value, Tz zone) {
  Ref iso = Ref::steal(PyObject_CallMethod(value, "isoformat", nullptr));
  if (!iso) return host::python_error();
  const std::string_view t = TRY(host::to_str(iso.get(), "isoformat"));
  const auto r = core::datetime::parse_ns_checked(t, zone);
  if (r.status == core::datetime::ParseStatus::Ok) return r.ns;
  return host::err(Exc::ValueError, "{} is not a valid timestamp; a missing instant is tarvo.NA", text::quote_debug(t));
}

// An int through __index__; none (the error discarded) when it is no
// integer or does not fit int64.
std::optional<int64_t> as_integer(PyObject* value) {
  Ref owned;
  PyObject* i = value;
  if (!PyLong_Check(value)) {
    if (!PyIndex_Check(value)) return std::nullopt;
    owned = Ref::steal(PyNumber_Index(value));
    if (!owned) {
      PyErr_Clear();
      return std::nullopt;
    }
    i = owned.get();
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

}  // namespace

namespace convert {

PyResult<int64_t> parse_ts_in_tz(PyObject* value, Tz zone) {
  if (value == Py_None)
    return host::err(Exc::ValueError, "None is not a valid timestamp; a missing instant is tarvo.NA");
  if (const scalar::PyTimestamp* ts = scalar::as_timestamp(value)) return ts->value;
  if (PyUnicode_Check(value)) return TRY(parse_text(value, zone)).ns;
  TRY(datetime_api());
  if (PyDate_Check(value)) return parse_date(value, zone);
  if (const auto i = as_integer(value)) {
    if (*i == core::kNaT) return nat_error();
    return *i;
  }
  Ref dtype = dtype_of_kind(value, "M");
  if (!dtype) return unsupported_type();
  return numpy_instant(value, dtype.get());
}

PyResult<TextInstant> parse_text_in_tz(PyObject* text, Tz zone) { return parse_text(text, zone); }

PyResult<std::optional<int64_t>> numpy_timedelta_ns(PyObject* value) {
  // NumPy casts an instant to a duration by relabelling its count in the
  // new unit; a datetime64 is no duration at all.
  if (dtype_of_kind(value, "M"))
    return host::err(Exc::TypeError, "a datetime64 is an instant, not a duration; subtract Timestamps instead");
  Ref dtype = dtype_of_kind(value, "m");
  if (!dtype) return std::nullopt;
  const auto raw = TRY(raw_numpy_time(value, dtype.get(), NPY_TIMEDELTA));
  if (!raw) return std::nullopt;
  if (raw->count == core::kNaT) return core::kNaT;
  const auto ns = count_to_ns(raw->count, raw->meta, false);
  if (!ns) return std::nullopt;
  if (*ns > INT64_MAX || *ns <= INT64_MIN) return scalar::overflow_error();
  return static_cast<int64_t>(*ns);
}

}  // namespace convert

namespace scalar {

PyResult<core::Label> parse_label(PyObject* label, const core::IndexKind& kind) {
  if (const auto* dt = std::get_if<core::IndexKind::Datetime>(&kind.data))
    return core::Label(TRY(convert::parse_ts_in_tz(label, dt->tz)));
  if (std::holds_alternative<core::IndexKind::Str>(kind.data)) {
    if (!PyUnicode_Check(label)) return host::err(Exc::KeyError, "label must be a string for a string index");
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(label, &n);
    if (!p) {
      // A text that is not valid UTF-8 is no label of a str index.
      PyErr_Clear();
      return host::err(Exc::KeyError, "{}", text::quote_debug(shown_text(label)));
    }
    return core::Label(std::string(p, static_cast<size_t>(n)));
  }
  return core::Label(TRY(convert::parse_ts_in_tz(label, Tz::naive())));
}

}  // namespace scalar
}  // namespace tarvo::python
