// The oscillators' walks: a state taken after any row and continued over the
// rest, from the whole series or from rows cut at the front (as a trimmed
// frame hands them), gives the batch line's floats and the state the whole
// walk ends on; the one-pass forms save the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using test::V;
namespace walk = kernels::walk;
using Span = std::span<const double>;
constexpr double N = NAN, Inf = INFINITY;

using test::expect_bits;

// High, low and close of one fixture, as long as each other.
struct Hlc {
  const char* name;
  V h, l, c;
};

Hlc around(const char* name, const V& c, double spread) {
  Hlc b{name, c, c, c};
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double s = spread * static_cast<double>(1 + (i * 7) % 5);
    b.h[i] = c[i] + s;
    b.l[i] = c[i] - s;
  }
  return b;
}

// Each fixture aims at a way a walk can go wrong: NaN holes (a walk that
// must pass over them or stay NaN), infinities (counts and a batch that
// switches to its counted walk), equal highs and lows with signed zeros
// (the extremes' ties), highs that fall every row (an extreme that leaves
// its window every row), and finite values whose sums overflow.
std::vector<Hlc> fixtures() {
  std::vector<Hlc> f;
  f.push_back(around("walk", test::random_walk(160, 3), 0.5));
  f.push_back(around("holes", test::random_walk(160, 4, 0.06), 0.5));
  {
    V c = test::random_walk(160, 5);
    c[40] = Inf;
    c[90] = -Inf;
    c[91] = Inf;
    f.push_back(around("infinities", c, 0.5));
  }
  {
    V c(160);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = (i / 6) % 3 == 1 ? (i % 2 ? -0.0 : 0.0) : double((i / 3) % 4);
    Hlc b = around("ties and signed zeros", c, 0.0);
    for (std::size_t i = 0; i < c.size(); ++i) {
      b.h[i] = i % 5 == 2 ? -0.0 : std::floor(c[i] / 2.0);
      b.l[i] = -b.h[i];
    }
    f.push_back(b);
  }
  {
    V c(160);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = 500.0 - static_cast<double>(i) * 1.5 + (i % 3 ? 0.25 : 0.0);
    Hlc b = around("falling", c, 0.75);
    for (std::size_t i = 0; i < c.size(); ++i) b.h[i] = 1000.0 - static_cast<double>(i);
    f.push_back(b);
  }
  {
    // A line seeded by its first valid values finds its seed later than its
    // period.
    V c = test::random_walk(160, 7);
    for (std::size_t i = 0; i < 9; ++i) c[i] = N;
    f.push_back(around("leading NaN", c, 0.5));
  }
  {
    V c = test::random_walk(160, 6);
    for (std::size_t i = 60; i < 64; ++i) c[i] = 1e308;
    f.push_back(around("overflowing sums", c, 0.5));
  }
  return f;
}

// A line under test: its batch over whole bars, and its walk over given
// rows (a state of it, or nothing where the line keeps none), with the
// state its one-pass form ends on.
struct Line {
  std::string name;
  std::function<V(const Hlc&)> batch;
  std::function<std::optional<kernels::ResumeState>(Span, Span, Span)> final_state;
  std::function<kernels::ResumeResult(Span, Span, Span, std::size_t, std::size_t, const kernels::ResumeState&)>
      resume;
  std::function<std::optional<kernels::ResumeState>(Span, Span, Span)> run_state;
  std::size_t reach;
};

template <class Make>
Line walk_line(std::string name, std::function<V(const Hlc&)> batch, Make make,
               std::function<std::optional<kernels::ResumeState>(Span, Span, Span)> run_state) {
  Line line{std::move(name), std::move(batch),
            [make](Span h, Span l, Span c) { return walk::final_state(make(h, l, c)); },
            [make](Span h, Span l, Span c, std::size_t start, std::size_t origin, const kernels::ResumeState& s) {
              return walk::resume(make(h, l, c), start, origin, s);
            },
            std::move(run_state), make(Span{}, Span{}, Span{}).reach()};
  return line;
}

