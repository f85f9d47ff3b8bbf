#include <cmath>

#include "compute/kernels/series.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::group_b {
namespace {

using composite::percent_change;
using composite::shortest;
using kernels::kNaN;

// out[i] = f(i) for every bar from `from` on; NaN before.
template <class F>
std::vector<double> per_bar(std::size_t len, std::size_t from, F f) {
  std::vector<double> out(len, kNaN);
  for (std::size_t i = from; i < len; ++i) out[i] = f(i);
  return out;
}

// Highest high and lowest low of the n bars ending at each bar.
struct Extremes {
  std::vector<double> hh, ll;
};

Extremes extremes(Series high, Series low, std::size_t len, std::size_t n) {
  return {oscillators::hhv(high.first(len), n), kernels::rolling_min(low.first(len), n)};
}

// (y[i-3] + ((y[i] + 2 y[i-1]) + 2 y[i-2])) / 6 from bar 3 on.
std::vector<double> symmetric_weighting(const std::vector<double>& y) {
  return per_bar(y.size(), 3, [&](std::size_t i) { return (y[i - 3] + ((y[i] + 2.0 * y[i - 1]) + 2.0 * y[i - 2])) / 6.0; });
}

// numerator / denominator * 100 of two window sums.
std::vector<double> sum_ratio(const std::vector<double>& num, const std::vector<double>& den, std::size_t n) {
  auto out = rolling_sum(num, n);
  const auto d = rolling_sum(den, n);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] / d[i]) * 100.0;
  return out;
}

}  // namespace

std::vector<double> rolling_sum(Series values, std::size_t n) {
  auto out = kernels::sma(values, n);
  const double nd = static_cast<double>(n);
  for (double& v : out) v *= nd;
  return out;
}

std::vector<double> shift_forward(Series values, std::size_t n) {
  return per_bar(values.size(), n, [&](std::size_t j) { return values[j - n]; });
}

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

