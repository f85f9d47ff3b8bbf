// One row appended in place from per-column cells: the live loop's dict bar.
#include <cmath>

#include "dataframe_fixture.hpp"

namespace tarvo::core::testing {
namespace {

// Gives the pointer form of a cell, for dtypes that a bare double cannot carry. The cell holds
// only the address, so pass a named column that outlives the append; a temporary would leave the
// pointer dangling.
const Column* one(const Column& c) { return &c; }

// Cells go by position, one for each of the five columns: a double for "close", one-row columns
// for "note" and "n", and a monostate for the two cached columns, which asks for their
// placeholder.
TEST(FrameAppendRow, CellsPlaceholdersAndLabels) {
  DataFrame df = frame({{"close", Column::f64({1, 2})},
                        {"note", Column::str_with({"a", "b"}, {})},
                        {"ma:5", Column::f64({1, 1.5})},
                        {"up", Column::bool_({1, 0})},
                        {"n", Column::i64({4, 5})}},
                       Index::i64({5, 9}));
  // Both records cover 2 rows. The append makes the height 3 and leaves them at 2, which is why
  // the frame must report stale records afterwards.
  df.set_computed("ma:5", record("ma:5", 5, 2));
  df.set_computed("up", record("up", 1, 2));
  // The bitmap of "n" marks its single row as missing, so the 0 stored under it must not come out
  // as a present value in row 2.
  const Column note = Column::str_with({"c"}, {}), n = Column::i64_with({0}, Validity::from_fn(1, [](size_t) {
                                                                      return false;
                                                                    }));
  const RowCell cells[] = {3.0, one(note), std::monostate{}, std::monostate{}, one(n)};
  ASSERT_TRUE(df.append_row(cells, Index::range(1)));
  EXPECT_EQ(df.height(), 3u);
  EXPECT_EQ(f64s(df.columns()[0]), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(std::isnan(f64s(df.columns()[2])[2]));
  EXPECT_FALSE(df.columns()[3].is_valid(2));  // a placeholder bool row is missing
  EXPECT_FALSE(df.columns()[4].is_valid(2));
  EXPECT_EQ(df.index(), Index::i64({5, 9, 10}));  // an int64 index extends at its last label + 1
  EXPECT_TRUE(df.has_stale_computed());
  expect_same(df, deep_copy(df));  // every column and bitmap as long as the frame
}

// Each case must fail with its own kind and leave both the frame and its clone unchanged, so the
// checks have to come before the first column grows.
TEST(FrameAppendRow, FailuresLeaveTheFrameAsItWas) {
  auto make = [] {
    DataFrame df = frame({{"close", Column::f64({1, 2})}, {"n", Column::i64({10, 20})}}, Index::i64({5, 6}));
    df.set_computed("close", record("close", 0, 2));
    return df;
  };
  const Column f = Column::f64({1}), i = Column::i64({1});
  // The first cell fits "close" in every case, so a write made before the refusal would show
  // there. The int64 "n" takes neither a float64 column, a placeholder nor a bare double, and
  // label 6 repeats the last one of {5, 6}.
  const struct {
    const char* what;
    std::vector<RowCell> cells;
    Index label;
    ErrorKind kind;
  } cases[] = {
      {"dtype", {3.0, one(f)}, Index::range(1), ErrorKind::TypeMismatch},
      {"placeholder", {3.0, std::monostate{}}, Index::range(1), ErrorKind::TypeMismatch},
      {"float cell", {3.0, 4.0}, Index::range(1), ErrorKind::Internal},
      {"width", {3.0}, Index::range(1), ErrorKind::Internal},
      {"index kind", {3.0, one(i)}, Index::str({"x"}), ErrorKind::Shape},
      {"repeated label", {3.0, one(i)}, Index::i64({6}), ErrorKind::InvalidValue},
      {"two labels", {3.0, one(i)}, Index::i64({7, 8}), ErrorKind::Internal},
  };
  for (const auto& c : cases) {
    // With shared true, df and keep use the same buffers, so a stray write could reach either;
    // with false, deep_copy gives df buffers of its own.
    for (bool shared : {false, true}) {
      DataFrame df = make();
      const DataFrame keep = df.clone();
      if (!shared) df = deep_copy(df);
      const DataFrame snap = deep_copy(df);
      auto r = df.append_row(c.cells, c.label);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, c.kind) << c.what;
      expect_same(df, snap, c.what);
      expect_same(keep, snap, c.what);
    }
  }
}

// The clone shares the buffers, so the first append has to copy them before it writes; once they
// belong to df alone, later appends can extend them.
TEST(FrameAppendRow, SharedBuffersAreCopiedOnceThenGrowInPlace) {
  DataFrame df = bars(3);
  const DataFrame snap = df.clone();
  const RowCell cells[] = {1.0, 2.0, 3.0, 4.0, 5.0};
  ASSERT_TRUE(df.append_row(cells, Index::range(1)));
  EXPECT_EQ(snap.height(), 3u);
  EXPECT_EQ(snap.columns()[0].len(), 3u);
  // Being unique while snap is still alive shows that df moved to its own buffer and did not write
  // into the shared one.
  const auto& values = std::get<Column::F64>(df.columns()[0].data).values;
  EXPECT_TRUE(values.is_unique());
  // The height goes from 3 to 4 with the first append and to 104 with these hundred, so the last
  // row is 103.
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(df.append_row(cells, Index::range(1)));
  EXPECT_EQ(df.height(), 104u);
  EXPECT_EQ(df.index(), Index::range(104));
  EXPECT_EQ(f64s(df.columns()[4])[103], 5.0);
}

}  // namespace
}  // namespace tarvo::core::testing
