// Connors RSI.
#include <cmath>
#include <cstring>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;
using kernels::percent_change;

// How many of x[0..n) are strictly below c (a NaN never is), two lanes at a
// time: a true lane of a vector comparison is -1.
std::size_t count_below(const double* x, std::size_t n, double c) {
  using V2 = double __attribute__((vector_size(16)));
  using L2 = long long __attribute__((vector_size(16)));
  const V2 cc = {c, c};
  L2 a = {0, 0}, b = {0, 0};
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    V2 u, v;
    std::memcpy(&u, x + j, sizeof u);
    std::memcpy(&v, x + j + 2, sizeof v);
    a -= u < cc;
    b -= v < cc;
  }
  a += b;
  auto count = static_cast<std::size_t>(a[0] + a[1]);
  for (; j < n; ++j) count += x[j] < c;
  return count;
}

}  // namespace

TARVO_CLONES
std::vector<double> crsi(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period) {
  const std::size_t len = values.size();
  std::vector<double> streak(len, 0.0);
  for (std::size_t i = 1; i < len; ++i) {
    const double s = streak[i - 1];
    if (values[i] > values[i - 1]) streak[i] = s > 0.0 ? s + 1.0 : 1.0;
    else if (values[i] < values[i - 1]) streak[i] = s < 0.0 ? s - 1.0 : -1.0;
  }
  auto out = rsi(values, rsi_period);
  const auto r2 = rsi(streak, streak_period);
  const auto ch = percent_change(values, 1);
  const std::size_t k = rank_period;
  const double kd = static_cast<double>(k);
  for (std::size_t i = 0; i < len; ++i) {
    const double c = ch[i];
    double rank = kNaN;
    if (i > k) rank = std::isnan(c) ? 0.0 : (static_cast<double>(count_below(ch.data() + (i - k), k, c)) / kd) * 100.0;
    out[i] = ((out[i] + r2[i]) + rank) / 3.0;
  }
  return out;
}

}  // namespace tarvo::indicators::oscillators
