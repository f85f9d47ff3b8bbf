#include "compute/indicators/ma/ma.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
namespace {

using kernels::StepRule;

// State of a seeded average: its value after the last bar.
struct Average {
  double value;
};

std::optional<ResumeState> seeded_final(std::span<const double> x, std::size_t n, StepRule rule) {
  auto f = kernels::seeded_walk(x, n, rule, [](std::size_t, double) {});
  if (!f) return std::nullopt;
  return kernels::store_state(Average{*f});
}

ResumeResult seeded_resume(std::span<const double> x, std::size_t start, const ResumeState& state, StepRule rule) {
  auto a = kernels::resume_slots<Average>(start, x.size(), state);
  if (!a) return std::nullopt;
  std::vector<double> out(x.size() - start);
  for (std::size_t i = start; i < x.size(); ++i) out[i - start] = a->value = rule.step(a->value, x[i]);
  return kernels::Resumed{std::move(out), kernels::store_state(*a)};
}

}  // namespace

TARVO_CLONES
std::vector<double> ema(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::ema_period(n));
}
TARVO_CLONES
std::optional<ResumeState> ema_final_state(std::span<const double> x, std::size_t n) {
  return seeded_final(x, n, StepRule::ema_period(n));
}
TARVO_CLONES
ResumeResult ema_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  return seeded_resume(x, start, state, StepRule::ema_period(n));
}

TARVO_CLONES
std::vector<double> smma(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::wilder_period(n));
}
TARVO_CLONES
std::optional<ResumeState> smma_final_state(std::span<const double> x, std::size_t n) {
  return seeded_final(x, n, StepRule::wilder_period(n));
}
TARVO_CLONES
ResumeResult smma_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  return seeded_resume(x, start, state, StepRule::wilder_period(n));
}

namespace {

// wma over values without leading NaN, handed to emit(l, value) for every
// bar l >= n - 1.
template <class Emit>
void wma_walk(std::span<const double> x, std::size_t n, Emit&& emit) {
  const std::size_t len = x.size();
  if (n == 0 || n > len) return;
  const double nd = static_cast<double>(n);
  // n <= len, so n(n + 1) cannot wrap for any length that fits in memory.
  const double div = static_cast<double>(n * (n + 1) / 2);
  double sum = 0.0, weighted = 0.0;
  // Both sums of the window ending at bar e, taken afresh.
  auto fresh = [&](std::size_t e) {
    sum = 0.0;
    weighted = 0.0;
    const double* w = x.data() + (e + 1 - n);
    for (std::size_t k = 0; k < n; ++k) {
      sum += w[k];
      weighted += static_cast<double>(k + 1) * w[k];
    }
  };
  fresh(n - 1);
  emit(n - 1, weighted / div);
  // Re-anchored once per window length; a NaN that entered stays.
  for (std::size_t anchor = 2 * n - 1;; anchor += n) {
    const std::size_t end = std::min(anchor, len);
    for (std::size_t l = anchor + 1 - n; l < end; ++l) {
      weighted += x[l] * nd - sum;
      sum += x[l] - x[l - n];
      emit(l, weighted / div);
    }
    if (anchor >= len) break;
    if (std::isnan(sum) || std::isnan(weighted)) {
      weighted += x[anchor] * nd - sum;
      sum += x[anchor] - x[anchor - n];
    } else {
      fresh(anchor);
    }
    emit(anchor, weighted / div);
  }
}

}  // namespace

namespace {

// wma_walk between its first output and the end, as a state carried from
// block to block.
struct WmaRun {
  double sum, weighted;
  std::size_t anchor;  // the next bar re-anchored
  // The next anchor's fresh sums over the bars of its window seen so far:
  // the running loop before an anchor walks that window in order, so it
  // forms them beside its own update (the same additions in the same order
  // as a walk over the window at the anchor), on chains of their own.
  double fresh_sum, fresh_weighted, weight;
};

// Both sums of the n values ending at x[e], taken afresh.
void wma_fresh(WmaRun& r, const double* x, std::size_t n, std::size_t e) {
  r.sum = 0.0;
  r.weighted = 0.0;
  const double* w = x + (e + 1 - n);
  for (std::size_t k = 0; k < n; ++k) {
    r.sum += w[k];
    r.weighted += static_cast<double>(k + 1) * w[k];
  }
}

// wma_walk's steps over bars i .. i + m - 1 (all after its first output);
// each bar's value into o. The running update up to each anchor holds no
// test; the values are divided out run by run (kernels::in_runs).
[[gnu::noinline]] TARVO_CLONES WmaRun wma_steps(WmaRun r, const double* x, std::size_t n, std::size_t i, double* o,
                                                std::size_t m) {
  const double nd = static_cast<double>(n);
  // n <= len, so n(n + 1) cannot wrap for any length that fits in memory.
  const double div = static_cast<double>(n * (n + 1) / 2);
  kernels::in_runs(
      m,
      [&](std::size_t from, std::size_t len) {
        const std::size_t to = i + from + len;
        for (std::size_t l = i + from; l < to;) {
          if (l == r.anchor) {
            if (std::isnan(r.sum) || std::isnan(r.weighted)) {
              r.weighted += x[l] * nd - r.sum;
              r.sum += x[l] - x[l - n];
            } else {
              // The window's last value completes the fresh sums.
              r.sum = r.fresh_sum + x[l];
              r.weighted = r.fresh_weighted + (r.weight + 1.0) * x[l];
            }
            r.anchor += n;
            r.fresh_sum = r.fresh_weighted = r.weight = 0.0;
            o[l++ - i] = r.weighted;
            continue;
          }
          const std::size_t stop = std::min(r.anchor, to);
          double sum = r.sum, weighted = r.weighted;
          double fs = r.fresh_sum, fw = r.fresh_weighted, k = r.weight;
          for (; l < stop; ++l) {
            weighted += x[l] * nd - sum;
            sum += x[l] - x[l - n];
            o[l - i] = weighted;
            k += 1.0;  // whole numbers, exact
            fs += x[l];
            fw += k * x[l];
          }
          r.sum = sum;
          r.weighted = weighted;
          r.fresh_sum = fs;
          r.fresh_weighted = fw;
          r.weight = k;
        }
      },
      [&](std::size_t from, std::size_t len) { kernels::divide(o + from, len, div); });
  return r;
}

}  // namespace

