#pragma once
// Scalars shown to Python: the NA singleton and the Timestamp record, with
// the readers of zones, frequencies and durations that the datetime
// accessor shares.
#include <cstdint>
#include <optional>
#include <string_view>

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

// The state of `o` when it is a Timestamp, else nullptr (borrowed; the
// record never changes, so no borrow is needed to read it).
const PyTimestamp* as_timestamp(PyObject* o);

// A zone argument: a str (IANA name, "+08:00", "UTC"), an object with a str
// `key` (zoneinfo.ZoneInfo), or a tzinfo whose utcoffset(None) is frozen
// into a fixed offset. ValueError for an unknown name, TypeError otherwise.
host::PyResult<core::Tz> tz_from_py(PyObject* obj);

// The step of a frequency text such as "15min", "D" or "100ms", in
// nanoseconds (at least 1); ValueError otherwise.
host::PyResult<int64_t> parse_freq_ns(std::string_view freq);

// How `round_ns` picks a boundary.
enum class Rounding : uint8_t { Floor, Ceil, Round };

// `value` floored, ceiled or rounded (ties to even) to a multiple of `step`
// on the wall clock of `tz`; in a named zone a boundary that falls in a
// fold keeps the value's own offset when it can (else the earlier instant),
// and one in a gap moves forward by 15 minutes until it exists. A result
// outside the datetime64[ns] range is an OverflowError.
host::PyResult<int64_t> round_ns(int64_t value, core::Tz tz, int64_t step, Rounding mode);

// The right operand of `+` and `-` as nanoseconds: an integer, a
// datetime.timedelta, a NumPy timedelta64 (any unit, exactly), or anything
// whose astype("timedelta64[ns]").astype("int64").item() gives one. NaT
// gives the minimum int64. Errors of the operand's own methods pass through.
host::PyResult<int64_t> delta_ns(PyObject* other);

// `ns` as an instant: OverflowError when it is outside int64 or NaT.
host::PyResult<int64_t> checked_ts_ns(__int128 ns);
// OverflowError "Timestamp arithmetic overflows the representable datetime64[ns] range".
std::unexpected<host::PyErr> overflow_error();

// A new reference to the `NA` singleton, created on first use.
host::PyResult<host::Ref> na();
// Whether `o` is the singleton itself (identity; never by value).
bool is_na(PyObject* o);

}  // namespace tarvo::python::scalar
