/*
 * Checks the text forms of single values, from floats and column cells to index labels, escaped
 * fields and padded strings, by comparing calls against tables of exact strings. Most cases go
 * through `cells` and `ff`, which turn a whole column or a format string into arguments for
 * `data_cells` and `fmt_f64_with`. The tests build on one another: number forms come first, then
 * the choice of decimals, then whole columns that combine both with sign spaces and missing
 * values. Nothing is shared between tests except constants, so they can run in any order.
 */
#include "io/format.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tz.hpp"

namespace tarvo::format {
namespace {

using core::Column;
using core::Validity;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Timestamps in these tests are nanoseconds since 1970, so a second is 10^9 and adding 1 to a time
// moves it by one nanosecond.
constexpr int64_t kSec = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSec;
// 2024-03-01 00:00:00 UTC
constexpr int64_t kMar1 = 1'709'251'200 * kSec;

// Lists the positions 0 to len - 1 in order; an empty column gives an empty list.
std::vector<size_t> all_rows(const Column& c) {
  std::vector<size_t> r(c.len());
  std::iota(r.begin(), r.end(), size_t{0});
  return r;
}

// Formats the whole column. The float format comes before `na_rep` here, the reverse of
// `data_cells`, because the tables set it more often.
std::vector<std::string> cells(const Column& c, std::optional<FloatFormat> ff = std::nullopt,
                               std::string_view na_rep = "<NA>") {
  return data_cells(c, all_rows(c), na_rep, ff);
}

// Two levels are unwrapped: the outer one holds a value or an error, the inner one is empty when
// no format was asked for. Neither is checked, so pass only text that `parse_ff` accepts.
FloatFormat ff(const char* text) { return **parse_ff(text); }

using Texts = std::vector<std::string>;

// `fixed` rounds the exact binary value to d decimals, so 0.125 is a true tie and gives 0.12.
// `shortest` prints the fewest digits that read back to the same number, in plain form from 1e-4
// up to just below 1e16 and with an exponent outside that range.
TEST(FloatForms, Table) {
  const struct {
    double v;
    uint32_t d;
    const char* fixed_text;
    const char* shortest_text;
  } cases[] = {
      {1.5, 2, "1.50", "1.5"},
      {2.5, 0, "2", "2.5"},
      {3.5, 0, "4", "3.5"},       // ties go to the even digit
      {0.125, 2, "0.12", "0.125"},
      {2.675, 2, "2.67", "2.675"},  // the double is below 2.675
      {1.0, 1, "1.0", "1.0"},
      {0.1, 3, "0.100", "0.1"},
      {1e-4, 4, "0.0001", "0.0001"},
      {1e-5, 5, "0.00001", "1e-5"},
      {1.5e-5, 1, "0.0", "1.5e-5"},
      {1e16, 0, "10000000000000000", "1e16"},
      {9999999999999998.0, 1, "9999999999999998.0", "9999999999999998.0"},
      {-2.5e20, 0, "-250000000000000000000", "-2.5e20"},
      {0.0, 2, "0.00", "0.0"},
      {-0.0, 1, "-0.0", "-0.0"},
      {kInf, 2, "inf", "inf"},
      {-kInf, 2, "-inf", "-inf"},
      {kNaN, 2, "NaN", "NaN"},
      {5e-324, 3, "0.000", "5e-324"},
      {1.7976931348623157e308, 0, nullptr, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    // A null `fixed_text` skips the fixed form, which for the largest double would be 309 digits
    // long.
    if (c.fixed_text) {
      EXPECT_EQ(fixed(c.v, c.d), c.fixed_text) << c.v;
    }
    EXPECT_EQ(shortest(c.v), c.shortest_text) << c.v;
  }
  // float32 keeps its own shortest digits.
  EXPECT_EQ(shortest(0.1f), "0.1");
  // 2^24 lies below the 1e16 limit and stays in plain form, while 3e20 passes it and gets an
  // exponent, as with doubles.
  EXPECT_EQ(shortest(16777216.0f), "16777216.0");
  EXPECT_EQ(shortest(3e20f), "3e20");
  EXPECT_EQ(shortest(-0.0f), "-0.0");
}

// The count is the largest number of decimals a finite value needs after rounding to six places,
// and at least 1. So 0.1 + 0.2 becomes 0.300000 and needs 1, and 3.1415926 becomes 3.141593 and
// needs 6. NaN and the infinities add nothing.
TEST(FloatForms, FloatDecimals) {
  const struct {
    std::vector<double> v;
    size_t want;
  } cases[] = {
      {{1.0, 2.0}, 1},
      {{1.5, 2.25}, 2},
      {{0.1 + 0.2}, 1},
      {{1e-7}, 1},
      {{3.1415926}, 6},
      {{}, 1},
      {{kNaN, kInf, -kInf}, 1},
      {{1e300, 0.5}, 1},
      {{-0.125}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(float_decimals(c.v), c.want);
}

TEST(FmtF64With, Kinds) {
  const struct {
    const char* format;
    double v;
    const char* want;
  } cases[] = {
      {"%.2e", 1234.5, "1.23e3"},
      {"%e", 1234.5, "1.2345e3"},
      {"%.1e", 0.00012, "1.2e-4"},
      {"%.0e", 125.0, "1e2"},
      {"%e", 1.5, "1.5e0"},
      {"%e", 0.0, "0e0"},
      {"%e", 1e-300, "1e-300"},
      {"%.2e", 125.4, "1.25e2"},
      {"%g", 0.1, "0.1"},
      {"%g", 1e16, "1e16"},
      {"%.3g", 2.0, "2.000"},   // digits after the point, not significant digits
      {"%.0g", 2.5, "2"},
      {"%f", 1.0 / 3.0, "0.333333"},
      {"%.2f", 1e22, "10000000000000000000000.00"},
      {"%.+3f", 1.0, "1.000"},
      {"%f", kInf, "inf"},
      {"%.2e", -kInf, "-inf"},
      {"%e", kNaN, "NaN"},
      {"%.1f", -0.0, "-0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_f64_with(ff(c.format), c.v), c.want) << c.format << " " << c.v;
  // Another kind letter is read as 'f'; a precision past the widest is clamped, never crashes.
  EXPECT_EQ(fmt_f64_with(true, 2, 'x', 1.0), "1.00");
  // With the flag false the precision argument is ignored, so the 0 does not remove the six
  // default decimals.
  EXPECT_EQ(fmt_f64_with(false, 0, 'x', 1.0), "1.000000");
  // 2^40 would turn into 0 if cut to 32 bits, so the full length shows that clamping comes before
  // any narrowing. The 2 counts "0.".
  EXPECT_EQ(fmt_f64_with(true, uint64_t{1} << 40, 'f', 0.5).size(), 2u + kMaxPrecision);
  // The largest double has 309 digits before the point, then come the point and the decimals.
  EXPECT_EQ(fmt_f64_with(true, kMaxPrecision, 'f', 1.7976931348623157e308).size(), 309u + 1 + kMaxPrecision);
  // The 3 counts the sign, one digit and the point; the 5 counts "e-324".
  EXPECT_EQ(fmt_f64_with(true, kMaxPrecision, 'e', -5e-324).size(), 3u + kMaxPrecision + 5);
}

// No text at all is a success that holds no format, which differs from the empty string, an error.
// Accepted text is a percent sign, an optional point with an optional single plus and digits up to
// 65535, and a lowercase f, e or g.
TEST(ParseFf, AcceptedAndRefused) {
  EXPECT_EQ(*parse_ff(std::nullopt), std::nullopt);
  const struct {
    const char* text;
    char kind;
    std::optional<uint32_t> precision;
  } ok[] = {
      {"%f", 'f', std::nullopt}, {"%e", 'e', std::nullopt}, {"%g", 'g', std::nullopt}, {"%.2f", 'f', 2},
      {"%.0e", 'e', 0},          {"%.12g", 'g', 12},        {"%.+3f", 'f', 3},         {"%.007f", 'f', 7},
      {"%.65535f", 'f', 65535},
  };
  for (const auto& c : ok) {
    auto r = parse_ff(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(**r, (FloatFormat{c.kind, c.precision})) << c.text;
  }
  // Widths, capitals and trailing spaces are refused, and a digit run too long for 64 bits must
  // fail rather than wrap to a small number. The last literal holds non-ASCII bytes and is split
  // before its f, since a hex escape would otherwise swallow that letter as another digit.
  for (const char* bad : {"", "%", "%.f", "%5.2f", "%.2E", "%.2d", "%2f", "{:.2f}", "%F", "%.-1f", "%.+f", "%.++1f",
                          "f", "%%f", "%.1.2f", "%. 2f", "%.65536f", "%.99999999999999999999999f", "%.2f ",
                          "%.\xd9\xa3" "f"}) {
    auto r = parse_ff(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().text, std::string("unsupported float_format \"") + bad + "\"");
  }
}

// Numbers, bools and strings get a leading space where a minus sign could stand; a string gets it
// even if it starts with a dash. Dates and missing cells get none. A float format leaves integers
// alone, and float32 values are widened first, which is why %g shows 0.10000000149011612 for 0.1f.
TEST(DataCells, ByKind) {
  const struct {
    const char* label;
    Column column;
    std::optional<FloatFormat> ff;
    Texts want;
  } cases[] = {
      {"float", Column::f64({1.0, 2.5, kNaN}), {}, {" 1.0", " 2.5", "<NA>"}},
      {"shared decimals", Column::f64({0.5, -0.25}), {}, {" 0.50", "-0.25"}},
      {"negative zero", Column::f64({-0.0, 1.0}), {}, {" -0.0", " 1.0"}},
      {"infinities", Column::f64({kInf, -kInf}), {}, {" inf", "-inf"}},
      {"%.2e", Column::f64({1234.5, -1234.5}), ff("%.2e"), {" 1.23e3", "-1.23e3"}},
      {"%e", Column::f64({1234.5}), ff("%e"), {" 1.2345e3"}},
      {"%g", Column::f64({0.1, 1e16, kNaN}), ff("%g"), {" 0.1", " 1e16", "<NA>"}},
      {"%.3g", Column::f64({2.0}), ff("%.3g"), {" 2.000"}},
      {"float32 widened", Column::f32({0.1f, 2.0f}), {}, {" 0.1", " 2.0"}},
      {"float32 %g", Column::f32({0.1f}), ff("%g"), {" 0.10000000149011612"}},
      {"int64", Column::i64_with({5, -3, 7}, Validity::from_valid_iter(3, std::vector<bool>{true, true, false})),
       {}, {" 5", "-3", "<NA>"}},
      {"int32", Column::i32({0, -2147483647 - 1}), ff("%.2f"), {" 0", "-2147483648"}},
      {"bool", Column::bool_with({1, 0, 1}, Validity::from_valid_iter(3, std::vector<bool>{true, true, false})),
       {}, {" True", " False", "<NA>"}},
      {"str", Column::str_with({"a", "-b", "", "x"}, Validity::from_valid_iter(4, std::vector<bool>{true, true, true, false})),
       {}, {" a", " -b", " ", "<NA>"}},
      {"dates", Column::datetime({kMar1, kMar1 + kDay, core::kNaT}), {}, {"2024-03-01", "2024-03-02", "<NA>"}},
      {"millis", Column::datetime({kMar1, kMar1 + kSec / 2}), {}, {"2024-03-01 00:00:00", "2024-03-01 00:00:00.500"}},
      {"micros", Column::datetime({kMar1 + 1000}), {}, {"2024-03-01 00:00:00.000001"}},
      {"nanos", Column::datetime({kMar1 + 1}), {}, {"2024-03-01 00:00:00.000000001"}},
      {"seconds", Column::datetime({kMar1 + 61 * kSec}), {}, {"2024-03-01 00:01:01"}},
      {"before 1970", Column::datetime({-1, -kDay}), {}, {"1969-12-31 23:59:59.999999999", "1969-12-31 00:00:00"}},
      {"only NaT", Column::datetime({core::kNaT}), {}, {"<NA>"}},
      {"empty", Column::f64({}), {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells(c.column, c.ff), c.want) << c.label;
  // na_rep is never prefixed, whatever it is.
  EXPECT_EQ(cells(Column::f64({kNaN}), std::nullopt, ""), Texts{""});
}

// The last value needs five decimals, so rows 0 and 1 print as 1.00000 although it is not listed.
TEST(DataCells, DecimalsFromWholeColumnDatesFromListedRows) {
  std::vector<double> v(1000, 1.0);
  v.back() = 1.23456;
  const std::vector<size_t> head{0, 1};
  EXPECT_EQ(data_cells(Column::f64(v), head, "<NA>", std::nullopt), (Texts{" 1.00000", " 1.00000"}));

  // A row that is not listed does not force the full date-time form.
  const Column dt = Column::datetime({kMar1, kMar1 + kSec / 2, kMar1 + kDay});
  EXPECT_EQ(data_cells(dt, std::vector<size_t>{0, 2}, "<NA>", std::nullopt), (Texts{"2024-03-01", "2024-03-02"}));
  // Row 1 is half a second past midnight, so row 2 takes the full form as well. The output follows
  // the order of the list.
  EXPECT_EQ(data_cells(dt, std::vector<size_t>{2, 1}, "<NA>", std::nullopt),
            (Texts{"2024-03-02 00:00:00", "2024-03-01 00:00:00.500"}));
}

TEST(IndexCells, ByKind) {
  const core::Tz ny = *core::Tz::parse("America/New_York");
  const core::Tz plus8 = *core::Tz::parse("+08:00");
  constexpr int64_t kHour = 3600 * kSec;
  // Local midnights of 2024-03-09 and 2024-03-11 in New York (the clocks go forward on the 10th).
  const int64_t ny0 = kMar1 + 8 * kDay + 5 * kHour, ny1 = kMar1 + 10 * kDay + 4 * kHour;
  // Display labels shrink to dates only if all listed ones are midnights in the index's own zone;
  // CSV labels stay full. The two New York midnights fall at 05:00 and 04:00 UTC, so one fixed
  // offset would miss one of them.
  const struct {
    const char* label;
    core::Index index;
    std::vector<size_t> rows;
    Texts display;
    Texts csv;
  } cases[] = {
      {"range", core::Index::range(12), {0, 11}, {"0", "11"}, {"0", "11"}},
      {"int64", core::Index::i64({-5, 70}), {0, 1}, {"-5", "70"}, {"-5", "70"}},
      {"str", core::Index::str({" a", "b,c"}), {1, 0}, {"b,c", " a"}, {"b,c", " a"}},
      {"utc dates", core::Index::datetime({kMar1, kMar1 + kDay}, core::Tz::naive()), {0, 1},
       {"2024-03-01", "2024-03-02"}, {"2024-03-01 00:00:00", "2024-03-02 00:00:00"}},
      {"named zone dates", core::Index::datetime({ny0, ny1}, ny), {0, 1}, {"2024-03-09", "2024-03-11"},
       {"2024-03-09 00:00:00", "2024-03-11 00:00:00"}},
      {"UTC midnight is not local midnight", core::Index::datetime({kMar1}, ny), {0}, {"2024-02-29 19:00:00"},
       {"2024-02-29 19:00:00"}},
      {"fixed offset", core::Index::datetime({kMar1 - 8 * kHour, kMar1 + kSec / 1000}, plus8), {0, 1},
       {"2024-03-01 00:00:00", "2024-03-01 08:00:00.001"}, {"2024-03-01 00:00:00", "2024-03-01 08:00:00.001"}},
      {"NaT forces the full form", core::Index::datetime({kMar1, core::kNaT}, core::Tz::utc()), {0, 1},
       {"2024-03-01 00:00:00", "NaT"}, {"2024-03-01 00:00:00", "NaT"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_cells(c.index, c.rows), c.display) << c.label;
    Texts csv;
    for (size_t r : c.rows) csv.push_back(index_label_csv(c.index, r));
    EXPECT_EQ(csv, c.csv) << c.label;
  }
}

// A field is quoted if it holds the separator, a quote or a line break. An empty separator is
// found in every string, so even an empty field is quoted, while "::" has to match as a whole.
TEST(Escapes, CsvAndHtml) {
  const struct {
    const char* field;
    const char* sep;
    const char* want;
  } csv[] = {
      {"a,b", ";", "a,b"},
      {"a;b", ";", "\"a;b\""},
      {"say \"hi\"", ",", "\"say \"\"hi\"\"\""},
      {"\r", ",", "\"\r\""},
      {"a\nb", ",", "\"a\nb\""},
      {"   ", ",", "   "},
      {"0.5", ".", "\"0.5\""},
      {"x", "", "\"x\""},
      {"", "", "\"\""},
      {"a::b", "::", "\"a::b\""},
      {"a:b", "::", "a:b"},
  };
  for (const auto& c : csv) EXPECT_EQ(csv_escape(c.field, c.sep), c.want) << c.field;

  EXPECT_EQ(html_escape("a<b"), "a&lt;b");
  EXPECT_EQ(html_escape("&"), "&amp;");
  EXPECT_EQ(html_escape("\"'>"), "&quot;&#x27;&gt;");
  // The ampersand of an existing entity is escaped again. Replacing & after < would also spoil
  // plain text: a<b would end as a&amp;lt;b.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
}

TEST(Padding, CountsCharacters) {
  EXPECT_EQ(rjust("caf\xc3\xa9", 5), " caf\xc3\xa9");
  EXPECT_EQ(rjust("\xc3\xa9t\xc3\xa9", 5), "  \xc3\xa9t\xc3\xa9");  // 3 characters, 5 bytes
  EXPECT_EQ(ljust("\xe6\x97\xa5", 3), "\xe6\x97\xa5  ");
  // Text wider than the target comes back whole; padding never cuts.
  EXPECT_EQ(ljust("abcdef", 3), "abcdef");
  EXPECT_EQ(rjust("abc", 3), "abc");
  EXPECT_EQ(rjust("", 2), "  ");
  EXPECT_EQ(char_len("e\xcc\x81"), 2u);  // a combining mark counts
}

}  // namespace
}  // namespace tarvo::format