TARVO_CLONES
std::vector<double> wma(std::span<const double> x, std::size_t n) {
  const std::size_t p = kernels::leading_nan(x);
  if (n == 0 || n > x.size() - p) return kernels::nan_vector(x.size());
  // wma_walk over the values after the leading NaN, written block by block.
  const double* v = x.data() + p;
  const std::size_t first = p + n - 1;
  WmaRun r{0.0, 0.0, 2 * n - 1, 0.0, 0.0, 0.0};
  wma_fresh(r, v, n, n - 1);
  return kernels::by_blocks(x.size(), first, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first) o[k++] = r.weighted / static_cast<double>(n * (n + 1) / 2);
    r = wma_steps(r, v, n, i + k - p, o + k, m - k);
  });
}

TARVO_CLONES
std::vector<double> hma(std::span<const double> x, std::size_t n) {
  if (n == 1) return {x.begin(), x.end()};
  if (n == 0 || n > x.size()) return std::vector<double>(x.size(), kernels::kNaN);
  // d = 2 wma(n / 2) - wma(n) in one array: the half average first, then the
  // full one taken from it; NaN where the full one has no value yet.
  std::vector<double> d = kernels::nan_vector(x.size());
  const std::size_t p = kernels::leading_nan(x);
  const auto sub = x.subspan(p);
  if (n <= sub.size()) {
    double* o = d.data() + p;
    wma_walk(sub, n / 2, [o](std::size_t l, double v) { o[l] = v; });
    std::fill(o + (n / 2 - 1), o + (n - 1), kernels::kNaN);
    wma_walk(sub, n, [o](std::size_t l, double v) { o[l] = 2.0 * o[l] - v; });
  }
  const auto m = static_cast<std::size_t>(std::round(std::sqrt(static_cast<double>(n))));
  return wma(d, m);
}

TARVO_CLONES
std::vector<double> alma(std::span<const double> x, std::size_t n, double offset, double sigma) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  const double c = offset * static_cast<double>(n - 1);
  const double s = static_cast<double>(n) / sigma;
  const double q = s * (s + s);
  std::vector<double> w(n);
  double total = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double d = static_cast<double>(k) - c;
    w[k] = std::exp(-(d * d) / q);
    total += w[k];
  }
  for (double& v : w) v /= total;
  for (std::size_t i = n - 1; i < len; ++i) {
    const double* win = x.data() + (i + 1 - n);
    double acc = 0.0;
    for (std::size_t k = 0; k < n; ++k) acc += w[k] * win[k];
    out[i] = acc;
  }
  return out;
}

TARVO_CLONES
std::vector<double> swma(std::span<const double> x) {
  std::vector<double> out = kernels::nan_vector(x.size());
  for (std::size_t i = 3; i < x.size(); ++i)
    out[i] = x[i] / 6.0 + ((x[i - 3] / 6.0 + (2.0 * x[i - 2]) / 6.0) + (2.0 * x[i - 1]) / 6.0);
  return out;
}

TARVO_CLONES
std::vector<double> vwma(std::span<const double> close, std::span<const double> volume, std::size_t n) {
  const std::size_t len = std::min(close.size(), volume.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  double pv = 0.0, vol = 0.0;
  auto window = [&](std::size_t i) {
    pv = kernels::lanes_total(i + 1 - n, i + 1, [&](std::size_t j) { return close[j] * volume[j]; });
    vol = kernels::lanes_total(i + 1 - n, i + 1, [&](std::size_t j) { return volume[j]; });
  };
  // The first window as the running sum forms it.
  auto first_window = [&] {
    for (std::size_t j = 0; j < n; ++j) {
      pv += close[j] * volume[j];
      vol += volume[j];
    }
  };
  auto put = [&](std::size_t i) {
    if (vol != 0.0) out[i] = pv / vol;
  };
  auto running = [&](std::size_t i) {
    pv += close[i] * volume[i];
    vol += volume[i];
    pv -= close[i - n] * volume[i - n];
    vol -= volume[i - n];
  };
  first_window();
  put(n - 1);
  // Both sums are recomputed from the window once per n steps (a sum that a
  // missing value has made NaN stays NaN).
  kernels::reanchored_walk(
      n - 1, len, n, running,
      [&](std::size_t i) {
        if (!std::isnan(pv) && !std::isnan(vol)) window(i);
      },
      put);
  return out;
}

TARVO_CLONES
std::vector<double> bbi(std::span<const double> x, std::size_t p1, std::size_t p2, std::size_t p3, std::size_t p4) {
  std::vector<double> out = kernels::sma(x, p1);
  const auto a2 = kernels::sma(x, p2), a3 = kernels::sma(x, p3), a4 = kernels::sma(x, p4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (((out[i] + a2[i]) + a3[i]) + a4[i]) * 0.25;
  return out;
}

}  // namespace tarvo::indicators::ma
