#include "compute/indicators/ma/kama.hpp"

#include <bit>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::ma {
namespace {

namespace walk = tarvo::kernels::walk;

using test::Bars;
using test::expect_same;
using test::random_walk;
using test::V;
constexpr double N = NAN;
const double F = std::bit_cast<double>(std::uint64_t{0x3FDC71C71C71C719});
const double S = std::bit_cast<double>(std::uint64_t{0x3FE344D1344D1344});
const double L = std::bit_cast<double>(std::uint64_t{0x3FB0842108421084});

TEST(Kama, HandComputedStateAndOutputs) {
  // n 2 over [1, 2, 3, 5]: the noise equals the change each bar, so sc is F.
  const double k2 = std::fma(3.0 - 2.0, F, 2.0);
  const double k3 = std::fma(5.0 - k2, F, k2);
  expect_same(kama(V{1, 2, 3, 5}, 2), V{N, N, k2, k3});
  EXPECT_EQ(kama_final_state(V{1, 2, 3, 5}, 2), (ResumeState{k3, 3.0, 1.0}));
  // A falling bar: noise 3 over a change of -1 gives (|d/N| S + L)^2.
  const double sc = std::pow(std::fma(1.0 / 3.0, S, L), 2);
  expect_same(kama(V{1, 3, 2}, 2), V{N, N, std::fma(2.0 - 3.0, sc, 3.0)});
  // Leading NaN shift the result.
  expect_same(kama(V{N, N, 1, 2, 3, 5}, 2), V{N, N, N, N, k2, k3});
}

TEST(Kama, GuardsAndTooLittleData) {
  expect_same(kama(V(30, 4.25), 10), [] {
    V v(30, 4.25);
    for (size_t i = 0; i < 10; ++i) v[i] = N;
    return v;
  }());
  expect_same(kama(V{1, 2, 3}, 3), V{N, N, N});
  expect_same(kama(V{N, 1, 2, 3}, 3), V{N, N, N, N});
  expect_same(kama(V{1, 2, 3}, 0), V{N, N, N});
  EXPECT_FALSE(kama_final_state(V{1, 2, 3}, 3));
  EXPECT_FALSE(kama_final_state(V{1, 2, 3}, 0));
  // An interior NaN poisons the rest.
  const auto out = kama(V{1, 2, 3, 4, N, 6, 7, 8}, 2);
  EXPECT_FALSE(std::isnan(out[3]));
  for (size_t i = 4; i < out.size(); ++i) EXPECT_TRUE(std::isnan(out[i])) << i;
  // Resume declines when the noise window would reach before bar 0.
  for (size_t start : {0u, 1u, 2u})
    EXPECT_FALSE(walk::resume(KamaWalk{V{1, 2, 3, 5}, 2, 0}, start, 0, ResumeState{1, 1, 0}));
  EXPECT_TRUE(walk::resume(KamaWalk{V{1, 2, 3, 5}, 2, 0}, 3, 0, ResumeState{1, 1, 0}));
  EXPECT_FALSE(walk::resume(KamaWalk{V{1, 2, 3, 5}, 0, 0}, 3, 0, ResumeState{1, 1, 0}));
}

// The final state from the rows alone (the walk from the first value to the
// last anchor, then its slides) is the one pass's, bit for bit, and a resume
// from the state after any prefix gives the batch's values: with leading
// NaN, a NaN inside (the noise sum stays NaN through its anchors) and a
// high-priced stretch that the anchors sum away.
TEST(Kama, FinalStateAndResumeAgreeWithTheOnePass) {
  V spike = random_walk(70, 21);
  for (size_t i = 20; i < 26; ++i) spike[i] *= 1e6;
  V hole = random_walk(70, 22);
  hole[40] = N;
  const struct {
    const char* what;
    V x;
  } cases[] = {{"clean", random_walk(70, 20)},
               {"leading NaN", test::with_leading_nan(random_walk(66, 23), 4)},
               {"high-priced stretch", spike},
               {"NaN inside", hole}};
  for (const auto& c : cases)
    for (size_t n : {1u, 3u, 7u}) {
      const V want = kama(c.x, n);
      for (size_t len = 0; len <= c.x.size(); ++len) {
        const std::span<const double> head(c.x.data(), len);
        const auto st = kama_final_state(head, n);
        const auto [line, run_state] = kama_run(head, n);
        ASSERT_EQ(st.has_value(), run_state.has_value()) << c.what << " n " << n << " len " << len;
        if (!st) continue;
        ASSERT_EQ(st->size(), kKamaFloats);
        for (size_t j = 0; j < kKamaFloats; ++j)
          EXPECT_EQ(std::bit_cast<std::uint64_t>((*st)[j]), std::bit_cast<std::uint64_t>((*run_state)[j]))
              << c.what << " n " << n << " len " << len << " slot " << j;
        if (len <= n + test::first_value(c.x)) continue;
        const auto r = walk::resume(kama_line_walk(c.x, n), len, 0, *st);
        ASSERT_TRUE(r) << c.what << " n " << n << " len " << len;
        expect_same(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(len), want.end()));
      }
    }
}

// The table's walk resumes over rows cut at the front (as a trim hands
// them, their positions from the series' start or from the cut), which may
// begin with NaN: it walks them with no lead, so it resumes from the first
// start its noise window allows and gives the whole series' values.
TEST(Kama, LineWalkResumesOverRowsThatBeginWithNaN) {
  V x = random_walk(60, 24);
  for (size_t i = 30; i < 33; ++i) x[i] = N;
  for (size_t n : {1u, 3u, 7u})
    for (size_t cut : {30u, 32u})
      for (size_t origin : {size_t{0}, cut})
        for (size_t start = n + 1; start + cut < x.size(); ++start) {
          SCOPED_TRACE("n " + std::to_string(n) + " cut " + std::to_string(cut) + " origin " +
                       std::to_string(origin) + " start " + std::to_string(start));
          const auto st = kama_final_state(std::span<const double>(x.data(), cut + start), n);
          ASSERT_TRUE(st);
          const auto r =
              walk::resume(kama_line_walk(std::span<const double>(x).subspan(cut), n), start, origin, *st);
          ASSERT_TRUE(r);
          const V want = kama(x, n);
          expect_same(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(cut + start), want.end()));
        }
}

}  // namespace
}  // namespace tarvo::indicators::ma
