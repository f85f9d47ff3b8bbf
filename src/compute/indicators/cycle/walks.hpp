#pragma once
// The cycle folder's walks (kernels/walk.hpp): one Hilbert engine and what a
// line adds to it, its step, first value, reach and state stated once. The
// batch, final-state, resume and one-pass forms of every Hilbert line and
// of MAMA are the driver's over these walks.
//
// A tracker T carries what a line adds to the engine:
//   static constexpr std::size_t kShows, kReach   first value, rows a step reads back
//   void prime(const double* p)                   after the engine primed p[0..11]
//   double bar(const double* p, std::size_t b, const HtRow& row)   the line at row b
//   auto fields()                                 its state after the engine's
// and may have
//   static constexpr bool kSkipsLeadingNaN        the engine starts at the first price
//   static constexpr std::size_t kResumes         the earliest position a resume starts at
//   void place(std::size_t origin, std::size_t start)   a resume's rows (see the driver)
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::cycle {

namespace walk = kernels::walk;

inline constexpr std::size_t kPeriodFirst = 32;  // first output of the period, phasor and MAMA
inline constexpr std::size_t kPhaseFirst = 63;   // first output of the phase family
inline constexpr std::size_t kEngineReach = 3;   // a step reads the price three bars back

// The engine and a tracker over one price series. The engine's bars count
// from row `lead` (the first price, where the tracker skips leading NaN;
// else row 0), and a bar's parity is that of its count, so a resume is told
// the position of its rows.
template <class T>
struct HtWalk {
  std::span<const double> p;
  T t{};
  HtCoreState e{};
  std::size_t lead = 0;    // the position of the engine's bar 0
  std::size_t origin = 0;  // the position of row 0
  std::size_t most = 0;    // a resume's start as a position: the latest lead its state may hold
  double v = 0.0;

  static constexpr bool kSkips = requires { T::kSkipsLeadingNaN; };

  explicit HtWalk(std::span<const double> prices, T tracker = {}) : p(prices), t(std::move(tracker)) {
    if constexpr (kSkips) lead = kernels::leading_nan(p);
  }

  std::size_t rows() const { return p.size(); }
  std::size_t first() const { return lead + kFirstBar; }
  std::size_t shows() const { return lead + T::kShows; }
  std::size_t reach() const { return T::kReach; }
  std::size_t earliest() const {
    if constexpr (requires { T::kResumes; }) return T::kResumes;
    else return 0;
  }
  // The live line resumes past the engine's first bar, and not before its
  // tracker does.
  std::size_t first_start() const { return earliest() > kFirstBar ? earliest() : kFirstBar + 1; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    most = row0 + start;
    if constexpr (requires { t.place(row0, start); }) t.place(row0, start);
  }
  // Only a batch steps the first bar: its rows start at position 0.
  void fresh(std::size_t b) {
    e.prime(p.data() + (b - kFirstBar));
    t.prime(p.data() + (b - kFirstBar));
    slide(b);
  }
  void slide(std::size_t b) { v = t.bar(p.data(), b, e.step(p[b], p[b - 3], ((origin + b - lead) & 1U) != 0)); }
  double value() const { return v; }
  auto fields() {
    if constexpr (kSkips) return walk::fields(e.fields(), t.fields(), walk::count(lead, most));
    else return walk::fields(e.fields(), t.fields());
  }
};

// The smooth period.
struct Period {
  static constexpr std::size_t kShows = kPeriodFirst, kReach = kEngineReach;
  void prime(const double*) {}
  double bar(const double*, std::size_t, const HtRow& r) { return r.smooth_period; }
  auto fields() { return walk::fields(); }
};

// I1, or Q1 when `quadrature`; the row stays for a caller that reads both.
struct Phasor {
  static constexpr std::size_t kShows = kPeriodFirst, kReach = kEngineReach;
  bool quadrature = false;
  HtRow row{};
  void prime(const double*) {}
  double bar(const double*, std::size_t, const HtRow& r) {
    row = r;
    return quadrature ? r.q1 : r.i1;
  }
  auto fields() { return walk::fields(); }
};

// The phase; with `sine` set, the sine of it (plus 45 degrees when `lead`).
struct Phase {
  static constexpr std::size_t kShows = kPhaseFirst, kReach = kEngineReach;
  bool sine = false, lead = false;
  DcPhase dc{};

  // The sine line's value, or the lead line's, at a phase (the pass that
  // gives both lines reads both with it).
  static double sine_of(double phase, bool lead) { return std::sin((lead ? phase + 45.0 : phase) * kDegToRad); }
  void prime(const double*) {}
  double bar(const double*, std::size_t, const HtRow& r) {
    const double phase = dc.push(r.smooth_price, r.smooth_period);
    if (!sine) return phase;
    return sine_of(phase, lead);
  }
  auto fields() { return dc.fields(); }
};

// Raw trend t (the mean of the last n prices, n the rounded smooth period)
// and the 4-3-2-1 weighted trend line over the last four t.
//
// The windows are differences of a running prefix sum, kept for the last 64
// bars and re-based every 64 bars, so that it never holds more than the last
// 128 prices (an earlier high-priced stretch leaves no rounding behind). The
// states carry what the walk carries: the three raw trends and the prefix
// sums P(j) of the 50 bars' windows ending at the last bar, j = last - 48 ..
// last + 1 (0 for a j before bar 0), relative to the last re-basing; so a
// resume continues the batch bit for bit. A re-basing reads the 63 rows
// before it. n = 0 gives NaN, so a series holding NaN (which keeps the
// smooth period NaN) gives NaN.
struct Trend {
  static constexpr std::size_t kShows = kPhaseFirst;
  static constexpr std::size_t kReach = 63;
  static constexpr std::size_t kResumes = kRing;  // a resumed window stays within the series
  static constexpr std::size_t kSums = kRing;     // the longest window
  std::array<double, 3> t{};        // t of the last three bars, newest first
  std::array<double, 64> prefix{};  // P(j) at j % 64
  double running = 0.0;             // P(bar + 1)
  std::size_t origin = 0;           // the bar of row 0 (rows before it were trimmed)
  std::size_t next = 0;             // the bar after the last one stepped; a resume's first bar

  void prime(const double* p) {
    for (std::size_t j = 0; j < kFirstBar; ++j) {
      running += p[j];
      prefix[(j + 1) & 63U] = running;
    }
  }

  double raw(const double* p, std::size_t i, std::size_t n) {
    const std::size_t bar = i + origin;
    if ((bar & 63U) == 0 && bar > 0) {
      // Re-based at the bar: P(j) = -(p[j] + ... + p[bar - 1]) for the bars
      // before it, P(bar) = 0.
      double back = 0.0;
      for (std::size_t j = bar - 1; j > bar - 64; --j) {
        back += p[j - origin];
        prefix[j & 63U] = -back;
      }
      running = 0.0;
      prefix[bar & 63U] = 0.0;
    }
    running += p[i];
    prefix[(bar + 1) & 63U] = running;
    next = bar + 1;
    const std::size_t lo = bar + 1 >= n ? bar + 1 - n : 0;
    return (running - prefix[lo & 63U]) / static_cast<double>(n);
  }

  double bar(const double* p, std::size_t i, const HtRow& r) {
    const double now = raw(p, i, period_count(r.smooth_period));
    const double line = (t[2] + (2.0 * t[1] + (3.0 * t[0] + 4.0 * now))) / 10.0;
    t = {now, t[0], t[1]};
    return line;
  }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    next = row0 + start;
  }

  // The 50 prefix sums as the state lists them, oldest first; a resume's
  // are placed by `next`, so the walk is placed before they are loaded.
  struct Sums {
    Trend& tr;
    static constexpr std::size_t kFloats = kSums;
    void save(double* o) const {
      for (std::size_t k = 0; k < kSums; ++k) {
        const std::size_t back = kSums - 1 - k;  // bars before `next`
        o[k] = back > tr.next ? 0.0 : tr.prefix[(tr.next - back) & 63U];
      }
    }
    bool load(const double* in) const {
      for (std::size_t k = 0; k < kSums; ++k) {
        const std::size_t back = kSums - 1 - k;
        if (back <= tr.next) tr.prefix[(tr.next - back) & 63U] = in[k];
      }
      tr.running = in[kSums - 1];
      return true;
    }
  };
  auto fields() { return walk::fields(walk::reals(t), Sums{*this}); }
};

