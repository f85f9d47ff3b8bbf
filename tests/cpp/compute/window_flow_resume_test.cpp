// The resume contract of the flow and trend window lines (money flow, ease
// of movement, volume ratio, WVAD, DKX and its average, vortex, centre of
// gravity) beyond the shared sets: periods of 1 and 2 (an anchor on every
// or every other step), a period longer than most of the harness's series,
// and bars where infinite values enter and leave the windows (a zero volume
// makes ease of movement infinite, an infinite volume the flow sums).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/indicators/volume/flow.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

using indicators::find_indicator;

// The bars (in the entry's input order, `letters`) with infinities put at
// fixed rows: +inf volume, a zero volume, -inf and +inf closes (a row chosen
// by its number, so the harness's garbage before a resume gets them at the
// same rows; the rows of a trimmed series count from `origin`). A line
// without a volume or close gets them in its last input.
Bars with_infinities(Bars b, const std::string& letters, std::size_t origin = 0) {
  const auto v = letters.find('V'), c = letters.find('C');
  auto& vol = b[v == std::string::npos ? b.size() - 1 : v];
  auto& close = b[c == std::string::npos ? b.size() - 1 : c];
  // A missing value stays missing: the harness finds the present rows.
  auto put = [](double& x, double v) {
    if (!std::isnan(x)) x = v;
  };
  for (std::size_t i = 0; i < vol.size(); ++i) {
    if ((i + origin) % 37 == 11) put(vol[i], INFINITY);
    if ((i + origin) % 41 == 23) put(vol[i], 0.0);
  }
  for (std::size_t i = 0; i < close.size(); ++i) {
    if ((i + origin) % 53 == 30) put(close[i], -INFINITY);
    if ((i + origin) % 59 == 45) put(close[i], INFINITY);
  }
  return b;
}

ResumeCase over_infinities(ResumeCase c) {
  const std::string in = c.inputs;
  auto batch = c.batch;
  c.batch = [batch, in](const Bars& b) { return batch(with_infinities(b, in)); };
  auto fin = c.final_state;
  c.final_state = [fin, in](const Bars& b) { return fin(with_infinities(b, in)); };
  auto res = c.resume;
  c.resume = [res, in](const Bars& b, std::size_t k, const ResumeState& s) {
    return res(with_infinities(b, in), k, s);
  };
  if (auto in_place = c.resume_in_place)
    c.resume_in_place = [in_place, in](const Bars& b, std::size_t k, ResumeState& s) {
      return in_place(with_infinities(b, in), k, s);
    };
  auto trimmed = c.resume_trimmed;
  c.resume_trimmed = [trimmed, in](const Bars& b, std::size_t k, const ResumeState& s, std::size_t origin) {
    return trimmed(with_infinities(b, in, origin), k, s, origin);
  };
  return c;
}

struct Line {
  const char* command;
  const char* line;
  std::vector<std::uint64_t> periods;  // none: the line takes no argument
};

const std::vector<Line>& lines() {
  static const std::vector<Line> l = {
      {"cmf", "", {1, 2, 3, 33, 120}},          {"emv", "", {1, 2, 3, 33, 120}},
      {"vr", "", {1, 2, 3, 33, 120}},           {"wvad", "", {1, 2, 3, 33, 120}},
      {"vortex", "plus", {1, 2, 3, 33, 120}},   {"vortex", "minus", {1, 2, 3, 33, 120}},
      {"cog", "", {2, 3, 33, 120}},             {"dkx", "", {}},
      {"dkx", "ma", {1, 2, 3, 33, 120}},
  };
  return l;
}

TEST(WindowFlowResume, HoldsAtEveryAnchorSpacing) {
  for (const Line& l : lines()) {
    const Indicator& e = *find_indicator(l.command, l.line);
    ASSERT_EQ(e.resume, indicators::Resume::State) << l.command << "." << l.line;
    std::vector<std::vector<Arg>> sets;
    for (auto n : l.periods) sets.push_back({u(n)});
    if (l.periods.empty()) sets.push_back({});
    for (const auto& args : sets) {
      const std::string name = key_of(e) + (args.empty() ? "" : " " + std::to_string(std::get<std::uint64_t>(args[0])));
      check_resume(entry_case(e, args, name));
      check_resume(over_infinities(entry_case(e, args, name + " with infinities")));
    }
  }
}

// Periods near the top of size_t: no value, no state, a resume that
// declines whatever state it is handed, and nothing read past the input.
TEST(WindowFlowResume, HugePeriodsReadNothingPastTheInput) {
  const Bars bars = random_bars(30, 2, 5);
  constexpr std::uint64_t kTop = ~std::uint64_t{0};
  for (const Line& l : lines()) {
    const Indicator& e = *find_indicator(l.command, l.line);
    if (l.periods.empty()) continue;
    for (std::uint64_t n : {kTop, kTop - 1, std::uint64_t{1} << 40}) {
      const std::vector<Arg> args{u(n)};
      const auto in = entry_inputs(e, bars);
      const auto s = spans(in);
      const Call call{e, s, args};
      const auto out = std::get<std::vector<double>>(e.batch(call));
      ASSERT_EQ(out.size(), 30u) << key_of(e);
      for (double x : out) EXPECT_TRUE(std::isnan(x)) << key_of(e) << " " << n;
      EXPECT_FALSE(e.final_state(call).has_value()) << key_of(e) << " " << n;
      const ResumeState junk(40, 0.0);
      for (std::size_t start : {0u, 10u, 30u})
        EXPECT_FALSE(e.resume_from(call, {start, junk, 0}).has_value()) << key_of(e) << " " << n << " " << start;
    }
  }
}

// A window that held an infinity gives it (or NaN) only while the value is
// inside, then the plain sum again: WVAD over volumes 1, 2, +inf, 3, 4, 5
// (open 0, close 1, high 1, low 0, so each term is its volume).
TEST(WindowFlowResume, AnInfinityLeavesTheWindowSum) {
  const std::vector<double> o(6, 0.0), h(6, 1.0), l(6, 0.0), c(6, 1.0), v{1, 2, INFINITY, 3, 4, 5};
  const auto got = indicators::volume::wvad(o, h, l, c, v, 2);
  const std::vector<double> want{NAN, 3, INFINITY, INFINITY, 7, 9};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same_value(got[i], want[i])) << i << " " << got[i];
}

}  // namespace
}  // namespace tarvo::test
