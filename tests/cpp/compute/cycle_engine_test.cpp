// The Hilbert engine and every indicator over it against a plain rewrite of
// the formulas: whole arrays indexed by bar (x[i - 2], x[i - 4], x[i - 6]
// instead of rings split by parity, a direct Fourier sum instead of the phase
// ring), on integer prices so the 4-3-2-1 smoothing sums are exact.
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "compute/indicators/cycle/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::cycle {
namespace {

namespace walk = tarvo::kernels::walk;

using test::expect_same;
using test::V;
constexpr double N = NAN;
constexpr double Inf = std::numeric_limits<double>::infinity();

// Integer prices: a 17-bar cycle over a slow drift with a 7-bar ripple.
V fixture(size_t len) {
  V p(len);
  for (size_t i = 0; i < len; ++i)
    p[i] = 100.0 + std::round(8.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 17.0)) +
           static_cast<double>(i % 7) + static_cast<double>(i / 5);
  return p;
}

struct Reference {
  V sp, d, i1, q1, period, smooth, phase, raw, line, mode, mama, fama;
};

Reference reference(const V& p, double fast = 0.5, double slow = 0.05) {
  const size_t len = p.size();
  Reference r;
  for (V* v : {&r.sp, &r.d, &r.i1, &r.q1, &r.period, &r.smooth, &r.phase, &r.raw, &r.line, &r.mode, &r.mama, &r.fama})
    v->assign(len, 0.0);
  V ji(len, 0.0), jq(len, 0.0), i2(len, 0.0), q2(len, 0.0), re(len, 0.0), im(len, 0.0);
  auto at = [](const V& x, size_t i, size_t back) { return i >= 12 + back ? x[i - back] : 0.0; };
  int days = 0;
  for (size_t i = 12; i < len; ++i) {
    r.sp[i] = (4.0 * p[i] + 3.0 * p[i - 1] + 2.0 * p[i - 2] + p[i - 3]) * 0.1;
    const double prev_period = at(r.period, i, 1);
    const double a = std::fma(0.075, prev_period, 0.54);
    auto hilbert = [&](const V& x) {
      return a * (((0.0962 * x[i] - 0.0962 * at(x, i, 6)) - 0.5769 * at(x, i, 4)) + 0.5769 * at(x, i, 2));
    };
    r.d[i] = hilbert(r.sp);
    r.q1[i] = hilbert(r.d);
    r.i1[i] = at(r.d, i, 3);
    ji[i] = hilbert(r.i1);
    jq[i] = hilbert(r.q1);
    i2[i] = 0.2 * (r.i1[i] - jq[i]) + 0.8 * at(i2, i, 1);
    q2[i] = 0.2 * (r.q1[i] + ji[i]) + 0.8 * at(q2, i, 1);
    re[i] = 0.2 * (i2[i] * at(i2, i, 1) + q2[i] * at(q2, i, 1)) + 0.8 * at(re, i, 1);
    im[i] = 0.2 * (i2[i] * at(q2, i, 1) - q2[i] * at(i2, i, 1)) + 0.8 * at(im, i, 1);
    double c = (re[i] != 0.0 && im[i] != 0.0) ? 360.0 / (std::atan(im[i] / re[i]) * 57.29577951308232) : prev_period;
    c = std::min(c, 1.5 * prev_period);
    c = std::max(c, 0.67 * prev_period);
    c = std::clamp(c, 6.0, 50.0);
    r.period[i] = 0.8 * prev_period + 0.2 * c;
    r.smooth[i] = 0.33 * r.period[i] + 0.67 * at(r.smooth, i, 1);

    // Phase: Fourier sum over the last n smoothed prices (zero before bar 12).
    const auto n = static_cast<size_t>(std::floor(r.smooth[i] + 0.5));
    double real = 0.0, imag = 0.0;
    for (size_t k = 0; k < n; ++k) {
      const double angle = static_cast<double>(k) * (6.283185307179586 / static_cast<double>(n));
      const double v = i >= 12 + k ? r.sp[i - k] : 0.0;
      real += std::sin(angle) * v;
      imag += std::cos(angle) * v;
    }
    const double before = at(r.phase, i, 1);
    double ph;
    if (imag != 0.0) {
      ph = 360.0 / r.smooth[i] + (std::atan(real / imag) * 57.29577951308232 + 90.0);
      if (imag < 0.0) ph += 180.0;
    } else {
      ph = 360.0 / r.smooth[i] + ((real == 0.0 ? 0.0 : real < 0.0 ? -90.0 : 90.0) + before + 90.0);
    }
    if (ph > 315.0) ph -= 360.0;
    r.phase[i] = ph;

    // Raw trend and trend line.
    double sum = 0.0;
    for (size_t k = 0; k < n && k <= i; ++k) sum += p[i - k];
    r.raw[i] = n == 0 ? NAN : sum / static_cast<double>(n);
    auto raw = [&](size_t back) { return i >= 12 + back ? r.raw[i - back] : 0.0; };
    r.line[i] = (raw(3) + (2.0 * raw(2) + (3.0 * raw(1) + 4.0 * raw(0)))) / 10.0;

    // Trend mode.
    const double rad = 0.017453292519943295;
    const double s = std::sin(ph * rad), l = std::sin((ph + 45.0) * rad);
    const double s0 = std::sin(before * rad), l0 = std::sin((before + 45.0) * rad);
    bool trend = true;
    if ((s > l && s0 <= l0) || (s < l && s0 >= l0)) {
      trend = false;
      days = 1;
    } else {
      ++days;
    }
    if (0.5 * r.smooth[i] > days) trend = false;
    const double dphase = ph - before;
    if (241.20000000000002 / r.smooth[i] < dphase && dphase < 540.0 / r.smooth[i]) trend = false;
    if (r.line[i] != 0.0 && std::fabs((r.sp[i] - r.line[i]) / r.line[i]) >= 0.015) trend = true;
    r.mode[i] = trend ? 1.0 : 0.0;

    // MAMA.
    const double mp = r.i1[i] != 0.0 ? std::atan(r.q1[i] / r.i1[i]) * 57.29577951308232 : 0.0;
    const double mp0 = i > 12 ? (r.i1[i - 1] != 0.0 ? std::atan(r.q1[i - 1] / r.i1[i - 1]) * 57.29577951308232 : 0.0)
                              : 0.0;
    const double delta = std::max(mp0 - mp, 1.0);
    const double alpha = delta > 1.0 ? std::max(fast / delta, slow) : fast;
    r.mama[i] = p[i] * alpha + at(r.mama, i, 1) * (1.0 - alpha);
    r.fama[i] = at(r.fama, i, 1) * (1.0 - 0.5 * alpha) + (0.5 * alpha) * r.mama[i];
  }
  return r;
}

