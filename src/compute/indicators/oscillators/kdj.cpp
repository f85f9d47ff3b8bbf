// The raw stochastic value and the KDJ lines with their state forms.
#include <algorithm>
#include <cmath>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

// prev (1 - 1/m) + x (1/m): two products and a sum, not fused.
struct Smooth {
  double w, a;
  explicit Smooth(std::size_t m) : w(1.0 / static_cast<double>(m)), a(1.0 - w) {}
  double next(double prev, double x) const { return a * prev + w * x; }
};

double j_of(double k, double d) { return 3.0 * k - 2.0 * d; }

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// Runs K (and D) over the RSV from the given start values, calling
// sink(i, k, d) for every bar; returns the last K and D.
template <class Sink>
std::pair<double, double> kdj_walk(const std::vector<double>& rsv, std::size_t from, std::size_t m1, std::size_t m2,
                                   bool with_d, double k, double d, Sink&& sink) {
  const Smooth sk(m1);
  if (!with_d) {
    for (std::size_t i = from; i < rsv.size(); ++i) sink(i, k = sk.next(k, rsv[i]), kNaN);
    return {k, d};
  }
  const Smooth sd(m2);
  for (std::size_t i = from; i < rsv.size(); ++i) {
    k = sk.next(k, rsv[i]);
    d = sd.next(d, k);
    sink(i, k, d);
  }
  return {k, d};
}

enum Line : unsigned { K = 0, D = 1, J = 2 };

// States: K alone for the K line, K and D for the others.
struct KSlots {
  double k;
};
struct KdSlots {
  double k, d;
};

double line_value(unsigned line, double k, double d) { return line == K ? k : line == D ? d : j_of(k, d); }

std::vector<double> kdj_line(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                             std::size_t n, std::size_t m1, std::size_t m2, double init, Line line) {
  const auto r = kdj_rsv(h, l, c, n);
  std::vector<double> out = kernels::nan_vector(h.size());
  double* o = out.data();
  kdj_walk(r, 0, m1, m2, line != K, init, init, [o, line](std::size_t i, double k, double d) {
    o[i] = line_value(line, k, d);
  });
  return out;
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
  return kdj_line(h, l, c, n, m1, 3, init, K);
}
TARVO_CLONES
std::vector<double> kdj_d(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line(h, l, c, n, m1, m2, init, D);
}
TARVO_CLONES
std::vector<double> kdj_j(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          std::size_t n, std::size_t m1, std::size_t m2, double init) {
  return kdj_line(h, l, c, n, m1, m2, init, J);
}

TARVO_CLONES
std::optional<ResumeState> kdj_final_state(std::span<const double> h, std::span<const double> l,
                                           std::span<const double> c, std::size_t n, std::size_t m1,
                                           std::size_t m2, double init, bool wants_d) {
  const std::size_t len = common(h, l, c);
  if (len == 0) return std::nullopt;
  const auto r = kdj_rsv(h.first(len), l.first(len), c.first(len), n);
  const auto [k, d] = kdj_walk(r, 0, m1, m2, wants_d, init, init, [](std::size_t, double, double) {});
  return wants_d ? kernels::store_state(KdSlots{k, d}) : kernels::store_state(KSlots{k});
}

TARVO_CLONES
ResumeResult kdj_resume(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                        std::size_t n, std::size_t m1, std::size_t m2, unsigned line, std::size_t start,
                        const ResumeState& state) {
  const std::size_t len = common(h, l, c);
  if (line > J || n == 0 || start == 0 || start > len || start < n - 1) return std::nullopt;
  std::optional<KdSlots> saved;
  if (line == K) {
    if (const auto k = kernels::load_state<KSlots>(state)) saved = KdSlots{k->k, kNaN};
  } else {
    saved = kernels::load_state<KdSlots>(state);
  }
  if (!saved) return std::nullopt;
  // Every window of a new bar lies within the n - 1 bars before start; each
  // is scanned where it lies (the extremes of its valid values, as the
  // rolling extremes give them), so nothing is allocated but the outputs.
  const Smooth sk(m1), sd(m2);
  double k = saved->k, d = saved->d;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    double hh = kNaN, ll = kNaN;
    for (std::size_t j = i + 1 - n; j <= i; ++j) {
      if (!std::isnan(h[j]) && !(h[j] <= hh)) hh = h[j];  // NaN hh: the first valid high
      if (!std::isnan(l[j]) && !(l[j] >= ll)) ll = l[j];
    }
    const double range = hh - ll;
    const double r = std::isnan(range) || std::fabs(range) <= 1e-10 ? 0.0 : (c[i] - ll) / range * 100.0;
    k = sk.next(k, r);
    if (line != K) d = sd.next(d, k);
    out[i - start] = line_value(line, k, d);
  }
  return kernels::Resumed{std::move(out),
                          line == K ? kernels::store_state(KSlots{k}) : kernels::store_state(KdSlots{k, d})};
}

TARVO_CLONES
kernels::BatchState kdj_line_run(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t n, std::size_t m1, std::size_t m2, double init, unsigned line) {
  const std::size_t len = common(h, l, c);
  if (line > J) return {kernels::nan_vector(h.size()), std::nullopt};
  if (len != h.size())
    return {kdj_line(h, l, c, n, m1, m2, init, static_cast<Line>(line)),
            kdj_final_state(h, l, c, n, m1, m2, init, line != K)};
  // The walk that writes the line ends on the state's K and D.
  const auto r = kdj_rsv(h, l, c, n);
  std::vector<double> out = kernels::nan_vector(h.size());
  double* o = out.data();
  const auto [k, d] = kdj_walk(r, 0, m1, m2, line != K, init, init, [o, line](std::size_t i, double k, double d) {
    o[i] = line_value(line, k, d);
  });
  if (len == 0) return {std::move(out), std::nullopt};
  return {std::move(out), line == K ? kernels::store_state(KSlots{k}) : kernels::store_state(KdSlots{k, d})};
}

TARVO_CLONES
KdjRun kdj_run(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t n,
               std::size_t m1, std::size_t m2, double init) {
  KdjRun run;
  const auto r = kdj_rsv(h, l, c, n);
  run.k = kernels::nan_vector(h.size());
  run.d = kernels::nan_vector(h.size());
  run.j = kernels::nan_vector(h.size());
  double *ko = run.k.data(), *dout = run.d.data(), *jo = run.j.data();
  // K runs the same steps with or without D, so one walk gives all three.
  kdj_walk(r, 0, m1, m2, true, init, init, [=](std::size_t i, double k, double d) {
    ko[i] = k;
    dout[i] = d;
    jo[i] = j_of(k, d);
  });
  // The states cover the rows every input has.
  const std::size_t len = common(h, l, c);
  if (len == 0) return run;
  if (len == r.size()) {
    run.k_state = kernels::store_state(KSlots{run.k[len - 1]});
    run.kd_state = kernels::store_state(KdSlots{run.k[len - 1], run.d[len - 1]});
  } else {
    run.k_state = kdj_final_state(h, l, c, n, m1, m2, init, false);
    run.kd_state = kdj_final_state(h, l, c, n, m1, m2, init, true);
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
      if (with_j) jo[i] = j_of(k[i], v);
    }
    d = run.d;
  } else if (with_j) {
    for (std::size_t i = 0; i < len; ++i) run.j[i] = j_of(k[i], d[i]);
  }
  run.k_state = kernels::store_state(KSlots{k[len - 1]});
  run.kd_state = kernels::store_state(KdSlots{k[len - 1], d[len - 1]});
  return run;
}

}  // namespace tarvo::indicators::oscillators
