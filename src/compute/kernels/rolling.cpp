#include "compute/kernels/rolling.hpp"

#include <cmath>
#include <limits>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {
namespace {

// The block method, its values written straight into the line; a series
// with a NaN takes the pass that passes over it (found by a scan of its own
// ahead of the pass, which then tests nothing).
template <bool Max>
std::vector<double> rolling_extreme(std::span<const double> x, std::size_t n) {
  std::vector<double> out = nan_vector(x.size());
  if (n == 0 || n > x.size()) return out;
  const BlockOut to{Max ? out.data() : nullptr, Max ? nullptr : out.data()};
  auto none = [](std::size_t, std::size_t, const double*, const double*) {};
  if (any_nan(x)) block_extremes<Max, !Max, BlockGaps::Skip>(x, x, n, to, none);
  else block_extremes<Max, !Max, BlockGaps::Absent>(x, x, n, to, none);
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> rolling_max(std::span<const double> x, std::size_t n) { return rolling_extreme<true>(x, n); }
TARVO_CLONES
std::vector<double> rolling_min(std::span<const double> x, std::size_t n) { return rolling_extreme<false>(x, n); }

}  // namespace tarvo::kernels
