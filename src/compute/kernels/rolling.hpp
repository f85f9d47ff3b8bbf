#pragma once
// Shared rolling-window kernels: extremes and the mean with the population
// standard deviation.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tarvo::kernels {

// Largest (smallest) valid value of the n bars ending at each bar; NaN values
// are ignored, a window of only NaN gives NaN. NaN before bar n - 1.
std::vector<double> rolling_max(std::span<const double> values, std::size_t n);
std::vector<double> rolling_min(std::span<const double> values, std::size_t n);

// Rolling mean and population standard deviation over n bars; NaN for every
// window holding a value that is not finite (the mean is the infinity when
// only one kind of infinity is inside).
std::pair<std::vector<double>, std::vector<double>> rolling_mean_std(std::span<const double> values,
                                                                     std::size_t n);

}  // namespace tarvo::kernels
