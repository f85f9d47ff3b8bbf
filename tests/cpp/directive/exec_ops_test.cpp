// Operators, names, numbers, missing values and result dtypes; the
// evaluator's errors in their order; time-frame texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compute/indicators/statistic/stretches.hpp"
#include "compute/indicators/table.hpp"
#include "core/validity.hpp"
#include "directive/bind.hpp"
#include "batch_engine.hpp"
#include "directive/exec.hpp"
#include "directive/exec_resume.hpp"
#include "directive/parser.hpp"
#include "exec_fixture.hpp"

namespace tarvo::directive::exec {
namespace {

using oracle::CommandCall;
using oracle::exec_bare_command;
using oracle::execute;
using oracle::execute_with_state;
using oracle::prepare_call;

using core::DType;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The batch engine's reading of a text, which df.exec's evaluator must give
// too, column for column and error for error.
Result<Column> eval(const DataFrame& frame, std::string_view text) {
  auto tree = TRY(parse(text));
  auto batch = execute(frame, *tree);
  auto live = exec_resume::evaluate_as_stands(frame, text);
  if (batch && live) EXPECT_TRUE(live->equals(*batch)) << text;
  else EXPECT_EQ(batch ? "" : batch.error().text, live ? "" : live.error().text) << text;
  return batch;
}

core::Validity missing_at(size_t n, size_t row) {
  return core::Validity::from_fn(n, [row](size_t i) { return i != row; });
}

// Six rows: x and y hold NaN in different rows; i and t have a missing
// row; p and q cross each other.
DataFrame small() {
  return DataFrame::create(
             {"x", "y", "i", "t", "f", "p", "q", "s", "d"},
             {Column::f64({0, 2, NaN, 1, 3, -1}), Column::f64({2, 2, 1, NaN, 2, -1}),
              Column::i64_with({1, 0, 3, -2, 5, 7}, missing_at(6, 2)),
              Column::bool_with({1, 0, 1, 0, 1, 0}, missing_at(6, 0)), Column::f32({0.5f, 1, 2, 3, 4, 5}),
              Column::f64({1, 3, 2, 2, 5, 1}), Column::f64({2, 2, 2, 3, 3, 3}),
              Column::str_with({"a", "b", "c", "d", "e", "f"}, {}), Column::datetime({1, 2, 3, 4, 5, 6})})
      .value();
}

using Want = std::variant<std::vector<double>, std::vector<uint8_t>>;

::testing::AssertionResult is(const Column& got, const Want& want) {
  if (auto* f = std::get_if<std::vector<double>>(&want)) {
    if (got.dtype() != DType::F64) return ::testing::AssertionFailure() << "dtype " << core::dtype_name(got.dtype());
    auto v = std::get<Column::F64>(got.data).values.view();
    if (v.size() != f->size()) return ::testing::AssertionFailure() << "length " << v.size();
    for (size_t i = 0; i < v.size(); ++i) {
      const double a = v[i], b = (*f)[i];
      const bool same = std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
      if (!same)
        return ::testing::AssertionFailure() << "row " << i << ": " << a << " vs " << b;
    }
    return ::testing::AssertionSuccess();
  }
  if (got.dtype() != DType::Bool) return ::testing::AssertionFailure() << "dtype " << core::dtype_name(got.dtype());
  if (got.validity() && got.validity()->present()) return ::testing::AssertionFailure() << "has a validity";
  auto v = std::get<Column::Bool>(got.data).values.view();
  const auto& b = std::get<std::vector<uint8_t>>(want);
  for (size_t i = 0; i < b.size(); ++i)
    if (i >= v.size() || v[i] != b[i]) return ::testing::AssertionFailure() << "row " << i;
  return v.size() == b.size() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "length";
}

using F = std::vector<double>;
using B = std::vector<uint8_t>;

TEST(ExecOps, OperatorsMissingValuesAndDtypes) {
  const DataFrame frame = small();
  struct Case {
    std::string text;
    Want want;
  };
  const Case cases[] = {
      // Comparisons: false wherever NaN takes part, but != is true there.
      {"x > y", B{0, 0, 0, 0, 1, 0}},
      {"x >= y", B{0, 1, 0, 0, 1, 1}},
      {"x < y", B{1, 0, 0, 0, 0, 0}},
      {"x <= y", B{1, 1, 0, 0, 0, 1}},
      {"x == y", B{0, 1, 0, 0, 0, 1}},
      {"x != y", B{1, 0, 1, 1, 1, 0}},
      // Crosses: row 0 is false; a NaN on either row is false.
      {"p // q", B{0, 1, 0, 0, 1, 0}},
      {"p \\\\ q", B{0, 0, 0, 1, 0, 1}},
      {"p \\ q", B{0, 0, 0, 1, 0, 1}},
      {"p >< q", B{0, 1, 0, 1, 1, 1}},
      {"x >< y", B{0, 0, 0, 0, 0, 0}},
      // Arithmetic in IEEE doubles: nothing is trapped.
      {"x + y", F{2, 4, NaN, NaN, 5, -2}},
      {"x - y", F{-2, 0, NaN, NaN, 1, 0}},
      {"x * y", F{0, 4, NaN, NaN, 6, 1}},
      {"x / 0", F{NaN, Inf, NaN, Inf, Inf, -Inf}},
      {"-x", F{-0.0, -2, NaN, -1, -3, 1}},
      {"- -x", F{0, 2, NaN, 1, 3, -1}},
      // Truth negation: true exactly where the value is 0, NaN false.
      {"~x", B{1, 0, 0, 0, 0, 0}},
      // Logical operators read truth values: NaN is true.
      {"x & 1", B{0, 1, 1, 1, 1, 1}},
      {"x | 0", B{0, 1, 1, 1, 1, 1}},
      {"x ^ y", B{1, 0, 0, 0, 0, 0}},
      {"x > 1 & y < 3", B{0, 1, 0, 0, 1, 0}},
      // int64 and bool become float64 in arithmetic; a missing int is NaN.
      {"i + 1", F{2, 1, NaN, -1, 6, 8}},
      {"i > 0", B{1, 0, 0, 0, 1, 1}},
      {"f * 2", F{1, 2, 4, 6, 8, 10}},
      {"t + 0", F{NaN, 0, 1, 0, 1, 0}},
      // The logical operators take a bool column's stored bytes, missing or
      // not; truth negation reads the missing row as NaN.
      {"t | 0", B{1, 0, 1, 0, 1, 0}},
      {"~t", B{0, 1, 0, 1, 0, 1}},
      {"i & 1", B{1, 0, 1, 1, 1, 1}},
      // Numbers are constant columns of the frame's height.
      {"3", F{3, 3, 3, 3, 3, 3}},
      {"0", F{0, 0, 0, 0, 0, 0}},
      {"-0.5", F{-0.5, -0.5, -0.5, -0.5, -0.5, -0.5}},
      {"1 + 2 * 3", F{7, 7, 7, 7, 7, 7}},
      {"~0", B{1, 1, 1, 1, 1, 1}},
      {"2 > 1", B{1, 1, 1, 1, 1, 1}},
      {"x + 1 > 2", B{0, 1, 0, 0, 1, 0}},
      {"(x + 1) * y", F{2, 6, NaN, NaN, 8, -0.0}},
  };
  for (const auto& c : cases) {
    auto got = eval(frame, c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text;
    EXPECT_TRUE(is(*got, c.want)) << c.text;
  }
  // The frame's own columns are never written.
  EXPECT_TRUE(is(*frame.column("x").value(), F{0, 2, NaN, 1, 3, -1}));
}

TEST(ExecOps, ApplyBinaryKeepsTheLeftLength) {
  const Column l = Column::f64({1, 2, 3, 4}), r = Column::i64({0, 5});
  EXPECT_TRUE(is(apply_binary(BinOp::Add, l, r), F{1, 7, NaN, NaN}));
  EXPECT_TRUE(is(apply_binary(BinOp::Lt, l, r), B{0, 1, 0, 0}));
  EXPECT_TRUE(is(apply_binary(BinOp::Ne, l, r), B{1, 1, 0, 0}));
  EXPECT_TRUE(is(apply_binary(BinOp::Mul, r, l), F{0, 10}));
  EXPECT_EQ(as_bool(Column::f64({0, NaN, -0.0, 2})), (B{0, 1, 0, 1}));
}

TEST(ExecOps, NamesResolveToColumnsFirst) {
  DataFrame frame = small();
  // A name returns the column itself, sharing its values, whatever its dtype.
  auto x = eval(frame, "x");
  ASSERT_TRUE(x);
  EXPECT_EQ(std::get<Column::F64>(x->data).values.data(),
            std::get<Column::F64>(frame.column("x").value()->data).values.data());
  auto s = eval(frame, "s");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dtype(), DType::Str);
  frame.set_alias("ex", "x");
  auto ex = eval(frame, "ex");
  ASSERT_TRUE(ex);
  EXPECT_TRUE(ex->equals(*x));
  // A name that is also a command is the column; otherwise the command.
  auto bars = testing::bars(40, 3).frame;
  auto tr_cmd = eval(bars, "tr");
  ASSERT_TRUE(tr_cmd);
  EXPECT_EQ(tr_cmd->dtype(), DType::F64);
  ASSERT_TRUE(bars.set_column("tr", Column::i64(std::vector<int64_t>(40, 9))));
  auto tr_col = eval(bars, "tr");
  ASSERT_TRUE(tr_col);
  EXPECT_EQ(tr_col->dtype(), DType::I64);
  EXPECT_TRUE(tr_cmd->equals(*exec_bare_command(bars, "TR")));
}

TEST(ExecOps, ErrorsInTheirOrder) {
  const DataFrame bars = testing::bars(60, 9).frame;
  auto narrow = DataFrame::create({"open", "low", "close"}, {Column::f64({1, 2}), Column::f64({0, 1}),
                                                            Column::f64({2, 3})})
                    .value();
  struct Case {
    const DataFrame* frame;
    std::string text;
    ErrorKind kind;
    std::string message;
  };
  const std::string numeric = "directive operand must be a numeric column, got ";
  const Case cases[] = {
      {&bars, "name + 1", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "when * 2", ErrorKind::InvalidValue, numeric + "datetime64[ns]"},
      {&bars, "-name", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "~when", ErrorKind::InvalidValue, numeric + "datetime64[ns]"},
      {&bars, "1 > name", ErrorKind::InvalidValue, numeric + "str"},
      // Both operands are evaluated before either dtype is checked.
      {&bars, "foo + bar", ErrorKind::InvalidValue, "unknown command \"foo\""},
      {&bars, "name + foo", ErrorKind::InvalidValue, "unknown command \"foo\""},
      {&bars, "name + when", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "foo", ErrorKind::InvalidValue, "unknown command \"foo\""},
      {&bars, "ma", ErrorKind::InvalidValue, "ma: argument #0 is required"},
      {&bars, "ma:5@name", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "ma:5@(foo)", ErrorKind::InvalidValue, "unknown command \"foo\""},
      {&bars, "ma:5@(name) + foo", ErrorKind::InvalidValue, numeric + "str"},
      // Operands are read in position order, defaults among them.
      {&bars, "vwma:5@name,foo", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "vwma:5@,when", ErrorKind::InvalidValue, numeric + "datetime64[ns]"},
      {&narrow, "vwma:5", ErrorKind::ColumnNotFound, "volume"},
      {&narrow, "vwma:5@,low", ErrorKind::Other, ""},
      {&narrow, "mfi:14", ErrorKind::ColumnNotFound, "high"},
      {&narrow, "mfi:14@open,low,close,close", ErrorKind::Other, ""},
      {&narrow, "aroon.down:5", ErrorKind::ColumnNotFound, "high"},
      {&narrow, "aroon.down:5@low", ErrorKind::Other, ""},
      {&narrow, "hhv:2", ErrorKind::ColumnNotFound, "high"},
      // Operands that must be written.
      {&bars, "mavp:2,30", ErrorKind::InvalidValue, "series argument #1 is required"},
      {&bars, "correl:20", ErrorKind::InvalidValue, "series argument #1 is required"},
      {&bars, "correl:20@close,", ErrorKind::InvalidValue, "series argument #1 is required"},
      {&bars, "correl:5@close", ErrorKind::InvalidValue, "series argument #1 is required"},
      // A written operand is evaluated: a name that is no column is a command.
      {&narrow, "beta:20@high", ErrorKind::InvalidValue, "unknown command \"high\""},
      {&bars, "repeat:2", ErrorKind::InvalidValue, "a boolean series argument is required"},
      {&bars, "repeat", ErrorKind::InvalidValue, "a boolean series argument is required"},
      {&bars, "repeat@", ErrorKind::InvalidValue, "empty column / command name"},
      {&bars, "repeat@name", ErrorKind::InvalidValue, numeric + "str"},
      // Time frames fail after the operands are read.
      {&bars, "hv:20,1x", ErrorKind::InvalidValue, "invalid time frame unit in '1x'"},
      {&bars, "hv:20,0d", ErrorKind::InvalidValue, "invalid time frame '0d'"},
      {&bars, "hv:20,0d@name", ErrorKind::InvalidValue, numeric + "str"},
      {&bars, "hv:20,99999999999999999Y", ErrorKind::InvalidValue, "invalid time frame '99999999999999999Y'"},
  };
  for (const auto& c : cases) {
    auto got = eval(*c.frame, c.text);
    if (c.kind == ErrorKind::Other) {
      EXPECT_TRUE(got) << c.text << ": " << got.error().text;
      continue;
    }
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().kind, c.kind) << c.text;
    EXPECT_EQ(got.error().text, c.message) << c.text;
  }
  // An empty name, and a bare name that binds to nothing.
  EXPECT_EQ(execute(bars, Node{Node::Name{}}).error().text, "empty column / command name");
  EXPECT_EQ(exec_bare_command(bars, "stoch").error().text, "command \"stoch\" requires a sub-command");
  EXPECT_EQ(col_f64(bars, "name").error().text, numeric + "str");
  EXPECT_EQ(col_f64(bars, "nope").error().kind, ErrorKind::ColumnNotFound);
  EXPECT_EQ(col_f64(bars, "vol_i")->dtype(), DType::F64);
}

TEST(ExecOps, BoundTreesTheBinderCannotBuildAreInternalErrors) {
  const DataFrame bars = testing::bars(30, 2).frame;
  Command c{.name = "ma", .sub = {}, .args = {ArgValue{uint64_t{5}}, ArgValue{uint64_t{9}}}, .series = {}};
  auto r = execute(bars, Node{std::move(c)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_EQ(r.error().text, "internal error: entered unreachable code: matype 9 is refused when the directive is bound");
  struct Case {
    std::vector<ArgValue> args;
    std::string message;
  };
  const Case cases[] = {
      {{ArgValue{2.0}}, "argument is not a usize: F64(2.0)"},
      {{ArgValue{int64_t{-1}}}, "argument is not a usize: I64(-1)"},
      {{ArgValue{std::string("1d")}}, "argument is not a usize: Str(\"1d\")"},
      {{}, "argument is not a usize: no argument at position 0"},
  };
  for (const auto& k : cases) {
    auto e = execute(bars, Node{Command{.name = "rsi", .sub = {}, .args = k.args, .series = {}}});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text, "internal error: entered unreachable code: " + k.message);
  }
  auto hv = execute(bars, Node{Command{.name = "hv", .sub = {}, .args = {ArgValue{uint64_t{5}}, ArgValue{uint64_t{1}},
                                                                        ArgValue{int64_t{1}}}, .series = {}}});
  EXPECT_EQ(hv.error().text, "internal error: entered unreachable code: argument is not a string: Usize(1)");
  auto none = execute(bars, Node{Command{.name = "nosuch", .sub = {}, .args = {}, .series = {}}});
  EXPECT_EQ(none.error().text, "unknown command 'nosuch'");
}

TEST(ExecOps, TimeFrames) {
  struct Case {
    std::string text;
    int64_t minutes;  // 0: refused with `error`
    std::string error;
  };
  const Case cases[] = {
      {"1d", 1440, ""},
      {" 4h ", 240, ""},
      {"\xc2\xa0" "4h\xe2\x80\x83", 240, ""},  // Unicode white space is trimmed too
      {"1M", 43200, ""},
      {"1Y", 525600, ""},
      {"1W", 10080, ""},
      {"15m", 15, ""},
      {"30s", 1, ""},
      {"120s", 2, ""},
      {"150s", 2, ""},
      {"0s", 1, ""},
      {"-90s", 1, ""},
      {"+2h", 120, ""},
      {"9223372036854775807m", 9223372036854775807, ""},
      {"153722867280912930h", 153722867280912930 * 60, ""},
      {"-9223372036854775808s", 1, ""},
      {"0m", 0, "invalid time frame '0m'"},
      {"-5m", 0, "invalid time frame '-5m'"},
      {"5", 0, "invalid time frame '5'"},
      {"  5 ", 0, "invalid time frame '5'"},
      {"", 0, "invalid time frame ''"},
      {"5x", 0, "invalid time frame unit in '5x'"},
      {"5D", 0, "invalid time frame unit in '5D'"},
      {"1.5h", 0, "invalid time frame '1.5h'"},
      {"+-5m", 0, "invalid time frame '+-5m'"},
      {"+m", 0, "invalid time frame '+m'"},
      {"5 m", 0, "invalid time frame '5 m'"},
      {"5\xc3\xa9", 0, "invalid time frame unit in '5\xc3\xa9'"},
      {"\xc3\xa9", 0, "invalid time frame '\xc3\xa9'"},
      // Minutes beyond 64 bits are refused like a count of zero.
      {"153722867280912931h", 0, "invalid time frame '153722867280912931h'"},
      {"9223372036854775808m", 0, "invalid time frame '9223372036854775808m'"},
      {"17548272520000000Y", 0, "invalid time frame '17548272520000000Y'"},
  };
  for (const auto& c : cases) {
    auto got = tf_to_minutes(c.text);
    if (c.minutes) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text;
      EXPECT_EQ(*got, c.minutes) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().kind, ErrorKind::InvalidValue);
      EXPECT_EQ(got.error().text, c.error) << c.text;
    }
  }
}

