// The seeded averages as walks (ma/walks.hpp): the exponential and Wilder
// averages and the exponential cascades. Their first step stands where the
// seed completes in the rows, so their resume steps on from a state without
// seeking it; their batch keeps a pass of its own over the same steps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::test {
namespace {

namespace ma = indicators::ma;
namespace walk = kernels::walk;
using Span = std::span<const double>;

// One seeded line: its batch, its final state and resume through the walk
// driver, and its one pass with state where it has one of its own.
struct SeededLine {
  const char* name;
  std::size_t stages;
  std::function<V(Span, std::size_t)> batch;
  std::function<std::optional<ResumeState>(Span, std::size_t)> final_state;
  std::function<kernels::ResumeResult(Span, std::size_t, std::size_t, std::size_t, const ResumeState&)> resume;
  std::function<std::optional<kernels::BatchState>(Span, std::size_t)> run;
};

template <class Make>
SeededLine line(const char* name, std::size_t stages, std::function<V(Span, std::size_t)> batch, Make make,
                std::function<std::optional<kernels::BatchState>(Span, std::size_t)> run = {}) {
  return {name,
          stages,
          std::move(batch),
          [make](Span x, std::size_t n) { return walk::final_state(make(x, n)); },
          [make](Span x, std::size_t n, std::size_t start, std::size_t origin, const ResumeState& st) {
            return walk::resume(make(x, n), start, origin, st);
          },
          run ? run : [](Span, std::size_t) { return std::optional<kernels::BatchState>{}; }};
}

std::vector<SeededLine> lines() {
  return {
      line("ema", 1, ma::ema, ma::ema_walk),
      line("smma", 1, ma::smma, ma::smma_walk),
      line("dema", 2, ma::dema, ma::dema_walk,
           [](Span x, std::size_t n) { return std::optional(ma::dema_run(x, n)); }),
      line("tema", 3, ma::tema, ma::tema_walk,
           [](Span x, std::size_t n) { return std::optional(ma::tema_run(x, n)); }),
      line("t3", 6, [](Span x, std::size_t n) { return ma::t3(x, n, 0.7); },
           [](Span x, std::size_t n) { return ma::t3_walk(x, n, 0.7); },
           [](Span x, std::size_t n) { return std::optional(ma::t3_run(x, n, 0.7)); }),
  };
}

// Series that move the seed: NaN before the n-th value (skipped by every
// stage's seed), NaN after it (held by the line for good), and NaN where a
// first stage has seeded and a later one has not (the chain is lost).
struct Series {
  const char* what;
  V x;
};
std::vector<Series> series() {
  V gaps = random_walk(80, 7);
  gaps[1] = gaps[4] = gaps[5] = NaN;
  V late = random_walk(80, 8);
  late[60] = NaN;
  V lost = random_walk(80, 9);
  lost[5] = NaN;  // stage 1 of period 4 seeded at row 3
  return {{"clean", random_walk(80, 6)}, {"nan before the seed", gaps}, {"nan after the seed", late},
          {"nan between the stages' seeds", lost}, {"too short", random_walk(3, 10)}};
}

TEST(SeededWalks, ResumeFromEveryPrefixGivesTheBatchBits) {
  for (const SeededLine& l : lines())
    for (const Series& s : series())
      for (std::size_t n : {1u, 2u, 4u}) {
        const std::string where = std::string(l.name) + ", " + s.what + ", n " + std::to_string(n);
        const V& x = s.x;
        const V want = l.batch(x, n);
        const auto end = l.final_state(x, n);
        for (std::size_t k = 0; k <= x.size(); ++k) {
          const auto head = l.final_state(Span(x).first(k), n);
          if (!head) continue;
          const auto r = l.resume(x, n, k, 0, *head);
          ASSERT_TRUE(r) << where << " k " << k;
          expect_same(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(k), want.end()));
          ASSERT_TRUE(end) << where;
          ASSERT_EQ(r->second.size(), l.stages) << where;
          for (std::size_t j = 0; j < l.stages; ++j)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r->second[j]), std::bit_cast<std::uint64_t>((*end)[j]))
                << where << " k " << k << " stage " << j;
        }
      }
}

