// Price levels: the floor-trader pivot points, CDP and MIKE.
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::transform {
namespace {

using kernels::per_bar;
using kernels::shortest;
using statistic::extremes;
using Series = std::span<const double>;

}  // namespace

TARVO_CLONES
std::vector<double> pivot_points(Series high, Series low, Series close, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  return per_bar(len, 1, [&](std::size_t i) {
    const double h = high[i - 1], l = low[i - 1], c = close[i - 1];
    const double p = (h + l + c) / 3.0;
    switch (line) {
      case 0: return p;
      case 1: return 2.0 * p - l;
      case 2: return 2.0 * p - h;
      case 3: return (h - l) + p;
      case 4: return p - (h - l);
      case 5: return h + (p - l) * 2.0;
      default: return l - (h - p) * 2.0;
    }
  });
}

TARVO_CLONES
std::vector<double> cdp(Series high, Series low, Series close, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  return per_bar(len, 1, [&](std::size_t i) {
    const double h = high[i - 1], l = low[i - 1], c = close[i - 1];
    const double d = (h + l + c * 2.0) * 0.25;
    switch (line) {
      case 0: return d;
      case 1: return (h - l) + d;
      case 2: return d * 2.0 - l;
      case 3: return d * 2.0 - h;
      default: return d - (h - l);
    }
  });
}

TARVO_CLONES
std::vector<double> mike(Series high, Series low, Series close, std::size_t n, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  auto [hh, ll] = extremes(high, low, len, n);
  for (std::size_t i = 0; i < len; ++i) {
    const double t = ((high[i] + low[i]) + close[i]) / 3.0, h = hh[i], l = ll[i];
    switch (line) {
      case 0: hh[i] = t + (t - l); break;
      case 1: hh[i] = t + (h - l); break;
      case 2: hh[i] = h * 2.0 - l; break;
      case 3: hh[i] = t - (h - t); break;
      case 4: hh[i] = t - (h - l); break;
      default: hh[i] = l * 2.0 - h; break;
    }
  }
  return std::move(hh);
}

}  // namespace tarvo::indicators::transform
