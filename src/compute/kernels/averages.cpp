#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

namespace {

// The first pass of sma_walk between its first output and the end, as a
// state carried from block to block.
struct SmaRun {
  double sum;
  std::size_t anchor;  // the next bar whose sum is taken afresh
  bool finite;         // every sum before an anchor, so far, was finite
  double fresh;        // the next anchor's sum over its window's bars seen so far
};

// sma_walk's first pass over bars i .. i + m - 1 (all after its first
// output); each bar's mean into o. The running update up to each anchor
// holds no test, and forms the next anchor's fresh sum beside it: the bars
// before an anchor are its window but its last, walked in order, so the same
// additions in the same order as at the anchor, on a chain of their own. The
// means are divided out run by run (in_runs).
[[gnu::noinline]] TARVO_CLONES SmaRun sma_steps(SmaRun r, const double* x, std::size_t n, std::size_t i, double* o,
                                                std::size_t m) {
  const double nd = static_cast<double>(n);
  in_runs(
      m,
      [&](std::size_t from, std::size_t len) {
        const std::size_t to = i + from + len;
        for (std::size_t j = i + from; j < to;) {
          if (j == r.anchor) {
            r.finite = r.finite && std::isfinite(r.sum);
            r.sum = r.fresh + x[j];
            r.fresh = 0.0;
            r.anchor += n;
            o[j++ - i] = r.sum;
            continue;
          }
          const std::size_t stop = std::min(r.anchor, to);
          double sum = r.sum, fresh = r.fresh;
          for (; j < stop; ++j) {
            sum += x[j];
            sum -= x[j - n];
            fresh += x[j];
            o[j - i] = sum;
          }
          r.sum = sum;
          r.fresh = fresh;
        }
      },
      [&](std::size_t from, std::size_t len) { divide(o + from, len, nd); });
  return r;
}

}  // namespace

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) { return sma_run(x, n).first; }

TARVO_CLONES
std::pair<std::vector<double>, std::optional<SmaEnd>> sma_run(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  const std::size_t p = leading_nan(x);
  if (n == 0 || n > len || len - p < n) return {nan_vector(len), std::nullopt};
  // sma_walk's first pass, written block by block.
  const std::size_t first = p + n - 1;
  SmaRun r{0.0, first + n, true, 0.0};
  for (std::size_t k = p; k < p + n; ++k) r.sum += x[k];
  std::vector<double> out = by_blocks(len, first, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first) o[k++] = r.sum / static_cast<double>(n);
    r = sma_steps(r, x.data(), n, i + k, o + k, m - k);
  });
  if (r.finite && std::isfinite(r.sum)) return {std::move(out), SmaEnd{r.sum, (len - 1 - first) % n}};
  // A value that is not finite entered a sum: the walk with its second pass.
  double* o = out.data();
  sma_walk(
      len, n, [x](std::size_t i) { return x[i]; }, [o](std::size_t i, double m) { o[i] = m; });
  return {std::move(out), std::nullopt};
}

namespace {

// The steps of a seeded average over m bars from its value f; each bar's
// value into o. The value after the last.
[[gnu::noinline]] TARVO_CLONES double ema_steps(double f, const double* x, double* o, std::size_t m, double a) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = ema_step(f, x[k], a);
  return f;
}
[[gnu::noinline]] TARVO_CLONES double wilder_steps(double f, const double* x, double* o, std::size_t m, double a,
                                                   double b) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = wilder_step(f, x[k], a, b);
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
std::optional<SmaEnd> sma_end(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size(), p = leading_nan(x);
  if (n == 0 || len - p < n) return std::nullopt;
  bool finite = true;
  for (std::size_t i = p; i < len; ++i) finite = finite && std::isfinite(x[i]);
  if (!finite) return std::nullopt;
  const std::size_t first = p + n - 1, anchor = first + (len - 1 - first) / n * n;
  double sum = 0.0;
  for (std::size_t k = anchor + 1 - n; k <= anchor; ++k) sum += x[k];
  for (std::size_t i = anchor + 1; i < len; ++i) {
    sum += x[i];
    sum -= x[i - n];
  }
  return SmaEnd{sum, (len - 1 - first) % n};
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
