// The raw stochastic value and the KDJ lines with their state forms.
#include <algorithm>
#include <cmath>
#include <utility>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// The walk of line L over every row of the raw values (as long as the high
// series; NaN past the shortest input), their windows by the block extremes
// of kdj_rsv; sink(i, walk) after each row's step. Returns the walk after
// the last row.
template <unsigned L, class Sink>
KdjWalk<L> kdj_steps(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                     std::size_t n, std::size_t m1, std::size_t m2, double init, Sink&& sink) {
  const auto r = kdj_rsv(h, l, c, n);
  KdjWalk<L> w{h, l, c, n, m1, m2, init};
  w.k = w.d = init;
  for (std::size_t i = 0; i < r.size(); ++i) {
    w.step(r[i]);
    sink(i, std::as_const(w));
  }
  return w;
}

template <unsigned L>
std::vector<double> kdj_line(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                             std::size_t n, std::size_t m1, std::size_t m2, double init) {
  std::vector<double> out = kernels::nan_vector(h.size());
  double* o = out.data();
  kdj_steps<L>(h, l, c, n, m1, m2, init, [o](std::size_t i, const KdjWalk<L>& w) { o[i] = w.value(); });
  return out;
}

// Line L's state at K and D, as its walk saves it.
template <unsigned L>
ResumeState kdj_state(double k, double d) {
  KdjWalk<L> w{{}, {}, {}, 1, 1, 1, 0.0};
  w.k = k;
  w.d = d;
  return kernels::walk::Driven<KdjWalk<L>>{w}.state();
}

template <unsigned L>
kernels::BatchState kdj_line_run_of(std::span<const double> h, std::span<const double> l,
                                    std::span<const double> c, std::size_t n, std::size_t m1, std::size_t m2,
                                    double init) {
  const std::size_t len = common(h, l, c);
  if (len != h.size())
    return {kdj_line<L>(h, l, c, n, m1, m2, init),
            kernels::walk::final_state(KdjWalk<L>{h, l, c, n, m1, m2, init})};
  // The walk that writes the line ends on the state.
  std::vector<double> out = kernels::nan_vector(h.size());
  double* o = out.data();
  const auto w =
      kdj_steps<L>(h, l, c, n, m1, m2, init, [o](std::size_t i, const KdjWalk<L>& w) { o[i] = w.value(); });
  if (len == 0) return {std::move(out), std::nullopt};
  return {std::move(out), kernels::walk::Driven<KdjWalk<L>>{w}.state()};
}

}  // namespace

TARVO_CLONES
std::vector<double> rsv(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  const std::size_t len = common(high, low, close);
  const auto hh = kernels::rolling_max(high.first(len), n), ll = kernels::rolling_min(low.first(len), n);
  std::vector<double> out = kernels::nan_vector(high.size());
  for (std::size_t i = 0; i < len; ++i) {
    const double range = hh[i] - ll[i];
    out[i] = std::isnan(range) || std::fabs(range) <= 1e-10 ? 0.0 : (close[i] - ll[i]) / range * 100.0;
  }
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
  return kdj_line<kKdjK>(h, l, c, n, m1, 3, init);
}
TARVO_CLONES
std::vector<double> kdj_d(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line<kKdjD>(h, l, c, n, m1, m2, init);
}
TARVO_CLONES
std::vector<double> kdj_j(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line<kKdjJ>(h, l, c, n, m1, m2, init);
}

TARVO_CLONES
kernels::BatchState kdj_line_run(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t n, std::size_t m1, std::size_t m2, double init, unsigned line) {
  switch (line) {
    case kKdjK:
      return kdj_line_run_of<kKdjK>(h, l, c, n, m1, m2, init);
    case kKdjD:
      return kdj_line_run_of<kKdjD>(h, l, c, n, m1, m2, init);
    case kKdjJ:
      return kdj_line_run_of<kKdjJ>(h, l, c, n, m1, m2, init);
    default:
      return {kernels::nan_vector(h.size()), std::nullopt};
  }
}

TARVO_CLONES
KdjRun kdj_run(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t n,
               std::size_t m1, std::size_t m2, double init) {
  KdjRun run;
  run.k = kernels::nan_vector(h.size());
  run.d = kernels::nan_vector(h.size());
  run.j = kernels::nan_vector(h.size());
  double *ko = run.k.data(), *dout = run.d.data(), *jo = run.j.data();
  // K runs the same steps with or without D, so one walk gives all three.
  const auto w = kdj_steps<kKdjD>(h, l, c, n, m1, m2, init, [=](std::size_t i, const KdjDWalk& w) {
    ko[i] = w.k;
    dout[i] = w.d;
    jo[i] = kdj_j_of(w.k, w.d);
  });
  // The states cover the rows every input has.
  const std::size_t len = common(h, l, c);
  if (len == 0) return run;
  if (len == h.size()) {
    run.k_state = kdj_state<kKdjK>(w.k, w.d);
    run.kd_state = kdj_state<kKdjD>(w.k, w.d);
  } else {
    run.k_state = kernels::walk::final_state(KdjKWalk{h, l, c, n, m1, m2, init});
    run.kd_state = kernels::walk::final_state(KdjDWalk{h, l, c, n, m1, m2, init});
  }
  return run;
}

TARVO_CLONES
KdjRun kdj_from_k(std::span<const double> k, std::size_t m2, double init, std::span<const double> d, bool with_j) {
  KdjRun run;
  const std::size_t len = k.size();
  if (len == 0) return run;
  if (with_j) run.j = kernels::zero_vector(len);
  if (d.size() != len) {
    run.d = kernels::zero_vector(len);
    const Smooth sd(m2);
    double v = init;
    double *o = run.d.data(), *jo = run.j.data();
    for (std::size_t i = 0; i < len; ++i) {
      o[i] = v = sd.next(v, k[i]);
      if (with_j) jo[i] = kdj_j_of(k[i], v);
    }
    d = run.d;
  } else if (with_j) {
    for (std::size_t i = 0; i < len; ++i) run.j[i] = kdj_j_of(k[i], d[i]);
  }
  run.k_state = kdj_state<kKdjK>(k[len - 1], d[len - 1]);
  run.kd_state = kdj_state<kKdjD>(k[len - 1], d[len - 1]);
  return run;
}

}  // namespace tarvo::indicators::oscillators