std::vector<double> relative_vigor(Series open, Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> body(len), range(len);
  for (std::size_t i = 0; i < len; ++i) {
    body[i] = close[i] - open[i];
    range[i] = high[i] - low[i];
  }
  auto out = kernels::sma(symmetric_weighting(body), n);
  const auto den = kernels::sma(symmetric_weighting(range), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = out[i] / den[i];
  return out;
}

std::vector<double> relative_vigor_signal(Series open, Series high, Series low, Series close, std::size_t n) {
  return symmetric_weighting(relative_vigor(open, high, low, close, n));
}

std::vector<double> stoch_momentum(Series high, Series low, Series close, std::size_t n, std::size_t smooth) {
  const std::size_t len = shortest({high, low, close});
  auto [hh, ll] = extremes(high, low, len, n);
  std::vector<double> dist(len), range(len);
  for (std::size_t i = 0; i < len; ++i) {
    dist[i] = close[i] - (hh[i] + ll[i]) * 0.5;
    range[i] = hh[i] - ll[i];
  }
  auto out = ma::ema(ma::ema(dist, smooth), smooth);
  const auto r2 = ma::ema(ma::ema(range, smooth), smooth);
  for (std::size_t i = 0; i < len; ++i) out[i] = (out[i] / (r2[i] * 0.5)) * 100.0;
  return out;
}

std::vector<double> stoch_momentum_signal(Series high, Series low, Series close, std::size_t n, std::size_t smooth,
                                          std::size_t signal) {
  return ma::ema(stoch_momentum(high, low, close, n, smooth), signal);
}

std::vector<double> ttm_squeeze_on(Series high, Series low, Series close, std::size_t n, double band_multiplier,
                                   double channel_multiplier) {
  const std::size_t len = shortest({high, low, close});
  const Series c = close.first(len);
  auto out = kernels::sma(c, n);
  const auto sd = statistic::stddev(c, n, 1.0);
  const auto k = kernels::sma(volatility::tr(high, low, close), n);
  for (std::size_t i = 0; i < len; ++i) {
    const double m = out[i], b = band_multiplier * sd[i], w = channel_multiplier * k[i];
    if (std::isnan(m + b) || std::isnan(m + w)) out[i] = kNaN;
    else out[i] = (m + b < m + w && m - b > m - w) ? 1.0 : 0.0;
  }
  return out;
}

std::vector<double> ttm_squeeze_momentum(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  const auto [hh, ll] = extremes(high, low, len, n);
  const auto m = kernels::sma(close.first(len), n);
  std::vector<double> d(len);
  for (std::size_t i = 0; i < len; ++i) d[i] = close[i] - (m[i] + (hh[i] + ll[i]) * 0.5) * 0.5;
  const std::size_t p = kernels::leading_nan(d);
  std::vector<double> out(len, kNaN);
  const auto fit = statistic::linearreg(std::span<const double>(d).subspan(p), n);
  std::copy(fit.begin(), fit.end(), out.begin() + static_cast<std::ptrdiff_t>(p));
  return out;
}

std::vector<double> coppock(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc) {
  auto sum = percent_change(values, first_roc);
  const auto second = percent_change(values, second_roc);
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += second[i];
  return ma::wma(sum, wma_period);
}

std::vector<double> vr(Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({close, volume});
  std::vector<double> up(len, kNaN), down(len, kNaN), flat(len, kNaN);
  for (std::size_t i = 1; i < len; ++i) {
    const double v = volume[i];
    const bool rise = close[i] > close[i - 1], fall = close[i] < close[i - 1];
    up[i] = rise ? v : 0.0;
    down[i] = fall ? v : 0.0;
    flat[i] = rise || fall ? 0.0 : v;
  }
  auto out = rolling_sum(up, n);
  const auto d = rolling_sum(down, n), f = rolling_sum(flat, n);
  for (std::size_t i = 0; i < len; ++i) out[i] = ((f[i] * 0.5 + out[i]) / (f[i] * 0.5 + d[i])) * 100.0;
  return out;
}

std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close, volume});
  std::vector<double> term(len);
  for (std::size_t i = 0; i < len; ++i) term[i] = volume[i] * ((close[i] - open[i]) / (high[i] - low[i]));
  return rolling_sum(term, n);
}

std::vector<double> brar_ar(Series open, Series high, Series low, std::size_t n) {
  const std::size_t len = shortest({open, high, low});
  std::vector<double> up(len), down(len);
  for (std::size_t i = 0; i < len; ++i) {
    up[i] = high[i] - open[i];
    down[i] = open[i] - low[i];
  }
  return sum_ratio(up, down, n);
}

std::vector<double> brar_br(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  // fmax passes over a NaN difference: no movement on that bar.
  const auto up = per_bar(len, 1, [&](std::size_t i) { return std::fmax(high[i] - close[i - 1], 0.0); });
  const auto down = per_bar(len, 1, [&](std::size_t i) { return std::fmax(close[i - 1] - low[i], 0.0); });
  return sum_ratio(up, down, n);
}

std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus) {
  const std::size_t len = shortest({high, low, close});
  const auto move = per_bar(len, 1, [&](std::size_t i) {
    return plus ? std::fabs(high[i] - low[i - 1]) : std::fabs(low[i] - high[i - 1]);
  });
  auto out = rolling_sum(move, n);
  const auto tr = rolling_sum(volatility::tr(high, low, close), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = out[i] / tr[i];
  return out;
}

std::vector<double> dkx(Series open, Series high, Series low, Series close) {
  const std::size_t len = shortest({open, high, low, close});
  std::vector<double> m(len);
  for (std::size_t i = 0; i < len; ++i) m[i] = (((close[i] * 3.0 + low[i]) + open[i]) + high[i]) / 6.0;
  return ma::wma(m, 20);
}

std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n) {
  return kernels::sma(dkx(open, high, low, close), n);
}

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

}  // namespace tarvo::indicators::group_b
