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

namespace {

// Lines 0 .. N-1 of a level family over the previous bar, NaN at bar 0.
template <std::size_t N, class Level>
std::array<std::vector<double>, N> levels_of(Series high, Series low, Series close, Level level) {
  const std::size_t len = shortest({high, low, close});
  std::array<std::vector<double>, N> out;
  for (auto& v : out) v = kernels::nan_vector(len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto row = level(high[i - 1], low[i - 1], close[i - 1]);
    for (std::size_t k = 0; k < N; ++k) out[k][i] = row[k];
  }
  return out;
}

}  // namespace

TARVO_CLONES
std::array<std::vector<double>, 7> pivot_levels(Series high, Series low, Series close) {
  return levels_of<7>(high, low, close, [](double h, double l, double c) {
    const double p = (h + l + c) / 3.0;
    return std::array<double, 7>{p,           2.0 * p - l, 2.0 * p - h, (h - l) + p, p - (h - l),
                                 h + (p - l) * 2.0, l - (h - p) * 2.0};
  });
}

TARVO_CLONES
std::array<std::vector<double>, 5> cdp_levels(Series high, Series low, Series close) {
  return levels_of<5>(high, low, close, [](double h, double l, double c) {
    const double d = (h + l + c * 2.0) * 0.25;
    return std::array<double, 5>{d, (h - l) + d, d * 2.0 - l, d * 2.0 - h, d - (h - l)};
  });
}

TARVO_CLONES
std::array<std::vector<double>, 6> mike_levels(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  const auto [hh, ll] = extremes(high, low, len, n);
  std::array<std::vector<double>, 6> out;
  for (auto& v : out) v.resize(len);
  for (std::size_t i = 0; i < len; ++i) {
    const double t = ((high[i] + low[i]) + close[i]) / 3.0, h = hh[i], l = ll[i];
    out[0][i] = t + (t - l);
    out[1][i] = t + (h - l);
    out[2][i] = h * 2.0 - l;
    out[3][i] = t - (h - t);
    out[4][i] = t - (h - l);
    out[5][i] = l * 2.0 - h;
  }
  return out;
}

}  // namespace tarvo::indicators::transform
