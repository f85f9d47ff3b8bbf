// Writes into a column in place: the same cells and errors as scatter, an
// unshared buffer written where it stands, a shared one copied first.
#include <gtest/gtest.h>

#include "column_fixture.hpp"
#include "core/column.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

// One scatter call: values[i] goes to target row rows[i], and a single value is broadcast over the
// listed rows.
struct Case {
  const char* name;
  Column target;
  std::vector<size_t> rows;
  Column values;
};

// The entries cover casts of the values, validity changes and odd row lists. In "i64 values and
// validity" row 1 turns from missing to 5 while row 2 turns missing. The datetime entry lists row
// 1 twice, so both methods must settle on the same value.
std::vector<Case> cases() {
  return {
      {"f64 broadcast", Column::f64({1, 2, 3, 4}), {0, 2}, Column::f64({9})},
      {"f64 from int", Column::f64({1, 2, 3}), {2, 0}, Column::i64({7, 8})},
      {"f64 missing", Column::f64({1, 2}), {1}, Column::na_of(DType::I64, 1)},
      {"f32", Column::f32({1, 2}), {1}, Column::f64({0.1})},
      {"i64 values and validity", Column::i64_with({1, 2, 3}, missing(3, {1})), {1, 2}, Column::i64_with({5, 6}, missing(2, {1}))},
      {"i64 from float", Column::i64({1, 2}), {0}, Column::f64({4.0})},
      {"i64 no bitmap made missing", Column::i64({1, 2, 3}), {2}, Column::na_of(DType::I64, 1)},
      {"i32 from bool", Column::i32({1, 2}), {0, 1}, Column::bool_({1})},
      {"bool", Column::bool_with({1, 0, 1}, missing(3, {0})), {0}, Column::bool_({0})},
      {"datetime", Column::datetime({1, 2}), {1, 1}, Column::datetime({5, 6})},
      {"str", Column::str_with({"a", "bb", "c"}, {}), {1}, Column::str_with({"xyz"}, {})},
      {"str missing", Column::str_with({"a", "bb"}, {}), {0}, Column::na_of(DType::Str, 1)},
      {"no rows", Column::i64({1}), {}, Column::i64({})},
  };
}

TEST(ColumnScatterInPlace, SameCellsAsScatter) {
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto want = c.target.scatter(c.rows, c.values);
    ASSERT_TRUE(want);
    // The clone shares its buffers with the target, so a write has to copy before it changes a
    // cell.
    Column got = c.target.clone();
    ASSERT_TRUE(got.scatter_in_place(c.rows, c.values));
    EXPECT_TRUE(got.equals(*want));
  }
}

// Conversion depends on the value as well as the dtype: 1.5 is refused for int64, where the cases
// above accept 4.0, and 2^40 does not fit int32.
TEST(ColumnScatterInPlace, ErrorsOfScatterLeaveTheColumn) {
  const struct {
    Column target;
    Column values;
  } bad[] = {
      {Column::f64({1, 2}), Column::str_with({"x"}, {})},
      {Column::i64({1, 2}), Column::f64({1.5})},
      {Column::i32({1, 2}), Column::i64({int64_t{1} << 40})},
      {Column::bool_({1, 0}), Column::i64({1})},
      {Column::datetime({1, 2}), Column::i64({1})},
      {Column::str_with({"a", "b"}, {}), Column::f64({1})},
  };
  const size_t rows[] = {1};
  for (const auto& b : bad) {
    auto want = b.target.scatter(rows, b.values);
    ASSERT_FALSE(want);
    Column got = b.target.clone();
    auto r = got.scatter_in_place(rows, b.values);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), want.error());
    EXPECT_TRUE(got.equals(b.target));
  }
}

TEST(ColumnScatterInPlace, WritesAnUnsharedBufferWhereItStands) {
  Column c = Column::f64(std::vector<double>(1000, 1.0));
  const double* before = std::get<Column::F64>(c.data).values.data();
  const size_t row[] = {500};
  ASSERT_TRUE(c.scatter_in_place(row, Column::f64({kNaN})));
  EXPECT_EQ(std::get<Column::F64>(c.data).values.data(), before);

  // Makes the buffer shared, so the same kind of write as above must now move c to new storage and
  // leave the NaN in snap.
  Column snap = c.clone();
  ASSERT_TRUE(c.scatter_in_place(row, Column::f64({2.0})));
  EXPECT_NE(std::get<Column::F64>(c.data).values.data(), before);
  EXPECT_TRUE(std::isnan(snap.get_f64(500)));
  EXPECT_EQ(c.get_f64(500), 2.0);

  Column i = Column::i64_with({1, 2, 3}, missing(3, {0}));
  Column keep = i.clone();
  const size_t first[] = {0};
  // Writing a valid value to a missing row has to set its validity bit too.
  ASSERT_TRUE(i.scatter_in_place(first, Column::i64({9})));
  EXPECT_TRUE(i.is_valid(0));
  EXPECT_FALSE(keep.is_valid(0));  // the shared bitmap was copied before the write
}

// Source and target are the same column and the rows are reversed. Writing row 2 first would
// overwrite the missing cell that row 0 needs later, so the old cells must be read before they are
// replaced: 1, 2, missing becomes missing, 2, 1.
TEST(ColumnScatterInPlace, ValuesThatAreTheColumnItself) {
  Column c = Column::i64_with({1, 2, 3}, missing(3, {2}));
  const size_t rows[] = {2, 1, 0};
  ASSERT_TRUE(c.scatter_in_place(rows, c));
  EXPECT_TRUE(c.equals(Column::i64_with({0, 2, 1}, missing(3, {0}))));
}

}  // namespace
}  // namespace tarvo::core
