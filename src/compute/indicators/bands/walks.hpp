#pragma once
// The walks of the band lines and of historical volatility and choppiness
// (the average true range's is volatility/walks.hpp): each line's step,
// first row, reach and state stated once, for the walk driver
// (kernels/walk.hpp) to give its final state, resume and, where no faster
// kernel stands, its batch. A walk reads rows by their index in the rows it
// is handed; what it keeps of a row in its state is an age or a first row
// counted from the series' first row, so a resume over rows trimmed from the
// front keeps the same state.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/statistic/counted.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::bands::walks {

using kernels::kNaN;

namespace walk = kernels::walk;

using kernels::mean_std_walk;
using kernels::MeanStdWalk;
using kernels::SmaWalkOf;
using kernels::Values;

// The log return of row k, as hv forms it (NaN at row 0, and where either
// price is not above 0).
struct LogReturns {
  std::span<const double> x;
  double operator()(std::size_t k) const {
    if (k == 0) return kNaN;
    const double a = x[k - 1], b = x[k];
    return a > 0.0 && b > 0.0 ? std::log(b / a) : kNaN;
  }
};

// The simple average's walk over at(k) (kernels::SmaWalkOf).
template <class At>
SmaWalkOf<At> sma_walk(At at, std::size_t rows, std::size_t n, std::size_t reach) {
  return kernels::sma_walk_of(std::move(at), rows, n, reach);
}

// The simple average of n values (boll's and accbands' middle line).
inline auto mean_walk(std::span<const double> values, std::size_t n) {
  return sma_walk(Values{values}, values.size(), n, n);
}

// A bar's high and low widened by four times their spread over their sum
// (left as they are where the sum is zero), from one ratio: the raw
// acceleration bands (accbands_raw), for a present high and low.
struct WidenedBar {
  double high, low;
};
inline WidenedBar widened_bar(double h, double l) {
  const double s = h + l;
  if (std::fabs(s) < 1e-14) return {h, l};
  const double q = ((h - l) * 4.0) / s;
  return {h * (q + 1.0), l * (1.0 - q)};
}
// The raw acceleration band of a bar: the high widened up (`upper`) or the
// low widened down; NaN for a missing high or low.
inline double widened_of(double h, double l, bool upper) {
  if (std::isnan(h) || std::isnan(l)) return kNaN;
  const WidenedBar w = widened_bar(h, l);
  return upper ? w.high : w.low;
}
struct Widened {
  std::span<const double> h, l;
  bool upper;
  double operator()(std::size_t k) const { return widened_of(h[k], l[k], upper); }
};

// An acceleration band: the simple average of the widened high or low.
inline auto accbands_walk(std::span<const double> high, std::span<const double> low, std::size_t n, bool upper) {
  return sma_walk(Widened{high, low, upper}, std::min(high.size(), low.size()), n, n);
}

// The true range of row k (an index into the handed rows), NaN at row 0.
struct TrueRangeRows {
  std::span<const double> h, l, c;
  double operator()(std::size_t k) const {
    return k == 0 ? kNaN : volatility::true_range(h[k], l[k], c[k - 1]);
  }
};

// The highest (Max) or lowest present value of the n rows ending at the row
// (kernels::WindowExtreme: the latest of equal values, NaN while the window
// holds none), kept in a state as its value and its age, the rows from its
// row to the row last stepped: a state names no row, so a resume over rows
// trimmed from the front keeps it. A loaded age is placed at the next step.
template <bool Max>
struct AgedExtreme {
  kernels::WindowExtreme<Max> e{};
  std::size_t row = 0;  // the row last stepped
  std::size_t age = 0;  // as loaded, while not placed
  bool placed = true;

  // The window of n rows ending at row b, scanned.
  void scan(std::size_t b, std::size_t n, std::span<const double> x) {
    e.scan(x, b + 1 - n, b);
    row = b;
    placed = true;
  }
  void advance(std::size_t b, std::size_t n, std::span<const double> x) {
    if (!placed) {
      e.pos = age < b ? b - 1 - age : e.none;
      placed = true;
    }
    e.advance(x, b + 1 - n, b);
    row = b;
  }
  double value() const { return e.value; }
};

