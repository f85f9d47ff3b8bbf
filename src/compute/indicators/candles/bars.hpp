#pragma once
// What the recognisers share: the measures of one bar, the running totals
// behind the candle settings, and the one-pass skeleton.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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

// The running total of one quantity over the `period` bars before a
// reference bar. Stepping moves the reference bar on by one: the bar that
// enters minus the bar that leaves is formed first, then added, so a NaN
// that enters stays in the total for good.
class Total {
 public:
  // Summed afresh over bars ref-period ... ref-1 (ascending, from 0.0).
  // A reference bar past the data leaves the total unread: the recogniser
  // then has no bar to evaluate.
  Total(const Bars& b, CandleRange kind, size_t period, size_t ref)
      : b_(&b), kind_(kind), period_(period), ref_(ref) {
    if (ref > b.size() || ref < period) return;
    for (size_t j = ref - period; j < ref; ++j) sum_ += b.quantity(kind, j);
  }
  Total(const Bars& b, CandleSetting s, size_t ref) : Total(b, s.range, s.avg_period, ref) {}

  size_t ref() const { return ref_; }
  double mean() const { return sum_ / static_cast<double>(period_); }
  double threshold(CandleSetting s) const { return scaled(mean(), s); }
  void step() {
    sum_ += b_->quantity(kind_, ref_) - b_->quantity(kind_, ref_ - period_);
    ++ref_;
  }
  // Steps up to reference bar `ref`, never past the data.
  void carry_to(size_t ref) {
    while (ref_ < ref && ref_ < b_->size()) step();
  }

 private:
  const Bars* b_;
  CandleRange kind_;
  size_t period_;
  size_t ref_;
  double sum_ = 0.0;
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

 private:
  void record() { past_[total_.ref() % (K + 1)] = total_.mean(); }

  Total total_;
  std::array<double, K + 1> past_{};
};

// The common skeleton: NaN for the first `lookback` bars, then test(i) for
// each later bar, after which every running total is stepped whatever the
// value was.
template <class Test, class... Totals>
std::vector<double> scan(const Bars& b, size_t lookback, Test test, Totals&... totals) {
  std::vector<double> out = warmup_output(b.size(), lookback);
  for (size_t i = lookback; i < b.size(); ++i) {
    out[i] = test(i);
    (totals.step(), ...);
  }
  return out;
}

inline double by_colour(bool white) { return white ? 100.0 : -100.0; }

}  // namespace tarvo::indicators::candles
