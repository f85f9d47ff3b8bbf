/*
 * Checks how numbers and byte strings are turned into text. Floats must print as the shortest
 * plain decimal, without an exponent, and quoted strings must escape quotes, control characters,
 * invisible characters and bytes that are not UTF-8.
 */
#include "core/text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo::text {
namespace {

TEST(FormatF64, ShortestPlainDecimal) {
  const struct { double v; const char* want; } cases[] = {
      {1.5, "1.5"},
      {3.0, "3"},
      {1e20, "100000000000000000000"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {1e-7, "0.0000001"},
      {2147483648.0, "2147483648"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.want) << c.want;
  // The smallest subnormal still prints without an exponent and reads back.
  std::string tiny = format_f64(5e-324);
  EXPECT_EQ(tiny.find('e'), std::string::npos);
  EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), 5e-324);
}

TEST(FormatF32, UsesFloat32ShortestForm) {
  // Widened to double, 0.1f is about 0.10000000149, so the digits have to be chosen at float32
  // precision to get 0.1.
  EXPECT_EQ(format_f32(0.1f), "0.1");
  EXPECT_EQ(format_f32(16777216.0f), "16777216");
}

TEST(QuoteDebug, EscapesAndNonPrintables) {
  // The case with a zero byte gives its length explicitly, because a view built from a bare
  // literal would end at that byte.
  const struct { std::string_view in; const char* want; } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string_view("a\0b", 3), "\"a\\0b\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xe2\x80\x8b", "\"\\u{200b}\""},        // zero-width space
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},  // printable non-ASCII stays
      {"\xff", "\"\\xFF\""},                    // not UTF-8
      {"\xc2\xa0", "\"\\u{a0}\""},              // no-break space is a separator
  };
  for (const auto& c : cases) EXPECT_EQ(quote_debug(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace tarvo::text
