// The momentum lines the table continues by their walks (cci, imi, mfi,
// ultosc, bias, willr, aroon): a state slot that no walk of the line leaves
// declines the resume; a tracked extreme's position that names no row
// handed is scanned again; and values so large that the window sums
// overflow, though each is finite, are walked alike by the batch (whose
// plain pass must notice them) and by the resume, and leave the line once
// they have left its windows. CCI's batch, which forms its values several
// rows at a time, gives the walk's value on every row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;

struct Damage {
  const char* command;
  std::vector<Arg> args;
  std::size_t slot;          // in the state, from its first float
  std::vector<double> bads;  // values the slot cannot hold
};

// The counts of values that are not finite (at most the window), and bias's
// first row with a value (a whole position, at most 2^53 - 1, and before the
// resume's first output).
const std::vector<Damage>& damages() {
  static const std::vector<Damage> d = {
      {"cci", {u(5)}, 1, {6.0, -1.0, 0.5, NAN, INFINITY}},
      {"cci", {u(5)}, 3, {6.0, -1.0}},
      {"imi", {u(5)}, 2, {6.0, -1.0, 0.5}},
      {"imi", {u(5)}, 5, {6.0, NAN}},
      {"mfi", {u(5)}, 1, {6.0, -0.5}},
      {"mfi", {u(5)}, 7, {6.0, INFINITY}},
      // Windows of 2, 3 and 4 rows: the pressure counts, then the range counts.
      {"ultosc", {u(2), u(3), u(4)}, 6, {3.0, -1.0, 0.5, NAN}},
      {"ultosc", {u(2), u(3), u(4)}, 8, {5.0}},
      {"ultosc", {u(2), u(3), u(4)}, 11, {5.0, INFINITY}},
      {"bias", {u(5)}, 1, {6.0, 0.5}},
      {"bias", {u(5)}, 4, {-1.0, 0.5, NAN, INFINITY, 9007199254740992.0, 37.0, 39.0}},
  };
  return d;
}

TEST(MomentumWalks, ASlotNoWalkLeavesDeclines) {
  const Bars bars = random_bars(60, 0, 11);
  for (const Damage& d : damages()) {
    const auto* e = find_indicator(d.command, "");
    ASSERT_NE(e, nullptr) << d.command;
    const auto in = entry_inputs(*e, bars);
    const auto s = spans(in);
    std::vector<std::span<const double>> head_in;
    for (const auto x : s) head_in.push_back(x.first(40));
    const indicators::Call head{*e, head_in, d.args}, all{*e, s, d.args};
    const auto st = e->final_state(head);
    ASSERT_TRUE(st) << d.command;
    ASSERT_GT(st->size(), d.slot) << d.command;
    ASSERT_TRUE(e->resume_from(all, {40, *st, 0})) << d.command;
    for (double bad : d.bads) {
      ResumeState damaged = *st;
      damaged[d.slot] = bad;
      EXPECT_FALSE(e->resume_from(all, {40, damaged, 0})) << d.command << " slot " << d.slot << " holds " << bad;
    }
  }
}

struct Placed {
  const char* command;
  const char* line;
  std::vector<std::size_t> slots;  // the positions' slots
};

// On bars without ties or missing values the window's scan finds the extreme
// the walk tracked, so the resume gives the batch's values; the position it
// saves is a whole row again.
TEST(MomentumWalks, APositionNamingNoRowHandedIsScannedAgain) {
  const Bars bars = random_bars(80, 0, 17);
  const std::vector<Placed> lines = {
      {"aroon", "up", {0}}, {"aroon", "down", {0}}, {"aroonosc", "", {0, 2}}, {"willr", "", {0, 2}}};
  for (const Placed& l : lines) {
    const auto* e = find_indicator(l.command, l.line);
    ASSERT_NE(e, nullptr) << l.command;
    const std::vector<Arg> args = {u(5)};
    const auto in = entry_inputs(*e, bars);
    const auto s = spans(in);
    std::vector<std::span<const double>> head_in;
    for (const auto x : s) head_in.push_back(x.first(40));
    const indicators::Call head{*e, head_in, args}, all{*e, s, args};
    const auto whole = std::get<std::vector<double>>(e->batch(all));
    const auto st = e->final_state(head);
    ASSERT_TRUE(st) << l.command;
    for (std::size_t slot : l.slots)
      for (double bad : {double{NAN}, -1.0, 39.5, 80.0, 1e300, double{-INFINITY}}) {
        ResumeState damaged = *st;
        damaged[slot] = bad;
        const auto r = e->resume_from(all, {40, damaged, 0});
        ASSERT_TRUE(r) << l.command << " slot " << slot << " holds " << bad;
        for (std::size_t i = 40; i < 80; ++i)
          EXPECT_TRUE(same_value(r->first[i - 40], whole[i])) << l.command << " " << l.line << " row " << i;
        const double at = r->second[slot];
        EXPECT_TRUE(at >= 0.0 && at < 80.0 && at == std::floor(at)) << l.command << " saves " << at;
        // No row to step: the slot comes back as it was.
        const auto none = e->resume_from(all, {80, damaged, 0});
        ASSERT_TRUE(none) << l.command;
        EXPECT_TRUE(same_value(none->second[slot], bad)) << l.command << " keeps " << none->second[slot];
      }
  }
}

