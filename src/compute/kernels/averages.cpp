#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) {
  std::vector<double> out = nan_vector(x.size());
  double* o = out.data();
  sma_walk(
      x.size(), n, [x](std::size_t i) { return x[i]; }, [o](std::size_t i, double m) { o[i] = m; });
  return out;
}

namespace {

// The steps of a seeded average over m bars from its value f; each bar's
// value into o. The value after the last.
[[gnu::noinline]] TARVO_CLONES double ema_steps(double f, const double* x, double* o, std::size_t m, double a) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = std::fma(x[k] - f, a, f);
  return f;
}
[[gnu::noinline]] TARVO_CLONES double wilder_steps(double f, const double* x, double* o, std::size_t m, double a,
                                                   double b) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = std::fma(f, a, b * x[k]);
  return f;
}

}  // namespace

TARVO_CLONES
std::vector<double> sma_seeded(std::span<const double> x, std::size_t n, StepRule rule) {
  const auto seed = seed_of(x, n);
  if (!seed) return nan_vector(x.size());
  // seeded_walk's steps, written block by block.
  const std::size_t at = seed->at;
  const double* v = x.data();
  double f = seed->mean;
  return by_blocks(x.size(), at, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == at) o[k++] = f;
    f = rule.form == StepRule::Form::Ema ? ema_steps(f, v + i + k, o + k, m - k, rule.a)
                                         : wilder_steps(f, v + i + k, o + k, m - k, rule.a, rule.b);
  });
}

TARVO_CLONES
std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> x, std::size_t n) {
  if (n == 0) return std::nullopt;
  EmaCascade<3> c(n);
  std::size_t i = c.seed(x);
  if (i == x.size()) return std::nullopt;
  EmaChain<3> chain{c.values(), ema_alpha(n)};
  for (++i; i < x.size(); ++i) chain.push(x[i]);
  return chain.e;
}

}  // namespace tarvo::kernels
