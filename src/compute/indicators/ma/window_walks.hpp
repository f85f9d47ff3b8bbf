#pragma once
// The bull-bear index as a walk (kernels/walk.hpp): four simple averages,
// each the simple average line's walk (bands::walks::SmaWalkOf) stepped on
// its own schedule inside one walk whose state stands from row 0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "compute/indicators/bands/walks.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

// The mean of the simple averages of periods p1 .. p4 over rows whose first
// holds a value (the present tail the table hands it): average k takes its
// first window at row p_k - 1, summed in row order, and re-anchors every p_k
// rows after. The line shows once all four have a value. Any row's state
// can be taken from the rows alone (each average from its own last anchor),
// so the driver settles a final state from at most max(p) rows back; stepped
// on, the averages give the same bits. State: each average's window sum and
// its NaN, +inf and -inf counts, in argument order, then the steps since the
// walk's own anchor.
struct BbiWalk {
  static constexpr bool kFillsFirst = true;
  static constexpr bool kRenewsFromWindow = true;
  using Sma = bands::walks::SmaWalkOf<bands::walks::Values>;
  std::array<Sma, 4> a;
  std::size_t origin = 0;  // the position of row 0

  BbiWalk(std::span<const double> x, std::size_t p1, std::size_t p2, std::size_t p3, std::size_t p4)
      : a{bands::walks::mean_walk(x, p1), bands::walks::mean_walk(x, p2), bands::walks::mean_walk(x, p3),
          bands::walks::mean_walk(x, p4)} {}

  std::size_t rows() const { return a[0].rows(); }
  std::size_t first() const { return 0; }
  // 0 when a period is 0: no line and no state.
  std::size_t every() const {
    const std::size_t lo = std::min({a[0].n, a[1].n, a[2].n, a[3].n});
    return lo == 0 ? 0 : std::max({a[0].n, a[1].n, a[2].n, a[3].n});
  }
  std::size_t shows() const { return every() - 1; }
  std::size_t reach() const { return every(); }
  void place(std::size_t o, std::size_t) { origin = o; }
  auto fields() {
    return kernels::walk::fields(kernels::walk::sums(a[0].w, a[0].n), kernels::walk::sums(a[1].w, a[1].n),
                                 kernels::walk::sums(a[2].w, a[2].n), kernels::walk::sums(a[3].w, a[3].n));
  }

  // Average k at row b from its state at row b - 1: filling up to its first
  // window, then a slide, or its anchor every p_k rows.
  static void step(Sma& s, std::size_t b, std::size_t pos) {
    const std::size_t f = s.n - 1;
    if (pos <= f) s.w.add(s.at(b));
    else if ((pos - f) % s.n == 0) s.anchor(b);
    else s.slide(b);
  }
  void fresh(std::size_t b) {
    for (Sma& s : a) {
      s.w = {};
      step(s, b, origin + b);
    }
  }
  void slide(std::size_t b) {
    for (Sma& s : a) step(s, b, origin + b);
  }
  void anchor(std::size_t b) { slide(b); }
  // Row b (from 0, all rows handed) from the rows alone: each average from
  // its last anchor at or before b, then its slides.
  void renew(std::size_t b) {
    for (Sma& s : a) {
      const std::size_t f = s.n - 1;
      s.w = {};
      if (b <= f) {
        for (std::size_t k = 0; k <= b; ++k) s.w.add(s.at(k));
        continue;
      }
      const std::size_t last = f + (b - f) / s.n * s.n;
      if (last == f) {
        s.fresh(f);
      } else {
        s.fresh(last - 1);
        s.anchor(last);
      }
      for (std::size_t k = last + 1; k <= b; ++k) s.slide(k);
    }
  }
  // The line from the four averages' values (the batch mixes their columns).
  static double mix(double a1, double a2, double a3, double a4) { return (((a1 + a2) + a3) + a4) * 0.25; }
  double value() const { return mix(a[0].mean(), a[1].mean(), a[2].mean(), a[3].mean()); }
};

}  // namespace tarvo::indicators::ma
