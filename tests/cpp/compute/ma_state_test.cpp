// The window averages (simple, weighted, triangular, Hull, volume weighted,
// bull-bear) through the indicator table: a missing or infinite value counts
// only while it lies in the window, running sums are re-anchored so a
// high-priced stretch leaves no residue, values never depend on later bars,
// and a resume continues the batch bit for bit from any bar, infinities
// included.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_walk.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

constexpr double kInf = INFINITY;

// Plain formulas, each window summed afresh in IEEE arithmetic (so a window
// holding NaN, or both infinities, is NaN, and one infinity wins).
V plain_sma(const V& x, size_t n) {
  V out(x.size(), NaN);
  size_t p = 0;
  while (p < x.size() && std::isnan(x[p])) ++p;
  for (size_t i = p + n - 1; i < x.size(); ++i) {
    double s = 0.0;
    for (size_t j = i + 1 - n; j <= i; ++j) s += x[j];
    out[i] = s / static_cast<double>(n);
  }
  return out;
}

V plain_wma(const V& x, size_t n) {
  V out(x.size(), NaN);
  size_t p = 0;
  while (p < x.size() && std::isnan(x[p])) ++p;
  for (size_t i = p + n - 1; i < x.size(); ++i) {
    double s = 0.0;
    for (size_t k = 0; k < n; ++k) s += static_cast<double>(k + 1) * x[i + 1 - n + k];
    out[i] = s / (static_cast<double>(n) * static_cast<double>(n + 1) / 2.0);
  }
  return out;
}

V plain_hma(const V& x, size_t n) {
  if (n == 1) return x;
  const V h = plain_wma(x, n / 2), f = plain_wma(x, n);
  V d(x.size());
  for (size_t i = 0; i < d.size(); ++i) d[i] = 2.0 * h[i] - f[i];
  return plain_wma(d, static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(n)))));
}

V plain_vwma(const V& c, const V& v, size_t n) {
  V out(c.size(), NaN);
  for (size_t i = n - 1; i < c.size(); ++i) {
    double p = 0.0, q = 0.0;
    for (size_t j = i + 1 - n; j <= i; ++j) p += c[j] * v[j], q += v[j];
    if (q != 0.0) out[i] = p / q;
  }
  return out;
}

V plain_bbi(const V& x, size_t a, size_t b, size_t c, size_t d) {
  const V s1 = plain_sma(x, a), s2 = plain_sma(x, b), s3 = plain_sma(x, c), s4 = plain_sma(x, d);
  V out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = (s1[i] + s2[i] + s3[i] + s4[i]) / 4.0;
  return out;
}

// A line of the table over bars (O, H, L, C, V) with its arguments, and its
// plain formula.
struct Line {
  std::string key;
  std::vector<Arg> args;
  std::function<V(const Bars&)> plain;
};

const std::vector<Line>& lines() {
  static const std::vector<Line> all = {
      {"ma", {u(10), u(0)}, [](const Bars& b) { return plain_sma(b[3], 10); }},
      {"ma", {u(10), u(2)}, [](const Bars& b) { return plain_wma(b[3], 10); }},
      {"ma", {u(9), u(5)}, [](const Bars& b) { return plain_sma(plain_sma(b[3], 5), 5); }},
      {"wma", {u(1)}, [](const Bars& b) { return plain_wma(b[3], 1); }},
      {"wma", {u(14)}, [](const Bars& b) { return plain_wma(b[3], 14); }},
      {"trima", {u(14)}, [](const Bars& b) { return plain_sma(plain_sma(b[3], 7), 8); }},
      {"trima", {u(7)}, [](const Bars& b) { return plain_sma(plain_sma(b[3], 4), 4); }},
      {"hma", {u(9)}, [](const Bars& b) { return plain_hma(b[3], 9); }},
      {"hma", {u(14)}, [](const Bars& b) { return plain_hma(b[3], 14); }},
      {"vwma", {u(14)}, [](const Bars& b) { return plain_vwma(b[3], b[4], 14); }},
      {"vwma", {u(1)}, [](const Bars& b) { return plain_vwma(b[3], b[4], 1); }},
      {"bbi", {u(3), u(6), u(12), u(24)}, [](const Bars& b) { return plain_bbi(b[3], 3, 6, 12, 24); }},
  };
  return all;
}