constexpr double kCycleLow = 0.67 * 360.0;

// Days in trend: read back by truncation to a 32-bit count; anything else
// is damage.
struct Days {
  std::int32_t& v;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = static_cast<double>(v); }
  bool load(const double* in) const {
    if (!(*in > -2147483649.0 && *in < 2147483648.0)) return false;
    v = static_cast<std::int32_t>(*in);
    return true;
  }
};

// The phase of the last bar, with the sine and lead sine the next bar
// compares against formed from it.
struct LastPhase {
  double &phase, &sine, &lead;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = phase; }
  bool load(const double* in) const {
    phase = *in;
    sine = std::sin(phase * kDegToRad);
    lead = std::sin((phase + 45.0) * kDegToRad);
    return true;
  }
};

// 1 in a trend, 0 in a cycle. State after the engine: the phase tracker,
// the three raw trends, days in trend, the phase of the last bar, then the
// trend's 50 prefix sums.
struct Mode {
  static constexpr std::size_t kShows = kPhaseFirst, kReach = Trend::kReach, kResumes = Trend::kResumes;
  DcPhase dc{};
  Trend trend{};
  std::int32_t days = 0;
  double phase = 0.0;  // of the last bar; 0 before bar 12
  double sine = 0.0, lead = std::sin(45.0 * kDegToRad);

