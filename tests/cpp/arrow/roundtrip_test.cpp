// Columns out through the C interfaces and back in: the same values, the
// same memory where both sides lend, and every structure released once.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/ffi.hpp"
#include "c_fixture.hpp"
#include "core/column.hpp"

namespace tarvo::arrow {
namespace {

using core::Column;
using core::Validity;
using namespace fixture;

// Compared with == a NaN never matches, itself included, so columns that may hold one are checked
// through equals rather than value by value.
const double kNaN = std::nan("");

// Builds the validity from the rows that are null rather than those present: missing(3, {1}) gives
// valid, null, valid. The list is scanned for every row, which is fine for the few rows named
// here.
Validity missing(size_t n, std::vector<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

// Address of a column's main buffer, so that two columns can be tested for sharing memory. A
// column with offsets (strings) answers with the offsets alone, so a match says nothing about
// where its text lives.
const void* storage_of(const Column& c) {
  return std::visit(
      [](const auto& x) -> const void* {
        if constexpr (requires { x.values.offsets; }) {
          return x.values.offsets.data();
        } else {
          return x.values.data();
        }
      },
      c.data);
}

struct RoundCase {
  std::string name;
  Column column;
  bool same_memory;  // both sides lend: the imported column is the original's memory
};

class RoundTrip : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTrip, ColumnComesBackWhole) {
  const auto& c = GetParam();
  // The parameter stays untouched as the expected value, because the column under test is dropped
  // before the last comparison.
  Column original = c.column.clone();
  ArrowArray arr;
  ArrowSchema sch;
  export_column(original, &arr, &sch);
  auto r = column_from_c_capsules(&arr, &sch);
  // The import leaves the schema to the caller. It is released before the ASSERT, which would
  // leave the test on failure and leak it, and the checks below show that the column does not need
  // it any more.
  sch.release(&sch);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->dtype(), c.column.dtype());
  EXPECT_TRUE(r->equals(c.column));
  // With no rows there is no element whose address could show sharing, so same_memory is not
  // looked at for empty columns.
  if (c.column.len() > 0) {
    EXPECT_EQ(storage_of(*r) == storage_of(original), c.same_memory);
  }
  original = Column();  // the import alone keeps the memory now
  EXPECT_TRUE(r->equals(c.column));
}

// Nulls alone do not prevent sharing: i64, i32 and str lend their memory with rows missing. The
// non-empty cases expecting new memory are bool, a float column holding NaN and a datetime column
// holding kNaT. long_i64 puts nulls on both sides of a 64-row boundary (63 and 64) and at both
// ends.
INSTANTIATE_TEST_SUITE_P(
    Dtypes, RoundTrip,
    ::testing::Values(RoundCase{"f64", Column::f64({1.5, -0.0, 3.0}), true},
                      RoundCase{"f64_nan", Column::f64({1.5, kNaN, 3.0}), false},
                      RoundCase{"f32", Column::f32({1.5f, 2.5f}), true},
                      RoundCase{"f32_nan", Column::f32({NAN, 2.5f}), false},
                      RoundCase{"bool", Column::bool_with({1, 0, 1}, missing(3, {1})), false},
                      RoundCase{"i64", Column::i64_with({1, 2, 3}, missing(3, {0, 2})), true},
                      RoundCase{"i32", Column::i32_with({-1, 2}, missing(2, {1})), true},
                      RoundCase{"datetime", Column::datetime({0, 1'700'000'000'000'000'000}), true},
                      RoundCase{"datetime_nat", Column::datetime({core::kNaT, 5}), false},
                      RoundCase{"str", Column::str_with({"α", "", "tarvo"}, missing(3, {1})), true},
                      RoundCase{"str_empty", Column::str_with({}, {}), false},
                      RoundCase{"f64_empty", Column::f64({}), false},
                      RoundCase{"long_i64", Column::i64_with(std::vector<int64_t>(1000, 7), missing(1000, {0, 63, 64, 999})),
                                true}),
    [](const auto& info) { return info.param.name; });

TEST(RoundTrip, TheStrBytesAreTheOriginalsToo) {
  Column c = Column::str_with({"ab", "cde"}, {});
  ArrowArray arr;
  ArrowSchema sch;
  export_column(c, &arr, &sch);
  auto r = column_from_c_capsules(&arr, &sch);
  sch.release(&sch);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Column::Str>(r->data).values.bytes.data(), std::get<Column::Str>(c.data).values.bytes.data());
  // A write to the original copies it; the import keeps the old text.
  std::get<Column::Str>(c.data).values.bytes.make_mut()[0] = 'X';
  EXPECT_EQ(std::get<Column::Str>(r->data).values.get(0), "ab");
}

// ---------------------------------------------------------------- streams

