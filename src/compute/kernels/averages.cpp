#include "compute/kernels/averages.hpp"

#include <cmath>

#include "compute/kernels/window_sum.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
  if (n == 0 || n > len) return out;
  const std::size_t p = leading_nan(x);
  if (len - p < n) return out;
  const double nd = static_cast<double>(n);
  const std::size_t first = p + n - 1;  // the first output
  double sum = window_total(x.data() + p, n);
  out[first] = sum / nd;
  // Blocks of n bars: the running update up to the next anchor, where the
  // sum is taken afresh from the window.
  bool finite = true;
  for (std::size_t anchor = first + n;; anchor += n) {
    const std::size_t end = std::min(anchor, len);
    for (std::size_t i = anchor - n + 1; i < end; ++i) {
      sum += x[i];
      sum -= x[i - n];
      out[i] = sum / nd;
    }
    finite = finite && std::isfinite(sum);
    if (anchor >= len) break;
    sum = window_total(x.data() + anchor + 1 - n, n);
    out[anchor] = sum / nd;
  }
  if (finite) return out;
  // A NaN or an infinity entered the sum: redo with the values that are not
  // finite counted apart, so windows recover once they have left, anchored
  // at the same bars.
  std::fill(out.begin(), out.end(), kNaN);
  RunningSum w;
  Anchor anchor{n};
  for (std::size_t i = 0; i < len; ++i) {
    w.add(x[i]);
    if (i >= n) w.remove(x[i - n]);
    if (i > first && anchor.next()) w.reanchor(x.data() + i + 1 - n, n);
    if (i + 1 >= n) out[i] = w.mean(nd);
  }
  return out;
}

TARVO_CLONES
std::vector<double> sma_seeded(std::span<const double> x, std::size_t n, StepRule rule) {
  std::vector<double> out(x.size(), kNaN);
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
