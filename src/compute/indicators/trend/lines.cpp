// The stateless trend lines: vortex, DKX and Ichimoku.
#include <cmath>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::per_bar;
using kernels::rolling_sum;
using kernels::shift_forward;
using kernels::shortest;
using statistic::extremes;

}  // namespace

namespace {

// Vortex's window sums, walked over values formed bar by bar (bar 0 has
// none): the true-range sums, then a movement's sums divided by them.
std::vector<double> true_range_sums(Series high, Series low, Series close, std::size_t len, std::size_t n) {
  const double nd = static_cast<double>(n);
  std::vector<double> tr = kernels::nan_vector(len);
  double* t = tr.data();
  kernels::sma_walk(
      len, n,
      [&](std::size_t i) { return i == 0 ? kernels::kNaN : volatility::true_range(high[i], low[i], close[i - 1]); },
      [t, nd](std::size_t i, double m) { t[i] = m * nd; });
  return tr;
}

std::vector<double> movement_over(Series high, Series low, const std::vector<double>& tr, std::size_t n, bool plus) {
  const double nd = static_cast<double>(n);
  std::vector<double> out = kernels::nan_vector(tr.size());
  double* o = out.data();
  const double* t = tr.data();
  kernels::sma_walk(
      tr.size(), n,
      [&](std::size_t i) {
        if (i == 0) return kernels::kNaN;
        return plus ? std::fabs(high[i] - low[i - 1]) : std::fabs(low[i] - high[i - 1]);
      },
      [t, o, nd](std::size_t i, double m) { o[i] = (m * nd) / t[i]; });
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus) {
  const std::size_t len = shortest({high, low, close});
  return movement_over(high, low, true_range_sums(high, low, close, len, n), n, plus);
}

TARVO_CLONES
std::vector<double> dkx(Series open, Series high, Series low, Series close) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> m(len);
  for (std::size_t i = 0; i < len; ++i) m[i] = (((close[i] * 3.0 + low[i]) + open[i]) + high[i]) / 6.0;
  return ma::wma(m, 20);
}

TARVO_CLONES
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n) {
  return kernels::sma(dkx(open, high, low, close), n);
}

TARVO_CLONES
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  auto mid = [&](std::size_t k) {
    auto [hh, ll] = extremes(high, low, len, k);
    for (std::size_t i = 0; i < len; ++i) hh[i] = (hh[i] + ll[i]) * 0.5;
    return std::move(hh);
  };
  switch (line) {
    case 0: return mid(tenkan);
    case 1: return mid(kijun);
    case 2: {
      auto a = mid(tenkan);
      const auto b = mid(kijun);
      for (std::size_t i = 0; i < len; ++i) a[i] = (a[i] + b[i]) * 0.5;
      return shift_forward(a, kijun);
    }
    case 3: return shift_forward(mid(senkou_b), kijun);
    default: return {close.begin(), close.begin() + static_cast<std::ptrdiff_t>(len)};
  }
}

TARVO_CLONES
std::pair<std::vector<double>, std::vector<double>> vortex_lines(Series high, Series low, Series close,
                                                                 std::size_t n) {
  // The true-range sums formed once for both movements.
  const std::size_t len = shortest({high, low, close});
  const auto tr = true_range_sums(high, low, close, len, n);
  return {movement_over(high, low, tr, n, true), movement_over(high, low, tr, n, false)};
}

}  // namespace tarvo::indicators::trend
