#pragma once
// What the recognisers share: the measures of one bar, the running totals
// behind the candle settings, and the one-pass skeleton.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/indicators/candles/candles.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::candles {

// The four price lists of a call. Lists of unequal length are cut to the
// shortest, so no index reaches past any of them.
struct Bars {
  Prices o, h, l, c;
  size_t n;

  Bars(Prices open, Prices high, Prices low, Prices close)
      : o(open), h(high), l(low), c(close), n(std::min({open.size(), high.size(), low.size(), close.size()})) {}

  size_t size() const { return n; }
  double body(size_t j) const { return std::fabs(c[j] - o[j]); }
  double hl(size_t j) const { return h[j] - l[j]; }
  // fmax/fmin ignore a NaN operand: a bar with a NaN open takes its close.
  double top(size_t j) const { return kernels::max_num(o[j], c[j]); }
  double bottom(size_t j) const { return kernels::min_num(o[j], c[j]); }
  double upper(size_t j) const { return h[j] - top(j); }
  double lower(size_t j) const { return bottom(j) - l[j]; }
  // A NaN open or close fails the test, so such a bar is black.
  bool white(size_t j) const { return c[j] >= o[j]; }
  bool black(size_t j) const { return !white(j); }
  // candles::range, inline: the running totals call it twice per bar.
  double quantity(CandleRange kind, size_t j) const {
    switch (kind) {
      case CandleRange::Body: return body(j);
      case CandleRange::HighLow: return hl(j);
      case CandleRange::Shadows: return upper(j) + lower(j);
    }
    return range(kind, o, h, l, c, j);
  }
  // The threshold of a setting at reference bar r, summed afresh.
  double average(CandleSetting s, size_t r) const { return candle_average(s, o, h, l, c, r); }
};

// lo - d <= x <= lo + d: x lies within d of `at`.
inline bool near(double x, double at, double d) { return at - d <= x && x <= at + d; }

// A mean turned into a setting's threshold, in the order candle_average uses.
inline double scaled(double mean, CandleSetting s) {
  return mean * s.factor / (s.range == CandleRange::Shadows ? 2.0 : 1.0);
}

// How a recogniser runs. Without a session it computes its values over every
// bar. Under one it also leaves the state of its running totals after the
// last bar (Final: that state alone; Run: values and state), or continues
// from such a state at bar `start` (Resume: the values from there on and the
// state after them). A state is a header slot, 1 once a bar has been
// evaluated (0, with every other slot 0, before), then each total's slots in
// the order the recogniser hands them to its scan.
struct Session {
  enum class Mode : std::uint8_t { Final, Run, Resume };
  Mode mode = Mode::Final;
  size_t start = 0;
  std::span<const double> in{};  // Resume: the state continued
  size_t pos = 1;                // its next slot
  std::vector<double> out{};     // the state left
  bool ok = true;                // false once a slot read is not one a recogniser leaves

  double next() {
    if (pos >= in.size()) {
      ok = false;
      return 0.0;
    }
    return in[pos++];
  }
  // A count of at most `most`, checked before it is used as one.
  std::uint32_t count(size_t most) {
    const double v = next();
    if (!(v >= 0.0 && v <= static_cast<double>(most) && v == std::floor(v))) {
      ok = false;
      return 0;
    }
    return static_cast<std::uint32_t>(v);
  }
};

inline thread_local Session* t_session = nullptr;

// The session of the recogniser running on this thread, or null.
inline Session* session() { return t_session; }
// Under a resume the totals take their sums from the state, not the bars.
inline bool deferred() { return t_session && t_session->mode == Session::Mode::Resume; }

class SessionScope {
 public:
  explicit SessionScope(Session& s) : was_(t_session) { t_session = &s; }
  ~SessionScope() { t_session = was_; }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  Session* was_;
};

