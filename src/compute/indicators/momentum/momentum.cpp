#include "compute/indicators/momentum/momentum.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::kNaN;
using kernels::WindowExtreme;

template <class F>
std::vector<double> against_base(std::span<const double> x, std::size_t n, F f) {
  if (n >= x.size()) return std::vector<double>(x.size(), kNaN);
  return kernels::per_bar(x.size(), n, [&](std::size_t i) { return f(x[i], x[i - n]); });
}

// A ratio form of a value over its base: NaN on either side gives NaN, a
// zero base gives 0. The quotient is formed either way and the choice made by
// masks, so a loop over it runs several bars to an instruction.
template <class F>
double guarded(double v, double b, F f) {
  return kernels::pick(std::isnan(v) | std::isnan(b), kNaN, kernels::pick(b == 0.0, 0.0, f(v, b)));
}

// guarded over m bars, values v against bases b, into o.
template <class F>
void guarded_all(double* __restrict o, const double* __restrict v, const double* __restrict b, std::size_t m, F f) {
  for (std::size_t k = 0; k < m; ++k) o[k] = guarded(v[k], b[k], f);
}

template <class F>
std::vector<double> ratio(std::span<const double> x, std::size_t n, F f) {
  if (n >= x.size()) return std::vector<double>(x.size(), kNaN);
  const double* v = x.data();
  return kernels::by_blocks(x.size(), n, [&](double* o, std::size_t i, std::size_t m) {
    kernels::block_loop(m, [&](std::size_t len) { guarded_all(o, v + i, v + i - n, len, f); });
  });
}

double percent(double v, double b) { return (v / b - 1.0) * 100.0; }

// The output sized to the first series, NaN past the common length.
std::vector<double> sized(std::size_t first, std::vector<double> out) {
  out.resize(first, kNaN);
  return out;
}

// Aroon positions: the n + 1 bars ending at each bar, latest of equal values.
template <bool Max>
struct AroonTrack {
  WindowExtreme<Max> e;
  std::size_t at(std::span<const double> x, std::size_t n, std::size_t i) {
    e.advance(x, i - n, i, true);
    return e.pos;
  }
};

// The period as a float and 100 / period, formed once per walk.
struct AroonScale {
  double nd, scale;
  explicit AroonScale(std::size_t n) : nd(static_cast<double>(n)), scale(100.0 / nd) {}
  double up(std::size_t i, std::size_t pos) const { return scale * (nd - static_cast<double>(i - pos)); }
};

// The line, and the tracker after the last bar when there is one.
template <bool Max>
std::vector<double> aroon(std::span<const double> x, std::size_t n, AroonTrack<Max>* end = nullptr) {
  std::vector<double> out = kernels::nan_vector(x.size());
  if (n == 0 || n >= x.size()) return out;
  const AroonScale a(n);
  AroonTrack<Max> t;
  for (std::size_t i = n; i < x.size(); ++i) out[i] = a.up(i, t.at(x, n, i));
  if (end) *end = t;
  return out;
}

// A tracked extreme in two slots: its position in the caller's numbering
// (rows before `offset` are not handed) and its value.
// An extreme never placed in the rows handed keeps the position it came with.
template <bool Max>
void save_extreme(const WindowExtreme<Max>& e, std::size_t offset, ResumeState& s, double saved = kNaN) {
  s.push_back(e.pos == WindowExtreme<Max>::none ? saved : static_cast<double>(offset + e.pos));
  s.push_back(e.value);
}

// A saved position that is not a row handed (NaN, before the first, beyond
// the last) is not trusted: the next window is scanned again, as the walk
// does once the extreme has left it.
template <bool Max>
WindowExtreme<Max> load_extreme(const double* s, std::size_t offset, std::size_t len) {
  WindowExtreme<Max> e;
  e.value = s[1];
  const double saved = s[0], first = static_cast<double>(offset);
  if (saved >= first && saved - first < static_cast<double>(len) && saved == std::floor(saved))
    e.pos = static_cast<std::size_t>(saved - first);
  return e;
}

// Both sides of a window tracked over the bars ending at each bar from
// `from_bar` on: span n + 1 - lag bars (lag 1: willr's n bars, lag 0:
// aroon's n + 1), a rescan keeping the latest of equal values where `latest`.
struct TwoSides {
  WindowExtreme<true> hi;
  WindowExtreme<false> lo;
  void at(std::span<const double> h, std::span<const double> l, std::size_t from, std::size_t i, bool latest) {
    hi.advance(h, from, i, latest);
    lo.advance(l, from, i, latest);
  }
  ResumeState save(std::size_t offset, const double* saved = nullptr) const {
    ResumeState s;
    s.reserve(5);
    save_extreme(hi, offset, s, saved ? saved[0] : kNaN);
    save_extreme(lo, offset, s, saved ? saved[2] : kNaN);
    return s;
  }
  static std::optional<TwoSides> load(const ResumeState& s, std::size_t offset, std::size_t len) {
    if (s.size() < 4) return std::nullopt;
    return TwoSides{load_extreme<true>(s.data(), offset, len), load_extreme<false>(s.data() + 2, offset, len)};
  }
};