TEST(StreamRoundTrip, FrameComesBackOverTheSameMemory) {
  std::vector<std::string> names{"open", "volume", "when", "label", "flag", "open"};
  std::vector<Column> columns{Column::f64({1.0, 2.0, 3.0}),
                              Column::i64_with({10, 20, 30}, missing(3, {1})),
                              Column::datetime({0, core::kNaT, 2}),
                              Column::str_with({"a", "b", "c"}, missing(3, {2})),
                              Column::bool_with({1, 0, 1}, {}),
                              Column::f32({1.0f, NAN, 3.0f})};
  ArrowArrayStream s;
  ASSERT_TRUE(export_stream(names, columns, 3, &s));
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t) << t.error().describe();
  // In the Arrow C interfaces a null release marks a structure as already released, so the test
  // must not release the stream again.
  EXPECT_EQ(s.release, nullptr) << "the stream is taken and released";
  EXPECT_EQ(t->names, names) << "repeated names are kept";
  // Fatal, since the loop below indexes the imported columns by the original count.
  ASSERT_EQ(t->columns.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(t->columns[i].dtype(), columns[i].dtype()) << i;
    EXPECT_TRUE(t->columns[i].equals(columns[i])) << i;
  }
  // Only columns 0, 1 and 3 are expected to share. The others hold a kNaT, bools and a NaN, the
  // kinds that RoundTrip also expects in memory of their own.
  EXPECT_EQ(storage_of(t->columns[0]), storage_of(columns[0]));
  EXPECT_EQ(storage_of(t->columns[1]), storage_of(columns[1]));
  EXPECT_EQ(storage_of(t->columns[3]), storage_of(columns[3]));

  // The imported columns keep the batch, and with it the originals' memory.
  EXPECT_FALSE(std::get<Column::F64>(columns[0].data).values.is_unique());
  // No imported column was copied out of the table, so clearing it drops the last holders of the
  // batch. The originals becoming unique again shows that the export gave its references back.
  t->columns.clear();
  EXPECT_TRUE(std::get<Column::F64>(columns[0].data).values.is_unique());
  EXPECT_TRUE(std::get<Column::I64>(columns[1].data).values.is_unique());
}

// The row count of 4 has no column to live in; the import still succeeds and the count is simply
// lost.
TEST(StreamRoundTrip, NoColumnsGiveNoColumns) {
  ArrowArrayStream s;
  ASSERT_TRUE(export_stream({}, {}, 4, &s));
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->names.empty());
  EXPECT_TRUE(t->columns.empty());
}

// Without valid there is no validity buffer and the null count is 0. With it, 1 means present and
// 0 null, so {1, 0} gives a null count of 1 while the value under the null stays in the buffer.
ArrSpec f64s(std::vector<double> v, std::optional<std::vector<int>> valid = std::nullopt) {
  ArrSpec a = raw(static_cast<int64_t>(v.size()), 0, {std::nullopt, bytes_of(v)});
  if (valid) {
    a.null_count = static_cast<int64_t>(std::count(valid->begin(), valid->end(), 0));
    a.buffers[0] = bits(*valid);
  }
  return a;
}

// Unlike f64s this passes a validity buffer every time, even when all rows are present or there
// are none.
ArrSpec i32s(std::vector<int32_t> v, std::vector<int> valid) {
  return raw(static_cast<int64_t>(v.size()), static_cast<int64_t>(std::count(valid.begin(), valid.end(), 0)),
             {bits(valid), bytes_of(v)});
}

// Lays strings out as Arrow does, with one more offset than there are values: {"c", "", "de"}
// gives offsets 0, 1, 1, 3 over the bytes "cde". An empty list still has the single offset 0.
ArrSpec strs(const std::vector<std::string>& v) {
  std::vector<int32_t> offs{0};
  Bytes data;
  for (const auto& s : v) {
    data.insert(data.end(), s.begin(), s.end());
    offs.push_back(static_cast<int32_t>(data.size()));
  }
  return raw(static_cast<int64_t>(v.size()), 0, {std::nullopt, bytes_of(offs), data});
}

SchemaSpec field(std::string format, std::string name) {
  SchemaSpec s;
  s.format = std::move(format);
  s.name = std::move(name);
  return s;
}

// The children of each batch must come in the schema's order: float64 (g), int32 (i), then utf8
// (u).
StreamSpec three_columns(std::vector<ArrSpec> batches) {
  StreamSpec s;
  s.schema = struct_of({field("g", "x"), field("i", "n"), field("u", "s")});
  s.batches = std::move(batches);
  return s;
}

