#pragma once
// Shared rolling-window kernels: extremes and the mean with the population
// standard deviation.
#include <algorithm>
#include <cmath>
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

// The highest value of `up` and the lowest of `down` over each n-bar window,
// in one pass by the block method, handed to emit(p, highest, lowest) for
// every bar p >= n - 1: the values rolling_max and rolling_min give. Only for
// series without NaN (the block method's case): false, and nothing emitted,
// when either holds one or n is 0 or beyond the shorter length.
template <class Emit>
bool rolling_max_min(std::span<const double> up, std::span<const double> down, std::size_t n, Emit&& emit) {
  const std::size_t len = std::min(up.size(), down.size());
  if (n == 0 || n > len) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (std::isnan(up[i]) || std::isnan(down[i])) return false;
  // Suffix extremes of the block before and of the current block; prefix
  // extremes run along the current one. A tie keeps the value held, as the
  // single-series block method does.
  auto hi = [](double held, double v) { return v > held ? v : held; };
  auto lo = [](double held, double v) { return v < held ? v : held; };
  std::vector<double> before(2 * n), current(2 * n);  // [maxima..., minima...]
  auto suffixes = [&](std::size_t b, std::vector<double>& h) {
    const std::size_t e = std::min(len, b + n);
    double m = -INFINITY, k = INFINITY;
    for (std::size_t j = e; j-- > b;) {
      h[j - b] = m = hi(m, up[j]);
      h[n + j - b] = k = lo(k, down[j]);
    }
  };
  suffixes(0, current);
  double gm = -INFINITY, gk = INFINITY;
  for (std::size_t p = 0; p < n; ++p) gm = hi(gm, up[p]), gk = lo(gk, down[p]);
  emit(n - 1, hi(current[0], gm), lo(current[n], gk));
  for (std::size_t b = n; b < len; b += n) {
    std::swap(before, current);
    suffixes(b, current);
    const std::size_t last = b + n - 1;  // its window is this block alone
    const std::size_t e = std::min(len, last);
    const double* h = before.data();
    gm = -INFINITY;
    gk = INFINITY;
    for (std::size_t p = b; p < e; ++p) {
      gm = hi(gm, up[p]);
      gk = lo(gk, down[p]);
      emit(p, hi(h[p + 1 - b], gm), lo(h[n + p + 1 - b], gk));
    }
    if (last < len) emit(last, hi(current[0], hi(gm, up[last])), lo(current[n], lo(gk, down[last])));
  }
  return true;
}

}  // namespace tarvo::kernels
