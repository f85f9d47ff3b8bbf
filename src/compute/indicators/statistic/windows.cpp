#include "compute/indicators/statistic/windows.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/statistic/counted.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic {
namespace {

using kernels::kNaN;

bool any_nan(std::span<const double> x) {
  return std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
}

template <bool Max>
using Extreme = kernels::WindowExtreme<Max>;

// Moves e to the window of the n bars ending at j; a rescan keeps the first
// of equal values, a new bar takes over on a tie.
template <bool Max>
void next(Extreme<Max>& e, std::span<const double> x, std::size_t j, std::size_t n) {
  e.advance(x, j + 1 - n, j, false);
}

template <bool Max>
std::optional<Extreme<Max>> scan(std::span<const double> x, std::size_t n, double* out) {
  if (n == 0 || n > x.size()) return std::nullopt;
  Extreme<Max> e;
  for (std::size_t j = n - 1; j < x.size(); ++j) {
    next(e, x, j, n);
    if (out) out[j] = static_cast<double>(e.pos);
  }
  return e;
}

template <bool Max>
std::vector<double> index_batch(std::span<const double> x, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  scan<Max>(x, n, out.data());
  return out;
}

// State: the extreme's position (in the caller's numbering) and its value.
struct IndexSlots {
  double pos, value;
};

template <bool Max>
std::optional<ResumeState> index_final(std::span<const double> x, std::size_t n) {
  const auto e = scan<Max>(x, n, nullptr);
  if (!e) return std::nullopt;
  return kernels::store_state(IndexSlots{static_cast<double>(e->pos), e->value});
}

template <bool Max>
kernels::BatchState index_run(std::span<const double> x, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  const auto e = scan<Max>(x, n, out.data());
  if (!e) return {std::move(out), std::nullopt};
  return {std::move(out), kernels::store_state(IndexSlots{static_cast<double>(e->pos), e->value})};
}

template <bool Max>
ResumeResult index_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t offset,
                          const ResumeState& state) {
  const auto st = kernels::resume_slots<IndexSlots>(start, x.size(), state);
  if (n == 0 || start + 1 < n || !st) return std::nullopt;
  Extreme<Max> e;
  e.value = st->value;
  // The saved position in today's numbering. One that is not a position of
  // the series (NaN, before the bars removed from the front, beyond the
  // last bar) is not trusted: the next window is rescanned instead.
  const double saved = st->pos, first = static_cast<double>(offset);
  if (saved >= first && saved - first < static_cast<double>(x.size())) e.pos = static_cast<std::size_t>(saved - first);
  std::vector<double> out(x.size() - start);
  for (std::size_t j = start; j < x.size(); ++j) {
    next(e, x, j, n);
    out[j - start] = static_cast<double>(offset + e.pos);
  }
  const double pos = e.pos != Extreme<Max>::none ? static_cast<double>(offset + e.pos) : saved;
  return kernels::Resumed{std::move(out), kernels::store_state(IndexSlots{pos, e.value})};
}

}  // namespace

TARVO_CLONES
std::vector<double> sum(std::span<const double> x, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  if (n == 0 || n > x.size()) return out;
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += x[i];
  out[n - 1] = s;
  // Recomputed from the window once per n steps after the first value, but
  // for a sum that is not finite: a value that is not finite entered it and
  // it stays so to the end, where the walk that counts such values apart
  // gives the line.
  kernels::reanchored_walk(
      n - 1, x.size(), n,
      [&](std::size_t i) {
        s -= x[i - n];
        s += x[i];
      },
      [&](std::size_t i) {
        if (std::isfinite(s)) s = kernels::window_total(x.data() + (i + 1 - n), n);
      },
      [&](std::size_t i) { out[i] = s; });
  if (!std::isfinite(s)) out = counted::sum_line(x, n);
  return out;
}

TARVO_CLONES
std::vector<double> maxindex(std::span<const double> x, std::size_t n) { return index_batch<true>(x, n); }
TARVO_CLONES
std::vector<double> minindex(std::span<const double> x, std::size_t n) { return index_batch<false>(x, n); }
TARVO_CLONES
std::optional<ResumeState> maxindex_final_state(std::span<const double> x, std::size_t n) {
  return index_final<true>(x, n);
}
TARVO_CLONES
std::optional<ResumeState> minindex_final_state(std::span<const double> x, std::size_t n) {
  return index_final<false>(x, n);
}
TARVO_CLONES
kernels::BatchState maxindex_run(std::span<const double> x, std::size_t n) { return index_run<true>(x, n); }
TARVO_CLONES
kernels::BatchState minindex_run(std::span<const double> x, std::size_t n) { return index_run<false>(x, n); }
TARVO_CLONES
ResumeResult maxindex_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state) {
  return index_resume<true>(x, n, start, offset, state);
}
TARVO_CLONES
ResumeResult minindex_resume(std::span<const double> x, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state) {
  return index_resume<false>(x, n, start, offset, state);
}

TARVO_CLONES
std::vector<double> hhv(std::span<const double> x, std::size_t n) {
  if (n != 10 || x.size() < 10 || any_nan(x)) return kernels::rolling_max(x, n);
  // The common window of 10 by a direct scan: same values.
  std::vector<double> out = kernels::nan_vector(x.size());
  kernels::WindowExtreme<true> hi;
  for (std::size_t i = 9; i < x.size(); ++i) {
    hi.advance(x, i - 9, i, true);
    out[i] = hi.value;
  }
  return out;
}

Extremes extremes(std::span<const double> high, std::span<const double> low, std::size_t len, std::size_t n) {
  return {hhv(high.first(len), n), kernels::rolling_min(low.first(len), n)};
}

TARVO_CLONES
std::vector<double> midprice(std::span<const double> high, std::span<const double> low, std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  {
    std::vector<double> out = kernels::nan_vector(high.size());
    double* o = out.data();
    if (kernels::rolling_max_min(high.first(len), low.first(len), n,
                                 [o](std::size_t p, double hh, double ll) { o[p] = (hh + ll) * 0.5; }))
      return out;
  }
  auto out = kernels::rolling_max(high.first(len), n);
  const auto ll = kernels::rolling_min(low.first(len), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = (out[i] + ll[i]) * 0.5;
  out.resize(high.size(), kNaN);
  return out;
}

TARVO_CLONES
std::vector<double> midpoint(std::span<const double> x, std::size_t n) { return midprice(x, x, n); }

TARVO_CLONES
std::vector<double> pivot(std::span<const double> x, std::size_t left, std::size_t right, bool is_high) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (left >= len || right >= len || left + right >= len) return out;
  if (left == 0 && right == 0) {
    std::copy(x.begin(), x.end(), out.begin());
    return out;
  }
  auto clear = [is_high](double v, double c) { return is_high ? v < c : v > c; };
  for (std::size_t i = left + right; i < len; ++i) {
    const std::size_t at = i - right;
    const double c = x[at];
    if (std::isnan(c)) continue;
    bool ok = true;
    for (std::size_t k = at - left; ok && k <= i; ++k) ok = k == at || clear(x[k], c);
    if (ok) out[i] = c;
  }
  return out;
}

}  // namespace tarvo::indicators::statistic
