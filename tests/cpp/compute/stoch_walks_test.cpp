// The smoothed stochastic walks (slow %K and fast %D, slow %D, the
// stochastic RSI %D) over every average type: the walk's own batch is the
// line's batch kernel, its stepped final state, its one-pass state and the
// state settled from the kernels are one state, and a state after any row
// continued over the rest, from whole or cut rows, gives the batch's floats
// and that state again.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stoch_walks.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using test::V;
namespace walk = kernels::walk;
using Span = std::span<const double>;
using State = std::optional<kernels::ResumeState>;

using test::expect_bits;

struct Hlc {
  const char* name;
  V h, l, c;
};

// A clean walk; NaN holes in all three inputs (windows that pass over a
// missing high, a missing close, recursive averages lost for good); highs
// and lows that tie (a range of exactly 0) with leading NaN.
std::vector<Hlc> fixtures() {
  std::vector<Hlc> f;
  auto around = [](const char* name, const V& c) {
    Hlc b{name, c, c, c};
    for (std::size_t i = 0; i < c.size(); ++i) {
      const double s = 0.25 * static_cast<double>(1 + (i * 7) % 5);
      b.h[i] = c[i] + s;
      b.l[i] = c[i] - s;
    }
    return b;
  };
  f.push_back(around("walk", test::random_walk(170, 3)));
  {
    Hlc b = around("holes", test::random_walk(170, 4, 0.04));
    b.h[50] = b.h[51] = NAN;
    b.l[90] = NAN;
    f.push_back(b);
  }
  {
    V c = test::random_walk(170, 8);
    for (std::size_t i = 0; i < 4; ++i) c[i] = NAN;
    Hlc b = around("flat runs", c);
    for (std::size_t i = 60; i < 75; ++i) b.h[i] = b.l[i] = b.c[i] = 100.0;
    f.push_back(b);
  }
  return f;
}

// A line: its batch kernel, and its walk over given rows, with the state the
// combined run's one-pass form gives.
struct Line {
  std::string name;
  std::function<V(Span, Span, Span)> batch;
  std::function<V(Span, Span, Span)> walk_batch;
  std::function<State(Span, Span, Span)> stepped, settled, one_pass;
  std::function<kernels::ResumeResult(Span, Span, Span, std::size_t, std::size_t, const kernels::ResumeState&)>
      resume;
  std::size_t reach;
};

using test::stepped_state;

template <class Make>
Line walk_line(std::string name, std::function<V(Span, Span, Span)> batch, Make make,
               std::function<State(Span, Span, Span)> one_pass) {
  return {std::move(name),
          std::move(batch),
          [make](Span h, Span l, Span c) { return walk::batch(make(h, l, c)); },
          [make](Span h, Span l, Span c) { return stepped_state(make(h, l, c)); },
          [make](Span h, Span l, Span c) { return walk::final_state(make(h, l, c)); },
          std::move(one_pass),
          [make](Span h, Span l, Span c, std::size_t start, std::size_t origin, const kernels::ResumeState& s) {
            return walk::resume(make(h, l, c), start, origin, s);
          },
          make(Span{}, Span{}, Span{}).reach()};
}

std::string tag(std::initializer_list<std::uint64_t> a) {
  std::string s;
  for (auto v : a) s += " " + std::to_string(v);
  return s;
}

std::vector<Line> lines() {
  std::vector<Line> v;
  for (std::uint64_t t = 0; t < 9; ++t) {
    // %K windows of one row and longer than the average, averages of one row.
    for (auto [fk, n] : {std::pair{1u, 1u}, {3u, 2u}, {5u, 3u}, {14u, 10u}}) {
      v.push_back(walk_line(
          "stoch.k" + tag({fk, n, t}), [=](Span h, Span l, Span c) { return stoch_slow_k(h, l, c, fk, n, t); },
          [=](Span h, Span l, Span c) { return StochKWalk(h, l, c, fk, n, t); },
          [=](Span h, Span l, Span c) { return stoch_k_run(stoch_fastk(h, l, c, fk), fk, n, t).second; }));
    }
    // Both averages of every type, each against another.
    for (std::uint64_t u = 0; u < 9; ++u) {
      const std::size_t p[] = {1, 2, 3, 5, 9};
      const std::size_t fk = p[(t + u) % 5], sk = p[t % 5], sd = p[u % 5];
      v.push_back(walk_line(
          "stoch.d" + tag({fk, sk, t, sd, u}),
          [=](Span h, Span l, Span c) { return stoch_slow_d(h, l, c, fk, sk, t, sd, u); },
          [=](Span h, Span l, Span c) { return StochDWalk(h, l, c, fk, sk, t, sd, u); },
          [=](Span h, Span l, Span c) {
            auto k = stoch_k_run(stoch_fastk(h, l, c, fk), fk, sk, t);
            return average_after(StochDWalk(h, l, c, fk, sk, t, sd, u), k.first, k.second).second;
          }));
    }
    for (auto [rn, fk, fd] : {std::tuple{14u, 5u, 3u}, {2u, 1u, 1u}, {3u, 4u, 6u}, {5u, 12u, 2u}}) {
      v.push_back(walk_line(
          "stochrsi.d" + tag({rn, fk, fd, t}), [=](Span, Span, Span c) { return stochrsi_d(c, rn, fk, fd, t); },
          [=](Span, Span, Span c) { return StochRsiDWalk(c, rn, fk, fd, t); },
          [=](Span, Span, Span c) {
            auto r = stochrsi_rsi_sweep(c, rn, fk, fd);
            return average_after(StochRsiDWalk(c, rn, fk, fd, t), stochrsi_fastk_of(r.rsi, fk), r.k_state).second;
          }));
    }
  }
  return v;
}