// The reference column from bar `first` on, NaN before.
V from(const V& v, size_t first) {
  V out(v.size(), N);
  for (size_t i = first; i < v.size(); ++i) out[i] = v[i];
  return out;
}

TEST(HilbertEngine, RowsMatchThePlainFormulas) {
  const V p = fixture(160);
  const Reference r = reference(p);
  const auto rows = ht_core(p);
  ASSERT_EQ(rows.size(), p.size());
  V sp(p.size()), smooth(p.size()), i1(p.size()), q1(p.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    sp[i] = rows[i].smooth_price;
    smooth[i] = rows[i].smooth_period;
    i1[i] = rows[i].i1;
    q1[i] = rows[i].q1;
  }
  expect_same(sp, r.sp);
  expect_same(smooth, r.smooth);
  expect_same(i1, r.i1);
  expect_same(q1, r.q1);
  // The fixture is long enough for the discriminator to leave its floor.
  EXPECT_GT(r.smooth.back(), 10.0);
}

TEST(HilbertEngine, FirstStepAndShortSeries) {
  const V p = fixture(13);
  const auto rows = ht_core(p);
  // Re is still 0 at bar 12: the candidate is the period 0, raised to 6.
  EXPECT_EQ(rows[12].smooth_period, 0.33 * (0.2 * 6.0));
  EXPECT_EQ(0.2 * 6.0, 1.2000000000000002);
  const auto state = walk::final_state(period_walk(p));
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)[44], 1.2000000000000002);
  EXPECT_EQ((*state)[3], 1.0);  // bar 12 is even: the ring index moved on
  // Layout after one even bar: the detrender's even ring slot 0 and even
  // input hold the smoothed price, its odd fields are untouched, and D went
  // to "D of the last even bar".
  const auto& s = *state;
  const double sp = rows[12].smooth_price;
  EXPECT_EQ(s[4 + 3], 0.0962 * sp);
  EXPECT_EQ(s[4 + 9], sp);
  for (size_t k : {0u, 1u, 2u, 6u, 8u}) EXPECT_EQ(s[4 + k], 0.0) << k;
  EXPECT_NE(s[52], 0.0);
  EXPECT_EQ(s[53], 0.0);
  EXPECT_EQ(s[14 + 9], s[52]);  // the Q1 filter's even input is that D

  const V twelve = fixture(12);
  for (const auto& row : ht_core(twelve))
    EXPECT_TRUE(row.smooth_period == 0 && row.smooth_price == 0 && row.i1 == 0 && row.q1 == 0);
  EXPECT_EQ(ht_core(twelve).size(), 12u);
  EXPECT_FALSE(walk::final_state(period_walk(twelve)));
  EXPECT_TRUE(ht_core(V{}).empty());
}

