#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <numeric>

#include <gtest/gtest.h>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

using kernels::ResumeState;
using momentum::kst;
using momentum::psy;
using momentum::tsi;
using oscillators::crsi;
using oscillators::dpo;
using volatility::chop;
using volatility::mass_index;
using volatility::MassWalk;
using volume::cmf;
using volume::efi;
using volume::efi_raw;
using volume::emv;
using volume::pvt;
using volume::volume_index;

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;
enum { O, H, L, C, Vol };

bool all_nan(const V& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// The textbook EMA over NaN-free input starting at `from`: seeded with the
// mean of the first n values, then e + a (x - e).
V plain_ema(const V& x, size_t n, size_t from) {
  V out(x.size(), N);
  if (from + n > x.size()) return out;
  double e = 0;
  for (size_t i = from; i < from + n; ++i) e += x[i];
  out[from + n - 1] = e /= n;
  const double a = 2.0 / (n + 1);
  for (size_t i = from + n; i < x.size(); ++i) out[i] = e = e + a * (x[i] - e);
  return out;
}

V window_sum(const V& x, size_t n, size_t i) {
  return {std::accumulate(x.begin() + (i + 1 - n), x.begin() + i + 1, 0.0)};
}

TEST(Composites, ForceIndexAndTsiMatchTheTextbook) {
  const Bars b = test::random_bars(300, 0, 17);
  V raw(300, N), m(300, N), am(300, N);
  for (size_t i = 1; i < 300; ++i) {
    raw[i] = (b[C][i] - b[C][i - 1]) * b[Vol][i];
    m[i] = b[C][i] - b[C][i - 1];
    am[i] = std::fabs(m[i]);
  }
  expect_same(efi_raw(b[C], b[Vol]), raw);
  expect_same(efi(b[C], b[Vol], 13), plain_ema(raw, 13, 1), 1e-9);
  EXPECT_EQ(test::first_value(efi(b[C], b[Vol], 13)), 13u);
  for (auto [r, s] : {std::pair{25u, 13u}, {3u, 5u}}) {
    const V m2 = plain_ema(plain_ema(m, r, 1), s, r), a2 = plain_ema(plain_ema(am, r, 1), s, r);
    V want(300);
    for (size_t i = 0; i < 300; ++i) want[i] = 100 * m2[i] / a2[i];
    const V got = tsi(b[C], r, s);
    expect_same(got, want, 1e-9);
    EXPECT_EQ(test::first_value(got), r + s - 1);
  }
  EXPECT_FALSE(kernels::walk::final_state(momentum::tsi_walk(V(37, 1.0), 25, 13)));  // first value would be at bar 37
  EXPECT_TRUE(kernels::walk::final_state(momentum::tsi_walk(b[C], 25, 13)));
}

TEST(Composites, MassIndexMatchesTheTextbook) {
  const Bars b = test::random_bars(200, 0, 19);
  V range(200);
  for (size_t i = 0; i < 200; ++i) range[i] = b[H][i] - b[L][i];
  const V e1 = plain_ema(range, 9, 0), e2 = plain_ema(e1, 9, 8);
  V q(200);
  for (size_t i = 0; i < 200; ++i) q[i] = e1[i] / e2[i];
  for (size_t n : {25u, 1u, 5u}) {
    V want(200, N);
    for (size_t i = n + 15; i < 200; ++i) want[i] = window_sum(q, n, i)[0];
    const V got = mass_index(b[H], b[L], n);
    expect_same(got, want, 1e-9);
    EXPECT_EQ(test::first_value(got), n + 15);
  }
  // The final state needs n + 16 bars.
  const V h(b[H].begin(), b[H].begin() + 41), l(b[L].begin(), b[L].begin() + 41);
  const V h40(h.begin(), h.end() - 1), l40(l.begin(), l.end() - 1);
  EXPECT_FALSE(kernels::walk::final_state(MassWalk{h40, l40, 25}));
  const auto st = kernels::walk::final_state(MassWalk{h, l, 25});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size(), 29u);
  EXPECT_FALSE(kernels::walk::final_state(MassWalk{h, l, 0}));
  // A state that is short of its n ratios declines.
  EXPECT_FALSE(kernels::walk::resume(MassWalk{b[H], b[L], 26}, 41, 0, *st));
}

