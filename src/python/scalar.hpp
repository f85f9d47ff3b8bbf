#pragma once
// Scalars shown to Python: the NA singleton and the Timestamp record.
#include <cstdint>
#include <optional>

#include "core/tz.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::scalar {

// The state of a `Timestamp`: an instant and the zone it is shown in.
struct PyTimestamp {
  std::optional<core::Tz> tz;  // absent: naive
  int64_t value;               // epoch nanoseconds, UTC
};

// A new `Timestamp` holding `value` as given (NaT included) in zone `tz`; a
// naive `Tz` gives a naive Timestamp.
host::PyResult<host::Ref> make_timestamp(int64_t value, std::optional<core::Tz> tz);

// A new reference to the `NA` singleton, created on first use.
host::PyResult<host::Ref> na();
// Whether `o` is the singleton itself (identity; never by value).
bool is_na(PyObject* o);

}  // namespace tarvo::python::scalar