// The running total of one quantity over the `period` bars before a
// reference bar. Stepping moves the reference bar on by one: the bar that
// enters minus the bar that leaves is formed first, then added. A NaN or an
// infinite quantity is counted apart from the finite sum, so the mean is NaN
// (or infinite) exactly while one lies among the period's bars. Once per
// period of steps, counted from the total's start, the sum is formed afresh
// from the bars, so rounding left by a stretch of high prices does not stay.
class Total {
 public:
  // Summed afresh over bars ref-period ... ref-1 (ascending, from 0.0).
  // A reference bar past the data leaves the total unread: the recogniser
  // then has no bar to evaluate.
  Total(const Bars& b, CandleRange kind, size_t period, size_t ref)
      : b_(&b), kind_(kind), period_(period), ref_(ref) {
    if (deferred() || ref > b.size() || ref < period) return;
    resum();
  }
  Total(const Bars& b, CandleSetting s, size_t ref) : Total(b, s.range, s.avg_period, ref) {}

  size_t ref() const { return ref_; }
  // `odd_` is 0.0 while every quantity is finite (the sum is never -0.0, so
  // adding it keeps the sum's bits), else NaN or the one infinity inside.
  double mean() const { return (sum_ + odd_) / static_cast<double>(period_); }
  double threshold(CandleSetting s) const { return scaled(mean(), s); }
  void step() {
    if (++steps_ == period_) [[unlikely]] {
      steps_ = 0;
      ++ref_;
      resum();
      return;
    }
    const double in = b_->quantity(kind_, ref_), out = b_->quantity(kind_, ref_ - period_);
    ++ref_;
    const double d = in - out;
    if (std::isfinite(d)) [[likely]]
      sum_ += d;
    else
      move(in, out, d);
  }
  // Steps up to reference bar `ref`, never past the data.
  void carry_to(size_t ref) {
    if (deferred()) {
      ref_ = ref;
      return;
    }
    while (ref_ < ref && ref_ < b_->size()) step();
  }

  // The sum, the three counts and the steps since the last forming afresh.
  void save(Session& s, size_t) const {
    s.out.insert(s.out.end(), {sum_, static_cast<double>(nan_), static_cast<double>(pinf_),
                               static_cast<double>(ninf_), static_cast<double>(steps_)});
  }
  // Continued `shift` bars after the reference bar it was built for.
  void load(Session& s, size_t shift) {
    ref_ += shift;
    sum_ = s.next();
    nan_ = s.count(period_);
    pinf_ = s.count(period_);
    ninf_ = s.count(period_);
    if (size_t{nan_} + pinf_ + ninf_ > period_) s.ok = false;
    steps_ = s.count(period_ ? period_ - 1 : 0);
    mark();
  }

 private:
  [[gnu::noinline]] void resum() {
    sum_ = 0.0;
    nan_ = pinf_ = ninf_ = 0;
    for (size_t j = ref_ - period_; j < ref_; ++j) add(b_->quantity(kind_, j));
    mark();
  }
  void mark() {
    if ((nan_ | pinf_ | ninf_) == 0) odd_ = 0.0;
    else if (nan_ != 0 || (pinf_ != 0 && ninf_ != 0)) odd_ = kernels::kNaN;
    else odd_ = pinf_ != 0 ? INFINITY : -INFINITY;
  }
  void add(double v) {
    if (std::isfinite(v)) sum_ += v;
    else if (std::isnan(v)) ++nan_;
    else if (v > 0.0) ++pinf_;
    else ++ninf_;
  }
  void remove(double v) {
    if (std::isfinite(v)) sum_ -= v;
    else if (std::isnan(v)) nan_ -= nan_ != 0;
    else if (v > 0.0) pinf_ -= pinf_ != 0;
    else ninf_ -= ninf_ != 0;
  }
  // A step with a missing or infinite quantity (or a difference too large).
  [[gnu::noinline]] void move(double in, double out, double d) {
    if (std::isfinite(in) && std::isfinite(out)) {
      sum_ += d;
      return;
    }
    add(in);
    remove(out);
    mark();
  }

