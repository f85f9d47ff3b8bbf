#include "compute/indicators/trend/directional.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::kNaN;

// The three Wilder sums, or the per-bar movements and true range they add up.
struct Triple {
  double plus = 0.0, minus = 0.0, tr = 0.0;
};

enum class Side { Plus, Minus };

double pick(const Triple& s, Side side) { return side == Side::Plus ? s.plus : s.minus; }
Triple sided(Side side, double dm, double tr) { return side == Side::Plus ? Triple{dm, 0.0, tr} : Triple{0.0, dm, tr}; }

// The one-sided states: the movement sum, with the true range sum for the
// directional indicators. The two-sided ones are a Triple, with the last
// ADX after it for adx.
struct DmSlots {
  double dm;
};
struct DiSlots {
  double dm, tr;
};

// Series of one call; close is empty for the movement-only kernels, whose
// true range sum is then left at 0.
struct Bars {
  Span h, l, c;
  std::size_t len;

  Bars(Span high, Span low) : h(high), l(low), len(std::min(high.size(), low.size())) {}
  Bars(Span high, Span low, Span close)
      : h(high), l(low), c(close), len(std::min({high.size(), low.size(), close.size()})) {}

  // Movements and true range of bar i >= 1. A comparison with NaN fails, so
  // a NaN high or low gives no movement.
  Triple at(std::size_t i) const {
    const double up = h[i] - h[i - 1], down = l[i - 1] - l[i];
    Triple x;
    if (up > down && up > 0.0) x.plus = up;
    if (down > up && down > 0.0) x.minus = down;
    if (!c.empty()) x.tr = volatility::true_range(h[i], l[i], c[i - 1]);
    return x;
  }
};

// S = S (1 - 1/n) + x in one fused multiply-add, k = 1 - 1/n.
void advance(Triple& s, double k, const Triple& x) {
  s.plus = std::fma(s.plus, k, x.plus);
  s.minus = std::fma(s.minus, k, x.minus);
  s.tr = std::fma(s.tr, k, x.tr);
}

double factor(std::size_t n) { return 1.0 - 1.0 / static_cast<double>(n); }

// Walks the sums over every bar, calling sink(i, sums) from bar n - 1 on
// (the plain sum of bars 1..n-1 there). Nothing unless 0 < n <= length: the
// value at bar n - 1 reads bars up to it only, so n bars already give it.
template <class Sink>
std::optional<Triple> walk(const Bars& b, std::size_t n, Sink&& sink) {
  if (n == 0 || n > b.len) return std::nullopt;
  Triple s;
  for (std::size_t i = 1; i < n; ++i) {
    const Triple x = b.at(i);
    s.plus += x.plus;
    s.minus += x.minus;
    s.tr += x.tr;
  }
  sink(n - 1, s);
  const double k = factor(n);
  for (std::size_t i = n; i < b.len; ++i) {
    advance(s, k, b.at(i));
    sink(i, s);
  }
  return s;
}

double di_value(double dm, double tr) { return std::fabs(tr) < 1e-14 ? 0.0 : dm * 100.0 / tr; }

double dx_value(const Triple& s) {
  if (std::fabs(s.tr) < 1e-14) return 0.0;
  const double p = s.plus * 100.0 / s.tr, m = s.minus * 100.0 / s.tr;
  if (std::fabs(p + m) < 1e-14) return 0.0;
  return std::fabs(p - m) * 100.0 / (p + m);
}

struct AdxEnd {
  Triple sums;
  double adx;
};

// Runs the sums and the ADX over every bar, calling sink(i, adx) from bar
// 2n - 1 on. Nothing when n is 0 or 2n - 1 >= length.
template <class Sink>
std::optional<AdxEnd> walk_adx(const Bars& b, std::size_t n, Sink&& sink) {
  if (n == 0 || n >= b.len || 2 * n - 1 >= b.len) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  const std::size_t seed_at = 2 * n - 1;
  double seed = 0.0, adx = kNaN;
  const auto s = walk(b, n, [&](std::size_t i, const Triple& sums) {
    if (i < n) return;
    const double d = dx_value(sums);
    if (i < seed_at) {
      seed += d;
      return;
    }
    adx = i == seed_at ? (seed + d) / static_cast<double>(n) : rule.step(adx, d);
    sink(i, adx);
  });
  return AdxEnd{*s, adx};
}

