#include "compute/indicators/ma/ma.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "compute/indicators/ma/walks.hpp"
#include "compute/indicators/ma/window_walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {
using kernels::StepRule;

TARVO_CLONES
std::vector<double> ema(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::ema_period(n));
}
TARVO_CLONES
std::optional<ResumeState> ema_final_state(std::span<const double> x, std::size_t n) {
  return walk::final_state(ema_walk(x, n));
}

TARVO_CLONES
std::vector<double> smma(std::span<const double> x, std::size_t n) {
  return kernels::sma_seeded(x, n, StepRule::wilder_period(n));
}

void WmaWalk::save(double* o) const {
  o[0] = sum;
  o[1] = weighted;
  o[2] = static_cast<double>(nan);
  o[3] = static_cast<double>(pinf);
  o[4] = static_cast<double>(ninf);
  o[5] = lead;
}

bool WmaWalk::load(const double* in, std::size_t row) {
  const double nd = static_cast<double>(n);
  auto count = [nd](double c) { return c >= 0.0 && c <= nd && c == std::floor(c); };
  if (!count(in[2]) || !count(in[3]) || !count(in[4]) || in[2] + in[3] + in[4] > nd) return false;
  if (!(in[5] >= -1.0 && in[5] < static_cast<double>(row)) || in[5] != std::floor(in[5])) return false;
  sum = in[0];
  weighted = in[1];
  nan = static_cast<std::size_t>(in[2]);
  pinf = static_cast<std::size_t>(in[3]);
  ninf = static_cast<std::size_t>(in[4]);
  lead = in[5];
  return true;
}

TARVO_CLONES
WmaWalk wma_walk_end(std::span<const double> x, std::size_t n) {
  WmaWalk w{n};
  const std::size_t len = x.size(), p = kernels::leading_nan(x);
  if (n == 0 || p == len) return w;
  w.lead = static_cast<double>(p);
  auto at = [&x](std::size_t k) { return x[k]; };
  const std::size_t last = len - 1 - p;  // the last row, counted from the first value
  if (last < n) {
    // The first window, still forming or just formed.
    for (std::size_t i = p; i < len; ++i) {
      w.tally(x[i], true);
      WmaWalk::enter(w.sum, w.weighted, WmaWalk::finite(x[i]), static_cast<double>(i - p + 1));
    }
    return w;
  }
  const std::size_t a = p + (n - 1) + (last - (n - 1)) / n * n;  // the last anchor
  w.fresh(a, at);
  for (std::size_t i = a + 1; i < len; ++i) {
    w.slide(WmaWalk::finite(x[i]), x[i - n]);
  }
  for (std::size_t k = len - n; k < len; ++k) w.tally(x[k], true);
  return w;
}

