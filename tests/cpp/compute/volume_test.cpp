#include "compute/indicators/volume/volume.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::volume {
namespace {

using test::Bars;
using test::expect_same;
using test::V;
constexpr double N = NAN;

// Textbook forms over bars without NaN: the close location value times the
// volume, summed; on-balance volume adds the volume signed by the close's move.
V plain_ad(const Bars& b) {
  V out(b[3].size());
  double total = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double h = b[1][i], l = b[2][i], c = b[3][i], v = b[4][i];
    const double clv = h == l ? 0.0 : ((c - l) - (h - c)) / (h - l);
    out[i] = total += clv * v;
  }
  return out;
}

V plain_obv(const Bars& b) {
  V out(b[3].size());
  for (size_t i = 0; i < out.size(); ++i) {
    const double move = i == 0 ? 0.0 : b[3][i] - b[3][i - 1];
    out[i] = i == 0 ? b[4][0] : out[i - 1] + (move > 0 ? b[4][i] : move < 0 ? -b[4][i] : 0.0);
  }
  return out;
}

// EMAs of the A/D line started at its first value, fast minus slow.
V plain_adosc(const Bars& b, size_t fast, size_t slow) {
  const V line = plain_ad(b);
  V out(line.size(), N);
  double f = line[0], s = line[0];
  for (size_t i = 0; i < line.size(); ++i) {
    f += 2.0 / (fast + 1) * (line[i] - f);
    s += 2.0 / (slow + 1) * (line[i] - s);
    if (i + 1 >= std::max(fast, slow)) out[i] = f - s;
  }
  return out;
}

TEST(Volume, MatchesTheTextbookFormulas) {
  const Bars b = test::random_bars(500, 4, 21);  // with a flat stretch
  expect_same(ad(b[1], b[2], b[3], b[4]), plain_ad(b), 1e-12);
  expect_same(obv(b[3], b[4]), plain_obv(b));
  for (auto [f, s] : {std::pair{3u, 10u}, {10u, 3u}, {1u, 5u}})
    expect_same(adosc(b[1], b[2], b[3], b[4], f, s), plain_adosc(b, f, s), 1e-9);
}

TEST(Volume, AccumulationTableCases) {
  // A flat bar contributes 0; one bar gives its own money flow.
  expect_same(ad(V{10, 10}, V{8, 10}, V{9.5, 10}, V{100, 50}), V{50, 50});
  expect_same(ad(V{}, V{}, V{}, V{}), V{});
  EXPECT_FALSE(kernels::walk::final_state(volume::AdWalk{V{}, V{}, V{}, V{}}));
  // A NaN high only zeroes its bar; a NaN volume on a real range poisons the rest.
  expect_same(ad(V{10, N, 10}, V{8, 8, 8}, V{10, 9, 10}, V{1, 1, 1}), V{1, 1, 2});
  expect_same(ad(V{10, 10, 10}, V{8, 8, 8}, V{10, 9, 10}, V{1, N, 1}), V{1, N, N});
  // The oscillator: fast 1 and slow 1 give 0 from bar 0 on; the defaults
  // show their first value at bar 9.
  const Bars b = test::random_bars(30, 0, 2);
  const auto ones = adosc(b[1], b[2], b[3], b[4], 1, 1);
  for (double v : ones) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(test::first_value(adosc(b[1], b[2], b[3], b[4], 3, 10)), 9u);
  expect_same(adosc(V{}, V{}, V{}, V{}, 3, 10), V{});
}

TEST(Volume, ObvTableCases) {
  expect_same(obv(V{5}, V{7}), V{7});
  // Equal closes keep the value; a NaN close gives no move on its bar and
  // on the bar after it; a NaN volume poisons the rest even without a move.
  expect_same(obv(V{5, 5, 6, N, 7, 6}, V{1, 2, 3, 4, 5, 6}), V{1, 1, 4, 4, 4, -2});
  expect_same(obv(V{5, 5, 6}, V{1, N, 3}), V{1, N, N});
  EXPECT_EQ(kernels::walk::final_state(volume::ObvWalk{V{5, 6}, V{1, 2}}), (ResumeState{3, 6}));
  EXPECT_FALSE(kernels::walk::final_state(volume::ObvWalk{V{}, V{}}));
}

TEST(Volume, IntradayIntensity) {
  // (2 close - high - low) / range times volume; a range below 1e-14 gives 0,
  // a NaN range NaN.
  const double tiny = 1e-13;
  expect_same(iii(V{12, 10, 1 + 1e-15, 1 + tiny, N}, V{8, 10, 1, 1, 1}, V{11, 10, 1, 1 + tiny, 1}, V{4, 5, 6, 7, 8}),
              V{4 * ((22.0 - 12 - 8) / 4), 0, 0, 7 * (((2 * (1 + tiny) - (1 + tiny)) - 1) / ((1 + tiny) - 1)), N});
}

