/*
 * Computes the Bollinger lines, the acceleration bands and the Donchian midline as whole columns,
 * one value per input row. Outputs filled row by row start as NaN, so a row that no pass writes
 * reads as missing. The single-line functions each run a pass for one line, while the combined
 * ones start at a given row and share work between lines. The per-bar formulas come from the
 * walks, which the final states use too, so a change to a formula there reaches both.
 */
#include "compute/indicators/bands/bands.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::kNaN;

// A Bollinger line from each window's mean and deviation, as its walk
// reads them (walks::BollValue); the read fixed for the pass, not chosen
// per row.
template <BollRead R>
std::vector<double> boll(std::span<const double> values, std::size_t n, double k) {
  std::vector<double> out = kernels::nan_vector(values.size());
  double* o = out.data();
  const walks::BollValue read{k, R};
  kernels::mean_std_each(values, n, [o, read](std::size_t i, double mean, double sd) { o[i] = read.of(mean, sd); });
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> boll_line(std::span<const double> values, std::size_t n, double k, BollRead read) {
  switch (read) {
    case BollRead::upper: return boll<BollRead::upper>(values, n, k);
    case BollRead::lower: return boll<BollRead::lower>(values, n, k);
    case BollRead::width: return boll<BollRead::width>(values, n, k);
  }
  // Reached only by a value outside the three enumerators, which gives a column of NaN.
  return kernels::nan_vector(values.size());
}

TARVO_CLONES
std::vector<double> accbands_middle(std::span<const double> values, std::size_t n) {
  return kernels::sma(values, n);
}

TARVO_CLONES
std::vector<double> accbands_raw(std::span<const double> high, std::span<const double> low, bool upper) {
  // The result is as long as high: with 5 highs and 3 lows, rows 3 and 4 stay NaN.
  std::vector<double> out = kernels::nan_vector(high.size());
  const std::size_t len = std::min(high.size(), low.size());
  for (std::size_t i = 0; i < len; ++i) out[i] = walks::widened_of(high[i], low[i], upper);
  return out;
}

TARVO_CLONES
std::vector<double> accbands_line(std::span<const double> high, std::span<const double> low, std::size_t n,
                                  bool upper) {
  return kernels::sma(accbands_raw(high, low, upper), n);
}

TARVO_CLONES
std::vector<double> donchian(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return statistic::midprice(high, low, n);
}

TARVO_CLONES
BollLines boll_all(std::span<const double> values, std::size_t from, std::size_t n, double k) {
  // Capping the start at the length keeps subspan in range; a start past the end leaves all three
  // lines NaN.
  const std::size_t len = values.size(), at = std::min(from, len);
  BollLines r{kernels::nan_vector(len), kernels::nan_vector(len), kernels::nan_vector(len)};
  // The pass counts rows from the start row, so the pointers are shifted by it: with a start of
  // 10, its row 4 lands in row 14.
  double *m = r.middle.data() + at, *u = r.upper.data() + at, *d = r.lower.data() + at;
  const auto x = values.subspan(at);
  // The walk's means are the simple average's until a sum that is not
  // finite sends both to their second passes, which differ: the middle line
  // is then the simple average's own.
  bool finite = true;
  const walks::BollValue up{k, BollRead::upper}, down{k, BollRead::lower};
  kernels::mean_std_each(x, n, [&](std::size_t i, double mean, double sd) {
    m[i] = mean;
    u[i] = up.of(mean, sd);
    d[i] = down.of(mean, sd);
    finite = finite && std::isfinite(mean);
  });
  // Only the middle line is replaced, from the start row on; the bands keep the means of the first
  // pass, as boll_line does.
  if (!finite) {
    const auto sma = kernels::sma(x, n);
    std::copy(sma.begin(), sma.end(), m);
  }
  return r;
}

TARVO_CLONES
AccBands accbands_all(Series high, Series low, std::size_t from, std::size_t n) {
  // The start is capped by the shorter input, but the scratch columns run to the end of high. With
  // 10 highs, 8 lows and a start of 3 they hold 7 rows, of which the last 2 stay NaN.
  const std::size_t size = high.size(), len = std::min(high.size(), low.size()), at = std::min(from, len);
  // The widened high and low of each bar, from one ratio per bar.
  std::vector<double> up = kernels::nan_vector(size - at), down = kernels::nan_vector(size - at);
  for (std::size_t i = 0; i < len - at; ++i) {
    const double h = high[at + i], l = low[at + i];
    // A bar missing either price leaves both widened values NaN, since each is formed from the two
    // prices together.
    if (std::isnan(h) || std::isnan(l)) continue;
    const walks::WidenedBar w = walks::widened_bar(h, l);
    up[i] = w.high;
    down[i] = w.low;
  }
  AccBands r{kernels::nan_vector(size), kernels::nan_vector(size)};
  for (const bool upper : {true, false}) {
    const std::vector<double>& raw = upper ? up : down;
    double* o = (upper ? r.upper : r.lower).data() + at;
    kernels::sma_each(
        raw.size(), n, [&raw](std::size_t i) { return raw[i]; }, [o](std::size_t i, double m) { o[i] = m; });
  }
  return r;
}

}  // namespace tarvo::indicators::bands
