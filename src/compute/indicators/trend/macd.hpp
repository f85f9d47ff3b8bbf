#pragma once
// Moving average convergence/divergence: the line (fast EMA - slow EMA), its
// signal line (an EMA of the line) and the histogram (line - signal).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/ma/typed_along.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;

// The MACD walks. Each average seeds on the mean of its first n values that
// are not NaN, so the first step stands where the data put it: first() finds
// it once, by the seeding pushes themselves, and keeps what they formed.
// After it, each average steps by e = e + a (x - e) in one fused
// multiply-add. No resume reads a row before start.

// The line, fast EMA - slow EMA, from the row where both averages are
// seeded. State: [fast EMA, slow EMA].
struct MacdWalk {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> x;
  std::size_t fast, slow;
  double af = kernels::ema_alpha(fast), as = kernels::ema_alpha(slow);
  double f = 0.0, s = 0.0;
  // The first step and the averages the seeding formed there.
  mutable std::size_t at = kNever;
  mutable double seed_f = 0.0, seed_s = 0.0;
  mutable bool sought = false;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const {
    if (sought) return at;
    sought = true;
    if (fast == 0 || slow == 0) return at;
    kernels::SeededEma ef(fast), es(slow);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ef.push(x[i]);
      es.push(x[i]);
      if (ef.seeded && es.seeded) {
        seed_f = ef.value, seed_s = es.value;
        return at = i;
      }
    }
    return at;
  }
  static constexpr bool kSeeks = true;
  std::size_t earliest() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return kernels::walk::fields(kernels::walk::real(f), kernels::walk::real(s)); }
  void fresh(std::size_t) {
    first();
    f = seed_f;
    s = seed_s;
  }
  void slide(std::size_t b) {
    f = kernels::ema_step(f, x[b], af);
    s = kernels::ema_step(s, x[b], as);
  }
  double value() const { return f - s; }
};

// The signal EMA as a state float. Read back, it steps as a seeded average
// (a NaN one stays NaN); before its seed the walk keeps it NaN without a step.
struct MacdSignalSlot {
  double& v;
  bool& seeded;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = v; }
  bool load(const double* in) const {
    v = *in;
    seeded = true;
    return true;
  }
};

// The signal line (Hist: the line less it): the signal average is fed the
// line from the row where both averages are seeded, and its first step is
// where it is seeded too, or where an average has turned NaN first (the
// line is then NaN for good and the signal never seeds: NaN from there on,
// as a state). State: [fast EMA, slow EMA, signal EMA].
template <bool Hist>
struct MacdSignalWalkOf {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> x;
  std::size_t fast, slow, signal;
  double af = kernels::ema_alpha(fast), as = kernels::ema_alpha(slow), ag = kernels::ema_alpha(signal);
  double f = 0.0, s = 0.0, g = 0.0;
  bool g_seeded = false;
  mutable std::size_t at = kNever;
  mutable double seed_f = 0.0, seed_s = 0.0, seed_g = 0.0;
  mutable bool seed_g_seeded = false, sought = false;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const {
    if (sought) return at;
    sought = true;
    if (fast == 0 || slow == 0 || signal == 0) return at;
    kernels::SeededEma ef(fast), es(slow), eg(signal);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double fv = ef.push(x[i]), sv = es.push(x[i]);
      if (!ef.seeded || !es.seeded) continue;
      eg.push(fv - sv);
      if (eg.seeded || std::isnan(ef.value) || std::isnan(es.value)) {
        seed_f = ef.value, seed_s = es.value;
        seed_g = eg.seeded ? eg.value : kernels::kNaN;
        seed_g_seeded = eg.seeded;
        return at = i;
      }
    }
    return at;
  }
  static constexpr bool kSeeks = true;
  std::size_t earliest() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() {
    namespace walk = kernels::walk;
    return walk::fields(walk::real(f), walk::real(s), MacdSignalSlot{g, g_seeded});
  }
  void fresh(std::size_t) {
    first();
    f = seed_f, s = seed_s, g = seed_g;
    g_seeded = seed_g_seeded;
  }
  void slide(std::size_t b) {
    f = kernels::ema_step(f, x[b], af);
    s = kernels::ema_step(s, x[b], as);
    if (g_seeded) g = kernels::ema_step(g, f - s, ag);
  }
  // The value from the line and its signal.
  static double mix(double l, double sg) { return Hist ? l - sg : sg; }
  double value() const { return mix(f - s, g); }
  // The walk after the rows the line walk l has stepped over, its signal
  // average m fed the line's values from the line's first on (a
  // kernels::SeededEma, which skips NaN until seeded): false while the walk
  // has no state there (the signal unseeded behind averages that are not
  // NaN).
  bool adopt(const MacdWalk& l, const kernels::SeededEma& m) {
    if (!m.seeded && !std::isnan(l.f) && !std::isnan(l.s)) return false;
    f = l.f, s = l.s;
    g = m.seeded ? m.value : kernels::kNaN;
    g_seeded = m.seeded;
    return true;
  }
};
using MacdSignalWalk = MacdSignalWalkOf<false>;
using MacdHistWalk = MacdSignalWalkOf<true>;

