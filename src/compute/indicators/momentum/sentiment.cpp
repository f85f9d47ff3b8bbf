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
using kernels::shortest;
using Series = std::span<const double>;


// The ratio of two window sums in percent (avg::RatioWalk), over the terms
// up(k) and down(k) of len rows, each formed once.
template <class Up, class Down>
std::vector<double> sum_ratio(std::size_t len, Up up, Down down, std::size_t n) {
  // The window averages stand in for the window sums: both are divided by the same n, so their
  // quotient is unchanged.
  auto out = kernels::sma(kernels::per_bar(len, 0, up), n);
  const auto d = kernels::sma(kernels::per_bar(len, 0, down), n);
  const double nd = static_cast<double>(n);
  // The up averages are overwritten in place, each read just before its slot takes the ratio.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = avg::RatioWalk<Up, Down>::ratio(out[i], d[i], nd);
  return out;
}

}  // namespace

TARVO_CLONES
std::vector<double> psy(Series values, std::size_t n) {
  // Bar 0 has no earlier bar to rise from and keeps 0. An equal value, or a NaN on either side,
  // fails the comparison and counts as 0 too. Values 1, 2, 2, 3 give rises 0, 1, 0, 1, so n = 4
  // yields 50 at the last bar.
  std::vector<double> rise(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) rise[i] = values[i] > values[i - 1] ? 1.0 : 0.0;
  auto out = kernels::sma(rise, n);
  for (double& v : out) v *= 100.0;
  return out;
}

TARVO_CLONES
std::vector<double> relative_vigor(Series open, Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close});
  // Each bar's difference formed once (avg::Weighted's y), then weighted.
  const avg::Weighted b{close, open}, r{high, low};
  std::vector<double> body(len), range(len);
  for (std::size_t i = 0; i < len; ++i) {
    body[i] = b.y(i);
    range[i] = r.y(i);
  }
  // Weighting comes before averaging, and it leaves bars 0 to 2 NaN, so the averages are fed a NaN
  // lead-in.
  auto out = kernels::sma(symmetric_weighting(body), n);
  const auto den = kernels::sma(symmetric_weighting(range), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = avg::VigorWalk<false>::index(out[i], den[i]);
  return out;
}

TARVO_CLONES
std::vector<double> relative_vigor_signal(Series open, Series high, Series low, Series close, std::size_t n) {
  // Each signal value reads four index values, so a NaN in the index also reaches the three bars
  // after it.
  return symmetric_weighting(relative_vigor(open, high, low, close, n));
}

TARVO_CLONES
std::vector<double> brar_ar(Series open, Series high, Series low, std::size_t n) {
  return sum_ratio(shortest({open, high, low}), avg::ArUp{high, open}, avg::ArDown{open, low}, n);
}

TARVO_CLONES
std::vector<double> brar_br(Series high, Series low, Series close, std::size_t n) {
  return sum_ratio(shortest({high, low, close}), avg::BrUp{high, close}, avg::BrDown{low, close}, n);
}

TARVO_CLONES
RelativeVigorLines relative_vigor_lines(Series open, Series high, Series low, Series close, std::size_t n) {
  RelativeVigorLines r;
  r.index = relative_vigor(open, high, low, close, n);
  // Weighted from the index already held; relative_vigor_signal would work the whole index out
  // again.
  r.signal = symmetric_weighting(r.index);
  // For n of 0 the lines go back without a state, before a walk is built.
  if (n == 0) return r;
  r.state = kernels::walk::final_state(vigor_walk<false>(open, high, low, close, n));
  return r;
}

TARVO_CLONES
std::vector<double> symmetric_weighting(std::span<const double> y) {
  // Starting at bar 3 keeps the unsigned i - 3 from wrapping. For y = 1, 2, 3, 4 bar 3 gives (1 +
  // ((4 + 6) + 4)) / 6 = 2.5.
  return per_bar(y.size(), 3, [&](std::size_t i) { return avg::symmetric_weight(y[i], y[i - 1], y[i - 2], y[i - 3]); });
}

}  // namespace tarvo::indicators::momentum
