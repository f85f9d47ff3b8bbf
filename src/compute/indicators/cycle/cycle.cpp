#include "compute/indicators/cycle/cycle.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "compute/indicators/cycle/drive.hpp"

namespace tarvo::indicators::cycle {
namespace {

constexpr std::size_t kPeriodFirst = 32;  // first output of the period and phasor
constexpr std::size_t kPhaseFirst = 63;   // first output of the phase family
constexpr std::size_t kTrendStart = 50;   // a resumed trend window stays within the series

struct Period : detail::Stateless {
  double bar(const double*, std::size_t, const HtRow& r) { return r.smooth_period; }
};

struct Phasor : detail::Stateless {
  bool quadrature;
  double bar(const double*, std::size_t, const HtRow& r) { return quadrature ? r.q1 : r.i1; }
};

// The phase; with `sine` set, the sine of it (plus 45 degrees when `lead`).
struct Phase {
  static constexpr std::size_t kExtra = kPhaseFloats;
  bool sine = false, lead = false;
  DcPhase dc{};

  void prime(const double*) {}
  double bar(const double*, std::size_t, const HtRow& r) {
    const double phase = dc.push(r.smooth_price, r.smooth_period);
    if (!sine) return phase;
    return std::sin((lead ? phase + 45.0 : phase) * kDegToRad);
  }
  void push_state(ResumeState& s) const { dc.push_state(s); }
  bool load(const ResumeState& s, std::size_t at) {
    const auto d = DcPhase::from_state(s, at);
    if (d) dc = *d;
    return d.has_value();
  }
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
// resume continues the batch bit for bit. Its first re-basing reads the 63
// rows before it. n = 0 gives NaN, so a series holding NaN (which keeps the
// smooth period NaN) gives NaN.
struct Trend {
  static constexpr std::size_t kSums = kRing;  // the longest window
  static constexpr std::size_t kExtra = 3 + kSums;
  static_assert(kExtra == kTrendLineFloats);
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
  void push_trends(ResumeState& s) const { s.insert(s.end(), t.begin(), t.end()); }
  void load_trends(const ResumeState& s, std::size_t at) { t = {s[at], s[at + 1], s[at + 2]}; }
  void push_sums(ResumeState& s) const {
    for (std::size_t k = 0; k < kSums; ++k) {
      const std::size_t back = kSums - 1 - k;  // bars before `next`
      s.push_back(back > next ? 0.0 : prefix[(next - back) & 63U]);
    }
  }
  void load_sums(const ResumeState& s, std::size_t at) {
    for (std::size_t k = 0; k < kSums; ++k) {
      const std::size_t back = kSums - 1 - k;
      if (back <= next) prefix[(next - back) & 63U] = s[at + k];
    }
    running = s[at + kSums - 1];
  }
  void push_state(ResumeState& s) const {
    push_trends(s);
    push_sums(s);
  }
  bool load(const ResumeState& s, std::size_t at) {
    load_trends(s, at);
    load_sums(s, at + 3);
    return true;
  }
  // A resume over rows whose row 0 is bar `origin`, from bar `from` on; false
  // when the first re-basing from there would read a row before row 0.
  bool place(std::size_t rows, std::size_t from_row, std::size_t row0) {
    if (row0 > std::numeric_limits<std::size_t>::max() - rows || from_row > rows) return false;
    origin = row0;
    next = row0 + from_row;
    const std::size_t rebase = (next + 63) / 64 * 64;
    return !(rebase < row0 + rows && rebase - row0 < 63);
  }
};

constexpr double kCycleLow = 0.67 * 360.0;

// State after the engine: the phase tracker, the three raw trends, days in
// trend, the phase of the last bar, then the trend's 50 prefix sums.
struct Mode {
  static constexpr std::size_t kExtra = kPhaseFloats + 5 + Trend::kSums;
  static_assert(kExtra == kTrendModeFloats);
  DcPhase dc{};
  Trend trend{};
  std::int32_t days = 0;
  double phase = 0.0;  // of the last bar; 0 before bar 12
  double sine = 0.0, lead = std::sin(45.0 * kDegToRad);

  void prime(const double* p) { trend.prime(p); }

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

