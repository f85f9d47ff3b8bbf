// The lines over typed averages as walks (ma/typed_walk.hpp): the typed
// average itself, the price oscillators, the MACD over typed averages with
// its signal and histogram, and the difference of simple averages with its
// average. Every form of each is its batch line bit for bit: the walk's own
// batch, the resume from the state after any row (over the whole series or
// after a trim), the final state settled from the types' own forms, and the
// one-pass runs; and a state a walk could not have left is declined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "kernel_test_util.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/kernels/walk.hpp"
#include "run_checks.hpp"

namespace tarvo::test {
namespace {

namespace ma = indicators::ma;
namespace walk = kernels::walk;
using X = std::span<const double>;


// A line's forms over one series: its batch, the walk's final state (its
// parts settled), the state stepped row by row, the resume, and its one-pass
// run.
struct Forms {
  std::string name;
  std::function<Series(X)> batch;
  std::function<std::optional<ResumeState>(X)> final_state, stepped;
  std::function<kernels::ResumeResult(X, std::size_t start, std::size_t origin, const ResumeState&)> resume;
  std::function<Series(X)> walked;
  std::function<kernels::BatchState(X)> run = {};
};

template <class Make>
Forms forms(std::string name, std::function<Series(X)> batch, Make make,
            std::function<kernels::BatchState(X)> run = {}) {
  return {std::move(name),
          std::move(batch),
          [make](X x) { return walk::final_state(make(x)); },
          [make](X x) { return stepped_state(make(x)); },
          [make](X x, std::size_t start, std::size_t origin, const ResumeState& st) {
            return walk::resume(make(x), start, origin, st);
          },
          [make](X x) { return walk::batch(make(x)); },
          std::move(run)};
}

std::vector<Forms> lines() {
  std::vector<Forms> out;
  for (std::uint64_t t = 0; t < ma::kMaTypes; ++t)
    for (const std::size_t n : {1u, 2u, 5u}) {
      if (t == 7 && n != 5) continue;  // MAMA reads no period
      out.push_back(forms(
          detail::cat("ma:", n, ",", t), [n, t](X x) { return ma::by_type(x, n, t); },
          [n, t](X x) { return ma::TypedWalk(x, n, t); }, [n, t](X x) { return ma::typed_walk_run(x, n, t); }));
    }
  for (const std::uint64_t t : {0u, 1u, 2u, 5u, 6u, 8u}) {
    out.push_back(forms(
        detail::cat("apo:3,5,", t), [t](X x) { return indicators::momentum::apo(x, 3, 5, t); },
        [t](X x) { return indicators::momentum::apo_walk(x, 3, 5, t); },
        [t](X x) { return indicators::momentum::apo_run(x, 3, 5, t); }));
    out.push_back(forms(
        detail::cat("ppo:5,2,", t), [t](X x) { return indicators::momentum::ppo(x, 5, 2, t); },
        [t](X x) { return indicators::momentum::ppo_walk(x, 5, 2, t); },
        [t](X x) { return indicators::momentum::ppo_run(x, 5, 2, t); }));
  }
  namespace trend = indicators::trend;
  struct Ext {
    std::size_t f;
    std::uint64_t ft;
    std::size_t s;
    std::uint64_t st;
    std::size_t g;
    std::uint64_t gt;
  };
  for (const Ext e : {Ext{3, 0, 6, 1, 4, 2}, Ext{2, 5, 4, 3, 3, 6}, Ext{4, 7, 2, 8, 2, 4}, Ext{5, 6, 3, 2, 1, 7},
                      Ext{2, 1, 5, 4, 3, 5}}) {
    const std::string args = detail::cat(e.f, ",", e.ft, ",", e.s, ",", e.st, ",", e.g, ",", e.gt);
    out.push_back(forms(
        "macdext:" + args, [e](X x) { return trend::macdext(x, e.f, e.ft, e.s, e.st); },
        [e](X x) { return trend::macdext_walk(x, e.f, e.ft, e.s, e.st); },
        [e](X x) { return trend::macdext_run(x, e.f, e.ft, e.s, e.st); }));
    out.push_back(forms(
        "macdext.signal:" + args, [e](X x) { return trend::macdext_signal(x, e.f, e.ft, e.s, e.st, e.g, e.gt); },
        [e](X x) { return trend::macdext_signal_walk<false>(x, e.f, e.ft, e.s, e.st, e.g, e.gt); },
        [e](X x) { return trend::macdext_signal_run(x, e.f, e.ft, e.s, e.st, e.g, e.gt, false); }));
    out.push_back(forms(
        "macdext.histogram:" + args,
        [e](X x) { return trend::macdext_histogram(x, e.f, e.ft, e.s, e.st, e.g, e.gt); },
        [e](X x) { return trend::macdext_signal_walk<true>(x, e.f, e.ft, e.s, e.st, e.g, e.gt); },
        [e](X x) { return trend::macdext_signal_run(x, e.f, e.ft, e.s, e.st, e.g, e.gt, true); }));
  }
  // The difference of simple averages and its average: the MACD entries'
  // batches and walks at type 0, as the table reads them.
  out.push_back(forms(
      "dma:2,5", [](X x) { return trend::macdext(x, 2, 0, 5, 0); },
      [](X x) { return trend::macdext_walk(x, 2, 0, 5, 0); }, [](X x) { return trend::macdext_run(x, 2, 0, 5, 0); }));
  out.push_back(forms(
      "dma.ama:2,5,3", [](X x) { return trend::macdext_signal(x, 2, 0, 5, 0, 3, 0); },
      [](X x) { return trend::macdext_signal_walk<false>(x, 2, 0, 5, 0, 3, 0); },
      [](X x) { return trend::macdext_signal_run(x, 2, 0, 5, 0, 3, 0, false); }));
  return out;
}

bool same(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](double p, double q) { return same_value(p, q); });
}

