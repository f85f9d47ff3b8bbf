// In-place single-cell writes of a bar's values into one row: every dtype,
// missing values, str cells before and at the last row, copy on write and
// the records of cached directive columns.
#include <gtest/gtest.h>

#include "core/dataframe.hpp"
#include "dataframe_fixture.hpp"

namespace tarvo::core {
namespace {

using namespace testing;

// The predicate answers true for a present row, so the listed rows come out missing: missing_at(3,
// {1}) gives present, missing, present.
Validity missing_at(size_t n, std::initializer_list<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

// Writes one source cell over one row of a three-row column and compares the whole column, so a
// change to a neighbouring row fails as well.
TEST(FrameCells, WriteOneCellPerDtype) {
  struct Case {
    const char* what;
    Column target;  // three rows
    size_t row;
    Column source;  // one row
    Column want;
  };
  // A one-row bitmap whose only row is missing, shared by the sources that write a missing cell.
  const Validity m = missing_at(1, {0});
  // Str rows lie end to end in one byte buffer, so a new length at a middle row moves what
  // follows: "wxyz" over "bb" takes the offsets from 0, 1, 3, 4 to 0, 1, 5, 6. At the last row
  // only the end moves. A missing datetime is the value kNaT, not a bitmap entry.
  const Case cases[] = {
      {"f64", Column::f64({1, 2, 3}), 2, Column::f64({9}), Column::f64({1, 2, 9})},
      {"f32", Column::f32({1, 2, 3}), 0, Column::f32({9}), Column::f32({9, 2, 3})},
      {"i64 missing", Column::i64({1, 2, 3}), 2, Column::i64_with({0}, m), Column::i64_with({1, 2, 0}, missing_at(3, {2}))},
      {"i32 present again", Column::i32_with({1, 0, 3}, missing_at(3, {1})), 1, Column::i32({7}), Column::i32({1, 7, 3})},
      {"datetime", Column::datetime({1, 2, 3}), 1, Column::datetime({kNaT}), Column::datetime({1, kNaT, 3})},
      {"bool", Column::bool_({1, 1, 1}), 2, Column::bool_({0}), Column::bool_({1, 1, 0})},
      {"bool missing", Column::bool_({1, 1, 1}), 2, Column::bool_with({0}, m),
       Column::bool_with({1, 1, 0}, missing_at(3, {2}))},
      {"str last longer", Column::str_with({"a", "bb", "c"}, {}), 2, Column::str_with({"xyz"}, {}),
       Column::str_with({"a", "bb", "xyz"}, {})},
      {"str last shorter", Column::str_with({"a", "bb", "ccc"}, {}), 2, Column::str_with({""}, {}),
       Column::str_with({"a", "bb", ""}, {})},
      {"str middle", Column::str_with({"a", "bb", "c"}, {}), 1, Column::str_with({"wxyz"}, {}),
       Column::str_with({"a", "wxyz", "c"}, {})},
      {"str first missing", Column::str_with({"a", "bb", "c"}, {}), 0, Column::str_with({""}, m),
       Column::str_with({"", "bb", "c"}, missing_at(3, {0}))},
  };
  for (const auto& c : cases) {
    DataFrame df = frame({{"x", Column::f64({1, 2, 3})}, {"t", c.target}});
    const DataFrame before = df.clone();
    // A fold entry reads target, source, op, so {1, 1, Last} puts source column 1 into frame
    // column 1. The float at source 0 is there to show up if the positions were mixed up.
    const Column src[] = {Column::f64({0}), c.source};
    const FoldEntry cells[] = {{1, 1, FoldEntry::Last}};
    ASSERT_TRUE(df.write_row_cells(c.row, src, cells)) << c.what;
    EXPECT_TRUE(df.columns()[1].equals(c.want)) << c.what;
    // Writing a missing cell into a column without a bitmap has to create one for all 3 rows, not
    // just for the row written.
    EXPECT_EQ(validity_len(df.columns()[1]), 3u) << c.what;
    // The clone taken before keeps its cells.
    EXPECT_TRUE(before.columns()[1].equals(c.target)) << c.what;
    EXPECT_TRUE(df.columns()[0].equals(Column::f64({1, 2, 3}))) << c.what;
  }
}

// A write drops the record of a column it writes to, and sends the records of other cached columns
// back to zero rows, since their values may depend on the changed cell.
TEST(FrameCells, RecordsAndRefusals) {
  auto make = [] {
    DataFrame df = frame({{"s", Column::str_with({"a", "b"}, {})}, {"b", Column::bool_({1, 0})},
                          {"ma:2", Column::f64({1, 2})}});
    df.set_computed("s", record("s", 0, 2));
    df.set_computed("ma:2", record("ma:2", 2, 2, std::vector<double>{1}));
    return df;
  };
  DataFrame df = make();
  const Column src[] = {Column::bool_({0}), Column::str_with({"z"}, {})};
  const FoldEntry cells[] = {{0, 1, FoldEntry::Last}, {1, 0, FoldEntry::Last}};
  ASSERT_TRUE(df.write_row_cells(1, src, cells));
  EXPECT_FALSE(df.is_computed("s"));
  // "ma:2" was not a target, so its record stays, but with 0 rows instead of 2 and without its
  // state {1}: it has to be computed again from the start.
  EXPECT_EQ(*df.computed().find("ma:2"), record("ma:2", 2, 0));
  // No cells: nothing written, no record touched.
  DataFrame none = make();
  ASSERT_TRUE(none.write_row_cells(1, src, {}));
  expect_same(none, make());

  // Here the height is 2, the width 3 and there are 2 source columns, so row 2, target 3 and
  // source 2 are each the first position out of range. The dtype case sends a str cell to a bool
  // column.
  const struct {
    const char* what;
    size_t row;
    FoldEntry bad;
    ErrorKind kind;
  } cases[] = {
      {"another dtype", 1, {1, 1, FoldEntry::Last}, ErrorKind::TypeMismatch},
      {"row past the height", 2, {1, 0, FoldEntry::Last}, ErrorKind::Shape},
      {"target past the width", 1, {3, 0, FoldEntry::Last}, ErrorKind::Shape},
      {"source past the columns", 1, {1, 2, FoldEntry::Last}, ErrorKind::Internal},
  };
  for (const auto& c : cases) {
    DataFrame f = make();
    const DataFrame snap = deep_copy(f);
    // The good entry comes first. If entries were checked one by one while writing, "s" would
    // already hold "z" when the bad one is refused, and the comparison with snap would fail.
    const FoldEntry plan[] = {{0, 1, FoldEntry::Last}, c.bad};
    const auto r = f.write_row_cells(c.row, src, plan);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    expect_same(f, snap, c.what);
  }
}

}  // namespace
}  // namespace tarvo::core