// Directives that must give the same column.
TEST(ExecOps, EquivalentDirectives) {
  const DataFrame bars = testing::bars(250, 17).frame;
  const std::pair<std::string, std::string> pairs[] = {
      {"macdfix.signal:9", "macd.signal:12,26,9"},
      {"macdfix.h", "macd.histogram"},
      {"boll:20", "accbands:20"},
      {"keltner", "keltner.middle"},
      {"keltner", "ema:20"},
      {"stoch.d", "stoch.d:5,3,0,3"},
      {"stoch.d", "stoch.slowd:5,3,0,3,0"},
      {"stochf.d", "stochf.d:5,3,0"},
      {"stochrsi.d", "stochrsi.d:14,5,3,0"},
      {"cdl.doji", "style.doji"},
      {"cdl.morningstar", "cdl.morningstar:0.3"},
      {"cdl.mathold", "CDL.mathold:0.5"},
      {"minmax.max:10", "hhv:10@close"},
      {"minmaxindex.max:10", "maxindex:10"},
      {"minmax.min:10", "llv:10@close"},
      {"rsi:14@close,(nosuchcolumn)", "rsi:14"},
      {"sum:5@close,(nosuchcolumn)", "sum:5"},
      {"vwma:5@,volume", "vwma:5"},
      {"vwma:5@close", "vwma:5"},
      {"ma:5@(close)", "ma:5"},
      {"ma:5@(2)", "ma:5@(2 + 0)"},
      {"ma:5@(vol_i)", "ma:5@volume"},
      {"ma:5@(f32)", "ma:5@(f32 * 1)"},
      {"repeat:3@(close > open)", "repeat:3@up"},
      {"increase:1,1", "increase"},
      {"(close > open) & (high > low)", "close>open&high>low"},
      {"kdj.k", "kdj.k:9,3,50"},
      {"aroon.down:5@nosuch_high_is_read,low", "aroon.down:5@high,low"},
  };
  for (const auto& [a, b] : pairs) {
    auto x = eval(bars, a);
    auto y = eval(bars, b);
    if (a.starts_with("aroon.down:5@nosuch")) {
      // Either line reads both series, so a failing high fails the down line.
      ASSERT_FALSE(x);
      EXPECT_EQ(x.error().text, "unknown command \"nosuch_high_is_read\"");
      continue;
    }
    ASSERT_TRUE(x && y) << a << " / " << b;
    EXPECT_TRUE(x->equals(*y)) << a << " vs " << b;
  }
  // MAMA ignores the period, so apo with MAMA legs is 0 where defined.
  auto apo = eval(bars, "apo:12,26,7").value();
  size_t defined = 0;
  for (double v : std::get<Column::F64>(apo.data).values) {
    if (std::isnan(v)) continue;
    ++defined;
    EXPECT_EQ(v, 0.0);
  }
  EXPECT_GT(defined, 100u);
}

