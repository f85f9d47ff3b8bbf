#include "compute/indicators/oscillators/stochastic.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_along.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stoch_walks.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/oscillators/window_range.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/window_sum.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;
using kernels::ResumeResult;
using kernels::ResumeState;
using kernels::shortest;
using statistic::extremes;

// The window extremes tracked with their positions, for NaN-free bars fed in
// order from bar n - 1 on (a scan that stands on the earliest of equal
// values leaves the window sooner, and costs less than the latest's).
struct DirectScan {
  template <bool Max>
  using Tracker = kernels::WindowExtreme<Max, kernels::Ties::ScanEarliest, kernels::Gaps::HeldAtScan>;
  std::span<const double> high, low, close;
  std::size_t n;
  Tracker<true> hi{};
  Tracker<false> lo{};

  double at(std::size_t i) {
    hi.advance(high, i + 1 - n, i);
    lo.advance(low, i + 1 - n, i);
    return fast_k(close[i], lo.value, hi.value);
  }
};

// %K by the direct scan into out (NaN-filled, same length); false on a NaN.
bool direct_fastk(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t n,
                  std::vector<double>& out) {
  DirectScan scan{h, l, c, n};
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (std::isnan(h[i]) || std::isnan(l[i])) return false;
    if (i + 1 < n) continue;
    if (std::isnan(c[i])) return false;
    out[i] = scan.at(i);
  }
  return true;
}

// %K of two bars at once from their extremes, as fast_k gives it.
V2 fast_k2(V2 close, V2 ll, V2 hh) {
  const V2 range = hh - ll, v = ((close - ll) * 100.0) / range;
  return close != close ? V2{kNaN, kNaN} : (range == 0.0 ? V2{0.0, 0.0} : v);
}

// Writes %K of a stretch of bars from their extremes, two bars to a vector.
auto fastk_values(const double* close) {
  return [close](std::size_t first, std::size_t count, const double* hh, const double* ll, double* o) {
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
      V2 cl;
      __builtin_memcpy(&cl, close + first + j, sizeof cl);
      const V2 v = fast_k2(cl, pair_at(ll + j), pair_at(hh + j));
      __builtin_memcpy(o + j, &v, sizeof v);
    }
    if (j < count) o[j] = fast_k(close[first + j], ll[j], hh[j]);
  };
}

std::vector<double> general_fastk(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                  std::size_t n) {
  const std::size_t len = std::min({h.size(), l.size(), c.size()});
  if (n == 0 || n > len) return kernels::nan_vector(h.size());
  // High and low without NaN: the block extremes, the values two bars to a
  // vector, written once.
  auto k = block_line(h, l, len, n, fastk_values(c.data()));
  if (k) {
    k->resize(h.size(), kNaN);
    return std::move(*k);
  }
  std::vector<double> out = kernels::nan_vector(h.size());
  // With a NaN, the shared extremes, which pass over it.
  const auto hh = kernels::rolling_max(h.first(len), n), ll = kernels::rolling_min(l.first(len), n);
  for (std::size_t i = n - 1; i < len; ++i)
    if (!std::isnan(hh[i])) out[i] = fast_k(c[i], ll[i], hh[i]);
  return out;
}

// The mean of the last three values fed, by the simple average's own window
// sum (kernels::SlidingSum, without counts) as kernels::sma(., 3) moves it:
// afresh at the first mean, moved on, re-anchored every third step after;
// NaN until three are in. The values fed are the last four, in a ring.
struct Mean3 {
  double ring[4] = {0.0, 0.0, 0.0, 0.0};
  kernels::SlidingSum<false, false> w{};
  std::size_t count = 0, steps = 0;  // steps since the sum was last taken afresh

  double push(double v) {
    const std::size_t b = count++;
    ring[b & 3U] = v;
    const auto at = [this](std::size_t k) { return ring[k & 3U]; };
    if (b < 2) return kNaN;
    if (b == 2) w.fresh(b, 3, at);
    else if (++steps == 3) steps = 0, w.anchor(b, 3, at);
    else w.slide(b, 3, at);
    return kernels::SmaWalkOf<kernels::Values, false>::mean_of(w.sum, 3.0);
  }
};

bool same_lengths(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return h.size() == l.size() && l.size() == c.size();
}

// Writes the three-bar means of %K of a stretch of bars (`stages` times
// smoothed), as default_d forms them; notes a %K that is not finite.
struct MeansOfK {
  const double* close;
  int stages;
  bool nan_close = false;
  Mean3 first{}, second{};

  void operator()(std::size_t bar, std::size_t count, const double* hh, const double* ll, double* o) {
    for (std::size_t j = 0; j < count; ++j) {
      // Mean3 keeps no count of values that are not finite: a %K that is
      // one (a missing or infinite close, an infinite range) sends the line
      // to the averages that count them apart.
      const double k = fast_k(close[bar + j], ll[j], hh[j]);
      nan_close |= !std::isfinite(k);
      const double d = first.push(k);
      o[j] = stages == 1 ? d : std::isnan(d) ? kNaN : second.push(d);
    }
  }
};

// A mean's sum, its steps since the sum was taken afresh and its last
// three values fed.
struct MeanPart {
  double sum, last[3];
  std::size_t steps;
  explicit MeanPart(const Mean3& m) : sum(m.w.sum), steps(m.steps) {
    for (std::size_t k = 0; k < 3; ++k) last[k] = m.ring[(m.count - 3 + k) & 3U];
  }
};

// A state part of the simple average of 3 (TypedAverage's: its type code,
// SmaPush's slots, the last three values fed) from a Mean3 fed at least
// three values, its first fed at row `lead`: every value it was fed finite,
// its sum is SmaPush's, which counts none missing, and its steps since the
// sum was taken afresh are the anchor's.
double* sma3_part(const MeanPart& m, double lead, double* o) {
  o[0] = 0.0;
  o[1] = m.sum;
  o[2] = o[3] = o[4] = 0.0;
  o[5] = static_cast<double>(m.steps);
  o[6] = lead;
  for (std::size_t k = 0; k < 3; ++k) o[7 + k] = m.last[k];
  return o + 10;
}

