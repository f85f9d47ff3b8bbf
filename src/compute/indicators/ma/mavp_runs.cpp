#include "compute/indicators/ma/mavp_runs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "compute/indicators/ma/typed.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::ma {
namespace {

// A row's period as mavp reads it: truncated towards zero, NaN as 0, values
// beyond the signed range as its bounds, then clamped into [lo, hi].
std::size_t period_of(double p, std::size_t lo, std::size_t hi) {
  std::int64_t v = 0;
  if (std::isnan(p)) v = 0;
  else if (p >= 9223372036854775808.0) v = std::numeric_limits<std::int64_t>::max();
  else if (p < -9223372036854775808.0) v = std::numeric_limits<std::int64_t>::min();
  else v = static_cast<std::int64_t>(p);
  if (v < 0 || static_cast<std::uint64_t>(v) < lo) return lo;
  return static_cast<std::uint64_t>(v) > hi ? hi : static_cast<std::size_t>(v);
}

constexpr std::size_t kGroup = 32;

// The line of each type from its stages, in the order its own kernel forms
// it; T3 with the volume factor the typed average gives it (0.7).
struct Mix {
  std::uint64_t type;
  double c4 = 0, c3 = 0, c2 = 0, c1 = 0;
  explicit Mix(std::uint64_t t) : type(t) {
    const double v = 0.7, w = v * v, u = -(v * w);
    c4 = 3.0 * w + ((3.0 * v + 1.0) - u);
    c3 = -6.0 * w - 3.0 * (v - u);
    c2 = 3.0 * (w - u);
    c1 = u;
  }
  template <std::size_t K>
  double operator()(const double (&e)[K][kGroup], std::size_t j) const {
    if constexpr (K == 2) return 2.0 * e[0][j] - e[1][j];
    else if constexpr (K == 3) return (3.0 * e[0][j] - 3.0 * e[1][j]) + e[2][j];
    else return c4 * e[2][j] + (c3 * e[3][j] + (c2 * e[4][j] + c1 * e[5][j]));
  }
};

// Every period's K stages, each seeded over the values from its own row
// lb - lookback(p) as its batch seeds them; none unless each is seeded on
// row lb and holds no NaN.
template <std::size_t K>
std::optional<std::vector<std::array<double, K>>> seeded(std::span<const double> x, std::size_t lo, std::size_t hi,
                                                         std::uint64_t matype, std::uint64_t lb) {
  std::vector<std::array<double, K>> out;
  out.reserve(hi - lo + 1);
  for (std::size_t p = lo; p <= hi; ++p) {
    const auto from = static_cast<std::size_t>(lb - type_lookback(p, matype));
    kernels::EmaCascade<K> c(p);
    const std::size_t at = c.seed(x.subspan(from, static_cast<std::size_t>(lb) + 1 - from));
    if (from + at != lb || c.poisoned()) return std::nullopt;
    out.push_back(c.values());
  }
  return out;
}

template <std::size_t K>
std::optional<kernels::BatchState> cascade_run(std::span<const double> x, std::span<const double> periods,
                                               std::size_t lo, std::size_t hi, std::uint64_t matype) {
  const std::size_t len = x.size();
  const std::uint64_t lb = type_lookback(hi, matype);
  if (lb >= len) return std::nullopt;
  auto stages = seeded<K>(x, lo, hi, matype, lb);
  if (!stages) return std::nullopt;
  const Mix mix(matype);
  const std::size_t span = hi - lo + 1, first = static_cast<std::size_t>(lb);
  std::vector<double> out = kernels::nan_vector(len);
  std::vector<std::uint32_t> lane(len - first);
  for (std::size_t i = first; i < len; ++i)
    lane[i - first] = static_cast<std::uint32_t>(period_of(i < periods.size() ? periods[i] : kernels::kNaN, lo, hi) - lo);
  double* o = out.data();
  for (std::size_t g = 0; g < span; g += kGroup) {
    const std::size_t m = std::min(kGroup, span - g);
    // A full group of lanes; the ones past the last period step on nothing.
    alignas(64) double e[K][kGroup] = {}, a[kGroup] = {};
    for (std::size_t j = 0; j < m; ++j) {
      a[j] = kernels::ema_alpha(lo + g + j);
      for (std::size_t k = 0; k < K; ++k) e[k][j] = (*stages)[g + j][k];
    }
    auto pick = [&](std::size_t i) {
      const std::size_t j = lane[i - first] - g;  // wraps past the group's end when below it
      if (j < m) o[i] = mix(e, j);
    };
    pick(first);
    for (std::size_t i = first + 1; i < len; ++i) {
      const double v = x[i];
      for (std::size_t j = 0; j < kGroup; ++j) e[0][j] = std::fma(v - e[0][j], a[j], e[0][j]);
      for (std::size_t k = 1; k < K; ++k)
        for (std::size_t j = 0; j < kGroup; ++j) e[k][j] = std::fma(e[k - 1][j] - e[k][j], a[j], e[k][j]);
      pick(i);
    }
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t k = 0; k < K; ++k) (*stages)[g + j][k] = e[k][j];
  }
  // The type, each period's stages, and no kept inputs.
  kernels::ResumeState st{static_cast<double>(matype)};
  st.reserve(1 + span * K);
  for (const auto& s : *stages) st.insert(st.end(), s.begin(), s.end());
  return kernels::BatchState{std::move(out), std::move(st)};
}

}  // namespace

TARVO_CLONES
std::optional<kernels::BatchState> mavp_cascade_run(std::span<const double> values, std::span<const double> periods,
                                                    std::size_t min_period, std::size_t max_period,
                                                    std::uint64_t matype) {
  if (min_period == 0 || min_period > max_period) return std::nullopt;
  switch (matype) {
    case 3: return cascade_run<2>(values, periods, min_period, max_period, matype);
    case 4: return cascade_run<3>(values, periods, min_period, max_period, matype);
    case 8: return cascade_run<6>(values, periods, min_period, max_period, matype);
    default: return std::nullopt;
  }
}

}  // namespace tarvo::indicators::ma
