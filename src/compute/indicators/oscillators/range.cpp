// Range oscillators: centre of gravity, highest value, rank correlation
// index, pivots and the midpoint family.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

// A NaN that enters a running sum never leaves it, so cog and hhv scan the whole series first and
// pick their path by the result.
bool any_nan(std::span<const double> x) {
  return std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

// Yields -s / t per full window, where s weights the newest value by 1 and the oldest by n, and t
// is the plain sum. Values 1, 2, 3 give s = 3 + 4 + 3 = 10, t = 6 and -1.667. Rows before the
// first full window stay NaN.
std::vector<double> cog(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
  if (n == 0 || n > len) return out;
  const double nd = static_cast<double>(n);
  // A window summing to zero has no centre, so it gives NaN instead of a division by zero.
  auto put = [&](std::size_t i, double s, double t) { out[i] = t == 0.0 ? kNaN : -s / t; };
  // The window ending at i summed from its newest value to its oldest.
  auto direct = [&](std::size_t i, double& s, double& t) {
    s = 0.0;
    t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = x[i - k];
      s += static_cast<double>(k + 1) * v;
      t += v;
    }
  };
  double s = 0.0, t = 0.0;
  // Summing each window afresh confines a NaN to the windows that hold it, at a cost of n steps a
  // row.
  if (any_nan(x)) {
    for (std::size_t i = n - 1; i < len; ++i) {
      direct(i, s, t);
      put(i, s, t);
    }
    return out;
  }
  direct(n - 1, s, t);
  put(n - 1, s, t);
  for (std::size_t i = n; i < len; ++i) {
    const double in = x[i], gone = x[i - n];
    // Adding t raises every old weight by one, which leaves the departing value at n + 1 to be
    // taken out. From 1, 2, 3 to 2, 3, 4: 4 + (6 + 10 - 4 * 1) = 16. This needs the old t, so s is
    // updated first.
    s = in + ((t + s) - (nd + 1.0) * gone);
    t = (t - gone) + in;
    put(i, s, t);
  }
  return out;
}

std::vector<double> hhv(std::span<const double> x, std::size_t n) {
  if (n != 10 || x.size() < 10 || any_nan(x)) return kernels::rolling_max(x, n);
  // The common window of 10 by a direct scan: same values.
  std::vector<double> out(x.size(), kNaN);
  kernels::WindowExtreme<true> hi;
  for (std::size_t i = 9; i < x.size(); ++i) {
    hi.advance(x, i - 9, i, true);
    out[i] = hi.value;
  }
  return out;
}

// Correlates each value's position in the window with its rank by size, scaled to 100. The
// position ranks are always 1 to n, so their mean c and squared spread stt are computed once; n =
// 3 gives 2 and 2.
std::vector<double> rci(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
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
    // NaN would break the strict ordering std::sort requires. The count is already updated here,
    // so skipping a row keeps it right.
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
      // Equal values share the mean of the ranks they span: 5, 5, 9 rank 1.5, 1.5, 3, which leads
      // to 86.6.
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
    // A flat window has no rank spread, so its row stays NaN.
    if (prod > 0.0) out[j - 1] = str / std::sqrt(prod) * 100.0;
  }
  return out;
}

// A pivot is written at the row that confirms it, right rows after the extreme itself. With left 2
// and right 1, the highs 1, 2, 5, 3 put 5 at row 3.
std::vector<double> pivot(std::span<const double> x, std::size_t left, std::size_t right, bool is_high) {
  const std::size_t len = x.size();
  std::vector<double> out(len, kNaN);
  if (left >= len || right >= len || left + right >= len) return out;
  if (left == 0 && right == 0) {
    std::copy(x.begin(), x.end(), out.begin());
    return out;
  }
  // The comparison is strict, so an equal neighbour rejects the pivot, and so does a NaN one.
  auto clear = [is_high](double v, double c) { return is_high ? v < c : v > c; };
  for (std::size_t i = left + right; i < len; ++i) {
    const std::size_t at = i - right;
    const double c = x[at];
    if (std::isnan(c)) continue;
    bool ok = true;
    for (std::size_t k = at - left; ok && k <= i; ++k) ok = k == at || clear(x[k], c);
    if (ok) out[i] = c;
  }
  return out;
}

// Averages the highest high and lowest low over the rows both series have; a longer high is padded
// with NaN to its own length.
std::vector<double> donchian(std::span<const double> high, std::span<const double> low, std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  auto out = kernels::rolling_max(high.first(len), n);
  const auto ll = kernels::rolling_min(low.first(len), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = (out[i] + ll[i]) * 0.5;
  out.resize(high.size(), kNaN);
  return out;
}

std::vector<double> midprice(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return donchian(high, low, n);
}

// This is the middle of the window's range, not its mean: 1, 2, 9 gives 5, not 4.
std::vector<double> midpoint(std::span<const double> x, std::size_t n) { return donchian(x, x, n); }

}  // namespace tarvo::indicators::oscillators
