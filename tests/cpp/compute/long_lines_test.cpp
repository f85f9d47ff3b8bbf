// Lines whose batch form writes its output a block of bars at a time, over
// series several blocks long: the first value, the re-anchored sums and the
// recursions must come out the same wherever a block edge falls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/kernels/series.hpp"
#include "resume_harness.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

struct LongCase {
  const char* command;
  std::vector<Arg> args;
  // A leading NaN in every series only moves the line later (seeds and
  // windows skip it); false where it changes the values after it.
  bool skips_lead;
  // The bars before the first value are NaN (ad's total stays 0 over them).
  bool nan_lead;
};

const LongCase kCases[] = {
    {"ema", {u(30)}, true, true},          {"smma", {u(14)}, true, true},
    {"ma", {u(30), u(0)}, true, true},     {"wma", {u(30)}, true, true},
    {"wma", {u(1)}, true, true},           {"dema", {u(30)}, true, true},
    {"tema", {u(30)}, true, true},         {"t3", {u(5), f(0.7)}, true, true},
    {"trix", {u(30)}, true, true},         {"atr", {u(14)}, true, true},
    {"natr", {u(14)}, true, true},         {"ad", {}, true, false},
    {"obv", {}, false, false},
};

const Indicator& entry(const LongCase& c) { return *indicators::find_indicator(c.command, ""); }

std::string name_of(const testing::TestParamInfo<LongCase>& info) {
  std::string s = info.param.command;
  for (const auto& a : info.param.args)
    if (const auto* n = std::get_if<std::uint64_t>(&a)) s += "_" + std::to_string(*n);
  return s;
}

class LongLines : public testing::TestWithParam<LongCase> {};

Series line(const LongCase& c, const Bars& b) { return std::get<Series>(run_batch(entry(c), b, c.args)); }

// Bars with a NaN in every series at the first `lead` bars, then `bars`.
Bars after_lead(const Bars& bars, std::size_t lead) {
  Bars out;
  for (const auto& s : bars) {
    Series t(lead, NAN);
    t.insert(t.end(), s.begin(), s.end());
    out.push_back(std::move(t));
  }
  return out;
}

// A leading NaN run that puts the first value just before, on and just after
// a block edge (and an infinity in the close, which sends the simple average
// through its recount) leaves every later value where it was, bit for bit.
TEST_P(LongLines, LeadingNaNOnlyMovesTheLine) {
  const LongCase& c = GetParam();
  if (!c.skips_lead) GTEST_SKIP() << "a leading NaN changes this line's later values";
  const std::size_t edge = kernels::kOutputBlock;
  for (int variant : {0, 2, 5}) {
    Bars bars = random_bars(3 * edge + 77, variant == 5 ? 0 : variant, 977 + static_cast<std::uint64_t>(variant));
    if (variant == 5) bars[3][edge + 200] = INFINITY;
    const Series want = line(c, bars);
    for (std::size_t lead : {std::size_t{1}, edge - 40, edge - 29, edge - 14, edge - 1, edge + 3}) {
      const Series got = line(c, after_lead(bars, lead));
      ASSERT_EQ(got.size(), want.size() + lead);
      for (std::size_t i = 0; i < lead && c.nan_lead; ++i)
        ASSERT_TRUE(std::isnan(got[i])) << "variant " << variant << " lead " << lead << " bar " << i;
      for (std::size_t j = 0; j < want.size(); ++j)
        ASSERT_TRUE(same_value(got[lead + j], want[j]))
            << "variant " << variant << " lead " << lead << " bar " << j << ": " << got[lead + j] << " want "
            << want[j];
    }
  }
}

// The batch form agrees with the final state and the resume (a bar at a
// time, never in blocks) over several blocks of bars.
TEST_P(LongLines, ResumeAgreesAcrossBlocks) {
  const LongCase& c = GetParam();
  const Indicator& e = entry(c);
  if (e.resume != indicators::Resume::State) GTEST_SKIP() << "no resume state";
  ResumeCase rc = entry_case(e, c.args, key_of(e));
  rc.lengths = {kernels::kOutputBlock + 1, 2 * kernels::kOutputBlock + 75};
  check_resume(rc);
}

INSTANTIATE_TEST_SUITE_P(Table, LongLines, testing::ValuesIn(kCases), name_of);

}  // namespace
}  // namespace tarvo::test
