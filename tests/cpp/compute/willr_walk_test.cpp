// Williams %R's final state is taken from the last window that fixes the row
// each tracked extreme stands on (one that starts on a present row and holds
// its extreme once), walked on from there, and from the first row where no
// such window is near the end: it must be the state its steps leave after
// every row, the tie rule's choice of row and the value's sign of zero
// included, and so must the first read's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
using Span = std::span<const double>;
using indicators::momentum::willr_walk;

struct Data {
  std::string name;
  V h, l, c;
};

// Highs and lows of `len` rows from three seeds, a share of them NaN.
Data bars_of(std::string name, size_t len, uint64_t seed, double nan_share = 0.0) {
  V l = random_walk(len, seed + 1, nan_share);
  for (double& v : l) v -= 5.0;
  return {std::move(name), random_walk(len, seed, nan_share), std::move(l), random_walk(len, seed + 2)};
}

std::vector<Data> data() {
  std::vector<Data> all;
  all.push_back(bars_of("clean", 200, 21));
  {
    // Whole values (an extreme often tied), a flat stretch, and zeros of
    // both signs, whose tracked value is the latest tie's.
    Data d = bars_of("ties", 220, 31);
    for (double& v : d.h) v = std::round(v / 2.0);
    for (double& v : d.l) v = std::round(v / 2.0);
    for (size_t i = 60; i < 110; ++i) d.h[i] = d.l[i] = 30.0;
    for (size_t i = 140; i < 190; ++i) {
      d.h[i] = i % 3 == 0 ? 0.0 : i % 3 == 1 ? -0.0 : -1.0;
      d.l[i] = i % 3 == 0 ? -0.0 : i % 3 == 1 ? 0.0 : 1.0;
    }
    all.push_back(std::move(d));
  }
  {
    Data d = bars_of("NaN-led", 200, 41);
    for (size_t i = 0; i < 40; ++i) d.h[i] = d.l[i] = NaN;
    all.push_back(std::move(d));
  }
  {
    // Scattered NaN, then one every third row, where windows often start
    // on one (a rescan there holds it), then a run longer than the windows.
    Data d = bars_of("NaN-holed", 240, 51, 0.15);
    for (size_t i = 100; i < 160; i += 3) d.h[i] = d.l[i + 1] = NaN;
    for (size_t i = 190; i < 225; ++i) d.h[i] = NaN;
    all.push_back(std::move(d));
  }
  {
    // Infinities, tied and of either sign, beside NaN.
    Data d = bars_of("inf-holding", 200, 61);
    d.h[50] = d.h[52] = INFINITY;
    d.h[90] = -INFINITY;
    d.h[91] = NaN;
    d.l[60] = d.l[61] = -INFINITY;
    d.l[120] = INFINITY;
    d.l[119] = NaN;
    all.push_back(std::move(d));
  }
  return all;
}

TEST(WillrWalk, SettledStateIsTheStepsStateAfterEveryRow) {
  for (const Data& d : data())
    for (const size_t n : {1, 2, 3, 14, 30})
      for (size_t at = 0; at <= d.h.size(); ++at) {
        const std::string what = d.name + ", n " + std::to_string(n) + ", at " + std::to_string(at);
        const Span h(d.h.data(), at), l(d.l.data(), at), c(d.c.data(), at);
        const auto stepped = stepped_state(willr_walk(h, l, c, n));
        const auto settled = walk::final_state(willr_walk(h, l, c, n));
        const auto run = indicators::momentum::willr_run(h, l, c, n).second;
        ASSERT_EQ(settled.has_value(), stepped.has_value()) << what;
        ASSERT_EQ(run.has_value(), stepped.has_value()) << what;
        if (!stepped) continue;
        expect_bits(*settled, *stepped, "settled, " + what);
        expect_bits(*run, *stepped, "first read, " + what);
      }
}

// Near the end of clean rows a window fixes both extremes; where every
// window near it is flat, or starts on a NaN, none does, and a cut walks.
TEST(WillrWalk, SettlesNearOnlyWhereAWindowNearTheEndFixesBothExtremes) {
  const Data clean = bars_of("clean", 300, 71);
  Data flat = clean, gaps = clean;
  flat.name = "flat high";
  gaps.name = "missing low";
  for (size_t i = 100; i < 300; ++i) flat.h[i] = 60.0;
  for (size_t i = 100; i < 300; ++i) gaps.l[i] = NaN;
  const struct {
    const Data& d;
    size_t n;
    bool near;
  } cases[] = {{clean, 1, true},  {clean, 3, true}, {clean, 14, true}, {flat, 3, false},
               {flat, 14, false}, {gaps, 2, false}, {gaps, 1, false}};
  for (const auto& k : cases) {
    const auto w = willr_walk(k.d.h, k.d.l, k.d.c, k.n);
    EXPECT_EQ(w.settles_near(), k.near) << k.d.name << " " << k.n;
  }
}

}  // namespace
}  // namespace tarvo::test