TEST(Volume, AdoscResumeKeepsTheWarmUp) {
  // A state saved before the first value resumes with NaN up to bar 9.
  const Bars b = test::random_bars(20, 0, 8);
  Bars head;
  for (const auto& s : b) head.emplace_back(s.begin(), s.begin() + 4);
  const auto st = kernels::walk::final_state(volume::AdoscWalk{head[1], head[2], head[3], head[4], 3, 10});
  ASSERT_TRUE(st);
  const auto r = kernels::walk::resume(volume::AdoscWalk{b[1], b[2], b[3], b[4], 3, 10}, 4, 0, *st);
  ASSERT_TRUE(r);
  const auto full = adosc(b[1], b[2], b[3], b[4], 3, 10);
  expect_same(r->first, V(full.begin() + 4, full.end()));
  EXPECT_TRUE(std::isnan(r->first[4]));   // bar 8
  EXPECT_FALSE(std::isnan(r->first[5]));  // bar 9
}

TEST(Volume, UnequalLengths) {
  const Bars b = test::random_bars(20, 0, 4);
  const V vol(b[4].begin(), b[4].begin() + 9);
  EXPECT_EQ(ad(b[1], b[2], b[3], vol).size(), 9u);
  EXPECT_EQ(adosc(b[1], b[2], b[3], vol, 3, 10).size(), 9u);
  EXPECT_EQ(obv(b[3], vol).size(), 9u);
  EXPECT_EQ(iii(vol, b[1], b[2], b[3]).size(), 9u);
  EXPECT_FALSE(kernels::walk::resume(volume::AdWalk{b[1], b[2], b[3], vol}, 10, 0, ResumeState{0}));
  EXPECT_FALSE(kernels::walk::resume(volume::AdoscWalk{b[1], b[2], b[3], vol, 3, 10}, 10, 0, ResumeState{0, 0, 0}));
  EXPECT_FALSE(kernels::walk::resume(volume::ObvWalk{b[3], vol}, 10, 0, ResumeState{0, 0}));
  EXPECT_EQ(kernels::walk::resume(volume::ObvWalk{b[3], vol}, 9, 0, ResumeState{0, 0})->second, (ResumeState{0, 0}));
}

// The force index seeds where its n-th raw force that is not NaN stands, a
// row found among the rows: a resume from any prefix's state (the seed then
// behind it, or not yet in it) gives the batch's bits and state, and a NaN
// after the seed is held for good.
TEST(Volume, ForceIndexSeedsAmongItsRowsAndResumesFromAnyPrefix) {
  namespace walk = kernels::walk;
  struct Case {
    const char* what;
    std::size_t nan_close, nan_volume;  // rows made NaN (past the end: none)
    std::size_t n, seeded;              // the period and the row the seed completes
  };
  const Case cases[] = {
      {"clean", 99, 99, 4, 4},
      {"nan close before the seed", 2, 99, 4, 6},  // raw forces 2 and 3 are NaN
      {"nan volume before the seed", 99, 1, 4, 5},
      {"nan close after the seed", 12, 99, 3, 3},
      {"period 1", 0, 99, 1, 2},
      {"no seed", 99, 99, 40, 99},
  };
  const Bars b = test::random_bars(30, 0, 17);
  for (const Case& k : cases) {
    V c = b[3], v = b[4];
    if (k.nan_close < c.size()) c[k.nan_close] = N;
    if (k.nan_volume < v.size()) v[k.nan_volume] = N;
    const std::string where = k.what;
    const V want = efi(c, v, k.n);
    EXPECT_EQ(test::first_value(want), k.seeded < c.size() ? k.seeded : c.size()) << where;
    if (k.nan_close > k.seeded && k.nan_close < c.size()) {
      for (std::size_t i = k.nan_close; i < c.size(); ++i) EXPECT_TRUE(std::isnan(want[i])) << where << " " << i;
    }
    const auto end = walk::final_state(EfiWalk{c, v, k.n});
    EXPECT_EQ(end.has_value(), k.seeded < c.size()) << where;
    for (std::size_t cut = 0; cut <= c.size(); ++cut) {
      const auto head = walk::final_state(EfiWalk{Series(c).first(cut), Series(v).first(cut), k.n});
      EXPECT_EQ(head.has_value(), cut > k.seeded) << where << " cut " << cut;
      if (!head) continue;
      const auto r = walk::resume(EfiWalk{c, v, k.n}, cut, 0, *head);
      ASSERT_TRUE(r) << where << " cut " << cut;
      expect_same(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(cut), want.end()));
      ASSERT_EQ(r->second.size(), 2u);
      for (std::size_t j = 0; j < 2; ++j)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r->second[j]), std::bit_cast<std::uint64_t>((*end)[j]))
            << where << " cut " << cut << " slot " << j;
    }
  }
  EXPECT_FALSE(walk::final_state(EfiWalk{b[3], b[4], 0}));
  const auto st = walk::final_state(EfiWalk{b[3], b[4], 3});
  EXPECT_FALSE(walk::resume(EfiWalk{b[3], b[4], 3}, 31, 0, *st));
  EXPECT_FALSE(walk::resume(EfiWalk{b[3], b[4], 3}, 10, 0, ResumeState{1.0}));
}

}  // namespace
}  // namespace tarvo::indicators::volume
