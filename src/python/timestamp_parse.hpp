#pragma once
// Instants from Python values: the reading shared by the Timestamp
// constructor and comparisons, datetime coercion and every label lookup.
//
//   int64_t ns = TRY(convert::parse_ts_in_tz(value, index_tz));
//   core::Label key = TRY(scalar::parse_label(label, index.kind));
//
// A missing instant is never produced: None, NaT (pandas' or NumPy's, or
// the minimum int64) and NA are refused; callers that accept NA as missing
// test for it first.
#include <cstdint>
#include <optional>

#include "core/index.hpp"
#include "core/tz.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::convert {

// Epoch nanoseconds (UTC, never NaT) of:
//   a Timestamp            its instant (its zone and `zone` unused);
//   a str                  a wall clock read in `zone` (naive: as UTC), unless
//                          the text carries its own offset;
//   a date or datetime     through its isoformat(): naive read in `zone`,
//                          aware by its offset, a date at midnight in `zone`;
//   an integer             epoch nanoseconds (__index__: int, bool, NumPy ints);
//   a NumPy datetime64     its instant, whatever its unit (scalar or one-item array).
// Errors: ValueError for None, NaT, a date or datetime that names no instant
// (outside the datetime64[ns] range included) and NumPy values outside the
// range; KeyError for text that matches no form or lies outside the range (or
// names a wall clock in a gap or fold of `zone`) and for any other type;
// errors of the value's own isoformat/astype/item pass through.
host::PyResult<int64_t> parse_ts_in_tz(PyObject* value, core::Tz zone);

// A str read as parse_ts_in_tz reads it, with the UTC offset the text
// carried, if any ("Z" and "+00:00" give 0).
struct TextInstant {
  int64_t ns;
  std::optional<int32_t> offset_secs;
};
host::PyResult<TextInstant> parse_text_in_tz(PyObject* text, core::Tz zone);

// Nanoseconds held by a NumPy timedelta64 scalar or array of one item (any
// unit, converted exactly); none when `value` is no such object. A duration
// that does not fit int64 nanoseconds is an OverflowError; NaT gives the
// minimum int64; a NumPy datetime64 (an instant) is a TypeError.
host::PyResult<std::optional<int64_t>> numpy_timedelta_ns(PyObject* value);

}  // namespace tarvo::python::convert

namespace tarvo::python::scalar {

// The key of a lookup by `label` in an index of `kind`: an instant read in
// the zone of a datetime index; the text itself for a str index (any other
// type is a KeyError); for range and int64 indexes an integer as given, or
// the UTC instant of a Timestamp, date-time text or datetime.
host::PyResult<core::Label> parse_label(PyObject* label, const core::IndexKind& kind);

}  // namespace tarvo::python::scalar