double aroonosc_value(double scale, const TwoSides& t) {
  return scale * (static_cast<double>(t.hi.pos) - static_cast<double>(t.lo.pos));
}

double willr_value(double hh, double ll, double c) {
  const double range = hh - ll;
  return range == 0.0 ? 0.0 : (-100.0 / range) * (hh - c);
}

// The extremes willr's walk tracks over every bar (the block method gives
// the same values, but a later missing bar needs the walk's own positions).
std::optional<TwoSides> willr_track(std::span<const double> high, std::span<const double> low, std::size_t len,
                                    std::size_t n) {
  if (n == 0 || n > len) return std::nullopt;
  TwoSides t;
  for (std::size_t i = n - 1; i < len; ++i) t.at(high, low, i + 1 - n, i, false);
  return t;
}

// The tracker of one side after the walk of windows [i + 1 - n, i] up to
// bar len - 1, over NaN-free values, from the last bars alone: where a window
// holds its extreme once, the tracker can only stand on it, so it is known
// there and walked on from it (as is the first window's scan). None when no
// such window turns up within `budget` windows back.
template <bool Max>
std::optional<WindowExtreme<Max>> synced_extreme(std::span<const double> x, std::size_t n, std::size_t len,
                                                 std::size_t budget) {
  using E = WindowExtreme<Max>;
  std::optional<E> e;
  std::size_t s = len - 1;
  for (std::size_t tries = 0; tries < budget; ++tries, --s) {
    if (s + 1 == n) {
      e.emplace();
      e->rescan(x, 0, s, false);
      break;
    }
    E w;
    w.rescan(x, s + 1 - n, s, false);
    std::size_t ties = 0;
    for (std::size_t k = s + 1 - n; k <= s; ++k) ties += E::ties_or_beats(x[k], w.value) ? 1 : 0;
    if (ties == 1) {
      e = w;
      break;
    }
  }
  if (!e) return std::nullopt;
  for (std::size_t i = s + 1; i < len; ++i) e->advance(x, i + 1 - n, i, false);
  return e;
}

template <bool Max>
std::optional<ResumeState> aroon_final(std::span<const double> x, std::size_t n) {
  if (n == 0 || n >= x.size()) return std::nullopt;
  AroonTrack<Max> t;
  for (std::size_t i = n; i < x.size(); ++i) t.at(x, n, i);
  ResumeState s;
  s.reserve(3);
  save_extreme(t.e, 0, s);
  return s;
}

template <bool Max>
kernels::BatchState aroon_run_of(std::span<const double> x, std::size_t n) {
  AroonTrack<Max> t;
  auto out = aroon<Max>(x, n, &t);
  if (t.e.pos == WindowExtreme<Max>::none) return {std::move(out), std::nullopt};
  ResumeState s;
  s.reserve(3);
  save_extreme(t.e, 0, s);
  return {std::move(out), std::move(s)};
}

template <bool Max>
ResumeResult aroon_resume_of(std::span<const double> x, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state) {
  if (n == 0 || start < n || start > x.size() || state.size() < 2) return std::nullopt;
  AroonTrack<Max> t{load_extreme<Max>(state.data(), offset, x.size())};
  std::vector<double> out(x.size() - start);
  const AroonScale a(n);
  for (std::size_t i = start; i < x.size(); ++i) out[i - start] = a.up(i, t.at(x, n, i));
  ResumeState s;
  s.reserve(3);
  save_extreme(t.e, offset, s, state[0]);
  return kernels::Resumed{std::move(out), std::move(s)};
}

double trix_of(double prev, double cur) { return guarded(cur, prev, percent); }

}  // namespace

TARVO_CLONES
std::vector<double> mom(std::span<const double> x, std::size_t n) {
  return against_base(x, n, [](double v, double b) { return v - b; });
}
TARVO_CLONES
std::vector<double> roc(std::span<const double> x, std::size_t n) {
  return ratio(x, n, percent);
}
TARVO_CLONES
std::vector<double> rocp(std::span<const double> x, std::size_t n) {
  return ratio(x, n, [](double v, double b) { return v / b - 1.0; });
}
TARVO_CLONES
std::vector<double> rocr(std::span<const double> x, std::size_t n) {
  return ratio(x, n, [](double v, double b) { return v / b; });
}
TARVO_CLONES
std::vector<double> rocr100(std::span<const double> x, std::size_t n) {
  return ratio(x, n, [](double v, double b) { return (v / b) * 100.0; });
}

