// Flow ratios over a window: Chaikin money flow, ease of movement, the
// volume ratio and Williams' variable accumulation/distribution, each with
// its window sums as its state.
#include <cmath>

#include "compute/indicators/volume/counted.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::volume {
namespace {

using kernels::kNaN;
using kernels::shortest;

// Chaikin money flow: the money-flow sum and the volume sum of the window.
// Each bar takes away the bar that left before it adds its own; once per n
// steps after the first value both are summed afresh from the window in
// four lanes (kernels::lanes_total), so an earlier high-priced stretch
// leaves no rounding behind. A flat bar (high = low) gives a 0/0 money flow,
// counted apart like a missing value.
struct Cmf {
  Series high, low, close, volume;

  double flow(std::size_t i) const {
    return volume[i] * (((close[i] - low[i]) - (high[i] - close[i])) / (high[i] - low[i]));
  }
};

struct CmfWalk {
  std::size_t n;
  Counted f{}, v{};
  std::size_t steps = 0;

  static constexpr std::size_t kFloats = 2 * Counted::kFloats + 1;

  double value() const { return f.total() / v.total(); }
  // The window ending at `last` in bar order, the sums as an anchor takes
  // them (the first window is summed plainly).
  void fresh(const Cmf& c, std::size_t last, bool lanes) {
    f = {};
    v = {};
    for (std::size_t j = last + 1 - n; j <= last; ++j) {
      f.enter(c.flow(j));
      v.enter(c.volume[j]);
    }
    if (lanes) reanchor(c, last);
    steps = 0;
  }
  void reanchor(const Cmf& c, std::size_t last) {
    const std::size_t from = last + 1 - n;
    f.sum = kernels::lanes_total(from, last + 1, [&](std::size_t j) { return finite_part(c.flow(j)); });
    v.sum = kernels::lanes_total(from, last + 1, [&](std::size_t j) { return finite_part(c.volume[j]); });
  }
  void step(const Cmf& c, std::size_t i) {
    f.leave(c.flow(i - n));
    v.leave(c.volume[i - n]);
    f.enter(c.flow(i));
    v.enter(c.volume[i]);
    if (++steps == n) {
      steps = 0;
      reanchor(c, i);
    }
  }
  kernels::ResumeState state() const {
    kernels::ResumeState st(kFloats);
    f.save(st.data());
    v.save(st.data() + Counted::kFloats);
    st[2 * Counted::kFloats] = static_cast<double>(steps);
    return st;
  }
  bool load(const kernels::ResumeState& st) {
    if (st.size() < kFloats || !f.load(st.data(), n) || !v.load(st.data() + Counted::kFloats, n)) return false;
    const auto s = load_steps(st[2 * Counted::kFloats], n);
    if (!s) return false;
    steps = *s;
    return true;
  }
};

// The volume ratio's terms: bar 0 (of the series, `origin` rows before the
// first one handed) has none; later bars put their volume into up, down or
// flat volume by the close's move.
auto vr_terms(Series close, Series volume, std::size_t origin) {
  return [=](std::size_t i) -> std::array<double, 3> {
    if (i + origin == 0) return {kNaN, kNaN, kNaN};
    const double v = volume[i];
    const bool rise = close[i] > close[i - 1], fall = close[i] < close[i - 1];
    return {rise ? v : 0.0, fall ? v : 0.0, rise || fall ? 0.0 : v};
  };
}
auto vr_put(std::size_t n) {
  const double nd = static_cast<double>(n);
  return [nd](const SumWalk<3>& s) {
    const double u = s.w[0].mean(nd) * nd, d = s.w[1].mean(nd) * nd, f = s.w[2].mean(nd) * nd;
    return ((f * 0.5 + u) / (f * 0.5 + d)) * 100.0;
  };
}

// Ease of movement's raw value: the midpoint's move over the box ratio.
auto emv_terms(Series high, Series low, Series volume, std::size_t origin) {
  return [=](std::size_t i) -> std::array<double, 1> {
    if (i + origin == 0) return {kNaN};
    const double move = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
    return {move / ((volume[i] / 1e8) / (high[i] - low[i]))};
  };
}
auto mean_put(std::size_t n) {
  const double nd = static_cast<double>(n);
  return [nd](const SumWalk<1>& s) { return s.w[0].mean(nd); };
}

auto wvad_terms(Series open, Series high, Series low, Series close, Series volume) {
  return [=](std::size_t i) -> std::array<double, 1> {
    return {volume[i] * ((close[i] - open[i]) / (high[i] - low[i]))};
  };
}
// The window sum as the simple average times n.
auto sum_put(std::size_t n) {
  const double nd = static_cast<double>(n);
  return [nd](const SumWalk<1>& s) { return s.w[0].mean(nd) * nd; };
}

}  // namespace

