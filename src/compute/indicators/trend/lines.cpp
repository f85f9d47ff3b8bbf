// The window trend lines: vortex and DKX with their window sums as their
// state, and the Ichimoku lines.
#include <algorithm>
#include <array>
#include <cmath>

#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volume/counted.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::shift_forward;
using kernels::shortest;
using statistic::extremes;

}  // namespace

namespace {

using volume::Counted;
using volume::SumWalk;

// Vortex: the window sums of the true range and of the movements, walked
// as the simple average walks its window (volume::SumWalk); bar 0 of the
// series (`origin` rows before the first one handed) has no terms.
struct VortexTerms {
  Series high, low, close;
  std::size_t origin;

  double tr(std::size_t i) const { return volatility::true_range(high[i], low[i], close[i - 1]); }
  double plus(std::size_t i) const { return std::fabs(high[i] - low[i - 1]); }
  double minus(std::size_t i) const { return std::fabs(low[i] - high[i - 1]); }
  bool none(std::size_t i) const { return i + origin == 0; }
};

// One line: [true range, its movement].
auto vortex_terms(const VortexTerms& v, bool plus) {
  return [v, plus](std::size_t i) -> std::array<double, 2> {
    if (v.none(i)) return {kernels::kNaN, kernels::kNaN};
    return {v.tr(i), plus ? v.plus(i) : v.minus(i)};
  };
}

// A movement's window sum over the true range's, each as the simple
// average times n.
double vortex_value(const Counted& tr, const Counted& mv, double nd) {
  return (mv.mean(nd) * nd) / (tr.mean(nd) * nd);
}

// The weighted price the DKX line averages.
double weighted_price(Series open, Series high, Series low, Series close, std::size_t i) {
  return (((close[i] * 3.0 + low[i]) + open[i]) + high[i]) / 6.0;
}

// The weighted average over 20 bars of the weighted price, walked as
// ma::wma walks its window: the first window summed afresh in bar order
// (the plain sum and the sum weighted 1 for the oldest to 20 for the
// newest), then per bar the weighted sum gains 20 times the new value less
// the plain sum and the plain sum the new value less the leaving one, and
// every 20th step both are summed afresh. Values that are not finite are
// counted apart (the window gives NaN, or the infinity, while one is in it).
struct DkxWalk {
  static constexpr std::size_t n = 20;
  static constexpr std::size_t kFloats = 6;
  double sum = 0.0, weighted = 0.0;
  Counted bad{};  // its finite sum is not used: the counts of the window
  std::size_t steps = 0;
  // The next anchor's sums over its window's bars seen so far, in a walk
  // from the first output (the same additions in the same order).
  double fresh_sum = 0.0, fresh_weighted = 0.0, weight = 0.0;
  bool forming = false;

  double value() const {
    if (bad.clean()) return weighted / 210.0;
    return bad.total();
  }
  template <class At>
  void first(std::size_t last, At&& at) {
    sum = weighted = 0.0;
    bad = {};
    for (std::size_t k = 0; k < n; ++k) {
      const double v = at(last + 1 - n + k);
      const double f = bad.enter(v);
      sum += f;
      weighted += static_cast<double>(k + 1) * f;
    }
    steps = 0;
    fresh_sum = fresh_weighted = weight = 0.0;
    forming = true;
  }
  template <class At>
  void step(std::size_t i, At&& at) {
    const double in = at(i), out = at(i - n);
    const double a = bad.enter(in), b = std::isfinite(out) ? out : 0.0;
    bad.leave(out);
    if (++steps != n) {
      weighted += a * static_cast<double>(n) - sum;
      sum += a - b;
      if (forming) {
        weight += 1.0;  // whole numbers, exact
        fresh_sum += a;
        fresh_weighted += weight * a;
      }
      return;
    }
    steps = 0;
    if (forming) {
      sum = fresh_sum + a;
      weighted = fresh_weighted + (weight + 1.0) * a;
    } else {
      sum = weighted = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double f = volume::finite_part(at(i + 1 - n + k));
        sum += f;
        weighted += static_cast<double>(k + 1) * f;
      }
    }
    fresh_sum = fresh_weighted = weight = 0.0;
    forming = true;
  }
  void save(double* o) const {
    o[0] = sum;
    o[1] = weighted;
    o[2] = static_cast<double>(bad.nan);
    o[3] = static_cast<double>(bad.pinf);
    o[4] = static_cast<double>(bad.ninf);
    o[5] = static_cast<double>(steps);
  }
  bool load(const double* in) {
    const double counts[4] = {0.0, in[2], in[3], in[4]};
    const auto s = volume::load_steps(in[5], n);
    if (!s || !bad.load(counts, n)) return false;
    sum = in[0];
    weighted = in[1];
    steps = *s;
    forming = false;
    return true;
  }
};