// Every split of the close of random bars (leading and interior NaN, flat
// runs, signed zeros among them): the state after the rows before the split
// resumes to the batch's rows after it and to the state after every row,
// over the whole series and over the rows after a trim at any row up to the
// split; the stepped state is the settled one; the run is the batch with that
// state.
TEST(TypedWalks, EveryFormIsTheBatchAtEverySplit) {
  for (const Forms& f : lines())
    for (const std::size_t len : {0u, 1u, 6u, 45u, 130u})
      for (const int variant : {0, 1, 2, 3, 4, 5}) {
        const Bars b = random_bars(len, variant, 101 + 7 * len + static_cast<std::uint64_t>(variant));
        const X x = b[3];
        const std::string where = detail::cat(f.name, " len ", len, " variant ", variant);
        const Series batch = f.batch(x);
        ASSERT_TRUE(same(f.walked(x), batch)) << where << ": the walk's batch";
        const auto last = f.final_state(x);
        if (f.run) {
          const auto [line, st] = f.run(x);
          EXPECT_TRUE(same(line, batch)) << where << ": the run's line";
          EXPECT_TRUE(same_state(st, last)) << where << ": the run's state";
        }
        for (std::size_t k = 0; k <= len; ++k) {
          const auto st = f.final_state(x.first(k));
          ASSERT_TRUE(same_state(f.stepped(x.first(k)), st)) << where << " split " << k << ": the stepped state";
          if (!st) continue;
          for (const std::size_t trim : {std::size_t{0}, k / 2, k}) {
            const auto r = f.resume(x.subspan(trim), k - trim, trim, *st);
            ASSERT_TRUE(r) << where << " split " << k << " trim " << trim;
            EXPECT_TRUE(same(r->first, X(batch).subspan(k))) << where << " split " << k << " trim " << trim;
            EXPECT_TRUE(same_state(r->second, last)) << where << " split " << k << " trim " << trim << ": the state";
          }
        }
      }
}