// An aged extreme as two state slots: its value, then its age (at most
// `most`).
template <bool Max>
struct AgedField {
  AgedExtreme<Max>& x;
  std::size_t most;
  static constexpr std::size_t kFloats = 2;
  void save(double* o) const {
    o[0] = x.e.value;
    // A tracker never stepped holds no row: age 0.
    const std::size_t age = !x.placed ? x.age : x.e.pos == x.e.none ? 0 : x.row - x.e.pos;
    o[1] = static_cast<double>(age);
  }
  bool load(const double* in) const {
    const auto a = kernels::count_slot(in[1], most);
    if (!a) return false;
    x.e.value = in[0];
    x.age = *a;
    x.placed = false;
    return true;
  }
};

// A simple average's window, with the window's highest and lowest values
// kept by age, as state fields.
template <class Sma>
auto average_and_extremes(Sma& m, AgedExtreme<true>& hh, AgedExtreme<false>& ll) {
  const std::size_t n = m.n;
  return walk::fields(walk::sums(m.w, n), walk::count(m.lead, m.kLastRow), AgedField<true>{hh, n - 1},
                      AgedField<false>{ll, n - 1});
}

// The choppiness index: log10 of the true ranges' sum over the window's
// range (highest high less lowest low), per log10(n), times 100. The true
// ranges' simple average sets the first value and the anchoring.
struct ChopWalk {
  std::span<const double> high, low;
  SmaWalkOf<TrueRangeRows> tr;
  AgedExtreme<true> hh{};
  AgedExtreme<false> ll{};

  std::size_t rows() const { return tr.rows(); }
  std::size_t first() const { return tr.first(); }
  std::size_t every() const { return tr.every(); }
  std::size_t reach() const { return tr.reach(); }
  auto fields() { return average_and_extremes(tr, hh, ll); }
  void fresh(std::size_t b) {
    tr.fresh(b);
    hh.scan(b, tr.n, high);
    ll.scan(b, tr.n, low);
  }
  void slide(std::size_t b) {
    tr.slide(b);
    extremes(b);
  }
  void anchor(std::size_t b) {
    tr.anchor(b);
    extremes(b);
  }
  double value() const {
    const double nd = static_cast<double>(tr.n);
    return index(tr.mean(), hh.value(), ll.value(), nd, std::log10(nd));
  }
  // The index from the true ranges' mean, the window's highest high and
  // lowest low, n and log10(n).
  static double index(double mean, double hh, double ll, double nd, double log_n) {
    return (std::log10((mean * nd) / (hh - ll)) * 100.0) / log_n;
  }

 private:
  void extremes(std::size_t b) {
    hh.advance(b, tr.n, high);
    ll.advance(b, tr.n, low);
  }
};

inline ChopWalk chop_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  return {high.first(len), low.first(len), sma_walk(TrueRangeRows{high, low, close}, len, n, kernels::sat::add(n, 1))};
}

using walk::Inner;
using walk::inner;

// The deviation the squeeze compares: the stddev line's of the rolling
// variance, one deviation.
inline double squeeze_sd(double var) { return statistic::counted::DevWalk::of(var, 1.0); }

// 1 while the band (band deviations around the mean m) lies strictly inside
// the channel (channel average true ranges k around it), else 0.
inline double squeeze_test(double m, double sd, double k, double band, double channel) {
  const double b = band * sd, w = channel * k;
  if (std::isnan(m + b) || std::isnan(m + w)) return kNaN;
  return (m + b < m + w && m - b > m - w) ? 1.0 : 0.0;
}

// The squeeze test: the close's simple average, its variance (the var
// line's walk) and the true ranges' simple average, each stepped on its own
// schedule; the first value where all three have one.
struct SqueezeOnWalk {
  std::size_t n;
  double band, channel;
  Inner<SmaWalkOf<Values>> m;
  Inner<statistic::counted::VarWalk> v;
  Inner<SmaWalkOf<TrueRangeRows>> k;

  // The first row, once known (the inner walks' first rows are fixed once
  // looked for or loaded, and the driver asks for it at every row).
  mutable std::size_t first_row = kUnknown;
  static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