// The DKX line and its simple average over n bars of it, in one walk: the
// average is the simple average's walk (volume::SumWalk) over the line's
// values from its first (bar 19) on, its first value at bar n + 18.
struct DkxOut {
  std::vector<double> line, ma;
  std::optional<ResumeState> line_state, ma_state;
};

constexpr std::size_t kDkxFirst = DkxWalk::n - 1;

// State of the average: the line's walk, the average's sum and steps, the
// last n values of the line, oldest first.
// `line_floats`: the line's walk as DkxWalk::save writes it.
std::optional<ResumeState> dkx_ma_state(const double* line_floats, const SumWalk<1>& s, const double* last_values,
                                        std::size_t n) {
  ResumeState st(DkxWalk::kFloats + SumWalk<1>::kFloats + n);
  st.reserve(st.size() + 1);
  std::copy(line_floats, line_floats + DkxWalk::kFloats, st.data());
  s.save(st.data() + DkxWalk::kFloats);
  std::copy(last_values, last_values + n, st.data() + DkxWalk::kFloats + SumWalk<1>::kFloats);
  return st;
}
std::optional<ResumeState> dkx_ma_state(const DkxWalk& d, const SumWalk<1>& s, const double* last_values,
                                        std::size_t n) {
  std::array<double, DkxWalk::kFloats> line_floats;
  d.save(line_floats.data());
  return dkx_ma_state(line_floats.data(), s, last_values, n);
}

// The average over n bars of the line (its values from bar 19 on, as the
// walk forms them) and its state, after the line's walk `line_floats`.
void dkx_average(Series line, std::size_t n, const double* line_floats, DkxOut& r) {
  const std::size_t len = line.size();
  if (n == 0 || n > len - kDkxFirst) {
    r.ma = kernels::nan_vector(len);
    return;
  }
  const std::size_t first = kDkxFirst + n - 1;
  const double nd = static_cast<double>(n);
  auto value = [line](std::size_t j) { return std::array<double, 1>{line[j]}; };
  // Every value of the line finite: the simple average's own walk (its
  // first window the line's first n values), the same arithmetic with
  // nothing to count.
  r.ma = volume::all_finite(line.subspan(kDkxFirst))
             ? kernels::sma(line, n)
             : volume::sums_batch<1>(len, n, first, value, [nd](const SumWalk<1>& s) { return s.w[0].mean(nd); });
  const SumWalk<1> s = [&] {
    SumWalk<1> w{n};
    const std::size_t a = volume::last_anchor(first, len - 1, n);
    w.first(a, value);
    for (std::size_t i = a + 1; i < len; ++i) w.step(i, value);
    return w;
  }();
  r.ma_state = dkx_ma_state(line_floats, s, line.data() + (len - n), n);
}

// What a walk forms: the line, or the average's values too.
enum class DkxForm { Line, Average };

DkxOut dkx_walk(Series open, Series high, Series low, Series close, std::size_t n, DkxForm form) {
  const std::size_t len = shortest({open, high, low, close});
  DkxOut r{kernels::nan_vector(len), {}, std::nullopt, std::nullopt};
  const bool with_ma = form != DkxForm::Line;
  if (len <= kDkxFirst) {
    if (form == DkxForm::Average) r.ma = kernels::nan_vector(len);
    return r;
  }
  // The weighted prices of the window, in a ring, each formed once.
  std::array<double, DkxWalk::n> ring;
  for (std::size_t k = 0; k < DkxWalk::n; ++k) ring[k] = weighted_price(open, high, low, close, k);
  std::size_t slot = 0;  // the ring's place of bar i - n
  DkxWalk d;
  d.first(kDkxFirst, [&](std::size_t j) { return ring[j]; });
  double* line = r.line.data();
  line[kDkxFirst] = d.value();
  for (std::size_t i = kDkxFirst + 1; i < len; ++i) {
    const double m = weighted_price(open, high, low, close, i), gone = ring[slot];
    // At an anchor the ring, read from the leaving bar's place on, is the
    // window in bar order.
    d.step(i, [&](std::size_t j) {
      if (j == i) return m;
      if (j + DkxWalk::n == i) return gone;
      const std::size_t k = slot + (j + DkxWalk::n - i);
      return ring[k < DkxWalk::n ? k : k - DkxWalk::n];
    });
    ring[slot] = m;
    slot = slot + 1 == DkxWalk::n ? 0 : slot + 1;
    line[i] = d.value();
  }
  r.line_state = ResumeState(DkxWalk::kFloats);
  r.line_state->reserve(DkxWalk::kFloats + 1);
  d.save(r.line_state->data());
  if (!with_ma) return r;
  dkx_average(r.line, n, r.line_state->data(), r);
  return r;
}

