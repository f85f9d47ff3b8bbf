#pragma once
// The window statistics' walks (kernels/walk.hpp), with the values that are
// not finite counted apart from the running sums, so that a window gives NaN
// only while such a value lies in it. The batches in statistic.cpp and
// windows.cpp step these walks without their counts (or, for the fit, a loop
// over the walk's own arithmetic) while every value is finite, the same
// additions in the same order, taken afresh at the same rows (the first
// output, then once per n rows), and fall back to the walk from row 0 when a
// value that is not finite entered the sums; the final-state and resume
// forms continue the same walk, so every form agrees bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/statistic/statistic.hpp"
#include "compute/kernels/deviation.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic::counted {

using kernels::kNaN;
using kernels::ResumeResult;
using kernels::ResumeState;

inline bool bad(double v) { return !std::isfinite(v); }

namespace walk = kernels::walk;

// Sum of the n values ending at each row: the finite ones in one sum, NaN
// and each infinity counted (without Counts, the batch's form while every
// value is finite: the same additions, nothing counted). The leaving value
// is taken out before the entering one is added.
template <bool Counts = true>
auto sum_walk(std::span<const double> x, std::size_t n) {
  return walk::sums_walk<1, walk::Order::LeaveFirst, Counts>(
      [x](std::size_t i) { return std::array<double, 1>{x[i]}; },
      [](const std::array<kernels::RunningSum, 1>& w) { return Counts ? w[0].total() : w[0].sum; }, x.size(), n,
      n - 1, n);
}

// The walks below that take a `Counts` flag also come without their counts
// (Counts false): the same arithmetic taking every value as it is, for the
// batch while every value is finite. Such a walk re-anchors only while its
// sums are finite, so a value that is not finite, once it entered them,
// shows at the end (clean() false), and the batch then takes the walk with
// its counts.

// Population variance: between bars the sums hold the n - 1 newest values;
// a bar adds its value, gives the variance of the n, then takes the oldest
// out.
template <bool Counts = true>
struct VarWalkOf {
  std::span<const double> x;
  std::size_t n;
  double s = 0.0, q = 0.0, out = kNaN;
  std::size_t missing = 0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n - 1; }
  auto fields() { return walk::fields(walk::real(s), walk::real(q), walk::count(missing, n - 1)); }
  void enter(std::size_t b) {
    const double nd = static_cast<double>(n), v = x[b], o = x[b + 1 - n];
    double s1 = s;
    if (Counts && bad(v)) {
      ++missing;
    } else {
      q = q + v * v;
      s1 = s + v;
    }
    const double mean = s1 / nd;
    out = Counts && missing != 0 ? kNaN : q / nd - mean * mean;
    if (Counts && bad(o)) {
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
      if (Counts && bad(x[k])) {
        ++missing;
        continue;
      }
      s += x[k];
      q += x[k] * x[k];
    }
    enter(b);
  }
  void slide(std::size_t b) { enter(b); }
  void anchor(std::size_t b) {
    if (Counts || clean()) fresh(b);
    else slide(b);
  }
  bool clean() const { return std::isfinite(s); }
  double value() const { return out; }
};
using VarWalk = VarWalkOf<true>;

// k times the population standard deviation: the variance's walk, read
// out as a deviation (0 for a variance of 0 or below).
struct DevWalk : VarWalk {
  double k = 1.0;
  double value() const { return of(VarWalk::value(), k); }
  // k deviations from a variance; NaN for a NaN one.
  static double of(double var, double k) { return kernels::deviation(var, k); }
};
// The deviation line's walk, from the arguments of its batch (statistic::stddev).
inline DevWalk dev_walk(std::span<const double> x, std::size_t n, double k) { return DevWalk{{x, n}, k}; }

// What a least-squares line gives per bar (statistic.hpp).
using statistic::FitRead;