std::vector<Line> lines() {
  std::vector<Line> v;
  for (std::size_t n : {1u, 5u, 14u}) {
    v.push_back(walk_line(
        "rsi " + std::to_string(n), [n](const Hlc& b) { return rsi(b.c, n); },
        [n](Span, Span, Span c) { return RsiWalk{c, n}; },
        [n](Span, Span, Span c) { return rsi_run(c, n).second; }));
  }
  for (std::size_t n : {1u, 5u, 14u}) {
    v.push_back(walk_line(
        "cmo " + std::to_string(n), [n](const Hlc& b) { return cmo(b.c, n); },
        [n](Span, Span, Span c) { return CmoWalk{c, n}; },
        [n](Span, Span, Span c) { return cmo_run(c, n).second; }));
  }
  // %K windows of one RSI value, of a few, and longer than the RSI's period.
  for (auto [n, fk] : {std::pair{14u, 5u}, std::pair{3u, 1u}, std::pair{2u, 9u}}) {
    v.push_back(walk_line(
        "stochrsi.k " + std::to_string(n) + "," + std::to_string(fk),
        [=](const Hlc& b) { return stochrsi_fastk(b.c, n, fk); },
        [=](Span, Span, Span c) { return stochrsi_k_walk(c, n, fk); },
        [=](Span, Span, Span c) { return stochrsi_rsi_sweep(c, n, fk, 3).k_state; }));
  }
  // Windows of one row, the common one of 10 (its own extremes in the
  // batch), and smoothings longer than the window.
  for (auto [n, sm, sg] : {std::tuple{1u, 1u, 1u}, std::tuple{10u, 3u, 3u}, std::tuple{4u, 6u, 2u}}) {
    const std::string tag = " " + std::to_string(n) + "," + std::to_string(sm) + "," + std::to_string(sg);
    v.push_back(walk_line(
        "stoch_momentum" + tag, [=](const Hlc& b) { return SmiWalk{b.h, b.l, b.c, n, sm, sg}.batch(); },
        [=](Span h, Span l, Span c) { return SmiWalk{h, l, c, n, sm, sg}; },
        [=](Span h, Span l, Span c) { return stoch_momentum_line_run(h, l, c, n, sm, sg, false).second; }));
    v.push_back(walk_line(
        "stoch_momentum.signal" + tag, [=](const Hlc& b) { return SmiSignalWalk{b.h, b.l, b.c, n, sm, sg}.batch(); },
        [=](Span h, Span l, Span c) { return SmiSignalWalk{h, l, c, n, sm, sg}; },
        [=](Span h, Span l, Span c) { return stoch_momentum_line_run(h, l, c, n, sm, sg, true).second; }));
  }
  for (std::size_t n : {1u, 2u, 10u}) {
    v.push_back(walk_line(
        "cog " + std::to_string(n), [n](const Hlc& b) { return cog(b.c, n); },
        [n](Span, Span, Span c) { return CogWalk{c, n}; }, nullptr));
  }
  for (std::size_t n : {1u, 4u, 9u}) {
    const std::string tag = " " + std::to_string(n);
    v.push_back(walk_line(
        "kdj.k" + tag, [n](const Hlc& b) { return kdj_k(b.h, b.l, b.c, n, 3, 50.0); },
        [n](Span h, Span l, Span c) { return kdj_k_walk(h, l, c, n, 3, 50.0); },
        [n](Span h, Span l, Span c) { return kdj_line_run(h, l, c, n, 3, 3, 50.0, 0).second; }));
    v.push_back(walk_line(
        "kdj.d" + tag, [n](const Hlc& b) { return kdj_d(b.h, b.l, b.c, n, 3, 4, 20.0); },
        [n](Span h, Span l, Span c) { return KdjDWalk{h, l, c, n, 3, 4, 20.0}; },
        [n](Span h, Span l, Span c) { return kdj_line_run(h, l, c, n, 3, 4, 20.0, 1).second; }));
    v.push_back(walk_line(
        "kdj.j" + tag, [n](const Hlc& b) { return kdj_j(b.h, b.l, b.c, n, 2, 3, 50.0); },
        [n](Span h, Span l, Span c) { return KdjJWalk{h, l, c, n, 2, 3, 50.0}; },
        [n](Span h, Span l, Span c) { return kdj_line_run(h, l, c, n, 2, 3, 50.0, 2).second; }));
  }
  // The rank reads further back than either RSI, and the other way round.
  for (auto [n1, n2, k] : {std::tuple{3u, 2u, 5u}, std::tuple{2u, 6u, 3u}, std::tuple{4u, 4u, 1u}}) {
    v.push_back(walk_line(
        "crsi " + std::to_string(n1) + "," + std::to_string(n2) + "," + std::to_string(k),
        [=](const Hlc& b) { return crsi(b.c, n1, n2, k); },
        [=](Span, Span, Span c) { return CrsiWalk{c, n1, n2, k}; },
        [=](Span, Span, Span c) { return crsi_run(c, n1, n2, k).second; }));
  }
  return v;
}