// %K 5 over the bars, smoothed by `stages` three-bar means; nothing on a NaN
// in high or low or in a close from bar 4 on.
std::optional<std::vector<double>> default_d(std::span<const double> h, std::span<const double> l,
                                             std::span<const double> c, int stages) {
  if (!same_lengths(h, l, c) || h.size() < 5) return std::nullopt;
  MeansOfK means{c.data(), stages};
  auto out = block_line(h, l, h.size(), 5, means);
  if (means.nan_close) return std::nullopt;
  return out;
}

// The states `along` keeps of the line default_d forms with `stages`
// means (StochKWalk's for one, StochDWalk's for two), where default_d took
// the bars: each from the means over the bars just before it, from a bar
// whose position is a multiple of 3 (the means' anchors fall on the same
// bars as over all of them) at least 15 bars back, where each mean's last
// sum and values no longer depend on the bars before. The first stands
// where the last mean has been fed three values (%K's first is at bar 4,
// each mean two bars later).
template <int Stages>
void offer_default_states(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                          kernels::StatesAlong& along) {
  kernels::offer_along(&along, Stages == 1 ? 7 : 9, h.size(), [&](std::size_t rows, ResumeState& spare) {
    const std::size_t s = rows > 15 ? (rows - 15) / 3 * 3 : 0;
    MeansOfK means{c.data(), Stages};
    for (std::size_t i = s + 4; i < rows; ++i) {
      double hh = h[i], ll = l[i], o;
      for (std::size_t k = i - 4; k < i; ++k) {
        hh = std::max(hh, h[k]);
        ll = std::min(ll, l[k]);
      }
      means(i, 1, &hh, &ll, &o);
    }
    spare.resize(10 * Stages);
    double* o = sma3_part(MeanPart(means.first), 4.0, spare.data());
    if constexpr (Stages == 2) sma3_part(MeanPart(means.second), 6.0, o);
    return true;
  });
}

}  // namespace

TARVO_CLONES
std::vector<double> stoch_fastk(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                std::size_t n) {
  const std::size_t len = h.size();
  if (same_lengths(h, l, c) && len <= 4096 && n >= 1 && n <= 16 && n <= len) {
    std::vector<double> out = kernels::nan_vector(len);
    if (direct_fastk(h, l, c, n, out)) return out;
  }
  return general_fastk(h, l, c, n);
}

TARVO_CLONES
std::vector<double> stochrsi_fastk(std::span<const double> values, std::size_t rsi_n, std::size_t fastk) {
  return stochrsi_fastk_of(rsi(values, rsi_n), fastk);
}

TARVO_CLONES
std::optional<std::vector<double>> stochf_d_default_sma(std::span<const double> h, std::span<const double> l,
                                                        std::span<const double> c) {
  return default_d(h, l, c, 1);
}

TARVO_CLONES
std::optional<std::vector<double>> stoch_d_default_sma(std::span<const double> h, std::span<const double> l,
                                                       std::span<const double> c) {
  return default_d(h, l, c, 2);
}

TARVO_CLONES
std::optional<std::vector<double>> stochrsi_d_default_sma(std::span<const double> values) {
  const auto r = rsi(values, 14);
  const std::size_t len = r.size(), h = kernels::leading_nan(r);
  if (len - h <= 6) return kernels::nan_vector(len);
  const std::span<const double> q = std::span(r).subspan(h);
  MeansOfK means{q.data(), 1};
  return block_line(q, q, q.size(), 5, means, h);
}

namespace {

// The bars a state of the default %D lines is taken over: the last 48 at
// least, from a bar whose position is a multiple of the averages' length (3),
// so their re-anchoring falls on the same bars as over the whole series.
constexpr std::size_t kStateBars = 48;
std::size_t state_from(std::size_t len) { return len > kStateBars ? (len - kStateBars) / 3 * 3 : 0; }

}  // namespace

TARVO_CLONES
std::optional<kernels::BatchState> stoch_d_default_run(std::span<const double> h, std::span<const double> l,
                                                       std::span<const double> c, kernels::StatesAlong* along) {
  auto d = stoch_d_default_sma(h, l, c);
  if (!d) return std::nullopt;
  if (along) offer_default_states<2>(h, l, c, *along);
  // The kernel took it: high and low hold no NaN and %K is finite from bar 4
  // on, over the last bars as over them all.
  const std::size_t s = state_from(h.size());
  return kernels::BatchState{
      std::move(*d), kernels::walk::final_state(StochDWalk(h.subspan(s), l.subspan(s), c.subspan(s), 5, 3, 0, 3, 0))};
}

TARVO_CLONES
std::optional<kernels::BatchState> stochf_d_default_run(std::span<const double> h, std::span<const double> l,
                                                        std::span<const double> c, kernels::StatesAlong* along) {
  auto d = stochf_d_default_sma(h, l, c);
  if (!d) return std::nullopt;
  if (along) offer_default_states<1>(h, l, c, *along);
  // As stoch_d_default_run: the state over the last bars is the state over
  // them all.
  const std::size_t s = state_from(h.size());
  return kernels::BatchState{
      std::move(*d), kernels::walk::final_state(StochKWalk(h.subspan(s), l.subspan(s), c.subspan(s), 5, 3, 0))};
}

namespace {

// The state of the default %D's average over %K after the RSI values r
// (h of them leading NaN, none after), where stochrsi_d_default_of takes r:
// the RSI's last values behind as many NaN as it leads with give %K's last
// values and its leading NaN.
std::optional<ResumeState> default_average_state(std::span<const double> r, std::size_t h) {
  const std::span<const double> q = r.subspan(h);
  const std::size_t s = state_from(q.size());
  std::vector<double> tail(h + q.size() - s, kNaN);
  std::copy(q.begin() + static_cast<std::ptrdiff_t>(s), q.end(), tail.begin() + static_cast<std::ptrdiff_t>(h));
  return ma::typed_walk_state(stochrsi_fastk_of(tail, 5), 3, 0);
}

}  // namespace

