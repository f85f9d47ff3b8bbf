#include "compute/indicators/ma/typed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::ma {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// (n - 1) * k without wrapping, n - 1 taken as 0 for n 0.
std::uint64_t scaled(std::uint64_t n, std::uint64_t k) {
  const std::uint64_t m = n == 0 ? 0 : n - 1;
  return m > kMax / k ? kMax : m * k;
}

// A period value as an integer: truncated towards zero, NaN as 0, values
// beyond the signed range as its bounds; then clamped into [lo, hi].
std::size_t clamp_period(double p, std::size_t lo, std::size_t hi) {
  std::int64_t v = 0;
  if (std::isnan(p)) v = 0;
  else if (p >= 9223372036854775808.0) v = std::numeric_limits<std::int64_t>::max();
  else if (p < -9223372036854775808.0) v = std::numeric_limits<std::int64_t>::min();
  else v = static_cast<std::int64_t>(p);
  if (v < 0 || static_cast<std::uint64_t>(v) < lo) return lo;
  return static_cast<std::uint64_t>(v) > hi ? hi : static_cast<std::size_t>(v);
}

}  // namespace

TARVO_CLONES
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype) {
  switch (matype) {
    case 1: return kernels::sma_seeded(values, n, kernels::StepRule::ema(2.0 / (static_cast<double>(n) + 1.0)));
    case 2: return wma(values, n);
    case 3: return dema(values, n);
    case 4: return tema(values, n);
    case 5: return trima(values, n);
    case 6: return kama(values, n);
    case 7: return cycle::mama_line(values, false, 0.5, 0.05);
    case 8: return t3(values, n, 0.7);
    default: return kernels::sma(values, n);
  }
}

std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype) {
  switch (matype) {
    case 3: return scaled(n, 2);
    case 4: return scaled(n, 3);
    case 6: return n;
    case 7: return 32;
    case 8: return scaled(n, 6);
    default: return scaled(n, 1);
  }
}

TARVO_CLONES
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype) {
  const std::size_t rows = values.size();
  std::vector<double> out = kernels::nan_vector(rows);
  const std::uint64_t lb = type_lookback(max_period, matype);
  if (lb >= rows || min_period > max_period) return out;
  // Rows from lb on, grouped by their period (a counting sort over the
  // periods): each average is computed once and freed before the next.
  const std::size_t span = max_period - min_period + 1;
  const std::size_t first = static_cast<std::size_t>(lb), count = rows - first;
  std::vector<std::size_t> period_of(count), start(span + 1, 0);
  for (std::size_t i = first; i < rows; ++i) {
    const double p = i < periods.size() ? periods[i] : kernels::kNaN;
    period_of[i - first] = clamp_period(p, min_period, max_period);
    ++start[period_of[i - first] - min_period + 1];
  }
  for (std::size_t k = 1; k <= span; ++k) start[k] += start[k - 1];
  std::vector<std::size_t> order(count), next(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < count; ++j) order[next[period_of[j] - min_period]++] = first + j;
  for (std::size_t k = 0; k < span; ++k) {
    if (start[k] == start[k + 1]) continue;
    const std::size_t p = min_period + k;
    // Starting at lb - lookback(p) puts the first value of every period on row lb.
    const std::size_t from = first - static_cast<std::size_t>(type_lookback(p, matype));
    const auto avg = by_type(values.subspan(from), p, matype);
    for (std::size_t j = start[k]; j < start[k + 1]; ++j) out[order[j]] = avg[order[j] - from];
  }
  return out;
}

}  // namespace tarvo::indicators::ma