// A state exists once the chain seeded (or was lost), and not before: for a
// period of 4 the seed of the series with gaps completes two rows later.
TEST(SeededWalks, StateFromTheRowTheSeedCompletes) {
  V x = random_walk(32, 11);  // longer than T3's seed (21 rows here)
  x[1] = x[2] = NaN;
  for (const SeededLine& l : lines()) {
    const std::size_t seeded = 4 * l.stages - (l.stages - 1) + 2;  // rows through the last stage's seed
    EXPECT_FALSE(l.final_state(Span(x).first(seeded - 1), 4)) << l.name;
    EXPECT_TRUE(l.final_state(Span(x).first(seeded), 4)) << l.name;
    const V out = l.batch(x, 4);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(std::isnan(out[i]), i + 1 < seeded) << l.name << " " << i;
    EXPECT_FALSE(l.final_state(x, 0)) << l.name;
  }
}

// A chain lost before its last stage seeded is NaN for good: its state is
// every stage NaN, which its resume continues as NaN.
TEST(SeededWalks, ALostChainHasANaNState) {
  V x = random_walk(30, 12);
  x[5] = NaN;
  for (const SeededLine& l : lines()) {
    if (l.stages == 1) continue;
    const auto st = l.final_state(x, 4);
    ASSERT_TRUE(st) << l.name;
    ASSERT_EQ(st->size(), l.stages) << l.name;
    for (double v : *st) EXPECT_TRUE(std::isnan(v)) << l.name;
    for (double v : l.batch(x, 4)) EXPECT_TRUE(std::isnan(v)) << l.name;
    const auto r = l.resume(x, 4, 20, 0, *st);
    ASSERT_TRUE(r) << l.name;
    for (double v : r->first) EXPECT_TRUE(std::isnan(v)) << l.name;
  }
}

// The batch's own pass hands the walk's final state, bit for bit.
TEST(SeededWalks, TheBatchPassStateIsTheWalks) {
  for (const SeededLine& l : lines())
    for (const Series& s : series())
      for (std::size_t n : {1u, 3u, 4u}) {
        const auto run = l.run(s.x, n);
        if (!run) continue;
        const std::string where = std::string(l.name) + ", " + s.what + ", n " + std::to_string(n);
        expect_same(run->first, l.batch(s.x, n));
        const auto st = l.final_state(s.x, n);
        ASSERT_EQ(run->second.has_value(), st.has_value()) << where;
        if (!st) continue;
        ASSERT_EQ(run->second->size(), st->size()) << where;
        for (std::size_t j = 0; j < st->size(); ++j)
          EXPECT_EQ(std::bit_cast<std::uint64_t>((*run->second)[j]), std::bit_cast<std::uint64_t>((*st)[j]))
              << where << " stage " << j;
      }
}

// After a trim the handed rows begin past the seed: the resume steps on from
// the state and does not look for the seed in them, so it neither declines
// nor seeds again.
TEST(SeededWalks, ResumeAfterATrimStepsOnFromTheState) {
  const V x = random_walk(60, 13);
  for (const SeededLine& l : lines()) {
    const V want = l.batch(x, 5);
    const auto head = l.final_state(Span(x).first(40), 5);
    ASSERT_TRUE(head) << l.name;
    for (std::size_t cut : {0u, 10u, 39u, 40u}) {
      const auto r = l.resume(Span(x).subspan(cut), 5, 40 - cut, cut, *head);
      ASSERT_TRUE(r) << l.name << " cut " << cut;
      expect_same(r->first, V(want.begin() + 40, want.end()));
    }
    // A start beyond the rows, or a state shorter than the stages, declines.
    EXPECT_FALSE(l.resume(x, 5, x.size() + 1, 0, *head)) << l.name;
    EXPECT_FALSE(l.resume(x, 5, 40, 0, ResumeState(head->begin(), head->end() - 1))) << l.name;
  }
}

}  // namespace
}  // namespace tarvo::test