  void prime(const double* p) { trend.prime(p); }
  void place(std::size_t row0, std::size_t start) { trend.place(row0, start); }

  double bar(const double* p, std::size_t i, const HtRow& r) {
    const double s_period = r.smooth_period, sp = r.smooth_price;
    const double now = dc.push(sp, s_period);
    const double line = trend.bar(p, i, r);
    const double s = std::sin(now * kDegToRad), l = std::sin((now + 45.0) * kDegToRad);
    bool in_trend;
    if ((s > l && sine <= lead) || (s < l && sine >= lead)) {
      in_trend = false;
      days = 1;
    } else {
      in_trend = true;
      if (days < std::numeric_limits<std::int32_t>::max()) ++days;  // saturates, never overflows
    }
    if (0.5 * s_period > static_cast<double>(days)) in_trend = false;
    if (s_period != 0.0) {
      const double d = now - phase;
      if (kCycleLow / s_period < d && d < 540.0 / s_period) in_trend = false;
    }
    if (line != 0.0 && std::fabs((sp - line) / line) >= 0.015) in_trend = true;
    phase = now;
    sine = s;
    lead = l;
    if (std::isnan(sp) || std::isnan(s_period)) return std::numeric_limits<double>::quiet_NaN();
    return in_trend ? 1.0 : 0.0;
  }

  auto fields() {
    return walk::fields(dc.fields(), walk::reals(trend.t), Days{days}, LastPhase{phase, sine, lead},
                        Trend::Sums{trend});
  }
};

// MAMA (FAMA when `fama_line`): an exponential average whose factor follows
// the rate of change of the phasor's phase, between the slow and the fast
// limit. The averages start at 0 at the engine's first bar.
struct Mama {
  static constexpr std::size_t kShows = kPeriodFirst, kReach = kEngineReach;
  static constexpr bool kSkipsLeadingNaN = true;
  bool fama_line = false;
  double fast = kMamaFastLimit, slow = kMamaSlowLimit;
  double mama = 0.0, fama = 0.0, phase = 0.0;

  void prime(const double*) {}
  double bar(const double* p, std::size_t i, const HtRow& r) {
    const double now = r.i1 != 0.0 ? std::atan(r.q1 / r.i1) * kRadToDeg : 0.0;
    double delta = phase - now;
    if (delta < 1.0) delta = 1.0;
    // A NaN engine (a NaN among the bars it has seen) gives NaN, never the
    // fast limit.
    double alpha = std::isnan(delta) ? kernels::kNaN : fast;
    if (delta > 1.0) {
      alpha = fast / delta;
      if (alpha < slow) alpha = slow;
    }
    mama = p[i] * alpha + mama * (1.0 - alpha);
    fama = fama * (1.0 - 0.5 * alpha) + (0.5 * alpha) * mama;
    phase = now;
    return fama_line ? fama : mama;
  }
  auto fields() { return walk::fields(walk::real(mama), walk::real(fama), walk::real(phase)); }
};

