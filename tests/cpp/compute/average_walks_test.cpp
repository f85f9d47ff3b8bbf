// The momentum lines whose walks step several simple averages, each anchored
// from its own first value (AR, BR, the relative vigor index and its signal,
// KST), and TSI, whose walk finds its first step among the rows. Over bars
// where the averages' first values fall on different rows, the walk's final
// state and resume continue the batch kernels (each average anchored on its
// own) bit for bit, also from rows trimmed at the front (Coppock's weighted
// average of summed rates as well); a state slot no walk
// leaves declines; a seeding spoiled by NaN keeps the line NaN for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/momentum/average_walks.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/momentum/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
namespace momentum = indicators::momentum;
using indicators::find_indicator;
using Span = std::span<const double>;

// Bars on a cent grid near 100; `spoil` then sets the values it names.
Bars bars_with(std::size_t len, std::uint64_t seed, const std::function<void(Bars&)>& spoil) {
  Bars b = random_bars(len, 0, seed);
  spoil(b);
  return b;
}

// Each fixture puts the first value of one average on a later row than the
// other's (or, for KST, moves the rates' first values apart).
struct Fixture {
  std::string name;
  std::function<void(Bars&)> spoil;
};
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> f = {
      {"high missing for 7 bars", [](Bars& b) { for (std::size_t i = 0; i < 7; ++i) b[1][i] = NAN; }},
      {"low missing for 4 bars", [](Bars& b) { for (std::size_t i = 0; i < 4; ++i) b[2][i] = NAN; }},
      {"open missing at bar 1", [](Bars& b) { b[0][1] = NAN; }},
      {"close missing for 12 bars, then at bar 40",
       [](Bars& b) {
         for (std::size_t i = 0; i < 12; ++i) b[3][i] = NAN;
         b[3][40] = NAN;
       }},
      {"an infinite high at bar 20", [](Bars& b) { b[1][20] = INFINITY; }},
  };
  return f;
}

// A line's walk over the bars (O, H, L, C, V), and its batch kernel.
struct WalkLine {
  std::string name;
  std::function<std::vector<double>(const Bars&)> batch;
  // The checks below, over the walk this line makes from bars.
  std::function<void(const Bars&, const std::vector<double>&, const std::string&)> check;
};

// Two states alike slot by slot (NaN alike).
bool same_state(const ResumeState& a, const ResumeState& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_value(a[i], b[i])) return false;
  return true;
}

// The walk's final state after each prefix, resumed over the whole bars,
// and over the bars from `reach` rows before the start (their origin), gives
// the batch's values from there bit for bit and the whole bars' final state.
template <class Make>
void check_walk(Make make, std::size_t reach, const Bars& b, const std::vector<double>& want,
                const std::string& where) {
  const std::size_t len = want.size();
  const auto end = walk::final_state(make(b));
  const auto [out, run_state] = walk::run(make(b));
  ASSERT_EQ(out.size(), len) << where;
  for (std::size_t i = 0; i < len; ++i)
    ASSERT_TRUE(same_value(out[i], want[i])) << where << ": run row " << i << " " << out[i] << " vs " << want[i];
  ASSERT_EQ(run_state.has_value(), end.has_value()) << where;
  if (end) {
    ASSERT_TRUE(same_state(*run_state, *end)) << where;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto st = walk::final_state(make(detail::prefix(b, k)));
    if (!st) continue;  // before the line's first value
    for (std::size_t origin : {std::size_t{0}, k > reach ? k - reach : 0}) {
      Bars tail = b;
      for (auto& s : tail) s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(origin));
      const auto r = walk::resume(make(tail), k - origin, origin, *st);
      ASSERT_TRUE(r) << where << ": resume at " << k << " from origin " << origin;
      ASSERT_EQ(r->first.size(), len - k) << where;
      for (std::size_t i = k; i < len; ++i)
        ASSERT_TRUE(same_value(r->first[i - k], want[i]))
            << where << ": resume at " << k << " from origin " << origin << ", row " << i << " " << r->first[i - k]
            << " vs " << want[i];
      ASSERT_TRUE(end) << where;
      ASSERT_TRUE(same_state(r->second, *end))
          << where << ": state after the resume at " << k << " from origin " << origin;
    }
  }
}

