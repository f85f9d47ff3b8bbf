// to_datetime: epoch numbers, texts (with or without a pattern) and datetime
// values as a datetime Series. One pass over the source values; a NumPy
// int64 or float64 array is read in place rather than copied first.
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/coerce.hpp"
#include "python/dt_kernels.hpp"
#include "python/host/numpy.hpp"
#include "python/scalar.hpp"
#include "python/series.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::kNaT;
namespace civil = core::civil;
namespace datetime = core::datetime;
using I128 = __int128;

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kSecsPerDay = 86'400;

// ---- epochs ---------------------------------------------------------------------------

std::optional<int64_t> unit_scale(std::string_view unit) {
  if (unit == "s") return 1'000'000'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "us") return 1'000;
  if (unit == "ns") return 1;
  return std::nullopt;
}

std::unexpected<host::PyErr> epoch_error(std::string_view unit) {
  return host::err(Exc::ValueError,
                   "could not convert epoch with unit {}: unknown unit or value out of nanosecond range",
                   text::quote_debug(unit));
}

// Integer epochs times the unit; a product outside int64 or on NaT is
// refused. The error names only the unit, so one flag gathered over the
// pass replaces a test and branch per value.
PyResult<std::vector<int64_t>> int_epochs(std::span<const int64_t> v, const core::Validity& valid,
                                          std::string_view unit) {
  const auto scale = unit_scale(unit);
  std::vector<int64_t> out = dtk::output_vector<int64_t>(v.size());
  if (!scale) {
    // The unit is judged only once a number needs it.
    for (size_t i = 0; i < v.size(); ++i) {
      if (valid.is_valid(i)) return epoch_error(unit);
      out[i] = kNaT;
    }
    return out;
  }
  const int64_t s = *scale;
  // v * s fits and is not NaT exactly for lo <= v <= hi (no scale divides 2^63 but 1).
  const int64_t hi = std::numeric_limits<int64_t>::max() / s;
  const int64_t lo = s == 1 ? kNaT + 1 : kNaT / s;
  bool bad = false;
  if (!valid.present()) {
    for (size_t i = 0; i < v.size(); ++i) {
      bad |= (v[i] < lo) | (v[i] > hi);
      out[i] = static_cast<int64_t>(static_cast<uint64_t>(v[i]) * static_cast<uint64_t>(s));
    }
  } else {
    for (size_t i = 0; i < v.size(); ++i) {
      if (!valid.is_valid(i)) {
        out[i] = kNaT;
        continue;
      }
      bad |= (v[i] < lo) | (v[i] > hi);
      out[i] = static_cast<int64_t>(static_cast<uint64_t>(v[i]) * static_cast<uint64_t>(s));
    }
  }
  if (bad) return epoch_error(unit);
  return out;
}

// The nanoseconds a float epoch names: v x scale computed exactly (never
// through a rounded double product, which is 256 ns coarse at today's epochs
// in seconds), rounded to the nearest integer with halves away from zero.
// None for an infinity or a result outside (-2^63, 2^63).
std::optional<int64_t> exact_epoch(double v, uint64_t scale) {
  using U128 = unsigned __int128;
  const auto bits = std::bit_cast<uint64_t>(v);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0x7ff) return std::nullopt;
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;  // |v| = mant * 2^e
  if (field != 0) {
    mant |= uint64_t{1} << 52;
    e = field - 1075;
  }
  const U128 prod = U128(mant) * scale;  // below 2^83
  constexpr U128 kLimit = U128(1) << 63;
  U128 mag = 0;
  if (e >= 0) {
    if (prod != 0 && (e >= 63 || prod >= (kLimit >> e))) return std::nullopt;
    mag = prod << e;
  } else if (-e < 100) {
    const int sh = -e;
    mag = prod >> sh;
    const U128 rem = prod - (mag << sh);
    if (rem >= (U128(1) << (sh - 1))) ++mag;
  }
  if (mag >= kLimit) return std::nullopt;  // 2^63 itself would be NaT or wrap
  const auto m = static_cast<int64_t>(mag);
  return (bits >> 63) ? -m : m;
}

// Float epochs times the unit; NaN is NaT.
PyResult<std::vector<int64_t>> float_epochs(std::span<const double> v, std::string_view unit) {
  const auto scale = unit_scale(unit);
  std::vector<int64_t> out = dtk::output_vector<int64_t>(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (std::isnan(v[i])) {
      out[i] = kNaT;
      continue;
    }
    const auto ns = scale ? exact_epoch(v[i], static_cast<uint64_t>(*scale)) : std::nullopt;
    if (!ns) return epoch_error(unit);
    out[i] = *ns;
  }
  return out;
}

// ---- texts ----------------------------------------------------------------------------

bool ascii_non_space(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D);
}

// Empty or only white space; a text that starts with a digit or a letter
// is decided without decoding it.
bool blank(std::string_view t) {
  if (!t.empty() && ascii_non_space(t.front())) return false;
  return text::trim_white_space(t).empty();
}