  std::size_t rows() const { return (*m).rows(); }
  std::size_t first() const {
    if (n == 0) return std::numeric_limits<std::size_t>::max();
    if (first_row == kUnknown) first_row = std::max({(*m).first(), (*v).first(), (*k).first()});
    return first_row;
  }
  // Its state can be taken afresh from the rows at any row (each inner walk
  // settled there), so the driver's final state settles from at most n rows
  // back; stepped on instead, it gives the same bits.
  std::size_t every() const { return n; }
  std::size_t reach() const { return kernels::sat::add(n, 1); }
  auto fields() { return walk::fields(inner(m), inner(v), inner(k)); }
  void fresh(std::size_t b) {
    m.settle(b);
    v.settle(b);
    k.settle(b);
  }
  void slide(std::size_t b) {
    m.next(b);
    v.next(b);
    k.next(b);
  }
  void anchor(std::size_t b) { slide(b); }
  double value() const { return squeeze_test((*m).mean(), squeeze_sd((*v).value()), (*k).mean(), band, channel); }
};

inline SqueezeOnWalk squeeze_on_walk(std::span<const double> high, std::span<const double> low,
                                     std::span<const double> close, std::size_t n, double band, double channel) {
  const std::size_t len = std::min({high.size(), low.size(), close.size()});
  const auto c = close.first(len);
  return {n, band, channel, {{mean_walk(c, n)}}, {{statistic::counted::VarWalk{c, n}}},
          {{sma_walk(TrueRangeRows{high, low, close}, len, n, kernels::sat::add(n, 1))}}};
}

// The exponential average of n values, seeded by the mean of the first n
// present ones at the bar of the n-th (kernels::seed_of; looked for the
// first time it is asked), as ma::ema walks it. State: the average.
struct EmaWalk {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> x;
  std::size_t n;
  kernels::StepRule rule;
  double ema = kNaN;
  bool continued = false;
  // The seed's bar (kNever for none) and mean, once looked for.
  mutable std::size_t seed_at = kNever;
  mutable double seed_mean = 0.0;
  mutable bool sought = false;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const {
    if (n == 0) return kNever;
    if (continued) return 0;
    if (!sought) {
      if (const auto s = kernels::seed_of(x, n)) {
        seed_at = s->at;
        seed_mean = s->mean;
      }
      sought = true;
    }
    return seed_at;
  }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(volatility::Continued{ema, continued}); }
  void fresh(std::size_t) {
    first();
    ema = seed_mean;
  }
  void slide(std::size_t b) { ema = rule.step(ema, x[b]); }
  double value() const { return ema; }
};

// The Keltner lines: the close's EMA and the ATR, each from its own seed;
// the first value where both have one. The band is the EMA plus `offset`
// ATRs; the width (Width) is 2 multiplier ATR over the EMA, NaN where the
// EMA is exactly 0. State: [EMA, ATR].
template <bool Width>
struct KeltnerWalkOf {
  double multiplier;
  Inner<EmaWalk> e;
  Inner<volatility::AtrWalk> a;

  std::size_t rows() const { return (*e).rows(); }
  std::size_t first() const { return std::max((*e).first(), (*a).first()); }
  std::size_t reach() const { return 1; }
  auto fields() { return walk::fields(inner(e), inner(a)); }
  void fresh(std::size_t b) {
    e.settle(b);
    a.settle(b);
  }
  void slide(std::size_t b) {
    e.next(b);
    a.next(b);
  }
  double value() const { return of((*e).value(), (*a).value(), multiplier); }
  static double of(double ema, double atr, double multiplier) {
    if constexpr (Width) return ema == 0.0 ? kNaN : ((multiplier + multiplier) * atr) / ema;
    else return ema + multiplier * atr;
  }
};

template <bool Width>
KeltnerWalkOf<Width> keltner_walk_of(std::span<const double> close, std::span<const double> high,
                                     std::span<const double> low, std::size_t ema_period, std::size_t atr_period,
                                     double multiplier) {
  const std::size_t len = std::min({close.size(), high.size(), low.size()});
  return {multiplier,
          {{EmaWalk{close.first(len), ema_period, kernels::StepRule::ema_period(ema_period)}}},
          {{volatility::atr_walk(high.first(len), low.first(len), close.first(len), atr_period)}}};
}
// A Keltner band: the close first, as the kernels take it.
inline KeltnerWalkOf<false> keltner_walk(std::span<const double> close, std::span<const double> high,
                                         std::span<const double> low, std::size_t ema_period,
                                         std::size_t atr_period, double multiplier, bool upper) {
  return keltner_walk_of<false>(close, high, low, ema_period, atr_period, upper ? multiplier : -multiplier);
}
inline KeltnerWalkOf<true> kcw_walk(std::span<const double> close, std::span<const double> high,
                                    std::span<const double> low, std::size_t ema_period, std::size_t atr_period,
                                    double multiplier) {
  return keltner_walk_of<true>(close, high, low, ema_period, atr_period, multiplier);
}

