#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) { return sma_run(x, n).first; }

TARVO_CLONES
std::pair<std::vector<double>, std::optional<SmaEnd>> sma_run(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out = nan_vector(len);
  if (n == 0) return {std::move(out), std::nullopt};
  // The driver's pass of the walk without its counts, ending on its sum;
  // where a value that is not finite entered it, the counted walk's.
  walk::Driven<SmaWalkOf<Values, false>> d{{Values{x}, len, n, n}};
  const std::size_t first = d.w.first();
  std::optional<SmaEnd> end;
  walk::walk_rows(std::move(d), len, out.data(), walk::as_is, [&end](const auto& e) {
    if (e.w.clean()) end = SmaEnd{e.w.w.sum, e.steps};
  });
  if (first >= len) return {std::move(out), std::nullopt};
  if (!end) walk::rewalk(SmaWalkOf<Values, true>{Values{x}, len, n, n}, out.data());
  return {std::move(out), end};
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
SmaWalk sma_walk_end(std::span<const double> x, std::size_t n) {
  if (n == 0) return SmaWalk{n};
  return SmaWalk::end(x.size(), n, [x](std::size_t k) { return x[k]; });
}

TARVO_CLONES
std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> x, std::size_t n) {
  if (n == 0) return std::nullopt;
  EmaCascade<3> c(n);
  std::size_t i = c.seed(x);
  if (i == x.size()) return c.poisoned() ? std::optional(EmaCascade<3>::nan_values()) : std::nullopt;
  EmaChain<3> chain{c.values(), ema_alpha(n)};
  for (++i; i < x.size(); ++i) chain.push(x[i]);
  return chain.e;
}

}  // namespace tarvo::kernels