TARVO_CLONES
std::optional<kernels::BatchState> stochrsi_d_default_of(std::span<const double> r) {
  const std::size_t len = r.size(), h = kernels::leading_nan(r);
  if (len - h <= 6) return std::nullopt;
  const std::span<const double> q = r.subspan(h);
  MeansOfK means{q.data(), 1};
  auto d = block_line(q, q, q.size(), 5, means, h);
  if (!d) return std::nullopt;
  return kernels::BatchState{std::move(*d), default_average_state(r, h)};
}

TARVO_CLONES
std::vector<double> stoch_slow_k(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type) {
  return StochKWalk(h, l, c, fastk, slowk, slowk_type).batch();
}

TARVO_CLONES
std::vector<double> stoch_slow_d(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
                                 std::uint64_t slowd_type) {
  if (fastk == 5 && slowk == 3 && slowk_type == 0 && slowd == 3 && slowd_type == 0)
    if (auto d = stoch_d_default_sma(h, l, c)) return std::move(*d);
  return StochDWalk(h, l, c, fastk, slowk, slowk_type, slowd, slowd_type).batch();
}

TARVO_CLONES
std::vector<double> stochf_d(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                             std::size_t fastk, std::size_t fastd, std::uint64_t fastd_type) {
  if (fastk == 5 && fastd == 3 && fastd_type == 0)
    if (auto d = stochf_d_default_sma(h, l, c)) return std::move(*d);
  return StochKWalk(h, l, c, fastk, fastd, fastd_type).batch();
}

TARVO_CLONES
std::vector<double> stochrsi_d(std::span<const double> values, std::size_t rsi_n, std::size_t fastk,
                               std::size_t fastd, std::uint64_t fastd_type) {
  if (rsi_n == 14 && fastk == 5 && fastd == 3 && fastd_type == 0)
    if (auto d = stochrsi_d_default_sma(values)) return std::move(*d);
  return StochRsiDWalk(values, rsi_n, fastk, fastd, fastd_type).batch();
}

namespace {

// The stochastic momentum index formed in one pass where high and low hold
// no NaN: the windows' extremes by the block method, then both double
// smoothings stage by stage (each seeded by its own first valid inputs, as
// sma_seeded seeds), handed to emit(i, smi). False when a NaN is present.
template <class Emit>
bool smi_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
              std::size_t len, std::size_t n, std::size_t smooth, Emit&& emit) {
  if (smooth == 0) return false;
  SmiStages st(smooth, 1);  // the signal stage unused
  return kernels::rolling_max_min(high.first(len), low.first(len), n, [&](std::size_t i, double hh, double ll) {
    emit(i, st.index_of(close[i], hh, ll));
  });
}

}  // namespace

TARVO_CLONES
std::vector<double> stoch_momentum(std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::size_t n, std::size_t smooth) {
  const std::size_t len = shortest({high, low, close});
  {
    std::vector<double> out = kernels::nan_vector(len);
    double* o = out.data();
    if (smi_walk(high, low, close, len, n, smooth, [o](std::size_t i, double v) { o[i] = v; })) return out;
  }
  auto [hh, ll] = extremes(high, low, len, n);
  std::vector<double> dist(len), range(len);
  for (std::size_t i = 0; i < len; ++i) {
    dist[i] = SmiStages::distance(close[i], hh[i], ll[i]);
    range[i] = SmiStages::range(hh[i], ll[i]);
  }
  auto out = ma::ema(ma::ema(dist, smooth), smooth);
  const auto r2 = ma::ema(ma::ema(range, smooth), smooth);
  for (std::size_t i = 0; i < len; ++i) out[i] = SmiStages::index(out[i], r2[i]);
  return out;
}

TARVO_CLONES
std::vector<double> stoch_momentum_signal(std::span<const double> high, std::span<const double> low,
                                          std::span<const double> close, std::size_t n, std::size_t smooth,
                                          std::size_t signal) {
  const std::size_t len = shortest({high, low, close});
  if (signal != 0) {
    std::vector<double> out = kernels::nan_vector(len);
    double* o = out.data();
    kernels::SeededEma g(signal);
    if (smi_walk(high, low, close, len, n, smooth, [&](std::size_t i, double v) { o[i] = g.push(v); })) return out;
  }
  return ma::ema(stoch_momentum(high, low, close, n, smooth), signal);
}

template <>
std::vector<double> SmiWalk::batch() const {
  return stoch_momentum(high, low, close, n, smooth);
}
template <>
std::vector<double> SmiSignalWalk::batch() const {
  return stoch_momentum_signal(high, low, close, n, smooth, signal);
}

std::vector<double> StochKWalk::batch() const { return a.column(stoch_fastk(k.high, k.low, k.close, k.n)); }

std::vector<double> StochDWalk::batch() const {
  return d.column(slow.column(stoch_fastk(k.high, k.low, k.close, k.n)));
}

std::vector<double> StochRsiDWalk::batch() const { return a.column(stochrsi_fastk(k.rsi.x, k.rsi.n, k.fastk)); }

void StochKWalk::settle() {
  const auto fk = stoch_fastk(k.high, k.low, k.close, k.n);
  ma::settle(a, std::span<const double>(fk).first(rows()));
}

void StochDWalk::settle() {
  const auto fk = stoch_fastk(k.high, k.low, k.close, k.n);
  const std::span<const double> x = std::span<const double>(fk).first(rows());
  ma::settle(slow, x);
  ma::settle(d, slow.column(x));
}

void StochRsiDWalk::settle() {
  const std::size_t len = rows();
  kernels::walk::Driven<StochRsiWalk> dk{std::move(k)};
  kernels::walk::settle(dk, len);
  k = std::move(dk.w);
  ma::settle(a, stochrsi_fastk(k.rsi.x, k.rsi.n, k.fastk));
}

namespace {

// The part's line over its series, as settle_from_line reads it.
ma::PartLine part_over(std::size_t n, std::uint64_t matype, std::span<const double> x, std::span<const double> line) {
  return ma::part_line(ma::TypedAverage(n, matype), x, line);
}

}  // namespace

