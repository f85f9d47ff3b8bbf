/*
 * Compares the command table with expected texts and counts. The describe functions turn a
 * looked-up signature into one short string, and spec_of joins them to command_spec, so a single
 * string comparison covers defaults, bounds and default series. Other tests tie each row to the
 * indicator table entry it is read from. The last ones cover the steps around a lookup: folding a
 * name, turning a sub-command alias into its canonical form, and binding argument text to a typed
 * value within a bound.
 */
#include "directive/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvo::directive {
namespace {

using K = ArgBound::Kind;

// One position as "<default> <bound>", in the table's own notation.
std::string describe(const ArgSpec& a) {
  std::string d;
  // The case numbers follow the order of the variant's alternatives; std::get throws when a case
  // and its type no longer match. The leading letter keeps equal values of different types apart,
  // as in u1 and i1.
  switch (a.def.v.index()) {
    case 0: d = "req"; break;
    case 1: d = "u" + std::to_string(std::get<uint64_t>(a.def.v)); break;
    case 2: d = "f" + to_token(ArgValue{std::get<double>(a.def.v)}); break;
    case 3: d = "i" + std::to_string(std::get<int64_t>(a.def.v)); break;
    case 4: d = "s" + std::string(std::get<std::string_view>(a.def.v)); break;
  }
  auto f = [](double v) { return to_token(ArgValue{v}); };
  const auto& b = a.bound;
  switch (b.kind) {
    case K::UsizeMin: return d + " int>=" + std::to_string(b.umin);
    case K::UsizeRange: return d + " int" + std::to_string(b.umin) + ".." + std::to_string(b.umax);
    case K::I64OneOf: {
      std::string s = d + " oneof";
      for (auto v : b.one_of) s += " " + std::to_string(v);
      return s;
    }
    case K::I64Min: return d + " sint>=" + std::to_string(b.imin);
    case K::Finite: return d + " finite";
    case K::FiniteMin: return d + " finite>=" + f(b.fmin);
    case K::FiniteAbove: return d + " finite>" + f(b.fmin);
    case K::F64Range: return d + " num" + f(b.fmin) + ".." + f(b.fmax);
    case K::AnyStr: return d + " text";
  }
  // Reached only by a kind that has no case above, so such a bound shows up as "?" in a failed
  // comparison.
  return "?";
}

// The bar is written even when one side is empty: macdfix has no arguments and gives " | close",
// while repeat has no default series and gives "u1 int>=1 |".
std::string describe(const CommandSpec* s) {
  if (!s) return "absent";
  std::string out;
  for (const auto& a : s->args) out += (out.empty() ? "" : "; ") + describe(a);
  out += " |";
  for (auto n : s->series) out += " " + std::string(n);
  return out;
}

// The sub-command is passed on as given, without canon_sub, which is why the alias "dif" comes
// back as "absent".
std::string spec_of(std::string_view name, std::optional<std::string_view> sub = std::nullopt) {
  return describe(command_spec(name, sub));
}

TEST(CommandTable, NamesAndCounts) {
  auto names = command_names();
  // Must stop the test on a wrong size, because names[139] below would read past the end of a
  // shorter list.
  ASSERT_EQ(names.size(), 140u);
  EXPECT_EQ(names[0], "ma");
  EXPECT_EQ(names[63], "style");
  EXPECT_EQ(names[139], "mama");
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 140u);

  size_t style = 0, other = 0, main = 0;
  std::set<std::string_view> with_rows;
  for (const auto& r : spec_rows()) {
    (r.name == "style" ? style : other)++;
    if (!r.sub) ++main;
    with_rows.insert(r.name);
    EXPECT_TRUE(is_command_name(r.name)) << r.name;
    // Compares addresses, not contents. Two rows with the same name and sub-command would both
    // resolve to one signature, so one of them would fail here.
    EXPECT_EQ(command_spec(r.name, r.sub), &r.sig);
  }
  EXPECT_EQ(other, 191u);
  EXPECT_EQ(style, 63u);
  // Rows without a sub-command: the 140 names less the 12 listed in no_main.
  EXPECT_EQ(main, 128u);
  EXPECT_EQ(with_rows.size(), 140u);  // every command has at least one row

  const std::set<std::string_view> no_main = {"kdj", "vortex", "brar", "mike", "ichimoku", "style",
                                              "stoch", "stochf", "stochrsi", "aroon", "minmax", "minmaxindex"};
  // Comparing the two truth values checks both directions: a listed name must have no main row,
  // and an unlisted one must have it.
  for (auto n : names) EXPECT_EQ(command_spec(n, std::nullopt) == nullptr, no_main.contains(n)) << n;
}

