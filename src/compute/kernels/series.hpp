#pragma once
// Small pieces the indicator families share: the common length of a call's
// series, per-bar outputs, rates of change, window sums and shifts.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

// Length every series of one call has; unequal inputs are worked to the
// shortest so nothing is read past an end.
inline std::size_t shortest(std::initializer_list<std::span<const double>> series) {
  std::size_t len = series.size() ? series.begin()->size() : 0;
  for (auto s : series) len = std::min(len, s.size());
  return len;
}

// (x[i] / x[i - p] - 1) * 100 from bar p on, NaN before; no guard for a zero
// base.
inline std::vector<double> percent_change(std::span<const double> x, std::size_t p) {
  std::vector<double> out(x.size(), kNaN);
  for (std::size_t i = p; i < x.size(); ++i) out[i] = (x[i] / x[i - p] - 1.0) * 100.0;
  return out;
}

// out[i] = f(i) for every bar from `from` on; NaN before.
template <class F>
std::vector<double> per_bar(std::size_t len, std::size_t from, F f) {
  std::vector<double> out(len, kNaN);
  for (std::size_t i = from; i < len; ++i) out[i] = f(i);
  return out;
}

// Sum of the last n values as the simple average times n (its leading-NaN
// skip and NaN windows included).
std::vector<double> rolling_sum(std::span<const double> values, std::size_t n);
// out[j] = values[j - n]; NaN before bar n.
std::vector<double> shift_forward(std::span<const double> values, std::size_t n);

}  // namespace tarvo::kernels