TARVO_CLONES
kernels::BatchState stoch_k_run(std::span<const double> k, std::size_t fastk, std::size_t n, std::uint64_t matype,
                                kernels::StatesAlong* along) {
  // Its walk's state is its average's alone, laid out as the typed walk's
  // over fast %K: the types whose own run hands out theirs give them so,
  // the others settle from fast %K's last window or the line's value.
  if (fastk == 0 || !stoch_states_along(false, matype, 0)) along = nullptr;
  if (along && ma::typed_hands_out(matype)) return ma::typed_walk_run(k, n, matype, along);
  auto run = ma::typed_walk_run(k, n, matype);
  if (fastk == 0) run.second.reset();
  if (along && run.second) {
    const ma::PartLine a = part_over(n, matype, k, run.first);
    ma::offer_settled(along, ma::TypedWalk(k, n, matype), k.size(),
                      [&](ma::TypedWalk& w, std::size_t rows) { return ma::settle_from_line(w.a, a, rows, true); },
                      kernels::sat::add(a.seed, 1));
  }
  return run;
}

namespace {

// Walk w as a resume loads it after `rows` rows, from state st; false for a
// state it could not hold.
template <class W>
bool load_at_end(W& w, std::size_t rows, const ResumeState& st) {
  kernels::walk::Driven<W> d{std::move(w)};
  kernels::walk::place(d.w, 0, rows);
  const bool held = d.fits(st.size()) && d.load(st.data());
  w = std::move(d.w);
  return held;
}

// Slow %D's walk with its slow part loaded from slow %K's walk's state.
bool load_line(StochDWalk& w, const ResumeState& st) {
  StochKWalk k(w.k.high, w.k.low, w.k.close, w.k.n, w.slow.period(), w.slow.type());
  if (!load_at_end(k, w.rows(), st)) return false;
  w.slow = std::move(k.a);
  return true;
}
bool load_line(StochRsiDWalk& w, const ResumeState& st) { return load_at_end(w.k, w.rows(), st); }

// The average over the line, its values and the walk's state after them
// (the line's own state loaded), its run keeping, besides, what its states
// at the rows `at` settle from (ma::run_part_at: a cascade's stages, MAMA's
// walk's state), which no line of its values gives; and that part's line.
template <class W>
std::pair<kernels::BatchState, ma::PartLine> after_line_at(W w, ma::TypedAverage W::* average,
                                                           std::span<const double> line,
                                                           const std::optional<ResumeState>& line_state,
                                                           std::span<const std::size_t> at) {
  std::vector<double> v;
  ma::PartLine p = ma::run_part_at(w.*average, line, at, v);
  std::optional<ResumeState> st;
  if (line_state && load_line(w, *line_state)) st = ma::state_after_run(std::move(w));
  return {kernels::BatchState{std::move(v), std::move(st)}, std::move(p)};
}

// The rows a line over a current one forms its states at (offer_from_kept's),
// below len: its average's run keeps what they settle from there.
std::vector<std::size_t> kept_rows(const kernels::KeptAlong& kept, std::size_t p, std::size_t len) {
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < kept.rows.size(); ++k)
    if (const auto rows = kept.rows_from(k, p, len); rows && *rows < len && (at.empty() || *rows > at.back()))
      at.push_back(*rows);
  return at;
}

}  // namespace

TARVO_CLONES
kernels::BatchState average_after(StochDWalk w, std::span<const double> line,
                                  const std::optional<ResumeState>& line_state) {
  return after_line_at(std::move(w), &StochDWalk::d, line, line_state, {}).first;
}

TARVO_CLONES
kernels::BatchState average_after(StochRsiDWalk w, std::span<const double> line,
                                  const std::optional<ResumeState>& line_state) {
  return after_line_at(std::move(w), &StochRsiDWalk::a, line, line_state, {}).first;
}

std::optional<ResumeState> state_after(StochRsiDWalk w, const std::optional<ResumeState>& line_state,
                                       const ResumeState& average_state) {
  ma::TypedWalk a({}, w.a.period(), w.a.type());
  if (!line_state || !load_line(w, *line_state) || !load_at_end(a, w.rows(), average_state)) return std::nullopt;
  w.a = std::move(a.a);
  return ma::state_after_run(std::move(w));
}

bool stoch_states_along(bool d_line, std::uint64_t first_type, std::uint64_t second_type) {
  // Under %D each average settles besides from what its run keeps (a
  // cascade's stages, MAMA's or the triangular average's walk): slow %K's run keeps them at
  // every row %D's states may stand after (stoch_slow_lines).
  if (d_line) return ma::typed_settle_from_runs({first_type, second_type});
  return ma::typed_settle_from_lines({first_type}) || ma::typed_hands_out(first_type);
}