// A text without a pattern: an offset in the text gives that instant, any
// other reading is a UTC wall clock; an instant beyond the range is unreadable.
PyResult<int64_t> free_text(std::string_view t) {
  const datetime::ParsedNs r = datetime::parse_ns_checked(t, core::Tz::utc());
  if (r.status == datetime::ParseStatus::Ok) return r.ns;
  return host::err(Exc::ValueError, "could not parse datetime {}", text::quote_debug(t));
}

using F = datetime::Fields;

// Whether the wall clock `secs` (seconds since the epoch on the UTC
// calendar) agrees with every date and time field that was read.
bool fields_agree(const F& f, int64_t secs) {
  const int64_t days = civil::floor_div(secs, kSecsPerDay);
  const int64_t tod = secs - days * kSecsPerDay;
  const civil::Date d = civil::civil_from_days(days);
  const int64_t hour = tod / 3600, minute = tod / 60 % 60, second = tod % 60;
  const int64_t ordinal = days - civil::days_from_civil(d.year, 1, 1) + 1;
  auto same = [&](uint32_t bit, int64_t field, int64_t actual) { return !(f.has & bit) || field == actual; };
  return same(F::kYear, f.year, d.year) && same(F::kCentury, f.century, civil::floor_div(d.year, 100)) &&
         same(F::kYear2, f.year2, civil::floor_mod(d.year, 100)) && same(F::kMonth, f.month, d.month) &&
         same(F::kDay, f.day, d.day) && same(F::kOrdinal, f.ordinal, ordinal) && same(F::kHour, f.hour, hour) &&
         same(F::kHour12, f.hour12, hour % 12 == 0 ? 12 : hour % 12) && same(F::kPm, f.pm, hour >= 12) &&
         same(F::kMinute, f.minute, minute) && same(F::kSecond, f.second, second);
}

// The instant the fields of one text name, or none. A date is needed (or
// epoch seconds); time fields, when any is read, must make a whole time of
// day; an offset (less than a day) is applied; the instant must be a
// datetime64[ns] value other than NaT.
std::optional<int64_t> instant_of(const F& f) {
  int64_t offset = 0;
  if (f.has & F::kOffset) {
    if (f.offset_secs <= -kSecsPerDay || f.offset_secs >= kSecsPerDay) return std::nullopt;
    offset = f.offset_secs;
  }
  int64_t secs = 0, nanos = (f.has & F::kNanos) ? f.nanos : 0;
  if (f.has & F::kEpoch) {
    secs = f.epoch;
    // Every other field is a reading of the same instant's wall clock.
    if (!fields_agree(f, secs + offset)) return std::nullopt;
  } else {
    const auto days = f.days_since_epoch();
    if (!days) return std::nullopt;
    secs = *days * kSecsPerDay;
    if (f.has_time_field()) {
      const auto tod = f.time_of_day();
      if (!tod) return std::nullopt;
      secs += tod->secs;
      nanos = tod->nanos;
    }
    secs -= offset;
  }
  const I128 ns = I128(secs) * kNsPerSec + nanos;
  if (ns <= I128(kNaT) || ns > I128(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(ns);
}

// How the texts of one call are read: the pattern compiled once, or none.
class TextReader {
 public:
  explicit TextReader(std::optional<std::string_view> format) : format_(format) {
    if (format) pattern_.emplace(*format);
  }
  // NaT for a blank text.
  PyResult<int64_t> read(std::string_view t) {
    if (blank(t)) return kNaT;
    if (!pattern_) return free_text(t);
    std::optional<int64_t> ns;
    if (pattern_->match(t, fields_)) ns = instant_of(fields_);
    if (!ns) return host::err(Exc::ValueError, "\"{}\" does not match format \"{}\"", t, *format_);
    return *ns;
  }

 private:
  std::optional<std::string_view> format_;
  std::optional<datetime::Pattern> pattern_;
  datetime::Fields fields_;  // reused from text to text
};

PyResult<std::vector<int64_t>> texts(const Column::Str& c, std::optional<std::string_view> format) {
  TextReader reader(format);
  const size_t n = c.values.len();
  std::vector<int64_t> out = dtk::output_vector<int64_t>(n);
  for (size_t i = 0; i < n; ++i) out[i] = c.validity.is_valid(i) ? TRY(reader.read(c.values.get(i))) : kNaT;
  return out;
}

// The UTF-8 text of a str object; none (the error discarded) when it has
// none, as for a lone surrogate. ASCII text is read from the object itself.
std::optional<std::string_view> utf8(PyObject* o) {
  if (PyUnicode_IS_COMPACT_ASCII(o))
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(o)), static_cast<size_t>(PyUnicode_GET_LENGTH(o)));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(p, static_cast<size_t>(n));
}

