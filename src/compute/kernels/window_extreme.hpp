#pragma once
// The extreme of a sliding window tracked with its position: a new bar that
// ties or beats it takes over, and only when its position has left the window
// is the window scanned again. Constant time per bar except for the rescans.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

template <bool Max>
struct WindowExtreme {
  static constexpr std::size_t none = SIZE_MAX;
  std::size_t pos = none;
  double value = kNaN;

  static bool beats(double v, double e) { return Max ? v > e : v < e; }
  static bool ties_or_beats(double v, double e) { return Max ? v >= e : v <= e; }

  // Scans [from, to] from its first bar; a NaN never takes over, so a scan
  // that starts on a NaN keeps it. `latest` keeps the position of the latest
  // of equal values, else of the earliest; the value is the latest's either
  // way, so a window holding 0.0 and -0.0 gives the zero a walk that took
  // every tie would hold (only zeros are equal and differ in bits).
  void rescan(std::span<const double> x, std::size_t from, std::size_t to, bool latest) {
    pos = from;
    value = x[from];
    // One comparison for a value that neither ties nor beats, the most.
    for (std::size_t k = from + 1; k <= to; ++k) {
      const double v = x[k];
      if (ties_or_beats(v, value)) {
        if (latest || beats(v, value)) pos = k;
        value = v;
      }
    }
  }

  // Moves to the window [from, i], given the window that ended at i - 1 (or
  // none yet).
  void advance(std::span<const double> x, std::size_t from, std::size_t i, bool latest_on_rescan) {
    if (pos == none || pos < from) {
      rescan(x, from, i, latest_on_rescan);
    } else if (ties_or_beats(x[i], value)) {
      pos = i;
      value = x[i];
    }
  }
};

}  // namespace tarvo::kernels