// The distance of the close from the midline of the channel (hh, ll) and
// the average m.
inline double squeeze_distance(double close, double m, double hh, double ll) {
  return close - (m + (hh + ll) * 0.5) * 0.5;
}

// The squeeze momentum's distance: the close's distance from the midline of
// the channel (the window's highest high and lowest low) and the close's
// simple average, whose first value and anchoring it takes.
struct DistanceWalk {
  std::span<const double> high, low, close;
  SmaWalkOf<Values> m;
  AgedExtreme<true> hh{};
  AgedExtreme<false> ll{};
  std::size_t row = 0;  // the row of the value

  std::size_t rows() const { return m.rows(); }
  std::size_t first() const { return m.first(); }
  std::size_t every() const { return m.every(); }
  std::size_t reach() const { return m.reach(); }
  auto fields() { return average_and_extremes(m, hh, ll); }
  void fresh(std::size_t b) {
    m.fresh(b);
    hh.scan(b, m.n, high);
    ll.scan(b, m.n, low);
    row = b;
  }
  void slide(std::size_t b) {
    m.slide(b);
    extremes(b);
  }
  void anchor(std::size_t b) {
    m.anchor(b);
    extremes(b);
  }
  double value() const { return squeeze_distance(close[row], m.mean(), hh.value(), ll.value()); }

 private:
  void extremes(std::size_t b) {
    hh.advance(b, m.n, high);
    ll.advance(b, m.n, low);
    row = b;
  }
};

// The squeeze momentum: the least-squares value at the newest row of the n
// distances ending at the row (statistic::counted's fit walk), from `lead`,
// the first row with a distance, on: its first value stands n - 1 rows
// after it and it is anchored every n rows after that. Beside the fit, the
// distance's walk at the row (`now`) and at the row whose distance leaves
// the fit's window (`behind`, n rows back; not yet started while that row
// lies before the distance's first); an anchoring forms the window's
// distances from a copy of `behind` stepped on.
struct MomentumWalk {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kLastRow = (std::size_t{1} << 53) - 1;

  // The distances the fit reads, by row: now's, behind's, and those between
  // from a probe stepped on from behind (or settled where behind has not
  // started); the fit reads a fresh window in row order.
  struct Distances {
    MomentumWalk* w;
    double operator[](std::size_t k) const { return w->distance(k); }
  };
  using Fit = statistic::counted::FitWalkOf<Distances>;

  static constexpr std::size_t kUnsought = kNever, kNoLead = kNever - 1;
  std::size_t n, len;
  Inner<DistanceWalk> now, behind, probe;
  Fit fit;
  std::size_t started = 0;  // 1 once behind has
  mutable std::size_t lead = kUnsought;
  std::size_t now_row = 0, behind_row = 0, probe_row = 0;
  bool probing = false;

