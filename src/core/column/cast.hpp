#pragma once
// Casts between dtypes are members of Column (core/column.hpp); this header
// adds the per-value epoch step that the float input of to_datetime uses.
#include <cstdint>
#include <string_view>

#include "core/column.hpp"
#include "core/error.hpp"

namespace tarvo::core {

// A float epoch in `unit` as nanoseconds, rounded to the nearest with halves
// away from zero: NaN gives NaT; an unknown unit, an infinity or a result
// outside the open range (-2^63, 2^63) is the epoch error.
Result<int64_t> epoch_f64_rounded_ns(double value, std::string_view unit);

}  // namespace tarvo::core
