#pragma once
// One-series kernel benchmarks read the closes of the shared bars.
#include "bench_bars.hpp"

namespace tarvo::bench {

inline const std::vector<double>& prices(std::size_t len) { return bars(len).c; }

}  // namespace tarvo::bench
