// Trend lines whose first value stands where the data put it (the parabolic
// stops, the MACD lines and SuperTrend's ATR seed on their first present
// values), and ADXR and the DKX average, whose states end in their last n
// values: their forms come from one walk, so every split of the rows into a
// first read and a resume gives the batch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::trend {
namespace {

namespace walk = tarvo::kernels::walk;

using V = std::vector<double>;
using kernels::BatchState;
constexpr double N = std::numeric_limits<double>::quiet_NaN();

// Equal bits, or both NaN (a resumed NaN may carry another payload).
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
::testing::AssertionResult same_values(const V& got, const V& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "length " << got.size() << " vs " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!same(got[i], want[i])) return ::testing::AssertionFailure() << "row " << i << ": " << got[i] << " vs " << want[i];
  return ::testing::AssertionSuccess();
}

// A walk of prices with a bar every so often missing.
V prices(std::size_t len, double from, double drift, std::size_t seed) {
  V v(len);
  double p = from;
  for (std::size_t i = 0; i < len; ++i) {
    p += drift + std::sin(static_cast<double>(i * 7 + seed)) * 1.5;
    v[i] = p;
  }
  return v;
}
V with_nan(V v, std::initializer_list<std::size_t> at) {
  for (std::size_t i : at)
    if (i < v.size()) v[i] = N;
  return v;
}

// A line's forms over a prefix of n rows (or all rows for the resume).
struct Forms {
  std::function<V(std::size_t)> batch;
  std::function<std::optional<ResumeState>(std::size_t)> final_state;
  std::function<BatchState(std::size_t)> run;
  std::function<kernels::ResumeResult(std::size_t, const ResumeState&)> resume;
};

template <class T>
std::span<const T> head(const std::vector<T>& v, std::size_t n) {
  return std::span<const T>(v).first(std::min(n, v.size()));
}

Forms sar_forms(const V& h, const V& l, bool ext) {
  if (!ext)
    return {[&](std::size_t n) { return sar(head(h, n), head(l, n), 0.02, 0.2); },
            [&](std::size_t n) { return walk::final_state(sar_walk(head(h, n), head(l, n), 0.02, 0.2)); },
            [&](std::size_t n) { return sar_run(head(h, n), head(l, n), 0.02, 0.2); },
            [&](std::size_t s, const ResumeState& st) { return walk::resume(sar_walk(h, l, 0.02, 0.2), s, 0, st); }};
  return {[&](std::size_t n) { return sarext(head(h, n), head(l, n), -11.0, 0.01, 0.02, 0.03, 0.3, 0.01, 0.02, 0.2); },
          [&](std::size_t n) {
            return walk::final_state(
                sarext_walk(head(h, n), head(l, n), -11.0, 0.01, 0.02, 0.03, 0.3, 0.01, 0.02, 0.2));
          },
          [&](std::size_t n) { return sarext_run(head(h, n), head(l, n), -11.0, 0.01, 0.02, 0.03, 0.3, 0.01, 0.02, 0.2); },
          [&](std::size_t s, const ResumeState& st) {
            return walk::resume(sarext_walk(h, l, 0.0, 0.01, 0.02, 0.03, 0.3, 0.01, 0.02, 0.2), s, 0, st);
          }};
}

Forms macd_forms(const V& x, std::size_t signal, bool hist) {
  if (signal == 0)
    return {[&](std::size_t n) { return macd(head(x, n), 3, 5); },
            [&](std::size_t n) { return walk::final_state(MacdWalk{head(x, n), 3, 5}); },
            [&](std::size_t n) { return macd_line_run(head(x, n), 3, 5); },
            [&](std::size_t s, const ResumeState& st) { return walk::resume(MacdWalk{x, 3, 5}, s, 0, st); }};
  return {[&, signal, hist](std::size_t n) {
            return hist ? macd_histogram(head(x, n), 3, 5, signal) : macd_signal(head(x, n), 3, 5, signal);
          },
          [&, signal](std::size_t n) { return walk::final_state(MacdSignalWalk{head(x, n), 3, 5, signal}); },
          [&, signal, hist](std::size_t n) { return macd_signal_run(head(x, n), 3, 5, signal, hist); },
          [&, signal, hist](std::size_t s, const ResumeState& st) {
            if (hist) return walk::resume(MacdHistWalk{x, 3, 5, signal}, s, 0, st);
            return walk::resume(MacdSignalWalk{x, 3, 5, signal}, s, 0, st);
          }};
}

Forms adxr_forms(const V& h, const V& l, const V& c, std::size_t p) {
  return {[&, p](std::size_t n) { return adxr(head(h, n), head(l, n), head(c, n), p); },
          [&, p](std::size_t n) { return walk::final_state(adxr_walk(head(h, n), head(l, n), head(c, n), p)); },
          [&, p](std::size_t n) { return adxr_run(head(h, n), head(l, n), head(c, n), p); },
          [&, p](std::size_t s, const ResumeState& st) { return walk::resume(adxr_walk(h, l, c, p), s, 0, st); }};
}

