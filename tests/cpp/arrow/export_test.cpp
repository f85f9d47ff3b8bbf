/*
 * Exercises the Arrow export at three levels: a column as an ArrayRef, a column as a pair of C
 * structures, and a set of named columns as a stream. Buffer addresses are compared with the
 * column's own storage to tell lent memory from built memory, and is_unique() shows whether an
 * export still holds a reference. Many checks therefore depend on when an export is dropped: a
 * write lands in place only when no other holder is left. C structures that were filled in must be
 * released by the test before they are reused or go out of scope.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/export.hpp"
#include "arrow/ffi.hpp"
#include "core/column.hpp"

namespace tarvo::arrow {
namespace {

using core::Column;
using core::Validity;

const double kNaN = std::nan("");

// The callback answers whether a row is present, so the listed rows come out as missing:
// missing(3, {1}) marks the rows 1, 0, 1.
Validity missing(size_t n, std::vector<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

// Reads least significant bit first: row 10 is bit 2 of byte 1.
bool bit(const void* bits, size_t i) { return (static_cast<const uint8_t*>(bits)[i / 8] >> (i % 8)) & 1; }

// The address of a column's value storage (the offsets for str).
const void* storage_of(const Column& c) {
  // The requires test is settled at compile time for each column type, so only the type whose
  // values have offsets takes the first branch, and the others need no such member.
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

// Describes one column and what its export must look like; name also becomes the suffix of the
// test's name.
struct ExportCase {
  std::string name;
  Column column;
  std::string format;
  int64_t null_count;
  std::vector<int> valid;  // empty: no null bitmap
  bool lent;               // the value buffer is the column's own memory
};

class ColumnToArrow : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ColumnToArrow, TypeNullsAndLending) {
  const auto& c = GetParam();
  ArrayRef a = column_to_arrow(c.column);
  EXPECT_EQ(format_of(a->type), c.format);
  EXPECT_EQ(a->length, static_cast<int64_t>(c.column.len()));
  EXPECT_EQ(a->offset, 0);
  EXPECT_EQ(a->null_count, c.null_count);
  // An assertion rather than an expectation, because the checks below index buffers 0 and 1.
  ASSERT_GE(a->buffers.size(), 2u);
  // A column with nothing missing must export a null bitmap pointer, not a bitmap of all ones.
  if (c.valid.empty()) {
    EXPECT_EQ(a->buffers[0].data, nullptr);
  } else {
    ASSERT_NE(a->buffers[0].data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->buffers[0].data) % 64, 0u) << "built bitmaps are 64-byte aligned";
    for (size_t i = 0; i < c.valid.size(); ++i) EXPECT_EQ(bit(a->buffers[0].data, i), c.valid[i] != 0) << i;
  }
  // Holds for the zero-row cases too: even an empty column has to give a value buffer pointer.
  EXPECT_NE(a->buffers[1].data, nullptr);
  // Nothing is claimed about the address when lent is false.
  if (c.lent) {
    EXPECT_EQ(a->buffers[1].data, storage_of(c.column));
  }
}

// NaN and NaT count as missing without any validity: {1.0, NaN, 3.0} gives a null count of 1 and
// the bits 1, 0, 1. Integers, bools and strings take their missing rows from the validity instead.
// Bools are never lent, since their bytes are packed into bits. A default-made Str column has no
// offsets to lend, so its offset buffer has to come from elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Dtypes, ColumnToArrow,
    ::testing::Values(
        ExportCase{"f64_nan", Column::f64({1.0, kNaN, 3.0}), "g", 1, {1, 0, 1}, true},
        ExportCase{"f64_full", Column::f64({1.0, 2.0}), "g", 0, {}, true},
        ExportCase{"f32_nan", Column::f32({NAN, 2.0f}), "f", 1, {0, 1}, true},
        ExportCase{"datetime_nat", Column::datetime({0, core::kNaT, 5}), "tsn:", 1, {1, 0, 1}, true},
        ExportCase{"i64_missing", Column::i64_with({1, 99, 3}, missing(3, {1})), "l", 1, {1, 0, 1}, true},
        ExportCase{"i64_full", Column::i64({1, 2}), "l", 0, {}, true},
        ExportCase{"i32_missing", Column::i32_with({7, 8}, missing(2, {0})), "i", 1, {0, 1}, true},
        ExportCase{"bool_missing", Column::bool_with({1, 2, 0}, missing(3, {2})), "b", 1, {1, 1, 0}, false},
        ExportCase{"str_missing", Column::str_with({"a", "", "ccc"}, missing(3, {1})), "U", 1, {1, 0, 1}, true},
        ExportCase{"f64_empty", Column::f64({}), "g", 0, {}, false},
        ExportCase{"str_no_offsets", Column(Column::Str{}), "U", 0, {}, false}),
    [](const auto& info) { return info.param.name; });

TEST(ColumnToArrow, MissingSlotsKeepTheirValuesAndBoolsPackNonZeroBytes) {
  // The column is a temporary, so after this statement only the ArrayRef can keep the storage
  // alive. Slot 1 is missing, yet its 99 must still be readable in the value buffer.
  ArrayRef ints = column_to_arrow(Column::i64_with({1, 99, 3}, missing(3, {1})));
  EXPECT_EQ(static_cast<const int64_t*>(ints->buffers[1].data)[1], 99);

  // The default Validity marks nothing missing. The bytes {1, 2, 0, 255} must pack to the bits 1,
  // 1, 0, 1, so a plain copy of each byte's lowest bit would get row 1 wrong.
  ArrayRef b = column_to_arrow(Column::bool_with({1, 2, 0, 255}, Validity()));
  EXPECT_EQ(b->buffers[0].data, nullptr);
  EXPECT_TRUE(bit(b->buffers[1].data, 0));
  EXPECT_TRUE(bit(b->buffers[1].data, 1)) << "a stored byte 2 is true";
  EXPECT_FALSE(bit(b->buffers[1].data, 2));
  EXPECT_TRUE(bit(b->buffers[1].data, 3));

  // Two strings give the 64-bit offsets 0, 2, 3 over the joined bytes "abc", so the last offset
  // equals the total byte length.
  ArrayRef s = column_to_arrow(Column::str_with({"ab", "c"}, {}));
  EXPECT_EQ(s->buffers.size(), 3u);
  const auto* offs = static_cast<const int64_t*>(s->buffers[1].data);
  EXPECT_EQ(offs[0], 0);
  EXPECT_EQ(offs[2], 3);
  EXPECT_EQ(std::memcmp(s->buffers[2].data, "abc", 3), 0);

  ArrayRef none = column_to_arrow(Column(Column::Str{}));
  EXPECT_EQ(none->length, 0);
  EXPECT_EQ(static_cast<const int64_t*>(none->buffers[1].data)[0], 0) << "no rows still have the offset 0";
}

// Null bitmaps copied from a validity of several words, and built from NaN
// across word edges.
TEST(ColumnToArrow, LongBitmapsCopyEveryBit) {
  // 203 rows fill three 64-bit words and 11 bits of a fourth, so the bitmap ends in a partial word
  // and a partial byte: (203 + 7) / 8 = 26 bytes.
  const size_t n = 203;
  std::vector<size_t> gone;
  // The step of 7 reaches 0, 7, ... 196, which is 29 rows that drift across byte and word edges.
  // Row 64, the first of the second word, and row 202, the very last, are not multiples of 7 and
  // are added by hand, making 31.
  for (size_t i = 0; i < n; i += 7) gone.push_back(i);
  gone.push_back(64);
  gone.push_back(202);
  std::vector<int64_t> vals(n, 1);
  std::vector<double> fl(n, 1.0);
  for (size_t i : gone) fl[i] = kNaN;
  // The same rows go missing in both columns, but the first bitmap is copied from a validity and
  // the second is built by looking for NaN.
  for (const Column& c : {Column::i64_with(vals, missing(n, gone)), Column::f64(fl)}) {
    ArrayRef a = column_to_arrow(c);
    ASSERT_NE(a->buffers[0].data, nullptr);
    size_t clear = 0;
    for (size_t i = 0; i < n; ++i) {
      bool expect = std::find(gone.begin(), gone.end(), i) == gone.end();
      EXPECT_EQ(bit(a->buffers[0].data, i), expect) << i;
      // Counts the rows expected to be missing as they are visited, giving a null count that is
      // independent of the exported bits.
      clear += !expect;
    }
    EXPECT_EQ(a->null_count, static_cast<int64_t>(clear));
    EXPECT_EQ(a->buffers[0].size, (n + 7) / 8);
  }
}

// The bitmap built from NaN or NaT holds every row, wherever the first
// missing value lies: before, inside or after the scan's first block, in
// the tail, or nowhere.
TEST(ColumnToArrow, NullsBuiltFromValuesMatchEveryRow) {
  struct Case {
    size_t n;
    std::vector<size_t> gone;
  };
  // The missing rows sit on both sides of multiples of 64 and 256, at the very first and last row,
  // and in lengths just past an edge: 65 and 257 rows leave a single row over, and 5 rows never
  // fill one word.
  const std::vector<Case> cases = {
      {1000, {}},       {1000, {0}},        {1000, {999}},         {1000, {700, 701, 998}},
      {1000, {255}},    {1000, {256, 511}}, {1000, {63, 64, 65}},  {300, {299}},
      {64, {63}},       {65, {64}},         {257, {256}},          {5, {2}},
  };
  for (const auto& c : cases) {
    std::vector<double> f64(c.n, 1.0);
    std::vector<float> f32(c.n, 1.0f);
    std::vector<int64_t> dt(c.n, 7);
    // The comma expression puts a missing value at the same row of all three vectors, so a single
    // expectation serves every type.
    for (size_t i : c.gone) f64[i] = kNaN, f32[i] = NAN, dt[i] = core::kNaT;
    for (const Column& col : {Column::f64(f64), Column::f32(f32), Column::datetime(dt)}) {
      ArrayRef a = column_to_arrow(col);
      EXPECT_EQ(a->null_count, static_cast<int64_t>(c.gone.size())) << c.n << " " << format_of(a->type);
      // Without missing values there is no bitmap to read, so the per-row checks have to be
      // skipped.
      if (c.gone.empty()) {
        EXPECT_EQ(a->buffers[0].data, nullptr);
        continue;
      }
      ASSERT_NE(a->buffers[0].data, nullptr);
      EXPECT_EQ(a->buffers[0].size, (c.n + 7) / 8);
      // The assertion ends the test at the first wrong row, which keeps a broken scan from
      // reporting up to a thousand failures.
      for (size_t i = 0; i < c.n; ++i)
        ASSERT_EQ(bit(a->buffers[0].data, i), std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end())
            << "row " << i << " of " << c.n << " " << format_of(a->type);
    }
  }
}

// What an export derives from a column's values (the null bitmap of floats
// and datetimes, the packed bits of bools) is kept with the value storage:
// a second export of the column, or of a copy, reuses it.
struct KeptCase {
  std::string name;
  Column column;
  size_t buffer;  // the derived buffer: 0 the null bitmap, 1 the packed bools
};

class DerivedBuffers : public ::testing::TestWithParam<KeptCase> {};

TEST_P(DerivedBuffers, AreKeptWithTheStorage) {
  const auto& c = GetParam();
  // first stays alive to the end of the test, so its buffer cannot be freed and its address handed
  // out again; equal addresses therefore mean the same buffer.
  ArrayRef first = column_to_arrow(c.column);
  ASSERT_NE(first->buffers[c.buffer].data, nullptr);
  Column copy = c.column.clone();
  ArrayRef again = column_to_arrow(c.column);
  ArrayRef of_copy = column_to_arrow(copy);
  EXPECT_EQ(again->buffers[c.buffer].data, first->buffers[c.buffer].data);
  EXPECT_EQ(of_copy->buffers[c.buffer].data, first->buffers[c.buffer].data);
  EXPECT_EQ(again->null_count, first->null_count);
}

// The plain bool case looks at buffer 1, the packed values, while the bool case with a missing row
// looks at buffer 0, its null bitmap. The integer and string cases check that a bitmap taken from
// a validity is shared in the same way.
INSTANTIATE_TEST_SUITE_P(Dtypes, DerivedBuffers,
                         ::testing::Values(KeptCase{"f64", Column::f64({1.0, kNaN}), 0},
                                           KeptCase{"f32", Column::f32({NAN, 2.0f}), 0},
                                           KeptCase{"datetime", Column::datetime({core::kNaT, 1}), 0},
                                           KeptCase{"bool", Column::bool_({1, 0, 1}), 1},
                                           KeptCase{"bool_missing", Column::bool_with({1, 0}, missing(2, {1})), 0},
                                           KeptCase{"i64_missing", Column::i64_with({1, 2}, missing(2, {0})), 0},
                                           KeptCase{"i32_missing", Column::i32_with({1, 2}, missing(2, {1})), 0},
                                           KeptCase{"str_missing", Column::str_with({"a", "b"}, missing(2, {1})), 0}),
                         [](const auto& info) { return info.param.name; });

// A column written in place by the sole holder of its storage (no export,
// copy or view left) is derived afresh by its next export; a write to
// shared storage copies, and the other holder keeps what it had.
TEST(DerivedBuffers, WritesAreSeenByTheNextExport) {
  Column c = Column::f64({1.0, 2.0, 3.0});
  auto& v = std::get<Column::F64>(c.data).values;
  // This export is a temporary that dies with the statement, leaving the column as sole holder
  // again. Had it been stored, the write below would copy and the address check would fail.
  EXPECT_EQ(column_to_arrow(c)->null_count, 0);
  // Remembered so that the checks after each write can prove the storage did not move; a derived
  // bitmap tied only to the address would then be stale.
  const double* at = v.data();
  v.make_mut()[1] = kNaN;
  ASSERT_EQ(v.data(), at) << "written in place";
  ArrayRef a = column_to_arrow(c);
  EXPECT_EQ(a->null_count, 1);
  ASSERT_NE(a->buffers[0].data, nullptr);
  EXPECT_FALSE(bit(a->buffers[0].data, 1));
  // Drops the export so that the next write again finds a sole holder.
  a.reset();
  v.make_mut()[1] = 2.0;
  ASSERT_EQ(v.data(), at);
  a = column_to_arrow(c);
  EXPECT_EQ(a->null_count, 0);
  EXPECT_EQ(a->buffers[0].data, nullptr);

  // Appending in place.
  v.make_mut().push_back(kNaN);
  a = column_to_arrow(c);
  EXPECT_EQ(a->length, 4);
  EXPECT_EQ(a->null_count, 1);

  // Shared: the write copies; the other holder's export is unchanged.
  Column snapshot = c.clone();
  // The snapshot shares the storage, so this write goes to a fresh copy: c loses its NaN in row 3
  // and counts 0 missing, while the snapshot still counts 1.
  v.make_mut()[3] = 4.0;
  EXPECT_EQ(column_to_arrow(c)->null_count, 0);
  EXPECT_EQ(column_to_arrow(snapshot)->null_count, 1);

  Column b = Column::bool_({1, 0});
  auto& bv = std::get<Column::Bool>(b.data).values;
  // Exporting first makes the packed bits exist before the write, so the last check shows that
  // they are built again rather than reused.
  EXPECT_FALSE(bit(column_to_arrow(b)->buffers[1].data, 1));
  bv.make_mut()[1] = 1;
  EXPECT_TRUE(bit(column_to_arrow(b)->buffers[1].data, 1));
}

// A validity written without its column's values (the values buffer keeps
// the copy of the old one) is copied afresh by the next export.
TEST(DerivedBuffers, ValidityWritesAreSeenByTheNextExport) {
  Column c = Column::i64_with({1, 2, 3}, missing(3, {0}));
  auto& validity = std::get<Column::I64>(c.data).validity;
  ArrayRef a = column_to_arrow(c);
  ASSERT_EQ(a->null_count, 1);
  // The clone and the export above both hold the old validity, so the write that follows must not
  // reach either of them.
  Column snapshot = c.clone();
  // Row 2 joins row 0 as missing, which takes the null count from 1 to 2; the values themselves
  // are not touched.
  validity.set(2, 3, false);
  EXPECT_EQ(column_to_arrow(c)->null_count, 2);
  EXPECT_FALSE(bit(column_to_arrow(c)->buffers[0].data, 2));
  EXPECT_EQ(column_to_arrow(snapshot)->null_count, 1) << "the snapshot keeps its validity";
  EXPECT_TRUE(bit(a->buffers[0].data, 2)) << "the first export never sees the write";
  a.reset();
  // Replacing the snapshot, after the reset of the export, leaves c as the only holder before the
  // next writes.
  snapshot = Column::i64({});
  // Setting rows 0 and 2 back leaves a validity with all three bits set. It still exports a
  // bitmap, with a null count of 0; only the empty Validity assigned further down gives a null
  // pointer.
  validity.set(0, 3, true);
  validity.set(2, 3, true);
  a = column_to_arrow(c);
  EXPECT_EQ(a->null_count, 0) << "an all-set bitmap left by writes is still exported";
  ASSERT_NE(a->buffers[0].data, nullptr);
  validity = Validity();
  EXPECT_EQ(column_to_arrow(c)->buffers[0].data, nullptr);
}

// What is kept does not keep the storage: once the column and every export
// are gone, the foreign owner is released.
TEST(DerivedBuffers, DoNotKeepTheStorageAlive) {
  // The destructor reports through a pointer, so the flag can still be read once the owner is
  // gone.
  struct Owner {
    std::vector<double> data{1.0, kNaN, 3.0};
    bool* released;
    ~Owner() { *released = true; }
  };
  bool released = false;
  auto owner = std::make_shared<Owner>(Owner{{1.0, kNaN, 3.0}, &released});
  released = false;  // the temporary above set it
  // Taken before the owner is moved into the buffer, after which the local shared_ptr is empty.
  const double* p = owner->data.data();
  {
    // Moving the owner in leaves no reference outside the column, so the end of this block is what
    // must free it. A kept bitmap that held the storage in turn would form a cycle, and the flag
    // would stay false.
    Column c(Column::F64{core::Buffer<double>::foreign(p, 3, std::move(owner))});
    ArrayRef a = column_to_arrow(c);
    EXPECT_EQ(a->null_count, 1);
    EXPECT_EQ(column_to_arrow(c)->buffers[0].data, a->buffers[0].data);
  }
  EXPECT_TRUE(released);

  // A weak pointer watches the storage without extending its life. This half repeats the check for
  // memory the column allocated itself, with packed bools as the derived buffer.
  std::weak_ptr<const void> storage;
  {
    Column c = Column::bool_({1, 0});
    storage = std::get<Column::Bool>(c.data).values.owner();
    ArrayRef a = column_to_arrow(c);
    EXPECT_EQ(column_to_arrow(c)->buffers[1].data, a->buffers[1].data);
  }
  EXPECT_TRUE(storage.expired());
}

TEST(ColumnToArrow, ExportHoldsStorageSoWritesCopyFirst) {
  Column c = Column::i64({1, 2, 3});
  auto& values = std::get<Column::I64>(c.data).values;
  const int64_t* before = values.data();
  ArrowArray arr;
  ArrowSchema sch;
  export_column(c, &arr, &sch);
  EXPECT_FALSE(values.is_unique()) << "the export holds the storage";
  values.make_mut()[0] = 42;
  // The old block is still held by the export, so a changed address shows that the write went to a
  // copy.
  EXPECT_NE(values.data(), before);
  EXPECT_EQ(static_cast<const int64_t*>(arr.buffers[1])[0], 1) << "the export never sees the write";
  // Both structures are used again for the next export, so the first pair has to be released
  // before its callbacks are overwritten.
  arr.release(&arr);
  sch.release(&sch);

  Column d = Column::f64({1.0, 2.0});
  auto& dv = std::get<Column::F64>(d.data).values;
  export_column(d, &arr, &sch);
  EXPECT_FALSE(dv.is_unique());
  arr.release(&arr);
  EXPECT_EQ(arr.release, nullptr);
  // The schema is still unreleased here, so this also shows that a schema holds no reference to
  // the values.
  EXPECT_TRUE(dv.is_unique()) << "release drops the export's reference";
  sch.release(&sch);
}

TEST(ExportColumn, StructuresFollowTheInterface) {
  Column c = Column::str_with({"a", "bc"}, missing(2, {1}));
  ArrowArray arr;
  ArrowSchema sch;
  export_column(c, &arr, &sch);
  EXPECT_STREQ(sch.format, "U");
  EXPECT_EQ(sch.name, nullptr);
  EXPECT_EQ(sch.metadata, nullptr);
  // Nullability is a fixed flag and does not depend on the data; the schemas made from a bare
  // dtype further down carry it too.
  EXPECT_EQ(sch.flags, kFlagNullable);
  EXPECT_EQ(sch.n_children, 0);
  EXPECT_EQ(sch.dictionary, nullptr);
  EXPECT_EQ(arr.length, 2);
  EXPECT_EQ(arr.null_count, 1);
  EXPECT_EQ(arr.offset, 0);
  // A string array has three buffers in this order: null bitmap, offsets, bytes. The latter two
  // must be the column's own memory.
  EXPECT_EQ(arr.n_buffers, 3);
  EXPECT_EQ(arr.n_children, 0);
  EXPECT_EQ(arr.dictionary, nullptr);
  EXPECT_EQ(arr.buffers[1], std::get<Column::Str>(c.data).values.offsets.data());
  EXPECT_EQ(arr.buffers[2], std::get<Column::Str>(c.data).values.bytes.data());
  arr.release(&arr);
  sch.release(&sch);
  EXPECT_EQ(arr.release, nullptr);
  EXPECT_EQ(sch.release, nullptr);

  // These are the format strings of the C data interface: "U" is a string with 64-bit offsets, and
  // "tsn:" is a nanosecond timestamp whose time zone, after the colon, is empty.
  const std::vector<std::pair<core::DType, std::string>> formats = {
      {core::DType::F64, "g"}, {core::DType::F32, "f"}, {core::DType::Bool, "b"},      {core::DType::I64, "l"},
      {core::DType::I32, "i"}, {core::DType::Str, "U"}, {core::DType::Datetime, "tsn:"}};
  for (const auto& [d, f] : formats) {
    export_dtype_schema(d, &sch);
    EXPECT_EQ(std::string(sch.format), f);
    EXPECT_EQ(sch.flags, kFlagNullable);
    // The same structure is filled again on the next pass, so each schema is released within the
    // loop.
    sch.release(&sch);
  }
}

// ---------------------------------------------------------------- streams

struct Frame {
  std::vector<std::string> names{"close", "n", "label"};
  std::vector<Column> columns{Column::f64({1.0, kNaN, 3.0}), Column::i64_with({1, 2, 3}, missing(3, {2})),
                              Column::str_with({"a", "b", "c"}, {})};
};

TEST(ExportStream, OneBatchThenTheEnd) {
  Frame f;
  ArrowArrayStream s;
  ASSERT_TRUE(export_stream(f.names, f.columns, 3, &s));

  ArrowSchema sch;
  ASSERT_EQ(s.get_schema(&s, &sch), 0);
  EXPECT_STREQ(sch.format, "+s");
  // Must hold before the loop below indexes children.
  ASSERT_EQ(sch.n_children, 3);
  const char* formats[] = {"g", "l", "U"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(sch.children[i]->name), f.names[i]);
    EXPECT_STREQ(sch.children[i]->format, formats[i]);
    EXPECT_EQ(sch.children[i]->flags, kFlagNullable) << "every field is nullable";
    EXPECT_EQ(sch.children[i]->metadata, nullptr);
  }
  sch.release(&sch);

  ArrowArray batch;
  ASSERT_EQ(s.get_next(&s, &batch), 0);
  // A null release would mean the end of the stream, so this is what tells a batch from the end.
  ASSERT_NE(batch.release, nullptr);
  EXPECT_EQ(batch.length, 3);
  // A struct array has only the null bitmap as a buffer, and here it is null since no row as a
  // whole is missing.
  EXPECT_EQ(batch.n_buffers, 1);
  EXPECT_EQ(batch.buffers[0], nullptr);
  ASSERT_EQ(batch.n_children, 3);
  EXPECT_EQ(batch.children[0]->null_count, 1);
  // The address is the column's own, so going through a stream and a struct array adds no copy of
  // the values.
  EXPECT_EQ(batch.children[0]->buffers[1], std::get<Column::F64>(f.columns[0].data).values.data());

  // Left uninitialized, so the null release checked below has to be written by get_next itself.
  ArrowArray end;
  ASSERT_EQ(s.get_next(&s, &end), 0);
  EXPECT_EQ(end.release, nullptr) << "the stream ends after its one batch";
  EXPECT_EQ(s.get_last_error(&s), nullptr);
  ASSERT_EQ(s.get_schema(&s, &sch), 0) << "the schema can still be asked for";
  EXPECT_EQ(sch.n_children, 3);
  sch.release(&sch);

  s.release(&s);
  EXPECT_EQ(s.release, nullptr);
  EXPECT_EQ(batch.children[1]->buffers[1], std::get<Column::I64>(f.columns[1].data).values.data())
      << "the batch outlives its stream";
  EXPECT_FALSE(std::get<Column::I64>(f.columns[1].data).values.is_unique());
  batch.release(&batch);
  // The stream and both schemas are already released, so the batch held the last outside reference
  // to the column's storage.
  EXPECT_TRUE(std::get<Column::I64>(f.columns[1].data).values.is_unique());
}

TEST(ExportStream, ReleasedUnreadFreesTheBatch) {
  Frame f;
  ArrowArrayStream s;
  ASSERT_TRUE(export_stream(f.names, f.columns, 3, &s));
  // The stream holds the column storage from the moment of export, before any batch is asked for,
  // so releasing it unread has to give that reference back.
  EXPECT_FALSE(std::get<Column::F64>(f.columns[0].data).values.is_unique());
  s.release(&s);
  EXPECT_TRUE(std::get<Column::F64>(f.columns[0].data).values.is_unique());
  EXPECT_TRUE(std::get<Column::Str>(f.columns[2].data).values.bytes.is_unique());
}

TEST(ExportStream, ConsumerMayMoveAChildOut) {
  Frame f;
  ArrowArrayStream s;
  ASSERT_TRUE(export_stream(f.names, f.columns, 3, &s));
  ArrowArray batch;
  ASSERT_EQ(s.get_next(&s, &batch), 0);
  // Moving in the C data interface is a plain copy of the structure followed by clearing the
  // source's release. The cleared callback makes the parent skip this child, which would otherwise
  // be released twice.
  ArrowArray moved = *batch.children[0];
  batch.children[0]->release = nullptr;
  batch.release(&batch);
  s.release(&s);
  // Parent and stream are both gone by now, so only the moved child can be holding the storage.
  EXPECT_FALSE(std::get<Column::F64>(f.columns[0].data).values.is_unique());
  EXPECT_EQ(static_cast<const double*>(moved.buffers[1])[2], 3.0);
  moved.release(&moved);
  EXPECT_TRUE(std::get<Column::F64>(f.columns[0].data).values.is_unique());
}

TEST(ExportStream, FrameWithoutColumnsKeepsItsHeight) {
  ArrowArrayStream s;
  // With no columns to take a length from, the height of 5 can reach the batch only through this
  // argument.
  ASSERT_TRUE(export_stream({}, {}, 5, &s));
  ArrowSchema sch;
  ASSERT_EQ(s.get_schema(&s, &sch), 0);
  EXPECT_STREQ(sch.format, "+s");
  EXPECT_EQ(sch.n_children, 0);
  // Only the nullable bit is tested, leaving the other flags open.
  EXPECT_EQ(sch.flags & kFlagNullable, kFlagNullable);
  sch.release(&sch);
  ArrowArray batch;
  ASSERT_EQ(s.get_next(&s, &batch), 0);
  EXPECT_EQ(batch.length, 5);
  EXPECT_EQ(batch.n_children, 0);
  batch.release(&batch);
  s.release(&s);
}

TEST(ExportStream, ZeroRowsGiveOneEmptyBatch) {
  ArrowArrayStream s;
  // The columns are temporaries, so the stream alone must keep whatever its batch needs.
  ASSERT_TRUE(export_stream({"a", "b"}, {Column::f64({}), Column::str_with({}, {})}, 0, &s));
  ArrowArray batch;
  ASSERT_EQ(s.get_next(&s, &batch), 0);
  // Zero rows still make a real batch, with a live release and a length of 0, rather than an
  // immediate end of the stream.
  ASSERT_NE(batch.release, nullptr);
  EXPECT_EQ(batch.length, 0);
  EXPECT_NE(batch.children[0]->buffers[1], nullptr);
  EXPECT_NE(batch.children[1]->buffers[1], nullptr);
  batch.release(&batch);
  s.release(&s);
}

TEST(ExportStream, RefusesWhatNoBatchCanHold) {
  struct Case {
    std::vector<std::string> names;
    std::vector<Column> columns;
    size_t height;
    std::string error;
  };
  // In turn: one name for two columns, columns of 1 and 2 rows, and a name with a NUL inside. That
  // name is built with an explicit length of 3, because a plain C string would stop after "a";
  // field names in a schema are C strings and would be cut short the same way.
  const std::vector<Case> cases = {
      {{"a"}, {Column::f64({1}), Column::f64({2})}, 1,
       "Invalid argument error: number of columns(2) must match number of fields(1) in schema"},
      {{"a", "b"}, {Column::f64({1}), Column::f64({2, 3})}, 1,
       "Invalid argument error: all columns in a record batch must have the same length"},
      {{std::string("a\0b", 3)}, {Column::f64({1})}, 1,
       "Invalid argument error: column name \"a\\0b\" holds a NUL byte, which an Arrow field name cannot"},
  };
  for (const auto& c : cases) {
    // Zeroed first, so the null release checked at the end shows that a refused export installed
    // no callback.
    ArrowArrayStream s{};
    auto r = export_stream(c.names, c.columns, c.height, &s);
    // Must stop the test here, since error() is read next and is meaningful only for a failed
    // result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().describe(), c.error);
    EXPECT_EQ(s.release, nullptr) << "nothing to release after a failure";
  }
}

}  // namespace
}  // namespace tarvo::arrow