// The least-squares line over n values: the sum and the age-weighted sum of
// the window ending at the bar (age 0 for the newest), a value not finite
// taken as 0 and counted. X reads a row by x[row] (a span, or rows formed
// as a resume needs them).
template <class X>
struct FitWalkOf {
  X x;
  std::size_t n;
  FitRead read = FitRead::At;
  double at = 0.0;
  double sy = 0.0, say = 0.0;
  std::size_t missing = 0;

  // The fit's constants for a window of n: n, SX (the sum of the ages) and
  // D.
  struct Constants {
    double nd, sx, d;
  };
  static Constants constants(std::size_t n) {
    const double nd = static_cast<double>(n), sx = nd * (nd - 1.0) * 0.5;
    // Sum of squared ages, exact in integers (128 bits: no overflow for any n).
    const unsigned __int128 m = n;
    const double sxx = static_cast<double>(m * (m - 1) * (2 * m - 1) / 6);
    return {nd, sx, sx * sx - nd * sxx};
  }
  // The fit's arithmetic, for the batch's loop too (T a double, or a vector
  // of them to fit two windows at once): the slope and intercept from the
  // window's sum sy and age-weighted sum say, and the sums moved on by a
  // row, o leaving and v entering; a fresh window takes each value v with
  // its age.
  template <class T>
  static T slope_of(T sy, T say, const Constants& k) {
    return (say * k.nd - k.sx * sy) / k.d;
  }
  template <class T>
  static T intercept_of(T sy, T b, const Constants& k) {
    return (sy - k.sx * b) / k.nd;
  }
  static void take(double& sy, double& say, double v, std::size_t age) {
    sy += v;
    say += static_cast<double>(age) * v;
  }
  static void move_sums(double& sy, double& say, double o, double v, double nd) {
    const double y = sy;
    sy = y + (v - o);
    say = say + (y - nd * o);
  }

  FitWalkOf(X values, std::size_t period, FitRead r, double at_age)
      : x(values), n(period), read(r), at(at_age), k_(constants(period)) {}

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::real(sy), walk::real(say), walk::count(missing, n)); }
  double nd() const { return k_.nd; }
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
      take(sy, say, v, n - 1 - j);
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
    move_sums(sy, say, o, v, nd());
  }
  double slope() const { return slope_of(sy, say, k_); }
  double intercept(double b) const { return intercept_of(sy, b, k_); }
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

 private:
  Constants k_;
};
using FitWalk = FitWalkOf<std::span<const double>>;

// The line's walk of a read-out: the fitted value at the newest row
// (linearreg) or one row past it (tsf), the slope, intercept or angle.
inline FitWalk fit_walk(std::span<const double> x, std::size_t n, FitRead read, bool ahead = false) {
  const double at = read != FitRead::At ? 0.0 : ahead ? static_cast<double>(n) : static_cast<double>(n) - 1.0;
  return FitWalk(x, n, read, at);
}

// Pearson correlation over n pairs; a pair with a value not finite is
// taken as (0, 0) and counted.
template <bool Counts = true>
struct CorrelWalkOf {
  std::span<const double> x, y;
  std::size_t n;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  std::size_t missing = 0;