// The mass index's first step stands n - 1 rows after its first ratio, a
// row found among the rows (NaN ranges delay both averages' seeds; one after
// them makes every later ratio NaN, which a loaded state must count from its
// ratios; a flat stretch decays both averages). From any prefix's state the
// resume gives the
// batch's bits and the state of the whole; the run's state, taken from the
// sums' end or from the walk, is the walk's.
TEST(Composites, MassIndexResumesFromAnyPrefix) {
  struct Case {
    const char* what;
    std::size_t nan_from, nan_to;  // ranges made NaN over [from, to)
    bool flat_tail;                // rows from 60 on with high = low = 0
    std::size_t n, at;             // the period and the first value's row
  };
  // The first ratio stands at row 16 on clean rows: 9 ranges seed E1, 9 of
  // E1 seed E2; each NaN range before them delays it a row.
  const Case cases[] = {
      {"clean", 0, 0, false, 5, 20},
      {"nan before the seeds", 3, 6, false, 5, 23},
      {"nan after the seeds", 40, 41, false, 4, 19},
      {"flat tail", 0, 0, true, 3, 18},
      {"period 1", 2, 4, false, 1, 18},
      {"too short", 0, 0, false, 80, 95},
  };
  const Bars b = test::random_bars(90, 0, 23);
  for (const Case& k : cases) {
    V h = b[H], l = b[L];
    for (std::size_t i = k.nan_from; i < k.nan_to; ++i) h[i] = N;
    if (k.flat_tail)
      for (std::size_t i = 60; i < h.size(); ++i) h[i] = l[i] = 0.0;
    const std::string where = k.what;
    const V want = mass_index(h, l, k.n);
    const std::size_t at = k.at;
    EXPECT_EQ(test::first_value(want), at < h.size() ? at : h.size()) << where;
    const auto end = kernels::walk::final_state(MassWalk{h, l, k.n});
    const auto run = volatility::mass_index_run(h, l, k.n);
    expect_same(run.first, want);
    ASSERT_EQ(end.has_value(), run.second.has_value()) << where;
    if (end) {
      ASSERT_EQ(end->size(), 4 + k.n) << where;
      for (std::size_t j = 0; j < end->size(); ++j)
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*run.second)[j]), std::bit_cast<std::uint64_t>((*end)[j]))
            << where << " slot " << j;
    }
    for (std::size_t cut = 0; cut <= h.size(); ++cut) {
      const V hc(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(cut));
      const V lc(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(cut));
      const auto head = kernels::walk::final_state(MassWalk{hc, lc, k.n});
      EXPECT_EQ(head.has_value(), cut > at) << where << " cut " << cut;
      if (!head) continue;
      const auto r = kernels::walk::resume(MassWalk{h, l, k.n}, cut, 0, *head);
      ASSERT_TRUE(r) << where << " cut " << cut;
      expect_same(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(cut), want.end()));
      ASSERT_EQ(r->second.size(), end->size()) << where;
      for (std::size_t j = 0; j < end->size(); ++j)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r->second[j]), std::bit_cast<std::uint64_t>((*end)[j]))
            << where << " cut " << cut << " slot " << j;
    }
  }
  // A step count that is not one of 0 .. n - 1 is no state of the walk.
  const auto st = kernels::walk::final_state(MassWalk{b[H], b[L], 3});
  ASSERT_TRUE(st);
  for (double bad : {3.0, -1.0, 0.5, N}) {
    ResumeState s = *st;
    s[3] = bad;
    EXPECT_FALSE(kernels::walk::resume(MassWalk{b[H], b[L], 3}, 50, 0, s)) << bad;
  }
}

TEST(Composites, VolumeIndexAndPvt) {
  // Negative index: bars 2 and 4 see falling volume; bar 3's rise does not
  // count, and a NaN volume (bar 5) carries the index.
  const V c{10, 11, 12, 9, 10, 20}, v{100, 200, 150, 300, 100, N};
  const double nvi2 = 1000 * ((12.0 - 11) / 11 + 1), nvi4 = nvi2 * ((10.0 - 9) / 9 + 1);
  expect_same(volume_index(c, v, true), V{1000, 1000, nvi2, nvi2, nvi4, nvi4});
  const double pvi1 = 1000 * ((11.0 - 10) / 10 + 1), pvi3 = pvi1 * ((9.0 - 12) / 12 + 1);
  expect_same(volume_index(c, v, false), V{1000, pvi1, pvi1, pvi3, pvi3, pvi3});
  // A NaN close that enters the multiplier poisons the rest.
  expect_same(volume_index(V{10, N, 12, 13}, V{5, 4, 3, 6}, true), V{1000, N, N, N});
  // Constant volume: 1000 throughout.
  for (double x : volume_index(V{1, 2, 3, 4}, V{7, 7, 7, 7}, false)) EXPECT_EQ(x, 1000);
  EXPECT_FALSE(kernels::walk::final_state(volume::VolumeIndexWalk{V{}, V{}, true}));
  const auto st = kernels::walk::final_state(volume::VolumeIndexWalk{c, v, true});
  expect_same(*st, V{nvi4, 20, N});
  // pvt: 0 at bar 0, then v (c - pc) / pc added.
  expect_same(pvt(V{10, 11, 11, 9.9}, V{5, 7, 9, 3}), V{0, 0.7, 0.7, 0.7 + 3 * (-1.1 / 11)}, 1e-12);
  EXPECT_FALSE(kernels::walk::final_state(volume::PvtWalk{V{}, V{}}));
}