TARVO_CLONES
std::vector<double> bop(std::span<const double> open, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close) {
  const std::size_t len = std::min({open.size(), high.size(), low.size(), close.size()});
  auto out = kernels::from_bars(len, [&](std::size_t i) {
    const double range = high[i] - low[i];
    return range < 1e-14 ? 0.0 : (close[i] - open[i]) / range;
  });
  out.resize(open.size(), kNaN);
  return out;
}

TARVO_CLONES
std::vector<double> willr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  // Without NaN in high and low the extremes are the windows' own, which the
  // block method finds in one pass; with one, the tracked extremes keep
  // their rules for NaN.
  if (auto block = oscillators::willr_block(high, low, close, n)) return sized(high.size(), std::move(*block));
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n > len) return sized(high.size(), std::move(out));
  TwoSides t;
  for (std::size_t i = n - 1; i < len; ++i) {
    t.at(high, low, i + 1 - n, i, false);
    out[i] = willr_value(t.hi.value, t.lo.value, close[i]);
  }
  return sized(high.size(), std::move(out));
}

TARVO_CLONES
std::optional<ResumeState> willr_final_state(std::span<const double> high, std::span<const double> low,
                                             std::span<const double> close, std::size_t n) {
  const auto t = willr_track(high, low, std::min({high.size(), low.size(), close.size()}), n);
  if (!t) return std::nullopt;
  return t->save(0);
}

kernels::BatchState willr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                              std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || n > len) return {willr(high, low, close, n), std::nullopt};
  // NaN-free high and low: the block values, and the tracked extremes found
  // from the last windows (a walk over every bar where ties keep them
  // unknown within a few windows back).
  if (auto block = oscillators::willr_block(high, low, close, n)) {
    const std::size_t budget = std::max<std::size_t>(8, len / (8 * n));
    auto hi = synced_extreme<true>(high, n, len, budget);
    auto lo = synced_extreme<false>(low, n, len, budget);
    std::optional<ResumeState> state;
    if (hi && lo) state = TwoSides{*hi, *lo}.save(0);
    else state = willr_final_state(high, low, close, n);
    return {sized(high.size(), std::move(*block)), std::move(state)};
  }
  std::vector<double> out = kernels::nan_vector(len);
  TwoSides t;
  for (std::size_t i = n - 1; i < len; ++i) {
    t.at(high, low, i + 1 - n, i, false);
    out[i] = willr_value(t.hi.value, t.lo.value, close[i]);
  }
  return {sized(high.size(), std::move(out)), t.save(0)};
}

TARVO_CLONES
ResumeResult willr_resume(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t start, std::size_t offset, const ResumeState& state) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || start + 1 < n || start > len) return std::nullopt;
  auto t = TwoSides::load(state, offset, len);
  if (!t) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    t->at(high, low, i + 1 - n, i, false);
    out[i - start] = willr_value(t->hi.value, t->lo.value, close[i]);
  }
  return kernels::Resumed{std::move(out), t->save(offset, state.data())};
}

// The Aroon walks are built once, without target clones: their branchy
// rescans ran slower in the flattened clone than in the plain build.
std::vector<double> aroon_up(std::span<const double> high, std::size_t n) { return aroon<true>(high, n); }
std::vector<double> aroon_down(std::span<const double> low, std::size_t n) { return aroon<false>(low, n); }

std::vector<double> aroonosc(std::span<const double> high, std::span<const double> low, std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n >= len) return sized(high.size(), std::move(out));
  const double scale = 100.0 / static_cast<double>(n);
  TwoSides t;
  for (std::size_t i = n; i < len; ++i) {
    t.at(high, low, i - n, i, true);
    out[i] = aroonosc_value(scale, t);
  }
  return sized(high.size(), std::move(out));
}

TARVO_CLONES
std::optional<ResumeState> aroon_up_final_state(std::span<const double> high, std::size_t n) {
  return aroon_final<true>(high, n);
}
TARVO_CLONES
std::optional<ResumeState> aroon_down_final_state(std::span<const double> low, std::size_t n) {
  return aroon_final<false>(low, n);
}
TARVO_CLONES
ResumeResult aroon_up_resume(std::span<const double> high, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state) {
  return aroon_resume_of<true>(high, n, start, offset, state);
}
TARVO_CLONES
ResumeResult aroon_down_resume(std::span<const double> low, std::size_t n, std::size_t start, std::size_t offset,
                               const ResumeState& state) {
  return aroon_resume_of<false>(low, n, start, offset, state);
}