  std::size_t rows() const { return std::min(x.size(), y.size()); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() {
    return walk::fields(walk::real(sx), walk::real(sy), walk::real(sxx), walk::real(syy), walk::real(sxy),
                        walk::count(missing, n));
  }
  // The pair at row i; true when it is counted apart.
  bool pair(std::size_t i, double& v, double& w) const {
    v = x[i];
    w = y[i];
    if (!Counts || (!bad(v) && !bad(w))) return false;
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
  void anchor(std::size_t b) {
    if (Counts || clean()) fresh(b);
    else slide(b);
  }
  bool clean() const { return std::isfinite(sx) && std::isfinite(sy); }
  double value() const {
    if (Counts && missing != 0) return kNaN;
    // The guard is relative to the sums of squares, so low-priced series
    // are not reported as uncorrelated.
    const double g = 1.0 / static_cast<double>(n);
    const double cx = sxx - g * (sx * sx);
    const double cy = syy - g * (sy * sy);
    return (cx <= 1e-14 * sxx || cy <= 1e-14 * syy) ? 0.0 : (sxy - g * (sx * sy)) / std::sqrt(cx * cy);
  }
};
using CorrelWalk = CorrelWalkOf<true>;

// One-bar return of bar j >= 1; 0 after a price too close to zero.
inline double one_bar_return(std::span<const double> s, std::size_t j) {
  const double prev = s[j - 1];
  return std::fabs(prev) < 1e-14 ? 0.0 : (s[j] - prev) / prev;
}

// Beta over n one-bar returns: between bars the sums hold the n - 1 newest
// returns; a bar adds its return, gives beta, then takes the oldest out. A
// pair of returns with one not finite is taken as (0, 0) and counted.
//
// The steps read the pairs through at(k, rx, ry), which forms row k's pair
// and tells whether it is counted apart: the walk's own returns() by
// default, or pairs the batch formed once and kept (see statistic::beta).
template <bool Counts = true>
struct BetaWalkOf {
  std::span<const double> x, y;
  std::size_t n;
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, out = kNaN;
  std::size_t missing = 0;

  std::size_t rows() const { return std::min(x.size(), y.size()); }
  std::size_t first() const { return n; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() {
    return walk::fields(walk::real(sx), walk::real(sy), walk::real(sxx), walk::real(sxy),
                        walk::count(missing, n - 1));
  }
  bool returns(std::size_t j, double& rx, double& ry) const {
    rx = one_bar_return(x, j);
    ry = one_bar_return(y, j);
    if (!Counts || (!bad(rx) && !bad(ry))) return false;
    rx = ry = 0.0;
    return true;
  }
  auto own() const {
    return [this](std::size_t k, double& rx, double& ry) { return returns(k, rx, ry); };
  }
  template <class At>
  void add(std::size_t j, At&& at) {
    double rx, ry;
    if (at(j, rx, ry)) ++missing;
    sx += rx;
    sy += ry;
    sxx += rx * rx;
    sxy += rx * ry;
  }
  template <class At>
  void remove(std::size_t j, At&& at) {
    double rx, ry;
    if (at(j, rx, ry)) --missing;
    sx -= rx;
    sy -= ry;
    sxx -= rx * rx;
    sxy -= rx * ry;
  }
  template <class At>
  void enter(std::size_t j, At&& at) {
    add(j, at);
    const double nd = static_cast<double>(n), l = nd * sxx - sx * sx;
    out = Counts && missing != 0 ? kNaN : std::fabs(l) < 1e-14 ? 0.0 : (nd * sxy - sx * sy) / l;
    remove(j + 1 - n, at);
  }
  template <class At>
  void fresh(std::size_t j, At&& at) {
    sx = sy = sxx = sxy = 0.0;
    missing = 0;
    for (std::size_t k = j + 1 - n; k < j; ++k) add(k, at);
    enter(j, at);
  }
  template <class At>
  void anchor(std::size_t j, At&& at) {
    if (Counts || clean()) fresh(j, at);
    else enter(j, at);
  }
  void fresh(std::size_t j) { fresh(j, own()); }
  void slide(std::size_t j) { enter(j, own()); }
  void anchor(std::size_t j) { anchor(j, own()); }
  bool clean() const { return std::isfinite(sx) && std::isfinite(sy); }
  double value() const { return out; }
};
using BetaWalk = BetaWalkOf<true>;

}  // namespace tarvo::indicators::statistic::counted

namespace tarvo::indicators::statistic::counted {

// The slope and intercept lines as the fit's walk gives them from row 0:
// what linreg_fit returns once a value that is not finite entered its sums.
std::pair<std::vector<double>, std::vector<double>> fit_pair(std::span<const double> x, std::size_t n);

}  // namespace tarvo::indicators::statistic::counted
