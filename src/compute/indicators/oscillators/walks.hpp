#pragma once
// The oscillators folder's walks (kernels/walk.hpp): each line's step
// arithmetic, first row, the rows a resume reads and its state stated once.
// Their final-state and resume forms are the driver's; a batch pass of a
// line's own (the RSI's two bars to a vector, the KDJ's block extremes)
// steps the same walk.
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>

#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::oscillators {

namespace walk = kernels::walk;

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Wilder's averages as the RSI updates them: ((n - 1) avg + x) / n, rounded
// step by step. A NaN change counts as no gain and poisons the loss.
struct RsiAverages {
  double n1, nd, g, l;

  RsiAverages(std::size_t n, double gain, double loss)
      : n1(static_cast<double>(n) - 1.0), nd(static_cast<double>(n)), g(gain), l(loss) {}
  // The average that takes 0 skips the addition: n1 * avg is never -0 (both
  // are at least +0 or NaN), so adding +0 would give it back unchanged. The
  // branch is taken on the change alone, ahead of the chain of the
  // averages, which it shortens by one addition every other bar or so; the
  // empty asm keeps the compiler from merging the arms into a select, which
  // would put both additions back on the chain. A NaN change makes the loss
  // NaN: the NaN the loss already holds, else the negated change (the NaN
  // an addition of the two returns on this machine, spelled out so that
  // its sign does not depend on the order the compiler picks).
  void step(double d) {
    if (d > 0.0) {
      g = (n1 * g + d) / nd;
      l = (n1 * l) / nd;
    } else if (d == d) {
      g = (n1 * g) / nd;
      l = (n1 * l + -d) / nd;
    } else {
      g = (n1 * g) / nd;
      const double t = n1 * l;
      l = (std::isnan(t) ? t : -d) / nd;
    }
    asm("" : "+x"(g), "+x"(l));
  }
  double value() const { return value(g, l); }
  // T is a double or a two-lane vector; the test on the loss is made for
  // each lane.
  template <class T>
  static T value(T g, T l) {
    const T v = 100.0 - 100.0 / (g / l + 1.0);
    if constexpr (std::is_same_v<T, double>) {
      return std::fabs(l) < 1e-10 ? 100.0 : v;
    } else {
      return (l < 1e-10 && l > -1e-10) ? T{} + 100.0 : v;
    }
  }
};

// Wilder's RSI with its own seed: the mean gain and loss of the n changes
// up to row n (a change that is not above zero, NaN included, goes to the
// loss), its first value there; then one step per change. A resume reads
// the row before start. State: [average gain, average loss].
struct RsiWalk {
  std::span<const double> x;
  std::size_t n;
  RsiAverages a{n, 0.0, 0.0};

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n == 0 ? kNever : n; }
  std::size_t reach() const { return 1; }
  auto fields() { return walk::fields(walk::real(a.g), walk::real(a.l)); }
  void fresh(std::size_t b) {
    double gain = 0.0, loss = 0.0;
    for (std::size_t i = b + 1 - n; i <= b; ++i) {
      const double d = x[i] - x[i - 1];
      if (d > 0.0) gain += d;
      else loss -= d;
    }
    a.g = gain / a.nd;
    a.l = loss / a.nd;
  }
  void slide(std::size_t b) { a.step(x[b] - x[b - 1]); }
  double value() const { return a.value(); }
};

// The centre of gravity -S / T over a window of n rows: S the sum weighted
// 1 (newest) to n (oldest), T the plain sum, over the finite values, with
// those that are not finite counted apart (any of them makes the value NaN,
// so the window is NaN while one is inside and recovers once it has left).
// Taken afresh (the first window and every n-th after it) the window is
// summed from the newest row to the oldest; the rows between move it in
// constant time. A resume reads the n rows before start. State: [S, T,
// values in the window that are not finite], then the steps.
//
// Without its count (Counts false), the same arithmetic taking every value
// as it is, for the batch while every value is finite: it re-anchors only
// while its sums are finite, so a value that is not finite, once it entered
// them, shows at the end (clean() false) and the batch takes the counted
// walk instead.
template <bool Counts = true>
struct CogWalkOf {
  std::span<const double> x;
  std::size_t n;
  double s = 0.0, t = 0.0;
  std::size_t bad = 0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::real(s), walk::real(t), walk::count(bad, n)); }
  void fresh(std::size_t b) {
    s = 0.0;
    t = 0.0;
    bad = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = x[b - k];
      const bool fin = !Counts || std::isfinite(v);
      const double f = fin ? v : 0.0;
      s += static_cast<double>(k + 1) * f;
      t += f;
      bad += !fin;
    }
  }
  void slide(std::size_t b) {
    const double in = x[b], gone = x[b - n];
    const bool fin = !Counts || std::isfinite(in), fgone = !Counts || std::isfinite(gone);
    const double a = fin ? in : 0.0, o = fgone ? gone : 0.0;
    s = a + ((t + s) - (static_cast<double>(n) + 1.0) * o);
    t = (t - o) + a;
    if constexpr (Counts) bad = bad + !fin - !fgone;
  }
  void anchor(std::size_t b) {
    if (Counts || clean()) fresh(b);
    else slide(b);
  }
  bool clean() const { return std::isfinite(s) && std::isfinite(t); }
  double value() const { return (Counts && bad != 0) || t == 0.0 ? kernels::kNaN : -s / t; }
};
using CogWalk = CogWalkOf<true>;

}  // namespace tarvo::indicators::oscillators