namespace {

// The first row from `from` on a line's states stand after where its part
// a settles only at the rows its run kept its stages at (a cascade's,
// MAMA's walk's state; every row a StatesAlong keeps states at from some
// row on): the first of those, from which that StatesAlong's rows are
// those kept (len where none is); else `from`.
std::size_t kept_from(const ma::PartLine& a, std::size_t from, std::size_t len) {
  if (!a.line.empty() || a.stages.empty()) return from;
  const auto k = std::ranges::lower_bound(a.at, from);
  return k == a.at.end() ? len : *k;
}

// Slow %D's states from the lines of its parts: slow %K's over fast %K (a),
// %D's over slow %K (b). Each written by StochDWalk's own writer, the
// parts' floats by settled_floats: settling the walk's parts and saving the
// walk cost each state about 1,000 instructions more.
void offer_d_states(kernels::StatesAlong* along, std::span<const double> h, std::span<const double> l,
                    std::span<const double> c, std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type,
                    std::size_t slowd, std::uint64_t slowd_type, const ma::PartLine& a, const ma::PartLine& b) {
  StochDWalk d(h, l, c, fastk, slowk, slowk_type, slowd, slowd_type);
  const std::size_t len = shortest({h, l, c});
  const std::size_t from = std::max(kernels::sat::add(d.first(), 1), kernels::sat::add(std::max(a.seed, b.seed), 1));
  if (!along || d.first() >= len) return;
  const std::size_t size = kernels::sat::add(kernels::walk::kFloats<StochDWalk>, d.more());
  const ma::SettledPart slow{d.slow, a, kernels::leading_nan(a.x)}, avg{d.d, b, kernels::leading_nan(b.x)};
  kernels::offer_along(along, kept_from(a, from, len), len, [&](std::size_t rows, ResumeState& spare) {
    spare.resize(size);
    d.fields().save(spare.data());
    const auto floats = [&](const ma::TypedAverage& part, double* o) {
      return ma::settled_floats(&part == &d.slow ? slow : avg, rows, o);
    };
    return d.more_into(spare.data() + kernels::walk::kFloats<StochDWalk>, floats) != nullptr;
  });
}

void offer_d_after_k(kernels::StatesAlong* along, std::span<const double> h, std::span<const double> l,
                     std::span<const double> c, std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type,
                     std::size_t slowd, std::uint64_t slowd_type, std::size_t len, const ma::PartLine& b,
                     const kernels::KeptAlong& kept, std::size_t p) {
  const auto form = [&](std::size_t, std::size_t rows, std::span<const double> st) -> std::optional<ResumeState> {
    StochDWalk w(h.first(rows), l.first(rows), c.first(rows), fastk, slowk, slowk_type, slowd, slowd_type);
    if (!load_line(w, ResumeState(st.begin(), st.end())) || !ma::settle_from_line(w.d, b, rows)) return std::nullopt;
    return ma::state_after_run(std::move(w));
  };
  kernels::offer_from_kept(along, kept, p, len, form, true);
}

// The stochastic RSI's %D state after `rows` rows into `out`, written by
// StochRsiDWalk's own writer: %K's state there (k_state, whole: its fields
// lead the walk's), then its average's, the average's floats from its line
// (settled_floats, avg.a a part of w, settled state after state). False
// before the average's first step over %K (none in TypedWalk's over it)
// and where settled_floats declines. Settling a fresh TypedWalk and joining
// the two states cost each about 1,000 instructions more.
bool rsi_d_state_into(const StochRsiDWalk& w, const ma::SettledPart& avg, std::span<const double> k_state,
                      std::size_t rows, ResumeState& out) {
  const std::size_t f = kernels::walk::kFloats<StochRsiDWalk>;
  if (rows <= ma::first_of({&w.a}) || k_state.size() < f) return false;
  out.resize(k_state.size() + later_floats(w.a));
  const auto floats = [&]<class P>(const P&, double* o) -> double* {
    if constexpr (std::is_same_v<P, StochRsiWalk>) return std::copy(k_state.begin() + f, k_state.end(), o);
    else return ma::settled_floats(avg, rows, o);
  };
  return w.more_into(std::copy_n(k_state.data(), f, out.data()), floats) != nullptr;
}

void offer_rsi_d_after_k(kernels::StatesAlong* along, std::size_t fastd, std::uint64_t fastd_type,
                         std::span<const double> k, const ma::PartLine& a, const kernels::KeptAlong& kept,
                         std::size_t p) {
  StochRsiDWalk w({}, 0, 0, fastd, fastd_type);
  const ma::SettledPart avg{w.a, a, kernels::leading_nan(k)};
  const auto form = [&](std::size_t, std::size_t rows, std::span<const double> st) -> std::optional<ResumeState> {
    ResumeState out;
    if (!rsi_d_state_into(w, avg, st, rows, out)) return std::nullopt;
    return out;
  };
  kernels::offer_from_kept(along, kept, p, k.size(), form, true);
}

}  // namespace

void stoch_d_after_k(kernels::StatesAlong* along, std::span<const double> h, std::span<const double> l,
                     std::span<const double> c, std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type,
                     std::size_t slowd, std::uint64_t slowd_type, std::span<const double> slow,
                     std::span<const double> d, const kernels::KeptAlong& kept, std::size_t p) {
  if (!stoch_states_along(true, slowk_type, slowd_type) || ma::kept_by_run(slowd_type)) return;
  offer_d_after_k(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, slow.size(),
                  part_over(slowd, slowd_type, slow, d), kept, p);
}

void stochrsi_d_after_k(kernels::StatesAlong* along, std::size_t fastd, std::uint64_t fastd_type,
                        std::span<const double> k, std::span<const double> d, const kernels::KeptAlong& kept,
                        std::size_t p) {
  if (!stochrsi_states_along(true, fastd_type) || ma::kept_by_run(fastd_type)) return;
  offer_rsi_d_after_k(along, fastd, fastd_type, k, part_over(fastd, fastd_type, k, d), kept, p);
}

namespace {

// Slow %D over slow %K `slow` (its state slow_state) formed from fast %K
// `k`, as average_after gives it, with its states along the rows besides
// from the lines of its parts; where %D's average is a cascade or MAMA, its
// run keeps its stages at the rows they stand after. Slow %K of those types
// settles only from what its own run kept (`kept`, stoch_slow_lines):
// without it, none.
kernels::BatchState stoch_d_over(kernels::StatesAlong* along, std::span<const double> h, std::span<const double> l,
                                 std::span<const double> c, std::size_t fastk, std::size_t slowk,
                                 std::uint64_t slowk_type, std::size_t slowd, std::uint64_t slowd_type,
                                 std::span<const double> k, std::span<const double> slow,
                                 const std::optional<ResumeState>& slow_state, const ma::PartLine* kept) {
  StochDWalk w(h, l, c, fastk, slowk, slowk_type, slowd, slowd_type);
  if (ma::kept_by_run(slowk_type) && !kept) along = nullptr;
  if (!along || !stoch_states_along(true, slowk_type, slowd_type)) return average_after(std::move(w), slow, slow_state);
  std::optional<ma::PartLine> own;
  const ma::PartLine& a = kept ? *kept : own.emplace(part_over(slowk, slowk_type, k, slow));
  if (!ma::kept_by_run(slowd_type)) {
    auto r = average_after(std::move(w), slow, slow_state);
    if (r.second)
      offer_d_states(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, a,
                     part_over(slowd, slowd_type, slow, r.first));
    return r;
  }
  // %D's run keeps its stages at the rows offer_settled offers states at.
  const std::size_t len = shortest({h, l, c});
  const std::size_t seed = std::max(a.seed, ma::seed_of(ma::TypedAverage(slowd, slowd_type), slow));
  const std::size_t from = kept_from(a, std::max(kernels::sat::add(w.first(), 1), kernels::sat::add(seed, 1)), len);
  const std::vector<std::size_t> at = along->rows(from, len);
  auto [r, b] = after_line_at(std::move(w), &StochDWalk::d, slow, slow_state, at);
  if (r.second) offer_d_states(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, a, b);
  return std::move(r);
}

}  // namespace