TEST(StreamImport, BatchesConcatenateInStreamOrder) {
  Counter count;
  ArrowArrayStream s;
  make_stream(three_columns({batch(2, {f64s({1, 2}, std::vector<int>{1, 0}), i32s({1, 2}, {1, 1}), strs({"a", "b"})}),
                             batch(0, {f64s({}), i32s({}, {}), strs({})}),
                             batch(3, {f64s({3, 4, 5}), i32s({3, 4, 5}, {0, 1, 1}), strs({"c", "", "de"})})}),
              &s, &count);
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t) << t.error().describe();
  EXPECT_EQ(t->names, (std::vector<std::string>{"x", "n", "s"}));
  // The null in the first batch arrives as NaN, although its buffer holds a 2 there.
  EXPECT_TRUE(t->columns[0].equals(Column::f64({1, kNaN, 3, 4, 5})));
  // The null is row 0 of the third batch, and the batches before it hold 2 and 0 rows, so it lands
  // on row 2.
  EXPECT_TRUE(t->columns[1].equals(Column::i32_with({1, 2, 3, 4, 5}, missing(5, {2}))));
  EXPECT_TRUE(t->columns[2].equals(Column::str_with({"a", "b", "c", "", "de"}, {})));
  EXPECT_EQ(count.streams, 1);
  // Three batches, each a struct array with three children, make 12, counted while the table is
  // still alive.
  EXPECT_EQ(count.arrays, 12) << "several batches are copied, so every batch is released at once";
  // The struct schema and its three fields.
  EXPECT_EQ(count.schemas, 4);
}

TEST(StreamImport, OneBatchStaysBorrowedUntilTheLastColumnGoes) {
  Counter count;
  ArrowArrayStream s;
  make_stream(three_columns({batch(2, {f64s({1, 2}), i32s({1, 2}, {1, 0}), strs({"a", "b"})})}), &s, &count);
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t);
  // The stream can go while its batch is still borrowed: the columns hold the batch, not the
  // stream.
  EXPECT_EQ(count.streams, 1);
  EXPECT_EQ(count.arrays, 0);
  Column kept = t->columns[1];
  t->columns.clear();
  EXPECT_EQ(count.arrays, 0) << "one column still borrows the batch";
  EXPECT_TRUE(kept.equals(Column::i32_with({1, 2}, missing(2, {1}))));
  kept = Column();
  EXPECT_EQ(count.arrays, 4) << "the batch and its three children, once";
}

TEST(StreamImport, BatchOffsetsSliceEveryColumn) {
  Counter count;
  ArrowArrayStream s;
  ArrSpec b = batch(2, {f64s({1, 2, 3, 4}), i32s({1, 2, 3, 4}, {1, 1, 0, 1}), strs({"a", "bb", "ccc", "d"})});
  // The parent's offset applies to every child: rows 1 and 2 of x are 2 and 3, and of n a 2 and a
  // null.
  b.offset = 1;
  b.children[2].offset = 1;  // a child with its own offset as well
  // The offsets add up: 1 + 1 starts the strings at "ccc". The child's 3 rows from its own offset
  // are just enough for the batch's offset of 1 plus its 2 rows.
  b.children[2].length = 3;
  make_stream(three_columns({b}), &s, &count);
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t) << t.error().describe();
  EXPECT_TRUE(t->columns[0].equals(Column::f64({2, 3})));
  EXPECT_TRUE(t->columns[1].equals(Column::i32_with({2, 3}, missing(2, {1}))));
  EXPECT_TRUE(t->columns[2].equals(Column::str_with({"ccc", "d"}, {})));
}

TEST(StreamImport, EmptyStreamGivesEmptyColumnsOfTheMappedTypes) {
  Counter count;
  ArrowArrayStream s;
  StreamSpec spec;
  // No batch follows, so the types can come from the schema alone: float64, int8, a millisecond
  // timestamp in UTC, a string view and the null type, which maps to F64.
  spec.schema = struct_of({field("g", "a"), field("c", "b"), field("tsm:UTC", "c"), field("vu", "d"), field("n", "e")});
  make_stream(spec, &s, &count);
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t) << t.error().describe();
  const std::vector<core::DType> want = {core::DType::F64, core::DType::I64, core::DType::Datetime, core::DType::Str,
                                         core::DType::F64};
  ASSERT_EQ(t->columns.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t->columns[i].dtype(), want[i]);
    EXPECT_EQ(t->columns[i].len(), 0u);
  }
}

TEST(StreamImport, FieldsWithoutColumnsIgnoreRowCounts) {
  Counter count;
  ArrowArrayStream s;
  StreamSpec spec;
  spec.schema = struct_of({});
  spec.batches = {batch(7, {}), batch(2, {})};
  make_stream(spec, &s, &count);
  auto t = table_from_c_stream(&s);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->columns.empty());
  // Without children each batch is a single array, and both are released although they add nothing
  // to the table.
  EXPECT_EQ(count.arrays, 2);
}

}  // namespace
}  // namespace tarvo::arrow
