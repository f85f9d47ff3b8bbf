#pragma once
// The window statistics bar by bar, with the values that are not finite
// counted apart from the running sums, so that a window gives NaN only while
// such a value lies in it. On finite values each walk makes the additions
// of the batch kernels in statistic.cpp and windows.cpp in the same order,
// anchored at the same bars (the first output, then once per n bars, where
// the sums are taken afresh from the window): the batch falls back to a walk
// from bar 0 when a value that is not finite entered its sums, and the
// final-state and resume forms continue the same walk, so every form agrees
// bit for bit.
//
// A walk reads rows by their index in the series it is handed; `pos` is the
// row's position counted from the series' first row (the handed rows may
// start later, after a trim).
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic::counted {

using kernels::kNaN;
using kernels::ResumeResult;
using kernels::ResumeState;

inline bool bad(double v) { return !std::isfinite(v); }

using kernels::count_slot;

// Sum of the n values ending at each bar: the finite ones in one sum, NaN
// and each infinity counted. The leaving value is taken out before the
// entering one is added, as the batch does.
struct SumWalk {
  static constexpr std::size_t kFloats = kernels::RunningSum::kFloats + 1;  // sum, NaN, +inf, -inf counts, steps
  std::span<const double> x;
  std::size_t n;
  kernels::RunningSum w{};
  std::size_t steps = 0;

  std::size_t first() const { return n - 1; }
  std::size_t reach() const { return n; }
  void fresh(std::size_t b) {
    w = {};
    for (std::size_t k = b + 1 - n; k <= b; ++k) w.add(x[k]);
  }
  void slide(std::size_t b) {
    w.remove(x[b - n]);
    w.add(x[b]);
  }
  double value() const { return w.total(); }
  void save(double* o) const {
    w.save(o);
    o[4] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const auto st = count_slot(in[4], n - 1);
    if (!st || !w.load(in, n)) return false;
    steps = *st;
    return true;
  }
};

// Population variance: between bars the sums hold the n - 1 newest values;
// a bar adds its value, gives the variance of the n, then takes the oldest
// out.
struct VarWalk {
  static constexpr std::size_t kFloats = 4;  // sum, sum of squares, values not finite, steps
  std::span<const double> x;
  std::size_t n;
  double s = 0.0, q = 0.0, out = kNaN;
  std::size_t missing = 0, steps = 0;

  std::size_t first() const { return n - 1; }
  std::size_t reach() const { return n - 1; }
  void enter(std::size_t b) {
    const double nd = static_cast<double>(n), v = x[b], o = x[b + 1 - n];
    double s1 = s;
    if (bad(v)) {
      ++missing;
    } else {
      q = q + v * v;
      s1 = s + v;
    }
    const double mean = s1 / nd;
    out = missing != 0 ? kNaN : q / nd - mean * mean;
    if (bad(o)) {
      s = s1;
      --missing;
    } else {
      s = s1 - o;
      q = q - o * o;
    }
  }
  void fresh(std::size_t b) {
    s = 0.0;
    q = 0.0;
    missing = 0;
    for (std::size_t k = b + 1 - n; k < b; ++k) {
      if (bad(x[k])) {
        ++missing;
        continue;
      }
      s += x[k];
      q += x[k] * x[k];
    }
    enter(b);
  }
  void slide(std::size_t b) { enter(b); }
  double value() const { return out; }
  void save(double* o) const {
    o[0] = s;
    o[1] = q;
    o[2] = static_cast<double>(missing);
    o[3] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const auto m = count_slot(in[2], n == 0 ? 0 : n - 1), st = count_slot(in[3], n - 1);
    if (!m || !st) return false;
    s = in[0];
    q = in[1];
    missing = *m;
    steps = *st;
    return true;
  }
};

// What a least-squares line gives per bar.
enum class FitRead { At, Slope, Intercept, Angle };

// The least-squares line over n values: the sum and the age-weighted sum of
// the window ending at the bar (age 0 for the newest), a value not finite
// taken as 0 and counted. X reads a row by x[row] (a span, or rows formed
// as a resume needs them).
template <class X>
struct FitWalkOf {
  static constexpr std::size_t kFloats = 4;  // sum, age-weighted sum, values not finite, steps
  X x;
  std::size_t n;
  FitRead read = FitRead::At;
  double at = 0.0;
  double sy = 0.0, say = 0.0;
  std::size_t missing = 0, steps = 0;

  // The constants as the batch forms them: SX, the sum of the ages, and D.
  FitWalkOf(X values, std::size_t period, FitRead r, double at_age)
      : x(values), n(period), read(r), at(at_age), nd_(static_cast<double>(period)), sx_(nd_ * (nd_ - 1.0) * 0.5) {
    const unsigned __int128 m = period;
    const double sxx = static_cast<double>(m * (m - 1) * (2 * m - 1) / 6);
    d_ = sx_ * sx_ - nd_ * sxx;
  }

  std::size_t first() const { return n - 1; }
  std::size_t reach() const { return n; }
  double nd() const { return nd_; }
  double sx() const { return sx_; }
  double d() const { return d_; }
  void fresh(std::size_t b) {
    sy = 0.0;
    say = 0.0;
    missing = 0;
    for (std::size_t j = 0; j < n; ++j) {
      double v = x[b + 1 - n + j];
      if (bad(v)) {
        ++missing;
        v = 0.0;
      }
      sy += v;
      say += static_cast<double>(n - 1 - j) * v;
    }
  }
  void slide(std::size_t b) {
    double o = x[b - n], v = x[b];
    if (bad(o)) {
      --missing;
      o = 0.0;
    }
    if (bad(v)) {
      ++missing;
      v = 0.0;
    }
    const double y = sy;
    sy = y + (v - o);
    say = say + (y - nd() * o);
  }
  double slope() const { return (say * nd() - sx() * sy) / d(); }
  double intercept(double b) const { return (sy - sx() * b) / nd(); }
  double value() const {
    if (missing != 0) return kNaN;
    const double b = slope();
    switch (read) {
      case FitRead::Slope: return b;
      case FitRead::Angle: return std::atan(b) * 57.29577951308232;
      case FitRead::Intercept: return intercept(b);
      case FitRead::At: break;
    }
    return intercept(b) + b * at;
  }
  void save(double* o) const {
    o[0] = sy;
    o[1] = say;
    o[2] = static_cast<double>(missing);
    o[3] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const auto m = count_slot(in[2], n), st = count_slot(in[3], n - 1);
    if (!m || !st) return false;
    sy = in[0];
    say = in[1];
    missing = *m;
    steps = *st;
    return true;
  }

 private:
  double nd_, sx_, d_ = 0.0;
};
using FitWalk = FitWalkOf<std::span<const double>>;

// Pearson correlation over n pairs; a pair with a value not finite is
// taken as (0, 0) and counted.
struct CorrelWalk {
  static constexpr std::size_t kFloats = 7;  // SX, SY, SXX, SYY, SXY, pairs not finite, steps
  std::span<const double> x, y;
  std::size_t n;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  std::size_t missing = 0, steps = 0;

  std::size_t first() const { return n - 1; }
  std::size_t reach() const { return n; }
  // The pair at row i; true when it is counted apart.
  bool pair(std::size_t i, double& v, double& w) const {
    v = x[i];
    w = y[i];
    if (!bad(v) && !bad(w)) return false;
    v = w = 0.0;
    return true;
  }
  void fresh(std::size_t b) {
    sx = sy = sxx = syy = sxy = 0.0;
    missing = 0;
    for (std::size_t i = b + 1 - n; i <= b; ++i) {
      double v, w;
      if (pair(i, v, w)) ++missing;
      sx += v;
      sy += w;
      sxx += v * v;
      syy += w * w;
      sxy += v * w;
    }
  }
  void slide(std::size_t b) {
    double v, w, o, p;
    if (pair(b, v, w)) ++missing;
    if (pair(b - n, o, p)) --missing;
    sx = (sx - o) + v;
    sy = (sy - p) + w;
    sxx = (sxx - o * o) + v * v;
    syy = (syy - p * p) + w * w;
    sxy = (sxy - o * p) + v * w;
  }
  double value() const {
    if (missing != 0) return kNaN;
    // The guard is relative to the sums of squares, so low-priced series
    // are not reported as uncorrelated.
    const double g = 1.0 / static_cast<double>(n);
    const double cx = sxx - g * (sx * sx);
    const double cy = syy - g * (sy * sy);
    return (cx <= 1e-14 * sxx || cy <= 1e-14 * syy) ? 0.0 : (sxy - g * (sx * sy)) / std::sqrt(cx * cy);
  }
  void save(double* o) const {
    o[0] = sx;
    o[1] = sy;
    o[2] = sxx;
    o[3] = syy;
    o[4] = sxy;
    o[5] = static_cast<double>(missing);
    o[6] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const auto m = count_slot(in[5], n), st = count_slot(in[6], n - 1);
    if (!m || !st) return false;
    sx = in[0];
    sy = in[1];
    sxx = in[2];
    syy = in[3];
    sxy = in[4];
    missing = *m;
    steps = *st;
    return true;
  }
};

// One-bar return of bar j >= 1; 0 after a price too close to zero.
inline double one_bar_return(std::span<const double> s, std::size_t j) {
  const double prev = s[j - 1];
  return std::fabs(prev) < 1e-14 ? 0.0 : (s[j] - prev) / prev;
}

// Beta over n one-bar returns: between bars the sums hold the n - 1 newest
// returns; a bar adds its return, gives beta, then takes the oldest out. A
// pair of returns with one not finite is taken as (0, 0) and counted.
struct BetaWalk {
  static constexpr std::size_t kFloats = 6;  // SX, SY, SXX, SXY, returns not finite, steps
  std::span<const double> x, y;
  std::size_t n;
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, out = kNaN;
  std::size_t missing = 0, steps = 0;

  std::size_t first() const { return n; }
  std::size_t reach() const { return n; }
  bool returns(std::size_t j, double& rx, double& ry) const {
    rx = one_bar_return(x, j);
    ry = one_bar_return(y, j);
    if (!bad(rx) && !bad(ry)) return false;
    rx = ry = 0.0;
    return true;
  }
  void add(std::size_t j) {
    double rx, ry;
    if (returns(j, rx, ry)) ++missing;
    sx += rx;
    sy += ry;
    sxx += rx * rx;
    sxy += rx * ry;
  }
  void remove(std::size_t j) {
    double rx, ry;
    if (returns(j, rx, ry)) --missing;
    sx -= rx;
    sy -= ry;
    sxx -= rx * rx;
    sxy -= rx * ry;
  }
  void enter(std::size_t j) {
    add(j);
    const double nd = static_cast<double>(n), l = nd * sxx - sx * sx;
    out = missing != 0 ? kNaN : std::fabs(l) < 1e-14 ? 0.0 : (nd * sxy - sx * sy) / l;
    remove(j + 1 - n);
  }
  void fresh(std::size_t j) {
    sx = sy = sxx = sxy = 0.0;
    missing = 0;
    for (std::size_t k = j + 1 - n; k < j; ++k) add(k);
    enter(j);
  }
  void slide(std::size_t j) { enter(j); }
  double value() const { return out; }
  void save(double* o) const {
    o[0] = sx;
    o[1] = sy;
    o[2] = sxx;
    o[3] = sxy;
    o[4] = static_cast<double>(missing);
    o[5] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const auto m = count_slot(in[4], n == 0 ? 0 : n - 1), st = count_slot(in[5], n - 1);
    if (!m || !st) return false;
    sx = in[0];
    sy = in[1];
    sxx = in[2];
    sxy = in[3];
    missing = *m;
    steps = *st;
    return true;
  }
};

// Row b of a walk at position pos: nothing before the first output; the
// sums afresh at the first output and once per n bars after it; a slide
// otherwise. The walk's value is the row's.
template <class W>
void step(W& w, std::size_t b, std::size_t pos) {
  if (pos == w.first()) {
    w.steps = 0;
    w.fresh(b);
  } else if (++w.steps == w.n) {
    w.steps = 0;
    w.fresh(b);
  } else {
    w.slide(b);
  }
}

// Row b at position pos: the walk's value, NaN before the first output.
template <class W>
double advance(W& w, std::size_t b, std::size_t pos) {
  if (pos < w.first()) return kNaN;
  step(w, b, pos);
  return w.value();
}

// The walk from row 0 over len rows: every row's value into o (NaN before
// the first output).
template <class W>
void walk_all(W& w, std::size_t len, double* o) {
  for (std::size_t b = 0; b < len; ++b) o[b] = advance(w, b, b);
}

template <class W>
ResumeState saved(const W& w) {
  ResumeState st(W::kFloats);
  w.save(st.data());
  st.reserve(W::kFloats + 1);  // the slot the table adds
  return st;
}

// The state after len rows without a walk over all of them: from the last
// bar whose sums were taken afresh, the slides after it. Before the first
// output the state is empty sums (the first output takes its window afresh).
template <class W>
void settle(W& w, std::size_t len) {
  if (len == 0 || len - 1 < w.first()) return;
  const std::size_t since = len - 1 - w.first(), anchor = w.first() + since / w.n * w.n;
  w.fresh(anchor);
  for (std::size_t b = anchor + 1; b < len; ++b) w.slide(b);
  w.steps = since % w.n;
}

template <class W>
std::optional<ResumeState> final_walk(W w, std::size_t len) {
  if (w.n == 0) return std::nullopt;
  settle(w, len);
  return saved(w);
}

// The walk continued from a state over rows start.. of len rows, whose row
// 0 is at position origin; post(v) on every value. Declines for n 0, a
// start beyond the length, a damaged state, or rows it must read that are
// not handed.
template <class W, class Post>
ResumeResult resume_walk(W w, std::size_t len, std::size_t start, std::size_t origin, const ResumeState& state,
                         Post&& post) {
  if (w.n == 0 || start > len || state.size() < W::kFloats || !w.load(state.data()) ||
      origin > std::numeric_limits<std::size_t>::max() - len)
    return std::nullopt;
  const std::size_t reach = w.reach(), at = origin + start;
  if (start < (reach < at ? reach : at)) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t b = start; b < len; ++b) {
    const std::size_t pos = origin + b;
    out[b - start] = pos < w.first() ? kNaN : post(advance(w, b, pos));
  }
  return kernels::Resumed{std::move(out), saved(w)};
}

}  // namespace tarvo::indicators::statistic::counted

namespace tarvo::indicators::statistic::counted {

// The batch lines as the walks give them from row 0: what the batch kernels
// return once a value that is not finite entered their sums.
std::vector<double> sum_line(std::span<const double> x, std::size_t n);
std::vector<double> var_line(std::span<const double> x, std::size_t n);
std::vector<double> fit_line(std::span<const double> x, std::size_t n, FitRead read, double at);
std::pair<std::vector<double>, std::vector<double>> fit_pair(std::span<const double> x, std::size_t n);
std::vector<double> correl_line(std::span<const double> x, std::span<const double> y, std::size_t n);
std::vector<double> beta_line(std::span<const double> x, std::span<const double> y, std::size_t n);

}  // namespace tarvo::indicators::statistic::counted
