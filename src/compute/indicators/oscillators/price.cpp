// Price oscillators over a window: centre of gravity, rank correlation index
// and the detrended price oscillator.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "compute/indicators/oscillators/dpo_walk.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

}  // namespace

TARVO_CLONES
std::vector<double> cog(std::span<const double> x, std::size_t n) {
  return kernels::walk::batch_while_clean(CogWalkOf<false>{x, n}, CogWalk{x, n}, x.size());
}

TARVO_CLONES
std::vector<double> rci(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (n < 2 || n > len) return out;
  const double c = (static_cast<double>(n) + 1.0) / 2.0;
  double stt = 0.0;
  for (std::size_t k = 1; k <= n; ++k) {
    const double d = static_cast<double>(k) - c;
    stt += d * d;
  }
  std::vector<std::size_t> order(n);
  std::vector<double> rank(n);
  std::size_t nan_in = 0;  // NaN values in the window ending at j - 1
  for (std::size_t i = 0; i + 1 < n; ++i) nan_in += std::isnan(x[i]);
  for (std::size_t j = n; j <= len; ++j) {
    nan_in += std::isnan(x[j - 1]);
    if (j > n) nan_in -= std::isnan(x[j - n - 1]);
    if (nan_in != 0) continue;
    const double* w = x.data() + (j - n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ascending by value, ties in position order: a stable order without the
    // allocation of a stable sort.
    std::sort(order.begin(), order.end(),
              [w](std::size_t a, std::size_t b) { return w[a] < w[b] || (w[a] == w[b] && a < b); });
    for (std::size_t v = 0; v < n;) {
      std::size_t l = v + 1;
      while (l < n && w[order[l]] == w[order[v]]) ++l;
      const double r = static_cast<double>(v + 1 + l) / 2.0;
      for (std::size_t q = v; q < l; ++q) rank[order[q]] = r;
      v = l;
    }
    double str = 0.0, srr = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double dt = static_cast<double>(k + 1) - c, dr = rank[k] - c;
      str += dt * dr;
      srr += dr * dr;
    }
    const double prod = stt * srr;
    if (prod > 0.0) out[j - 1] = str / std::sqrt(prod) * 100.0;
  }
  return out;
}

TARVO_CLONES
std::vector<double> dpo(std::span<const double> values, std::size_t n) {
  auto out = kernels::sma(values, n);
  const std::size_t k = n / 2;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i > k ? DpoWalk::mix(values[i - k - 1], out[i]) : kNaN;
  return out;
}

// The batch line, and the state its walk settles to (the same bits as its
// walk's run, without stepping every row).
TARVO_CLONES
kernels::BatchState dpo_run(std::span<const double> values, std::size_t n) {
  return {dpo(values, n), kernels::walk::final_state(dpo_walk(values, n))};
}

}  // namespace tarvo::indicators::oscillators
