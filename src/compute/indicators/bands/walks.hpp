#pragma once
// What the band and volatility lines' states share beside the kernels' own
// walks (kernels::SmaWalk and MeanStdWalk, statistic's VarWalk and
// FitWalkOf): the row readers and state slots, and Extreme, a window's
// highest or lowest present value with its row. A walk takes the bar's row
// counted from the series' first row (`g`) and reads values through
// at(row), so a resume over rows trimmed from the front reads the same
// values at the same rows; load refuses floats no walk leaves.
#include <cmath>
#include <cstddef>
#include <span>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::bands::walks {

using kernels::kNaN;

// The input of row k (counted from the series' first row) of a series whose
// first `origin` rows were dropped.
struct Rows {
  std::span<const double> x;
  std::size_t origin;
  double operator()(std::size_t k) const { return x[k - origin]; }
};

// The true range of row k, NaN at row 0.
struct TrueRanges {
  Rows h, l, c;
  double operator()(std::size_t k) const { return k == 0 ? kNaN : volatility::true_range(h(k), l(k), c(k - 1)); }
};

// A state of `floats` slots, with room for the one the table appends.
inline kernels::ResumeState slots(std::size_t floats) {
  kernels::ResumeState st;
  st.reserve(floats + 1);
  st.resize(floats);
  return st;
}

// A row slot: -1 for none, else a row before `rows`.
inline bool row_slot(double r, std::size_t rows) {
  return r == -1.0 || (r >= 0.0 && r < static_cast<double>(rows) && r == std::floor(r));
}

// The highest (Max) or lowest present value of the window [from, g] with
// its row; NaN while the window holds none. A new value equal to the extreme
// takes over, and only when the extreme's row has left the window is the
// window scanned again. Slots: value, row (-1 before any row).
template <bool Max>
struct Extreme {
  static constexpr std::size_t kFloats = 2;
  double value = kNaN;
  double row = -1.0;

  static bool over(double v, double e) { return std::isnan(e) || (Max ? v >= e : v <= e); }
  template <class At>
  void advance(std::size_t from, std::size_t g, At&& at) {
    if (row < static_cast<double>(from)) {
      value = kNaN;
      row = static_cast<double>(g);  // none present up to g
      for (std::size_t k = from; k <= g; ++k)
        if (const double v = at(k); !std::isnan(v) && over(v, value)) {
          value = v;
          row = static_cast<double>(k);
        }
      return;
    }
    const double v = at(g);
    if (std::isnan(value)) {
      // None present before g: the row says so up to g.
      value = v;
      row = static_cast<double>(g);
    } else if (!std::isnan(v) && over(v, value)) {
      value = v;
      row = static_cast<double>(g);
    }
  }
  void save(double* o) const {
    o[0] = value;
    o[1] = row;
  }
  bool load(const double* in, std::size_t rows) {
    if (!row_slot(in[1], rows)) return false;
    value = in[0];
    row = in[1];
    return true;
  }
};

// The first row of the window of n rows ending at row g.
inline std::size_t window_from(std::size_t g, std::size_t n) { return g + 1 >= n ? g + 1 - n : 0; }

}  // namespace tarvo::indicators::bands::walks