Forms supertrend_forms(const V& h, const V& l, const V& c, std::size_t p, bool dir) {
  return {[&, p, dir](std::size_t n) { return supertrend(head(h, n), head(l, n), head(c, n), p, 2.0, dir); },
          [&, p](std::size_t n) {
            return walk::final_state(SupertrendWalk{head(h, n), head(l, n), head(c, n), p, 2.0});
          },
          [&, p, dir](std::size_t n) { return supertrend_line_run(head(h, n), head(l, n), head(c, n), p, 2.0, dir); },
          [&, p, dir](std::size_t s, const ResumeState& st) {
            if (dir) return walk::resume(SupertrendDirectionWalk{h, l, c, p, 2.0}, s, 0, st);
            return walk::resume(SupertrendWalk{h, l, c, p, 2.0}, s, 0, st);
          }};
}

Forms dkx_ma_forms(const V& o, const V& h, const V& l, const V& c, std::size_t p) {
  return {[&, p](std::size_t n) { return dkx_ma(head(o, n), head(h, n), head(l, n), head(c, n), p); },
          [&, p](std::size_t n) {
            return walk::final_state(dkx_ma_walk(head(o, n), head(h, n), head(l, n), head(c, n), p));
          },
          [&, p](std::size_t n) {
            auto r = dkx_sweep(head(o, n), head(h, n), head(l, n), head(c, n), p);
            return BatchState{std::move(r.ma), std::move(r.ma_state)};
          },
          [&, p](std::size_t s, const ResumeState& st) { return walk::resume(dkx_ma_walk(o, h, l, c, p), s, 0, st); }};
}

// Every prefix: its run is its batch with its final state; where it has a
// state, the resume over the rest gives the whole batch's rows and state;
// where it has none, it has no value either.
void expect_splits_agree(const Forms& f, std::size_t len, const std::string& what) {
  const V all = f.batch(len);
  const auto end = f.final_state(len);
  for (std::size_t k = 0; k <= len; ++k) {
    const std::string at = what + " split " + std::to_string(k);
    const V before = f.batch(k);
    const auto st = f.final_state(k);
    const auto run = f.run(k);
    EXPECT_TRUE(same_values(run.first, before)) << at;
    ASSERT_EQ(run.second.has_value(), st.has_value()) << at;
    if (st) {
      EXPECT_TRUE(same_values(*run.second, *st)) << at;
    }
    EXPECT_TRUE(same_values(before, V(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k)))) << at;
    if (!st) {
      for (double v : before) EXPECT_TRUE(std::isnan(v)) << at;
      continue;
    }
    const auto r = f.resume(k, *st);
    ASSERT_TRUE(r) << at;
    EXPECT_TRUE(same_values(r->first, V(all.begin() + static_cast<std::ptrdiff_t>(k), all.end()))) << at;
    ASSERT_TRUE(end) << at;
    EXPECT_TRUE(same_values(r->second, *end)) << at;
  }
}

TEST(TrendWalks, EverySplitOfTheRowsGivesTheBatch) {
  const std::size_t len = 70;
  const V h = prices(len, 50.0, 0.1, 1), c = prices(len, 49.0, 0.1, 1);
  V l = c;
  for (std::size_t i = 0; i < len; ++i) l[i] = std::min(h[i], c[i]) - 1.0;
  // Missing bars at the front and inside the seeds move the first step.
  const V h_gaps = with_nan(h, {0, 1, 4}), l_gaps = with_nan(l, {0, 2, 4, 20});
  const V x_gaps = with_nan(c, {0, 3, 5});
  // A NaN after both averages are seeded leaves the MACD line NaN for good:
  // the signal never seeds and its state is NaN from there on.
  const V x_poisoned = with_nan(c, {1, 7});
  struct Case {
    std::string what;
    Forms forms;
  };
  const Case cases[] = {
      {"sar", sar_forms(h, l, false)},
      {"sar with gaps", sar_forms(h_gaps, l_gaps, false)},
      {"sarext", sar_forms(h, l, true)},
      {"sarext with gaps", sar_forms(h_gaps, l_gaps, true)},
      {"macd", macd_forms(c, 0, false)},
      {"macd with gaps", macd_forms(x_gaps, 0, false)},
      {"macd signal with gaps", macd_forms(x_gaps, 4, false)},
      {"macd histogram with gaps", macd_forms(x_gaps, 4, true)},
      {"macd signal poisoned", macd_forms(x_poisoned, 4, false)},
      {"macd histogram poisoned", macd_forms(x_poisoned, 4, true)},
      {"macd signal period 1", macd_forms(x_gaps, 1, false)},
      {"supertrend", supertrend_forms(h, l, c, 3, false)},
      {"supertrend direction with gaps", supertrend_forms(h_gaps, l_gaps, c, 3, true)},
      {"supertrend with gaps", supertrend_forms(h_gaps, l_gaps, c, 4, false)},
      {"dkx.ma 1", dkx_ma_forms(c, h, l, c, 1)},
      {"dkx.ma 3", dkx_ma_forms(c, h, l, c, 3)},
      {"dkx.ma 7 with gaps", dkx_ma_forms(x_gaps, h_gaps, l_gaps, c, 7)},
      {"adxr 1", adxr_forms(h, l, c, 1)},
      {"adxr 3", adxr_forms(h, l, c, 3)},
      {"adxr 5 with gaps", adxr_forms(h_gaps, l_gaps, c, 5)},
  };
  for (const Case& k : cases) expect_splits_agree(k.forms, len, k.what);
}

