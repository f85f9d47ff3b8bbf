#pragma once
// Lines over the highest high and lowest low of every window of n bars, by
// the block method (kernels::block_extremes, whose values rolling_max and
// rolling_min give), handed over a block at a time from two small buffers,
// for kernels that finish each block's values in vector registers and write
// them once.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/indicators/statistic/blocks.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {

// A line over the window extremes of the first len bars, written once after
// `lead` NaN that stand for bars before them: NaN up to bar n - 1, then
// f(first, count, hh, ll, o) writes the values of each run of bars to o.
// Nothing on a NaN in high or low, where the block method declines.
template <class F>
std::optional<std::vector<double>> block_line(std::span<const double> up, std::span<const double> down,
                                              std::size_t len, std::size_t n, F&& f, std::size_t lead = 0) {
  if (n == 0 || n > len) return std::nullopt;
  std::vector<double> out;
  kernels::reserve_output(out, lead + len);
  out.resize(lead + n - 1, kernels::kNaN);
  // Each run is grown just before it is written, a cache-sized piece at a
  // time, as kernels::by_blocks grows its blocks.
  const bool ok = kernels::block_extremes<true, true, kernels::BlockGaps::Decline>(
      up.first(len), down.first(len), n, {},
      [&](std::size_t first, std::size_t count, const double* hh, const double* ll) {
        for (std::size_t k = 0; k < count;) {
          const std::size_t m = std::min(kernels::kOutputBlock, count - k);
          const std::size_t at = out.size();
          out.resize(at + m);
          f(first + k, m, hh + k, ll + k, out.data() + at);
          k += m;
        }
      });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace tarvo::indicators::oscillators
