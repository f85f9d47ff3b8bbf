// The states of the band lines that the family passes read, and the
// squeeze's two lines: each state is its walk's (walks.hpp) after the last
// bar. The squeeze's batches are its parts' own passes (the simple average,
// the variance, the channel extremes, the fit: each the driver's pass over
// the part's walk or its fast loop), joined by the walks' value functions.
#include <algorithm>
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::shortest;

}  // namespace

TARVO_CLONES
std::optional<ResumeState> sma_final_state(Series values, std::size_t n) {
  return kernels::walk::final_state(walks::mean_walk(values, n));
}

TARVO_CLONES
std::optional<ResumeState> accbands_final_state(Series high, Series low, std::size_t n, bool upper) {
  return kernels::walk::final_state(walks::accbands_walk(high, low, n, upper));
}

TARVO_CLONES
std::optional<ResumeState> boll_final_state(Series values, std::size_t n) {
  return kernels::walk::final_state(walks::boll_walk(values, n, 2.0, BollRead::width));
}

// The squeeze's band test ------------------------------------------------

TARVO_CLONES
std::vector<double> ttm_squeeze_on(Series high, Series low, Series close, std::size_t n, double band_multiplier,
                                   double channel_multiplier) {
  const std::size_t len = shortest({high, low, close});
  const Series c = close.first(len);
  auto out = kernels::sma(c, n);
  const auto var = statistic::rolling_var(c, n);
  const auto k = kernels::sma(volatility::tr(high, low, close), n);
  for (std::size_t i = 0; i < len; ++i)
    out[i] = walks::squeeze_test(out[i], walks::squeeze_sd(var[i]), k[i], band_multiplier, channel_multiplier);
  return out;
}

TARVO_CLONES
std::optional<ResumeState> ttm_squeeze_on_final_state(Series high, Series low, Series close, std::size_t n) {
  return kernels::walk::final_state(walks::squeeze_on_walk(high, low, close, n, 1.0, 1.0));
}

// The squeeze's momentum ----------------------------------------------------

namespace {

// The distances of every bar, as the batch forms them.
std::vector<double> distances(Series high, Series low, Series close, std::size_t len, std::size_t n) {
  const auto [hh, ll] = statistic::extremes(high, low, len, n);
  const auto m = kernels::sma(close.first(len), n);
  std::vector<double> d(len);
  for (std::size_t i = 0; i < len; ++i) d[i] = walks::squeeze_distance(close[i], m[i], hh[i], ll[i]);
  return d;
}

// The fit over d from its first present value on.
std::vector<double> momentum_of(const std::vector<double>& d, std::size_t n) {
  const std::size_t len = d.size(), p = kernels::leading_nan(d);
  std::vector<double> out = kernels::nan_vector(len);
  const auto fit = statistic::linearreg(std::span<const double>(d).subspan(p), n);
  std::copy(fit.begin(), fit.end(), out.begin() + static_cast<std::ptrdiff_t>(p));
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> ttm_squeeze_momentum(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  return momentum_of(distances(high, low, close, len, n), n);
}

TARVO_CLONES
kernels::BatchState ttm_squeeze_momentum_run(Series high, Series low, Series close, std::size_t n) {
  return {ttm_squeeze_momentum(high, low, close, n),
          kernels::walk::final_state(walks::momentum_walk(high, low, close, n))};
}

}  // namespace tarvo::indicators::bands
