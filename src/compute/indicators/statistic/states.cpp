// The least-squares fit's slope and intercept from its walk (FitWalk) from
// row 0: linreg_fit's lines once a value that is not finite entered the
// batch's sums.
#include <algorithm>

#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::statistic {

namespace counted {

std::pair<std::vector<double>, std::vector<double>> fit_pair(std::span<const double> x, std::size_t n) {
  std::vector<double> slope = kernels::nan_vector(x.size()), intercept = kernels::nan_vector(x.size());
  if (n == 0) return {std::move(slope), std::move(intercept)};
  walk::Driven<FitWalk> d{FitWalk(x, n, FitRead::Slope, 0.0)};
  for (std::size_t b = d.w.first(); b < x.size(); ++b) {
    d.step(b, b);
    if (d.w.missing != 0) continue;
    slope[b] = d.w.slope();
    intercept[b] = d.w.intercept(slope[b]);
  }
  return {std::move(slope), std::move(intercept)};
}

}  // namespace counted

}  // namespace tarvo::indicators::statistic
