// The shared kernels the indicator lines are built on, over 10^6 and 10^7
// bars; read the items/s figures against BM_memcpy (bench_memcpy) over
// arrays of the same length, and against BM_fresh_output, the cost of the
// output vector alone (at 10^7 bars its first touch of fresh pages dominates).
#include <cmath>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/cycle/engine.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"

namespace {

using namespace tarvo;

// The floor of any kernel that returns a fresh output: allocate and fill it.
KERNEL(fresh_output, std::vector<double>(x.size(), NAN));
KERNEL(sma_20, kernels::sma(x, 20));
KERNEL(rolling_max_20, kernels::rolling_max(x, 20));
KERNEL(rolling_max_1000, kernels::rolling_max(x, 1000));
KERNEL(rolling_min_20, kernels::rolling_min(x, 20));
KERNEL(mean_std_walk_20, [&] {
  std::vector<double> sd(x.size(), NAN);
  kernels::mean_std_walk(x, 20, [&sd](std::size_t i, double, double s) { sd[i] = s; });
  return sd;
}());
KERNEL(ht_core, indicators::cycle::ht_core(x));

}  // namespace
