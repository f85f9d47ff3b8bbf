#include "compute/indicators/bands/bands.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::kNaN;

// mean + sign * (k * sd), rounded step by step.
std::vector<double> boll(std::span<const double> values, std::size_t n, double k, double sign) {
  auto [mean, sd] = kernels::rolling_mean_std(values, n);
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const double w = k * sd[i];
    mean[i] = sign > 0 ? mean[i] + w : mean[i] - w;
  }
  return std::move(mean);
}

}  // namespace

std::vector<double> boll_upper(std::span<const double> values, std::size_t n, double k) {
  return boll(values, n, k, 1.0);
}

std::vector<double> boll_lower(std::span<const double> values, std::size_t n, double k) {
  return boll(values, n, k, -1.0);
}

std::vector<double> accbands_middle(std::span<const double> values, std::size_t n) {
  return kernels::sma(values, n);
}

std::vector<double> accbands_raw(std::span<const double> high, std::span<const double> low, bool upper) {
  std::vector<double> out(high.size(), kNaN);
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

std::vector<double> accbands_upper(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return kernels::sma(accbands_raw(high, low, true), n);
}

std::vector<double> accbands_lower(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return kernels::sma(accbands_raw(high, low, false), n);
}

std::vector<double> hv(std::span<const double> x, std::size_t n, std::int64_t bar_minutes,
                       std::int64_t days_per_year) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
  if (n <= 1 || n - 1 >= len) return out;
  const double nd = static_cast<double>(n);
  auto ret = [&x](std::size_t i) {
    return i >= 1 && x[i - 1] > 0.0 && x[i] > 0.0 ? std::log(x[i] / x[i - 1]) : kNaN;
  };
  // An infinite return (a price ratio that overflows) is counted apart like
  // NaN, so the windows after it recover instead of turning NaN for good.
  kernels::WindowSum w;
  for (std::size_t i = 0; i < len; ++i) {
    w.add(ret(i));
    if (i >= n) w.remove(ret(i - n));
    if (i + 1 >= n && w.finite()) out[i] = std::sqrt(std::max((w.sq - w.sum * w.sum / nd) / (nd - 1.0), 0.0));
  }
  const double factor =
      std::sqrt(static_cast<double>(days_per_year) * 1440.0 / static_cast<double>(bar_minutes));
  for (double& v : out) v *= factor;
  return out;
}

}  // namespace tarvo::indicators::bands
