/*
 * Renders whole frames, series and single rows as text or HTML and compares the result to the
 * character. Small builders such as `frame`, `named` and `opts` assemble the input, and the table
 * tests then make one render call per case. `displayed_rows` is tested first because the truncated
 * layouts depend on its choice of head, tail and marker. The expected strings also fix how widths,
 * decimals and footers follow from the rows shown.
 */
#include "io/render.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/tz.hpp"

namespace tarvo::format {
namespace {

using core::Column;
using core::DataFrame;
using core::Index;
using core::Validity;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kSec = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSec;
constexpr int64_t kMar1 = 1'709'251'200 * kSec;  // 2024-03-01 00:00:00 UTC

using Named = std::vector<std::pair<std::string, Column>>;
using Texts = std::vector<std::string>;

// Takes the pairs by value so that the columns can be moved out of them. Without an index the rows
// are labelled from 0. A failed build is reported as a test failure and gives an empty frame, so
// the test goes on instead of reading an error as a value.
DataFrame frame(Named cols, std::optional<Index> index = std::nullopt) {
  std::vector<std::string> names;
  std::vector<Column> columns;
  for (auto& [n, c] : cols) {
    names.push_back(n);
    columns.push_back(std::move(c));
  }
  auto df = DataFrame::create(std::move(names), std::move(columns), std::move(index));
  EXPECT_TRUE(df) << (df ? "" : df.error().text);
  return df ? std::move(*df) : DataFrame{};
}

// A frame with rows but no columns.
DataFrame no_columns(Index index) {
  // The length is read first because the index is moved away in the next statement.
  const size_t n = index.len();
  // The placeholder column gives the frame its n rows; selecting no columns then drops it and
  // keeps the index.
  return *frame({{"_", Column::na_of(core::DType::F64, n)}}, std::move(index)).select({});
}

// An empty string still counts as a name and is not the same as no name: a series prints an empty
// line for it and HTML a header row, while a text frame prints nothing.
Index named(Index ix, std::string name) {
  ix.name = std::move(name);
  return ix;
}

// Gives n consecutive values, so `ints(1000, 100)` ends at 1099.
Column ints(int64_t from, size_t n) {
  std::vector<int64_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return Column::i64(v);
}

// A true bit marks a present cell, a false one a missing cell whose stored value must not show.
Validity valid(std::vector<bool> bits) { return Validity::from_valid_iter(bits.size(), bits); }

// The frame of the worked example: a float column with a missing cell and
// an int column with a negative value.
DataFrame ab(std::optional<Index> index = std::nullopt) {
  return frame({{"a", Column::f64({1.0, 2.5, kNaN})}, {"b", Column::i64({1, -2, 3})}}, std::move(index));
}

RenderOptions opts(bool header = true, bool index = true) {
  RenderOptions o;
  o.header = header;
  o.index = index;
  return o;
}

// k is the number of rows kept at each end, so k = 2 shows four rows and a marker.
RenderOptions truncated(size_t k, ShowDimensions dims = ShowDimensions::IfTruncated) {
  RenderOptions o;
  o.truncate = true;
  o.k = k;
  o.show_dimensions = dims;
  return o;
}

// The format is unwrapped without a check, so it must be one that `parse_ff` accepts.
RenderOptions with_format(const char* text, std::string na_rep = "<NA>") {
  RenderOptions o;
  o.float_format = **parse_ff(text);
  o.na_rep = std::move(na_rep);
  return o;
}

TEST(DisplayedRows, HeadTailAndOverlap) {
  using Rows = std::vector<size_t>;
  // Rows are cut only if head and tail fit without sharing any, that is, if 2k is at most n. With
  // n = 10, k = 5 fits and sets the flag, while k = 6 would need 12 rows and shows all ten without
  // it. The case with the largest `size_t` makes sure that a huge k does not upset this
  // arithmetic. With truncation off, k is ignored.
  const struct {
    size_t n;
    bool truncate;
    size_t k;
    Rows rows;
    bool truncated;
  } cases[] = {
      {4, false, 1, {0, 1, 2, 3}, false},
      {100, true, 2, {0, 1, 98, 99}, true},
      {10, true, 1, {0, 9}, true},
      {10, true, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},  // head and tail meet: nothing hidden, marker kept
      // Head and tail would share rows (or run past the end): every row once, no marker.
      {10, true, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {3, true, 2, {0, 1, 2}, false},
      {1, true, 1, {0}, false},
      {2, true, 50, {0, 1}, false},
      {0, true, 5, {}, false},
      {5, true, std::numeric_limits<size_t>::max(), {0, 1, 2, 3, 4}, false},
  };
  for (const auto& c : cases) {
    const RowSelection sel = displayed_rows(c.n, c.truncate, c.k);
    EXPECT_EQ(sel.rows, c.rows) << c.n << " " << c.k;
    EXPECT_EQ(sel.truncated, c.truncated) << c.n << " " << c.k;
  }
}

TEST(RenderFrame, Layouts) {
  // New York changes its offset between the two index dates used below, from five hours behind UTC
  // to four, so both are local midnights only if the zone's rules are applied per value.
  const core::Tz ny = *core::Tz::parse("America/New_York");
  const core::Tz plus8 = *core::Tz::parse("+08:00");
  constexpr int64_t kHour = 3600 * kSec;
  // Only the last value needs five decimals, so a head row printed as 1.00000 proves that it was
  // counted.
  std::vector<double> mostly_ones(1000, 1.0);
  mostly_ones.back() = 1.23456;
  // The labels run from row0 to row11; the widest has five characters, enough for a three-dot
  // index marker.
  std::vector<std::string> many_labels;
  for (int i = 0; i < 12; ++i) many_labels.push_back("row" + std::to_string(i));

  // A line is the left-justified label, then for each column a space and the right-justified cell.
  // In the worked example column a is 4 wide because of " 1.0" and <NA>, so its header ends at
  // character 1 + 1 + 4 = 6. A numeric header reserves a sign space too: "price" makes its column
  // 6 wide, not 5. Rounding keeps the sign, so -0.4 with %.0f prints as -0.
  const struct {
    const char* label;
    DataFrame df;
    std::vector<size_t> columns;  // empty: every column
    RenderOptions options;
    std::string want;
  } cases[] = {
      // Index width 1, column widths 4 and 2; the header takes the sign space.
      {"worked example", ab(), {}, opts(), "     a  b\n0  1.0  1\n1  2.5 -2\n2 <NA>  3"},
      {"named index", ab(named(Index::range(3), "d")), {}, opts(),
       "     a  b\nd        \n0  1.0  1\n1  2.5 -2\n2 <NA>  3"},
      {"empty index name", ab(named(Index::range(3), "")), {}, opts(), "     a  b\n0  1.0  1\n1  2.5 -2\n2 <NA>  3"},
      // The name widens the index even without a header line.
      {"no header, long name", ab(named(Index::range(3), "label")), {}, opts(false),
       "0      1.0  1\n1      2.5 -2\n2     <NA>  3"},
      {"no index", ab(named(Index::range(3), "d")), {}, opts(true, false), "   a  b\n 1.0  1\n 2.5 -2\n<NA>  3"},
      {"no header, no index", ab(), {}, opts(false, false), " 1.0  1\n 2.5 -2\n<NA>  3"},
      {"wide header", frame({{"price", Column::f64({1.5, -2.0})}}), {}, opts(), "   price\n0    1.5\n1   -2.0"},
      {"columns reordered", ab(), {1, 0}, opts(), "   b    a\n0  1  1.0\n1 -2  2.5\n2  3 <NA>"},
      {"column twice", ab(), {1, 1}, opts(), "   b  b\n0  1  1\n1 -2 -2\n2  3  3"},
      // The footer counts every column of the frame, shown or not.
      {"footer always", ab(), {0}, [] {
         auto o = opts();
         o.show_dimensions = ShowDimensions::Always;
         return o;
       }(),
       "     a\n0  1.0\n1  2.5\n2 <NA>\n\n[3 rows x 2 columns]"},
      {"footer only when truncated", ab(), {}, truncated(5), "     a  b\n0  1.0  1\n1  2.5 -2\n2 <NA>  3"},
      // Markers: ".." for a column of 3-character cells, "..." for 4; the index marker by its widest label.
      {"truncated", frame({{"x", ints(0, 100)}, {"y", ints(1000, 100)}}), {}, truncated(2),
       "     x     y\n0    0  1000\n1    1  1001\n..  ..   ...\n98  98  1098\n99  99  1099\n\n[100 rows x 2 columns]"},
      {"truncated, no footer", frame({{"x", ints(0, 100)}}), {}, truncated(1, ShowDimensions::Never),
       "     x\n0    0\n..  ..\n99  99"},
      {"index marker after a wide label", frame({{"x", ints(0, 12)}}, Index::str(many_labels)), {}, truncated(1),
       "        x\nrow0    0\n...    ..\nrow11  11\n\n[12 rows x 1 columns]"},
      // Decimals come from the whole column, not from the rows shown.
      {"decimals of the whole column", frame({{"a", Column::f64(mostly_ones)}}), {}, truncated(1),
       "           a\n0    1.00000\n..       ...\n999  1.23456\n\n[1000 rows x 1 columns]"},
      {"negative zero and infinities", frame({{"a", Column::f64({-0.0, kInf, -kInf, 2.5, kNaN})}}), {}, opts(),
       "      a\n0  -0.0\n1   inf\n2  -inf\n3   2.5\n4  <NA>"},
      {"missing cells of each kind",
       frame({{"i", Column::i64_with({1, 0}, valid({true, false}))},
              {"j", Column::i32_with({0, -7}, valid({false, true}))},
              {"b", Column::bool_with({1, 0}, valid({false, true}))},
              {"s", Column::str_with({"", "q"}, valid({true, false}))},
              {"t", Column::datetime({core::kNaT, kMar1})}}),
       {}, with_format("%.1f", "-"),
       "   i  j      b  s          t\n0  1  -      -             -\n1  - -7  False  - 2024-03-01"},
      // A datetime column's header has no sign space; cells are dates when every shown value is a midnight.
      {"datetime resolutions",
       frame({{"t", Column::datetime({kMar1, kMar1 + kSec / 2, kMar1 + 1000, kMar1 + 1, core::kNaT})}}), {}, opts(),
       "                              t\n0           2024-03-01 00:00:00\n1       2024-03-01 00:00:00.500\n"
       "2    2024-03-01 00:00:00.000001\n3 2024-03-01 00:00:00.000000001\n4                          <NA>"},
      {"datetime index, named zone midnights",
       frame({{"v", ints(1, 2)}}, Index::datetime({kMar1 + 8 * kDay + 5 * kHour, kMar1 + 10 * kDay + 4 * kHour}, ny)),
       {}, opts(), "            v\n2024-03-09  1\n2024-03-11  2"},
      {"datetime index, fixed offset",
       frame({{"v", ints(1, 2)}}, named(Index::datetime({kMar1, kMar1 + kHour}, plus8), "ts")), {}, opts(),
       "                     v\nts                    \n2024-03-01 08:00:00  1\n2024-03-01 09:00:00  2"},
      {"datetime index, UTC", frame({{"v", ints(1, 1)}}, Index::datetime({kMar1 - kSec / 1000}, core::Tz::utc())), {},
       opts(), "                         v\n2024-02-29 23:59:59.999  1"},
      // Widths count characters, not bytes.
      {"wide strings", frame({{"s", Column::str_with({"日本語", "ab", "é"}, {})}}, Index::str({"ä", "bb", "c"})), {},
       opts(), "      s\nä   日本語\nbb   ab\nc     é"},
      {"non-ascii names", frame({{"€", Column::f64({1.0})}}, named(Index::range(1), "ñ")), {}, opts(),
       "     €\nñ     \n0  1.0"},
      {"float format %.2f", ab(), {}, with_format("%.2f"), "      a  b\n0  1.00  1\n1  2.50 -2\n2  <NA>  3"},
      {"float format %.2e", frame({{"a", Column::f64({1234.5, -0.00012})}}), {}, with_format("%.2e"),
       "         a\n0   1.23e3\n1 -1.20e-4"},
      {"float format %e", frame({{"a", Column::f64({1234.5, 0.0})}}), {}, with_format("%e"),
       "          a\n0  1.2345e3\n1       0e0"},
      {"float format %g", frame({{"a", Column::f64({0.1, 1e16, 1e-5})}}), {}, with_format("%g"),
       "      a\n0   0.1\n1  1e16\n2  1e-5"},
      {"float format %.3g, %.0f, %f",
       frame({{"a", Column::f64({2.0})}, {"b", Column::f32({2.5f})}, {"c", Column::f64({1.0 / 3.0})}}), {2, 0},
       with_format("%.3g"), "       c      a\n0  0.333  2.000"},
      {"float format %.0f", frame({{"a", Column::f64({2.5, 3.5, -0.4})}}), {}, with_format("%.0f"),
       "   a\n0  2\n1  4\n2 -0"},
      {"float format %f", frame({{"a", Column::f32({0.1f})}}), {}, with_format("%f"), "          a\n0  0.100000"},
      // The empty form lists every label, never truncated, in export text.
      {"no columns", no_columns(Index::range(3)), {}, truncated(1), "Empty DataFrame\nColumns: []\nIndex: [0, 1, 2]"},
      {"no rows", frame({{"a", Column::f64({})}, {"b", Column::str_with({}, {})}}), {}, opts(),
       "Empty DataFrame\nColumns: [a, b]\nIndex: []"},
      {"no rows, chosen columns", frame({{"a", Column::f64({})}, {"b", Column::f64({})}}), {1}, opts(),
       "Empty DataFrame\nColumns: [b]\nIndex: []"},
      {"datetime labels of an empty form", no_columns(Index::datetime({kMar1, kMar1 + kDay}, core::Tz::naive())), {},
       opts(), "Empty DataFrame\nColumns: []\nIndex: [2024-03-01 00:00:00, 2024-03-02 00:00:00]"},
  };
  for (const auto& c : cases) {
    // In this table an empty list stands for all columns, so a choice of no columns at all cannot
    // be written here and has its own test below.
    const std::vector<size_t> cols = c.columns.empty() ? all_columns(c.df) : c.columns;
    EXPECT_EQ(render_frame(c.df, cols, c.options), c.want) << c.label;
  }
}

// The frame has three rows and two columns, yet choosing no columns gives the same empty form as a
// frame without any, with its labels kept.
TEST(RenderFrame, EmptyColumnChoiceListsEveryLabel) {
  EXPECT_EQ(render_frame(ab(), {}, opts()), "Empty DataFrame\nColumns: []\nIndex: [0, 1, 2]");
}

// Switching the index off removes its marker along with its labels. The cells keep their sign
// space, so the column stays 3 wide and its marker prints as " ..".
TEST(RenderFrame, TruncatedLayoutWithHeaderOffAndIndexOff) {
  const DataFrame df = frame({{"x", ints(0, 100)}});
  RenderOptions o = truncated(1, ShowDimensions::Always);
  o.header = false;
  EXPECT_EQ(render_frame(df, all_columns(df), o), "0    0\n..  ..\n99  99\n\n[100 rows x 1 columns]");
  o.index = false;
  EXPECT_EQ(render_frame(df, all_columns(df), o), "  0\n ..\n 99\n\n[100 rows x 1 columns]");
}

// A windowed frame shows its last rows without slicing: labels, decimals and
// counts are those of the visible rows.
TEST(RenderFrame, VisibleRowRange) {
  // Row 0 needs five decimals and lies outside the ranges below, so the single decimal in the
  // output shows that the scan stops at the visible rows.
  const DataFrame df = frame({{"a", Column::f64({1.23456, 9.0, 1.0, 2.0})}, {"b", ints(0, 4)}});
  RenderOptions o = opts();
  o.show_dimensions = ShowDimensions::Always;
  // The range is half open: {2, 4} means rows 2 and 3. Labels keep their place in the full frame,
  // but the footer counts two rows.
  EXPECT_EQ(render_frame(df, all_columns(df), o, {2, 4}), "     a  b\n2  1.0  2\n3  2.0  3\n\n[2 rows x 2 columns]");
  // An end past the last row is cut back to it, so {1, 99} shows three rows.
  EXPECT_EQ(render_frame(df, all_columns(df), o, {1, 99}),
            "     a  b\n1  9.0  1\n2  1.0  2\n3  2.0  3\n\n[3 rows x 2 columns]");
  // A range that starts at the row count holds nothing and gives the empty form, with the column
  // names still listed.
  EXPECT_EQ(render_frame(df, all_columns(df), o, {4, 9}), "Empty DataFrame\nColumns: [a, b]\nIndex: []");
  EXPECT_EQ(render_frame(no_columns(Index::range(5)), {}, o, {3, 5}), "Empty DataFrame\nColumns: []\nIndex: [3, 4]");
  // Truncation works on the visible rows: of rows 1 to 3, k = 1 keeps 1 and 3. The labels are one
  // character wide, but the two-dot marker widens the index to 2 and shifts the header with it.
  o.truncate = true;
  o.k = 1;
  EXPECT_EQ(render_frame(df, all_columns(df), o, {1, 4}),
            "      a  b\n1   9.0  1\n..  ... ..\n3   2.0  3\n\n[3 rows x 2 columns]");
}

// The defaults give an unnamed series, labelled from 0, with its footer and without truncation, so
// a case names only what it changes.
std::string series(const Column& c, std::optional<std::string> name = std::nullopt,
                   std::optional<Index> index = std::nullopt, bool footer = true, bool truncate = false,
                   size_t k = 5, std::optional<FloatFormat> ff = std::nullopt, std::string_view na_rep = "<NA>") {
  const Index ix = index ? *index : Index::range(c.len());
  return render_series(c, name, ix, na_rep, ff, truncate, k, footer);
}

// Labels are left-justified, then come three spaces and the right-justified values, which bring
// their own sign space. That makes four spaces before a positive number and three before a date.
// The marker line has no label. Length joins the footer only when rows were cut, and an empty
// series prints its one-line form even with the footer off.
TEST(RenderSeries, Layouts) {
  const struct {
    const char* label;
    std::string got;
    std::string want;
  } cases[] = {
      {"unnamed", series(Column::f64({1.0, 2.5, kNaN})), "0    1.0\n1    2.5\n2   <NA>\ndtype: float64"},
      {"named, named index", series(Column::f64({1.0, -2.5}), "s", named(Index::range(2), "d")),
       "d\n0    1.0\n1   -2.5\nName: s, dtype: float64"},
      {"empty index name opens a line", series(Column::i64({4}), std::nullopt, named(Index::range(1), "")),
       "\n0    4\ndtype: int64"},
      {"no footer keeps the index name", series(Column::i64({4}), "s", named(Index::range(1), "d"), false),
       "d\n0    4"},
      {"truncated", series(ints(0, 61), "s", std::nullopt, true, true, 2),
       "0      0\n1      1\n      ..\n59    59\n60    60\nName: s, Length: 61, dtype: int64"},
      {"truncated without footer", series(ints(0, 61), "s", std::nullopt, false, true, 1), "0      0\n      ..\n60    60"},
      // Head and tail would overlap: every row once, no marker, no Length.
      {"overlap shows every row", series(ints(0, 3), std::nullopt, std::nullopt, true, true, 2),
       "0    0\n1    1\n2    2\ndtype: int64"},
      {"str labels, bool values", series(Column::bool_with({1, 0}, valid({true, false})), "flag", Index::str({"x", "yy"})),
       "x     True\nyy    <NA>\nName: flag, dtype: bool"},
      {"datetime values", series(Column::datetime({kMar1, kMar1 + kDay})),
       "0   2024-03-01\n1   2024-03-02\ndtype: datetime64[ns]"},
      {"float format and na_rep", series(Column::f32({1.0f, kNaN}), std::nullopt, std::nullopt, true, false, 5,
                                          **parse_ff("%.2e"), "--"),
       "0    1.00e0\n1        --\ndtype: float32"},
      {"wide strings", series(Column::str_with({"日本語", "x"}, {}), "名前"), "0    日本語\n1      x\nName: 名前, dtype: str"},
      {"empty, unnamed", series(Column::f64({})), "Series([], dtype: float64)"},
      {"empty, named, no footer", series(Column::f64({}), "s", std::nullopt, false), "Series([], Name: s, dtype: float64)"},
      {"empty str", series(Column::str_with({}, {}), "s"), "Series([], Name: s, dtype: str)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// The marker of a series is centred over the widest cell (W), odd widths
// leaning right; a cell narrower than the marker gets the marker alone.
TEST(RenderSeries, CentredMarker) {
  // The spare width is split in two, and an odd space goes left if the column width is odd and
  // right if it is even. At width 3 the one spare space comes first, " ..", and at width 4 it
  // comes last, "... ". The marker grows from two dots to three at width 4.
  const struct {
    size_t w;
    const char* marker;
  } cases[] = {{1, ".."}, {2, ".."}, {3, " .."}, {4, "... "}, {5, " ... "}, {6, " ...  "}, {7, "  ...  "}};
  for (const auto& c : cases) {
    // The sign space adds one character, so w - 1 letters make a cell of width w; for w = 1 the
    // string is empty.
    const std::string cell(c.w - 1, 'x');
    // Three equal rows with k = 1 hide just the middle one, and equal cells leave no doubt about
    // the widest.
    const std::string text = series(Column::str_with({cell, cell, cell}, {}), std::nullopt, std::nullopt, false, true, 1);
    const std::string body = " " + cell;
    // A cell of width 1 is narrower than the two dots, so the marker sets the column width to 2.
    const size_t vw = std::max(c.w, std::string(c.marker).size());
    // The four spaces before the marker replace the one-character label and the gap of three.
    EXPECT_EQ(text, "0   " + rjust(body, vw) + "\n    " + rjust(c.marker, vw) + "\n2   " + rjust(body, vw)) << c.w;
  }
}

// The third label has no value and is dropped. The values are padded as given, without an added
// sign space: "1" is brought to the width of "-22", and "a" to that of "long".
TEST(VerticalBody, PairsUpToTheShorter) {
  const Texts labels{"a", "long", "c"};
  const Texts values{"1", "-22"};
  EXPECT_EQ(vertical_body(labels, values), "a        1\nlong   -22");
  EXPECT_EQ(vertical_body({}, values), "");
  EXPECT_EQ(vertical_body(Texts{"é"}, Texts{"ü"}), "é   ü");
}

// The row is turned on its side, with column names as labels. If all columns are float64 they
// share decimals, so 1.5 beside 2.25 prints as 1.50; a single int or float32 column ends that and
// each value keeps its own. The name footer uses the full date-time label even at midnight, and
// without columns it follows an empty first line.
TEST(RenderRow, SharedDecimalsOnlyForAllFloat64) {
  const struct {
    const char* label;
    DataFrame row;
    bool show_name;
    std::string want;
  } cases[] = {
      {"all float64 share decimals", frame({{"a", Column::f64({1.5})}, {"b", Column::f64({2.25})}}), false,
       "a    1.50\nb    2.25"},
      {"negative and missing", frame({{"a", Column::f64({-1.5})}, {"bb", Column::f64({kNaN})}, {"c", Column::f64({0.125})}}),
       false, "a    -1.500\nbb     <NA>\nc     0.125"},
      {"mixed kinds keep their own", frame({{"a", Column::f64({1.5})}, {"b", Column::f64({2.25})}, {"n", Column::i64({3})}}),
       false, "a     1.5\nb    2.25\nn       3"},
      {"float32 keeps its own", frame({{"a", Column::f32({1.5f})}, {"b", Column::f32({2.25f})}}), false,
       "a     1.5\nb    2.25"},
      {"name footer", frame({{"close", Column::f64({10.0})}}, Index::i64({42})), true, "close    10.0\nName: 42"},
      {"datetime label in full", frame({{"s", Column::str_with({"x"}, {})}, {"t", Column::datetime({kMar1})}},
                                       Index::datetime({kMar1}, core::Tz::naive())),
       true, "s            x\nt   2024-03-01\nName: 2024-03-01 00:00:00"},
      {"missing of each kind", frame({{"i", Column::i64_with({0}, valid({false}))}, {"d", Column::datetime({core::kNaT})}}),
       false, "i   <NA>\nd   <NA>"},
      {"no columns", no_columns(Index::str({"r"})), true, "\nName: r"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_row(c.row, c.show_name), c.want) << c.label;
  // A frame without rows gives an empty string, with no name footer although one is asked for.
  EXPECT_EQ(render_row(frame({{"a", Column::f64({})}}), true), "");
}

// The fixed text stops inside the first header row, just after the corner cell, so `head` has to
// add the column names and close that row itself. It ends after the table, and callers append the
// dimensions line, if any, and the closing div.
std::string html_body(const std::string& head, const std::string& body) {
  return
      "<div>\n<style scoped>\n    .dataframe tbody tr th:only-of-type {\n        vertical-align: middle;\n    }\n\n"
      "    .dataframe tbody tr th {\n        vertical-align: top;\n    }\n\n    .dataframe thead th {\n"
      "        text-align: right;\n    }\n</style>\n<table border=\"1\" class=\"dataframe\">\n  <thead>\n"
      "    <tr style=\"text-align: right;\">\n      <th></th>\n" +
      head + "  </thead>\n  <tbody>\n" + body + "  </tbody>\n</table>\n";
}

// Cells lose their leading white space, the sign space included. The no-break and ideographic
// spaces in the first string go too, but its trailing space stays. Column names, labels, the index
// name and the missing-value text are all escaped, so <NA> arrives as &lt;NA&gt;.
TEST(RenderHtml, SmallFrameToTheCharacter) {
  const DataFrame df = frame({{"a&b", Column::f64({1.5, kNaN})},
                              {"s", Column::str_with({"  \u00a0\u3000hi ", "<b>'\"x\""}, {})},
                              {"n", Column::i64_with({-3, 0}, valid({true, false}))}},
                             named(Index::str({"x<1", "y"}), "k&"));
  // A named index adds a second header row: its name, then one blank cell per column.
  const std::string want = html_body(
      "      <th>a&amp;b</th>\n      <th>s</th>\n      <th>n</th>\n    </tr>\n"
      "    <tr>\n      <th>k&amp;</th>\n      <th></th>\n      <th></th>\n      <th></th>\n    </tr>\n",
      "    <tr>\n      <th>x&lt;1</th>\n      <td>1.5</td>\n      <td>hi </td>\n      <td>-3</td>\n    </tr>\n"
      "    <tr>\n      <th>y</th>\n      <td>&lt;NA&gt;</td>\n      <td>&lt;b&gt;&#x27;&quot;x&quot;</td>\n"
      "      <td>&lt;NA&gt;</td>\n    </tr>\n") + "</div>";
  EXPECT_EQ(render_frame_html(df), want);
}

TEST(RenderHtml, PreambleEmptyFramesAndTruncation) {
  // No columns and no rows: the corner cell alone and an empty body.
  const std::string bare = render_frame_html(DataFrame{});
  EXPECT_EQ(bare, html_body("    </tr>\n", "") + "</div>");
  // Checks the fixed opening by its length as well, independently of how `html_body` spells it.
  EXPECT_EQ(char_len(bare.substr(0, bare.find("    </tr>\n"))), 334u);

  // Rows but no columns; an empty index name still gets its row.
  EXPECT_EQ(render_frame_html(no_columns(named(Index::range(1), ""))),
            html_body("    </tr>\n    <tr>\n      <th></th>\n    </tr>\n",
                      "    <tr>\n      <th>0</th>\n    </tr>\n") + "</div>");

  // Above 60 rows: five, the marker row, five, and the dimensions line.
  const DataFrame big = frame({{"x", ints(0, 61)}});
  const std::string html = render_frame_html(big);
  std::string rows;
  // Values start at 0 and so equal their labels, which lets one number fill both cells.
  for (int i : {0, 1, 2, 3, 4}) rows += "    <tr>\n      <th>" + std::to_string(i) + "</th>\n      <td>" + std::to_string(i) + "</td>\n    </tr>\n";
  // HTML uses three dots in both cells whatever the width, where the text form would give a
  // two-digit index only two.
  rows += "    <tr>\n      <th>...</th>\n      <td>...</td>\n    </tr>\n";
  for (int i : {56, 57, 58, 59, 60}) rows += "    <tr>\n      <th>" + std::to_string(i) + "</th>\n      <td>" + std::to_string(i) + "</td>\n    </tr>\n";
  // The dimensions line comes after the table but inside the div, with a multiplication sign
  // instead of the x of the text footer.
  EXPECT_EQ(html, html_body("      <th>x</th>\n    </tr>\n", rows) + "<p>61 rows \u00d7 1 columns</p>\n</div>");

  // 60 rows are all shown; a visible range of 60 rows of a larger frame too.
  const std::string sixty = render_frame_html(frame({{"x", ints(0, 60)}}));
  // Three dots occur nowhere else in this page, so their absence proves that there is no marker
  // row.
  EXPECT_EQ(sixty.find("..."), std::string::npos);
  EXPECT_EQ(sixty.find("<p>"), std::string::npos);
  // Rows 1 to 60 make exactly 60, which is still within the limit although the frame itself has
  // 61.
  const std::string window = render_frame_html(big, {1, 61});
  EXPECT_EQ(window.find("<th>0</th>"), std::string::npos);
  EXPECT_NE(window.find("<th>60</th>"), std::string::npos);
  EXPECT_EQ(window.find("<p>"), std::string::npos);
}

// A frame of a million rows renders the rows it shows; the decimals scan is
// the one pass over each float column.
TEST(RenderFrame, LargeFrameTruncates) {
  std::vector<double> v(1'000'000);
  // Steps of 0.25 are exact in binary and need at most two decimals. The last row has i % 1000 =
  // 999, which gives 100 + 249.75 = 349.75.
  for (size_t i = 0; i < v.size(); ++i) v[i] = 100.0 + static_cast<double>(i % 1000) * 0.25;
  const DataFrame df = frame({{"p", Column::f64(std::move(v))}, {"n", ints(0, 1'000'000)}});
  // With k = 1 only rows 0 and 999999 are printed. The last label makes the index 6 wide, and the
  // same number with its sign space makes column n 7 wide.
  RenderOptions o = truncated(1);
  EXPECT_EQ(render_frame(df, all_columns(df), o),
            "             p       n\n0       100.00       0\n...        ...     ...\n999999  349.75  999999\n\n"
            "[1000000 rows x 2 columns]");
}

}  // namespace
}  // namespace tarvo::format