TEST(ExecOps, UnguardedArithmeticOfTheCombinedAverages) {
  // A close that is 0 for a stretch: the averages are 0 there.
  std::vector<double> c(40, 5.0);
  for (size_t i = 20; i < 40; ++i) c[i] = 0.0;
  c[37] = -1.0;
  c[38] = -1.0;
  c[39] = 2.0;
  auto frame = DataFrame::create({"close"}, {Column::f64(c)}).value();
  auto bias = eval(frame, "bias:3").value();
  auto v = std::get<Column::F64>(bias.data).values.view();
  EXPECT_TRUE(std::isnan(v[30]));  // 0 / 0
  EXPECT_EQ(v[39], Inf);            // 2 over an average of 0
  auto ppo = eval(frame, "ppo:2,3").value();
  EXPECT_TRUE(std::isnan(std::get<Column::F64>(ppo.data).values[30]));
  // bbw over a zero mean: infinite or NaN, not an error.
  std::vector<double> alt(30);
  for (size_t i = 0; i < alt.size(); ++i) alt[i] = i % 2 ? 1.0 : -1.0;
  auto zero_mean = DataFrame::create({"close"}, {Column::f64(alt)}).value();
  auto bbw = eval(zero_mean, "bbw:4").value();
  auto w = std::get<Column::F64>(bbw.data).values.view();
  for (size_t i = 3; i < w.size(); ++i) EXPECT_TRUE(std::isinf(w[i]) || std::isnan(w[i])) << i;
}

