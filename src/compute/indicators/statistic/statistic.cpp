#include "compute/indicators/statistic/statistic.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "compute/indicators/statistic/blocks.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic {
namespace {

using kernels::kNaN;

// True when no window of n values fits: n - 1 >= len, n = 0 included.
bool too_short(std::size_t n, std::size_t len) { return n == 0 || n - 1 >= len; }

}  // namespace

// The batch lines of the walks (counted.hpp) without their counts while
// every value is finite, the walks with them once one is not.
TARVO_CLONES
std::vector<double> rolling_var(std::span<const double> x, std::size_t n) {
  return kernels::walk::batch_while_clean(counted::VarWalkOf<false>{x, n}, counted::VarWalk{x, n}, x.size());
}

TARVO_CLONES
std::vector<double> stddev(std::span<const double> values, std::size_t n, double k) {
  auto out = rolling_var(values, n);
  for (double& v : out) v = counted::DevWalk::of(v, k);
  return out;
}

namespace {

// The least-squares fit of the windows of n values, bar after bar from bar
// n - 1 on, read out as a Read says: the fit's walk (counted::FitWalk)
// without its counts, its arithmetic taken from the walk, stepped two bars
// to a vector. The window sums are re-anchored (taken afresh) once per
// window length unless a value that is not finite entered; the caller then
// takes the walk that counts such values apart.
class Fit {
 public:
  // intercept + slope * at, slope, intercept.
  enum class Read { at, slope, intercept };

  // Needs 1 <= n <= length; `at` is the age Read::at fits at.
  Fit(std::span<const double> x, std::size_t n, double at = 0.0) : x_(x), n_(n), k_(Walk::constants(n)), at_(at) {
    s_ = fresh(n - 1, 0);
  }

  // The read-outs R of the next count bars (at most the bars left) into o,
  // two bars to a vector through the divider, off the chain of the sums;
  // a loop of its own for each read, which it then does not test.
  // Out of line and calling nothing, so the sums stay in registers; aligned
  // to a cache line, so that its loop's speed does not move with the code
  // built before it (the slope's cheap read-out moved by 5 %).
  template <Read R>
  [[gnu::noinline, gnu::aligned(64)]] TARVO_CLONES void fill(double* __restrict o, std::size_t count) {
    const std::size_t last = x_.size() - 1;
    State s = s_;
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
      const State t = step(s);
      const V2 v = value<R>(V2{s.sy, t.sy}, V2{s.say, t.say});
      __builtin_memcpy(o + j, &v, sizeof v);
      s = t.i < last ? step(t) : t;
    }
    if (j < count) {
      o[j] = value<R>(s.sy, s.say);
      if (s.i < last) s = step(s);
    }
    s_ = s;
  }

  // emit(i, slope, intercept) for every bar.
  template <class Emit>
  void walk(Emit&& emit) {
    for (State s = s_;; s = step(s)) {
      const double b = slope(s.sy, s.say);
      emit(s.i, b, intercept(s.sy, b));
      if (s.i + 1 == x_.size()) {
        s_ = s;
        break;
      }
    }
  }

  // False once a value that is not finite entered the sums of the bars
  // walked so far.
  bool finite() const { return std::isfinite(s_.sy); }

 private:
  // The sums of the window ending at bar i, and the steps taken since the
  // last anchor.
  struct State {
    double sy, say;
    std::size_t i, steps;
  };

  using Walk = counted::FitWalk;

  // T is a double or a V2.
  template <class T>
  T slope(T sy, T say) const {
    return Walk::slope_of(sy, say, k_);
  }
  template <class T>
  T intercept(T sy, T b) const {
    return Walk::intercept_of(sy, b, k_);
  }
  template <Read R, class T>
  T value(T sy, T say) const {
    const T b = slope(sy, say);
    if constexpr (R == Read::slope) return b;
    const T a = intercept(sy, b);
    if constexpr (R == Read::intercept) return a;
    return a + b * at_;
  }

  // The sums of the window ending at bar e, taken afresh.
  State fresh(std::size_t e, std::size_t steps) const {
    double sy = 0.0, say = 0.0;
    for (std::size_t j = 0; j < n_; ++j) Walk::take(sy, say, x_[e + 1 - n_ + j], n_ - 1 - j);
    return {sy, say, e, steps};
  }

  // One step to the next bar: a slide, or on an anchor the sums afresh
  // unless the sum is not finite: a value that is not finite entered it, and
  // it stays so to the end, where the walk that counts such values apart
  // takes over.
  State step(State s) const {
    const std::size_t i = s.i + 1, steps = s.steps + 1 == n_ ? 0 : s.steps + 1;
    if (steps == 0 && std::isfinite(s.sy)) return fresh(i, 0);
    Walk::move_sums(s.sy, s.say, x_[i - n_], x_[i], k_.nd);
    return {s.sy, s.say, i, steps};
  }