std::string name_of(const Line& l) {
  std::string s = l.key;
  for (const Arg& a : l.args) s += " " + std::to_string(std::get<std::uint64_t>(a));
  return s;
}

V batch_of(const Line& l, const Bars& b) {
  return std::get<std::vector<double>>(run_batch(*indicators::find_indicator(l.key), b, l.args));
}

// The bars of a random walk with values put in at some bars of one series.
struct Holes {
  std::string what;
  size_t series;  // 3 close, 4 volume
  std::vector<std::pair<size_t, double>> at;
};

Bars with_holes(const Holes& h, size_t len = 400) {
  Bars b = random_bars(len, 0, 5);
  for (auto [i, v] : h.at) b[h.series][i] = v;
  return b;
}

std::vector<Holes> holes() {
  std::vector<Holes> all = {
      {"one NaN close", 3, {{120, NaN}}},
      {"+inf close", 3, {{150, kInf}}},
      {"-inf then +inf close", 3, {{150, -kInf}, {155, kInf}}},
      {"NaN volume", 4, {{130, NaN}}},
      {"+inf volume", 4, {{130, kInf}}},
  };
  Holes run{"a run of NaN closes longer than the windows", 3, {}};
  for (size_t i = 100; i < 140; ++i) run.at.emplace_back(i, NaN);
  all.push_back(run);
  return all;
}

// Values agree with the plain formula where it is finite (relative 1e-9),
// and are NaN or the same infinity exactly where it is: a window holding a
// missing bar is NaN, and the line recovers the bar after it leaves.
TEST(MaWindowLines, RecoverOnceAMissingOrInfiniteValueLeavesTheWindow) {
  for (const Holes& h : holes()) {
    const Bars b = with_holes(h);
    for (const Line& l : lines()) {
      SCOPED_TRACE(name_of(l) + ", " + h.what);
      const V got = batch_of(l, b), want = l.plain(b);
      int shown = 0;
      for (size_t i = 0; i < got.size() && shown < 3; ++i) {
        const bool ok = std::isfinite(want[i]) ? std::fabs(got[i] - want[i]) <= 1e-9 * std::fabs(want[i])
                                               : same_value(got[i], want[i]);
        if (!ok) {
          ADD_FAILURE() << "bar " << i << ": " << got[i] << ", plain formula " << want[i];
          ++shown;
        }
      }
    }
  }
}

// 300 bars near 1e6, then bars near 1: once the window holds only the low
// bars its value is the plain formula's within relative 1e-9 (a running sum
// that kept the residue of the high stretch is off by far more).
TEST(MaWindowLines, AHighPricedStretchLeavesNoResidue) {
  Bars b = random_bars(700, 0, 9);
  for (size_t i = 0; i < 700; ++i) {
    const double scale = i < 300 ? 1e4 : 1e-2;  // the walk is near 100
    for (size_t s = 0; s < 4; ++s) b[s][i] *= scale;
  }
  for (const Line& l : lines()) {
    SCOPED_TRACE(name_of(l));
    const V got = batch_of(l, b), want = l.plain(b);
    for (size_t i = 360; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-9 * std::fabs(want[i])) << "bar " << i;
  }
}

// A batch over more bars never changes an earlier bar's bits, with and
// without missing or infinite values.
TEST(MaWindowLines, ABarDependsOnNoLaterBar) {
  std::vector<Holes> cases = holes();
  cases.push_back({"clean", 3, {}});
  for (const Holes& h : cases) {
    const Bars b = with_holes(h);
    for (const Line& l : lines()) {
      SCOPED_TRACE(name_of(l) + ", " + h.what);
      const V whole = batch_of(l, b);
      for (size_t n : {1u, 13u, 100u, 121u, 131u, 150u, 152u, 157u, 260u, 399u}) {
        Bars head;
        for (const auto& s : b) head.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        const V part = batch_of(l, head);
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(same_value(part[i], whole[i])) << n << " bars, bar " << i;
      }
    }
  }
}

