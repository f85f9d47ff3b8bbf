#pragma once
// The highest high and lowest low of every window of n bars, by the block
// method of kernels::rolling_max and rolling_min (same operations in the same
// order, so the same values), handed over a block at a time from two small
// buffers, for kernels that finish each block's values in vector registers
// and write them once. The NaN test rides along the pass instead of a scan
// of its own ahead of it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/indicators/statistic/blocks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {

// emit(first, count, hh, ll): the extremes of the windows ending at bars
// first..first + count - 1, in bar order from bar n - 1 on, count at most n.
// For high and low without NaN only: false as soon as either holds a NaN
// (what was emitted is then to be dropped), and false, with nothing
// emitted, when n is 0 or beyond the shorter length.
template <class Emit>
bool block_extremes(std::span<const double> up, std::span<const double> down, std::size_t n, Emit&& emit) {
  const std::size_t len = std::min(up.size(), down.size());
  if (n == 0 || n > len) return false;
  // Of an earlier value a and a later b the later wins a tie, as in the
  // block method.
  auto hi = [](double a, double b) { return a > b ? a : b; };
  auto lo = [](double a, double b) { return a < b ? a : b; };
  // [suffix maxima of the block before, its suffix minima, of the current
  // block, maxima and minima of the windows handed over]
  std::vector<double> buf(6 * n);
  double *before = buf.data(), *current = before + 2 * n, *hh = current + 2 * n, *ll = hh + n;
  bool nan = false;
  // One suffix step of the block from b, at bar j, into h.
  auto suffix = [&](std::size_t b, std::size_t j, double* h, double& m, double& k) {
    nan |= std::isnan(up[j]) | std::isnan(down[j]);
    h[j - b] = m = hi(up[j], m);
    h[n + j - b] = k = lo(down[j], k);
  };
  {
    double m = -INFINITY, k = INFINITY;
    for (std::size_t j = n; j-- > 0;) suffix(0, j, current, m, k);
    if (nan) return false;
  }
  hh[0] = current[0];
  ll[0] = current[n];
  emit(n - 1, std::size_t{1}, static_cast<const double*>(hh), static_cast<const double*>(ll));
  for (std::size_t b = n; b < len; b += n) {
    std::swap(before, current);
    const std::size_t count = std::min(len, b + n) - b;
    // The windows of the block's bars but its last, from the suffixes of
    // the block before and the running prefix; the block's own suffixes,
    // backwards, in the same loop: four independent chains.
    const std::size_t heads = std::min(count, n - 1);
    double m = -INFINITY, k = INFINITY, gm = -INFINITY, gk = INFINITY;
    for (std::size_t t = 0; t < heads; ++t) {
      const std::size_t p = b + t;
      gm = hi(gm, up[p]);
      gk = lo(gk, down[p]);
      hh[t] = hi(before[t + 1], gm);
      ll[t] = lo(before[n + t + 1], gk);
      suffix(b, b + count - 1 - t, current, m, k);
    }
    if (count > heads) suffix(b, b, current, m, k);
    if (nan) return false;
    if (count == n) {  // the last bar's window is this block alone
      hh[n - 1] = current[0];
      ll[n - 1] = current[n];
    }
    emit(b, count, static_cast<const double*>(hh), static_cast<const double*>(ll));
  }
  return true;
}

// A line over the window extremes of the first len bars, written once after
// `lead` NaN that stand for bars before them: NaN up to bar n - 1, then
// f(first, count, hh, ll, o) writes the values of each run of bars to o.
// Nothing when block_extremes declines.
template <class F>
std::optional<std::vector<double>> block_line(std::span<const double> up, std::span<const double> down,
                                              std::size_t len, std::size_t n, F&& f, std::size_t lead = 0) {
  if (n == 0 || n > len) return std::nullopt;
  std::vector<double> out;
  kernels::reserve_output(out, lead + len);
  out.resize(lead + n - 1, kernels::kNaN);
  // Each run is grown just before it is written, a cache-sized piece at a
  // time, as kernels::by_blocks grows its blocks.
  const bool ok = block_extremes(up.first(len), down.first(len), n,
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
