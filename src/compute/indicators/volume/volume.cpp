#include "compute/indicators/volume/volume.hpp"

#include "compute/indicators/volume/walks.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::volume {
namespace {

using Span = std::span<const double>;

std::size_t common(Span h, Span l, Span c, Span v) { return std::min({h.size(), l.size(), c.size(), v.size()}); }

// The money flows of m bars into o (money_flow, AdWalk's term).
inline void money_flows(double* __restrict o, const double* __restrict h, const double* __restrict l,
                        const double* __restrict c, const double* __restrict v, std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) o[k] = money_flow(h[k], l[k], c[k], v[k]);
}

// Each bar's signed volume (ObvWalk's term; prev_close from the bar before
// the first), into o.
inline void signed_volumes(double* __restrict o, const double* __restrict prev_close, const double* __restrict v,
                           std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) o[k] = signed_volume(prev_close[k], prev_close[k + 1], v[k]);
}

// The A/D line over m bars from its total; each bar's total into o. The
// money flows are formed ahead of the running total (kernels::formed_ahead),
// the same as AdWalk's step forms them. The total after the last.
[[gnu::noinline]] TARVO_CLONES double ad_steps(double total, const double* __restrict h, const double* __restrict l,
                                               const double* __restrict c, const double* __restrict v,
                                               double* __restrict o, std::size_t m) {
  kernels::formed_ahead(
      m,
      [&](std::size_t from, std::size_t count) { money_flows(o + from, h + from, l + from, c + from, v + from, count); },
      [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k) o[k] = total = total + o[k];
      });
  return total;
}

// On-balance volume over m bars from its value (prev_close from the bar
// before the first); each bar's value into o, as ObvWalk's step forms it.
// The value after the last.
[[gnu::noinline]] TARVO_CLONES double obv_steps(double value, const double* __restrict prev_close,
                                                const double* __restrict v, double* __restrict o, std::size_t m) {
  kernels::formed_ahead(
      m,
      [&](std::size_t from, std::size_t count) { signed_volumes(o + from, prev_close + from, v + from, count); },
      [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k) o[k] = value = value + o[k];
      });
  return value;
}

}  // namespace

TARVO_CLONES
std::vector<double> ad(Span h, Span l, Span c, Span v) {
  const std::size_t len = common(h, l, c, v);
  double total = 0.0;
  return kernels::by_blocks(len, 0, [&](double* o, std::size_t i, std::size_t m) {
    total = ad_steps(total, h.data() + i, l.data() + i, c.data() + i, v.data() + i, o, m);
  });
}

TARVO_CLONES
std::vector<double> adosc(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow) {
  return kernels::walk::batch(AdoscWalk{h, l, c, v, fast, slow});
}

TARVO_CLONES
kernels::BatchState adosc_run(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow) {
  return kernels::walk::run(AdoscWalk{h, l, c, v, fast, slow});
}

namespace {
TARVO_WALK_STRETCH(TARVO_CLONES, adosc_stretch, AdoscWalk)
}  // namespace

TARVO_CLONES
kernels::BatchState adosc_run_along(Span h, Span l, Span c, Span v, std::size_t fast, std::size_t slow,
                                    kernels::StatesAlong* along) {
  return kernels::walk::run_in_stretches(AdoscWalk{h, l, c, v, fast, slow}, along, adosc_stretch);
}

// OBV starts from bar 0's volume, whatever its close.
TARVO_CLONES
std::vector<double> obv(Span c, Span v) {
  const std::size_t len = std::min(c.size(), v.size());
  if (len == 0) return {};
  double value = v[0];
  return kernels::by_blocks(len, 0, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == 0) o[k++] = value;
    value = obv_steps(value, c.data() + i + k - 1, v.data() + i + k, o + k, m - k);
  });
}

TARVO_CLONES
std::vector<double> iii(Span h, Span l, Span c, Span v) {
  const std::size_t len = common(h, l, c, v);
  std::vector<double> out = kernels::nan_vector(len);
  for (std::size_t i = 0; i < len; ++i) {
    const double r = h[i] - l[i];
    out[i] = r < 1e-14 ? 0.0 : v[i] * (((2.0 * c[i] - h[i]) - l[i]) / r);
  }
  return out;
}

}  // namespace tarvo::indicators::volume