// The line's walk from the last anchor on: its state after the last bar.
std::optional<DkxWalk> dkx_end(Series open, Series high, Series low, Series close, std::size_t len) {
  if (len <= kDkxFirst) return std::nullopt;
  auto m = [&](std::size_t j) { return weighted_price(open, high, low, close, j); };
  DkxWalk d;
  const std::size_t a = volume::last_anchor(kDkxFirst, len - 1, DkxWalk::n);
  d.first(a, m);
  for (std::size_t i = a + 1; i < len; ++i) d.step(i, m);
  return d;
}

}  // namespace

TARVO_CLONES
std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus) {
  const std::size_t len = shortest({high, low, close});
  const double nd = static_cast<double>(n);
  return volume::sums_batch<2>(len, n, n, vortex_terms({high, low, close, 0}, plus),
                               [nd](const SumWalk<2>& s) { return vortex_value(s.w[0], s.w[1], nd); });
}

TARVO_CLONES
std::optional<ResumeState> vortex_final_state(Series high, Series low, Series close, std::size_t n, bool plus) {
  return volume::sums_final<2>(shortest({high, low, close}), n, n, vortex_terms({high, low, close, 0}, plus));
}

TARVO_CLONES
ResumeResult vortex_resume(Series high, Series low, Series close, std::size_t n, bool plus, std::size_t start,
                           const ResumeState& state, std::size_t origin) {
  const double nd = static_cast<double>(n);
  return volume::sums_resume<2>(shortest({high, low, close}), n, n, start, state,
                                vortex_terms({high, low, close, origin}, plus),
                                [nd](const SumWalk<2>& s) { return vortex_value(s.w[0], s.w[1], nd); });
}

TARVO_CLONES
VortexRun vortex_run(Series high, Series low, Series close, std::size_t n) {
  // The true-range sums formed once for both movements.
  const std::size_t len = shortest({high, low, close});
  const VortexTerms v{high, low, close, 0};
  auto terms = [v](std::size_t i) -> std::array<double, 3> {
    if (v.none(i)) return {kernels::kNaN, kernels::kNaN, kernels::kNaN};
    return {v.tr(i), v.plus(i), v.minus(i)};
  };
  VortexRun r{kernels::nan_vector(len), kernels::nan_vector(len), std::nullopt, std::nullopt};
  if (n == 0 || n >= len) return r;
  const double nd = static_cast<double>(n);
  SumWalk<3> s{n};
  auto put = [&](std::size_t i) {
    r.plus[i] = vortex_value(s.w[0], s.w[1], nd);
    r.minus[i] = vortex_value(s.w[0], s.w[2], nd);
  };
  s.first(n, terms);
  put(n);
  for (std::size_t i = n + 1; i < len; ++i) {
    s.step(i, terms);
    put(i);
  }
  // Each line's state is its own walk's: the true-range sum, its movement's
  // sum and the steps (the sums of one walk never mix).
  auto line_state = [&](std::size_t k) {
    SumWalk<2> one{n};
    one.w = {s.w[0], s.w[k]};
    one.steps = s.steps;
    return one.state();
  };
  r.plus_state = line_state(1);
  r.minus_state = line_state(2);
  return r;
}

TARVO_CLONES
std::vector<double> dkx(Series open, Series high, Series low, Series close) {
  return dkx_walk(open, high, low, close, 0, DkxForm::Line).line;
}

TARVO_CLONES
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n) {
  return dkx_walk(open, high, low, close, n, DkxForm::Average).ma;
}

TARVO_CLONES
DkxRun dkx_run(Series open, Series high, Series low, Series close, std::size_t n) {
  auto w = dkx_walk(open, high, low, close, n, DkxForm::Average);
  return {std::move(w.line), std::move(w.ma), std::move(w.line_state), std::move(w.ma_state)};
}

TARVO_CLONES
DkxRun dkx_ma_of(Series line, std::size_t n, std::span<const double> line_state) {
  DkxRun out;
  if (line.size() <= kDkxFirst || line_state.size() != DkxWalk::kFloats) return out;
  DkxOut r;
  dkx_average(line, n, line_state.data(), r);
  out.ma = std::move(r.ma);
  out.ma_state = std::move(r.ma_state);
  return out;
}