TARVO_CLONES
std::vector<double> cmf(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, close, volume});
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  const Cmf c{high, low, close, volume};
  // The money flows of the window in a ring, so each is formed once; at an
  // anchor the ring holds the window in bar order.
  std::vector<double> ring(n);
  {
    // While every value is finite, the walk without its counts (the same
    // arithmetic); once one is not, the counted walk from the start, which
    // gives the same bits on every bar before it.
    double f = 0.0, v = 0.0;
    bool finite = true;
    for (std::size_t j = 0; j < n; ++j) {
      ring[j] = c.flow(j);
      finite = finite && std::isfinite(ring[j]) && std::isfinite(volume[j]);
      f += ring[j];
      v += volume[j];
    }
    out[n - 1] = f / v;
    std::size_t slot = 0, steps = 0;
    for (std::size_t i = n; i < len && finite; ++i) {
      const double m = c.flow(i);
      finite = std::isfinite(m) && std::isfinite(volume[i]);
      f -= ring[slot];
      v -= volume[i - n];
      f += m;
      v += volume[i];
      ring[slot] = m;
      slot = slot + 1 == n ? 0 : slot + 1;
      if (++steps == n) {
        steps = 0;
        f = kernels::lanes_total(0, n, [&](std::size_t k) { return ring[k]; });
        v = kernels::lanes_total(i + 1 - n, i + 1, [&](std::size_t j) { return volume[j]; });
      }
      out[i] = f / v;
    }
    if (finite) return out;
  }
  CmfWalk w{n};
  for (std::size_t j = 0; j < n; ++j) {
    ring[j] = c.flow(j);
    w.f.enter(ring[j]);
    w.v.enter(volume[j]);
  }
  out[n - 1] = w.value();
  std::size_t slot = 0;
  for (std::size_t i = n; i < len; ++i) {
    const double m = c.flow(i);
    w.f.leave(ring[slot]);
    w.v.leave(volume[i - n]);
    w.f.enter(m);
    w.v.enter(volume[i]);
    ring[slot] = m;
    slot = slot + 1 == n ? 0 : slot + 1;
    if (++w.steps == n) {
      w.steps = 0;
      w.f.sum = kernels::lanes_total(0, n, [&](std::size_t k) { return finite_part(ring[k]); });
      w.v.sum = kernels::lanes_total(i + 1 - n, i + 1, [&](std::size_t j) { return finite_part(volume[j]); });
    }
    out[i] = w.value();
  }
  return out;
}

TARVO_CLONES
std::optional<ResumeState> cmf_final_state(Series high, Series low, Series close, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, close, volume});
  if (n == 0 || n > len) return std::nullopt;
  const Cmf c{high, low, close, volume};
  CmfWalk w{n};
  const std::size_t a = last_anchor(n - 1, len - 1, n);
  w.fresh(c, a, a != n - 1);
  for (std::size_t i = a + 1; i < len; ++i) w.step(c, i);
  return w.state();
}

TARVO_CLONES
ResumeResult cmf_resume(Series high, Series low, Series close, Series volume, std::size_t n, std::size_t start,
                        const ResumeState& state) {
  const std::size_t len = shortest({high, low, close, volume});
  CmfWalk w{n};
  if (n == 0 || start > len || start < n || !w.load(state)) return std::nullopt;
  const Cmf c{high, low, close, volume};
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    w.step(c, i);
    out[i - start] = w.value();
  }
  return kernels::Resumed{std::move(out), w.state()};
}

TARVO_CLONES
std::vector<double> emv(Series high, Series low, Series volume, std::size_t n) {
  const std::size_t len = shortest({high, low, volume});
  if (n == 0 || n >= len) return kernels::nan_vector(len);
  std::vector<double> raw = kernels::nan_vector(len);
  bool finite = true;
  for (std::size_t i = 1; i < len; ++i) {
    const double move = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
    raw[i] = move / ((volume[i] / 1e8) / (high[i] - low[i]));
    finite &= std::isfinite(raw[i]);
  }
  // Every raw value after bar 0 finite: the simple average's own walk, the
  // same arithmetic with nothing to count.
  if (finite) return kernels::sma(raw, n);
  return sums_batch<1>(len, n, n, [&raw](std::size_t i) { return std::array<double, 1>{raw[i]}; }, mean_put(n));
}

TARVO_CLONES
std::optional<ResumeState> emv_final_state(Series high, Series low, Series volume, std::size_t n) {
  return sums_final<1>(shortest({high, low, volume}), n, n, emv_terms(high, low, volume, 0));
}

TARVO_CLONES
ResumeResult emv_resume(Series high, Series low, Series volume, std::size_t n, std::size_t start,
                        const ResumeState& state, std::size_t origin) {
  return sums_resume<1>(shortest({high, low, volume}), n, n, start, state, emv_terms(high, low, volume, origin),
                        mean_put(n));
}

TARVO_CLONES
std::vector<double> vr(Series close, Series volume, std::size_t n) {
  return sums_batch<3>(shortest({close, volume}), n, n, vr_terms(close, volume, 0), vr_put(n));
}

TARVO_CLONES
std::optional<ResumeState> vr_final_state(Series close, Series volume, std::size_t n) {
  return sums_final<3>(shortest({close, volume}), n, n, vr_terms(close, volume, 0));
}

TARVO_CLONES
ResumeResult vr_resume(Series close, Series volume, std::size_t n, std::size_t start, const ResumeState& state,
                       std::size_t origin) {
  return sums_resume<3>(shortest({close, volume}), n, n, start, state, vr_terms(close, volume, origin), vr_put(n));
}

TARVO_CLONES
std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n) {
  return sums_batch<1>(shortest({open, high, low, close, volume}), n, n - 1,
                       wvad_terms(open, high, low, close, volume), sum_put(n));
}

TARVO_CLONES
std::optional<ResumeState> wvad_final_state(Series open, Series high, Series low, Series close, Series volume,
                                            std::size_t n) {
  return sums_final<1>(shortest({open, high, low, close, volume}), n, n - 1,
                       wvad_terms(open, high, low, close, volume));
}

TARVO_CLONES
ResumeResult wvad_resume(Series open, Series high, Series low, Series close, Series volume, std::size_t n,
                         std::size_t start, const ResumeState& state) {
  return sums_resume<1>(shortest({open, high, low, close, volume}), n, n - 1, start, state,
                        wvad_terms(open, high, low, close, volume), sum_put(n));
}

}  // namespace tarvo::indicators::volume
