#pragma once
// Small pieces shared by the composite kernels of both groups.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::composite {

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
  std::vector<double> out(x.size(), kernels::kNaN);
  for (std::size_t i = p; i < x.size(); ++i) out[i] = (x[i] / x[i - p] - 1.0) * 100.0;
  return out;
}

}  // namespace tarvo::indicators::composite
