#include "compute/indicators/momentum/momentum.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "compute/indicators/momentum/walks.hpp"
#include "compute/indicators/oscillators/window_range.hpp"
#include "compute/indicators/statistic/blocks.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum {
namespace {

using kernels::kNaN;

template <class F>
std::vector<double> against_base(std::span<const double> x, std::size_t n, F f) {
  if (n >= x.size()) return std::vector<double>(x.size(), kNaN);
  return kernels::per_bar(x.size(), n, [&](std::size_t i) { return f(x[i], x[i - n]); });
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

// The output sized to the first series, NaN past the common length.
std::vector<double> sized(std::size_t first, std::vector<double> out) {
  out.resize(first, kNaN);
  return out;
}

// Williams %R over high and low without NaN: the block method's extremes,
// each run of bars' values from the walk's value function two bars to a
// vector, written once. Nothing on a NaN in high or low, or for an n of 0 or
// beyond the shortest length.
TARVO_CLONES std::optional<std::vector<double>> willr_block(std::span<const double> h, std::span<const double> l,
                                               std::span<const double> c, std::size_t n) {
  const std::size_t len = std::min({h.size(), l.size(), c.size()});
  const double* close = c.data();
  return oscillators::block_line(h, l, len, n, [close](std::size_t first, std::size_t count, const double* hh,
                                                       const double* ll, double* o) {
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
      V2 cl;
      __builtin_memcpy(&cl, close + first + j, sizeof cl);
      const V2 v = willr_of(pair_at(hh + j), pair_at(ll + j), cl);
      __builtin_memcpy(o + j, &v, sizeof v);
    }
    if (j < count) o[j] = willr_of(hh[j], ll[j], close[first + j]);
  });
}

// The last window within `budget` back, ending at row s, that fixes the
// extreme willr's walk tracks there from its rows alone, with that extreme:
// the first window (its scan), or one that starts on a present row and holds
// its extreme once. The tracker, carried or scanned afresh from such a
// start, stands on a row tying the extreme of the window's present values
// (a NaN it holds came from a rescan that started on one, which leaves at
// the next step), so on that row, with its value. A window that starts on a
// missing row holds its NaN or not as the rows before it had the tracker
// rescan, so it is passed unscanned. None where no such window stands
// within the budget.
template <class E>
std::optional<std::pair<std::size_t, E>> known_extreme(std::span<const double> x, std::size_t n, std::size_t len,
                                                       std::size_t budget) {
  std::size_t s = len - 1;
  for (std::size_t tries = 0; tries < budget; ++tries, --s) {
    E w;
    if (s + 1 == n) {
      w.scan(x, 0, s);
      return std::pair{s, w};
    }
    const std::size_t from = s + 1 - n;
    if (std::isnan(x[from])) continue;
    w.scan(x, from, s);
    std::size_t ties = 0;
    for (std::size_t k = from; k <= s; ++k) ties += E::ties_or_beats(x[k], w.value) ? 1 : 0;
    if (ties == 1) return std::pair{s, w};
  }
  return std::nullopt;
}

// The extreme willr's walk tracks after row len - 1 (len at least n): from
// the last window that fixes it, else from the first row, stepped as the
// walk steps it.
template <class E>
E settled_extreme(std::span<const double> x, std::size_t n, std::size_t len) {
  std::size_t s = n - 1;
  E e;
  if (auto known = known_extreme<E>(x, n, len, WillrWalk::sync_windows(len, n))) std::tie(s, e) = *known;
  else e.scan(x, 0, s);
  for (std::size_t i = s + 1; i < len; ++i) e.advance(x, i + 1 - n, i);
  return e;
}

// A line and its state from the driver's run, the line sized to the first
// series.
kernels::BatchState sized_run(std::size_t first, kernels::BatchState r) {
  r.first = sized(first, std::move(r.first));
  return r;
}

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
  // Without NaN in high and low the extremes are the windows' own, which the
  // block method finds in one pass; with one, the walk's tracked extremes
  // keep their rules for NaN.
  if (auto block = willr_block(high, low, close, n)) return sized(high.size(), std::move(*block));
  return sized(high.size(), walk::batch(willr_walk(high, low, close, n)));
}