// The harness's bars hold no infinity: resume from the state after every
// bar k over bars with infinities and runs of NaN, and again after a
// trimmed front, gives the batch's bits and the final state.
TEST(MaWindowLines, ResumeThroughInfinitiesFromEveryBar) {
  for (const Holes& h : holes()) {
    const Bars b = with_holes(h, 200);
    for (const Line& l : lines()) {
      SCOPED_TRACE(name_of(l) + ", " + h.what);
      const Indicator& e = *indicators::find_indicator(l.key);
      const V whole = batch_of(l, b);
      const auto last = run_final(e, b, l.args);
      ASSERT_TRUE(last.has_value());
      const auto in = entry_inputs(e, b);
      const auto sp = spans(in);
      const Call all{e, sp, l.args};
      const size_t reach = e.resume_needs(all).reach;
      for (size_t k = 0; k <= 200; k += 3) {
        Bars head;
        for (const auto& s : b) head.emplace_back(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k));
        const auto st = run_final(e, head, l.args);
        if (!st) {
          // The typed average keeps its last n inputs, and the triangular and
          // Hull averages size a ring by n: none has a state before n bars.
          ASSERT_TRUE((l.key == "ma" || l.key == "trima" || l.key == "hma") &&
                      k < std::get<std::uint64_t>(l.args[0]))
              << k;
          continue;
        }
        // The rows before k - reach dropped, as a windowed frame drops them.
        for (size_t origin : {size_t{0}, k > reach ? k - reach : 0}) {
          std::vector<std::span<const double>> kept;
          for (const auto& s : sp) kept.push_back(s.subspan(origin));
          const auto r = e.resume_from(Call{e, kept, l.args}, {k - origin, *st, origin});
          ASSERT_TRUE(r.has_value()) << k << " from " << origin;
          ASSERT_EQ(r->first.size(), 200 - k);
          for (size_t j = 0; j < r->first.size(); ++j)
            ASSERT_TRUE(same_value(r->first[j], whole[k + j])) << "resumed at " << k << ", bar " << k + j;
          EXPECT_EQ(r->second.size(), last->size());
          for (size_t j = 0; j < last->size() && j < r->second.size(); ++j)
            ASSERT_TRUE(same_value(r->second[j], (*last)[j])) << "state slot " << j << " resumed at " << k;
        }
      }
    }
  }
}

// The typed averages over a formed input (a difference of averages, %K) keep
// the same walks: their resume from any row matches by_type, infinities and
// gaps included.
TEST(MaWindowLines, TypedAveragesResumeThroughGaps) {
  V x = random_walk(160, 3);
  for (size_t i = 0; i < 7; ++i) x[i] = NaN;
  x[40] = NaN;
  x[70] = kInf;
  x[90] = -kInf;
  x[91] = kInf;
  for (std::uint64_t type : {0u, 2u, 5u})
    for (size_t n : {1u, 2u, 5u, 12u}) {
      SCOPED_TRACE(std::to_string(type) + " over " + std::to_string(n));
      const V whole = indicators::ma::by_type(x, n, type);
      for (size_t k = 0; k <= x.size(); k += 5) {
        const auto st = kernels::walk::final_state(indicators::ma::TypedWalk(std::span(x).first(k), n, type));
        if (!st) {
          EXPECT_LT(k, n) << "no state after " << k;
          continue;
        }
        const auto r = kernels::walk::resume(indicators::ma::TypedWalk(x, n, type), k, 0, *st);
        ASSERT_TRUE(r.has_value()) << k;
        for (size_t j = 0; j < r->first.size(); ++j)
          ASSERT_TRUE(same_value(r->first[j], whole[k + j])) << "resumed at " << k << ", bar " << k + j;
        EXPECT_EQ(r->second, *kernels::walk::final_state(indicators::ma::TypedWalk(x, n, type))) << k;
      }
    }
}