namespace {

// wma's walk between its first output and the end, as a state carried from
// block to block, while every sum it forms is finite.
struct WmaCarry {
  double sum, weighted;
  std::size_t anchor;  // the next bar re-anchored
  // The next anchor's fresh sums over the bars of its window seen so far:
  // the running loop before an anchor walks that window in order, so it
  // forms them beside its own update (the same additions in the same order
  // as a walk over the window at the anchor), on chains of their own.
  double fresh_sum, fresh_weighted, weight;
  // NaN once a window sum before an anchor was not finite (each such sum
  // times 0 added in: no branch in the loop). A value that is not finite
  // leaves the plain sum so until the anchor after it; the weighted sum can
  // only overflow besides, which the counted walk repeats.
  double poison;
};

// Both sums of the n values ending at x[e], taken afresh.
void wma_fresh(WmaCarry& r, const double* x, std::size_t n, std::size_t e) {
  r.sum = 0.0;
  r.weighted = 0.0;
  const double* w = x + (e + 1 - n);
  for (std::size_t k = 0; k < n; ++k) WmaWalk::enter(r.sum, r.weighted, w[k], static_cast<double>(k + 1));
}

// The walk's steps over bars i .. i + m - 1 (all after its first output);
// each bar's value into o. The running update up to each anchor holds no
// test; the values are divided out stretch by stretch (kernels::in_stretches).
[[gnu::noinline]] TARVO_CLONES WmaCarry wma_steps(WmaCarry r, const double* x, std::size_t n, std::size_t i,
                                                   double* o, std::size_t m) {
  const double nd = static_cast<double>(n), div = WmaWalk::divisor(n);
  kernels::in_stretches(
      m,
      [&](std::size_t from, std::size_t len) {
        const std::size_t to = i + from + len;
        for (std::size_t l = i + from; l < to;) {
          if (l == r.anchor) {
            r.poison += r.sum * 0.0;
            // The window's last value completes the fresh sums.
            WmaWalk::enter(r.fresh_sum, r.fresh_weighted, x[l], r.weight + 1.0);
            r.sum = r.fresh_sum;
            r.weighted = r.fresh_weighted;
            r.anchor += n;
            r.fresh_sum = r.fresh_weighted = r.weight = 0.0;
            o[l++ - i] = r.weighted;
            continue;
          }
          const std::size_t stop = std::min(r.anchor, to);
          double sum = r.sum, weighted = r.weighted;
          double fs = r.fresh_sum, fw = r.fresh_weighted, k = r.weight;
          for (; l < stop; ++l) {
            WmaWalk::move(sum, weighted, x[l], x[l - n], nd);
            o[l - i] = weighted;
            k += 1.0;  // whole numbers, exact
            WmaWalk::enter(fs, fw, x[l], k);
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

namespace {

// wma's walk over the values after the leading NaN, written block by block
// through drive(first, block), which hands block(o, i, m) the output for bars
// i .. i + m - 1 from the first output on; false when a value that is not
// finite entered a sum (the blocks then hold no values to keep).
template <class Drive>
bool wma_fast(std::span<const double> x, std::size_t n, Drive&& drive) {
  const std::size_t p = kernels::leading_nan(x);
  const double* v = x.data() + p;
  const std::size_t first = p + n - 1;
  WmaCarry r{0.0, 0.0, 2 * n - 1, 0.0, 0.0, 0.0, 0.0};
  wma_fresh(r, v, n, n - 1);
  drive(first, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first) o[k++] = r.weighted / WmaWalk::divisor(n);
    r = wma_steps(r, v, n, i + k - p, o + k, m - k);
  });
  return std::isfinite(r.poison + r.sum * 0.0);
}

// wma's values by the walk that counts the values that are not finite apart,
// which gives the fast walk's bits on every bar before one entered.
void wma_counted(std::span<const double> x, std::size_t n, double* out) {
  const std::size_t p = kernels::leading_nan(x);
  std::fill(out, out + p, kernels::kNaN);
  walk::rewalk(WmaLineWalk{x.subspan(p), WmaWalk{n}}, out + p);
}

bool too_short(std::span<const double> x, std::size_t n) { return n == 0 || n > x.size() - kernels::leading_nan(x); }

}  // namespace

TARVO_CLONES
std::vector<double> wma(std::span<const double> x, std::size_t n) {
  if (too_short(x, n)) return kernels::nan_vector(x.size());
  std::vector<double> out;
  const bool finite = wma_fast(x, n, [&](std::size_t first, auto&& block) {
    out = kernels::by_blocks(x.size(), first, block);
  });
  if (!finite) wma_counted(x, n, out.data());
  return out;
}

namespace {

// wma over values without leading NaN, handed to emit(l, value) for every
// bar l >= n - 1, bar by bar as the blocks of wma_fast form them; false when
// a value that is not finite entered a sum.
template <class Emit>
bool wma_each(std::span<const double> x, std::size_t n, Emit&& emit) {
  const std::size_t len = x.size();
  const double nd = static_cast<double>(n), div = WmaWalk::divisor(n);
  double sum = 0.0, weighted = 0.0;
  double poison = 0.0;  // as in WmaCarry
  // Both sums of the window ending at bar e, taken afresh.
  auto fresh = [&](std::size_t e) {
    sum = 0.0;
    weighted = 0.0;
    const double* w = x.data() + (e + 1 - n);
    for (std::size_t k = 0; k < n; ++k) WmaWalk::enter(sum, weighted, w[k], static_cast<double>(k + 1));
  };
  fresh(n - 1);
  emit(n - 1, weighted / div);
  for (std::size_t anchor = 2 * n - 1;; anchor += n) {
    const std::size_t end = std::min(anchor, len);
    for (std::size_t l = anchor + 1 - n; l < end; ++l) {
      WmaWalk::move(sum, weighted, x[l], x[l - n], nd);
      emit(l, weighted / div);
    }
    poison += sum * 0.0;
    if (anchor >= len) break;
    fresh(anchor);
    emit(anchor, weighted / div);
  }
  return std::isfinite(poison);
}

// The differences hma averages: NaN where the full average has no value.
// Both averages go into one array where their walks stay finite.
std::vector<double> hma_differences(std::span<const double> x, std::size_t n) {
  std::vector<double> d = kernels::nan_vector(x.size());
  if (too_short(x, n)) return d;
  const std::size_t p = kernels::leading_nan(x);
  const auto sub = x.subspan(p);
  double* o = d.data() + p;
  bool finite = wma_each(sub, n / 2, [o](std::size_t l, double v) { o[l] = v; });
  std::fill(o + (n / 2 - 1), o + (n - 1), kernels::kNaN);
  finite = wma_each(sub, n, [o](std::size_t l, double v) { o[l] = 2.0 * o[l] - v; }) && finite;
  if (finite) return d;
  // A value that is not finite entered: the walks that count those apart.
  std::vector<double> f(x.size());
  wma_counted(x, n / 2, d.data());
  wma_counted(x, n, f.data());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = 2.0 * d[i] - f[i];
  return d;
}

}  // namespace

TARVO_CLONES
std::vector<double> hma(std::span<const double> x, std::size_t n) {
  if (n == 1) return {x.begin(), x.end()};
  if (n == 0 || n > x.size()) return kernels::nan_vector(x.size());
  return wma(hma_differences(x, n), hma_root(n));
}

TARVO_CLONES
std::size_t HmaLineWalk::lead_upto(std::size_t b) {
  const std::size_t f = first();
  std::size_t at = f;
  full_fresh(f);
  half_from(f);
  while (std::isnan(2.0 * half.value() - full.value())) {
    if (at == b) return b + 1;
    ++at;
    if ((at - f) % n == 0) full_fresh(at);
    else step(full, at);
    half_step(at);
  }
  return at;
}

bool HmaLineWalk::settles_near() {
  const std::size_t len = x.size();
  if (n <= 1 || len <= first() || len - 1 - first() <= 2 * n) return true;
  const std::size_t upto = first() + 2 * n;
  return lead_upto(upto) <= upto;
}

TARVO_CLONES
void HmaLineWalk::renew(std::size_t b) {
  if (n == 1) {
    out = x[b];
    return;
  }
  const std::size_t f = first();
  const std::size_t at = lead_upto(b);
  outer = WmaWalk{m};
  outer_steps = 0;
  lead = at > b ? -1.0 : static_cast<double>(at);
  // The differences from `from` on: the rows the outer average reads below
  // (back to the window before its last anchor) and the ring holds, each
  // with its own bits (a NaN's sign too). Both averages walked from their
  // last fresh windows at or before from, as the batch takes their steps.
  const std::size_t back = std::max(m, 2 * m - 2), from = std::max(f, b >= back ? b - back : 0);
  std::vector<double> d(b + 1 - from);
  const std::size_t start = f + (from - f) / n * n;
  full_fresh(start);
  half_from(start);
  if (start >= from) d[start - from] = 2.0 * half.value() - full.value();
  for (std::size_t k = start + 1; k <= b; ++k) {
    if ((k - f) % n == 0) full_fresh(k);
    else step(full, k);
    half_step(k);
    if (k >= from) d[k - from] = 2.0 * half.value() - full.value();
  }
  auto diff = [&](std::size_t k) { return k < from ? std::numeric_limits<double>::quiet_NaN() : d[k - from]; };
  head = 0;
  ring.resize(m + 1);
  for (std::size_t j = 0; j <= m; ++j)
    ring[j] = b + j >= m ? diff(b + j - m) : std::numeric_limits<double>::quiet_NaN();
  out = std::numeric_limits<double>::quiet_NaN();
  if (at > b) return;
  const std::size_t l = b - at;
  if (l + 1 < m) return;
  // The outer average afresh at its last anchor, then moved on.
  const std::size_t a = at + (m - 1) + (l + 1 - m) / m * m;
  fresh_at(outer, a, diff);
  for (std::size_t k = a + 1; k <= b; ++k) step_at(outer, k, diff);
  outer_steps = b - a;
  out = outer.value();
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
  const VwmaWalk w{close, volume, n};
  const std::size_t len = w.rows();
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return out;
  // While every term is finite, the walk's own steps on plain sums.
  double pv = 0.0, vol = 0.0;
  // NaN once the price-volume sum before an anchor was not finite: a term
  // that is not finite (a missing or infinite close or volume) leaves it so
  // until the anchor after it.
  double poison = 0.0;
  auto put = [&](std::size_t i) { out[i] = VwmaWalk::ratio(pv, vol); };
  VwmaWalk::open(pv, vol, close, volume, 0, n);
  put(w.first());
  kernels::reanchored_walk(
      w.first(), len, w.every(), [&](std::size_t i) { VwmaWalk::step(pv, vol, close, volume, i, n); },
      [&](std::size_t i) {
        poison += pv * 0.0;
        VwmaWalk::afresh(pv, vol, close, volume, i + 1 - n, i + 1, [](double t) { return t; });
      },
      put);
  if (std::isfinite(poison + pv * 0.0)) return out;
  // A term that is not finite entered a sum: the walk that counts those
  // apart, which gives the same bits on every bar before it.
  walk::rewalk(w, out.data());
  return out;
}

TARVO_CLONES
std::vector<double> bbi(std::span<const double> x, std::size_t p1, std::size_t p2, std::size_t p3, std::size_t p4) {
  std::vector<double> out = kernels::sma(x, p1);
  const auto a2 = kernels::sma(x, p2), a3 = kernels::sma(x, p3), a4 = kernels::sma(x, p4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = BbiWalk::mix(out[i], a2[i], a3[i], a4[i]);
  return out;
}

}  // namespace tarvo::indicators::ma