TEST(CommandTable, Rows) {
  const std::pair<std::string, std::string> cases[] = {
      {spec_of("ma"), "req int>=1; u0 int0..8 | close"},
      {spec_of("macd"), "u12 int>=1; u26 int>=1 | close"},
      {spec_of("macd", "signal"), "u12 int>=1; u26 int>=1; u9 int>=1 | close"},
      {spec_of("macd", "histogram"), "u12 int>=1; u26 int>=1; u9 int>=1 | close"},
      {spec_of("macdfix"), " | close"},
      {spec_of("macdext", "signal"), "u12 int>=1; u0 int0..8; u26 int>=1; u0 int0..8; u9 int>=1; u0 int0..8 | close"},
      {spec_of("kdj", "k"), "u9 int>=1; u3 int>=1; f50 num0..100 | high low close"},
      {spec_of("kdj", "d"), "u9 int>=1; u3 int>=1; u3 int>=1; f50 num0..100 | high low close"},
      {spec_of("kdj", "j"), "u9 int>=1; u3 int>=1; u3 int>=1; f50 num0..100 | high low close"},
      {spec_of("repeat"), "u1 int>=1 |"},
      {spec_of("correl"), "req int>=2 | close"},
      {spec_of("beta"), "req int>=2 | close"},
      {spec_of("hv"), "req int>=2; s1d text; i252 sint>=1 | close"},
      {spec_of("increase"), "u1 int>=1; i1 oneof -1 1 | close"},
      {spec_of("sar"), "f0.02 finite>=0; f0.2 finite>=0 | high low"},
      {spec_of("sarext"),
       "f0 finite; f0 finite>=0; f0.02 finite>=0; f0.02 finite>=0; f0.2 finite>=0; f0.02 finite>=0; "
       "f0.02 finite>=0; f0.2 finite>=0 | high low"},
      {spec_of("asi"), "f3 finite>0 | open high low close"},
      {spec_of("mama"), "f0.5 num0.01..0.99; f0.05 num0.01..0.99 | close"},
      {spec_of("mama", "fama"), "f0.5 num0.01..0.99; f0.05 num0.01..0.99 | close"},
      {spec_of("mavp"), "req int1..100000; req int1..100000; u0 int0..8 | close"},
      {spec_of("t3"), "req int>=1; f0.7 num0..1 | close"},
      {spec_of("alma"), "req int>=1; f0.85 num0..1; f6 finite>0 | close"},
      {spec_of("wvad"), "u24 int>=1 | open high low close volume"},
      {spec_of("emv"), "req int>=1 | high low volume"},
      {spec_of("brar", "ar"), "u26 int>=1 | open high low"},
      {spec_of("accbands", "lower"), "u20 int>=1 | high low"},
      {spec_of("boll", "upper"), "u20 int>=1; f2 finite | close"},
      {spec_of("keltner", "lower"), "u20 int>=1; u10 int>=1; f2 finite | high low close"},
      {spec_of("ttm_squeeze", "on"), "u20 int>=1; f2 finite; f1.5 finite | high low close"},
      {spec_of("stoch", "d"), "u5 int>=1; u3 int>=1; u0 int0..8; u3 int>=1; u0 int0..8 | high low close"},
      {spec_of("donchian", "upper"), "req int>=1 | high"},
      {spec_of("pivothigh"), "req int>=1; req int>=1 | high"},
      {spec_of("cdp", "nl"), " | high low close"},
      {spec_of("mike", "weaks"), "req int>=1 | high low close"},
      {spec_of("ichimoku", "senkou_b"), "u9 int>=1; u26 int>=1; u52 int>=1 | high low close"},
      {spec_of("change"), "u2 int>=2 | close"},
      {spec_of("skew"), "req int>=3 | close"},
      {spec_of("kurt"), "req int>=4 | close"},
      {spec_of("style", "bullish"), " | open close"},
      {spec_of("style", "bearish"), " | open close"},
      {spec_of("style", "doji"), " | open high low close"},
      {spec_of("style", "morningstar"), "f0.3 finite>=0 | open high low close"},
      {spec_of("style", "darkcloudcover"), "f0.5 finite>=0 | open high low close"},
      {spec_of("style", "mathold"), "f0.5 finite>=0 | open high low close"},
      {spec_of("style", "Doji"), "absent"},
      {spec_of("style"), "absent"},
      {spec_of("macd", "hist"), "absent"},
      {spec_of("macd", "dif"), "absent"},  // aliases are resolved before the lookup
      {spec_of("ma", "signal"), "absent"},
      {spec_of("kdj"), "absent"},
      {spec_of("nosuch"), "absent"},
  };
  // The array already holds rendered strings, so a mismatch prints both texts but not the command
  // they came from.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Every row is read from the indicator table entry of its pair.
TEST(CommandTable, RowsAreTheIndicatorTable) {
  const auto rows = spec_rows();
  // Row lookups alone would not notice an indicator entry that has no row; the equal sizes cover
  // that side.
  ASSERT_EQ(rows.size(), indicators::indicator_table().size());
  for (const auto& r : rows) {
    const auto* e = r.sig.indicator;
    ASSERT_TRUE(e) << r.name;
    // The indicator table marks a main line with an empty string where the row has no sub-command
    // at all, hence value_or.
    EXPECT_EQ(e, indicators::find_indicator(r.name, r.sub.value_or("")));
    EXPECT_EQ(r.sig.args.size(), e->params.size()) << r.name;
  }
}

TEST(CommandTable, PenetrationPatterns) {
  size_t with_arg = 0;
  // The other 56 of the 63 style rows take no argument.
  for (const auto& r : spec_rows())
    if (r.name == "style" && !r.sig.args.empty()) ++with_arg;
  EXPECT_EQ(with_arg, 7u);
}

TEST(CommandTable, CanonSub) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> sub;
    std::optional<std::string_view> want;
  };
  // A want of nullopt stands for the main line. Aliases belong to a command: "m" is the main line
  // of boll, "minus" for vortex, and stays "m" for ma. Text that is no alias passes through
  // unchanged, and case counts, so "Signal" is not turned into "signal".
  const Case cases[] = {
      {"macd", std::nullopt, std::nullopt},
      {"macd", "dif", std::nullopt},
      {"macdext", "dea", "signal"},
      {"macdfix", "h", "histogram"},
      {"macd", "macd", "histogram"},
      {"macd", "Signal", "Signal"},
      {"boll", "m", std::nullopt},
      {"donchian", "l", "lower"},
      {"keltner", "u", "upper"},
      {"dma", "ddd", std::nullopt},
      {"vortex", "m", "minus"},
      {"vortex", "p", "plus"},
      {"pivot_points", "p", std::nullopt},
      {"pivot_points", "r1", "r1"},
      {"ichimoku", "span_b", "senkou_b"},
      {"ichimoku", "lagging", "chikou"},
      {"supertrend", "trend", "direction"},
      {"supertrend", "line", std::nullopt},
      {"stoch", "slowd", "d"},
      {"stoch", "fastd", "fastd"},
      {"stochrsi", "fastk", "k"},
      {"aroon", "d", "down"},
      {"ht_phasor", "i", std::nullopt},
      {"ht_phasor", "quad", "quadrature"},
      {"ht_sine", "lead", "leadsine"},
      {"mama", "mama", std::nullopt},
      {"ma", "m", "m"},
      {"style", "doji", "doji"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon_sub(c.name, c.sub), c.want) << c.name << "." << c.sub.value_or("-");
}