TARVO_CLONES
std::pair<kernels::BatchState, kernels::BatchState> stoch_slow_lines(
    kernels::StatesAlong* along, kernels::StatesAlong* k_along, std::span<const double> h, std::span<const double> l,
    std::span<const double> c, std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
    std::uint64_t slowd_type, std::span<const double> k) {
  if (!along || fastk == 0 || !ma::kept_by_run(slowk_type) || !stoch_states_along(true, slowk_type, slowd_type)) {
    auto slow = stoch_k_run(k, fastk, slowk, slowk_type, k_along);
    auto d = stoch_d_over(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, k, slow.first, slow.second,
                          nullptr);
    return {std::move(slow), std::move(d)};
  }
  // Slow %K of a cascade or MAMA: its run keeps its stages (MAMA's walk's
  // state) at every row `along` keeps states at from the part's first step
  // on, and both lines' states settle it from them, each from the first of
  // those rows past its own seeds (kept_from).
  ma::TypedWalk t(k, slowk, slowk_type);
  const std::size_t first = t.first();
  const std::vector<std::size_t> at = along->rows(kernels::sat::add(first, 1), k.size());
  std::vector<double> line;
  const ma::PartLine a = ma::run_part_at(t.a, k, at, line);
  std::optional<ResumeState> st;
  if (k.size() > first) st = kernels::walk::Driven<ma::TypedWalk>{std::move(t)}.state();
  if (st && k_along)
    ma::offer_settled(
        k_along, ma::TypedWalk(k, slowk, slowk_type), k.size(),
        [&](ma::TypedWalk& w, std::size_t rows) { return ma::settle_from_line(w.a, a, rows); },
        kept_from(a, kernels::sat::add(std::max(first, a.seed), 1), k.size()));
  auto d = stoch_d_over(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, k, line, st, &a);
  return {kernels::BatchState{std::move(line), std::move(st)}, std::move(d)};
}

TARVO_CLONES
kernels::BatchState stoch_d_over_kept(kernels::StatesAlong* along, std::span<const double> h,
                                      std::span<const double> l, std::span<const double> c, std::size_t fastk,
                                      std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
                                      std::uint64_t slowd_type, std::span<const double> slow,
                                      const std::optional<ResumeState>& slow_state, const kernels::KeptAlong& kept,
                                      std::size_t p) {
  StochDWalk w(h, l, c, fastk, slowk, slowk_type, slowd, slowd_type);
  if (!along || !ma::kept_by_run(slowd_type) || !stoch_states_along(true, slowk_type, slowd_type)) {
    auto r = average_after(std::move(w), slow, slow_state);
    if (r.second) stoch_d_after_k(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, slow, r.first, kept, p);
    return r;
  }
  // %D's run keeps its stages at the rows slow %K kept its states at.
  const std::vector<std::size_t> at = kept_rows(kept, p, slow.size());
  auto [r, b] = after_line_at(std::move(w), &StochDWalk::d, slow, slow_state, at);
  if (r.second) offer_d_after_k(along, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, slow.size(), b, kept, p);
  return std::move(r);
}

TARVO_CLONES
kernels::BatchState stochrsi_d_over_kept(kernels::StatesAlong* along, std::span<const double> x, std::size_t rsi_n,
                                         std::size_t fastk, std::size_t fastd, std::uint64_t fastd_type,
                                         std::span<const double> k, const std::optional<ResumeState>& k_state,
                                         const kernels::KeptAlong& kept, std::size_t p) {
  StochRsiDWalk w(x, rsi_n, fastk, fastd, fastd_type);
  if (!along || !ma::kept_by_run(fastd_type) || !stochrsi_states_along(true, fastd_type)) {
    auto r = average_after(std::move(w), k, k_state);
    if (r.second) stochrsi_d_after_k(along, fastd, fastd_type, k, r.first, kept, p);
    return r;
  }
  // The average's run keeps its stages at the rows %K kept its states at.
  const std::vector<std::size_t> at = kept_rows(kept, p, k.size());
  auto [r, a] = after_line_at(std::move(w), &StochRsiDWalk::a, k, k_state, at);
  if (r.second) offer_rsi_d_after_k(along, fastd, fastd_type, k, a, kept, p);
  return std::move(r);
}

TARVO_CLONES
kernels::BatchState stoch_line_run(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                   std::size_t fastk, std::size_t slowk, std::uint64_t slowk_type, std::size_t slowd,
                                   std::uint64_t slowd_type, bool d_line, kernels::StatesAlong* along) {
  if (!stoch_states_along(d_line, slowk_type, slowd_type)) along = nullptr;
  // %D at its default arguments: one pass, as its batch takes it.
  if (d_line && fastk == 5 && slowk == 3 && slowk_type == 0 && slowd == 3 && slowd_type == 0)
    if (auto r = stoch_d_default_run(h, l, c, along)) return std::move(*r);
  const std::vector<double> fk = stoch_fastk(h, l, c, fastk);
  if (!d_line) return stoch_k_run(fk, fastk, slowk, slowk_type, along);
  return stoch_slow_lines(along, nullptr, h, l, c, fastk, slowk, slowk_type, slowd, slowd_type, fk).second;
}

TARVO_CLONES
kernels::BatchState stochf_d_run(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                                 std::size_t fastk, std::size_t fastd, std::uint64_t fastd_type,
                                 kernels::StatesAlong* along) {
  if (!stoch_states_along(false, fastd_type, 0)) along = nullptr;
  if (fastk == 5 && fastd == 3 && fastd_type == 0)
    if (auto r = stochf_d_default_run(h, l, c, along)) return std::move(*r);
  const std::vector<double> fk = stoch_fastk(h, l, c, fastk);
  return stoch_k_run(fk, fastk, fastd, fastd_type, along);
}