  void push_state(ResumeState& st) const {
    dc.push_state(st);
    trend.push_trends(st);
    st.push_back(static_cast<double>(days));
    st.push_back(phase);
    trend.push_sums(st);
  }
  bool load(const ResumeState& st, std::size_t at) {
    const auto d = DcPhase::from_state(st, at);
    const double days_f = st[at + kPhaseFloats + 3];
    // Read back by truncation to a 32-bit count; anything else is damage.
    if (!d || !(days_f > -2147483649.0 && days_f < 2147483648.0)) return false;
    dc = *d;
    trend.load_trends(st, at + kPhaseFloats);
    days = static_cast<std::int32_t>(days_f);
    phase = st[at + kPhaseFloats + 4];
    trend.load_sums(st, at + kPhaseFloats + 5);
    sine = std::sin(phase * kDegToRad);
    lead = std::sin((phase + 45.0) * kDegToRad);
    return true;
  }
};

}  // namespace

std::vector<double> ht_dcperiod(std::span<const double> values) {
  return detail::batch(values, Period{}, kPeriodFirst);
}

ResumeResult ht_dcperiod_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
    std::size_t origin) {
  return detail::resume(values, start, state, Period{}, kFirstBar + 1, kPeriodFirst, origin);
}

std::vector<double> ht_phasor_line(std::span<const double> values, bool quadrature) {
  return detail::batch(values, Phasor{{}, quadrature}, kPeriodFirst);
}

ResumeResult ht_phasor_resume(std::span<const double> values, bool quadrature, std::size_t start,
                              const ResumeState& state,
    std::size_t origin) {
  return detail::resume(values, start, state, Phasor{{}, quadrature}, kFirstBar + 1, kPeriodFirst, origin);
}

std::vector<double> ht_dcphase(std::span<const double> values) {
  return detail::batch(values, Phase{}, kPhaseFirst);
}

std::optional<ResumeState> ht_dcphase_final_state(std::span<const double> values) {
  return detail::final_state(values, Phase{});
}

ResumeResult ht_dcphase_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
    std::size_t origin) {
  return detail::resume(values, start, state, Phase{}, kFirstBar + 1, kPhaseFirst, origin);
}

std::pair<std::vector<double>, std::vector<double>> ht_sine(std::span<const double> values) {
  std::vector<double> sine = ht_dcphase(values), lead(values.size(), kernels::kNaN);
  for (std::size_t i = kPhaseFirst; i < sine.size(); ++i) {
    lead[i] = std::sin((sine[i] + 45.0) * kDegToRad);
    sine[i] = std::sin(sine[i] * kDegToRad);
  }
  return {std::move(sine), std::move(lead)};
}

ResumeResult ht_sine_resume(std::span<const double> values, bool lead, std::size_t start, const ResumeState& state,
    std::size_t origin) {
  return detail::resume(values, start, state, Phase{.sine = true, .lead = lead}, kFirstBar + 1, kPhaseFirst, origin);
}

std::vector<double> ht_trendline(std::span<const double> values) {
  return detail::batch(values, Trend{}, kPhaseFirst);
}

std::optional<ResumeState> ht_trendline_state(std::span<const double> values) {
  return detail::final_state(values, Trend{});
}

ResumeResult ht_trendline_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
    std::size_t origin) {
  Trend t;
  if (!t.place(values.size(), start, origin)) return std::nullopt;
  return detail::resume(values, start, state, t, kTrendStart, kPhaseFirst, origin);
}

std::vector<double> ht_trendmode(std::span<const double> values) {
  return detail::batch(values, Mode{}, kPhaseFirst);
}

std::optional<ResumeState> ht_trendmode_state(std::span<const double> values) {
  return detail::final_state(values, Mode{});
}

ResumeResult ht_trendmode_resume(std::span<const double> values, std::size_t start, const ResumeState& state,
    std::size_t origin) {
  Mode m;
  if (!m.trend.place(values.size(), start, origin)) return std::nullopt;
  return detail::resume(values, start, state, m, kTrendStart, kPhaseFirst, origin);
}

LineAndState ht_dcperiod_run(std::span<const double> values) { return detail::run(values, Period{}, kPeriodFirst); }

LineAndState ht_dcphase_run(std::span<const double> values) { return detail::run(values, Phase{}, kPhaseFirst); }

LineAndState ht_trendline_run(std::span<const double> values) { return detail::run(values, Trend{}, kPhaseFirst); }

LineAndState ht_trendmode_run(std::span<const double> values) { return detail::run(values, Mode{}, kPhaseFirst); }

namespace {

// I1 as the line, Q1 kept for the caller.
struct PhasorPair : detail::Stateless {
  double q1 = 0.0;
  double bar(const double*, std::size_t, const HtRow& r) {
    q1 = r.q1;
    return r.i1;
  }
};

}  // namespace

HtPair ht_phasor_run(std::span<const double> values) {
  HtPair run{kernels::nan_vector(values.size()), kernels::nan_vector(values.size()), std::nullopt};
  PhasorPair t;
  double *i1 = run.first.data(), *q1 = run.second.data();
  run.state = detail::batch_with_state(values, t, kPeriodFirst, [&](std::size_t i, double v) {
    i1[i] = v;
    q1[i] = t.q1;
  });
  return run;
}

HtPair ht_sine_run(std::span<const double> values) {
  HtPair run{kernels::nan_vector(values.size()), kernels::nan_vector(values.size()), std::nullopt};
  Phase t{};
  double *sine = run.first.data(), *lead = run.second.data();
  run.state = detail::batch_with_state(values, t, kPhaseFirst, [&](std::size_t i, double phase) {
    lead[i] = std::sin((phase + 45.0) * kDegToRad);
    sine[i] = std::sin(phase * kDegToRad);
  });
  return run;
}

LineAndState ht_sine_line_run(std::span<const double> values, bool lead) {
  return detail::run(values, Phase{.sine = true, .lead = lead}, kPhaseFirst);
}

}  // namespace tarvo::indicators::cycle