TEST(Composites, ChaikinMoneyFlowFlatBar) {
  // n 3 over money flow v (2c - h - l) / (h - l); bar 4 is flat (0/0), so
  // the windows ending at 4, 5 and 6 are NaN and bar 7's window recovers.
  const V h{11, 12, 11, 13, 10, 12, 13, 14, 12}, l{9, 10, 8, 10, 10, 9, 11, 11, 10},
      c{10.5, 11, 9, 12.5, 10, 11, 12, 13.5, 11}, v{100, 120, 90, 200, 50, 80, 110, 130, 70};
  V mfv(9);
  for (size_t i = 0; i < 9; ++i) mfv[i] = v[i] * (((c[i] - l[i]) - (h[i] - c[i])) / (h[i] - l[i]));
  const V got = cmf(h, l, c, v, 3);
  for (size_t i : {0u, 1u, 4u, 5u, 6u}) EXPECT_TRUE(std::isnan(got[i])) << i;
  for (size_t i : {2u, 3u, 7u, 8u})
    EXPECT_NEAR(got[i], window_sum(mfv, 3, i)[0] / window_sum(v, 3, i)[0], 1e-12) << i;
  // A NaN volume behaves the same way.
  V vn = v;
  vn[1] = N;
  const V g2 = cmf(h, l, c, vn, 2);
  EXPECT_TRUE(std::isnan(g2[1]) && std::isnan(g2[2]));
  EXPECT_FALSE(std::isnan(g2[3]));
  expect_same(cmf(h, l, c, v, 10), V(9, N));
  expect_same(cmf(h, l, c, v, 0), V(9, N));
}

TEST(Composites, WarmUpsOfTheStatelessKernels) {
  const Bars b = test::random_bars(120, 0, 23);
  // dpo n 4: k 2, first value x[0] - sma4[3].
  const V d = dpo(b[C], 4);
  EXPECT_EQ(test::first_value(d), 3u);
  EXPECT_DOUBLE_EQ(d[3], b[C][0] - (b[C][0] + b[C][1] + b[C][2] + b[C][3]) / 4);
  EXPECT_EQ(test::first_value(dpo(b[C], 5)), 4u);
  // kst: 44 values give nothing, 45 one value at the last bar.
  EXPECT_TRUE(all_nan(kst(V(b[C].begin(), b[C].begin() + 44))));
  const V k45 = kst(V(b[C].begin(), b[C].begin() + 45));
  EXPECT_EQ(test::first_value(k45), 44u);
  EXPECT_EQ(test::first_value(emv(b[H], b[L], b[Vol], 14)), 14u);
  EXPECT_EQ(test::first_value(chop(b[H], b[L], b[C], 14)), 14u);
  EXPECT_EQ(test::first_value(crsi(b[C], 3, 2, 100)), 101u);
}

TEST(Composites, PsyAndKstFormulas) {
  V up(20);
  std::iota(up.begin(), up.end(), 1.0);
  const V p = psy(up, 5);
  EXPECT_EQ(p[4], 4 * 100.0 / 5);  // bar 0 counts as no rise
  for (size_t i = 5; i < 20; ++i) EXPECT_EQ(p[i], 100.0);
  // NaN compares as no rise.
  expect_same(psy(V{1, N, 3, 4}, 2), V{N, 0, 0, 50});
  const Bars b = test::random_bars(120, 0, 29);
  auto roc = [&](size_t i, size_t q) { return (b[C][i] / b[C][i - q] - 1) * 100; };
  auto avg = [&](size_t i, size_t q, size_t w) {
    double s = 0;
    for (size_t j = i + 1 - w; j <= i; ++j) s += roc(j, q);
    return s / w;
  };
  const V k = kst(b[C]);
  for (size_t i = 44; i < 120; ++i)
    EXPECT_NEAR(k[i], avg(i, 10, 10) + 2 * avg(i, 15, 10) + 3 * avg(i, 20, 10) + 4 * avg(i, 30, 15), 1e-9);
}

