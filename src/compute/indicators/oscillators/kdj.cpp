// The raw stochastic value and the KDJ lines with their state forms.
#include <algorithm>
#include <cmath>
#include <utility>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// The walk of line L over the rows every input has, sink(i, smoothing)
// after each row's step; the walk after the last row. Where high and low
// hold no NaN, each window's extremes come from the block method (the values
// the walk's tracked extremes give) and the raw value from the walk's own
// kdj_rsv_of; from the block holding a NaN on, from the walk's own steps.
template <unsigned L, class Sink>
KdjWalk<L> kdj_steps(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                     std::size_t n, std::size_t m1, std::size_t m2, double init, Sink&& sink) {
  const std::size_t len = common(h, l, c);
  KdjWalk<L> w{h.first(len), l.first(len), c.first(len), n, m1, m2, init};
  KdjSmoothing<L> s = w.s;
  s.k = s.d = init;
  std::size_t b = 0;
  for (; b < len && b + 1 < n; ++b) {  // before the first full window
    s.step(w.rsv(b));
    sink(b, std::as_const(s));
  }
  const double* close = w.close.data();
  kernels::block_extremes<true, true, kernels::BlockGaps::Decline>(
      w.high, w.low, n, {}, [&](std::size_t first, std::size_t count, const double* hh, const double* ll) {
        for (std::size_t j = 0; j < count; ++j) {
          s.step(kdj_rsv_of(close[first + j], hh[j], ll[j]));
          sink(first + j, std::as_const(s));
        }
        b = first + count;
      });
  for (; b < len; ++b) {
    s.step(w.rsv(b));
    sink(b, std::as_const(s));
  }
  w.s = s;
  return w;
}

// Line L's state at K and D, as its walk saves it.
template <unsigned L>
ResumeState kdj_state(double k, double d) {
  KdjWalk<L> w{{}, {}, {}, 1, 1, 1, 0.0};
  w.s.k = k;
  w.s.d = d;
  return kernels::walk::Driven<KdjWalk<L>>{w}.state();
}

// The line and its state; with `along`, its states along the rows besides
// (K and D after a row are the state there): noted in the pass, which makes
// no call, and handed on after it.
template <unsigned L>
kernels::BatchState kdj_line_of(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                std::size_t n, std::size_t m1, std::size_t m2, double init,
                                kernels::StatesAlong* along = nullptr) {
  std::vector<double> out = kernels::nan_vector(h.size());
  double* o = out.data();
  if (!along) {
    auto w = kdj_steps<L>(h, l, c, n, m1, m2, init, [o](std::size_t i, const KdjSmoothing<L>& s) { o[i] = s.value(); });
    if (w.rows() == 0) return {std::move(out), std::nullopt};
    return {std::move(out), kernels::walk::Driven<KdjWalk<L>>{std::move(w)}.state()};
  }
  const std::vector<std::size_t> at = along->rows(1, common(h, l, c));
  std::vector<double> kd(2 * at.size());
  std::size_t k = 0, due = at.empty() ? kernels::kNoRow : at[0];
  auto w = kdj_steps<L>(h, l, c, n, m1, m2, init, [&](std::size_t i, const KdjSmoothing<L>& s) {
    o[i] = s.value();
    if (i + 1 == due) {
      kd[2 * k] = s.k;
      kd[2 * k + 1] = s.d;
      due = ++k < at.size() ? at[k] : kernels::kNoRow;
    }
  });
  if (w.rows() == 0) return {std::move(out), std::nullopt};
  for (std::size_t j = 0; j < k; ++j)
    along->offer(at[j], [&] { return std::optional(kdj_state<L>(kd[2 * j], kd[2 * j + 1])); });
  return {std::move(out), kernels::walk::Driven<KdjWalk<L>>{std::move(w)}.state()};
}

}  // namespace

TARVO_CLONES
std::vector<double> rsv(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  const std::size_t len = common(high, low, close);
  const auto [hh, ll] = statistic::extremes(high, low, len, n);
  std::vector<double> out = kernels::nan_vector(high.size());
  for (std::size_t i = 0; i < len; ++i) out[i] = kdj_rsv_of(close[i], hh[i], ll[i]);
  return out;
}