TEST(AverageWalks, ResumeTheBatchWhereEachAverageAnchorsOnItsOwn) {
  for (std::size_t n : {1u, 3u, 5u}) {
    const std::vector<WalkLine> lines = {
        {"brar.ar", [n](const Bars& b) { return momentum::brar_ar(b[0], b[1], b[2], n); },
         [n](const Bars& b, const std::vector<double>& want, const std::string& w) {
           check_walk([n](const Bars& x) { return momentum::ar_walk(x[0], x[1], x[2], n); }, n, b, want, w);
         }},
        {"brar.br", [n](const Bars& b) { return momentum::brar_br(b[1], b[2], b[3], n); },
         [n](const Bars& b, const std::vector<double>& want, const std::string& w) {
           check_walk([n](const Bars& x) { return momentum::br_walk(x[1], x[2], x[3], n); }, n + 1, b, want, w);
         }},
        {"relative_vigor", [n](const Bars& b) { return momentum::relative_vigor(b[0], b[1], b[2], b[3], n); },
         [n](const Bars& b, const std::vector<double>& want, const std::string& w) {
           check_walk([n](const Bars& x) { return momentum::vigor_walk<false>(x[0], x[1], x[2], x[3], n); }, n + 3,
                      b, want, w);
         }},
        {"relative_vigor.signal",
         [n](const Bars& b) { return momentum::relative_vigor_signal(b[0], b[1], b[2], b[3], n); },
         [n](const Bars& b, const std::vector<double>& want, const std::string& w) {
           check_walk([n](const Bars& x) { return momentum::vigor_walk<true>(x[0], x[1], x[2], x[3], n); }, n + 3,
                      b, want, w);
         }},
    };
    for (const Fixture& f : fixtures()) {
      const Bars b = bars_with(90, 31 + n, f.spoil);
      for (const WalkLine& l : lines) l.check(b, l.batch(b), l.name + " " + std::to_string(n) + ", " + f.name);
    }
  }
  // KST's four averages have first values 10, 15, 20 and 30 rows in.
  for (const Fixture& f : fixtures()) {
    const Bars b = bars_with(130, 7, f.spoil);
    check_walk([](const Bars& x) { return momentum::kst_walk(x[3]); }, 45, b, momentum::kst(b[3]), "kst, " + f.name);
  }
  // Coppock's weighted average starts where its longer rate has a base (or
  // later, past a spoiled close), and re-anchors n rows apart from there.
  for (auto [n, p1, p2] : {std::tuple{10u, 14u, 11u}, {4u, 3u, 9u}, {1u, 9u, 2u}, {7u, 1u, 1u}}) {
    for (const Fixture& f : fixtures()) {
      const Bars b = bars_with(90, 5 + n, f.spoil);
      check_walk([n, p1, p2](const Bars& x) { return momentum::coppock_walk(x[3], n, p1, p2); }, n + std::max(p1, p2),
                 b, momentum::coppock(b[3], n, p1, p2),
                 "coppock " + std::to_string(n) + "," + std::to_string(p1) + "," + std::to_string(p2) + ", " + f.name);
    }
  }
}