// Starts at the later of the two seeds; each EMA advances from its own seed.
// The named forms of the line, the signal and the histogram are the walk
// driver's over the walks above.
std::vector<double> macd_line(std::span<const double> values, std::size_t fast, std::size_t slow);
std::vector<double> macd(std::span<const double> values, std::size_t fast, std::size_t slow);
std::vector<double> macd_signal(std::span<const double> values, std::size_t fast, std::size_t slow,
                                std::size_t signal);
std::vector<double> macd_histogram(std::span<const double> values, std::size_t fast, std::size_t slow,
                                   std::size_t signal);

// The line's state (MacdWalk's): [fast EMA, slow EMA]; the signal's and the
// histogram's (MacdSignalWalk's and MacdHistWalk's, one layout): [fast EMA,
// slow EMA, signal EMA].

// MACD over averages of free type codes (ma::by_type): fast - slow, the
// signal average of that line, and the line less its signal.
std::vector<double> macdext(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                            std::size_t slow, std::uint64_t slow_type);
std::vector<double> macdext_signal(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                   std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                   std::uint64_t signal_type);
std::vector<double> macdext_histogram(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                      std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                      std::uint64_t signal_type);
// Their walks (ma/typed_walk.hpp): the line over two typed parts, and its
// signal or histogram adding a typed part over the line. No resume reads a
// row before start. Where each part settles from what its run keeps, the
// line's run hands out its states along the rows (macdext_alone_hands_out).
inline ma::TypedPairWalk<ma::Difference> macdext_walk(std::span<const double> values, std::size_t fast,
                                                      std::uint64_t fast_type, std::size_t slow,
                                                      std::uint64_t slow_type) {
  ma::TypedPairWalk<ma::Difference> w{values, fast, fast_type, slow, slow_type};
  w.hands_out = ma::typed_close_settle_from_runs({fast_type, slow_type});
  return w;
}
template <bool Histogram>
ma::TypedSignalWalk<Histogram> macdext_signal_walk(std::span<const double> values, std::size_t fast,
                                                   std::uint64_t fast_type, std::size_t slow, std::uint64_t slow_type,
                                                   std::size_t signal, std::uint64_t signal_type) {
  return {values, fast, fast_type, slow, slow_type, signal, signal_type};
}
// Its signal line's state after the first `rows` rows of `values`, from the
// line walk's state there and the line's values before them (its signal
// part settled over them: from their last window for the simple and
// weighted averages).
inline std::optional<kernels::ResumeState> macdext_signal_state_at(
    std::span<const double> values, std::span<const double> line, std::size_t rows,
    std::span<const double> line_state, std::size_t fast, std::uint64_t fast_type, std::size_t slow,
    std::uint64_t slow_type, std::size_t signal, std::uint64_t signal_type) {
  auto w = macdext_signal_walk<false>(values.first(rows), fast, fast_type, slow, slow_type, signal, signal_type);
  ma::settle(w.signal, line.first(rows));
  return ma::signal_state(std::move(w), line_state);
}

// The MACD over typed averages, and its signal line or histogram, each with
// its walk's final state, each average one pass. With `along`, their states
// along the rows besides where each average settles from what its run keeps
// (the line's: ma::typed_close_settle_from_runs; the signal's and the
// histogram's: ma::typed_settle_from_runs).
kernels::BatchState macdext_run(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                std::size_t slow, std::uint64_t slow_type, kernels::StatesAlong* along = nullptr);
kernels::BatchState macdext_signal_run(std::span<const double> values, std::size_t fast, std::uint64_t fast_type,
                                       std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                       std::uint64_t signal_type, bool histogram,
                                       kernels::StatesAlong* along = nullptr);

// The line, and the signal line or the histogram, each with the state its
// final-state form gives, from one pass.
std::pair<std::vector<double>, std::optional<ResumeState>> macd_line_run(std::span<const double> values,
                                                                         std::size_t fast, std::size_t slow);
std::pair<std::vector<double>, std::optional<ResumeState>> macd_signal_run(std::span<const double> values,
                                                                           std::size_t fast, std::size_t slow,
                                                                           std::size_t signal, bool histogram);

// The three MACD lines in one pass over values[from..] (taken as a series of
// its own; the rows before `from` stay NaN), and the final states of
// MacdWalk and MacdSignalWalk over the same rows.
struct MacdLines {
  std::vector<double> line, signal, histogram;
  std::optional<ResumeState> line_state, signal_state;
};
MacdLines macd_all(std::span<const double> values, std::size_t from, std::size_t fast, std::size_t slow,
                   std::size_t signal);
}  // namespace tarvo::indicators::trend