TEST(TrendWalks, FirstValueFollowsTheMissingRows) {
  // The stop seeds on the first two bars with both prices: rows 3 and 5.
  const V h{N, 10, 11, 12, N, 13, 14}, l{9, N, N, 11, 12, 12, 13};
  const V s = sar(h, l, 0.02, 0.2);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(s[i])) << i;
  EXPECT_FALSE(std::isnan(s[5]));
  // MACD(2, 3) seeds where the third present value is: row 4.
  const V x{N, 1, N, 2, 3, 4};
  const V m = macd(x, 2, 3);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(m[i])) << i;
  EXPECT_EQ(m[4], (2.0 + 3.0) / 2.0 - (1.0 + 2.0 + 3.0) / 3.0);
}

TEST(TrendWalks, HistogramBeforeTheSignalIsTheLineLessNaN) {
  // An infinite value makes both averages infinite and the line NaN (of
  // the sign the subtraction gives) before the signal seeds; the next row
  // leaves them NaN for good.
  V x(14);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 10.0 + static_cast<double>(i % 5);
  x[5] = std::numeric_limits<double>::infinity();
  const V line = macd(x, 2, 3);
  const V hist = macd_histogram(x, 2, 3, 4), run = macd_signal_run(x, 2, 3, 4, true).first;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = line[i] - N;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(hist[i]), std::bit_cast<std::uint64_t>(want)) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(run[i]), std::bit_cast<std::uint64_t>(want)) << i;
  }
}

TEST(TrendWalks, ShortOrHugeStatesDecline) {
  const std::size_t len = 30;
  const V h = prices(len, 50.0, 0.1, 2), c = prices(len, 49.0, 0.1, 2);
  V l = c;
  for (std::size_t i = 0; i < len; ++i) l[i] = std::min(h[i], c[i]) - 1.0;
  const auto st = walk::final_state(adxr_walk(head(h, 20), head(l, 20), head(c, 20), 4));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size(), 3u + 4u);
  EXPECT_TRUE(walk::resume(adxr_walk(h, l, c, 4), 20, 0, *st));
  EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, 4), 20, 0, ResumeState(st->begin(), st->end() - 1)));
  EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, 4), 0, 0, *st));
  // A period whose last values no state could hold: declined before any
  // room is taken for them.
  for (std::size_t n : {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() - 2,
                        std::numeric_limits<std::size_t>::max() / 3 + 1})
    EXPECT_FALSE(walk::resume(adxr_walk(h, l, c, n), 20, 0, *st)) << n;
  // The stops need bars 0 and 1 before a resume.
  const auto s = walk::final_state(sar_walk(head(h, 10), head(l, 10), 0.02, 0.2));
  ASSERT_TRUE(s);
  EXPECT_FALSE(walk::resume(sar_walk(h, l, 0.02, 0.2), 1, 0, *s));
  EXPECT_TRUE(walk::resume(sar_walk(h, l, 0.02, 0.2), 2, 0, *s));
  EXPECT_FALSE(walk::resume(sar_walk(h, l, 0.02, 0.2), 10, 0, ResumeState(s->begin(), s->end() - 1)));
}

// A walk whose first step it finds among its rows, counting the asks.
struct Seeker {
  std::size_t len, at;
  int* asks;
  double v = 0.0;

  std::size_t rows() const { return len; }
  std::size_t first() const {
    ++*asks;
    return at;
  }
  static constexpr bool kSeeks = true;
  std::size_t earliest() const { return 2; }
  std::size_t reach() const { return 0; }
  auto fields() { return kernels::walk::fields(kernels::walk::real(v)); }
  void fresh(std::size_t b) { v = 100.0 + static_cast<double>(b); }
  void slide(std::size_t) { v += 1.0; }
  double value() const { return v; }
};

TEST(TrendWalks, AResumeOnlySlidesAndNeverSeeksTheSeed) {
  int asks = 0;
  // The rows handed to a resume may not reach back to the seed.
  const auto r = kernels::walk::resume(Seeker{9, 7, &asks}, 3, 0, ResumeState{5.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (V{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(r->second, (ResumeState{11.0}));
  EXPECT_EQ(asks, 0);
  // Below the earliest start, by position.
  EXPECT_FALSE(kernels::walk::resume(Seeker{9, 7, &asks}, 1, 0, ResumeState{5.0}));
  EXPECT_TRUE(kernels::walk::resume(Seeker{9, 7, &asks}, 1, 1, ResumeState{5.0}));
  EXPECT_EQ(asks, 0);
  // The batch asks for its seed.
  EXPECT_TRUE(same_values(kernels::walk::batch(Seeker{9, 7, &asks}), V{N, N, N, N, N, N, N, 107, 108}));
  EXPECT_GT(asks, 0);
}

}  // namespace
}  // namespace tarvo::indicators::trend