  std::span<const double> x_;
  std::size_t n_;
  Walk::Constants k_;
  double at_;
  State s_{};
};

// The least-squares fit of every window of n values, handed to
// emit(i, slope, intercept) for each bar i >= n - 1; nothing when no window
// fits.
template <class Emit>
bool linreg_walk(std::span<const double> x, std::size_t n, Emit&& emit) {
  if (too_short(n, x.size())) return true;
  Fit fit(x, n);
  fit.walk(emit);
  return fit.finite();
}

// The read-out as the fit's walk with its counts gives it from row 0: the
// line once a value that is not finite entered the batch's sums. Out of
// line, apart from the batch's loop.
[[gnu::noinline]] std::vector<double> walked_fit(const counted::FitWalk& walk) { return kernels::walk::batch(walk); }

// The read-out of `walk` (its values, period and age read at) taken R of
// the fit per bar, written once; then post(v) on each value when given.
template <Fit::Read R>
std::vector<double> read_fit(const counted::FitWalk& walk, double (*post)(double) = nullptr) {
  const std::span<const double> values = walk.x;
  const std::size_t len = values.size(), n = walk.n;
  if (too_short(n, len)) return kernels::nan_vector(len);
  Fit fit(values, n, walk.at);
  // Each block's values, then post(v) on each while they are in cache.
  auto out = kernels::by_blocks(len, n - 1, [&](double* o, std::size_t, std::size_t m) {
    fit.fill<R>(o, m);
    if (post)
      for (std::size_t j = 0; j < m; ++j) o[j] = post(o[j]);
  });
  if (!fit.finite()) return walked_fit(walk);
  return out;
}

}  // namespace

TARVO_CLONES
std::pair<std::vector<double>, std::vector<double>> linreg_fit(std::span<const double> x, std::size_t n) {
  std::vector<double> slope = kernels::nan_vector(x.size()), intercept = kernels::nan_vector(x.size());
  const bool finite = linreg_walk(x, n, [&](std::size_t i, double b, double a) {
    slope[i] = b;
    intercept[i] = a;
  });
  if (!finite) return counted::fit_pair(x, n);
  return {std::move(slope), std::move(intercept)};
}

// The walk's read-out by the batch's loop (Fit), the read chosen once per
// call: each has a loop of its own.
TARVO_CLONES
std::vector<double> fit_line(std::span<const double> values, std::size_t n, FitRead read, bool ahead) {
  const counted::FitWalk walk = counted::fit_walk(values, n, read, ahead);
  switch (read) {
    case FitRead::Slope: return read_fit<Fit::Read::slope>(walk);
    case FitRead::Intercept: return read_fit<Fit::Read::intercept>(walk);
    case FitRead::Angle:
      return read_fit<Fit::Read::slope>(walk, [](double b) { return std::atan(b) * 57.29577951308232; });
    case FitRead::At: break;
  }
  return read_fit<Fit::Read::at>(walk);
}

// The walk's own pass (fresh at the first step, then anchored once per n
// rows as the walk driver does), with each pair of returns formed once and
// kept for the n rows a window holds it, where the walk forms the leaving
// pair again from the prices: three divisions a row instead of five, and the
// fresh sums add kept pairs. The same pairs, so the same bits.
TARVO_CLONES
std::vector<double> beta(std::span<const double> x, std::span<const double> y, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  counted::BetaWalkOf<false> w{x, y, n};
  const std::size_t len = w.rows();
  if (n == 0 || len <= w.first()) return out;
  const std::size_t mask = std::bit_ceil(n) - 1;
  std::vector<double> kept(2 * (mask + 1));
  double* __restrict rx = kept.data();
  double* __restrict ry = rx + mask + 1;
  const auto form = [&](std::size_t j) { w.returns(j, rx[j & mask], ry[j & mask]); };
  const auto at = [&](std::size_t k, double& a, double& b) {
    a = rx[k & mask];
    b = ry[k & mask];
    return false;
  };
  for (std::size_t j = 1; j <= n; ++j) form(j);
  w.fresh(n, at);
  out[n] = w.value();
  for (std::size_t b = n + 1, a = 2 * n; b < len; a += n) {
    for (const std::size_t end = std::min(a, len); b < end; ++b) {
      form(b);
      w.enter(b, at);
      out[b] = w.value();
    }
    if (b < len) {
      form(b);
      w.anchor(b, at);
      out[b] = w.value();
      ++b;
    }
  }
  if (!w.clean()) kernels::walk::rewalk(counted::BetaWalk{x, y, n}, out.data());
  return out;
}

TARVO_CLONES
std::vector<double> correl(std::span<const double> x, std::span<const double> y, std::size_t n) {
  return kernels::walk::batch_while_clean(counted::CorrelWalkOf<false>{x, y, n}, counted::CorrelWalk{x, y, n},
                                          x.size());
}

}  // namespace tarvo::indicators::statistic