// The first stages seed from their first r valid momenta, the second from
// their first s valid first-stage values; a NaN fed to a seeded first stage
// loses the chain: NaN from then on, and the walk's state keeps the NaN
// stages so that a resume stays NaN rather than seeding again.
TEST(TsiWalk, ASpoiledSeedingStaysNaNAndResumesSo) {
  struct Case {
    std::string name;
    std::size_t r, s;
    std::vector<std::size_t> missing;  // closes set to NaN
    bool lost;                         // the line has no value after them
  };
  const std::vector<Case> cases = {
      {"a missing close before the first stages seed", 3, 5, {1}, false},
      {"a missing close after the first stages seed", 3, 5, {5}, true},
      {"a missing close after all four seed", 3, 5, {20}, true},
      {"a missing first close", 2, 2, {0}, false},
      {"periods of one, a missing close at bar 6", 1, 1, {6}, true},
  };
  for (const Case& c : cases) {
    Bars b = random_bars(70, 0, 5);
    for (std::size_t i : c.missing) b[3][i] = NAN;
    const auto make = [&c](const Bars& x) { return momentum::tsi_walk(x[3], c.r, c.s); };
    const std::vector<double> want = walk::batch(make(b));
    const std::size_t last = c.missing.back();
    if (c.lost) {
      for (std::size_t i = last; i < want.size(); ++i) ASSERT_TRUE(std::isnan(want[i])) << c.name << " row " << i;
      // A state for every prefix past the loss.
      for (std::size_t k = last + 1; k <= want.size(); ++k)
        ASSERT_TRUE(walk::final_state(make(detail::prefix(b, k)))) << c.name << " over " << k << " rows";
    } else {
      ASSERT_TRUE(std::isfinite(want.back())) << c.name;
    }
    check_walk(make, 0, b, want, "tsi " + c.name);
  }
}

// A slot no walk of the line leaves declines through the table: a count of
// values that are not finite beyond the window or not whole, a first row
// that is not whole or puts the first value after the resume's start, steps
// since an anchoring of a window length or more.
TEST(AverageWalks, ASlotNoWalkLeavesDeclines) {
  struct Damage {
    const char* command;
    const char* line;
    std::vector<Arg> args;
    std::size_t head;          // rows before the resume
    std::size_t slot;          // in the state, from its first float
    std::vector<double> bads;  // values the slot cannot hold
  };
  // Each average: window sum, NaN, +inf and -inf counts, first row with a
  // value, steps since its anchoring; then the line's own slots.
  const std::vector<Damage> damages = {
      {"brar", "ar", {u(5)}, 40, 1, {6.0, -1.0, 0.5, NAN}},
      {"brar", "ar", {u(5)}, 40, 4, {0.5, -1.0, NAN, 39.0}},
      {"brar", "ar", {u(5)}, 40, 11, {5.0, 0.5}},
      {"brar", "ar", {u(5)}, 40, 12, {5.0, -1.0}},
      {"brar", "br", {u(5)}, 40, 10, {36.0, 0.5}},
      {"relative_vigor", "", {u(5)}, 40, 8, {6.0}},
      {"relative_vigor", "", {u(5)}, 40, 10, {37.0, INFINITY}},
      {"relative_vigor", "signal", {u(5)}, 40, 15, {5.0}},
      {"kst", "", {}, 60, 7, {11.0, -1.0}},
      {"kst", "", {}, 60, 22, {46.0, 0.5}},
      {"kst", "", {}, 60, 23, {15.0}},
      {"kst", "", {}, 60, 24, {15.0}},
  };
  const Bars bars = random_bars(90, 0, 12);
  for (const Damage& d : damages) {
    const auto* e = find_indicator(d.command, d.line);
    ASSERT_NE(e, nullptr) << d.command << "." << d.line;
    const auto in = entry_inputs(*e, bars);
    const auto s = spans(in);
    std::vector<Span> head_in;
    for (const auto x : s) head_in.push_back(x.first(d.head));
    const indicators::Call head{*e, head_in, d.args}, all{*e, s, d.args};
    const auto st = e->final_state(head);
    ASSERT_TRUE(st) << d.command;
    ASSERT_GT(st->size(), d.slot) << d.command;
    ASSERT_TRUE(e->resume_from(all, {d.head, *st, 0})) << d.command;
    for (double bad : d.bads) {
      ResumeState damaged = *st;
      damaged[d.slot] = bad;
      EXPECT_FALSE(e->resume_from(all, {d.head, damaged, 0}))
          << d.command << "." << d.line << " slot " << d.slot << " holds " << bad;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