TEST(HilbertEngine, ConstantSeriesDetrendsToZero) {
  const V p(40, 7.25);
  HtCoreState e;
  e.prime(p.data());
  for (size_t i = 12; i < p.size(); ++i) {
    e.step(p.data(), i);
    const double d = i % 2 ? e.d_odd : e.d_even;
    if (i >= 18) {
      EXPECT_EQ(d, 0.0) << i;
    } else {
      EXPECT_NE(d, 0.0) << i;
    }
  }
}

TEST(HilbertEngine, SerialisedEngineContinuesBitForBit) {
  const V p = fixture(90);
  const auto whole = ht_core(p);
  for (size_t k : {13u, 14u, 21u, 50u, 89u}) {
    HtCoreState e;
    e.prime(p.data());
    for (size_t i = 12; i < k; ++i) e.step(p.data(), i);
    const auto saved = e.serialize();
    ASSERT_EQ(saved.size(), kCoreFloats);
    auto back = ht_core_resume_setup(saved, k);
    ASSERT_TRUE(back) << k;
    EXPECT_EQ(back->serialize(), saved);
    for (size_t i = k; i < p.size(); ++i) {
      const auto row = back->step(p.data(), i);
      ASSERT_EQ(std::bit_cast<uint64_t>(row.smooth_period), std::bit_cast<uint64_t>(whole[i].smooth_period)) << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(row.i1), std::bit_cast<uint64_t>(whole[i].i1)) << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(row.q1), std::bit_cast<uint64_t>(whole[i].q1)) << i;
    }
  }
  // Setup declines early starts, short states and ring indexes that are not 0, 1 or 2.
  const auto s = *walk::final_state(period_walk(p));
  EXPECT_FALSE(ht_core_resume_setup(s, 12));
  EXPECT_FALSE(ht_core_resume_setup(V(s.begin(), s.end() - 1), 40));
  for (double bad : {N, -1.0, -0.5, 3.0, 1e300, Inf}) {
    auto b = s;
    b[3] = bad;
    EXPECT_FALSE(ht_core_resume_setup(b, 40)) << bad;
  }
}

TEST(HilbertEngine, TwiddleTableAndPhaseTracker) {
  const auto& t = DFT_TWIDDLE();
  for (const auto& pair : t[0]) EXPECT_TRUE(pair.first == 0.0 && pair.second == 0.0);
  EXPECT_EQ(t[4][1].first, std::sin(1.0 * (6.283185307179586 / 4.0)));
  EXPECT_EQ(t[50][49].second, std::cos(49.0 * (6.283185307179586 / 50.0)));
  EXPECT_EQ(t[7][7].first, 0.0);
  EXPECT_EQ(&t, &DFT_TWIDDLE());

  // A smooth period below 0.5 reads no ring values: previous + 90 + 360/s, reduced once.
  DcPhase dc;
  dc.previous = 10.0;
  EXPECT_EQ(dc.push(123.0, 0.4), 360.0 / 0.4 + (10.0 + 90.0) - 360.0);
  EXPECT_EQ(dc.index, 1u);
  EXPECT_EQ(dc.ring[0], 123.0);
  DcPhase low;
  EXPECT_EQ(low.push(5.0, 4.0), 360.0 / 4.0 + (0.0 + 90.0));  // 180: not reduced

  // Counts from smooth periods: NaN and negatives give 0, never beyond the table.
  const std::pair<double, size_t> counts[] = {{N, 0}, {-3.0, 0}, {0.49, 0}, {0.5, 1}, {49.6, 50}, {50.0, 50},
                                              {1e300, 50}, {Inf, 50}, {-Inf, 0}};
  for (auto [s, n] : counts) EXPECT_EQ(period_count(s), n) << s;
}

TEST(HilbertCycle, IndicatorsMatchThePlainFormulas) {
  const V p = fixture(160);
  const Reference r = reference(p);
  expect_same(ht_dcperiod(p), from(r.smooth, 32));
  expect_same(ht_phasor_line(p, false), from(r.i1, 32));
  expect_same(ht_phasor_line(p, true), from(r.q1, 32));
  expect_same(ht_dcphase(p), from(r.phase, 63));
  const V sine = ht_sine_line(p, false), lead = ht_sine_line(p, true);
  V want_sine(p.size(), N), want_lead(p.size(), N);
  for (size_t i = 63; i < p.size(); ++i) {
    want_sine[i] = std::sin(r.phase[i] * 0.017453292519943295);
    want_lead[i] = std::sin((r.phase[i] + 45.0) * 0.017453292519943295);
  }
  expect_same(sine, want_sine);
  expect_same(lead, want_lead);
  expect_same(ht_trendline(p), from(r.line, 63));
  expect_same(ht_trendmode(p), from(r.mode, 63));
  // Both modes occur on the fixture, and the 1.5 percent rule forces a trend.
  const V mode = ht_trendmode(p);
  EXPECT_NE(std::count(mode.begin(), mode.end(), 1.0), 0);
  EXPECT_NE(std::count(mode.begin(), mode.end(), 0.0), 0);
  const auto rows = ht_core(p);
  const V line = ht_trendline(p);
  for (size_t i = 63; i < p.size(); ++i)
    if (std::fabs((rows[i].smooth_price - line[i]) / line[i]) >= 0.015) {
      EXPECT_EQ(mode[i], 1.0) << i;
    }
}

