#include "compute/kernels/series.hpp"

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

TARVO_CLONES
std::vector<double> rolling_sum(std::span<const double> values, std::size_t n) {
  std::vector<double> out(values.size(), kNaN);
  double* o = out.data();
  const double nd = static_cast<double>(n);
  sma_walk(
      values.size(), n, [values](std::size_t i) { return values[i]; },
      [o, nd](std::size_t i, double m) { o[i] = m * nd; });
  return out;
}

TARVO_CLONES
std::vector<double> shift_forward(std::span<const double> values, std::size_t n) {
  return per_bar(values.size(), n, [&](std::size_t j) { return values[j - n]; });
}

}  // namespace tarvo::kernels