kernels::BatchState willr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                              std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  if (n == 0 || n > len) return {willr(high, low, close, n), std::nullopt};
  // NaN-free high and low: the block values, and the walk's tracked extremes
  // found from the last windows (WillrWalk::settle; the walk over every bar
  // where ties keep them unknown within a few windows back).
  if (auto block = willr_block(high, low, close, n))
    return {sized(high.size(), std::move(*block)), walk::final_state(willr_walk(high, low, close, n))};
  return sized_run(high.size(), walk::run(willr_walk(high, low, close, n)));
}

void WillrWalk::settle() {
  const std::size_t len = rows();
  hi.e = settled_extreme<High>(h, n, len);
  lo.e = settled_extreme<Low>(l, n, len);
  at = len - 1;
}

bool WillrWalk::settles_near() const {
  const std::size_t len = rows();
  if (n == 0 || len <= n) return true;
  const std::size_t budget = sync_windows(len, n);
  return known_extreme<High>(h, n, len, budget) && known_extreme<Low>(l, n, len, budget);
}

// The Aroon walks are built once, without target clones: their branchy
// rescans ran slower in the flattened clone than in the plain build. Each
// value passes as it is through a lambda, which the plain build inlines (a
// function pointer it calls on every row).
constexpr auto kAsIs = [](double v) { return v; };
std::vector<double> aroon_up(std::span<const double> high, std::size_t n) {
  return walk::batch(AroonWalk<true>{high, n}, kAsIs);
}
std::vector<double> aroon_down(std::span<const double> low, std::size_t n) {
  return walk::batch(AroonWalk<false>{low, n}, kAsIs);
}
std::vector<double> aroonosc(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return sized(high.size(), walk::batch(aroonosc_walk(high, low, n), kAsIs));
}

kernels::BatchState aroon_up_run(std::span<const double> high, std::size_t n) {
  return walk::asked_run(AroonWalk<true>{high, n}, kAsIs);
}
kernels::BatchState aroon_down_run(std::span<const double> low, std::size_t n) {
  return walk::asked_run(AroonWalk<false>{low, n}, kAsIs);
}
kernels::BatchState aroonosc_run(std::span<const double> high, std::span<const double> low, std::size_t n) {
  return sized_run(high.size(), walk::run(aroonosc_walk(high, low, n), kAsIs));
}

namespace {
TARVO_WALK_STRETCH(, aroonosc_stretch, AroonOscWalk)
}  // namespace

kernels::BatchState aroonosc_run_along(std::span<const double> high, std::span<const double> low, std::size_t n,
                                       kernels::StatesAlong* along) {
  return sized_run(high.size(), walk::run_in_stretches(aroonosc_walk(high, low, n), along, aroonosc_stretch));
}

namespace {

// The three stages stepped on m bars from the values e; each bar's trix into
// o. The third stage's values of a short stretch are kept, and its rates formed
// from them after the stretch (kernels::in_stretches). The stages after the last. Built apart (never inlined
// into the loop that grows the output, which would keep the stages in
// memory).
[[gnu::noinline]] TARVO_CLONES std::array<double, 3> trix_steps(std::array<double, 3> e, double alpha,
                                                                const double* x, double* o, std::size_t m) {
  kernels::EmaChain<3> chain{e, alpha};
  double third[kernels::kStretch + 1];  // the third stage before the stretch, then after each bar
  kernels::in_stretches(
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
kernels::BatchState trix_run(std::span<const double> x, std::size_t n, kernels::StatesAlong* along) {
  // The walk's seed (tema's), then every stage stepped on every bar, written
  // block by block; the state the walk's own after the stages' last values,
  // asked, after each block too.
  walk::Driven<TrixWalk> d{trix_walk(x, n)};
  const auto& seed = d.w.t.found();
  if (seed.at >= x.size() || seed.lost) {
    // Lost before the last stage was seeded: NaN for good, as a state.
    std::optional<ResumeState> st;
    if (seed.lost) {
      d.w.t.adopt(seed.e, true);
      st = d.state();
    }
    return {kernels::nan_vector(x.size()), std::move(st)};
  }
  auto e = seed.e;
  const double alpha = kernels::ema_alpha(n);
  auto out = kernels::by_blocks(x.size(), seed.at + 1, [&](double* o, std::size_t i, std::size_t m) {
    e = trix_steps(e, alpha, x.data() + i, o, m);
    if (along)
      along->offer(i + m, [&](ResumeState& st) {
        d.w.t.adopt(e, false);
        d.state_into(st);
        return true;
      });
  });
  d.w.t.adopt(e, false);
  return {std::move(out), d.state()};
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