void expect_same_state(const State& got, const State& want, const std::string& where) {
  ASSERT_EQ(got.has_value(), want.has_value()) << where;
  if (got) expect_bits(*got, *want, where);
}

TEST(StochWalks, WalkBatchAndStatesAreTheKernelsAndContinueAsTheBatch) {
  const auto all = lines();
  for (const Hlc& b : fixtures())
    for (const Line& line : all) {
      const std::string where = line.name + " on " + b.name;
      const Span h(b.h), l(b.l), c(b.c);
      const V want = line.batch(h, l, c);
      expect_bits(line.walk_batch(h, l, c), want, where + ", walk batch");
      const State whole = line.settled(h, l, c);
      ASSERT_TRUE(whole) << where;
      expect_same_state(line.stepped(h, l, c), whole, where + ", stepped state");
      expect_same_state(line.one_pass(h, l, c), whole, where + ", one-pass state");
      for (std::size_t s = 0; s <= b.c.size(); s += 1 + s % 5) {
        const State st = line.settled(h.first(s), l.first(s), c.first(s));
        expect_same_state(line.stepped(h.first(s), l.first(s), c.first(s)), st,
                          where + ", stepped state after " + std::to_string(s));
        if (!st) continue;
        // From row 0, and from the first row the walk reads.
        for (std::size_t cut : {std::size_t{0}, s > line.reach ? s - line.reach : std::size_t{0}}) {
          const std::string at = where + ", state after " + std::to_string(s) + " rows, cut " + std::to_string(cut);
          const auto r = line.resume(h.subspan(cut), l.subspan(cut), c.subspan(cut), s - cut, cut, *st);
          ASSERT_TRUE(r) << at;
          expect_bits(r->first, V(want.begin() + static_cast<std::ptrdiff_t>(s), want.end()), at);
          expect_bits(r->second, *whole, at + ", end state");
        }
      }
    }
}

// States the walks could not have reached are declined, not continued.
TEST(StochWalks, ResumeDeclinesStatesTheWalkCannotHold) {
  const V x = test::random_walk(80, 9);
  const Span s(x);
  const auto k = *walk::final_state(StochKWalk(s, s, s, 5, 3, 1));
  const auto d = *walk::final_state(StochDWalk(s, s, s, 5, 3, 0, 4, 2));
  const auto r = *walk::final_state(StochRsiDWalk(s, 5, 3, 4, 3));
  auto with = [](kernels::ResumeState st, std::size_t at, double v) {
    st[at] = v;
    return st;
  };
  auto shorter = [](kernels::ResumeState st) {
    st.pop_back();
    return st;
  };
  struct Bad {
    const char* what;
    std::function<kernels::ResumeResult()> resume;
  };
  const std::size_t d_code = 1 + ma::TypedAverage::floats(3, 0), r_code = 2 + 2;
  const Bad bad[] = {
      {"slow %K of another type", [&] { return walk::resume(StochKWalk(s, s, s, 5, 3, 2), 80, 0, k); }},
      {"slow %K state short", [&] { return walk::resume(StochKWalk(s, s, s, 5, 3, 1), 80, 0, shorter(k)); }},
      {"slow %K rows cut inside the window",
       [&] { return walk::resume(StochKWalk(s.subspan(77), s.subspan(77), s.subspan(77), 5, 3, 1), 3, 77, k); }},
      {"slow %D's %D average of another type", [&] { return walk::resume(StochDWalk(s, s, s, 5, 3, 0, 4, 2), 80, 0,
                                                                       with(d, d_code, 4.0)); }},
      {"slow %D state short", [&] { return walk::resume(StochDWalk(s, s, s, 5, 3, 0, 4, 2), 80, 0, shorter(d)); }},
      {"stochastic RSI %D's average of another type",
       [&] { return walk::resume(StochRsiDWalk(s, 5, 3, 4, 3), 80, 0, with(r, r_code, 0.0)); }},
      {"stochastic RSI %D state short",
       [&] { return walk::resume(StochRsiDWalk(s, 5, 3, 4, 3), 80, 0, shorter(r)); }},
      {"stochastic RSI %D at the first row", [&] { return walk::resume(StochRsiDWalk(s, 5, 3, 4, 3), 0, 0, r); }},
  };
  for (const Bad& c : bad) EXPECT_FALSE(c.resume()) << c.what;
  // A %K of no window has no state.
  EXPECT_FALSE(walk::final_state(StochKWalk(s, s, s, 0, 3, 1)));
  EXPECT_FALSE(walk::final_state(StochDWalk(s, s, s, 0, 3, 1, 3, 1)));
}

}  // namespace
}  // namespace tarvo::indicators::oscillators
