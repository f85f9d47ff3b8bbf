// The walk driver (kernels/walk.hpp): where it takes a walk's state afresh,
// and what it does with a state that walk could not hold, for the lines
// whose table entries name their walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "compute/kernels/walk.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

namespace walk = kernels::walk;
using indicators::find_indicator;

// A window walk that records what the driver made of each row: 'f' for the
// first step, 'a' for a re-anchoring, 's' for a slide; its value is the row
// count of the calls so far (so a walk that took a step twice shows).
struct Recorder {
  std::size_t len, n, at;
  std::string* log;
  double calls = 0.0;

  std::size_t rows() const { return len; }
  std::size_t first() const { return at; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::real(calls)); }
  void put(std::size_t b, char c) {
    if (log->size() <= b) log->resize(b + 1, '.');
    (*log)[b] = c;
    calls += 1.0;
  }
  void fresh(std::size_t b) { put(b, 'f'); }
  void renew(std::size_t b) { put(b, 'a'); }
  void slide(std::size_t b) { put(b, 's'); }
  double value() const { return calls; }
};

// The rows of a walk from row 0 in the driver's plain reading of its rule:
// the first step at `at`, a fresh state every n steps after it.
std::string expected(std::size_t len, std::size_t n, std::size_t at) {
  std::string s(len, '.');
  for (std::size_t b = at; b < len; ++b) s[b] = b == at ? 'f' : (b - at) % n == 0 ? 'a' : 's';
  return s;
}

TEST(WalkDriver, AnchorsOncePerWindowFromTheFirstStepInEveryForm) {
  for (std::size_t n : {1u, 2u, 3u, 7u})
    for (std::size_t at : {0u, 2u, 6u})
      for (std::size_t len : {0u, 1u, 5u, 6u, 7u, 9u, 20u, 23u}) {
        const std::string where = "n " + std::to_string(n) + " at " + std::to_string(at) + " len " +
                                  std::to_string(len);
        const std::string want = expected(len, n, at);
        std::string batch_log;
        const auto out = walk::batch(Recorder{len, n, at, &batch_log});
        batch_log.resize(len, '.');
        EXPECT_EQ(batch_log, want) << where;
        ASSERT_EQ(out.size(), len) << where;
        for (std::size_t b = 0; b < len; ++b)
          EXPECT_EQ(std::isnan(out[b]), b < at) << where << " row " << b;
        // The one-pass run gives the batch and the final state.
        std::string run_log;
        const auto [values, run_state] = walk::run(Recorder{len, n, at, &run_log});
        run_log.resize(len, '.');
        EXPECT_EQ(run_log, want) << where;
        std::string final_log;
        const auto st = walk::final_state(Recorder{len, n, at, &final_log});
        EXPECT_EQ(st.has_value(), len > at) << where;
        EXPECT_EQ(run_state.has_value(), len > at) << where;
        if (!st) continue;
        // The steps since the last fresh state, and the final state taken
        // from the last anchor alone.
        EXPECT_EQ((*st)[1], static_cast<double>((len - 1 - at) % n)) << where;
        EXPECT_EQ((*run_state)[1], (*st)[1]) << where;
        const std::size_t anchor = at + (len - 1 - at) / n * n;
        EXPECT_EQ(final_log.find_first_not_of('.'), anchor) << where;
        // A resume from the state after every prefix takes the same steps
        // as the walk from row 0.
        for (std::size_t k = at + 1; k <= len; ++k) {
          std::string head_log;
          const auto head = walk::final_state(Recorder{k, n, at, &head_log});
          ASSERT_TRUE(head) << where << " k " << k;
          std::string rest_log;
          const auto r = walk::resume(Recorder{len, n, at, &rest_log}, k, 0, *head);
          ASSERT_TRUE(r) << where << " k " << k;
          rest_log.resize(len, '.');
          EXPECT_EQ(rest_log.substr(k), want.substr(k)) << where << " k " << k;
          EXPECT_EQ(r->second[1], (*st)[1]) << where << " k " << k;
        }
      }
}

TEST(WalkDriver, NoStateBeforeTheFirstStepAndNoResumeAtIt) {
  std::string log;
  EXPECT_FALSE(walk::final_state(Recorder{4, 3, 4, &log}));
  EXPECT_FALSE(walk::run(Recorder{4, 3, 4, &log}).second);
  const ResumeState st{0.0, 0.0};
  // Positions up to the first step have no state to continue.
  for (std::size_t start : {0u, 2u, 4u}) EXPECT_FALSE(walk::resume(Recorder{9, 3, 4, &log}, start, 0, st)) << start;
  EXPECT_FALSE(walk::resume(Recorder{9, 3, 4, &log}, 1, 3, st));
  EXPECT_TRUE(walk::resume(Recorder{9, 3, 4, &log}, 3, 3, st));
  // A window of no rows has neither.
  EXPECT_FALSE(walk::final_state(Recorder{9, 0, 0, &log}));
  EXPECT_FALSE(walk::resume(Recorder{9, 0, 0, &log}, 5, 0, st));
}

// The window lines the table continues by their walks, whose state ends
// with the steps since the last fresh state (0 to n - 1).
struct WindowLine {
  const char* command;
  const char* line;
};
constexpr WindowLine kWindowLines[] = {
    {"sum", ""},       {"var", ""},         {"stddev", ""}, {"linearreg", ""}, {"linearreg_slope", ""},
    {"tsf", ""},       {"correl", ""},      {"beta", ""},   {"cmf", ""},       {"emv", ""},
    {"vr", ""},        {"wvad", ""},        {"cci", ""},    {"imi", ""},       {"mfi", ""},
    {"bias", ""},
};

TEST(WalkDriver, AStepsSlotNoWindowHoldsDeclines) {
  const Bars bars = random_bars(60, 0, 3);
  for (const WindowLine& l : kWindowLines) {
    const auto* e = find_indicator(l.command, l.line);
    ASSERT_NE(e, nullptr) << l.command;
    std::vector<Arg> args = sample_args(*e).front();
    args[0] = u(5);
    const auto in = entry_inputs(*e, bars);
    const auto s = spans(in);
    std::vector<std::span<const double>> head_in;
    for (const auto x : s) head_in.push_back(x.first(40));
    const indicators::Call head{*e, head_in, args}, all{*e, s, args};
    const auto st = e->final_state(head);
    ASSERT_TRUE(st) << key_of(*e);
    ASSERT_TRUE(e->resume_from(all, {40, *st, 0})) << key_of(*e);
    // The table's present-row slot comes last; the steps slot just before.
    const std::size_t steps = st->size() - 2;
    for (double bad : {5.0, 6.0, -1.0, 0.5, double{NAN}, double{INFINITY}}) {
      ResumeState damaged = *st;
      damaged[steps] = bad;
      EXPECT_FALSE(e->resume_from(all, {40, damaged, 0})) << key_of(*e) << " steps " << bad;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