TEST(HilbertMama, MatchesThePlainFormulas) {
  const V p = fixture(160);
  for (auto [fast, slow] : {std::pair{0.5, 0.05}, {0.3, 0.1}, {0.05, 0.5}}) {
    const Reference r = reference(p, fast, slow);
    expect_same(mama_line(p, false, fast, slow), from(r.mama, 32));
    expect_same(mama_line(p, true, fast, slow), from(r.fama, 32));
    const auto st = walk::final_state(mama_walk(p, false, fast, slow));
    ASSERT_TRUE(st);
    ASSERT_EQ(st->size(), 58u);  // and the count of leading NaN bars skipped
    EXPECT_EQ((*st)[54], r.mama.back());
    EXPECT_EQ((*st)[55], r.fama.back());
  }
}

TEST(HilbertKernels, FirstOutputBars) {
  struct Case {
    const char* name;
    std::function<V(const V&)> run;
    size_t first;
  };
  const Case cases[] = {
      {"dcperiod", [](const V& p) { return ht_dcperiod(p); }, 32},
      {"phasor", [](const V& p) { return ht_phasor_line(p, false); }, 32},
      {"quadrature", [](const V& p) { return ht_phasor_line(p, true); }, 32},
      {"dcphase", [](const V& p) { return ht_dcphase(p); }, 63},
      {"sine", [](const V& p) { return ht_sine_line(p, false); }, 63},
      {"leadsine", [](const V& p) { return ht_sine_line(p, true); }, 63},
      {"trendline", [](const V& p) { return ht_trendline(p); }, 63},
      {"trendmode", [](const V& p) { return ht_trendmode(p); }, 63},
      {"mama", [](const V& p) { return mama_line(p, false, 0.5, 0.05); }, 32},
      {"fama", [](const V& p) { return mama_line(p, true, 0.5, 0.05); }, 32},
  };
  for (const auto& c : cases)
    for (size_t len : {size_t{0}, size_t{5}, size_t{12}, size_t{13}, c.first, c.first + 1, c.first + 2}) {
      const V out = c.run(fixture(len));
      ASSERT_EQ(out.size(), len) << c.name;
      for (size_t i = 0; i < len; ++i) EXPECT_EQ(std::isnan(out[i]), i < c.first) << c.name << " len " << len << " bar " << i;
    }
  // Final states exist from 13 bars.
  for (size_t len : {12u, 13u}) {
    const V p = fixture(len);
    for (const auto& st : {walk::final_state(period_walk(p)), walk::final_state(phase_walk(p)),
                           walk::final_state(trendline_walk(p)), walk::final_state(trendmode_walk(p)),
                           walk::final_state(mama_walk(p, false, 0.5, 0.05))})
      EXPECT_EQ(st.has_value(), len == 13);
  }
  const V p = fixture(13);
  EXPECT_EQ(walk::final_state(phase_walk(p))->size(), 106u);
  EXPECT_EQ(walk::final_state(trendline_walk(p))->size(), 107u);
  EXPECT_EQ(walk::final_state(trendmode_walk(p))->size(), 161u);
}

TEST(HilbertKernels, NanInputGivesNanOutputs) {
  // The engine keeps a NaN in its sums, so every output after it is NaN,
  // the trend mode included (not a trend of 1 over missing prices); I1 is D
  // of three bars before, so the in-phase line follows three bars later.
  V p = fixture(120);
  p[70] = N;
  const V outs[] = {ht_dcperiod(p), ht_phasor_line(p, false), ht_dcphase(p), ht_sine_line(p, false), ht_trendline(p),
                    ht_trendmode(p), mama_line(p, false, 0.5, 0.05)};
  for (const V& out : outs) {
    EXPECT_FALSE(std::isnan(out[69]));
    for (size_t i = 73; i < out.size(); ++i) ASSERT_TRUE(std::isnan(out[i])) << i;
  }
}

}  // namespace
}  // namespace tarvo::indicators::cycle
