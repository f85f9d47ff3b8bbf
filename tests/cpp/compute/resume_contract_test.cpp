// The resume contract (resume_harness.hpp) of every resumable line of the
// indicator table: its stateful lines and the lines that compute new rows
// from their inputs alone, each over argument sets that suit it and the
// sets that have found faults before.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::Resume;

// Arguments beyond the generic sets, by line.
const std::map<std::string, std::vector<std::vector<Arg>>>& extra_args() {
  // Built on the first call and never freed, so the reference handed out stays valid until the
  // process ends.
  static const auto* m = [] {
    auto* t = new std::map<std::string, std::vector<std::vector<Arg>>>;
    // Appends one single-argument set per period to each key, on top of what the key already
    // holds. A key has to equal what key_of gives for its entry, because the test looks the sets
    // up by that string; one that matches no entry is never run.
    auto periods = [&](std::initializer_list<std::string> keys, std::initializer_list<std::uint64_t> ns) {
      for (const auto& k : keys)
        for (auto n : ns) (*t)[k].push_back({u(n)});
    };
    periods({"atr", "natr", "rsi", "cmo"}, {1, 3, 14});
    periods({"dema", "tema", "trix"}, {1, 2, 4, 9});
    periods({"plus_dm", "minus_dm", "plus_di", "minus_di", "dx", "adx", "adxr", "ema", "smma", "keltner"}, {1, 2, 5, 14});
    periods({"efi"}, {1, 2, 13});
    periods({"mass_index"}, {1, 5, 25});
    periods({"kama"}, {1, 2, 10, 30});
    periods({"maxindex", "minindex", "minmaxindex.max", "minmaxindex.min"}, {1, 2, 5, 20});
    periods({"mom", "roc", "rocp", "rocr", "rocr100"}, {1, 3, 40});
    for (auto n : {1u, 2u, 4u, 9u})
      for (double v : {0.7, 0.0, 1.0}) (*t)["t3"].push_back({u(n), f(v)});
    for (auto [r, s] : {std::pair{25u, 13u}, {2u, 3u}, {1u, 1u}}) (*t)["tsi"].push_back({u(r), u(s)});
    // The last three sets leave the order of a shorter first period: 5 is longer than 3, while 1,
    // 1 and 4, 4 are equal. The plain line takes two arguments, signal and histogram a third.
    for (auto [fa, sl, g] : {std::tuple{12u, 26u, 9u}, {3u, 5u, 2u}, {5u, 3u, 4u}, {1u, 1u, 1u}, {4u, 4u, 3u}}) {
      (*t)["macd"].push_back({u(fa), u(sl)});
      (*t)["macd.signal"].push_back({u(fa), u(sl), u(g)});
      (*t)["macd.histogram"].push_back({u(fa), u(sl), u(g)});
    }
    // In the last pair the first value, 0.3, lies above the second, 0.1, the reverse of the other
    // two.
    for (auto [a, m] : {std::pair{0.02, 0.2}, {0.05, 0.3}, {0.3, 0.1}}) (*t)["sar"].push_back({f(a), f(m)});
    for (auto p : {std::vector{0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2},
                   std::vector{95.0, 0.01, 0.03, 0.01, 0.25, 0.01, 0.04, 0.1},
                   std::vector{-120.0, 0.0, 0.1, 0.1, 0.05, 0.02, 0.02, 0.2}}) {
      std::vector<Arg> a;
      for (double v : p) a.push_back(f(v));
      (*t)["sarext"].push_back(a);
    }
    for (auto [fa, sl] : {std::pair{3u, 10u}, {10u, 3u}, {1u, 1u}, {5u, 5u}}) (*t)["adosc"].push_back({u(fa), u(sl)});
    for (auto n : {1u, 3u, 10u})
      for (const char* k : {"supertrend", "supertrend.direction"}) (*t)[k].push_back({u(n), f(3.0)});
    for (auto [e, a] : {std::pair{20u, 10u}, {3u, 7u}, {1u, 1u}})
      for (const char* k : {"keltner.upper", "keltner.lower"}) (*t)[k].push_back({u(e), u(a), f(2.0)});
    for (auto n : {1u, 3u, 9u}) {
      (*t)["kdj.k"].push_back({u(n), u(3), f(50.0)});
      for (const char* k : {"kdj.d", "kdj.j"}) (*t)[k].push_back({u(n), u(3), u(4), f(50.0)});
    }
    for (auto [rn, fk, fd] : {std::tuple{14u, 5u, 3u}, {2u, 1u, 1u}, {3u, 4u, 6u}, {5u, 20u, 2u}})
      for (const char* k : {"stochrsi.k", "stochrsi.d"}) (*t)[k].push_back({u(rn), u(fk), u(fd), u(0)});
    // Lines whose periods read rows beyond the longer window.
    for (auto [e, a] : {std::pair{5u, 10u}, {30u, 3u}}) (*t)["kcw"].push_back({u(e), u(a), f(1.5)});
    for (auto [n, s, g] : {std::tuple{5u, 7u, 2u}, {20u, 2u, 9u}}) {
      (*t)["stoch_momentum"].push_back({u(n), u(s), u(g)});
      (*t)["stoch_momentum.signal"].push_back({u(n), u(s), u(g)});
    }
    for (auto [r, s, k] : {std::tuple{2u, 5u, 3u}, {7u, 1u, 30u}}) (*t)["crsi"].push_back({u(r), u(s), u(k)});
    periods({"dpo"}, {1, 2, 7, 20});
    periods({"psy"}, {1, 2, 9});
    for (auto [w, a, b] : {std::tuple{4u, 3u, 20u}, {1u, 9u, 2u}}) (*t)["coppock"].push_back({u(w), u(a), u(b)});
    (*t)["dma"].push_back({u(10), u(3)});
    (*t)["dma.ama"].push_back({u(10), u(3), u(4)});
    (*t)["ichimoku.senkou_a"].push_back({u(30), u(5), u(52)});
    // Periods read from the open (near 100) vary between 90 and 110.
    for (std::uint64_t type = 0; type < indicators::ma::kMaTypes; ++type) {
      (*t)["mavp"].push_back({u(90), u(110), u(type)});
      (*t)["mavp"].push_back({u(1), u(3), u(type)});
    }
    for (auto [fa, sl] : {std::pair{0.5, 0.05}, {0.2, 0.3}})
      for (const char* k : {"mama", "mama.fama"}) (*t)[k].push_back({f(fa), f(sl)});
    return t;
  }();
  return *m;
}

