/*
 * Checks how directive text is bound to commands: names resolved, defaults filled in, arguments
 * typed and range-checked, and errors worded. Text goes through parse_cst and bind_node to a
 * printed tree in the value tests, and through parse for the errors. Two lighter checks are
 * covered as well: check_form, which works on the syntax tree and tolerates absent arguments, and
 * check_bare, which looks in a parsed tree for bare names that need a sub-command. Expected
 * strings are compared exactly, so a change of wording or of the order of checks shows up here.
 */
#include "directive/bind.hpp"

#include <gtest/gtest.h>

#include <string>

#include "directive/parser.hpp"
#include "tree_text.hpp"

namespace tarvo::directive {
namespace {

using testing::tree_text;

// The prefix tells which stage refused the text, so a table row can expect a binding error and not
// be satisfied by a syntax error.
std::string bound(std::string_view text) {
  auto c = parse_cst(text);
  if (!c) return "syntax: " + c.error().text;
  auto b = bind_node(*c);
  if (!b) return "error: " + b.error().text;
  return tree_text(*b);
}

struct Case {
  std::string text, expected;
};

TEST(Bind, Values) {
  // In the printed tree a letter gives an argument's type: u unsigned, i signed, f floating, s
  // string. Omitted arguments appear with their defaults, so ma:5 prints u5,u0. Aliases resolve to
  // one name: cdl becomes style, and macd.h and macd.macd both become macd.histogram. A bare name
  // such as tr stays a plain name, while an operand or a sub-command makes it a command. Numbers
  // too small for a double become 0, and the sign of -0.0 is kept.
  const Case cases[] = {
      {"ma:5", "{ma:u5,u0}"},
      {"ma:5,", "{ma:u5,u0}"},
      {"ma:+5", "{ma:u5,u0}"},
      {"ma:007", "{ma:u7,u0}"},
      {"MA:5,8", "{ma:u5,u8}"},
      {"CDL.doji", "{style.doji}"},
      {"cdl.3blackcrows", "{style.3blackcrows}"},
      {"cdl.doji", "{style.doji}"},
      {"Cdl.doji", "{style.doji}"},
      {"cdl.morningstar", "{style.morningstar:f0.3}"},
      {"cdl.mathold:0", "{style.mathold:f0}"},
      {"style.bullish", "{style.bullish}"},
      {"macd.dif", "{macd:u12,u26}"},
      {"macd.h", "{macd.histogram:u12,u26,u9}"},
      {"macd.macd", "{macd.histogram:u12,u26,u9}"},
      {"macd.s:1,2,3", "{macd.signal:u1,u2,u3}"},
      {"keltner.m", "{keltner:u20}"},
      {"mama.mama", "{mama:f0.5,f0.05}"},
      {"ht_phasor.q", "{ht_phasor.quadrature}"},
      {"increase:1,-1", "{increase:u1,i-1}"},
      {"increase:1,+1", "{increase:u1,i1}"},
      {"boll.u:20,1E1", "{boll.upper:u20,f10}"},
      {"alma:5,1e-1,6", "{alma:u5,f0.1,f6}"},
      {"alma:5,.5,2.", "{alma:u5,f0.5,f2}"},
      {"sar:-0.0", "{sar:f-0,f0.2}"},
      {"sarext:1e-400", "{sarext:f0,f0,f0.02,f0.02,f0.2,f0.02,f0.02,f0.2}"},
      {"hv:20", "{hv:u20,s1d,i252}"},
      {"hv:20,5m,-0", "error: hv: argument #2 must be an integer >= 1, got '-0'"},
      {"hv:20,(x", "{hv:u20,s(x,i252}"},
      {"mavp:10,10", "{mavp:u10,u10,u0}"},
      {"tr", "'tr'"},
      {"tr@close", "{tr@'close'}"},
      {"ma:5@(ema:10),vol", "{ma:u5,u0@{ema:u10},'vol'}"},
      {"-ma:5 > 2", "(Gt (Neg {ma:u5,u0}) #2)"},
      {"cdlx", "'cdlx'"},
      {"ma:18446744073709551615", "{ma:u18446744073709551615,u0}"},
      {"hv:2,x,9223372036854775807", "{hv:u2,sx,i9223372036854775807}"},
  };
  for (const auto& c : cases) EXPECT_EQ(bound(c.text), c.expected) << c.text;
}

TEST(Bind, Errors) {
  // The order of checks decides which error is reported: unknown command, then sub-command, then
  // argument count, then each value, then rules between arguments. So ma:0,0,x complains about the
  // count and not about the 0, and mavp:100001,100001 about the range. A colon with nothing after
  // it counts as one empty argument, which is too many for tr but a missing one for ma. Command
  // names match in any case and are reported in canonical form; sub-commands are case-sensitive
  // and quoted as written.
  const Case cases[] = {
      {"ma:5.0", "ma: argument #0 must be an integer >= 1, got '5.0'"},
      {"ma:5,9", "ma: argument #1 must be an integer in [0, 8], got '9'"},
      {"ma@close", "ma: argument #0 is required"},
      {"ma:", "ma: argument #0 is required"},
      {"ma:,5", "ma: argument #0 is required"},
      {"ma:-5", "ma: argument #0 must be an integer >= 1, got '-5'"},
      {"ma:05.0", "ma: argument #0 must be an integer >= 1, got '05.0'"},
      {"ma:+", "ma: argument #0 must be an integer >= 1, got '+'"},
      {"ma:++5", "ma: argument #0 must be an integer >= 1, got '++5'"},
      {"ma:1e3", "ma: argument #0 must be an integer >= 1, got '1e3'"},
      {"ma:18446744073709551616", "ma: argument #0 must be an integer >= 1, got '18446744073709551616'"},
      {"ma:0", "ma: argument #0 must be an integer >= 1, got '0'"},
      {"ma:5-3", "ma: argument #0 must be an integer >= 1, got '5-3'"},
      {"foo:5", "unknown command \"foo\""},
      {"foo:0,0,0,0", "unknown command \"foo\""},
      {"cdlx.doji", "unknown command \"cdlx\""},
      {"kdj:9", "command \"kdj\" requires a sub-command"},
      {"style:", "command \"style\" requires a sub-command"},
      {"cdl:1", "command \"style\" requires a sub-command"},
      {"macd.x", "command \"macd\" has no sub-command \"x\""},
      {"MACD.Signal", "command \"macd\" has no sub-command \"Signal\""},
      {"macd.", "command \"macd\" has no sub-command \"\""},
      {"macd.5x", "command \"macd\" has no sub-command \"5x\""},
      {"macd.hist", "command \"macd\" has no sub-command \"hist\""},
      {"ma.signal", "command \"ma\" has no sub-command \"signal\""},
      {"cdl.Doji", "command \"style\" has no sub-command \"Doji\""},
      {"ma:5,0,1", "command \"ma\" accepts at most 2 argument(s), got 3"},
      {"ma:0,0,x", "command \"ma\" accepts at most 2 argument(s), got 3"},
      {"tr:", "command \"tr\" accepts at most 0 argument(s), got 1"},
      {"cdl.doji:1", "command \"style\" accepts at most 0 argument(s), got 1"},
      {"mavp:30,10", "mavp: min_period (30) must be <= max_period (10)"},
      {"mavp:30", "mavp: argument #1 is required"},
      {"mavp:100001,100001", "mavp: argument #0 must be an integer in [1, 100000], got '100001'"},
      {"t3:5,1.5", "t3: argument #1 must be a number in [0, 1], got '1.5'"},
      {"increase:1,2", "increase: argument #1 must be one of -1 / 1, got '2'"},
      {"increase:1,+-1", "increase: argument #1 must be one of -1 / 1, got '+-1'"},
      {"sarext:nan", "sarext: argument #0 must be a finite number, got 'nan'"},
      {"sarext:inf", "sarext: argument #0 must be a finite number, got 'inf'"},
      {"sarext:-Infinity", "sarext: argument #0 must be a finite number, got '-Infinity'"},
      {"sarext:1e999", "sarext: argument #0 must be a finite number, got '1e999'"},
      {"sarext:0x10", "sarext: argument #0 must be a finite number, got '0x10'"},
      {"sarext:1e", "sarext: argument #0 must be a finite number, got '1e'"},
      {"sarext:+-1", "sarext: argument #0 must be a finite number, got '+-1'"},
      {"sarext:nan(1", "sarext: argument #0 must be a finite number, got 'nan(1'"},
      {"asi:0", "asi: argument #0 must be a finite number > 0, got '0'"},
      {"sar:-1", "sar: argument #0 must be a finite number >= 0, got '-1'"},
      {"mama:0.001", "mama: argument #0 must be a number in [0.01, 0.99], got '0.001'"},
      {"kdj.k:9,3,101", "kdj: argument #2 must be a number in [0, 100], got '101'"},
      {"hv:1", "hv: argument #0 must be an integer >= 2, got '1'"},
      {"hv:2,x,9223372036854775808", "hv: argument #2 must be an integer >= 1, got '9223372036854775808'"},
      {"cdl.morningstar:-0.1", "style: argument #0 must be a finite number >= 0, got '-0.1'"},
      // The operand's error comes after the command's own arguments.
      {"ma:5@(foo:1)", "unknown command \"foo\""},
      {"ma:0@(foo:1)", "ma: argument #0 must be an integer >= 1, got '0'"},
      // Depth first, left before right.
      {"foo:1 + ma:0", "unknown command \"foo\""},
      {"-(ma:0) + foo:1", "ma: argument #0 must be an integer >= 1, got '0'"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.text);
    // Stops at the first text that parses, since there would be no error to read below.
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().kind, ErrorKind::InvalidValue) << c.text;
    EXPECT_EQ(p.error().text, c.expected) << c.text;
  }
}

TEST(Bind, BindCommandDirectly) {
  // The bare-command path: a name with nothing written.
  auto tr = bind_command("TR", std::nullopt, {}, {});
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->name, "tr");
  EXPECT_TRUE(tr->args.empty());
  // With nothing written, kst can be bound from its defaults, whereas rsi below has a required
  // first argument.
  auto kst = bind_command("kst", std::nullopt, {}, {});
  ASSERT_TRUE(kst);
  EXPECT_EQ(bind_command("rsi", std::nullopt, {}, {}).error().text, "rsi: argument #0 is required");
  // A column name is no command, so binding it directly fails, although the same bare word is
  // accepted inside an expression.
  EXPECT_EQ(bind_command("close", std::nullopt, {}, {}).error().text, "unknown command \"close\"");
}