TEST(CommandTable, Normalize) {
  // Case is folded before the alias is looked up, and the alias must be the whole name: "cdlx"
  // stays as it is.
  EXPECT_EQ(normalize("CDL"), "style");
  EXPECT_EQ(normalize("cDl"), "style");
  EXPECT_EQ(normalize("cdlx"), "cdlx");
  EXPECT_EQ(normalize("MA_Plus1"), "ma_plus1");
  // The two bytes are an upper-case E with acute accent in UTF-8. They come back unchanged, so
  // folding touches ASCII letters only.
  EXPECT_EQ(normalize("\xc3\x89"), "\xc3\x89");
}

TEST(CommandTable, ArgBoundTexts) {
  ArgBound u;
  u.kind = K::UsizeMin;
  u.umin = 1;
  // std::get also checks the type: it throws unless the bound value is held as uint64_t.
  EXPECT_EQ(std::get<uint64_t>(*u.bind("+5")), 5u);
  EXPECT_EQ(std::get<uint64_t>(*u.bind("18446744073709551615")), UINT64_MAX);
  // Unreadable text and values out of bounds share one message. "0" parses but lies below umin,
  // "5.0" is no integer, and 18446744073709551616 is one more than the largest uint64_t accepted
  // above.
  for (auto bad : {"", "+", "-", "-5", "5.0", "1e3", " 5", "1_000", "18446744073709551616", "0"})
    EXPECT_EQ(u.bind(bad).error(), "must be an integer >= 1") << bad;

  ArgBound s;
  s.kind = K::I64Min;
  // With the lowest possible minimum the bound itself refuses nothing, so the failures below come
  // from reading the text.
  s.imin = INT64_MIN;
  EXPECT_EQ(std::get<int64_t>(*s.bind("-9223372036854775808")), INT64_MIN);
  EXPECT_FALSE(s.bind("-9223372036854775809"));
  EXPECT_FALSE(s.bind("9223372036854775808"));
  EXPECT_FALSE(s.bind("--1"));

  ArgBound f;
  f.kind = K::Finite;
  // A value too small for a double, such as 1e-999, is accepted, whereas 1e999 in the next list is
  // too large and refused.
  for (auto good : {"2", "2.", ".5", "-0.5", "+0.5", "1e-1", "1E1", "1e+2", "1e-999"}) EXPECT_TRUE(f.bind(good)) << good;
  for (auto bad : {".", "e5", "1e", "inf", "NaN", "INFINITY", "1e999", "-1e999", "0x1p3", "1,5", "+-1", "++1"})
    EXPECT_FALSE(f.bind(bad)) << bad;
}

}  // namespace
}  // namespace tarvo::directive
