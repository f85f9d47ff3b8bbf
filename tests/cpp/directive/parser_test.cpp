#include "directive/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tree_text.hpp"

namespace tarvo::directive {
namespace {

using testing::tree_text;

std::string cst(std::string_view text) {
  auto r = parse_cst(text);
  if (!r) return "error: " + r.error().text;
  return tree_text(*r);
}

struct ShapeCase {
  std::string text, tree;
};

TEST(ParseCst, Shapes) {
  const ShapeCase cases[] = {
      {"close", "'close'"},
      {"Close", "'Close'"},
      {"ma", "'ma'"},
      {"MA:5", "{ma:5}"},
      {"macd.Signal", "{macd.Signal}"},
      {"macd.", "{macd.}"},
      {"macd .signal", "{macd.signal}"},
      {"macd. signal", "{macd.signal}"},
      {"ma:", "{ma:_}"},
      {"ma:5,", "{ma:5,_}"},
      {"ma:,5", "{ma:_,5}"},
      {"ma: 5 , 3", "{ma:5,3}"},
      {"ma:5-3", "{ma:5-3}"},
      {"ma:(5", "{ma:(5}"},
      {"hv:20,1d", "{hv:20,1d}"},
      {"ma@close", "{ma@'close'}"},
      {"ma:5@", "{ma:5@''}"},
      {"ma:5@close,", "{ma:5@'close',''}"},
      {"vwma:5@,vol", "{vwma:5@'','vol'}"},
      {"ma:5@(ema:10)", "{ma:5@{ema:10}}"},
      {"ma:5@(high+low)", "{ma:5@(Add 'high' 'low')}"},
      {"CDL.doji", "{cdl.doji}"},
      {"cdl.3blackcrows", "{cdl.3blackcrows}"},
      {"cdl. 2crows@x", "{cdl.2crows@'x'}"},
      {"-5", "#-5"},
      {"- 5", "(Neg #5)"},
      {"--5", "(Neg #-5)"},
      {"-x", "(Neg 'x')"},
      {"-.5", "#-0.5"},
      {"a-5", "(Sub 'a' #5)"},
      {"a - -5", "(Sub 'a' #-5)"},
      {"a<-1", "(Lt 'a' #-1)"},
      {"~a & b", "(And (Not 'a') 'b')"},
      {"-a * b", "(Mul (Neg 'a') 'b')"},
      {"a >< b", "(Cross 'a' 'b')"},
      {"a // b", "(CrossAbove 'a' 'b')"},
      {"a \\ b", "(CrossBelow 'a' 'b')"},
      {"a \\\\ b", "(CrossBelow 'a' 'b')"},
      {"a<=b", "(Le 'a' 'b')"},
      {"a>=b", "(Ge 'a' 'b')"},
      {"a==b", "(Eq 'a' 'b')"},
      {"a!=b", "(Ne 'a' 'b')"},
      {"a-b-c", "(Sub (Sub 'a' 'b') 'c')"},
      {"a<b<c", "(Lt (Lt 'a' 'b') 'c')"},
      {"x & y | z", "(Or (And 'x' 'y') 'z')"},
      {"a + b * c", "(Add 'a' (Mul 'b' 'c'))"},
      {"a | b < c + d * -e", "(Or 'a' (Lt 'b' (Add 'c' (Mul 'd' (Neg 'e')))))"},
      {"(a + b) * c", "(Mul (Add 'a' 'b') 'c')"},
      {"((a))", "'a'"},
      {"ma:5 - 3", "(Sub {ma:5} #3)"},
      {"5.", "#5"},
      {".5", "#0.5"},
      {"007", "#7"},
      {"0.1", "#0.1"},
      {" \t\r\nclose\n", "'close'"},
      {"a\x0b", "error: expected end of directive (line 1, column 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cst(c.text), c.tree) << c.text;
}

TEST(ParseCst, HugeLiteralIsInfinite) {
  auto r = parse_cst(std::string(400, '9'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as<CstNode::Number>()->value, INFINITY);
  auto tiny = parse_cst("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->as<CstNode::Number>()->value, 0.0);
  auto neg = parse_cst("-" + std::string(400, '9'));
  EXPECT_EQ(neg->as<CstNode::Number>()->value, -INFINITY);
}

struct ErrorCase {
  std::string text, message;
};

TEST(ParseCst, SyntaxErrors) {
  const ErrorCase cases[] = {
      {"", "empty directive (line 1, column 1)"},
      {"  \n ", "empty directive (line 2, column 2)"},
      {"ma:5 +", "unexpected end of directive (line 1, column 7)"},
      {"close $ 1", "expected end of directive (line 1, column 7)"},
      {"1.2.3", "invalid number '1.2.3' (line 1, column 6)"},
      {"-.", "invalid number '-.' (line 1, column 3)"},
      {"(close", "expected ')' (line 1, column 7)"},
      {"(close x", "expected ')' (line 1, column 8)"},
      {"close\n+ #", "unexpected token '#' (line 2, column 3)"},
      {"ma:5 3", "expected end of directive (line 1, column 6)"},
      {"ma:5@5", "expected end of directive (line 1, column 6)"},
      {"ma:5@(close", "expected ')' (line 1, column 12)"},
      {"a > < b", "unexpected token '<' (line 1, column 5)"},
      {"a = b", "expected end of directive (line 1, column 3)"},
      {"a ! b", "expected end of directive (line 1, column 3)"},
      {"1e5", "expected end of directive (line 1, column 2)"},
      {".", "unexpected token '.' (line 1, column 1)"},
      {"~", "unexpected end of directive (line 1, column 2)"},
      {"-", "unexpected end of directive (line 1, column 2)"},
      {"(", "unexpected end of directive (line 1, column 2)"},
      {")", "unexpected token ')' (line 1, column 1)"},
      {"a +* b", "unexpected token '*' (line 1, column 4)"},
      // A byte above 127 is shown as the Latin-1 character of that byte.
      {"\xc3\xa9", "unexpected token '\xc3\x83' (line 1, column 1)"},
      {"a +\r\nb c", "expected end of directive (line 2, column 3)"},
      {"x\n\n  y", "expected end of directive (line 3, column 3)"},
      // Columns count bytes: the two-byte character takes two columns.
      {"\"\xc3\xa9\"", "unexpected token '\"' (line 1, column 1)"},
      {"a + \xe2\x82\xac", "unexpected token '\xc3\xa2' (line 1, column 5)"},
  };
  for (const auto& c : cases) {
    auto r = parse_cst(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::Syntax) << c.text;
    EXPECT_EQ(r.error().text, c.message) << c.text;
  }
}

std::string nested(const std::string& open, const std::string& core, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += core;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

TEST(ParseCst, DepthCap) {
  EXPECT_TRUE(parse_cst(nested("(", "a", ")", 1000)));
  auto deep = parse_cst(nested("(", "a", ")", 1001));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text, "directive nested too deeply (line 1, column 1001)");

  EXPECT_TRUE(parse_cst(nested("-", "a", "", 1000)));
  EXPECT_EQ(parse_cst(nested("~", "a", "", 1001)).error().text,
            "directive nested too deeply (line 1, column 1001)");

  // A chain of 1001 operands is 1000 levels deep; one more is refused at
  // the operator that crosses the limit. "*b" binds to the last operand
  // and leaves the height alone.
  std::string chain = "a";
  for (int i = 0; i < 1000; ++i) chain += "+a";
  EXPECT_TRUE(parse_cst(chain));
  EXPECT_TRUE(parse_cst(chain + "*b"));
  EXPECT_EQ(parse_cst(chain + "*b+a").error().text, "directive nested too deeply (line 1, column 2004)");

  EXPECT_TRUE(parse_cst(nested("ma:5@(", "close", ")", 1000)));
  auto series = parse_cst(nested("ma:5@(", "close", ")", 1001));
  ASSERT_FALSE(series);
  EXPECT_EQ(series.error().text, "directive nested too deeply (line 1, column 6006)");
  // Far past the cap, the parser stops early instead of overflowing its stack.
  EXPECT_EQ(parse_cst(nested("(", "a", ")", 200000)).error().text,
            "directive nested too deeply (line 1, column 1001)");
  EXPECT_EQ(parse_cst(std::string(200000, '-') + "a").error().kind, ErrorKind::Syntax);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit bounds the height of the tree that is built, wherever the depth
// comes from: a parenthesised chain used as the left operand of another
// chain makes the whole of it deeper, and so does a prefix run under an
// operator. Heights count as canonical text nests the tree, where a left
// operand ending in an argument is written in parentheses ("(ma:5)-3").
TEST(ParseCst, DepthCountsTheTree) {
  struct Case {
    std::string text;
    size_t refused_at;  // 0: accepted
  };
  const std::string chain999 = "(a" + repeat("+a", 999) + ")";  // 999 high
  const Case cases[] = {
      {chain999 + "+a", 0},
      {chain999 + "+a+a", 2004},
      {chain999 + "*a", 2002},  // the product writes the sum in parentheses
      {repeat("~", 1000) + "ma:5", 0},
      {repeat("~", 1000) + "ma:5 + 1", 1006},
      {repeat("~", 998) + "ma:5 + 1", 0},
      {repeat("~", 999) + "ma:5 + 1", 1005},
      {repeat("~", 999) + "a + 1", 0},
      {repeat("-(", 499) + "a+a" + repeat(")", 499) + "", 0},
      {repeat("-(", 500) + "a+a" + repeat(")", 500) + "", 1002},
      {repeat("ma:5@(", 999) + "a" + repeat(")", 999), 0},
      {repeat("ma:5@(", 999) + "a+a" + repeat(")", 999), 0},
      {repeat("ma:5@(", 1000) + "a+a" + repeat(")", 1000), 6002},
  };
  for (const auto& c : cases) {
    auto r = parse_cst(c.text);
    if (c.refused_at == 0) {
      EXPECT_TRUE(r) << c.text.substr(0, 60) << ": " << (r ? "" : r.error().text);
    } else {
      ASSERT_FALSE(r) << c.text.substr(0, 60);
      EXPECT_EQ(r.error().text, fmt::format("directive nested too deeply (line 1, column {})", c.refused_at))
          << c.text.substr(0, 60);
    }
  }
  // Each round nests the previous text as the left operand of 900 more.
  std::string s = "a";
  for (int i = 0; i < 17; ++i) s = "(" + s + repeat("+a", 900) + ")";
  EXPECT_EQ(parse_cst(s).error().kind, ErrorKind::Syntax);
}

TEST(Parse, CachesBoundTreesPerText) {
  auto a = parse("ma:5");
  auto b = parse("ma:5");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  auto c = parse(" ma:5");
  ASSERT_TRUE(c);
  EXPECT_NE(a->get(), c->get());
  EXPECT_EQ(tree_text(**a), "{ma:u5,u0}");
}

TEST(Parse, ErrorsAreNotCached) {
  size_t before = parse_cache_size();
  EXPECT_EQ(parse("ma:0").error().kind, ErrorKind::InvalidValue);
  EXPECT_EQ(parse("ma:5 +").error().kind, ErrorKind::Syntax);
  EXPECT_EQ(parse_cache_size(), before);
}

TEST(Parse, CacheEmptiesAtLimit) {
  // Fill the cache to its limit, then one more distinct text empties it.
  for (size_t i = 0; parse_cache_size() < kParseCacheLimit; ++i) ASSERT_TRUE(parse("ma:" + std::to_string(i + 1)));
  auto first = parse("ma:1");  // a hit: the cache is full and unchanged
  EXPECT_EQ(parse_cache_size(), kParseCacheLimit);
  ASSERT_TRUE(parse("ema:77777"));
  EXPECT_EQ(parse_cache_size(), 1u);
  // The tree handed out earlier stays valid after the cache let go of it.
  EXPECT_EQ(tree_text(**first), "{ma:u1,u0}");
  auto again = parse("ma:1");
  EXPECT_NE(first->get(), again->get());
  EXPECT_EQ(parse_cache_size(), 2u);
}

}  // namespace
}  // namespace tarvo::directive
