/*
 * Checks the text that stringify writes for a directive tree. Two tables pair an input with its
 * expected short form, one through parse and its bound arguments, the other through parse_cst and
 * check_form with arguments still as typed. Failures come back as texts starting with "error: ",
 * so they sit in the same tables as successes. The last test builds inputs from the rows of the
 * command table plus a list of expression shapes and passes each one to expect_round_trip.
 */
#include "directive/stringify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directive/bind.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"
#include "roundtrip.hpp"

namespace tarvo::directive {
namespace {

std::string bound_text(std::string_view text) {
  auto p = parse(text);
  if (!p) return "error: " + p.error().text;
  return stringify::stringify(**p);
}

std::string unbound_text(std::string_view text) {
  auto p = parse_cst(text);
  if (!p) return "error: " + p.error().text;
  // The form check has to come before writing: "ma:0" and a bare "kdj" get past parse_cst, and it
  // is this step that turns them into error texts.
  if (auto c = check_form(*p); !c) return "error: " + c.error().text;
  return stringify::stringify(*p);
}

struct Case {
  std::string text, want;
};

TEST(Stringify, BoundForm) {
  // Bound arguments compare by value. A default at the end is dropped, while one in front of a
  // changed argument leaves an empty slot: "macd:12,30" becomes "macd:,30". The sign of zero
  // counts, so "sarext:0.0" loses its argument but "sarext:-0" keeps it. Four hundred nines exceed
  // the range of a double, and the expected digits, 1 and 309 zeros, exceed it too, so the written
  // text still reads as infinity.
  const Case cases[] = {
      {"MA:5", "ma:5"},
      {"MACD:12,26", "macd"},
      {"macd:12,30", "macd:,30"},
      {"macd.signal:12,26,9", "macd.signal"},
      {"macd.signal:12,26,10", "macd.signal:,,10"},
      {"macd.s", "macd.signal"},
      {"macd.dif", "macd"},
      {"CDL.doji", "style.doji"},
      {"cdl.morningstar:0.30", "style.morningstar"},
      {"cdl.morningstar:0.5", "style.morningstar:0.5"},
      {"boll.upper:20,2.0", "boll.upper"},
      {"boll.upper:20,2", "boll.upper"},
      {"boll.upper:20,2.5", "boll.upper:,2.5"},
      {"stddev:20,1.0", "stddev:20"},
      {"ma:+5", "ma:5"},
      {"ma:5@close", "ma:5"},
      {"ma:5@Close", "ma:5@Close"},
      {"vwma:5@close,vol", "vwma:5@,vol"},
      {"vwma:5@,volume", "vwma:5"},
      {"vwma:5@close,volume,", "vwma:5"},
      {"ma:5@(high+low)", "ma:5@(high+low)"},
      {"rsi:14@(close-open)", "rsi:14@(close-open)"},
      {"ma:5@(ema:10)", "ma:5@(ema:10)"},
      {"ma:5@(2)", "ma:5@(2)"},
      {"ma:5@(macd:12,26),(kst@close)", "ma:5@macd,kst"},
      {"ma:5@(close)", "ma:5"},  // a parenthesised name is still the name
      {"close * 2.0", "close*2"},
      {"close / 2.50", "close/2.5"},
      {"close + 0.0001", "close+0.0001"},
      {"close + 0.1", "close+0.1"},
      {"close - 1e0", "error: expected end of directive (line 1, column 10)"},
      {"( close )", "close"},
      {"Close", "Close"},
      {"-(close)", "-close"},
      {"-(a + b) * c", "-(a+b)*c"},
      {"a - (b + c)", "a-(b+c)"},
      {"(a - b) + c", "a-b+c"},
      {"a - b - c", "a-b-c"},
      {"a / (b * c)", "a/(b*c)"},
      {"(a + b) * c", "(a+b)*c"},
      {"a & (b | c)", "a&(b|c)"},
      {"(close > open) & (high > low)", "close>open&high>low"},
      {"a < (b < c)", "a<(b<c)"},
      {"a \\ b", "a\\\\b"},
      {"a >< b // c", "a><b//c"},
      {"~~x", "~~x"},
      {"-ma:5", "-ma:5"},
      {"- 5", "-5"},
      {"--5", "--5"},
      {"-5", "-5"},
      {"-0", "-0"},
      {"- 0", "-0"},
      {"1/-0.0", "1/-0"},
      {"sarext:-0", "sarext:-0"},
      {"sarext:0.0", "sarext"},
      {"increase:1,-1", "increase:,-1"},
      {"hv:20,1d,252", "hv:20"},
      {"hv:20,5m", "hv:20,5m"},
      {"sar:0.020", "sar"},
      {"mama:0.5,0.1", "mama:,0.1"},
      // An operand that ends in an argument is parenthesised on the left.
      {"ma:5 - 3", "(ma:5)-3"},
      {"ma:5 > ma:10", "(ma:5)>ma:10"},
      {"-ma:5 - 3", "(-ma:5)-3"},
      {"a + ma:5 - 3", "(a+ma:5)-3"},
      {"3 * ma:5 - 2", "(3*ma:5)-2"},
      {"ma:5@vol - 3", "ma:5@vol-3"},
      {"macd.signal - 3", "macd.signal-3"},
      {"MACD:12,26 - 3", "macd-3"},
      {std::string(400, '9') + " + a", "1" + std::string(309, '0') + "+a"},
      {"a + -" + std::string(400, '9'), "a+-1" + std::string(309, '0')},
      {"cdl.3blackcrows", "style.3blackcrows"},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_text(c.text), c.want) << c.text;
}

TEST(Stringify, UnboundForm) {
  // Here arguments compare as typed: "stddev:20,1" matches its default and loses the 1, but
  // "stddev:20,1.0" keeps "1.0", and "009" stays "009". The bound table drops that same "1.0".
  const Case cases[] = {
      {"MACD:12,26", "macd"},
      {"stddev:20,1.0", "stddev:20,1.0"},
      {"stddev:20,1", "stddev:20"},
      {"ma:", "ma"},
      {"ma", "ma"},
      {"ma:,5", "ma:,5"},
      {"ma:+5", "ma:+5"},
      {"ma:5,", "ma:5"},
      {"Close", "Close"},
      {"macd.h:12,26,009", "macd.histogram:,,009"},
      {"cdl.morningstar:0.3", "style.morningstar"},
      {"vwma:5@close,vol", "vwma:5@,vol"},
      {"ma:5 - 3", "(ma:5)-3"},
      {"ma:5@(ma:10,0)", "ma:5@(ma:10)"},
      {"kdj", "error: command \"kdj\" requires a sub-command"},
      {"ma:0", "error: ma: argument #0 must be an integer >= 1, got '0'"},
  };
  for (const auto& c : cases) EXPECT_EQ(unbound_text(c.text), c.want) << c.text;
}

TEST(Stringify, JoinWith) {
  using V = std::vector<std::string>;
  EXPECT_EQ(stringify::join_with(':', V{}), "");
  EXPECT_EQ(stringify::join_with(':', V{"", ""}), "");
  // Only empty entries at the end are trimmed. The first one holds the position of "30", and the
  // lead character appears only when something is left to write.
  EXPECT_EQ(stringify::join_with(':', V{"", "30", ""}), ":,30");
  EXPECT_EQ(stringify::join_with('@', V{"a", "b"}), "@a,b");
}

// Every pair of the table with default and non-default arguments, and with
// the shapes that need care: operators, nesting, series operands.
std::vector<std::string> corpus() {
  std::vector<std::string> out;
  for (const auto& r : spec_rows()) {
    std::string head = std::string(r.name) + (r.sub ? "." + std::string(*r.sub) : "");
    std::vector<std::string> defaults, changed;
    for (const auto& a : r.sig.args) {
      auto d = a.def.value();
      std::string dt = d ? to_token(*d) : "";
      using K = ArgBound::Kind;
      std::string alt;
      switch (a.bound.kind) {
        // The value must satisfy the minimum and should differ from the default: umin 1 gives 5,
        // umin 10 gives 13.
        case K::UsizeMin: alt = std::to_string(std::max<uint64_t>(a.bound.umin, 2) + 3); break;
        case K::UsizeRange: alt = std::to_string(a.bound.umax == 8 ? 3 : a.bound.umin + 1); break;
        case K::I64OneOf: alt = "-1"; break;
        case K::I64Min: alt = "300"; break;
        // A quarter of the sum of both limits, so a range of 0 to 1 gives 0.25.
        case K::F64Range: alt = to_token(ArgValue{(a.bound.fmin + a.bound.fmax) / 4}); break;
        case K::AnyStr: alt = "5m"; break;
        default: alt = "1.25"; break;
      }
      // An argument without a default, or whose default has no text, takes the changed value here
      // too, since an empty slot would leave a required argument unset.
      defaults.push_back(dt.empty() ? alt : dt);
      changed.push_back(alt);
    }
    // Unlike join_with, this writes every entry, defaults at the end included, so that dropping
    // them is left to stringify.
    auto join = [](const std::vector<std::string>& v) {
      std::string s;
      for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
      return s.empty() ? s : ":" + s;
    };
    out.push_back(head + join(defaults));
    out.push_back(head + join(changed));
    if (!r.sig.series.empty()) {
      out.push_back(head + join(defaults) + "@" + std::string(r.sig.series[0]));
      out.push_back(head + join(changed) + "@Open,(high + low * 2)");
    }
    // An operator right after an argument list brings in the parentheses around a left operand, as
    // in "ma:5 - 1", written "(ma:5)-1".
    out.push_back(head + join(changed) + " - 1");
    out.push_back("-" + head + join(changed) + " * 2");
  }
  const char* shapes[] = {
      "a", "a+b*c-d/e", "(a+b)*(c-d)", "a-(b-c)", "a/(b/c)", "a<b&c>d|~e", "(a|b)&c", "a^b^c", "a^(b^c)",
      "a<(b>c)", "-(-(a))", "~(a+b)", "-a*-b", "a--5", "a- -.5", "1.5+2.25", "(ma:5)-ma:5@(ema:3)",
      "ma:5@(ma:3@(ma:2@(close-1)))", "correl:20@(ma:5),(ma:30)", "rsi:14@close,(ma:50)",
      "kdj.k:9,3@(high*2),,(close)", "ma:5@,", "cdl.doji@o,h,l,c", "macd.h - macd.s > 0 // 1",
      "close >< ma:20 & close \\\\ ma:5 | volume // 3", "tr - kst", "TR + Kst", "ma:5 - 3 - ma:3",
      "(ma:5 > ma:10) - 1", "-(ma:5) - 1", "hv:20,1d-3", "hv:20,a:b - 1",
  };
  for (auto s : shapes) out.push_back(s);
  return out;
}

TEST(Stringify, RoundTripCorpus) {
  // Inside this namespace testing names the project's own helpers, not the test library's
  // namespace.
  for (const auto& text : corpus()) testing::expect_round_trip(text);
}

}  // namespace
}  // namespace tarvo::directive
