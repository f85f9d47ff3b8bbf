#include "compute/indicators/statistic/runs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::tools {

std::vector<std::uint8_t> style(bool bearish, std::span<const double> open, std::span<const double> close) {
  std::vector<std::uint8_t> out(std::min(open.size(), close.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = bearish ? close[i] < open[i] : close[i] > open[i];
  return out;
}

std::vector<double> change(std::span<const double> x, std::size_t n) {
  std::vector<double> out(x.size(), kernels::kNaN);
  if (n == 0 || n > x.size()) return out;
  for (std::size_t i = n - 1; i < x.size(); ++i) {
    const double base = x[i + 1 - n];
    if (std::fabs(base) > 1e-10) out[i] = x[i] / base - 1.0;
  }
  return out;
}

// Both run tests count the length of the current run instead of looking
// back over the window: the same answer in one pass.
std::vector<std::uint8_t> repeat(std::span<const std::uint8_t> flags, std::size_t n) {
  std::vector<std::uint8_t> out(flags.size(), 0);
  if (n == 0 || n > flags.size()) return out;
  std::size_t run = 0;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    run = flags[i] ? run + 1 : 0;
    out[i] = run >= n;
  }
  return out;
}

std::vector<std::uint8_t> increase(std::span<const double> x, std::size_t n, std::int64_t direction) {
  std::vector<std::uint8_t> out(x.size(), 0);
  if (n >= x.size()) return out;
  const double d = static_cast<double>(direction);
  // The first value of a window is compared with -inf (rising) or +inf.
  const double before = d > 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  auto up = [d](double prev, double v) { return (v - prev) * d > 0.0; };
  std::size_t run = 0;  // steps in a row that move the right way, ending at i
  for (std::size_t i = 0; i < x.size(); ++i) {
    run = i > 0 && up(x[i - 1], x[i]) ? run + 1 : 0;
    if (i >= n) out[i] = run >= n && up(before, x[i - n]);
  }
  return out;
}

}  // namespace tarvo::indicators::tools
