#include "core/stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo::core::stats {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T, class F>
std::vector<T> running(std::span<const T> v, T start, F f) {
  std::vector<T> out(v.size());
  T acc = start;
  for (size_t i = 0; i < v.size(); ++i) out[i] = acc = f(acc, v[i]);
  return out;
}

struct Means {
  double mx, my;
};

Means pair_means(const std::vector<std::pair<double, double>>& p) {
  double sx = 0.0, sy = 0.0;
  for (auto [x, y] : p) {
    sx += x;
    sy += y;
  }
  double n = static_cast<double>(p.size());
  return {sx / n, sy / n};
}

// Sums over d = x - mean of d*d and of higher(d), each in row order.
template <class F>
std::pair<double, double> central_sums(const std::vector<double>& v, F higher) {
  double s = 0.0;
  for (double x : v) s += x;
  double m = s / static_cast<double>(v.size());
  double s2 = 0.0, sh = 0.0;
  for (double x : v) {
    double d = x - m;
    s2 += d * d;
    sh += higher(d);
  }
  return {s2, sh};
}

}  // namespace

std::vector<double> non_nan(std::span<const double> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values)
    if (!std::isnan(v)) out.push_back(v);
  return out;
}

std::vector<std::pair<double, double>> pairs(std::span<const double> x, std::span<const double> y) {
  size_t n = std::min(x.size(), y.size());
  std::vector<std::pair<double, double>> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(x[i]) && !std::isnan(y[i])) out.emplace_back(x[i], y[i]);
  return out;
}

double cov(std::span<const double> x, std::span<const double> y) {
  auto p = pairs(x, y);
  if (p.size() < 2) return kNaN;
  auto [mx, my] = pair_means(p);
  double s = 0.0;
  for (auto [a, b] : p) s += (a - mx) * (b - my);
  return s / (static_cast<double>(p.size()) - 1.0);
}

double corr(std::span<const double> x, std::span<const double> y) {
  auto p = pairs(x, y);
  if (p.size() < 2) return kNaN;
  auto [mx, my] = pair_means(p);
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (auto [a, b] : p) {
    double dx = a - mx, dy = b - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx == 0.0 || syy == 0.0) return kNaN;
  double r = sxy / std::sqrt(syy * sxx);
  if (r < -1.0) return -1.0;
  if (r > 1.0) return 1.0;
  return r;
}

double skew(std::span<const double> values) {
  auto v = non_nan(values);
  if (v.size() < 3) return kNaN;
  auto [s2, s3] = central_sums(v, [](double d) { return d * (d * d); });
  if (s2 == 0.0) return 0.0;
  double n = static_cast<double>(v.size());
  return (std::sqrt(n - 1.0) * n / (n - 2.0)) * (s3 / std::pow(s2, 1.5));
}

double kurt(std::span<const double> values) {
  auto v = non_nan(values);
  if (v.size() < 4) return kNaN;
  auto [s2, s4] = central_sums(v, [](double d) { return (d * d) * (d * d); });
  if (s2 == 0.0) return 0.0;
  double n = static_cast<double>(v.size());
  return ((n - 1.0) * ((n + 1.0) * n) * s4) / (s2 * ((n - 2.0) * (n - 3.0) * s2)) +
         ((n - 1.0) * (n - 1.0) * (-3.0)) / ((n - 2.0) * (n - 3.0));
}

std::vector<int64_t> cumsum(std::span<const int64_t> v) { return running(v, int64_t{0}, wrapping_add<int64_t>); }
std::vector<int32_t> cumsum(std::span<const int32_t> v) { return running(v, int32_t{0}, wrapping_add<int32_t>); }
std::vector<int64_t> cumprod(std::span<const int64_t> v) { return running(v, int64_t{1}, wrapping_mul<int64_t>); }
std::vector<int32_t> cumprod(std::span<const int32_t> v) { return running(v, int32_t{1}, wrapping_mul<int32_t>); }

}  // namespace tarvo::core::stats

namespace tarvo::core::column {
namespace {

template <class T>
std::vector<T> cum_values(std::span<const T> values, const Validity& validity,
                          std::vector<T> (*whole)(std::span<const T>), T (*combine)(T, T)) {
  if (!validity.present()) return whole(values);
  std::vector<T> out(values.size(), T{0});
  T acc{0};
  bool seen = false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!validity.is_valid(i)) continue;
    acc = seen ? combine(acc, values[i]) : values[i];
    seen = true;
    out[i] = acc;
  }
  return out;
}

}  // namespace

Column cum(std::span<const int64_t> values, const Validity& validity,
           std::vector<int64_t> (*whole)(std::span<const int64_t>), int64_t (*combine)(int64_t, int64_t)) {
  return Column::i64_with(cum_values(values, validity, whole, combine), validity);
}

Column cum(std::span<const int32_t> values, const Validity& validity,
           std::vector<int32_t> (*whole)(std::span<const int32_t>), int32_t (*combine)(int32_t, int32_t)) {
  return Column::i32_with(cum_values(values, validity, whole, combine), validity);
}

}  // namespace tarvo::core::column