  MomentumWalk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
               std::size_t period)
      : n(period),
        len(std::min({high.size(), low.size(), close.size()})),
        now{{distance_walk(high, low, close, len, period)}},
        behind(now),
        probe(now),
        fit(Distances{this}, period, statistic::counted::FitRead::At, static_cast<double>(period) - 1.0) {}
  MomentumWalk(const MomentumWalk& o)
      : n(o.n), len(o.len), now(o.now), behind(o.behind), probe(o.probe), fit(o.fit), started(o.started),
        lead(o.lead), now_row(o.now_row), behind_row(o.behind_row), probe_row(o.probe_row), probing(o.probing) {
    fit.x = Distances{this};
  }
  MomentumWalk(MomentumWalk&& o) : MomentumWalk(static_cast<const MomentumWalk&>(o)) {}
  MomentumWalk& operator=(const MomentumWalk&) = delete;

  static DistanceWalk distance_walk(std::span<const double> high, std::span<const double> low,
                                    std::span<const double> close, std::size_t len, std::size_t n) {
    return {high.first(len), low.first(len), close.first(len), sma_walk(Values{close.first(len)}, len, n, n)};
  }

  std::size_t rows() const { return len; }
  std::size_t first() const {
    if (n == 0) return kNever;
    if (lead == kUnsought) {
      // The first row with a distance, from the distance's first on.
      lead = kNoLead;
      const std::size_t from = (*now).first();
      if (from < len) {
        Inner<DistanceWalk> d = now;
        d.settle(from);
        for (std::size_t b = from;; d.next(++b)) {
          if (!std::isnan((*d).value())) {
            lead = b;
            break;
          }
          if (b + 1 >= len) break;
        }
      }
    }
    return lead == kNoLead ? kNever : kernels::sat::last_of(lead, n);
  }
  std::size_t every() const { return n; }
  std::size_t reach() const { return kernels::sat::mul(2, n); }
  auto fields() {
    return walk::fields(inner(now), inner(behind), walk::count(started, 1), walk::real(fit.sy),
                        walk::real(fit.say), walk::count(fit.missing, n), walk::count(lead, kLastRow));
  }
  void fresh(std::size_t b) {
    now.settle(b);
    now_row = b;
    behind_row = b - n;
    const std::size_t behind_first = (*behind).first();  // sought, so that a state names its lead
    started = b >= n && behind_row >= behind_first ? 1 : 0;
    if (started) behind.settle(behind_row);
    refit(b);
  }
  void slide(std::size_t b) {
    step(b);
    fit.slide(b);
  }
  void anchor(std::size_t b) {
    step(b);
    refit(b);
  }
  double value() const { return fit.value(); }

 private:
  void step(std::size_t b) {
    now.next(b);
    now_row = b;
    behind_row = b - n;
    if (started) behind.next(behind_row);
    else behind.settle(behind_row);
    started = 1;
  }
  void refit(std::size_t b) {
    probing = false;
    fit.fresh(b);
  }
  double distance(std::size_t k) {
    if (k == now_row) return (*now).value();
    if (started && k == behind_row) return (*behind).value();
    if (!probing || probe_row > k) {
      probing = true;
      if (started && behind_row < k) {
        probe = behind;
        probe_row = behind_row;
      } else {
        probe = now;
        probe.settle(k);
        probe_row = k;
      }
    }
    while (probe_row < k) probe.next(++probe_row);
    return (*probe).value();
  }
};

inline MomentumWalk momentum_walk(std::span<const double> high, std::span<const double> low,
                                  std::span<const double> close, std::size_t n) {
  return MomentumWalk(high, low, close, n);
}

// A Bollinger line from the window's mean and deviation: the mean plus or
// minus k deviations, or the width 4 deviations over the mean.
struct BollValue {
  double k;
  BollRead read;
  template <class W>
  double operator()(const W& w) const {
    return of(w.mean(), w.deviation());
  }
  double of(double mean, double sd) const {
    switch (read) {
      case BollRead::upper: return mean + k * sd;
      case BollRead::lower: return mean - k * sd;
      case BollRead::width: return (sd * 4.0) / mean;
    }
    return kNaN;
  }
};

// The Bollinger bands and width over n values; the bands' walk reads the n
// rows before a row.
inline auto boll_walk(std::span<const double> values, std::size_t n, double k, BollRead read) {
  return mean_std_walk(Values{values}, BollValue{k, read}, values.size(), n, n);
}

// Historical volatility from the returns' sums: the sample deviation (0 for
// a negative variance) times `factor`, NaN while a return that is not
// finite is in the window.
struct HvValue {
  double factor;
  template <class W>
  double operator()(const W& w) const {
    const double nd = static_cast<double>(w.n);
    double sd = kNaN;
    // Finite returns are logs of finite ratios: their sums stay finite, so the
    // variance is a number and the cheaper rule for NaN reads the same.
    if (w.finite())
      sd = kernels::deviation<kernels::NanVariance::Zero>(kernels::sums_variance(w.w.sum, w.w.sq, nd, nd - 1.0));
    return sd * factor;
  }
};

// hv's walk over the log returns of n rows (each reads the row before it);
// an n below 2 has no sample deviation and walks no rows.
inline auto hv_walk(std::span<const double> values, std::size_t n, std::int64_t bar_minutes,
                    std::int64_t days_per_year) {
  const double factor = std::sqrt(static_cast<double>(days_per_year) * 1440.0 / static_cast<double>(bar_minutes));
  return mean_std_walk(LogReturns{values}, HvValue{factor}, values.size(), n <= 1 ? 0 : n, kernels::sat::add(n, 1));
}

}  // namespace tarvo::indicators::bands::walks
