// Sentiment of the bars: the psychological line, the AR and BR ratios and the
// relative vigor index.
#include <array>
#include <cmath>

#include "compute/indicators/momentum/average_walks.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::per_bar;
using kernels::rolling_sum;
using kernels::shortest;
using Series = std::span<const double>;


// numerator / denominator * 100 of two window sums.
std::vector<double> sum_ratio(const std::vector<double>& num, const std::vector<double>& den, std::size_t n) {
  auto out = rolling_sum(num, n);
  const auto d = rolling_sum(den, n);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (out[i] / d[i]) * 100.0;
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> psy(Series values, std::size_t n) {
  std::vector<double> rise(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) rise[i] = values[i] > values[i - 1] ? 1.0 : 0.0;
  auto out = kernels::sma(rise, n);
  for (double& v : out) v *= 100.0;
  return out;
}

TARVO_CLONES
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

TARVO_CLONES
std::vector<double> relative_vigor_signal(Series open, Series high, Series low, Series close, std::size_t n) {
  return symmetric_weighting(relative_vigor(open, high, low, close, n));
}

TARVO_CLONES
std::vector<double> brar_ar(Series open, Series high, Series low, std::size_t n) {
  const std::size_t len = shortest({open, high, low});
  std::vector<double> up(len), down(len);
  for (std::size_t i = 0; i < len; ++i) {
    up[i] = high[i] - open[i];
    down[i] = open[i] - low[i];
  }
  return sum_ratio(up, down, n);
}

TARVO_CLONES
std::vector<double> brar_br(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  // fmax passes over a NaN difference: no movement on that bar.
  const auto up = per_bar(len, 1, [&](std::size_t i) { return kernels::max_num(high[i] - close[i - 1], 0.0); });
  const auto down = per_bar(len, 1, [&](std::size_t i) { return kernels::max_num(close[i - 1] - low[i], 0.0); });
  return sum_ratio(up, down, n);
}

TARVO_CLONES
RelativeVigorLines relative_vigor_lines(Series open, Series high, Series low, Series close, std::size_t n) {
  RelativeVigorLines r;
  r.index = relative_vigor(open, high, low, close, n);
  r.signal = symmetric_weighting(r.index);
  if (n == 0) return r;
  r.state = kernels::walk::final_state(vigor_walk<false>(open, high, low, close, n));
  return r;
}

TARVO_CLONES
std::vector<double> symmetric_weighting(std::span<const double> y) {
  return per_bar(y.size(), 3, [&](std::size_t i) { return (y[i - 3] + ((y[i] + 2.0 * y[i - 1]) + 2.0 * y[i - 2])) / 6.0; });
}

}  // namespace tarvo::indicators::momentum