// The resume loop shared by every kernel: checks the request, then advances
// the sums loaded from the state over bars start..end, emitting one output
// per bar. load(state) gives the sums; emit(sums) the output; save(sums) the state.
template <class Load, class Emit, class Save>
ResumeResult resume(const Bars& b, std::size_t n, std::size_t start, const ResumeState& state, std::size_t layout,
                    Load&& load, Emit&& emit, Save&& save) {
  if (n == 0 || start == 0 || !kernels::resume_fits(start, b.len, state, layout)) return std::nullopt;
  Triple s = load(state);
  const double k = factor(n);
  std::vector<double> out(b.len - start);
  for (std::size_t i = start; i < b.len; ++i) {
    advance(s, k, b.at(i));
    out[i - start] = emit(s);
  }
  return kernels::Resumed{std::move(out), save(s)};
}

std::vector<double> dm_series(const Bars& b, std::size_t n, Side side) {
  std::vector<double> out = kernels::nan_vector(b.len);
  walk(b, n, [&](std::size_t i, const Triple& s) { out[i] = pick(s, side); });
  return out;
}

std::optional<ResumeState> dm_final(const Bars& b, std::size_t n, Side side) {
  const auto s = walk(b, n, [](std::size_t, const Triple&) {});
  if (!s) return std::nullopt;
  return kernels::store_state(DmSlots{pick(*s, side)});
}

ResumeResult dm_resume(const Bars& b, std::size_t n, std::size_t start, const ResumeState& state, Side side) {
  return resume(
      b, n, start, state, 1,
      [side](const ResumeState& st) { return sided(side, kernels::load_state<DmSlots>(st)->dm, 0.0); },
      [side](const Triple& s) { return pick(s, side); },
      [side](const Triple& s) { return kernels::store_state(DmSlots{pick(s, side)}); });
}

// di over the sums as they are walked, without the two series of sums.
std::vector<double> di_series(const Bars& b, std::size_t n, Side side) {
  std::vector<double> out = kernels::nan_vector(b.len);
  double* o = out.data();
  walk(b, n, [o, n, side](std::size_t i, const Triple& s) {
    if (i >= n) o[i] = di_value(pick(s, side), s.tr);
  });
  return out;
}

std::optional<ResumeState> di_final(const Bars& b, std::size_t n, Side side) {
  const auto s = walk(b, n, [](std::size_t, const Triple&) {});
  if (!s) return std::nullopt;
  return kernels::store_state(DiSlots{pick(*s, side), s->tr});
}

ResumeResult di_resume(const Bars& b, std::size_t n, std::size_t start, const ResumeState& state, Side side) {
  return resume(
      b, n, start, state, 2,
      [side](const ResumeState& st) {
        const auto d = *kernels::load_state<DiSlots>(st);
        return sided(side, d.dm, d.tr);
      },
      [side](const Triple& s) { return di_value(pick(s, side), s.tr); },
      [side](const Triple& s) { return kernels::store_state(DiSlots{pick(s, side), s.tr}); });
}

Triple load3(const ResumeState& st) { return *kernels::load_state<Triple>(st); }

// A line with the state stored from its walk's end; none without an end.
template <class End>
kernels::BatchState with_end(std::vector<double> out, const std::optional<End>& end) {
  std::optional<ResumeState> st;
  if (end) st = kernels::store_state(*end);
  return {std::move(out), std::move(st)};
}

// The movement line with its state, from the one walk.
kernels::BatchState dm_run(const Bars& b, std::size_t n, Side side) {
  std::vector<double> out = kernels::nan_vector(b.len);
  const auto s = walk(b, n, [&](std::size_t i, const Triple& t) { out[i] = pick(t, side); });
  std::optional<ResumeState> st;
  if (s) st = kernels::store_state(DmSlots{pick(*s, side)});
  return {std::move(out), std::move(st)};
}

kernels::BatchState di_run(const Bars& b, std::size_t n, Side side) {
  std::vector<double> out = kernels::nan_vector(b.len);
  double* o = out.data();
  const auto s = walk(b, n, [o, n, side](std::size_t i, const Triple& t) {
    if (i >= n) o[i] = di_value(pick(t, side), t.tr);
  });
  std::optional<ResumeState> st;
  if (s) st = kernels::store_state(DiSlots{pick(*s, side), s->tr});
  return {std::move(out), std::move(st)};
}

}  // namespace

