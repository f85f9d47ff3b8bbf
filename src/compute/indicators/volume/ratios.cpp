// Flow ratios over a window: Chaikin money flow, ease of movement, the
// volume ratio and Williams' variable accumulation/distribution, as their
// walks (walks.hpp) give them; money flow and ease of movement keep a
// faster batch while every value is finite.
#include <cmath>

#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::volume {

using kernels::shortest;

TARVO_CLONES
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  const CmfWalk c{high, low, close, volume, n};
  // While every value is finite, the walk's own arithmetic on sums with
  // nothing to count, each money flow formed once and kept in a ring, which
  // at an anchor holds the window in bar order. Once one is not, the walk
  // from the start, which gives the same bits on every bar before it.
  std::vector<double> ring(n);
  CmfWalk::FiniteSum f, v;
  bool finite = true;
  for (std::size_t j = 0; j < n; ++j) {
    ring[j] = c.flow(j);
    finite = finite && std::isfinite(ring[j]) && std::isfinite(volume[j]);
    CmfWalk::open(f, v, ring[j], volume[j]);
  }
  out[n - 1] = CmfWalk::ratio(f, v);
  std::size_t slot = 0, steps = 0;
  for (std::size_t i = n; i < len && finite; ++i) {
    const double m = c.flow(i);
    finite = std::isfinite(m) && std::isfinite(volume[i]);
    CmfWalk::step(f, v, ring[slot], volume[i - n], m, volume[i]);
    ring[slot] = m;
    slot = slot + 1 == n ? 0 : slot + 1;
    if (++steps == n) {
      steps = 0;
      f.sum = CmfWalk::afresh(0, n, [&](std::size_t k) { return ring[k]; });
      v.sum = CmfWalk::afresh(i + 1 - n, i + 1, [&](std::size_t j) { return volume[j]; });
    }
    out[i] = CmfWalk::ratio(f, v);
  }
  if (finite) return out;
  return kernels::walk::batch(c);
}

TARVO_CLONES
std::vector<double> emv(Series high, Series low, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, volume});
  if (n == 0 || n >= len) return kernels::nan_vector(len);
  const auto w = emv_walk(high, low, volume, n);
  std::vector<double> raw = kernels::nan_vector(len);
  bool finite = true;
  for (std::size_t i = 1; i < len; ++i) {
    raw[i] = w.terms(i)[0];
    finite &= std::isfinite(raw[i]);
  }
  // Every raw value after bar 0 finite: the simple average's own walk, the
  // same arithmetic with nothing to count.
  if (finite) return kernels::sma(raw, n);
  return kernels::walk::batch(w);
}

TARVO_CLONES
std::vector<double> vr(Series close, Series volume, std::size_t n) {
  return kernels::walk::batch(vr_walk(close, volume, n));
}

TARVO_CLONES
std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n) {
  return kernels::walk::batch(wvad_walk(open, high, low, close, volume, n));
}

}  // namespace tarvo::indicators::volume