TEST(ExecOps, RepeatTruthValues) {
  auto frame = DataFrame::create({"close", "b"}, {Column::f64({1, NaN, 0, 2, 3, -1}),
                                                  Column::bool_with({1, 1, 0, 1, 1, 1}, missing_at(6, 1))})
                   .value();
  // Every non-zero value and every NaN counts as true.
  auto two = eval(frame, "repeat:2@close").value();
  EXPECT_TRUE(is(two, indicators::statistic::repeat(B{1, 1, 0, 1, 1, 1}, 2)));
  // A bool column gives its stored bytes, missing or not.
  auto stored = eval(frame, "repeat:2@b").value();
  EXPECT_TRUE(is(stored, indicators::statistic::repeat(B{1, 1, 0, 1, 1, 1}, 2)));
}

// Evaluation hands back the final state of the root command, from the same
// inputs; and the inputs of a command for the resume code.
TEST(ExecOps, FinalStatesAndPreparedCalls) {
  const auto b = testing::bars(120, 4);
  const auto& ema = *indicators::find_indicator("ema");
  struct Case {
    std::string text;
    bool state;
  };
  const Case cases[] = {
      {"ema:5", true},          {"EMA:5@open", true}, {"obv", true},      {"mom:10", true},
      {"close", false},         {"ema:5 - ema:10", false}, {"-ema:5", false}, {"alma:5", false},
      {"stochrsi.d:14,5,3,1", true}, {"stochrsi.d", true}, {"ema:500", false},
  };
  for (const auto& c : cases) {
    auto tree = parse(c.text).value();
    auto got = execute_with_state(b.frame, *tree);
    ASSERT_TRUE(got) << c.text;
    EXPECT_TRUE(got->column.equals(execute(b.frame, *tree).value())) << c.text;
    EXPECT_EQ(got->state.has_value(), c.state) << c.text;
  }
  auto five = execute_with_state(b.frame, *parse("ema:5@open").value()).value();
  std::vector<indicators::Arg> args{uint64_t{5}};
  indicators::Series in[] = {b.o};
  EXPECT_EQ(*five.state, *ema.final_state(indicators::Call{ema, in, args}));
  // A row-by-row line keeps only its inputs' first present row.
  EXPECT_EQ(*execute_with_state(b.frame, *parse("mom:10").value())->state, indicators::ResumeState{0.0});

  auto tree = parse("ema:5@(close - open)").value();
  auto call = prepare_call(b.frame, std::get<Command>(tree->v)).value();
  ASSERT_EQ(call.entry, &ema);
  ASSERT_EQ(call.inputs.size(), 1u);
  for (size_t i = 0; i < b.c.size(); ++i) EXPECT_EQ(call.inputs[0][i], b.c[i] - b.o[i]);
  ASSERT_EQ(call.args.size(), 1u);
  EXPECT_EQ(std::get<uint64_t>(call.args[0]), 5u);
  auto line = ema.batch(call.call());
  EXPECT_TRUE(execute(b.frame, *tree)->equals(Column::f64(std::get<std::vector<double>>(line))));
  // A default column is read in place.
  auto plain = prepare_call(b.frame, std::get<Command>(parse("ema:5")->get()->v)).value();
  EXPECT_EQ(plain.inputs[0].data(), b.c.data());
  EXPECT_EQ(prepare_call(b.frame, std::get<Command>(parse("mavp:2,3")->get()->v)).error().text,
            "series argument #1 is required");
}