TARVO_CLONES
std::optional<std::array<double, 3>> dm_tr_sums_final(Span high, Span low, Span close, std::size_t n) {
  const auto s = walk(Bars(high, low, close), n, [](std::size_t, const Triple&) {});
  if (!s) return std::nullopt;
  return std::array<double, 3>{s->plus, s->minus, s->tr};
}

TARVO_CLONES
std::vector<double> di(Span dm_sums, Span tr_sums, std::size_t n) {
  const std::size_t len = std::min(dm_sums.size(), tr_sums.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0) return out;
  for (std::size_t i = n; i < len; ++i) out[i] = di_value(dm_sums[i], tr_sums[i]);
  return out;
}

TARVO_CLONES
std::vector<double> plus_dm(Span h, Span l, std::size_t n) { return dm_series(Bars(h, l), n, Side::Plus); }
TARVO_CLONES
std::vector<double> minus_dm(Span h, Span l, std::size_t n) { return dm_series(Bars(h, l), n, Side::Minus); }
TARVO_CLONES
std::optional<ResumeState> plus_dm_final_state(Span h, Span l, std::size_t n) {
  return dm_final(Bars(h, l), n, Side::Plus);
}
TARVO_CLONES
std::optional<ResumeState> minus_dm_final_state(Span h, Span l, std::size_t n) {
  return dm_final(Bars(h, l), n, Side::Minus);
}
TARVO_CLONES
ResumeResult plus_dm_resume(Span h, Span l, std::size_t n, std::size_t start, const ResumeState& state) {
  return dm_resume(Bars(h, l), n, start, state, Side::Plus);
}
TARVO_CLONES
ResumeResult minus_dm_resume(Span h, Span l, std::size_t n, std::size_t start, const ResumeState& state) {
  return dm_resume(Bars(h, l), n, start, state, Side::Minus);
}

TARVO_CLONES
std::vector<double> plus_di(Span h, Span l, Span c, std::size_t n) { return di_series(Bars(h, l, c), n, Side::Plus); }
TARVO_CLONES
std::vector<double> minus_di(Span h, Span l, Span c, std::size_t n) {
  return di_series(Bars(h, l, c), n, Side::Minus);
}
TARVO_CLONES
std::optional<ResumeState> plus_di_final_state(Span h, Span l, Span c, std::size_t n) {
  return di_final(Bars(h, l, c), n, Side::Plus);
}
TARVO_CLONES
std::optional<ResumeState> minus_di_final_state(Span h, Span l, Span c, std::size_t n) {
  return di_final(Bars(h, l, c), n, Side::Minus);
}
TARVO_CLONES
ResumeResult plus_di_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  return di_resume(Bars(h, l, c), n, start, state, Side::Plus);
}
TARVO_CLONES
ResumeResult minus_di_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  return di_resume(Bars(h, l, c), n, start, state, Side::Minus);
}

TARVO_CLONES
std::vector<double> dx(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  walk(b, n, [&](std::size_t i, const Triple& s) {
    if (i >= n) out[i] = dx_value(s);
  });
  return out;
}

TARVO_CLONES
std::optional<ResumeState> dx_final_state(Span h, Span l, Span c, std::size_t n) {
  const auto s = dm_tr_sums_final(h, l, c, n);
  if (!s) return std::nullopt;
  return ResumeState(s->begin(), s->end());
}

TARVO_CLONES
ResumeResult dx_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  return resume(Bars(h, l, c), n, start, state, 3, load3, dx_value,
                [](const Triple& s) { return kernels::store_state(s); });
}

TARVO_CLONES
std::vector<double> adx(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  walk_adx(b, n, [&](std::size_t i, double a) { out[i] = a; });
  return out;
}

TARVO_CLONES
std::optional<ResumeState> adx_final_state(Span h, Span l, Span c, std::size_t n) {
  const auto e = walk_adx(Bars(h, l, c), n, [](std::size_t, double) {});
  if (!e) return std::nullopt;
  return kernels::store_state(*e);
}

TARVO_CLONES
ResumeResult adx_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  const auto saved = kernels::load_state<AdxEnd>(state);
  if (!saved) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  double a = saved->adx;
  return resume(
      Bars(h, l, c), n, start, state, kernels::kSlots<AdxEnd>, load3,
      [&](const Triple& s) { return a = rule.step(a, dx_value(s)); },
      [&](const Triple& s) { return kernels::store_state(AdxEnd{s, a}); });
}