// A state altered in one float is declined where no walk could leave it:
// another type's code, a count beyond its window or not whole, a first row
// at or past the resume's start, a state cut short.
TEST(TypedWalks, DeclineStatesNoWalkLeaves) {
  struct Damage {
    std::string what;
    std::size_t n;
    std::uint64_t type;
    std::size_t at;  // the float altered (from the end when `from_end`)
    double value;
    bool from_end = false;
    bool cut = false;
  };
  // After the type code: SMA [sum, NaN, +inf, -inf counts, steps, first row];
  // EMA stages [count, seed sum or value]; KAMA [first row, average, noise,
  // steps].
  const Damage cases[] = {
      {"another type's code", 5, 0, 0, 1.0},
      {"a type code beyond the types", 5, 2, 0, 9.0},
      {"a NaN count beyond the window", 5, 0, 2, 6.0},
      {"a fractional count", 5, 0, 3, 0.5},
      {"the SMA's first row at the start", 5, 0, 6, 60.0},
      {"a stage count that is no whole number", 4, 1, 1, 2.5},
      {"a stage count beyond the period", 4, 3, 3, 5.0},
      {"KAMA's first row at the start", 4, 6, 1, 60.0},
      {"KAMA's steps at its period", 4, 6, 4, 4.0},
      {"MAMA's first row past the start", 5, 7, 1, 61.0},
      {"a state cut short", 5, 2, 0, 0.0, false, true},
  };
  const Bars b = random_bars(90, 0, 5);
  const X x = b[3];
  for (const Damage& d : cases) {
    auto st = walk::final_state(ma::TypedWalk(x.first(60), d.n, d.type));
    ASSERT_TRUE(st) << d.what;
    ASSERT_TRUE(walk::resume(ma::TypedWalk(x, d.n, d.type), 60, 0, *st)) << d.what << ": the state as left";
    ASSERT_LT(d.at, st->size()) << d.what;
    if (d.cut) st->pop_back();
    else (*st)[d.from_end ? st->size() - 1 - d.at : d.at] = d.value;
    EXPECT_FALSE(walk::resume(ma::TypedWalk(x, d.n, d.type), 60, 0, *st)) << d.what;
  }
}

// The triangular part settles from the rows near the end (trima_walk_tail):
// over every prefix its floats are those of the part stepped over every row,
// and its own state is the one formed from the first averages of every row
// (trima_walk_end): with missing rows in front, inside, and so many that
// its first value comes late or never, one infinity or both in a window,
// sums that overflow, signed zeros, series shorter than the period.
TEST(TypedWalks, TrimaPartSettlesFromTheLastRowsAsStepped) {
  std::vector<std::pair<std::string, V>> series;
  series.emplace_back("clean", random_walk(150, 11));
  {
    V x = random_walk(160, 7);
    x[20] = NaN;
    x[41] = INFINITY;
    x[57] = -INFINITY;
    for (std::size_t i = 70; i < 90; ++i) x[i] = 1e6 + static_cast<double>(i);
    x[100] = -0.0;
    x[101] = -0.0;
    series.emplace_back("faults", std::move(x));
  }
  {
    V x = random_walk(120, 5);
    x[10] = INFINITY;
    x[12] = -INFINITY;
    x[40] = INFINITY;
    x[41] = INFINITY;
    x[75] = -INFINITY;
    series.emplace_back("infinities together and alone", std::move(x));
  }
  {
    V x = random_walk(120, 3);
    for (std::size_t i = 50; i < 56; ++i) x[i] = 1.5e308;
    for (std::size_t i = 80; i < 90; ++i) x[i] = i % 2 == 0 ? 1.7e308 : -1.7e308;
    series.emplace_back("sums that overflow", std::move(x));
  }
  {
    V late = random_walk(140, 13), never = random_walk(100, 17);
    for (std::size_t i = 3; i < 80; i += 4) late[i] = NaN;
    for (std::size_t i = 3; i < never.size(); i += 4) never[i] = NaN;
    series.emplace_back("holes then clean", std::move(late));
    series.emplace_back("holes throughout", std::move(never));
  }
  {
    V x(70, NaN);
    for (std::size_t i = 60; i < 70; ++i) x[i] = static_cast<double>(i);
    series.emplace_back("values only in the last ten rows", std::move(x));
  }
  series.emplace_back("no value", V(40, NaN));
  for (const auto& [what, body] : series)
    for (const std::size_t front : {0u, 5u})
      for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 14u, 30u}) {
        V x(front, NaN);
        x.insert(x.end(), body.begin(), body.end());
        const std::string where = detail::cat(what, " after ", front, " missing, period ", n);
        ma::TypedAverage stepped(n, 5);
        V want(ma::TypedAverage::floats(n, 5)), got(want.size());
        for (std::size_t at = 0; at <= x.size(); ++at) {
          if (at > 0) stepped.step(x[at - 1]);
          const X xs(x.data(), at);
          ma::TypedAverage settled(n, 5);
          ma::settle(settled, xs);
          stepped.save_more(want.data());
          settled.save_more(got.data());
          ASSERT_TRUE(same(got, want)) << where << " at " << at << ": the part's floats";
          const auto own = ma::trima_final_state(xs, n);
          ASSERT_EQ(own.has_value(), at >= n) << where << " at " << at;
          if (!own) continue;
          const ma::TrimaWalk end = ma::trima_walk_end(xs, n);
          ASSERT_TRUE(same(*own, kernels::pushed_state(end, end.floats()))) << where << " at " << at << ": own state";
        }
      }
}

