#pragma once
// The element-wise calendar passes behind the datetime accessor. Each takes
// the epoch nanoseconds of a datetime column (NaT missing) and builds one new
// column in a single pass; nothing here touches Python. Every field is read
// on the UTC calendar: a value column carries no zone.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/column.hpp"

namespace tarvo::python::dtk {

// A vector of n values for a column being built; a large one asks for huge
// pages first, so filling it does not fault in one 4 KiB page at a time.
template <class T>
std::vector<T> output_vector(size_t n);

enum class IntField : uint8_t {
  Year, Month, Day, Hour, Minute, Second, Microsecond, Nanosecond, DayOfWeek, DayOfYear, Quarter, DaysInMonth,
};
enum class BoolField : uint8_t { MonthStart, MonthEnd, QuarterStart, QuarterEnd, YearStart, YearEnd, LeapYear };

// The rows that are not NaT; absent when none is.
core::Validity not_nat(std::span<const int64_t> v);

// int64: 0 under NaT, marked missing.
core::Column int_field(std::span<const int64_t> v, IntField field);
// bool: false under NaT, marked missing.
core::Column bool_field(std::span<const int64_t> v, BoolField field);
// str: English day names (Monday first) or month names; "" under NaT.
core::Column day_names(std::span<const int64_t> v);
core::Column month_names(std::span<const int64_t> v);
// str: each value written by the pattern; none when the pattern cannot be
// written (known at the first value that is not NaT).
std::optional<core::Column> strftime(std::span<const int64_t> v, std::string_view pattern);

enum class Rounding : uint8_t { Floor, Ceil, Round };
// datetime: each value moved to a multiple of `step` (> 0) counted from the
// epoch; NaT stays NaT. None when a result falls outside the datetime64[ns]
// range (or on NaT).
std::optional<core::Column> round_to(std::span<const int64_t> v, int64_t step, Rounding mode);

// int64 columns of the ISO year, week and weekday, sharing one validity.
struct IsoColumns {
  core::Column year, week, day;
};
IsoColumns isocalendar(std::span<const int64_t> v);

}  // namespace tarvo::python::dtk