bool stochrsi_states_along(bool d_line, std::uint64_t fastd_type) {
  // Its average's state is formed from its last values, its line's or what
  // its run keeps (a cascade's stages, MAMA's walk's state).
  return !d_line || ma::typed_settle_from_runs({fastd_type});
}

TARVO_CLONES
StochRsiLines stochrsi_lines(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, std::size_t fastd,
                             std::uint64_t fastd_type, bool wants_k, bool wants_d, kernels::StatesAlong* along) {
  StochRsiLines out;
  // One line's states along the rows, noted from the first row %K has one
  // after: the RSI's averages in the pass, the rest from the lines after it.
  if (wants_k == wants_d || !stochrsi_states_along(wants_d, fastd_type)) along = nullptr;
  // Each state forms %K's window and its average from the RSI's last values.
  if (along) along->spread(2);
  const std::vector<std::size_t> at =
      along ? along->rows(kernels::sat::add(rsi_n, std::max<std::size_t>(stochrsi_tail(fastk, false, 0), 1)), x.size())
            : std::vector<std::size_t>{};
  RsiSweep r = stochrsi_rsi_sweep(x, rsi_n, fastk, fastd, at);
  auto made = [&] { return StochRsiDWalk(x, rsi_n, fastk, fastd, fastd_type); };
  // %D's state after `rows` rows, as its walk lays it out: %K's state there,
  // then its average's over %K's values before them (TypedWalk's: the type
  // code and the average's floats). None where either has none: the walk's
  // first step is the later of theirs.
  auto d_state = [](std::optional<ResumeState> k, const std::optional<ResumeState>& avg) {
    if (!k || !avg) return std::optional<ResumeState>();
    k->insert(k->end(), avg->begin(), avg->end());
    return k;
  };
  // The default average's state there, from the RSI's last values as the
  // one-pass kernel's state is.
  auto default_average_at = [&](std::size_t rows) -> std::optional<ResumeState> {
    const std::span<const double> rv = std::span<const double>(r.rsi).first(rows);
    const std::size_t h = kernels::leading_nan(rv);
    return rv.size() - h <= 6 ? std::nullopt : default_average_state(rv, h);
  };
  // %D alone at its default arguments: one pass over the RSI, as its batch
  // takes it, and %K's state then its average's.
  if (!wants_k && rsi_n == 14 && fastk == 5 && fastd == 3 && fastd_type == 0 && r.k_state)
    if (auto dv = stochrsi_d_default_of(r.rsi)) {
      out.d = std::move(dv->first);
      out.d_state = dv->second ? state_after(made(), r.k_state, *dv->second) : std::nullopt;
      out.has_d = true;
      if (along)
        for (std::size_t j = 0; j < r.kept; ++j)
          along->offer(at[j], [&] { return d_state(r.k_state_at(j, rsi_n, fastk), default_average_at(at[j])); });
      return out;
    }
  out.k = stochrsi_fastk_of(r.rsi, fastk);
  // A cascade's or MAMA's average keeps in its run what its states settle
  // from, at the rows they stand after.
  std::optional<ma::PartLine> kept;
  if (wants_d) {
    kernels::BatchState d;
    if (along && ma::kept_by_run(fastd_type)) {
      auto [dd, a] = after_line_at(made(), &StochRsiDWalk::a, out.k, r.k_state, std::span(at).first(r.kept));
      d = std::move(dd);
      kept = std::move(a);
    } else {
      d = average_after(made(), out.k, r.k_state);
    }
    out.d = std::move(d.first);
    out.d_state = std::move(d.second);
    out.has_d = true;
  }
  out.k_state = std::move(r.k_state);
  out.has_k = true;
  if (along && !wants_d)
    for (std::size_t j = 0; j < r.kept; ++j) along->offer(at[j], [&] { return r.k_state_at(j, rsi_n, fastk); });
  if (along && wants_d) {
    // The average settled state after state along its line (settled_floats).
    const ma::PartLine a = kept ? std::move(*kept) : part_over(fastd, fastd_type, out.k, out.d);
    StochRsiDWalk w = made();
    const ma::SettledPart avg{w.a, a, kernels::leading_nan(out.k)};
    for (std::size_t j = 0; j < r.kept; ++j)
      along->offer(at[j], [&](ResumeState& spare) {
        const auto k = r.k_state_at(j, rsi_n, fastk);
        return k && rsi_d_state_into(w, avg, *k, at[j], spare);
      });
  }
  return out;
}

TARVO_CLONES
std::vector<double> stochrsi_fastk_of(std::span<const double> r, std::size_t fastk) {
  const std::size_t len = r.size(), h = kernels::leading_nan(r);
  const std::span<const double> q = r.subspan(h);
  if (q.size() < fastk) return kernels::nan_vector(len);
  // RSI values without NaN: the block extremes, written once behind the
  // RSI's warm-up.
  if (auto k = block_line(q, q, q.size(), fastk, fastk_values(q.data()), h)) return std::move(*k);
  std::vector<double> out = kernels::nan_vector(len);
  std::vector<double> k = kernels::nan_vector(q.size());
  if (fastk < 1 || fastk > 8 || !direct_fastk(q, q, q, fastk, k)) k = stoch_fastk(q, q, q, fastk);
  std::copy(k.begin(), k.end(), out.begin() + static_cast<std::ptrdiff_t>(h));
  return out;
}

TARVO_CLONES
SmiSweep stoch_momentum_sweep(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n, std::size_t smooth, std::size_t signal) {
  const std::size_t len = shortest({high, low, close});
  SmiSweep sweep;
  if (n != 0 && smooth != 0 && signal != 0) {
    // The stages the final-state form feeds, fed once: each bar's index and
    // its signal are the values both batch passes give.
    sweep.smi = kernels::nan_vector(len);
    sweep.signal = kernels::nan_vector(len);
    double *o = sweep.smi.data(), *g = sweep.signal.data();
    SmiStages st(smooth, signal);
    const bool whole = kernels::rolling_max_min(high.first(len), low.first(len), n,
                                                [&](std::size_t i, double hh, double ll) {
                                                  o[i] = st.push(close[i], hh, ll, false);
                                                  g[i] = st.g.value;
                                                });
    if (whole) {
      sweep.state = st.save();
      return sweep;
    }
  }
  sweep.smi = stoch_momentum(high, low, close, n, smooth);
  sweep.signal = stoch_momentum_signal(high, low, close, n, smooth, signal);
  sweep.state = kernels::walk::final_state(SmiWalk{high, low, close, n, smooth, signal});
  return sweep;
}

