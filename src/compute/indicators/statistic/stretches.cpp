#include "compute/indicators/statistic/stretches.hpp"

#include <cmath>
#include <limits>

#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::statistic {

// Both tests count the length of the current stretch instead of looking back
// over the window: the same answer in one pass.
std::vector<std::uint8_t> repeat(std::span<const std::uint8_t> flags, std::size_t n) {
  std::vector<std::uint8_t> out(flags.size(), 0);
  if (n == 0 || n > flags.size()) return out;
  std::size_t stretch = 0;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    stretch = flags[i] ? stretch + 1 : 0;
    out[i] = stretch >= n;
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
  std::size_t stretch = 0;  // steps in a row that move the right way, ending at i
  for (std::size_t i = 0; i < x.size(); ++i) {
    stretch = i > 0 && up(x[i - 1], x[i]) ? stretch + 1 : 0;
    if (i >= n) out[i] = stretch >= n && up(before, x[i - n]);
  }
  return out;
}

}  // namespace tarvo::indicators::statistic