TARVO_CLONES
std::optional<ResumeState> dkx_final_state(Series open, Series high, Series low, Series close) {
  const auto d = dkx_end(open, high, low, close, shortest({open, high, low, close}));
  if (!d) return std::nullopt;
  ResumeState st(DkxWalk::kFloats);
  st.reserve(DkxWalk::kFloats + 1);
  d->save(st.data());
  return st;
}

TARVO_CLONES
ResumeResult dkx_resume(Series open, Series high, Series low, Series close, std::size_t start,
                        const ResumeState& state) {
  const std::size_t len = shortest({open, high, low, close});
  DkxWalk d;
  if (start > len || start < DkxWalk::n || state.size() < DkxWalk::kFloats || !d.load(state.data()))
    return std::nullopt;
  auto m = [&](std::size_t j) { return weighted_price(open, high, low, close, j); };
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    d.step(i, m);
    out[i - start] = d.value();
  }
  ResumeState st(DkxWalk::kFloats);
  st.reserve(DkxWalk::kFloats + 1);
  d.save(st.data());
  return kernels::Resumed{std::move(out), std::move(st)};
}

// Only the bars the last anchors need: the average's walk from its last
// anchor reads the line from that anchor's window on, and the line's walk
// starts from its own last anchor at or before that window.
TARVO_CLONES
std::optional<ResumeState> dkx_ma_final_state(Series open, Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({open, high, low, close});
  if (n == 0 || len <= kDkxFirst || n > len - kDkxFirst) return std::nullopt;
  const std::size_t first = kDkxFirst + n - 1, a = volume::last_anchor(first, len - 1, n), from = a + 1 - n;
  const std::size_t d0 = volume::last_anchor(kDkxFirst, from, DkxWalk::n);
  auto m = [&](std::size_t j) { return weighted_price(open, high, low, close, j); };
  DkxWalk d;
  d.first(d0, m);
  std::vector<double> line(len - from);  // the line's values from `from` on
  if (d0 == from) line[0] = d.value();
  for (std::size_t i = d0 + 1; i < len; ++i) {
    d.step(i, m);
    if (i >= from) line[i - from] = d.value();
  }
  auto value = [&](std::size_t j) { return std::array<double, 1>{line[j - from]}; };
  SumWalk<1> s{n};
  s.first(a, value);
  for (std::size_t i = a + 1; i < len; ++i) s.step(i, value);
  return dkx_ma_state(d, s, line.data() + (line.size() - n), n);
}

TARVO_CLONES
ResumeResult dkx_ma_resume(Series open, Series high, Series low, Series close, std::size_t n, std::size_t start,
                           const ResumeState& state) {
  const std::size_t len = shortest({open, high, low, close});
  constexpr std::size_t fixed = DkxWalk::kFloats + SumWalk<1>::kFloats;
  if (n == 0 || start > len || start < DkxWalk::n || state.size() < fixed || state.size() - fixed < n)
    return std::nullopt;
  DkxWalk d;
  SumWalk<1> s{n};
  if (!d.load(state.data()) || !s.load(state.data() + DkxWalk::kFloats)) return std::nullopt;
  // The line's last n values, then its new ones: the values the average
  // adds and takes away, read by row as `at(j)` for rows from start - n on.
  std::vector<double> values(state.begin() + fixed, state.begin() + static_cast<std::ptrdiff_t>(fixed + n));
  values.reserve(n + (len - start));
  const std::size_t base = start - n;  // the row of values[0]
  auto m = [&](std::size_t j) { return weighted_price(open, high, low, close, j); };
  auto value = [&](std::size_t j) { return std::array<double, 1>{values[j - base]}; };
  const double nd = static_cast<double>(n);
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    d.step(i, m);
    values.push_back(d.value());
    s.step(i, value);
    out[i - start] = s.w[0].mean(nd);
  }
  auto st = dkx_ma_state(d, s, values.data() + (values.size() - n), n);
  return kernels::Resumed{std::move(out), std::move(*st)};
}

TARVO_CLONES
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  auto mid = [&](std::size_t k) {
    auto [hh, ll] = extremes(high, low, len, k);
    for (std::size_t i = 0; i < len; ++i) hh[i] = (hh[i] + ll[i]) * 0.5;
    return std::move(hh);
  };
  switch (line) {
    case 0: return mid(tenkan);
    case 1: return mid(kijun);
    case 2: {
      auto a = mid(tenkan);
      const auto b = mid(kijun);
      for (std::size_t i = 0; i < len; ++i) a[i] = (a[i] + b[i]) * 0.5;
      return shift_forward(a, kijun);
    }
    case 3: return shift_forward(mid(senkou_b), kijun);
    default: return {close.begin(), close.begin() + static_cast<std::ptrdiff_t>(len)};
  }
}

}  // namespace tarvo::indicators::trend
