// Flow ratios over a window: Chaikin money flow, ease of movement, the
// volume ratio and Williams' variable accumulation/distribution.
#include <cmath>

#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::volume {
namespace {

using kernels::kNaN;
using kernels::rolling_sum;
using kernels::shortest;

}  // namespace

// The window sums are the plain running sums of the window sum kernel, with
// NaN counted apart: a flat bar's 0/0 money flow makes the windows that hold
// it NaN instead of every later bar. mean(1.0) is the finite sum itself.
TARVO_CLONES
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  auto mfv = [&](std::size_t i) {
    return volume[i] * (((close[i] - low[i]) - (high[i] - close[i])) / (high[i] - low[i]));
  };
  // Both sums are recomputed from the window once per n steps after the
  // first value, so an earlier high-priced stretch leaves no rounding
  // behind.
  auto window_flow = [&](std::size_t i) {
    double s = 0.0;
    for (std::size_t j = i + 1 - n; j <= i; ++j)
      if (const double m = mfv(j); std::isfinite(m)) s += m;
    return s;
  };
  // Plain running sums while every value is finite (the same arithmetic as
  // the counting sums below, without their tests); the money flows of the
  // window are kept in a ring.
  {
    std::vector<double> ring(n);
    double f = 0.0, v = 0.0;
    bool finite = true;
    std::size_t slot = 0;
    auto add = [&](std::size_t i) {
      const double m = mfv(i);
      finite = finite && std::isfinite(m) && std::isfinite(volume[i]);
      f += m;
      v += volume[i];
      ring[slot] = m;
      slot = slot + 1 == n ? 0 : slot + 1;
    };
    auto put = [&](std::size_t i) {
      out[i] = f / v;
      f -= ring[slot];
      v -= volume[i + 1 - n];
    };
    for (std::size_t i = 0; i < n; ++i) add(i);
    put(n - 1);
    kernels::reanchored_walk(
        n - 1, len, n, add,
        [&](std::size_t i) {
          if (finite) {
            f = kernels::lanes_total(0, n, [&](std::size_t k) { return ring[k]; });
            v = kernels::lanes_total(i + 1 - n, i + 1, [&](std::size_t j) { return volume[j]; });
          }
        },
        put);
    if (finite) return out;
    std::fill(out.begin(), out.end(), kNaN);
  }
  kernels::RunningSum flow, vol;
  kernels::Anchor anchor{n};
  for (std::size_t i = 0; i < len; ++i) {
    flow.add(mfv(i));
    vol.add(volume[i]);
    if (i + 1 < n) continue;
    if (i + 1 > n && anchor.next()) {
      flow.sum = window_flow(i);
      vol.reanchor(volume.data() + (i + 1 - n), n);
    }
    out[i] = flow.mean(1.0) / vol.mean(1.0);
    flow.remove(mfv(i + 1 - n));
    vol.remove(volume[i + 1 - n]);
  }
  return out;
}

TARVO_CLONES
std::vector<double> emv(Series high, Series low, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, volume});
  std::vector<double> raw = kernels::nan_vector(len);
  for (std::size_t i = 1; i < len; ++i) {
    const double move = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
    raw[i] = move / ((volume[i] / 1e8) / (high[i] - low[i]));
  }
  return kernels::sma(raw, n);
}

TARVO_CLONES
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

TARVO_CLONES
std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close, volume});
  std::vector<double> term(len);
  for (std::size_t i = 0; i < len; ++i) term[i] = volume[i] * ((close[i] - open[i]) / (high[i] - low[i]));
  return rolling_sum(term, n);
}

}  // namespace tarvo::indicators::volume
