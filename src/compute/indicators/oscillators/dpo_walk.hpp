#pragma once
// The detrended price oscillator as a walk (kernels/walk.hpp): the simple
// average line's walk, and the row n / 2 + 1 back taken from it.
#include <algorithm>
#include <cstddef>
#include <span>

#include "compute/indicators/bands/walks.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::oscillators {

// x[b - n/2 - 1] minus the simple average of n rows ending at b, the average
// stepped as the simple average line steps it; NaN up to row n / 2 (no row
// to shift) and before the average's first value. A resume reads n rows
// back, the shifted row among them. State: the average's.
struct DpoWalk {
  bands::walks::SmaWalkOf<bands::walks::Values> s;
  std::size_t k = s.n / 2;
  std::size_t row = 0;  // the row just stepped

  std::size_t rows() const { return s.rows(); }
  std::size_t first() const { return s.first(); }
  std::size_t shows() const { return std::max(first(), k + 1); }
  std::size_t every() const { return s.every(); }
  std::size_t reach() const { return s.reach(); }
  auto fields() { return s.fields(); }
  void fresh(std::size_t b) {
    row = b;
    s.fresh(b);
  }
  void slide(std::size_t b) {
    row = b;
    s.slide(b);
  }
  void anchor(std::size_t b) {
    row = b;
    s.anchor(b);
  }
  // The line from the shifted row's value and the average (dpo's batch
  // mixes the average's column with it).
  static double mix(double shifted, double mean) { return shifted - mean; }
  double value() const { return mix(s.at(row - k - 1), s.mean()); }
};

inline DpoWalk dpo_walk(std::span<const double> values, std::size_t n) { return {bands::walks::mean_walk(values, n)}; }

}  // namespace tarvo::indicators::oscillators