inline HtWalk<Period> period_walk(std::span<const double> x) { return HtWalk<Period>(x); }
inline HtWalk<Phasor> phasor_walk(std::span<const double> x, bool quadrature) {
  return HtWalk<Phasor>(x, Phasor{.quadrature = quadrature});
}
inline HtWalk<Phase> phase_walk(std::span<const double> x) { return HtWalk<Phase>(x); }
inline HtWalk<Phase> sine_walk(std::span<const double> x, bool lead) {
  return HtWalk<Phase>(x, Phase{.sine = true, .lead = lead});
}
inline HtWalk<Trend> trendline_walk(std::span<const double> x) { return HtWalk<Trend>(x); }
inline HtWalk<Mode> trendmode_walk(std::span<const double> x) { return HtWalk<Mode>(x); }
inline HtWalk<Mama> mama_walk(std::span<const double> x, bool fama, double fast_limit, double slow_limit) {
  return HtWalk<Mama>(x, Mama{.fama_line = fama, .fast = fast_limit, .slow = slow_limit});
}

// The state sizes the table states.
static_assert(walk::kFloats<HtWalk<Period>> == kCoreFloats);
static_assert(walk::kFloats<HtWalk<Phase>> == kCoreFloats + kPhaseFloats);
static_assert(walk::kFloats<HtWalk<Trend>> == kCoreFloats + 3 + kRing);
static_assert(walk::kFloats<HtWalk<Mode>> == kCoreFloats + kPhaseFloats + 5 + kRing);
static_assert(walk::kFloats<HtWalk<Mama>> == kCoreFloats + 4);

// Two lines of one walk and its state, from one pass of the walk's own
// steps: one(w) and two(w) read the walk after each row from its first
// value on. Asked for states along the rows (`along`), the walk is copied
// whole at the rows it keeps them at, the steps between bound by those
// rows (no call in the pass, and none of its members' addresses taken),
// and each copy's state offered after the pass.
template <class W, class One, class Two>
void two_lines(W w, std::vector<double>& a, std::vector<double>& b, std::optional<kernels::ResumeState>& state,
               One&& one, Two&& two, kernels::StatesAlong* along = nullptr) {
  const std::size_t len = w.rows();
  a = kernels::nan_vector(len);
  b = kernels::nan_vector(len);
  walk::Driven<W> d{std::move(w)};
  const std::size_t first = d.w.first(), from = walk::shows(d.w);
  if (len <= first) return;
  if (along) {
    const std::vector<std::size_t> rows = along->rows(first + 1, len);
    std::vector<walk::Driven<W>> copies(rows.size(), d);
    d.w.fresh(first);
    std::size_t r = first, kept = 0;
    if (r >= from) {
      a[r] = one(d.w);
      b[r] = two(d.w);
    }
    for (++r; r < len;) {
      // The walk stepped through row r - 1: its state after r rows.
      if (kept < rows.size() && rows[kept] == r) copies[kept++] = d;
      const std::size_t to = kept < rows.size() ? rows[kept] : len;
      for (; r < to; ++r) {
        d.w.slide(r);
        if (r >= from) {
          a[r] = one(d.w);
          b[r] = two(d.w);
        }
      }
    }
    state = d.state();
    for (std::size_t k = 0; k < kept; ++k)
      along->offer(rows[k], [&](kernels::ResumeState& spare) {
        copies[k].state_into(spare);
        return true;
      });
    return;
  }
  d.w.fresh(first);
  for (std::size_t r = first;;) {
    if (r >= from) {
      a[r] = one(d.w);
      b[r] = two(d.w);
    }
    if (++r >= len) break;
    d.w.slide(r);
  }
  state = d.state();
}

}  // namespace tarvo::indicators::cycle
