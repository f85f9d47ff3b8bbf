#include "compute/indicators/bands/bands.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::kNaN;

// mean + sign * (k * sd), rounded step by step.
std::vector<double> boll(std::span<const double> values, std::size_t n, double k, double sign) {
  std::vector<double> out = kernels::nan_vector(values.size());
  double* o = out.data();
  kernels::mean_std_walk(values, n, [o, k, sign](std::size_t i, double mean, double sd) {
    const double w = k * sd;
    o[i] = sign > 0 ? mean + w : mean - w;
  });
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> boll_upper(std::span<const double> values, std::size_t n, double k) {
  return boll(values, n, k, 1.0);
}

TARVO_CLONES
std::vector<double> boll_lower(std::span<const double> values, std::size_t n, double k) {
  return boll(values, n, k, -1.0);
}

TARVO_CLONES
std::vector<double> accbands_middle(std::span<const double> values, std::size_t n) {
  return kernels::sma(values, n);
}

TARVO_CLONES
std::vector<double> bbw(std::span<const double> values, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(values.size());
  double* o = out.data();
  kernels::mean_std_walk(values, n, [o](std::size_t i, double mean, double sd) { o[i] = (sd * 4.0) / mean; });
  return out;
}

TARVO_CLONES
std::vector<double> accbands_raw(std::span<const double> high, std::span<const double> low, bool upper) {
  std::vector<double> out = kernels::nan_vector(high.size());
  const std::size_t len = std::min(high.size(), low.size());
  for (std::size_t i = 0; i < len; ++i) {
    const double h = high[i], l = low[i];
    if (std::isnan(h) || std::isnan(l)) continue;
    const double s = h + l;
    if (std::fabs(s) < 1e-14) {
      out[i] = upper ? h : l;
      continue;
    }
    const double q = ((h - l) * 4.0) / s;
    out[i] = upper ? h * (q + 1.0) : l * (1.0 - q);
  }
  return out;
}

TARVO_CLONES
std::vector<double> accbands_upper(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return kernels::sma(accbands_raw(high, low, true), n);
}

TARVO_CLONES
std::vector<double> accbands_lower(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return kernels::sma(accbands_raw(high, low, false), n);
}

TARVO_CLONES
std::vector<double> donchian(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return statistic::midprice(high, low, n);
}

}  // namespace tarvo::indicators::bands
