#pragma once
// Shared rolling-window kernels: extremes and the mean with the population
// standard deviation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

// Largest (smallest) valid value of the n bars ending at each bar; NaN values
// are ignored, a window of only NaN gives NaN. NaN before bar n - 1.
std::vector<double> rolling_max(std::span<const double> values, std::size_t n);
std::vector<double> rolling_min(std::span<const double> values, std::size_t n);

// Rolling mean and population standard deviation over n bars; NaN for every
// window holding a value that is not finite (the mean is the infinity when
// only one kind of infinity is inside).
std::pair<std::vector<double>, std::vector<double>> rolling_mean_std(std::span<const double> values,
                                                                     std::size_t n);

// The population standard deviation of n values from their sum s and sum
// of squares q.
inline double mean_std_deviation(double s, double q, double nd) {
  const double v = (q - (s * s) / nd) / nd;
  return std::sqrt(v > 0.0 ? v : 0.0);  // maxNum(v, 0): a NaN or negative v gives 0
}

// The walk behind rolling_mean_std: emit(i, mean, deviation) for every bar
// i >= n - 1. When a value that is not finite entered, every such bar is
// emitted again by the pass that counts those apart (a window holding one
// has the deviation NaN), so emit must overwrite.
template <class Emit>
void mean_std_walk(std::span<const double> x, std::size_t n, Emit&& emit) {
  const std::size_t len = x.size();
  if (n == 0 || n > len) return;
  const double nd = static_cast<double>(n);
  auto deviation = [nd](double s, double q) { return mean_std_deviation(s, q, nd); };
  double s = 0.0, q = 0.0;
  // The sums of the window ending at bar e, taken afresh.
  auto fresh = [&](std::size_t e) {
    s = 0.0;
    q = 0.0;
    for (std::size_t i = e + 1 - n; i <= e; ++i) {
      s += x[i];
      q += x[i] * x[i];
    }
    emit(e, s / nd, deviation(s, q));
  };
  fresh(n - 1);
  bool finite = true;
  for (std::size_t anchor = 2 * n - 1;; anchor += n) {
    const std::size_t end = std::min(anchor, len);
    for (std::size_t i = anchor + 1 - n; i < end; ++i) {
      const double v = x[i], u = x[i - n];
      s += v;
      q += v * v;
      s -= u;
      q -= u * u;
      emit(i, s / nd, deviation(s, q));
    }
    finite = finite && std::isfinite(s);
    if (anchor >= len) break;
    fresh(anchor);
  }
  if (finite) return;
  // A value that is not finite entered: count those apart so windows recover
  // once it has left; a window holding one has no deviation.
  WindowSum w;
  Anchor anchor{n};
  for (std::size_t i = 0; i < len; ++i) {
    w.add(x[i]);
    if (i >= n) w.remove(x[i - n]);
    if (i >= n && anchor.next()) w.reanchor(x.data() + i + 1 - n, n);
    if (i + 1 >= n) emit(i, w.mean(nd), w.finite() ? deviation(w.sum, w.sq) : kNaN);
  }
}

// rolling_mean_std bar by bar, as its pass that counts the values that are
// not finite apart (which gives the batch's values whether or not such a
// value occurs): the sums of the window's finite values, the counts of NaN
// and of each infinity in it, and the steps since the sums were last taken
// afresh (at bar 2n - 1 and once per n bars after it). Before bar n - 1 the
// sums hold the values so far. For a line built on the mean and deviation
// that keeps them as its state.
struct MeanStdWalk {
  static constexpr std::size_t kFloats = 6;  // sum, sum of squares, NaN, +inf, -inf counts, steps
  std::size_t n;
  WindowSum w{};
  Anchor anchor{n};