// What the contract allows a few lines, as the kernels document it.
void allow(const Indicator& e, ResumeCase& c) {
  // These lengths replace the ones the case came with and put runs just below, at and just above
  // 13, 50 and 64 bars. At 300 bars the harness splits at every 7th bar (300 / 40 rounded down),
  // so it tries 43 split points rather than 300.
  const std::string_view cmd = e.command;
  if (cmd.starts_with("ht_") || cmd == "mama") {
    c.lengths = {0, 1, 12, 13, 14, 20, 33, 49, 50, 51, 63, 64, 65, 100, 160, 300};
  }
}

// The pointers lead into indicator_table() and are read when the tests run, after this has
// returned, so the table must keep its entries in place.
std::vector<const Indicator*> resumable_lines() {
  std::vector<const Indicator*> out;
  for (const auto& e : indicators::indicator_table())
    if (e.resume != Resume::None) out.push_back(&e);
  return out;
}

class ResumeContract : public testing::TestWithParam<const Indicator*> {};

// Gathers the sample, type and extra sets of one table line and runs the harness on each. Faults
// are recorded as non-fatal failures, so a set that fails does not stop the ones after it.
TEST_P(ResumeContract, HoldsForEveryArgumentSet) {
  const Indicator& e = *GetParam();
  auto sets = sample_args(e);
  const auto typed = type_args(e);
  sets.insert(sets.end(), typed.begin(), typed.end());
  if (auto it = extra_args().find(key_of(e)); it != extra_args().end())
    sets.insert(sets.end(), it->second.begin(), it->second.end());
  for (const auto& args : sets) {
    // A set the entry does not accept ends this line's test at once and leaves its later sets
    // unrun, so an extra set has to satisfy accepts().
    ASSERT_TRUE(e.accepts(args)) << key_of(e);
    std::string name = key_of(e);
    // The arguments go into the case name, which starts each fault message, so a failure tells
    // which set caused it. Doubles carry 17 digits: 0.7 for t3 reads 0.69999999999999996.
    for (const auto& a : args) name += " " + std::visit([](auto v) { return detail::cat(v); }, a);
    auto c = entry_case(e, args, name);
    // Has to follow entry_case, since it overwrites lengths in the finished case.
    allow(e, c);
    check_resume(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ResumeContract, testing::ValuesIn(resumable_lines()),
                         [](const testing::TestParamInfo<const Indicator*>& info) {
                           // GoogleTest takes only letters, digits and underscores here, so
                           // macd.signal becomes macd_signal. Names must also be unique within the
                           // suite, so two keys may not differ only in dot against underscore.
                           std::string name = key_of(*info.param);
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// 192 stateful lines and 13 that compute new rows from their inputs alone.
TEST(ResumeContractLines, AllResumableLinesAreCovered) { EXPECT_EQ(resumable_lines().size(), 205u); }

}  // namespace
}  // namespace tarvo::test