kernels::BatchState aroon_up_run(std::span<const double> high, std::size_t n) { return aroon_run_of<true>(high, n); }
kernels::BatchState aroon_down_run(std::span<const double> low, std::size_t n) { return aroon_run_of<false>(low, n); }

kernels::BatchState aroonosc_run(std::span<const double> high, std::span<const double> low, std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || n >= len) return {sized(high.size(), std::move(out)), std::nullopt};
  const double scale = 100.0 / static_cast<double>(n);
  TwoSides t;
  for (std::size_t i = n; i < len; ++i) {
    t.at(high, low, i - n, i, true);
    out[i] = aroonosc_value(scale, t);
  }
  return {sized(high.size(), std::move(out)), t.save(0)};
}

TARVO_CLONES
std::optional<ResumeState> aroonosc_final_state(std::span<const double> high, std::span<const double> low,
                                                std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  if (n == 0 || n >= len) return std::nullopt;
  TwoSides t;
  for (std::size_t i = n; i < len; ++i) t.at(high, low, i - n, i, true);
  return t.save(0);
}

TARVO_CLONES
ResumeResult aroonosc_resume(std::span<const double> high, std::span<const double> low, std::size_t n,
                             std::size_t start, std::size_t offset, const ResumeState& state) {
  const std::size_t len = std::min(high.size(), low.size());
  if (n == 0 || start < n || start > len) return std::nullopt;
  auto t = TwoSides::load(state, offset, len);
  if (!t) return std::nullopt;
  const double scale = 100.0 / static_cast<double>(n);
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    t->at(high, low, i - n, i, true);
    out[i - start] = aroonosc_value(scale, *t);
  }
  return kernels::Resumed{std::move(out), t->save(offset, state.data())};
}

namespace {

// The three stages stepped on m bars from the values e; each bar's trix into
// o. The third stage's values of a short run are kept, and its rates formed
// from them after the run (kernels::in_runs). The stages after the last. Built apart (never inlined
// into the loop that grows the output, which would keep the stages in
// memory).
[[gnu::noinline]] TARVO_CLONES std::array<double, 3> trix_steps(std::array<double, 3> e, double alpha,
                                                                const double* x, double* o, std::size_t m) {
  kernels::EmaChain<3> chain{e, alpha};
  double third[kernels::kRun + 1];  // the third stage before the run, then after each bar
  kernels::in_runs(
      m,
      [&](std::size_t from, std::size_t len) {
        third[0] = chain.e[2];
        for (std::size_t k = 0; k < len; ++k) {
          chain.push(x[from + k]);
          third[k + 1] = chain.e[2];
        }
      },
      [&](std::size_t from, std::size_t len) { guarded_all(o + from, third + 1, third, len, percent); });
  return chain.e;
}

}  // namespace

TARVO_CLONES
std::vector<double> trix(std::span<const double> x, std::size_t n) { return trix_run(x, n).first; }

TARVO_CLONES
kernels::BatchState trix_run(std::span<const double> x, std::size_t n) {
  if (n == 0) return {kernels::nan_vector(x.size()), std::nullopt};
  // Seeding stage by stage (the first value needs the bar after the seed),
  // then every stage stepped on every bar, written block by block.
  kernels::EmaCascade<3> c(n);
  const std::size_t at = c.seed(x);
  if (at == x.size()) {
    std::optional<ResumeState> st;
    if (c.poisoned()) st = kernels::store_state(c.nan_values());
    return {kernels::nan_vector(x.size()), std::move(st)};
  }
  auto e = c.values();
  const double alpha = kernels::ema_alpha(n);
  auto out = kernels::by_blocks(x.size(), at + 1, [&](double* o, std::size_t i, std::size_t m) {
    e = trix_steps(e, alpha, x.data() + i, o, m);
  });
  return {std::move(out), kernels::store_state(e)};
}

TARVO_CLONES
ResumeResult trix_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  // State: the three stages of tema.
  const auto e = kernels::resume_slots<std::array<double, 3>>(start, x.size(), state);
  if (!e) return std::nullopt;
  kernels::EmaChain<3> c{*e, kernels::ema_alpha(n)};
  std::vector<double> out(x.size() - start);
  for (std::size_t i = start; i < x.size(); ++i) {
    const double prev = c.e[2];
    c.push(x[i]);
    out[i - start] = trix_of(prev, c.e[2]);
  }
  return kernels::Resumed{std::move(out), kernels::store_state(c.e)};
}

TARVO_CLONES
std::vector<double> change(std::span<const double> x, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  if (n == 0 || n > x.size()) return out;
  for (std::size_t i = n - 1; i < x.size(); ++i) {
    const double base = x[i + 1 - n];
    if (std::fabs(base) > 1e-10) out[i] = x[i] / base - 1.0;
  }
  return out;
}

}  // namespace tarvo::indicators::momentum