  const Bars* b_;
  CandleRange kind_;
  size_t period_;
  size_t ref_;
  double sum_ = 0.0, odd_ = 0.0;
  std::uint32_t nan_ = 0, pinf_ = 0, ninf_ = 0;
  size_t steps_ = 0;
};

// One running total measured at the current bar, started at an earlier
// reference bar and carried forward, with the means of the last K reference
// bars remembered: at(k) is the mean at bar i-k.
template <size_t K>
class Trail {
 public:
  // Started at reference bar `start` and carried up to the first evaluated
  // bar `first` (never past the data).
  Trail(const Bars& b, CandleRange kind, size_t period, size_t start, size_t first)
      : total_(b, kind, period, start) {
    if (deferred()) {
      total_.carry_to(first);
      return;
    }
    if (start > b.size()) return;
    record();
    while (total_.ref() < first && total_.ref() < b.size()) step();
  }

  double at(size_t k) const { return past_[(total_.ref() - k) % (K + 1)]; }
  double threshold(size_t k, CandleSetting s) const { return scaled(at(k), s); }
  void step() {
    total_.step();
    record();
  }

  // The total, then the means at bars i-1 ... i-K.
  void save(Session& s, size_t n) const {
    total_.save(s, n);
    for (size_t k = 1; k <= K; ++k) s.out.push_back(at(k));
  }
  void load(Session& s, size_t shift) {
    total_.load(s, shift);
    for (size_t k = 1; k <= K; ++k) past_[(total_.ref() - k) % (K + 1)] = s.next();
    record();
  }

 private:
  void record() { past_[total_.ref() % (K + 1)] = total_.mean(); }

  Total total_;
  std::array<double, K + 1> past_{};
};

// The values and the state of a run under a session, from bar `first` on
// (values from `lookback`): Carries when the test itself keeps state, so a
// final state cannot skip it.
template <bool Carries, class Test, class... Totals>
std::vector<double> session_scan(Session& s, const Bars& b, size_t first, size_t lookback, Test& test,
                                 Totals&... totals) {
  const size_t n = b.size();
  std::vector<double> out;
  size_t from = first;
  switch (s.mode) {
    case Session::Mode::Final:
      if (n > lookback)
        for (size_t i = first; i < n; ++i) {
          if constexpr (Carries) test(i);
          (totals.step(), ...);
        }
      break;
    case Session::Mode::Run:
      out = warmup_output(n, lookback);
      for (size_t i = first; i < n; ++i) {
        const double v = test(i);
        if (i >= lookback) out[i] = v;
        (totals.step(), ...);
      }
      break;
    case Session::Mode::Resume:
      // The caller has checked that the state is one after a value, and
      // that bars from start - lookback on are here. The totals were built
      // for bar `first`.
      (totals.load(s, s.start - first), ...);
      if (!s.ok) return out;
      from = s.start;
      out.assign(n - from, 0.0);
      for (size_t i = from; i < n; ++i) {
        out[i - from] = test(i);
        (totals.step(), ...);
      }
      break;
  }
  // A resume starts after a value; the rows it is handed may begin later.
  const bool started = s.mode == Session::Mode::Resume || n > lookback;
  s.out.assign(1, started ? 1.0 : 0.0);
  (totals.save(s, n), ...);
  if (!started) std::fill(s.out.begin(), s.out.end(), 0.0);
  return out;
}

// The common skeleton: NaN for the first `lookback` bars, then test(i) for
// each later bar, after which every running total is stepped whatever the
// value was.
template <class Test, class... Totals>
std::vector<double> scan(const Bars& b, size_t lookback, Test test, Totals&... totals) {
  if (Session* s = session()) [[unlikely]]
    return session_scan<false>(*s, b, lookback, lookback, test, totals...);
  std::vector<double> out = warmup_output(b.size(), lookback);
  for (size_t i = lookback; i < b.size(); ++i) {
    out[i] = test(i);
    (totals.step(), ...);
  }
  return out;
}

inline double by_colour(bool white) { return white ? 100.0 : -100.0; }

}  // namespace tarvo::indicators::candles
