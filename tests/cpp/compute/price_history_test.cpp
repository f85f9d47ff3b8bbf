// Kernels on the price histories users have: a stretch at one price level
// followed by one at another, a geometric walk over six orders of magnitude,
// and NaN bars at the start, in the middle and at every seeding bar. Each
// window is checked against the plain formula computed here, window by window
// in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::test {
namespace {

namespace walk = tarvo::kernels::walk;

namespace ind = indicators;
using LD = long double;

// ---- the plain formulas, one window at a time ----

LD mean_of(const V& x, size_t e, size_t n) {
  LD s = 0;
  for (size_t i = e + 1 - n; i <= e; ++i) s += x[i];
  return s / n;
}
LD var_of(const V& x, size_t e, size_t n) {
  const LD m = mean_of(x, e, n);
  LD s = 0;
  for (size_t i = e + 1 - n; i <= e; ++i) s += (x[i] - m) * (x[i] - m);
  return s / n;
}
LD correl_of(const V& x, const V& y, size_t e, size_t n) {
  const LD mx = mean_of(x, e, n), my = mean_of(y, e, n);
  LD sxy = 0, sxx = 0, syy = 0;
  for (size_t i = e + 1 - n; i <= e; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}
LD ret_of(const V& x, size_t j) {
  return std::fabs(x[j - 1]) < 1e-14 ? 0.0L : (LD(x[j]) - x[j - 1]) / x[j - 1];
}
// Least-squares slope of the returns ry on rx over the n returns ending at e.
LD beta_of(const V& rx, const V& ry, size_t e, size_t n) {
  const LD mx = mean_of(rx, e, n), my = mean_of(ry, e, n);
  LD sxy = 0, sxx = 0;
  for (size_t j = e + 1 - n; j <= e; ++j) {
    sxy += (rx[j] - mx) * (ry[j] - my);
    sxx += (rx[j] - mx) * (rx[j] - mx);
  }
  return sxy / sxx;
}
// The least-squares line through the window, read at its newest bar.
LD linearreg_of(const V& x, size_t e, size_t n) {
  const LD tm = (n - 1) / 2.0L, m = mean_of(x, e, n);
  LD sty = 0, stt = 0;
  for (size_t k = 0; k < n; ++k) {
    sty += (k - tm) * (x[e + 1 - n + k] - m);
    stt += (k - tm) * (k - tm);
  }
  return m + (sty / stt) * ((n - 1) - tm);
}
LD wma_of(const V& x, size_t e, size_t n) {
  LD s = 0;
  for (size_t k = 0; k < n; ++k) s += LD(k + 1) * x[e + 1 - n + k];
  return s / (n * (n + 1) / 2);
}
LD trima_of(const V& x, size_t e, size_t n) {
  const size_t m1 = n - n / 2, m2 = n / 2 + 1;
  LD s = 0;
  for (size_t k = 0; k < m2; ++k) s += mean_of(x, e - k, m1);
  return s / m2;
}
LD cci_of(const V& tp, size_t e, size_t n) {
  const LD m = mean_of(tp, e, n);
  LD d = 0;
  for (size_t i = e + 1 - n; i <= e; ++i) d += std::fabs(tp[i] - m);
  return (tp[e] - m) / ((d / n) * 0.015L);
}

struct Prices {
  V close, other, high, low;
  V typical = {}, rx = {}, ry = {};  // the typical price and both one-bar returns

  Prices& derive() {
    const size_t len = close.size();
    typical.assign(len, NaN);
    rx.assign(len, NaN);
    ry.assign(len, NaN);
    for (size_t i = 0; i < len; ++i) {
      typical[i] = ((high[i] + low[i]) + close[i]) / 3.0;
      if (i > 0) rx[i] = double(ret_of(close, i)), ry[i] = double(ret_of(other, i));
    }
    return *this;
  }
};

// A kernel and its plain formula over the same prices.
struct WindowCase {
  std::string name;
  size_t first;  // the first bar with a value
  std::function<V(const Prices&)> kernel;
  std::function<LD(const Prices&, size_t bar)> truth;
  double atol_scale = 0.0;  // a value near zero is compared against this scale
};

std::vector<WindowCase> window_cases(size_t n) {
  return {
      {"sma", n - 1, [n](const Prices& p) { return kernels::sma(p.close, n); },
       [n](const Prices& p, size_t e) { return mean_of(p.close, e, n); }},
      {"var", n - 1, [n](const Prices& p) { return ind::statistic::rolling_var(p.close, n); },
       [n](const Prices& p, size_t e) { return var_of(p.close, e, n); }},
      {"stddev", n - 1, [n](const Prices& p) { return ind::statistic::stddev(p.close, n, 2.0); },
       [n](const Prices& p, size_t e) { return 2.0L * std::sqrt(var_of(p.close, e, n)); }},
      {"boll.upper", n - 1,
       [n](const Prices& p) { return ind::bands::boll_line(p.close, n, 2.0, ind::bands::BollRead::upper); },
       [n](const Prices& p, size_t e) { return mean_of(p.close, e, n) + 2.0L * std::sqrt(var_of(p.close, e, n)); }},
      {"boll.lower", n - 1,
       [n](const Prices& p) { return ind::bands::boll_line(p.close, n, 2.0, ind::bands::BollRead::lower); },
       [n](const Prices& p, size_t e) { return mean_of(p.close, e, n) - 2.0L * std::sqrt(var_of(p.close, e, n)); }},
      {"correl", n - 1, [n](const Prices& p) { return ind::statistic::correl(p.close, p.other, n); },
       [n](const Prices& p, size_t e) { return correl_of(p.close, p.other, e, n); }, 1.0},
      {"beta", n, [n](const Prices& p) { return ind::statistic::beta(p.close, p.other, n); },
       [n](const Prices& p, size_t e) { return beta_of(p.rx, p.ry, e, n); }, 1.0},
      {"linearreg", n - 1, [n](const Prices& p) { return ind::statistic::linearreg(p.close, n); },
       [n](const Prices& p, size_t e) { return linearreg_of(p.close, e, n); }},
      // CCI crosses zero: near it, compare against its usual scale.
      {"cci", n - 1, [n](const Prices& p) { return ind::momentum::cci(p.high, p.low, p.close, n); },
       [n](const Prices& p, size_t e) { return cci_of(p.typical, e, n); }, 100.0},
      {"wma", n - 1, [n](const Prices& p) { return ind::ma::wma(p.close, n); },
       [n](const Prices& p, size_t e) { return wma_of(p.close, e, n); }},
      {"trima", n - 1, [n](const Prices& p) { return ind::ma::trima(p.close, n); },
       [n](const Prices& p, size_t e) { return trima_of(p.close, e, n); }},
  };
}

// Checks every window from `from` on; returns the worst relative error.
double worst_error(const WindowCase& c, const Prices& p, size_t from, double rtol) {
  const V got = c.kernel(p);
  double worst = 0.0;
  int shown = 0;
  for (size_t i = std::max(from, c.first); i < got.size(); ++i) {
    const LD want = c.truth(p, i);
    const double err = double(std::fabs(got[i] - want) / (std::fabs(want) + c.atol_scale * 1e-3));
    worst = std::max(worst, err);
    if (!(err <= rtol) && shown++ < 3) ADD_FAILURE() << c.name << " at " << i << ": " << got[i] << " want " << double(want);
  }
  return worst;
}

// 300 bars near 10^6, then 300 near 1: the second stretch must not carry the
// rounding of the first.
Prices two_regimes(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  Prices p;
  double level = 1e6, other = 1e6;
  for (size_t i = 0; i < 600; ++i) {
    if (i == 300) level = other = 1.0;
    const double scale = i < 300 ? 1e3 : 1e-2;
    level += scale * d(rng);
    other = level + 0.3 * scale * d(rng);  // correlated with the close
    p.close.push_back(level);
    p.other.push_back(other);
    p.high.push_back(level + scale * std::fabs(d(rng)));
    p.low.push_back(level - scale * std::fabs(d(rng)));
  }
  p.derive();
  return p;
}

TEST(PriceHistory, TwoPriceLevelsKeepNoResidueOfTheFirst) {
  for (size_t n : {5u, 20u, 30u})
    for (const auto& c : window_cases(n)) {
      SCOPED_TRACE(c.name + " " + std::to_string(n));
      worst_error(c, two_regimes(7 + n), 300 + n, 1e-9);
    }
}

// 10^6 bars of a geometric walk from 0.03 up to 6 * 10^4 and back: a trend in
// the log price with mean-reverting noise of about 1% a bar.
Prices geometric_walk() {
  const size_t len = 1'000'000;
  std::mt19937_64 rng(3);
  std::normal_distribution<double> d(0.0, 1.0);
  Prices p;
  const double lo = std::log(0.025), hi = std::log(7e4);
  double noise = 0.0;
  for (size_t i = 0; i < len; ++i) {
    noise = 0.998 * noise + 0.01 * d(rng);
    const double t = double(i) / double(len);
    const double trend = lo + (hi - lo) * 0.5 * (1.0 - std::cos(2.0 * M_PI * t));
    const double c = std::exp(trend + noise);
    p.close.push_back(c);
    p.other.push_back(c * std::exp(0.003 * d(rng)));
    p.high.push_back(c * std::exp(0.004 * std::fabs(d(rng))));
    p.low.push_back(c * std::exp(-0.004 * std::fabs(d(rng))));
  }
  p.derive();
  return p;
}

TEST(PriceHistory, GeometricWalkOverSixOrdersOfMagnitude) {
  const Prices p = geometric_walk();
  double lo = INFINITY, hi = 0.0;
  for (double v : p.close) lo = std::min(lo, v), hi = std::max(hi, v);
  ASSERT_LE(lo, 0.03);
  ASSERT_GE(hi, 6e4);
  for (const auto& c : window_cases(20)) {
    SCOPED_TRACE(c.name);
    worst_error(c, p, 0, 1e-8);
  }
}

// ---- NaN bars ----

// The ultimate oscillator by its formula, window by window: NaN while any
// window holds a NaN pressure or range.
V ultosc_plain(const Prices& p, size_t p1, size_t p2, size_t p3) {
  const size_t len = p.close.size(), m = std::max({p1, p2, p3});
  V bp(len, NaN), tr(len, NaN), out(len, NaN);
  for (size_t i = 1; i < len; ++i) {
    const double pc = p.close[i - 1];
    bp[i] = p.close[i] - std::fmin(p.low[i], pc);
    tr[i] = std::fmax(std::fmax(p.high[i] - p.low[i], std::fabs(pc - p.high[i])), std::fabs(pc - p.low[i]));
  }
  const size_t per[3] = {p1, p2, p3};
  const double weight[3] = {4.0, 2.0, 1.0};
  for (size_t i = m; i < len; ++i) {
    LD acc = 0;
    bool nan = false;
    for (int k = 0; k < 3; ++k) {
      LD b = 0, t = 0;
      for (size_t j = i + 1 - per[k]; j <= i; ++j) {
        nan = nan || std::isnan(bp[j]) || std::isnan(tr[j]);
        b += bp[j];
        t += tr[j];
      }
      if (std::fabs(t) >= 1e-14) acc += weight[k] * (b / t);
    }
    if (!nan) out[i] = double(acc / 7 * 100);
  }
  return out;
}

Prices random_prices(size_t len, uint64_t seed) {
  const Bars b = random_bars(len, 0, seed);
  return {b[3], b[0], b[1], b[2]};
}

TEST(PriceHistory, UltoscRecoversOnceANaNHasLeftItsWindows) {
  const Prices clean = random_prices(160, 21);
  const size_t m = 28;
  // NaN at the start (a run), in the middle, and at every bar of the first
  // windows, in the close or in the high and low.
  std::vector<std::vector<size_t>> placements = {{0, 1, 2, 3, 4, 5}, {80}, {80, 81, 82}};
  for (size_t k = 0; k <= m + 1; ++k) placements.push_back({k});
  for (const auto& at : placements)
    for (bool in_close : {true, false}) {
      Prices p = clean;
      for (size_t k : at) {
        if (in_close) p.close[k] = NaN;
        else p.high[k] = p.low[k] = NaN;
      }
      const V got = ind::momentum::ultosc(p.high, p.low, p.close, 7, 14, 28);
      const V want = ultosc_plain(p, 7, 14, 28);
      SCOPED_TRACE("NaN at " + std::to_string(at[0]) + (in_close ? " close" : " high/low"));
      expect_same(got, want, 1e-12);
      // Every window clear of the NaN has a value again.
      EXPECT_FALSE(std::isnan(got.back()));
    }
}

TEST(PriceHistory, MamaSkipsLeadingNaNAndNeverFallsBackToTheFastLimit) {
  const V x = random_walk(200, 31);
  for (bool fama : {false, true}) {
    const V base = ind::cycle::mama_line(x, fama, 0.5, 0.05);
    // Leading NaN shift the values: the engine starts at the first price.
    for (size_t lead : {1u, 5u, 12u, 13u, 40u}) {
      const V got = ind::cycle::mama_line(with_leading_nan(x, lead), fama, 0.5, 0.05);
      expect_same(V(got.begin() + long(lead), got.end()), base);
      EXPECT_EQ(first_value(got), lead + 32);
    }
    // A NaN among the bars the engine has seen (each priming bar, and one in
    // the middle) gives NaN from there on, as ht_dcperiod does.
    for (size_t at : {1u, 3u, 6u, 11u, 12u, 20u, 100u}) {
      V y = x;
      y[at] = NaN;
      const V got = ind::cycle::mama_line(y, fama, 0.5, 0.05);
      for (size_t i = std::max<size_t>(at, 32); i < got.size(); ++i) ASSERT_TRUE(std::isnan(got[i])) << at << " " << i;
      const V period = ind::cycle::ht_dcperiod(y);
      EXPECT_TRUE(std::isnan(period.back()));
    }
  }
  // The state remembers the bars skipped, so a resume continues the batch.
  const V y = with_leading_nan(x, 7);
  const auto st = walk::final_state(ind::cycle::mama_walk(V(y.begin(), y.end() - 10), false, 0.5, 0.05));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->back(), 7.0);
  const auto r = walk::resume(ind::cycle::mama_walk(y, false, 0.5, 0.05), y.size() - 10, 0, *st);
  ASSERT_TRUE(r);
  const V all = ind::cycle::mama_line(y, false, 0.5, 0.05);
  expect_same(r->first, V(all.end() - 10, all.end()));
  // Rows handed from a later origin (a frame that dropped rows from its
  // front) continue the batch too, whichever parity the cut left.
  for (size_t origin : {3u, 7u, 40u, 41u, 44u, 45u}) {
    const V rest(y.begin() + static_cast<std::ptrdiff_t>(origin), y.end());
    const auto cut = walk::resume(ind::cycle::mama_walk(rest, false, 0.5, 0.05), rest.size() - 10, origin, *st);
    ASSERT_TRUE(cut) << origin;
    expect_same(cut->first, V(all.end() - 10, all.end()));
    EXPECT_EQ(cut->second, r->second) << origin;
  }
  // A damaged count declines.
  auto bad = *st;
  bad.back() = 0.5;
  EXPECT_FALSE(walk::resume(ind::cycle::mama_walk(y, false, 0.5, 0.05), y.size() - 10, 0, bad));
}

TEST(PriceHistory, SarSeedsFromTheFirstTwoBarsWithBothPrices) {
  const Prices clean = random_prices(120, 41);
  auto without = [](const V& v, const std::vector<size_t>& drop) {
    V out;
    for (size_t i = 0; i < v.size(); ++i)
      if (std::find(drop.begin(), drop.end(), i) == drop.end()) out.push_back(v[i]);
    return out;
  };
  // A NaN high or low (or both) at each bar up to the seed: the bars after
  // the seed equal the series without the NaN bars.
  std::vector<std::vector<size_t>> placements = {{0}, {1}, {0, 1}, {0, 1, 2, 3}, {1, 2}, {1, 2, 3, 4, 5}};
  for (const auto& at : placements)
    for (int which : {0, 1, 2}) {
      Prices p = clean;
      for (size_t k : at) {
        if (which != 1) p.high[k] = NaN;
        if (which != 0) p.low[k] = NaN;
      }
      const V got = ind::trend::sar(p.high, p.low, 0.02, 0.2);
      const V ref = ind::trend::sar(without(clean.high, at), without(clean.low, at), 0.02, 0.2);
      SCOPED_TRACE("NaN at " + std::to_string(at[0]) + " .. " + std::to_string(at.back()));
      ASSERT_EQ(got.size(), ref.size() + at.size());
      expect_same(V(got.begin() + long(at.size()), got.end()), ref);
      const auto st = walk::final_state(ind::trend::sar_walk(p.high, p.low, 0.02, 0.2));
      ASSERT_TRUE(st);
      EXPECT_FALSE(std::isnan((*st)[2]));  // the extreme point
    }
  // Too few bars with both prices: no value and no state.
  const V h = {NaN, 10.0, NaN}, l = {9.0, 8.0, 7.0};
  expect_same(ind::trend::sar(h, l, 0.02, 0.2), V(3, NaN));
  EXPECT_FALSE(walk::final_state(ind::trend::sar_walk(h, l, 0.02, 0.2)));
}

}  // namespace
}  // namespace tarvo::test
