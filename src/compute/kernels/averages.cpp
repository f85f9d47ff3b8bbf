#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/window_sum.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) {
  std::vector<double> out = nan_vector(x.size());
  double* o = out.data();
  sma_walk(
      x.size(), n, [x](std::size_t i) { return x[i]; }, [o](std::size_t i, double m) { o[i] = m; });
  return out;
}

TARVO_CLONES
std::vector<double> sma_seeded(std::span<const double> x, std::size_t n, StepRule rule) {
  std::vector<double> out = nan_vector(x.size());
  double* o = out.data();
  seeded_walk(x, n, rule, [o](std::size_t i, double f) { o[i] = f; });
  return out;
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