TEST(Composites, ChoppinessFormula) {
  const Bars b = test::random_bars(100, 0, 31);
  const V tr = volatility::tr(b[H], b[L], b[C]);
  const V got = chop(b[H], b[L], b[C], 14);
  for (size_t i = 14; i < 100; ++i) {
    const double hh = *std::max_element(b[H].begin() + (i - 13), b[H].begin() + i + 1);
    const double ll = *std::min_element(b[L].begin() + (i - 13), b[L].begin() + i + 1);
    EXPECT_NEAR(got[i], std::log10(window_sum(tr, 14, i)[0] / (hh - ll)) * 100 / std::log10(14.0), 1e-9);
  }
  // n 1 divides by log10(1) = 0.
  const V one = chop(b[H], b[L], b[C], 1);
  for (size_t i = 1; i < 100; ++i) EXPECT_FALSE(std::isfinite(one[i]));
}

TEST(Composites, ConnorsRsi) {
  // Constant series: streak 0 and percent rank 0 everywhere.
  const V flat(30, 5.0);
  const V r1 = oscillators::rsi(flat, 3), r2 = oscillators::rsi(V(30, 0.0), 2);
  const V got = crsi(flat, 3, 2, 10);
  for (size_t i = 11; i < 30; ++i) EXPECT_TRUE(test::same_value(got[i], (r1[i] + r2[i] + 0.0) / 3)) << i;
  // Random walks against the plain streak and strict rank: on a coarse grid
  // (ties), and with two zero closes in a row (a 0/0 change, which never
  // counts and ranks 0 itself, and an infinite one).
  for (int variant = 0; variant < 3; ++variant) {
    Bars b = test::random_bars(400, 0, 37 + variant);
    V x = b[C];
    if (variant == 1)
      for (double& v : x) v = std::round(v);
    if (variant == 2) x[150] = x[151] = 0.0;
    const size_t len = x.size();
    V streak(len, 0.0), ch(len, N);
    for (size_t i = 1; i < len; ++i) {
      streak[i] = x[i] > x[i - 1] ? std::max(streak[i - 1], 0.0) + 1 : x[i] < x[i - 1] ? std::min(streak[i - 1], 0.0) - 1 : 0;
      ch[i] = (x[i] / x[i - 1] - 1) * 100;
    }
    for (size_t k : {1u, 20u, 100u}) {
      const V a = oscillators::rsi(x, 3), s = oscillators::rsi(streak, 2), c = crsi(x, 3, 2, k);
      if (variant == 2) {
        EXPECT_TRUE(std::isnan(ch[151]) && std::isfinite(c[151]) && std::isfinite(c[152]));
      }
      for (size_t i = 0; i < len; ++i) {
        double rank = N;
        if (i > k) {
          const double below = std::count_if(ch.begin() + (i - k), ch.begin() + i, [&](double v) { return v < ch[i]; });
          rank = std::isnan(ch[i]) ? 0.0 : below / k * 100;
        }
        const double want = (a[i] + s[i] + rank) / 3;
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(c[i])) << variant << " " << k << " " << i;
        else EXPECT_NEAR(c[i], want, 1e-12) << variant << " " << k << " " << i;
      }
    }
  }
  EXPECT_TRUE(all_nan(crsi(V(50, 1.0), 3, 2, 1000)));  // a period far beyond the length allocates nothing big
}

TEST(Composites, UnequalLengthsWorkToTheShortest) {
  const Bars b = test::random_bars(60, 0, 3);
  const V v40(b[Vol].begin(), b[Vol].begin() + 40);
  EXPECT_EQ(efi(b[C], v40, 5).size(), 40u);
  EXPECT_EQ(pvt(b[C], v40).size(), 40u);
  EXPECT_EQ(cmf(b[H], b[L], b[C], v40, 5).size(), 40u);
  EXPECT_EQ(emv(b[H], b[L], v40, 5).size(), 40u);
  EXPECT_EQ(mass_index(b[H], V(b[L].begin(), b[L].begin() + 30), 5).size(), 30u);
  EXPECT_EQ(chop(b[H], b[L], V(b[C].begin(), b[C].begin() + 30), 5).size(), 30u);
  const auto st = kernels::walk::final_state(volume::PvtWalk{b[C], v40});
  EXPECT_FALSE(kernels::walk::resume(volume::PvtWalk{b[C], v40}, 41, 0, *st));
}

}  // namespace
}  // namespace tarvo::indicators