// Argument sets the shared harness does not draw: windows longer than some
// of its series, even and odd triangular and Hull periods, unequal bull-bear
// periods.
TEST(MaWindowLines, ResumeContractOverMoreArguments) {
  const struct {
    const char* key;
    std::vector<Arg> args;
  } cases[] = {
      {"wma", {u(2)}},   {"wma", {u(31)}},  {"trima", {u(1)}}, {"trima", {u(2)}},  {"trima", {u(10)}},
      {"trima", {u(31)}}, {"hma", {u(2)}},   {"hma", {u(3)}},   {"hma", {u(16)}},   {"vwma", {u(2)}},
      {"vwma", {u(31)}}, {"bbi", {u(24), u(1), u(7), u(2)}},   {"ma", {u(31), u(5)}},
  };
  for (const auto& c : cases) {
    std::string name = c.key;
    for (const Arg& a : c.args) name += " " + std::to_string(std::get<std::uint64_t>(a));
    check_resume(entry_case(*indicators::find_indicator(c.key), c.args, name));
  }
}

// A count, a step or a row read back from a damaged state is declined,
// never used; so is a state cut short.
TEST(MaWindowLines, DeclineDamagedStates) {
  const Bars b = random_bars(80, 0, 2);
  const struct {
    const char* key;
    std::vector<size_t> counts;  // the slots that are counts, steps or rows
  } cases[] = {
      {"wma", {2, 3, 4, 5}},
      {"vwma", {1, 2, 3, 5, 6, 7, 8}},
      {"trima", {1, 2, 3, 5, 6, 7, 8, 9, 10}},
      {"hma", {2, 3, 4, 5, 8, 9, 10, 13, 14, 15, 16, 17, 18}},
      {"bbi", {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Indicator& e = *indicators::find_indicator(c.key);
    std::vector<Arg> args(e.params.size(), u(6));
    const auto st = run_final(e, b, args);
    ASSERT_TRUE(st.has_value());
    const auto in = entry_inputs(e, b);
    const auto sp = spans(in);
    const Call call{e, sp, args};
    ASSERT_TRUE(e.resume_from(call, {60, *run_final(e, [&] {
                                       Bars h;
                                       for (const auto& s : b) h.emplace_back(s.begin(), s.begin() + 60);
                                       return h;
                                     }(), args), 0}).has_value());
    for (size_t slot : c.counts)
      for (double bad : {-2.0, 0.5, 1e300, double(NaN)}) {
        ResumeState broken = *st;
        broken[slot] = bad;
        EXPECT_FALSE(e.resume_from(call, {80, broken, 0}).has_value()) << "slot " << slot << " = " << bad;
      }
    const ResumeState shortened(st->begin(), st->end() - 2);
    EXPECT_FALSE(e.resume_from(call, {80, shortened, 0}).has_value());
  }
}

// Periods far beyond the series: no value, no state that a resume would
// size by the period, and a resume that reads nothing out of bounds.
TEST(MaWindowLines, PeriodsBeyondAnySeries) {
  const Bars b = random_bars(40, 2, 4);
  for (const char* key : {"wma", "trima", "hma", "vwma", "bbi"})
    for (std::uint64_t n : {std::uint64_t{41}, std::uint64_t{1} << 40, ~std::uint64_t{0} >> 1, ~std::uint64_t{0}}) {
      SCOPED_TRACE(std::string(key) + " " + std::to_string(n));
      const Indicator& e = *indicators::find_indicator(key);
      const std::vector<Arg> args(e.params.size(), u(n));
      const V out = batch_of({key, args, {}}, b);
      EXPECT_EQ(test::first_value(out), out.size());
      const auto in = entry_inputs(e, b);
      const auto sp = spans(in);
      const Call call{e, sp, args};
      if (const auto st = e.final_state(call)) {
        std::vector<std::span<const double>> head;
        for (const auto& s : sp) head.push_back(s.first(30));
        const auto mid = e.final_state(Call{e, head, args});
        ASSERT_TRUE(mid.has_value());
        const auto r = e.resume_from(call, {30, *mid, 0});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(test::first_value(r->first), r->first.size());
        // NaN-aware: a state may hold NaN (rows of an inner line before its first value).
        expect_same(r->second, *st);
      }
      EXPECT_FALSE(e.resume_from(call, {20, ResumeState(3, 0.0), 0}).has_value());
    }
}

}  // namespace
}  // namespace tarvo::test
