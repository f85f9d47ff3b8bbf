// Raw bytes and generated directives through the whole front end: every
// input parses or gives a directive error, nothing crashes, and every text
// that binds has a canonical text that reads back as the same directive.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "directive/bind.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"
#include "directive/stringify.hpp"
#include "roundtrip.hpp"

namespace tarvo::directive {
namespace {

// Runs one text through every entry point; returns whether it bound.
bool exercise(const std::string& text) {
  auto cst = parse_cst(text);
  if (!cst) {
    EXPECT_EQ(cst.error().kind, ErrorKind::Syntax) << text;
    return false;
  }
  if (auto f = check_form(*cst); f) {
    // The unbound text is always well-formed directive syntax.
    std::string u = stringify::stringify(*cst);
    EXPECT_TRUE(parse_cst(u)) << text << " -> " << u;
  } else {
    EXPECT_EQ(f.error().kind, ErrorKind::InvalidValue) << text;
  }
  auto bound = parse(text);
  if (!bound) {
    EXPECT_EQ(bound.error().kind, ErrorKind::InvalidValue) << text;
    return false;
  }
  EXPECT_TRUE(lookback::lookback(**bound)) << text;
  (void)check_bare(**bound);
  testing::expect_round_trip(text);
  return true;
}

TEST(Fuzz, RawBytes) {
  std::mt19937_64 rng(20261212);
  const std::string alphabet = "abcmdACDkjrsituvwxyz_0123456789.:,@()+-*/<>=!~&|^\\ \t\r\n";
  for (int iter = 0; iter < 60000; ++iter) {
    size_t len = rng() % 24;
    std::string s;
    for (size_t i = 0; i < len; ++i) {
      if (rng() % 8 == 0) s.push_back(static_cast<char>(rng() % 256));
      else s.push_back(alphabet[rng() % alphabet.size()]);
    }
    exercise(s);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(Fuzz, DeepAndLongInputs) {
  for (const std::string& s : {std::string(5000, '('), std::string(5000, '-'), std::string(5000, '~') + "1",
                               "ma:5@" + std::string(3000, '(')}) {
    auto r = parse(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Syntax);
  }
  std::string wide = "a";
  for (int i = 0; i < 999; ++i) wide += i % 2 ? "*a" : "+a";
  EXPECT_TRUE(exercise(wide));
}

// Directives built from the grammar: commands from the table with written,
// omitted and re-spelt arguments, series operands, nested operators and
// random spacing.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  std::string expr(int depth) {
    int pick = depth <= 0 ? static_cast<int>(rng_() % 3) : static_cast<int>(rng_() % 7);
    switch (pick) {
      case 0: return leaf();
      case 1: case 2: return command(depth);
      case 3: return unary_op() + ws() + expr(depth - 1);
      case 4: return "(" + ws() + expr(depth - 1) + ws() + ")";
      default: return expr(depth - 1) + " " + binop() + " " + expr(depth - 1);
    }
  }

 private:
  std::mt19937_64 rng_;

  size_t below(size_t n) { return rng_() % n; }
  std::string ws() {
    static const char* w[] = {"", "", "", " ", "\t", "\n", " \r\n "};
    return w[below(7)];
  }
  std::string unary_op() { return below(2) ? "-" : "~"; }
  std::string binop() {
    static const char* ops[] = {"<", "<=", "==", "!=", ">=", ">", "//", "\\", "\\\\", "><",
                                "+", "-", "*", "/", "&", "|", "^"};
    return ops[below(17)];
  }
  std::string leaf() {
    static const char* leaves[] = {"close", "open", "Close", "vol", "x_1", "tr", "kst", "macd", "OBV",
                                   "0", "5", "2.5", "0.1", "007", ".5", "5.", "-3", "-0.25", "123456789012"};
    return leaves[below(19)];
  }

  std::string value_for(const ArgSpec& a) {
    using K = ArgBound::Kind;
    const auto& b = a.bound;
    switch (b.kind) {
      case K::UsizeMin: {
        uint64_t v = b.umin + below(30);
        return below(8) ? std::to_string(v) : "+" + std::to_string(v);
      }
      case K::UsizeRange: return std::to_string(b.umin + below(std::min<uint64_t>(b.umax - b.umin + 1, 9)));
      case K::I64OneOf: return std::to_string(b.one_of[below(b.one_of.size())]);
      case K::I64Min: return std::to_string(b.imin + static_cast<int64_t>(below(400)));
      case K::Finite: {
        static const char* f[] = {"0", "-1.5", "2", "1e-3", "0.30", "1E2", "-0"};
        return f[below(7)];
      }
      case K::FiniteMin: case K::FiniteAbove:
        return to_token(ArgValue{b.fmin + 0.125 * static_cast<double>(1 + below(40))});
      case K::F64Range: {
        double t = static_cast<double>(below(9)) / 8.0;
        return to_token(ArgValue{b.fmin + (b.fmax - b.fmin) * t});
      }
      case K::AnyStr: {
        static const char* s[] = {"1d", "5m", "x", "1d-3", "a.b"};
        return s[below(5)];
      }
    }
    return "1";
  }

  std::string command(int depth) {
    auto rows = spec_rows();
    const auto& r = rows[below(rows.size())];
    std::string name(r.name);
    if (name == "style" && below(2)) name = below(2) ? "CDL" : "cdl";
    if (below(6) == 0) for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string out = name;
    if (r.sub) out += ws() + "." + ws() + std::string(*r.sub);
    size_t n = r.sig.args.size();
    std::string args;
    bool any = false;
    size_t written = n == 0 ? 0 : below(n + 1);
    for (size_t i = 0; i < n; ++i) {
      bool required = r.sig.args[i].def.v.index() == 0;
      std::string item;
      if (required || (i < written && below(3))) {
        auto d = r.sig.args[i].def.value();
        item = (d && below(3) == 0) ? to_token(*d) : value_for(r.sig.args[i]);
      }
      if (i >= written && !required) break;
      args += (i ? "," + ws() : "") + item;
      any = true;
    }
    if (any && !args.empty()) out += ":" + ws() + args;
    if (below(3) == 0) {
      out += ws() + "@";
      size_t k = 1 + below(2);
      for (size_t j = 0; j < k; ++j) {
        if (j) out += ",";
        switch (below(4)) {
          case 0: out += j < r.sig.series.size() ? std::string(r.sig.series[j]) : "close"; break;
          case 1: out += "Hi"; break;
          case 2: break;
          default: out += "(" + expr(depth - 1) + ")"; break;
        }
      }
    }
    // An argument token runs to the next space: keep one before an operator.
    return out + " ";
  }
};

TEST(Fuzz, GeneratedDirectivesRoundTrip) {
  Gen gen(7);
  int bound = 0;
  for (int i = 0; i < 20000; ++i) {
    bound += exercise(gen.expr(4));
    if (::testing::Test::HasFailure()) return;
  }
  // Most generated texts must bind, or the generator tests little.
  EXPECT_GT(bound, 12000);
}

// Deep and long directives: a core wrapped in runs of one construct after
// another (parentheses, prefix operators, a chain on either side, a series
// operand, a left operand that ends in an argument), often right at the
// depth limit. Each one is refused as too deep or goes through every pass,
// and its canonical texts parse back.
class DeepGen {
 public:
  explicit DeepGen(uint64_t seed) : rng_(seed) {}

