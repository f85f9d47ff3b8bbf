#include "compute/indicators/trend/ma.hpp"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "resume_harness.hpp"

namespace tarvo::indicators::ma {
namespace {

using test::Bars;
using test::same_value;
using V = std::vector<double>;
constexpr double N = NAN;

void expect_same(const V& got, const V& want, double tol = 0.0) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same_value(got[i], want[i], tol, tol)) << "at " << i << ": " << got[i] << " want " << want[i];
}

TEST(Ema, Table) {
  expect_same(ema(V{N, 1, 2, 3, 4}, 3), V{N, N, N, 2, 3});
  expect_same(ema(V{1, 2}, 3), V{N, N});
  expect_same(ema(V{1, 2}, 0), V{N, N});
  expect_same(ema(V{N, 4, N, 5, 6}, 1), V{N, 4, N, N, N});
  expect_same(smma(V{N, 3, 5, 7}, 1), V{N, 3, 5, 7});
  EXPECT_FALSE(ema_final_state(V{1, N, 2}, 3));
  EXPECT_FALSE(smma_final_state(V{1, 2}, 0));
  const auto s = ema_final_state(V{1, 2, 3, N}, 2);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_TRUE(std::isnan((*s)[0]));
  const auto r = ema_resume(V{1, 2, 3}, 2, 3, ResumeState{2.5});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->first.empty());
  EXPECT_EQ(r->second, ResumeState{2.5});
  EXPECT_FALSE(ema_resume(V{1, 2, 3}, 2, 4, ResumeState{2.5}));
  EXPECT_FALSE(smma_resume(V{1, 2, 3}, 2, 1, ResumeState{}));
}

TEST(Ema, MatchesTheTextbookRecursionSeededByTheFirstMean) {
  std::mt19937_64 rng(21);
  std::normal_distribution<double> d(0.0, 1.0);
  V x(400);
  double p = 100.0;
  for (auto& v : x) v = p += d(rng);
  for (size_t n : {1u, 3u, 12u, 26u}) {
    V e(x.size(), N), w(x.size(), N);
    double se = 0.0;
    for (size_t i = 0; i < n; ++i) se += x[i];
    e[n - 1] = w[n - 1] = se / static_cast<double>(n);
    const double a = 2.0 / (n + 1.0);
    for (size_t i = n; i < x.size(); ++i) {
      e[i] = e[i - 1] + a * (x[i] - e[i - 1]);
      w[i] = (w[i - 1] * (n - 1.0) + x[i]) / static_cast<double>(n);
    }
    expect_same(ema(x, n), e, 1e-12);
    expect_same(smma(x, n), w, 1e-12);
  }
}

template <class Batch, class Final, class Resume>
test::ResumeCase seeded_case(const char* name, size_t n, Batch batch, Final fin, Resume res) {
  return {.name = test::detail::cat(name, " ", n),
          .batch = [=](const Bars& b) { return batch(b[0], n); },
          .final_state = [=](const Bars& b) { return fin(b[0], n); },
          .resume = [=](const Bars& b, size_t k, const ResumeState& s) { return res(b[0], n, k, s); },
          .state_size = 1};
}

TEST(Ema, ResumeContract) {
  for (size_t n : {1u, 2u, 5u, 14u}) {
    test::check_resume(seeded_case("ema", n, ema, ema_final_state, ema_resume));
    test::check_resume(seeded_case("smma", n, smma, smma_final_state, smma_resume));
  }
}

}  // namespace
}  // namespace tarvo::indicators::ma