TARVO_CLONES
std::vector<double> kdj_rsv(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                            std::size_t n) {
  return rsv(high, low, close, n);
}

TARVO_CLONES
std::vector<double> kdj_k(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, double init) {
  return kdj_line_of<kKdjK>(h, l, c, n, m1, 3, init).first;
}
TARVO_CLONES
std::vector<double> kdj_d(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line_of<kKdjD>(h, l, c, n, m1, m2, init).first;
}
TARVO_CLONES
std::vector<double> kdj_j(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line_of<kKdjJ>(h, l, c, n, m1, m2, init).first;
}

TARVO_CLONES
kernels::BatchState kdj_line_run(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t n, std::size_t m1, std::size_t m2, double init, unsigned line,
                                 kernels::StatesAlong* along) {
  switch (line) {
    case kKdjK:
      return kdj_line_of<kKdjK>(h, l, c, n, m1, m2, init, along);
    case kKdjD:
      return kdj_line_of<kKdjD>(h, l, c, n, m1, m2, init, along);
    case kKdjJ:
      return kdj_line_of<kKdjJ>(h, l, c, n, m1, m2, init, along);
    default:
      return {kernels::nan_vector(h.size()), std::nullopt};
  }
}

TARVO_CLONES
KdjSweep kdj_sweep(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t n,
               std::size_t m1, std::size_t m2, double init) {
  KdjSweep sweep;
  sweep.k = kernels::nan_vector(h.size());
  sweep.d = kernels::nan_vector(h.size());
  sweep.j = kernels::nan_vector(h.size());
  double *ko = sweep.k.data(), *dout = sweep.d.data(), *jo = sweep.j.data();
  // K runs the same steps with or without D, so one walk gives all three.
  const auto w = kdj_steps<kKdjD>(h, l, c, n, m1, m2, init, [=](std::size_t i, const KdjSmoothing<kKdjD>& s) {
    ko[i] = s.k;
    dout[i] = s.d;
    jo[i] = kdj_j_of(s.k, s.d);
  });
  // The states cover the rows every input has.
  if (w.rows() == 0) return sweep;
  sweep.k_state = kdj_state<kKdjK>(w.s.k, w.s.d);
  sweep.kd_state = kdj_state<kKdjD>(w.s.k, w.s.d);
  return sweep;
}

void kdj_states_along(std::span<const double> k, std::span<const double> d, kernels::StatesAlong* k_only,
                      kernels::StatesAlong* kd) {
  const std::size_t len = std::min(k.size(), d.size());
  if (k_only)
    for (const std::size_t r : k_only->rows(1, len))
      k_only->offer(r, [&] { return std::optional(kdj_state<kKdjK>(k[r - 1], d[r - 1])); });
  if (kd)
    for (const std::size_t r : kd->rows(1, len))
      kd->offer(r, [&] { return std::optional(kdj_state<kKdjD>(k[r - 1], d[r - 1])); });
}

TARVO_CLONES
KdjSweep kdj_from_k(std::span<const double> k, std::size_t m2, double init, std::span<const double> d, bool with_j) {
  KdjSweep sweep;
  const std::size_t len = k.size();
  if (len == 0) return sweep;
  if (with_j) sweep.j = kernels::zero_vector(len);
  if (d.size() != len) {
    sweep.d = kernels::zero_vector(len);
    const Smooth sd(m2);
    double v = init;
    double *o = sweep.d.data(), *jo = sweep.j.data();
    for (std::size_t i = 0; i < len; ++i) {
      o[i] = v = sd.next(v, k[i]);
      if (with_j) jo[i] = kdj_j_of(k[i], v);
    }
    d = sweep.d;
  } else if (with_j) {
    for (std::size_t i = 0; i < len; ++i) sweep.j[i] = kdj_j_of(k[i], d[i]);
  }
  sweep.k_state = kdj_state<kKdjK>(k[len - 1], d[len - 1]);
  sweep.kd_state = kdj_state<kKdjD>(k[len - 1], d[len - 1]);
  return sweep;
}

}  // namespace tarvo::indicators::oscillators