  std::string text() {
    std::string s = below(2) ? "close" : "ma:5";
    const size_t runs = 1 + below(5);
    for (size_t r = 0; r < runs; ++r) {
      const size_t n = below(3) == 0 ? 1 + below(20) : 100 + below(500);
      switch (below(9)) {
        case 0: s = rep("(", n) + s + rep(")", n); break;
        case 1: s = rep("-", n) + s; break;
        case 2: s = rep("~", n) + "(" + s + ")"; break;
        case 3: s = "(" + s + rep(" + a", n) + ")"; break;
        case 4: s = rep("a - (", n) + s + rep(")", n); break;
        case 5: s = rep("ema:2@(", n) + s + rep(")", n); break;
        case 6: s = "(" + s + ") * ma:5 - ma:3 "; break;
        case 7: s = rep("-", n) + "ma:5@(" + s + ") + 1"; break;
        default: s = "(" + s + ")" + rep(" / 2 >< b", n); break;
      }
    }
    return s;
  }

 private:
  std::mt19937_64 rng_;
  size_t below(size_t n) { return rng_() % n; }
  static std::string rep(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  }
};

TEST(Fuzz, DeepDirectivesRoundTrip) {
  DeepGen gen(99);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string text = gen.text();
    auto cst = parse_cst(text);
    if (!cst) {
      EXPECT_TRUE(cst.error().text.starts_with("directive nested too deeply")) << cst.error().text;
      ++refused;
      continue;
    }
    ++accepted;
    EXPECT_TRUE(exercise(text)) << text.substr(0, 80);
    if (::testing::Test::HasFailure()) return;
  }
  // Both sides of the limit are reached.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace tarvo::directive