  // Row i of x at position pos of the series (pos >= i: rows before x may
  // have been trimmed); reads x[i - n] from position n on, and the window on
  // the bars where the sums are taken afresh. Values only from position
  // n - 1 on.
  bool push(std::span<const double> x, std::size_t i, std::size_t pos, double& mean, double& deviation) {
    push(pos, [x, i, pos](std::size_t k) { return x[i - (pos - k)]; });
    if (pos + 1 < n) return false;
    const double nd = static_cast<double>(n);
    mean = w.mean(nd);
    deviation = w.finite() ? mean_std_deviation(w.sum, w.sq, nd) : kNaN;
    return true;
  }
  // The sums only, at row g counted from the series' first row, reading
  // at(row) for the rows of g's window.
  template <class At>
  void push(std::size_t g, At&& at) {
    w.add(at(g));
    if (g >= n) w.remove(at(g - n));
    if (g >= n && anchor.next()) {
      w.sum = 0.0;
      w.sq = 0.0;
      for (std::size_t k = g + 1 - n; k <= g; ++k)
        if (const double v = at(k); std::isfinite(v)) {
          w.sum += v;
          w.sq += v * v;
        }
    }
  }
  // The walk after rows 0 .. len - 1, from the last fresh sums on (the
  // first window's sums, added in order, are the same).
  template <class At>
  static MeanStdWalk end(std::size_t len, std::size_t n, At&& at) {
    MeanStdWalk m{n};
    if (len <= n) {
      for (std::size_t k = 0; k < len; ++k) m.w.add(at(k));
      return m;
    }
    const std::size_t a = (n - 1) + (len - n) / n * n;
    for (std::size_t k = a + 1 - n; k <= a; ++k) m.w.add(at(k));
    for (std::size_t g = a + 1; g < len; ++g) m.push(g, at);
    return m;
  }
  void save(double* o) const;
  // False for slots no walk of n leaves.
  bool load(const double* in);
};

// MeanStdWalk's slots after the values (from the last fresh sums on, not a
// walk over every bar); nothing for n 0.
std::optional<ResumeState> rolling_mean_std_final_state(std::span<const double> values, std::size_t n);

// The mean and deviation for rows start.. of values and the next state,
// from a state of rolling_mean_std_final_state (or of this) over the rows
// before start; row 0 of values is at position origin of the series. Reads
// the n rows before start. Nothing for n 0, a start beyond the length, a
// damaged state or rows it must read that are not handed.
struct MeanStdResumed {
  std::vector<double> mean, deviation;
  ResumeState state;
};
std::optional<MeanStdResumed> rolling_mean_std_resume(std::span<const double> values, std::size_t n,
                                                      std::size_t start, std::size_t origin,
                                                      const ResumeState& state);

// The highest value of `up` and the lowest of `down` over each n-bar window,
// in one pass by the block method, handed to emit(p, highest, lowest) for
// every bar p >= n - 1: the values rolling_max and rolling_min give. Only for
// series without NaN (the block method's case): false, and nothing emitted,
// when either holds one or n is 0 or beyond the shorter length.
template <class Emit>
bool rolling_max_min(std::span<const double> up, std::span<const double> down, std::size_t n, Emit&& emit) {
  const std::size_t len = std::min(up.size(), down.size());
  if (n == 0 || n > len) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (std::isnan(up[i]) || std::isnan(down[i])) return false;
  // Suffix extremes of the block before and of the current block; prefix
  // extremes run along the current one. Of an earlier value a and a later b
  // the later wins a tie, as in the single-series block method.
  auto hi = [](double a, double b) { return a > b ? a : b; };
  auto lo = [](double a, double b) { return a < b ? a : b; };
  std::vector<double> before(2 * n), current(2 * n);  // [maxima..., minima...]
  auto suffixes = [&](std::size_t b, std::vector<double>& h) {
    const std::size_t e = std::min(len, b + n);
    double m = -INFINITY, k = INFINITY;
    for (std::size_t j = e; j-- > b;) {
      h[j - b] = m = hi(up[j], m);
      h[n + j - b] = k = lo(down[j], k);
    }
  };
  suffixes(0, current);
  emit(n - 1, current[0], current[n]);
  for (std::size_t b = n; b < len; b += n) {
    std::swap(before, current);
    suffixes(b, current);
    const std::size_t last = b + n - 1;  // its window is this block alone
    const std::size_t e = std::min(len, last);
    const double* h = before.data();
    double gm = -INFINITY, gk = INFINITY;
    for (std::size_t p = b; p < e; ++p) {
      gm = hi(gm, up[p]);
      gk = lo(gk, down[p]);
      emit(p, hi(h[p + 1 - b], gm), lo(h[n + p + 1 - b], gk));
    }
    if (last < len) emit(last, current[0], current[n]);
  }
  return true;
}

}  // namespace tarvo::kernels
