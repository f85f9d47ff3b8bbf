#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

std::vector<double> sma(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
  if (n == 0 || n > len) return out;
  const std::size_t p = leading_nan(x);
  if (len - p < n) return out;
  const double nd = static_cast<double>(n);
  double sum = 0.0;
  for (std::size_t i = p; i < p + n; ++i) sum += x[i];
  out[p + n - 1] = sum / nd;
  for (std::size_t i = p + n; i < len; ++i) {
    sum += x[i];
    sum -= x[i - n];
    out[i] = sum / nd;
  }
  if (std::isfinite(sum)) return out;
  // A NaN or an infinity entered the sum: redo with the values that are not
  // finite counted apart, so windows recover once they have left.
  std::fill(out.begin(), out.end(), kNaN);
  WindowSum w;
  for (std::size_t i = 0; i < len; ++i) {
    w.add(x[i]);
    if (i >= n) w.remove(x[i - n]);
    if (i + 1 >= n) out[i] = w.mean(nd);
  }
  return out;
}

std::vector<double> sma_seeded(std::span<const double> x, std::size_t n, StepRule rule) {
  std::vector<double> out(x.size(), kNaN);
  double* o = out.data();
  seeded_walk(x, n, rule, [o](std::size_t i, double f) { o[i] = f; });
  return out;
}

std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> x, std::size_t n) {
  if (n == 0) return std::nullopt;
  EmaCascade<3> c(n);
  for (double v : x) c.push(v);
  if (!c.seeded()) return std::nullopt;
  return c.values();
}

}  // namespace tarvo::kernels