// A cut forms a walk's state from its last rows where each of its parts
// settles so: the simple and weighted averages always, the triangular one
// where its first value comes near the first window (not behind a run of
// holes); a pair only where both parts do, and where its run hands out no
// states along the rows (macdext's over simple and weighted averages, whose
// signal lines form theirs from them).
TEST(TypedWalks, SettleFromTheLastRowsWhereEachPartDoes) {
  V late = random_walk(300, 19);
  for (std::size_t i = 3; i < 200; i += 4) late[i] = NaN;
  const V clean = random_walk(300, 23);
  using Asks = std::function<std::pair<bool, bool>(X)>;  // settles_from_window(), settles_near()
  struct Case {
    std::string name;
    Asks asks;
    bool from_window, near_late;  // near over the clean rows wherever from_window
  };
  const auto asks = [](auto make) -> Asks {
    return [make](X x) {
      const auto w = make(x);
      return std::pair{w.settles_from_window(), w.settles_near()};
    };
  };
  const auto typed = [&](std::size_t n, std::uint64_t t) { return asks([=](X x) { return ma::TypedWalk(x, n, t); }); };
  const auto apo = [&](std::uint64_t t) {
    return asks([=](X x) { return indicators::momentum::apo_walk(x, 12, 26, t); });
  };
  const auto ppo = [&](std::uint64_t t) {
    return asks([=](X x) { return indicators::momentum::ppo_walk(x, 12, 26, t); });
  };
  const auto macdext = [&](std::uint64_t ft, std::uint64_t st) {
    return asks([=](X x) { return indicators::trend::macdext_walk(x, 12, ft, 26, st); });
  };
  std::vector<Case> cases = {
      {"ma:10,0", typed(10, 0), true, true},
      {"ma:10,2", typed(10, 2), true, true},
      {"ma:10,5", typed(10, 5), true, false},
      {"ma:9,5", typed(9, 5), true, false},
      {"ma:1,5", typed(1, 5), true, true},
      {"apo:12,26,0", apo(0), true, true},
      {"apo:12,26,2", apo(2), true, true},
      {"apo:12,26,5", apo(5), true, false},
      {"ppo:12,26,2", ppo(2), true, true},
      {"ppo:12,26,5", ppo(5), true, false},
      {"macdext:12,5,26,5", macdext(5, 5), true, false},
      {"macdext:12,5,26,2", macdext(5, 2), true, false},
      {"macdext:12,2,26,5", macdext(2, 5), true, false},
      {"macdext:12,0,26,5", macdext(0, 5), true, false},
      {"macdext:12,0,26,0", macdext(0, 0), false, false},
      {"macdext:12,0,26,2", macdext(0, 2), false, false},
      {"macdext:12,2,26,2", macdext(2, 2), false, false},
  };
  for (const std::uint64_t t : {1u, 3u, 4u, 6u, 7u, 8u}) {
    cases.push_back({detail::cat("ma:10,", t), typed(10, t), false, false});
    cases.push_back({detail::cat("apo:12,26,", t), apo(t), false, false});
    cases.push_back({detail::cat("macdext:12,5,26,", t), macdext(5, t), false, false});
    cases.push_back({detail::cat("macdext:12,", t, ",26,0"), macdext(t, 0), false, false});
  }
  for (const Case& c : cases) {
    const auto [window_clean, near_clean] = c.asks(clean);
    const auto [window_late, near_late] = c.asks(late);
    EXPECT_EQ(window_clean, c.from_window) << c.name;
    EXPECT_EQ(window_late, c.from_window) << c.name;
    if (!c.from_window) continue;  // the cut walks: where the search ends is not asked
    EXPECT_TRUE(near_clean) << c.name;
    EXPECT_EQ(near_late, c.near_late) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::test