TEST(OscillatorWalks, StateAfterAnyRowContinuesAsTheBatchFromWholeOrCutRows) {
  for (const Hlc& b : fixtures())
    for (const Line& line : lines()) {
      const std::string where = line.name + " on " + b.name;
      const V want = line.batch(b);
      const std::size_t len = b.c.size();
      const Span h(b.h), l(b.l), c(b.c);
      const auto whole = line.final_state(h, l, c);
      if (line.run_state) {
        const auto run = line.run_state(h, l, c);
        ASSERT_EQ(run.has_value(), whole.has_value()) << where;
        if (run) expect_bits(*run, *whole, where + ", one-pass state");
      }
      for (std::size_t s = 0; s <= len; ++s) {
        const auto st = line.final_state(h.first(s), l.first(s), c.first(s));
        if (!st) continue;
        // From row 0, and from the first row the walk reads.
        for (std::size_t cut : {std::size_t{0}, s > line.reach ? s - line.reach : std::size_t{0}}) {
          const std::string at = where + ", state after " + std::to_string(s) + " rows, cut " + std::to_string(cut);
          const auto r = line.resume(h.subspan(cut), l.subspan(cut), c.subspan(cut), s - cut, cut, *st);
          ASSERT_TRUE(r) << at;
          expect_bits(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(s), want.end()), at);
          ASSERT_TRUE(whole) << at;
          expect_bits(r->second, *whole, at + ", end state");
        }
      }
    }
}

// A cut that leaves fewer rows before start than the walk reads declines
// rather than reading rows that are not there.
TEST(OscillatorWalks, ResumeDeclinesWhenTheRowsItReadsWereCut) {
  const Hlc b = fixtures()[0];
  for (const Line& line : lines()) {
    if (line.reach == 0) continue;
    const Span h(b.h), l(b.l), c(b.c);
    const std::size_t s = 100;
    const auto st = line.final_state(h.first(s), l.first(s), c.first(s));
    ASSERT_TRUE(st) << line.name;
    const std::size_t cut = s - line.reach + 1;
    EXPECT_FALSE(line.resume(h.subspan(cut), l.subspan(cut), c.subspan(cut), s - cut, cut, *st)) << line.name;
  }
}