// Bars whose rows [30, 40) stand near the largest double: a window sum over
// two of them overflows, and the typical price of one does.
Bars huge_stretch(std::size_t len) {
  Bars b = random_bars(len, 0, 5);
  for (std::size_t i = 30; i < 40; ++i) {
    b[0][i] = 1e307;
    b[1][i] = 1.75e308;
    b[2][i] = 1e307;
    b[3][i] = 1.7e308;
  }
  return b;
}

struct Overflow {
  const char* command;
  std::vector<Arg> args;
  std::size_t clear;  // rows after the stretch by which every window has left it and been summed afresh
};

TEST(MomentumWalks, OverflowingSumsAreWalkedAlikeAndLeave) {
  const std::size_t len = 200;
  const Bars bars = huge_stretch(len);
  const std::vector<Overflow> lines = {
      {"cci", {u(5)}, 11}, {"imi", {u(5)}, 11}, {"mfi", {u(5)}, 12}, {"ultosc", {u(2), u(3), u(4)}, 10},
      {"ultosc", {u(7), u(14), u(28)}, 58}, {"bias", {u(5)}, 11}, {"bias", {u(20)}, 41},
  };
  for (const Overflow& l : lines) {
    const auto* e = find_indicator(l.command, "");
    ASSERT_NE(e, nullptr) << l.command;
    const auto in = entry_inputs(*e, bars);
    const auto s = spans(in);
    const indicators::Call all{*e, s, l.args};
    const auto whole = std::get<std::vector<double>>(e->batch(all));
    ASSERT_EQ(whole.size(), len);
    for (std::size_t i = 40 + l.clear; i < len; ++i)
      EXPECT_TRUE(std::isfinite(whole[i])) << l.command << " row " << i;
    // Cuts before, inside and after the stretch: the resume continues the
    // batch bit for bit.
    for (std::size_t k : {33u, 38u, 45u, 70u, 150u}) {
      std::vector<std::span<const double>> head_in;
      for (const auto x : s) head_in.push_back(x.first(k));
      const auto st = e->final_state(indicators::Call{*e, head_in, l.args});
      if (!st) continue;  // before the line's first value
      const auto r = e->resume_from(all, {k, *st, 0});
      ASSERT_TRUE(r) << l.command << " k " << k;
      ASSERT_EQ(r->first.size(), len - k);
      for (std::size_t i = k; i < len; ++i)
        EXPECT_TRUE(same_value(r->first[i - k], whole[i])) << l.command << " k " << k << " row " << i << ": "
                                                            << r->first[i - k] << " vs " << whole[i];
    }
  }
}

// The batch's rows are formed four at a time with the rest one by one: every
// count of rows past the first value (each remainder of four), on bars with
// flat runs, signed zeros and missing values, gives the walk's value bit for bit.
TEST(MomentumWalks, CciBatchIsTheWalkOnEveryRow) {
  for (int variant : {0, 2, 4, 5})
    for (std::size_t n : {2u, 3u, 5u, 14u})
      for (std::size_t len = n; len < n + 40; ++len) {
        const Bars b = random_bars(len, variant, 7 * len + n);
        const auto got = indicators::momentum::cci(b[1], b[2], b[3], n);
        const auto want = kernels::walk::batch(indicators::momentum::cci_walk(b[1], b[2], b[3], n));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < len; ++i)
          EXPECT_TRUE(same_value(got[i], want[i]))
              << "variant " << variant << " n " << n << " len " << len << " row " << i << ": " << got[i] << " vs " << want[i];
      }
}

}  // namespace
}  // namespace tarvo::test