// A list of texts with None or NA for missing ones (what coercion reads as
// a str column), read straight from the str objects in one pass; none for
// any other list, which coercion then reads or refuses. A text that does not
// parse is reported only once the rest of the list is known to be texts, so
// the error is the one coercion and conversion would give.
PyResult<std::optional<std::vector<int64_t>>> list_texts(PyObject* obj, std::optional<std::string_view> format) {
  if (!PyList_Check(obj)) return std::nullopt;
  const size_t n = static_cast<size_t>(PyList_GET_SIZE(obj));
  TextReader reader(format);
  std::vector<int64_t> out = dtk::output_vector<int64_t>(n);
  std::optional<host::PyErr> failed;
  bool any_text = false;
  // Nothing in the loop runs Python code, so the list stays as it is.
  for (size_t i = 0; i < n; ++i) {
    PyObject* o = PyList_GET_ITEM(obj, static_cast<Py_ssize_t>(i));
    if (!PyUnicode_Check(o)) {
      if (o != Py_None && !scalar::is_na(o)) return std::nullopt;
      out[i] = kNaT;
      continue;
    }
    const auto t = utf8(o);
    if (!t) return std::nullopt;
    any_text = true;
    if (failed) continue;
    if (auto ns = reader.read(*t)) out[i] = *ns;
    else failed = std::move(ns).error();
  }
  if (!any_text) return std::nullopt;
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

// ---- the source -----------------------------------------------------------------------

// A plain 1-D NumPy array of int64 or float64 whose memory is one run.
PyResult<PyArrayObject*> plain_numbers(PyObject* obj) {
  if (std::string_view(Py_TYPE(obj)->tp_name) != "numpy.ndarray") return nullptr;
  TRY(host::numpy_api());
  if (!PyArray_CheckExact(obj)) return nullptr;
  auto* a = reinterpret_cast<PyArrayObject*>(obj);
  if (PyArray_NDIM(a) != 1 || !PyArray_ISCARRAY_RO(a) || !PyArray_ISNOTSWAPPED(a)) return nullptr;
  const int t = PyArray_TYPE(a);
  if (t != NPY_INT64 && t != NPY_FLOAT64) return nullptr;
  if (PyArray_SIZE(a) > 0 && !PyArray_DATA(a)) return nullptr;
  return a;
}


PyResult<std::vector<int64_t>> convert(const Column& c, std::string_view unit,
                                        std::optional<std::string_view> format) {
  switch (c.dtype()) {
    case core::DType::Str: {
      const auto& s = std::get<Column::Str>(c.data);
      return texts(s, format);
    }
    case core::DType::I64: {
      const auto& x = std::get<Column::I64>(c.data);
      return int_epochs(x.values.view(), x.validity, unit);
    }
    case core::DType::F64: return float_epochs(std::get<Column::F64>(c.data).values.view(), unit);
    default:
      return host::err(Exc::TypeError, "cannot read a {} column as an epoch timestamp (need int64 / float64)",
                       core::dtype_name(c.dtype()));
  }
}

PyResult<Ref> datetime_series(PySeries source, std::string_view unit, std::optional<std::string_view> format) {
  if (source.column.dtype() != core::DType::Datetime)
    source.column = Column::datetime(TRY(convert(source.column, unit, format)));
  return PySeries::wrap(std::move(source));
}

// The instants of a non-Series source, on a new range index without a name.
PyResult<Ref> range_series(std::vector<int64_t> ns) {
  const size_t n = ns.size();
  return PySeries::make(Column::datetime(std::move(ns)), std::nullopt,
                        std::make_shared<core::Index>(core::Index::range(n)));
}

constexpr Sig kToDatetime{"to_datetime", Arg<PyObject*>{"obj"}, Arg<std::string_view>{"unit", "ns"},
                          Arg<std::optional<std::string_view>>{"format"}};
PyResult<Ref> to_datetime(PyObject* obj, std::string_view unit, std::optional<std::string_view> format) {
  if (SeriesObj* s = as_series(obj)) {
    if (auto g = s->try_borrow()) return datetime_series(s->state.clone(), unit, format);
  }
  // Sources read in place; every other one through coercion.
  if (PyArrayObject* a = TRY(plain_numbers(obj))) {
    const size_t n = static_cast<size_t>(PyArray_SIZE(a));
    if (PyArray_TYPE(a) == NPY_INT64)
      return range_series(TRY(int_epochs({static_cast<const int64_t*>(PyArray_DATA(a)), n}, {}, unit)));
    return range_series(TRY(float_epochs({static_cast<const double*>(PyArray_DATA(a)), n}, unit)));
  }
  if (auto ns = TRY(convert::numpy_instants(obj))) return range_series(std::move(*ns));
  if (auto ns = TRY(list_texts(obj, format))) return range_series(std::move(*ns));
  const Column column = TRY(coerce::pyany_to_column(obj));
  const size_t n = column.len();
  return datetime_series(PySeries{column, std::nullopt, std::make_shared<core::Index>(core::Index::range(n))}, unit,
                         format);
}

const host::Block block(cls::Module, [](host::BlockDef& b) {
  b.function<to_datetime, kToDatetime>(
      "Convert epoch numbers or datetime strings to a datetime `Series`, mirroring\n"
      "`pandas.to_datetime` (numeric epochs in `unit`, parsed strings, or a passthrough\n"
      "datetime input). Accepts a tarvo `Series`, a 1-D NumPy array, or a list.");
});

}  // namespace
}  // namespace tarvo::python