// States a walk could not have reached are declined, not continued.
TEST(OscillatorWalks, ResumeDeclinesStatesTheWalkCannotHold) {
  const V x = test::random_walk(60, 9);
  using S = kernels::ResumeState;
  struct Bad {
    const char* what;
    std::function<kernels::ResumeResult()> resume;
  };
  const CogWalk cog5{x, 5};
  const CrsiWalk crsi325{x, 3, 2, 5};
  const Bad bad[] = {
      {"cog count above the window", [&] { return walk::resume(cog5, 30, 0, S{1.0, 2.0, 6.0, 0.0}); }},
      {"cog count not whole", [&] { return walk::resume(cog5, 30, 0, S{1.0, 2.0, 0.5, 0.0}); }},
      {"cog steps of a whole window", [&] { return walk::resume(cog5, 30, 0, S{1.0, 2.0, 0.0, 5.0}); }},
      {"crsi streak NaN", [&] { return walk::resume(crsi325, 30, 0, S{1.0, 1.0, 1.0, 1.0, N}); }},
      {"crsi streak infinite", [&] { return walk::resume(crsi325, 30, 0, S{1.0, 1.0, 1.0, 1.0, Inf}); }},
      {"crsi state short", [&] { return walk::resume(crsi325, 30, 0, S{1.0, 1.0, 1.0, 1.0}); }},
      {"rsi state short", [&] { return walk::resume(RsiWalk{x, 14}, 30, 0, S{1.0}); }},
      {"rsi start at its seed", [&] { return walk::resume(RsiWalk{x, 14}, 14, 0, S{1.0, 1.0}); }},
      {"cmo state short", [&] { return walk::resume(CmoWalk{x, 5}, 30, 0, S{1.0}); }},
      {"cmo start at the first row", [&] { return walk::resume(CmoWalk{x, 5}, 0, 0, S{1.0, 1.0}); }},
      {"stochrsi.k ring short", [&] { return walk::resume(StochRsiWalk{{x, 14}, 5, 4}, 30, 0, S{1.0, 1.0, 50.0}); }},
      {"stochrsi.k start at the first row",
       [&] { return walk::resume(StochRsiWalk{{x, 14}, 5, 4}, 0, 0, S{1.0, 1.0, 5.0, 6.0, 7.0, 8.0}); }},
      {"stoch_momentum stage count above its period",
       [&] {
         S st = *walk::final_state(SmiWalk{x, x, x, 5, 3, 3});
         st[0] = 4.0;
         return walk::resume(SmiWalk{x, x, x, 5, 3, 3}, 30, 0, st);
       }},
      {"stoch_momentum seeded flag not 0 or 1",
       [&] {
         S st = *walk::final_state(SmiWalk{x, x, x, 5, 3, 3});
         st[19] = 0.5;
         return walk::resume(SmiWalk{x, x, x, 5, 3, 3}, 30, 0, st);
       }},
      {"stoch_momentum.signal of no signal period",
       [&] { return walk::resume(SmiSignalWalk{x, x, x, 5, 3, 0}, 30, 0, S(20, 0.0)); }},
      {"cmo period 0", [&] { return walk::resume(CmoWalk{x, 0}, 30, 0, S{1.0, 1.0}); }},
  };
  for (const Bad& c : bad) EXPECT_FALSE(c.resume()) << c.what;
}

// The momentum index's stages wait, as made, for a full window: rows fewer
// than the window, or none, have that state, and a resume from it gives the
// batch's first values.
TEST(OscillatorWalks, MomentumIndexStateStandsBeforeItsFirstWindow) {
  const Hlc b = fixtures()[0];
  const Span h(b.h), l(b.l), c(b.c);
  const kernels::ResumeState made = SmiStages(3, 4).save();
  for (const std::size_t rows : {std::size_t{0}, std::size_t{1}, std::size_t{8}}) {
    const auto st = walk::final_state(SmiWalk{h.first(rows), l.first(rows), c.first(rows), 9, 3, 4});
    ASSERT_TRUE(st) << rows;
    expect_bits(*st, made, "state after " + std::to_string(rows) + " rows");
  }
  // A line that never steps has none.
  EXPECT_FALSE(walk::final_state(SmiWalk{h, l, c, 0, 3, 4}));
  EXPECT_FALSE(walk::final_state(SmiWalk{h, l, c, 9, 0, 4}));
}

}  // namespace
}  // namespace tarvo::indicators::oscillators