namespace {

// One line of the index, every stage fed (the state holds them all): the
// stages step as SmiStages does until all five are seeded, then their values
// step in locals, which stay in registers across the bars.
// Along: the stages as they stand after each row of `at` (ascending, from
// row n on) into noted[k], their values taken from the locals once steady
// (written in place: a call in the pass kept the locals in memory).
template <bool Signal, bool Along = false>
std::optional<kernels::BatchState> smi_line_walk(std::span<const double> high, std::span<const double> low,
                                                 std::span<const double> close, std::size_t len, std::size_t n,
                                                 std::size_t smooth, std::size_t signal,
                                                 std::span<const std::size_t> at = {}, SmiStages* noted = nullptr) {
  std::vector<double> out = kernels::nan_vector(len);
  double* o = out.data();
  SmiStages st(smooth, signal);
  const double a = st.d1.alpha, ag = st.g.alpha;
  double d1 = 0.0, d2 = 0.0, r1 = 0.0, r2 = 0.0, g = 0.0;
  bool steady = false;
  std::size_t k = 0, stop = Along && !at.empty() ? at[0] : kernels::kNoRow;
  auto note = [&](std::size_t i) {
    if constexpr (Along) {
      if (i + 1 != stop) [[likely]]
        return;
      SmiStages& c = noted[k];
      c = st;
      if (steady) c.d1.value = d1, c.d2.value = d2, c.r1.value = r1, c.r2.value = r2, c.g.value = g;
      stop = ++k < at.size() ? at[k] : kernels::kNoRow;
    }
  };
  auto bar = [&](std::size_t i, double hh, double ll) {
    if (steady) {
      d1 = kernels::ema_step(d1, SmiStages::distance(close[i], hh, ll), a);
      d2 = kernels::ema_step(d2, d1, a);
      r1 = kernels::ema_step(r1, SmiStages::range(hh, ll), a);
      r2 = kernels::ema_step(r2, r1, a);
      const double v = SmiStages::index(d2, r2);
      g = kernels::ema_step(g, v, ag);
      o[i] = Signal ? g : v;
      note(i);
      return;
    }
    o[i] = st.push(close[i], hh, ll, Signal);
    if (st.d1.seeded && st.d2.seeded && st.r1.seeded && st.r2.seeded && st.g.seeded) {
      steady = true;
      d1 = st.d1.value, d2 = st.d2.value, r1 = st.r1.value, r2 = st.r2.value, g = st.g.value;
    }
    note(i);
  };
  if (!kernels::rolling_max_min(high.first(len), low.first(len), n, bar)) return std::nullopt;
  if (steady) st.d1.value = d1, st.d2.value = d2, st.r1.value = r1, st.r2.value = r2, st.g.value = g;
  return kernels::BatchState{std::move(out), st.save()};
}

// Where the one-pass line declines (a missing high or low): the batch and
// SmiWalk's final state.
kernels::BatchState smi_batch_and_state(std::span<const double> high, std::span<const double> low,
                                        std::span<const double> close, std::size_t n, std::size_t smooth,
                                        std::size_t signal, bool signal_line) {
  return {signal_line ? stoch_momentum_signal(high, low, close, n, smooth, signal)
                      : stoch_momentum(high, low, close, n, smooth),
          kernels::walk::final_state(SmiWalk{high, low, close, n, smooth, signal})};
}

}  // namespace

TARVO_CLONES
kernels::BatchState stoch_momentum_line_run(std::span<const double> high, std::span<const double> low,
                                            std::span<const double> close, std::size_t n, std::size_t smooth,
                                            std::size_t signal, bool signal_line) {
  const std::size_t len = shortest({high, low, close});
  if (n != 0 && smooth != 0 && signal != 0)
    if (auto r = signal_line ? smi_line_walk<true>(high, low, close, len, n, smooth, signal)
                             : smi_line_walk<false>(high, low, close, len, n, smooth, signal))
      return std::move(*r);
  return smi_batch_and_state(high, low, close, n, smooth, signal, signal_line);
}

// The stages noted in the pass, each state their floats; where high or low
// holds a NaN, the walk copied along its rows besides the batch (both lines
// keep SmiWalk's state).
TARVO_CLONES
kernels::BatchState stoch_momentum_line_along(std::span<const double> high, std::span<const double> low,
                                              std::span<const double> close, std::size_t n, std::size_t smooth,
                                              std::size_t signal, bool signal_line, kernels::StatesAlong* along) {
  if (!along) return stoch_momentum_line_run(high, low, close, n, smooth, signal, signal_line);
  const std::size_t len = shortest({high, low, close});
  if (n != 0 && smooth != 0 && signal != 0 && n < len) {
    const std::vector<std::size_t> at = along->rows(n, len);
    std::vector<SmiStages> noted(at.size(), SmiStages(smooth, signal));
    auto r = signal_line ? smi_line_walk<true, true>(high, low, close, len, n, smooth, signal, at, noted.data())
                         : smi_line_walk<false, true>(high, low, close, len, n, smooth, signal, at, noted.data());
    if (r) {
      for (std::size_t k = 0; k < noted.size(); ++k)
        along->offer(at[k], [&](ResumeState& spare) {
          spare.resize(SmiStages::kFloats);
          noted[k].fields().save(spare.data());
          return true;
        });
      return std::move(*r);
    }
  }
  kernels::BatchState out = smi_batch_and_state(high, low, close, n, smooth, signal, signal_line);
  static_assert(kernels::walk::kCopiedAlong<SmiWalk>);
  if (out.second) kernels::walk::run_along(SmiWalk{high, low, close, n, smooth, signal}, along, kernels::walk::as_is);
  return out;
}

}  // namespace tarvo::indicators::oscillators
