#pragma once
// Shared averaging kernels: the simple moving average, the seeded recursive
// average and the final values of a three-stage EMA cascade.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

// Mean of the n values ending at each bar; NaN where the window holds a NaN
// or before the first full window after the leading NaN.
std::vector<double> sma(std::span<const double> values, std::size_t n);

// Seeded by the mean of the first n valid values at the n-th of them, then
// advanced by rule over every later value (a NaN poisons the rest).
std::vector<double> sma_seeded(std::span<const double> values, std::size_t n, StepRule rule);

// (e1, e2, e3) of a three-stage EMA cascade after the last bar; nothing when
// n is 0 or the third stage is never seeded.
std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> values, std::size_t n);

}  // namespace tarvo::kernels