// Runs on the syntax tree before binding, so a text with required arguments left out can still be
// judged by what is written.
Result<void> form(std::string_view text) {
  auto c = parse_cst(text);
  EXPECT_TRUE(c) << text;
  return check_form(*c);
}

TEST(Bind, CheckForm) {
  // Absent arguments pass here: ma: and mavp:10 are accepted although binding them fails. An
  // unknown bare word passes too, as it may be a column.
  for (auto ok : {"ma:", "ma", "nosuchcolumn", "ma:,5", "kdj.k", "mavp:10", "mavp:,3", "cdl.doji + close", "1"})
    EXPECT_TRUE(form(ok)) << ok;
  // Whatever is written must still be valid. In ma:,9 the second argument is refused although the
  // first is absent, and mavp:30,10 breaks the rule between two arguments that are both present.
  // The check also descends into operators and into the operands after the @ sign.
  const Case refused[] = {
      {"kdj", "command \"kdj\" requires a sub-command"},
      {"CDL", "command \"style\" requires a sub-command"},
      {"close > -stoch", "command \"stoch\" requires a sub-command"},
      {"ma:0", "ma: argument #0 must be an integer >= 1, got '0'"},
      {"ma:,9", "ma: argument #1 must be an integer in [0, 8], got '9'"},
      {"ma:1,2,3", "command \"ma\" accepts at most 2 argument(s), got 3"},
      {"foo:1", "unknown command \"foo\""},
      {"macd.x", "command \"macd\" has no sub-command \"x\""},
      {"mavp:30,10", "mavp: min_period (30) must be <= max_period (10)"},
      {"ma:5@(kdj)", "command \"kdj\" requires a sub-command"},
      {"ma:5@kdj", "command \"kdj\" requires a sub-command"},
  };
  for (const auto& c : refused) {
    auto r = form(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().text, c.expected) << c.text;
  }
}

TEST(Bind, CheckBare) {
  // The unknown column and the bare tr inside the operand both pass, as neither is a command that
  // needs a sub-command.
  auto ok = parse("nosuchcolumn + ma:5@(tr)");
  ASSERT_TRUE(ok);
  // The first star unwraps the result, the second the pointer to the tree's root.
  EXPECT_TRUE(check_bare(**ok));
  auto stoch = parse("close - stoch");
  ASSERT_TRUE(stoch);
  EXPECT_EQ(check_bare(**stoch).error().text, "command \"stoch\" requires a sub-command");
  // The name is found under a negation inside an operand, and matched regardless of case.
  auto inner = parse("ma:5@(-Aroon)");
  ASSERT_TRUE(inner);
  EXPECT_EQ(check_bare(**inner).error().text, "command \"aroon\" requires a sub-command");
  // Missing arguments are not this check's concern: rsi passes although binding it bare fails for
  // lack of argument #0. An empty name passes as well.
  EXPECT_TRUE(check_bare_name("rsi"));
  EXPECT_TRUE(check_bare_name(""));
}

}  // namespace
}  // namespace tarvo::directive