TARVO_CLONES
std::vector<double> adxr(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  if (n == 0 || n >= b.len || 3 * n - 2 >= b.len) return out;
  const auto a = adx(h, l, c, n);
  for (std::size_t i = 3 * n - 2; i < b.len; ++i) out[i] = (a[i] + a[i - n + 1]) * 0.5;
  return out;
}

TARVO_CLONES
std::optional<ResumeState> adxr_final_state(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  if (n == 0 || n >= b.len || 3 * n - 2 >= b.len) return std::nullopt;
  // The last n ADX values, in a ring indexed by bar.
  std::vector<double> last(n);
  const auto e = walk_adx(b, n, [&](std::size_t i, double a) { last[i % n] = a; });
  ResumeState st = kernels::store_state(e->sums);
  st.reserve(kernels::kSlots<Triple> + n);
  for (std::size_t i = b.len - n; i < b.len; ++i) st.push_back(last[i % n]);
  return st;
}

TARVO_CLONES
ResumeResult adxr_resume(Span h, Span l, Span c, std::size_t n, std::size_t start, const ResumeState& state) {
  // The three sums, then the last n ADX values (3 + n may wrap).
  constexpr std::size_t kSums = kernels::kSlots<Triple>;
  if (n == 0 || state.size() < kSums || state.size() - kSums < n) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  // The window of the last n ADX values as a ring; head is the oldest.
  std::vector<double> window(state.begin() + kSums, state.begin() + kSums + static_cast<std::ptrdiff_t>(n));
  std::size_t head = 0;
  double a = window[n - 1];
  auto r = resume(
      Bars(h, l, c), n, start, state, kSums + n, load3,
      [&](const Triple& s) {
        a = rule.step(a, dx_value(s));
        window[head] = a;
        head = head + 1 == n ? 0 : head + 1;
        return (a + window[head]) * 0.5;
      },
      [](const Triple& s) { return kernels::store_state(s); });
  if (r) {
    auto& st = r->second;
    for (std::size_t k = 0; k < n; ++k) st.push_back(window[(head + k) % n]);
  }
  return r;
}

TARVO_CLONES
kernels::BatchState plus_dm_run(Span h, Span l, std::size_t n) { return dm_run(Bars(h, l), n, Side::Plus); }
TARVO_CLONES
kernels::BatchState minus_dm_run(Span h, Span l, std::size_t n) { return dm_run(Bars(h, l), n, Side::Minus); }
TARVO_CLONES
kernels::BatchState plus_di_run(Span h, Span l, Span c, std::size_t n) {
  return di_run(Bars(h, l, c), n, Side::Plus);
}
TARVO_CLONES
kernels::BatchState minus_di_run(Span h, Span l, Span c, std::size_t n) {
  return di_run(Bars(h, l, c), n, Side::Minus);
}

TARVO_CLONES
kernels::BatchState dx_run(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  const auto s = walk(b, n, [&](std::size_t i, const Triple& t) {
    if (i >= n) out[i] = dx_value(t);
  });
  return with_end(std::move(out), s);
}

TARVO_CLONES
kernels::BatchState adx_run(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  const auto e = walk_adx(b, n, [&](std::size_t i, double a) { out[i] = a; });
  return with_end(std::move(out), e);
}

// The ADX line is kept whole: its last n values are the state's window.
TARVO_CLONES
kernels::BatchState adxr_run(Span h, Span l, Span c, std::size_t n) {
  const Bars b(h, l, c);
  std::vector<double> out = kernels::nan_vector(b.len);
  if (n == 0 || n >= b.len || 3 * n - 2 >= b.len) return {std::move(out), std::nullopt};
  std::vector<double> a = kernels::nan_vector(b.len);
  const auto e = walk_adx(b, n, [&](std::size_t i, double v) { a[i] = v; });
  for (std::size_t i = 3 * n - 2; i < b.len; ++i) out[i] = (a[i] + a[i - n + 1]) * 0.5;
  ResumeState st = kernels::store_state(e->sums);
  st.reserve(kernels::kSlots<Triple> + n);
  st.insert(st.end(), a.end() - static_cast<std::ptrdiff_t>(n), a.end());
  return {std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::trend
