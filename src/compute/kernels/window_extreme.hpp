#pragma once
// The extreme of a sliding window, tracked with its row: a new row that ties
// or beats it takes over, and only when its row has left the window is the
// window scanned again. Constant time per row but for the rescans. Every
// line that follows an extreme row by row keeps one, with the rule for
// equal values and for missing rows it needs; a batch over a whole series
// may take the block method instead (rolling.hpp), which gives the values
// of Ties::Latest with Gaps::Skip.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

// Which of equal values the tracker stands on.
enum class Ties : std::uint8_t {
  // The latest, by value and by row: a window holding 0.0 and -0.0 gives
  // the same zero whatever rows came before it.
  Latest,
  // A scan stands on the earliest row (the row the position lines report);
  // a new row equal to the extreme takes over. The value is the latest's
  // either way.
  ScanEarliest,
};

// What a missing (NaN) row is to the tracker.
enum class Gaps : std::uint8_t {
  // Never the extreme; a window without a present value has the extreme NaN.
  Skip,
  // As Skip, but a scan that starts on a missing row holds NaN until that
  // row has left the window.
  HeldAtScan,
};

template <bool Max, Ties T = Ties::Latest, Gaps G = Gaps::Skip>
struct WindowExtreme {
  static constexpr bool kMax = Max;
  static constexpr std::size_t none = SIZE_MAX;
  std::size_t pos = none;  // the extreme's row; none before the first scan
  double value = kNaN;

  static bool beats(double v, double e) { return Max ? v > e : v < e; }
  static bool ties_or_beats(double v, double e) { return Max ? v >= e : v <= e; }

  // Whether the window from `from` on has lost the extreme's row (none
  // wraps to 0, so a tracker not yet scanned has lost it too).
  bool left(std::size_t from) const { return pos + 1 <= from; }

  // Scans the rows [from, to] of x (anything indexed by row) from the
  // first. One comparison for a row that neither ties nor beats, the most.
  template <class X>
  void scan(const X& x, std::size_t from, std::size_t to) {
    std::size_t k = from;
    if constexpr (G == Gaps::Skip) {
      while (k <= to && std::isnan(x[k])) ++k;
      if (k > to) {  // no present value: the newest row stands for the window
        pos = to;
        value = kNaN;
        return;
      }
    }
    pos = k;
    value = x[k];
    for (++k; k <= to; ++k) {
      const double v = x[k];
      if (ties_or_beats(v, value)) {
        if (T == Ties::Latest || beats(v, value)) pos = k;
        value = v;
      }
    }
  }

  // Moves to the window [from, i], given the window that ended at i - 1
  // (or none yet).
  template <class X>
  void advance(const X& x, std::size_t from, std::size_t i) {
    if (left(from)) return scan(x, from, i);
    const double v = x[i];
    if (ties_or_beats(v, value)) {
      pos = i;
      value = v;
    } else if (G == Gaps::Skip && std::isnan(value)) {
      // Without a present value the newest row stands for the window.
      pos = i;
      if (!std::isnan(v)) value = v;
    }
  }
};

}  // namespace tarvo::kernels