// Periods far beyond the rows give all-NaN lines without allocating
// anything period-sized (2^40 doubles would not fit).
// Every line with one count argument far beyond the rows, the others at
// their defaults: 2^40, 2^63, and 2^64 - k for k = 1 .. the line's warm-up at
// its defaults + 1, where a first row, a warm-up or a state size that wraps
// gives values early, loops over the period or reads outside the rows.
TEST(ExecOps, PeriodsFarBeyondTheRows) {
  const DataFrame frame = testing::bars(50, 8).frame;
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  // Count arguments a line does not read (its command's other lines do): the
  // line is the one with that argument at its default.
  struct Unread {
    std::string_view command, line;
    size_t arg;
    const char* why;
  };
  static constexpr Unread kUnread[] = {
      {"stoch", "k", 3, "slow %K reads no %D period"},
      {"stochf", "k", 1, "fast %K reads no %D period"},
      {"stochrsi", "k", 2, "%K reads no %D period"},
      {"stoch_momentum", "", 2, "the index reads no signal period"},
      {"ichimoku", "tenkan", 1, "the conversion line reads its own period alone"},
      {"ichimoku", "tenkan", 2, "the conversion line reads its own period alone"},
      {"ichimoku", "kijun", 0, "the base line reads its own period alone"},
      {"ichimoku", "kijun", 2, "the base line reads its own period alone"},
      {"ichimoku", "senkou_a", 2, "the first leading span reads no second span period"},
  };
  const auto unread = [](const indicators::Indicator& e, size_t arg) {
    for (const Unread& u : kUnread)
      if (u.command == e.command && u.line == e.line && u.arg == arg) return true;
    return false;
  };
  for (const auto& e : indicators::indicator_table()) {
    // The raw stochastic value is 0 where no window is full, so the KDJ
    // lines smooth from their initial value; the lagging ichimoku line is
    // the close itself. They are evaluated, not checked.
    const bool valued = e.command == "rsv" || e.command == "kdj" || e.line == "chikou";
    // The defaults, and a small valid count where one is required.
    std::vector<uint64_t> defaults;
    for (const auto& p : e.params)
      defaults.push_back(!p.required ? p.u
                         : p.bound == indicators::Bound::Within ? std::clamp<uint64_t>(3, p.umin, p.umax)
                                                                : std::max<uint64_t>(3, p.umin));
    const uint64_t warm = e.lookback_rows(defaults);
    std::string series;
    for (size_t k = 0; k < e.inputs.size(); ++k) {
      if (e.inputs[k] == indicators::Input::Operand) series += ",periods";
      else if (e.inputs[k] == indicators::Input::Flags) series += ",(close > open)";
      else series += ",";
    }
    const std::string at = series.find_first_not_of(',') == std::string::npos ? "" : "@" + series.substr(1);
    for (size_t huge_at = 0; huge_at < e.params.size(); ++huge_at) {
      const auto& h = e.params[huge_at];
      if (h.kind != indicators::ParamKind::Count || h.bound == indicators::Bound::Within) continue;
      std::vector<uint64_t> values = {uint64_t{1} << 40, uint64_t{1} << 63};
      for (uint64_t k = 1; k <= warm + 1; ++k) values.push_back(kTop - (k - 1));
      // The line's text with argument huge_at as `huge` (empty: the default).
      const auto text_with = [&](const std::string& huge) {
        std::string args;
        for (size_t k = 0; k < e.params.size(); ++k) {
          std::string a;  // empty: the default
          if (k == huge_at) a = huge;
          else if (e.params[k].required) a = std::to_string(defaults[k]);
          else if (e.params[k].kind == indicators::ParamKind::MaType) a = "0";
          args += (k ? "," : "") + a;
        }
        return std::string(e.command) + (e.line.empty() ? "" : "." + std::string(e.line)) + ":" + args + at;
      };
      for (const uint64_t v : values) {
        const std::string text = text_with(std::to_string(v));
        auto got = eval(frame, text);
        ASSERT_TRUE(got) << text << ": " << got.error().text;
        ASSERT_EQ(got->len(), 50u) << text;
        if (valued) continue;
        if (unread(e, huge_at)) {
          auto want = eval(frame, text_with(""));
          ASSERT_TRUE(want) << text_with("");
          ASSERT_TRUE(got->equals(*want)) << text;
          continue;
        }
        if (got->dtype() == DType::Bool) {
          for (uint8_t b : std::get<Column::Bool>(got->data).values) ASSERT_EQ(b, 0) << text;
        } else {
          for (double x : std::get<Column::F64>(got->data).values) ASSERT_TRUE(std::isnan(x)) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::directive::exec
