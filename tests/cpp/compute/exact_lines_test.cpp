// The resume contract of the lines that keep a state so that their refresh
// equals the batch over every bar seen: the running moments of windows
// beyond 64 rows (blocks counted from the series' first row, an allowance of
// exact rows carried), and the tracked extremes of Williams %R and Aroon
// (a rescan that starts on a missing bar keeps it), over argument sets the
// table's generic ones do not reach. Then the moments against their
// definition (NumPy's two-pass, written here) after an interior missing
// value and a high-priced stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/window/window.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

struct ExtraCase {
  const char* command;
  const char* line;
  std::vector<Arg> args;
};

class ExactLines : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(ExactLines, ResumeEqualsTheBatch) {
  const ExtraCase& p = GetParam();
  const Indicator* e = indicators::find_indicator(p.command, p.line);
  ASSERT_NE(e, nullptr);
  ResumeCase c = entry_case(*e, p.args, key_of(*e));
  // Long enough for several blocks of the longest window.
  c.lengths = {0, 1, 2, 5, 40, 64, 65, 66, 70, 99, 100, 101, 140, 199, 200, 201, 263, 300, 420};
  check_resume(c);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExactLines,
    ::testing::Values(ExtraCase{"skew", "", {u(65)}}, ExtraCase{"skew", "", {u(100)}}, ExtraCase{"skew", "", {u(64)}},
                      ExtraCase{"kurt", "", {u(70)}}, ExtraCase{"kurt", "", {u(131)}}, ExtraCase{"sem", "", {u(66)}},
                      ExtraCase{"sem", "", {u(100)}}, ExtraCase{"sem", "", {u(2)}}, ExtraCase{"skew", "", {u(3)}},
                      ExtraCase{"willr", "", {u(1)}}, ExtraCase{"willr", "", {u(20)}},
                      ExtraCase{"willr", "", {u(90)}}, ExtraCase{"aroon", "up", {u(2)}},
                      ExtraCase{"aroon", "down", {u(25)}}, ExtraCase{"aroonosc", "", {u(3)}},
                      ExtraCase{"aroonosc", "", {u(70)}}, ExtraCase{"skew", "", {u(250)}},
                      ExtraCase{"sem", "", {u(1000000000)}}),
    [](const ::testing::TestParamInfo<ExtraCase>& i) {
      std::string name = std::string(i.param.command) + (*i.param.line ? "_" + std::string(i.param.line) : "");
      for (const auto& a : i.param.args) name += "_" + std::to_string(std::get<std::uint64_t>(a));
      return name;
    });

TEST(ExactLines, MomentRunsGiveTheBatchAndTheFinalState) {
  using Run = window::MomentRun (*)(std::span<const double>, std::size_t);
  const struct {
    const char* name;
    Run run;
    std::vector<double> (*batch)(std::span<const double>, std::size_t);
    std::optional<std::vector<double>> (*final_state)(std::span<const double>, std::size_t);
  } lines[] = {
      {"skew", window::skew_run, [](std::span<const double> x, std::size_t w) { return window::skew(x, w, w); },
       window::skew_final_state},
      {"kurt", window::kurt_run, [](std::span<const double> x, std::size_t w) { return window::kurt(x, w, w); },
       window::kurt_final_state},
      {"sem", [](std::span<const double> x, std::size_t w) { return window::sem_run(x, w, 1); },
       [](std::span<const double> x, std::size_t w) { return window::sem(x, w, w, 1); },
       [](std::span<const double> x, std::size_t w) { return window::sem_final_state(x, w, 1); }},
  };
  for (const auto& l : lines)
    for (std::size_t w : {5u, 64u, 65u, 100u})
      for (std::size_t len : {0u, 40u, 99u, 100u, 101u, 333u})
        for (int variant : {0, 2, 4}) {
          const Series x = random_bars(len, variant, len + w)[3];
          const auto [values, state] = l.run(x, w);
          const auto want = l.batch(x, w);
          ASSERT_EQ(values.size(), want.size());
          for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(same_value(values[i], want[i])) << l.name << " " << w << " len " << len << " row " << i;
          EXPECT_EQ(state, l.final_state(x, w)) << l.name << " " << w << " len " << len;
        }
}

// The definition the running moments stand for: NaN while the window holds a
// missing value or is constant (skew), else the adjusted Fisher-Pearson skew
// from the two-pass central moments.
double two_pass_skew(const std::vector<double>& x, std::size_t end, std::size_t w) {
  double mean = 0.0;
  for (std::size_t i = end + 1 - w; i <= end; ++i) {
    if (std::isnan(x[i])) return NAN;
    mean += x[i];
  }
  mean /= static_cast<double>(w);
  double m2 = 0.0, m3 = 0.0;
  for (std::size_t i = end + 1 - w; i <= end; ++i) {
    const double d = x[i] - mean;
    m2 += d * d;
    m3 += d * d * d;
  }
  const double n = static_cast<double>(w);
  m2 /= n;
  m3 /= n;
  if (!(m2 > 0.0)) return NAN;
  return std::sqrt(n * (n - 1.0)) / (n - 2.0) * m3 / std::pow(m2, 1.5);
}

TEST(ExactLines, RunningSkewRecoversAndFollowsTheDefinition) {
  // 300 bars near 1e6, then bars near 1, one missing value among them.
  std::vector<double> x(700);
  std::uint64_t s = 7;
  auto unit = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i < 300 ? 1e6 : 1.0) + unit() * (i < 300 ? 50.0 : 0.01);
  x[450] = NAN;
  const std::size_t w = 80;
  const auto got = window::skew(x, w, w);
  for (std::size_t i = w - 1; i < x.size(); ++i) {
    const double want = two_pass_skew(x, i, w);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
      continue;
    }
    EXPECT_NEAR(got[i], want, 1e-7 * std::max(1.0, std::fabs(want))) << i;
  }
  // NaN exactly while the missing value is in the window.
  EXPECT_FALSE(std::isnan(got[449]));
  EXPECT_TRUE(std::isnan(got[450]) && std::isnan(got[450 + w - 1]));
  EXPECT_FALSE(std::isnan(got[450 + w]));
}

}  // namespace
}  // namespace tarvo::test
