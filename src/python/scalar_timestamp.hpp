#pragma once
// What the Timestamp source files share: the instance type, its zone and
// wall clock, and the datetime C API.
#include "core/datetime.hpp"
#include "core/tz.hpp"
#include "python/host/class.hpp"
#include "python/scalar.hpp"

#include <datetime.h>  // after Python.h

namespace tarvo::python::scalar {

using TsObj = host::Obj<PyTimestamp>;

inline core::Tz zone_of(const TsObj& t) { return t.state.tz.value_or(core::Tz::naive()); }
// Wall-clock fields in the Timestamp's zone (UTC for a naive one).
inline core::CivilParts wall_of(const TsObj& t) { return core::datetime::civil_parts_tz(t.state.value, zone_of(t)); }

namespace {
// The datetime C API of this source file (its table is per file), set up on
// first use.
inline host::PyResult<void> datetime_capi() {
  if (PyDateTimeAPI) return {};
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return host::python_error();
  return {};
}
}  // namespace

}  // namespace tarvo::python::scalar
