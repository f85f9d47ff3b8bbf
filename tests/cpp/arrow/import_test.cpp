/*
 * Checks what arrays passed through the Arrow C structures become once imported as columns, which
 * types and values are refused, and which buffers are borrowed instead of copied. Specs describe
 * the data, the fixture turns them into C structures with counted releases, and
 * column_from_c_capsules consumes the array while the schema stays with the caller. The type and
 * refusal tests go through one helper that checks this hand-over, whereas the zero-copy tests
 * compare buffer addresses noted before the import. A counter must outlive the columns made from
 * its arrays, since a borrowed array is released when the last column sharing it lets go. The
 * closing tests call the bitmap reader and the inner import directly.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/ffi.hpp"
#include "arrow/import.hpp"
#include "c_fixture.hpp"
#include "core/column.hpp"

namespace tarvo::arrow {
namespace {

using core::Column;
using core::Validity;
using namespace fixture;

// Float columns mark a missing row with NaN, so the expected columns below write their nulls this
// way. The comparisons rely on Column::equals treating NaN in the same row as equal.
const double kNaN = std::nan("");

// Takes the rows that are null, while from_fn asks which are valid, so the test is "not found in
// the list". missing(3, {1}) yields valid, null, valid.
Validity missing(size_t n, std::vector<size_t> rows) {
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

SchemaSpec fmt(std::string f) {
  SchemaSpec s;
  s.format = std::move(f);
  return s;
}

// Builds a fixed-width array from values and optional flags, one int per row with 0 for null. The
// null count is taken from the flags, so {1, 0, 1} gives 1. The flags need as many entries as
// there are values, which is not checked. Without flags the validity buffer is absent and the null
// count keeps its default.
template <class T>
ArrSpec prim(std::vector<T> v, std::optional<std::vector<int>> valid = std::nullopt) {
  ArrSpec a;
  a.length = static_cast<int64_t>(v.size());
  if (valid) {
    a.null_count = static_cast<int64_t>(std::count(valid->begin(), valid->end(), 0));
    a.buffers.push_back(bits(*valid));
  } else {
    a.buffers.push_back(std::nullopt);
  }
  a.buffers.push_back(bytes_of(v));
  return a;
}

ArrSpec utf8(const std::vector<std::string>& v, bool large = false,
             std::optional<std::vector<int>> valid = std::nullopt) {
  ArrSpec a;
  a.length = static_cast<int64_t>(v.size());
  // Arrow stores one more offset than there are rows, starting at 0; a row's text lies between its
  // offset and the next. {"a", "bb", "ccc"} becomes 0, 1, 3, 6.
  std::vector<int64_t> offs{0};
  Bytes data;
  for (const auto& s : v) {
    data.insert(data.end(), s.begin(), s.end());
    offs.push_back(static_cast<int64_t>(data.size()));
  }
  if (valid) {
    a.null_count = static_cast<int64_t>(std::count(valid->begin(), valid->end(), 0));
    a.buffers.push_back(bits(*valid));
  } else {
    a.buffers.push_back(std::nullopt);
  }
  // LargeUtf8 uses 64-bit offsets and Utf8 32-bit ones. The flag has to agree with the schema's
  // format, "U" or "u", or the importer would read the offsets at the wrong width.
  if (large) a.buffers.push_back(bytes_of(offs));
  else a.buffers.push_back(bytes_of(std::vector<int32_t>(offs.begin(), offs.end())));
  a.buffers.push_back(data);
  return a;
}

// Imports one array through the C structures; the producer's array must be
// zeroed afterwards and its schema untouched.
ArrowResult<Column> import(const SchemaSpec& s, const ArrSpec& a, Counter& count) {
  ArrowArray arr;
  ArrowSchema sch;
  make_array(a, &arr, &count.arrays);
  make_schema(s, &sch, &count.schemas);
  auto r = column_from_c_capsules(&arr, &sch);
  // These are EXPECT checks because an ASSERT would return without a value, which a function
  // returning a result can't do.
  EXPECT_EQ(arr.release, nullptr) << "the array is taken out of the caller's structure";
  EXPECT_NE(sch.release, nullptr) << "the schema is only read";
  // The schema is released before the caller looks at the column, so the result must not point
  // into it.
  sch.release(&sch);
  return r;
}

// The expected column states the dtype, the values and the nulls in one go. A new importable type
// needs just another case in the list below.
struct TypeCase {
  std::string name;
  SchemaSpec schema;
  ArrSpec array;
  Column expect;
};

class ColumnFromArrow : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ColumnFromArrow, MapsTheType) {
  const auto& c = GetParam();
  // Declared outside the inner block on purpose. The column dies at that block's end, and a
  // borrowed array is released then, so the count read afterwards covers borrowed and copied
  // columns alike.
  Counter count;
  {
    auto r = import(c.schema, c.array, count);
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->dtype(), c.expect.dtype());
    EXPECT_TRUE(r->equals(c.expect));
    // Compared separately from equals so that a wrong count kept by the column shows up even if
    // the rows match.
    EXPECT_EQ(r->null_count(), c.expect.null_count());
  }
  // One for the array and one for its dictionary, if any. No case in this suite has children, so
  // they are not added.
  EXPECT_EQ(count.arrays, 1 + (c.array.dictionary ? 1 : 0)) << "released exactly once";
}

// Moves the window and leaves the buffers whole, as a producer's slice does. sliced over {1, 2, 3,
// 4} with offset 1 and length 2 stands for {2, 3}. The null count becomes -1, which in the C
// interface means "not computed", so the importer must work it out from the bitmap.
ArrSpec sliced(ArrSpec a, int64_t offset, int64_t length) {
  a.offset = offset;
  a.length = length;
  a.null_count = -1;
  return a;
}

// The flags belong to the keys, not to the dictionary's values. Keys are int8, so the matching
// schema needs the key format "c".
ArrSpec dict_array(std::vector<int8_t> keys, std::optional<std::vector<int>> valid, ArrSpec values) {
  ArrSpec a = prim(keys, valid);
  a.dictionary = std::make_shared<ArrSpec>(std::move(values));
  return a;
}

// In the C interface the outer format describes the keys and the nested dictionary schema
// describes the values, which is why the key comes first.
SchemaSpec dict_schema(std::string key, std::string value) {
  SchemaSpec s = fmt(std::move(key));
  s.dictionary = std::make_shared<SchemaSpec>(fmt(std::move(value)));
  return s;
}

// A Utf8View array: "short" inline, a 20-byte text in a data buffer, a null.
ArrSpec views() {
  ArrSpec a;
  a.length = 3;
  a.null_count = 1;
  a.buffers.push_back(bits({1, 1, 0}));
  // Three views of 16 bytes. The last one stays zero because the bitmap marks its row as null.
  Bytes v(48, 0);
  // A text of at most 12 bytes sits inside the view, directly after its length, and needs no data
  // buffer.
  int32_t len = 5;
  std::memcpy(v.data(), &len, 4);
  std::memcpy(v.data() + 4, "short", 5);
  // A longer text keeps its first four bytes as a prefix, then a buffer index and an offset.
  // Offset 3 skips "xyz", and 20 bytes from there run from "a" to "t", inside the 29 bytes of the
  // data buffer.
  len = 20;
  int32_t idx = 0, off = 3;
  std::memcpy(v.data() + 16, &len, 4);
  std::memcpy(v.data() + 20, "abcd", 4);
  std::memcpy(v.data() + 24, &idx, 4);
  std::memcpy(v.data() + 28, &off, 4);
  a.buffers.push_back(v);
  std::string data = "xyzabcdefghijklmnopqrstuvwxyz";
  a.buffers.push_back(Bytes(data.begin(), data.end()));
  // A view array ends with a buffer of int64 sizes, one per data buffer, because the C structure
  // itself doesn't carry buffer lengths.
  a.buffers.push_back(bytes_of(std::vector<int64_t>{static_cast<int64_t>(data.size())}));
  return a;
}

// Copies the integers in the machine's own byte order, 16 bytes per value. These are unscaled
// numbers: 12345 with scale 2 means 123.45.
Bytes decimal128(std::vector<__int128> v) {
  Bytes b(v.size() * 16);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Worked values: boolean_at_offset skips one bit in both buffers, so validity reads 1, 0, 1 and
// the values 0, 1, 1. One date32 day is 86,400 seconds in nanoseconds. Scale -1 multiplies, so 5
// becomes 50. Decimal256 is four 64-bit words, lowest first, so {0, 0, 1, 0} is 2^128. In
// dictionary_empty_all_null the keys are 0 with no entry to point at, which is accepted because
// both rows are null.
INSTANTIATE_TEST_SUITE_P(
    Types, ColumnFromArrow,
    ::testing::Values(
        TypeCase{"null", fmt("n"), raw(3, 3, {}), Column::f64({kNaN, kNaN, kNaN})},
        TypeCase{"boolean_at_offset", fmt("b"),
                 raw(3, 1, {bits({1, 1, 0, 1}), bits({1, 0, 1, 1})}, 1),
                 Column::bool_with({0, 1, 1}, missing(3, {1}))},
        TypeCase{"int8", fmt("c"), prim<int8_t>({-1, 5}), Column::i64({-1, 5})},
        TypeCase{"int16_null", fmt("s"), prim<int16_t>({-300, 7}, std::vector<int>{1, 0}),
                 Column::i64_with({-300, 7}, missing(2, {1}))},
        TypeCase{"uint8", fmt("C"), prim<uint8_t>({255, 0}), Column::i64({255, 0})},
        TypeCase{"uint16", fmt("S"), prim<uint16_t>({65535}), Column::i64({65535})},
        TypeCase{"uint32", fmt("I"), prim<uint32_t>({4294967295u}), Column::i64({4294967295})},
        TypeCase{"uint64_big_in_null_row", fmt("L"),
                 prim<uint64_t>({1, 0, std::numeric_limits<uint64_t>::max()}, std::vector<int>{1, 1, 0}),
                 Column::i64_with({1, 0, 0}, missing(3, {2}))},
        TypeCase{"int32_null", fmt("i"), prim<int32_t>({4, 5, 6}, std::vector<int>{1, 0, 1}),
                 Column::i32_with({4, 5, 6}, missing(3, {1}))},
        TypeCase{"int64", fmt("l"), prim<int64_t>({1, -2}), Column::i64({1, -2})},
        TypeCase{"float32_null", fmt("f"), prim<float>({1.5f, 2.5f}, std::vector<int>{0, 1}),
                 Column::f32({NAN, 2.5f})},
        TypeCase{"float64_null", fmt("g"), prim<double>({1.0, 2.0, 3.0}, std::vector<int>{1, 0, 1}),
                 Column::f64({1.0, kNaN, 3.0})},
        TypeCase{"float64_sliced", fmt("g"), sliced(prim<double>({1.0, 2.0, 3.0, 4.0}), 1, 2), Column::f64({2.0, 3.0})},
        TypeCase{"timestamp_ns_null", fmt("tsn:"), prim<int64_t>({5, 6}, std::vector<int>{1, 0}),
                 Column::datetime({5, core::kNaT})},
        TypeCase{"timestamp_s_zone_dropped", fmt("tss:Europe/Berlin"), prim<int64_t>({0, 1}),
                 Column::datetime({0, 1'000'000'000})},
        TypeCase{"timestamp_ms", fmt("tsm:"), prim<int64_t>({-1, 2}, std::vector<int>{1, 0}),
                 Column::datetime({-1'000'000, core::kNaT})},
        TypeCase{"timestamp_us", fmt("tsu:UTC"), prim<int64_t>({3}), Column::datetime({3000})},
        TypeCase{"date32", fmt("tdD"), prim<int32_t>({1, -1}), Column::datetime({86'400'000'000'000, -86'400'000'000'000})},
        TypeCase{"date64", fmt("tdm"), prim<int64_t>({1}), Column::datetime({1'000'000})},
        TypeCase{"utf8_sliced", fmt("u"), sliced(utf8({"a", "bb", "ccc", "d"}), 1, 2), Column::str_with({"bb", "ccc"}, {})},
        TypeCase{"utf8_null", fmt("u"), utf8({"x", "yy", "é"}, false, std::vector<int>{1, 0, 1}),
                 Column::str_with({"x", "", "é"}, missing(3, {1}))},
        TypeCase{"large_utf8", fmt("U"), utf8({"a", "", "bc"}, true), Column::str_with({"a", "", "bc"}, {})},
        TypeCase{"large_utf8_sliced", fmt("U"), sliced(utf8({"a", "bb", "ccc"}, true), 2, 1),
                 Column::str_with({"ccc"}, {})},
        TypeCase{"utf8_view", fmt("vu"), views(),
                 Column::str_with({"short", "abcdefghijklmnopqrst", ""}, missing(3, {2}))},
        TypeCase{"dictionary_of_strings", dict_schema("c", "u"),
                 dict_array({1, 0, 0, 1}, std::vector<int>{1, 1, 0, 1}, utf8({"x", "yy"})),
                 Column::str_with({"yy", "x", "", "yy"}, missing(4, {2}))},
        TypeCase{"dictionary_of_floats", dict_schema("c", "g"),
                 dict_array({1, 0, 0}, std::vector<int>{1, 0, 1}, prim<double>({1.5, 2.5})),
                 Column::f64({2.5, kNaN, 1.5})},
        TypeCase{"dictionary_empty_all_null", dict_schema("c", "l"),
                 dict_array({0, 0}, std::vector<int>{0, 0}, prim<int64_t>({})), Column::na_of(core::DType::I64, 2)},
        TypeCase{"decimal128", fmt("d:10,2"),
                 raw(3, 1, {bits({1, 1, 0}), decimal128({12345, -12345, 7})}),
                 Column::f64({123.45, -123.45, kNaN})},
        TypeCase{"decimal128_negative_scale", fmt("d:3,-1,128"),
                 raw(1, 0, {std::nullopt, decimal128({5})}), Column::f64({50.0})},
        TypeCase{"decimal256", fmt("d:40,2,256"),
                 raw(2, 0, {std::nullopt, bytes_of(std::vector<int64_t>{12345, 0, 0, 0, -12345, -1, -1, -1})}),
                 Column::f64({123.45, -123.45})},
        TypeCase{"decimal256_beyond_128_bits", fmt("d:76,0,256"),
                 raw(1, 0, {std::nullopt, bytes_of(std::vector<int64_t>{0, 0, 1, 0})}),
                 Column::f64({std::ldexp(1.0, 128)})}),
    [](const auto& info) { return info.param.name; });

// Like TypeCase, but with the exact error in place of a column. For an unsupported type it names
// the type, for an unrepresentable value both the type and the value.
struct RefusedCase {
  std::string name;
  SchemaSpec schema;
  ArrSpec array;
  std::string error;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// A refusal must not keep the array, so the release count is checked while the error result is
// still alive.
TEST_P(Refused, ErrorNamesTheTypeOrValue) {
  const auto& c = GetParam();
  Counter count;
  auto r = import(c.schema, c.array, count);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), c.error);
  // Adds direct children but not their descendants or a dictionary's children. That is enough for
  // the cases below; one nested more deeply would need a recursive count.
  EXPECT_EQ(count.arrays, 1 + (c.array.dictionary ? 1 : 0) + static_cast<int>(c.array.children.size()))
      << "a refused array is released at once";
}

SchemaSpec with_children(std::string f, std::vector<SchemaSpec> kids) {
  SchemaSpec s = fmt(std::move(f));
  s.children = std::move(kids);
  return s;
}

// Child names appear in the error text for nested types, so those cases set them explicitly.
SchemaSpec named(std::string f, std::string name) {
  SchemaSpec s = fmt(std::move(f));
  s.name = std::move(name);
  return s;
}

// The type argument is the full rendering of the Arrow type, including unit, width and child
// fields.
std::string refused(std::string type) { return "Not yet implemented: tarvo cannot import an Arrow " + type + " column"; }

// Many unsupported types come with a default ArrSpec{}, as the refusal rests on the type. The
// value cases sit just past a limit. Int64 nanoseconds reach about 9223372036.85 seconds, so
// 9223372037 is too far, and 200000 days are 17,280,000,000 seconds. uint64_too_big has the values
// of uint64_big_in_null_row, but with the large one in a valid row.
INSTANTIATE_TEST_SUITE_P(
    Types, Refused,
    ::testing::Values(
        RefusedCase{"float16", fmt("e"), prim<uint16_t>({1}), refused("Float16")},
        RefusedCase{"duration", fmt("tDs"), prim<int64_t>({1}), refused("Duration(Second)")},
        RefusedCase{"time32", fmt("ttm"), prim<int32_t>({1}), refused("Time32(Millisecond)")},
        RefusedCase{"time64", fmt("ttn"), prim<int64_t>({1}), refused("Time64(Nanosecond)")},
        RefusedCase{"interval", fmt("tin"), ArrSpec{}, refused("Interval(MonthDayNano)")},
        RefusedCase{"binary", fmt("z"), utf8({"a"}), refused("Binary")},
        RefusedCase{"large_binary", fmt("Z"), utf8({"a"}, true), refused("LargeBinary")},
        RefusedCase{"fixed_binary", fmt("w:4"), ArrSpec{}, refused("FixedSizeBinary(4)")},
        RefusedCase{"binary_view", fmt("vz"), ArrSpec{}, refused("BinaryView")},
        RefusedCase{"decimal32", fmt("d:9,2,32"), ArrSpec{}, refused("Decimal32(9, 2)")},
        RefusedCase{"list", with_children("+l", {named("l", "item")}), ArrSpec{},
                    refused("List(Field { name: \"item\", data_type: Int64, nullable: true })")},
        RefusedCase{"fixed_list", with_children("+w:3", {named("g", "x")}), ArrSpec{},
                    refused("FixedSizeList(Field { name: \"x\", data_type: Float64, nullable: true }, 3)")},
        RefusedCase{"struct", with_children("+s", {named("b", "f")}),
                    raw(0, 0, {std::nullopt}, 0, {prim<uint8_t>({})}),
                    refused("Struct([Field { name: \"f\", data_type: Boolean, nullable: true }])")},
        RefusedCase{"sparse_union", with_children("+us:4", {named("i", "a")}), ArrSpec{},
                    refused("Union([(4, Field { name: \"a\", data_type: Int32, nullable: true })], Sparse)")},
        RefusedCase{"run_end_encoded", with_children("+r", {named("i", "run_ends"), named("g", "values")}), ArrSpec{},
                    refused("RunEndEncoded(Field { name: \"run_ends\", data_type: Int32, nullable: true }, "
                            "Field { name: \"values\", data_type: Float64, nullable: true })")},
        RefusedCase{"dictionary_of_binary", dict_schema("i", "z"),
                    [] {
                      // The Int32 keys are fine by themselves. The error names Binary, the type of
                      // the dictionary's values, since those are what the column would hold.
                      ArrSpec a = prim<int32_t>({0});
                      a.dictionary = std::make_shared<ArrSpec>(utf8({"a"}));
                      return a;
                    }(),
                    refused("Binary")},
        RefusedCase{"uint64_too_big", fmt("L"), prim<uint64_t>({1, 0, std::numeric_limits<uint64_t>::max()},
                                                              std::vector<int>{1, 0, 1}),
                    "Invalid argument error: Arrow UInt64 value 18446744073709551615 exceeds i64::MAX; tarvo has no "
                    "unsigned 64-bit column dtype — narrow it upstream first"},
        RefusedCase{"date32_beyond_ns", fmt("tdD"), prim<int32_t>({1, 200000}),
                    "Invalid argument error: Arrow Date32 value 200000 is outside the datetime64[ns] range"},
        RefusedCase{"seconds_beyond_ns", fmt("tss:"), prim<int64_t>({9223372037}),
                    "Invalid argument error: Arrow Timestamp(Second, None) value 9223372037 is outside the "
                    "datetime64[ns] range"},
        RefusedCase{"seconds_below_ns", fmt("tss:UTC"), prim<int64_t>({-9223372037}),
                    "Invalid argument error: Arrow Timestamp(Second, Some(\"UTC\")) value -9223372037 is outside the "
                    "datetime64[ns] range"},
        RefusedCase{"date64_beyond_ns", fmt("tdm"), prim<int64_t>({std::numeric_limits<int64_t>::max()}),
                    "Invalid argument error: Arrow Date64 value 9223372036854775807 is outside the datetime64[ns] "
                    "range"}),
    [](const auto& info) { return info.param.name; });

// Only the entries some row uses are converted: an entry no row refers to
// can hold what the value type would refuse.
TEST(ColumnFromArrow, DictionaryReadsOnlyTheEntriesItUses) {
  struct Case {
    std::string value_format;
    ArrSpec values;
    Column expect;
  };
  // Entry 1 is the unused one. In the first three cases its value would be refused if converted: a
  // uint64 above the int64 range, a day count outside the nanosecond range and a byte that is not
  // UTF-8. The views case also has a null entry at index 2, which no key mentions.
  const std::vector<Case> cases = {
      {"L", prim<uint64_t>({7, std::numeric_limits<uint64_t>::max()}), Column::i64_with({7, 7, 0}, missing(3, {2}))},
      {"tdD", prim<int32_t>({1, 200000}), Column::datetime({86'400'000'000'000, 86'400'000'000'000, core::kNaT})},
      {"u", utf8({"ok", "\xff"}), Column::str_with({"ok", "ok", ""}, missing(3, {2}))},
      {"vu", views(), Column::str_with({"short", "short", ""}, missing(3, {2}))},
  };
  for (const auto& c : cases) {
    Counter count;
    // Key 1 appears in the last row alone, and that row is null. A key under a null row therefore
    // must not count as a use of its entry.
    ArrSpec keys = prim<int16_t>({0, 0, 1}, std::vector<int>{1, 1, 0});
    keys.dictionary = std::make_shared<ArrSpec>(c.values);
    SchemaSpec s = fmt("s");
    s.dictionary = std::make_shared<SchemaSpec>(fmt(c.value_format));
    auto r = import(s, keys, count);
    ASSERT_TRUE(r) << c.value_format << ": " << r.error().describe();
    EXPECT_TRUE(r->equals(c.expect)) << c.value_format;
  }
  // A nested dictionary unpacks through both levels.
  Counter count;
  // The inner keys {1, 0} over {"a", "b"} stand for "b", "a". The outer keys {0, 1, 0} index that
  // result and give "b", "a", "b". Resolving the outer keys directly against the strings would
  // yield "a", "b", "a" instead.
  ArrSpec inner = prim<int8_t>({1, 0});
  inner.dictionary = std::make_shared<ArrSpec>(utf8({"a", "b"}));
  ArrSpec outer = prim<int8_t>({0, 1, 0});
  outer.dictionary = std::make_shared<ArrSpec>(inner);
  SchemaSpec s = fmt("c");
  s.dictionary = std::make_shared<SchemaSpec>(dict_schema("c", "u"));
  auto r = import(s, outer, count);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_TRUE(r->equals(Column::str_with({"b", "a", "b"}, {})));
}

// These are the last whole seconds that fit: 9223372036 times 10^9 is below the int64 maximum of
// 9223372036854775807. One second further out on either side is refused in the cases above.
TEST(ColumnFromArrow, TimestampsAtTheRangeEdgesImport) {
  Counter count;
  auto r = import(fmt("tss:"), prim<int64_t>({9223372036, -9223372036}), count);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->equals(Column::datetime({9223372036'000'000'000, -9223372036'000'000'000})));
  // The smallest int64 is the column's own mark for a missing datetime. A producer that sends it
  // as a valid value therefore gets a null back, without an error.
  auto n = import(fmt("tsn:"), prim<int64_t>({std::numeric_limits<int64_t>::min()}), count);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->null_count(), 1u) << "a non-null minimum int64 reads as NaT";
}

// ---------------------------------------------------------------- zero copy

struct Import {
  // Comes before column so that it is destroyed after it: dropping the column may release the
  // array, which writes to this counter. The fixture holds a pointer to it, so an Import must not
  // be copied or moved while its array is alive.
  Counter count;
  ArrowArray arr{};
  const void* values = nullptr;  // the producer's buffer 1
  const void* data = nullptr;    // the producer's buffer 2
  Column column;

  Import(const SchemaSpec& s, const ArrSpec& a) {
    ArrowSchema sch;
    make_array(a, &arr, &count.arrays);
    make_schema(s, &sch, &count.schemas);
    // The addresses have to be noted before the import, which empties arr. The array needs at
    // least two buffers, as buffer 1 is read without a check.
    values = arr.buffers[1];
    data = arr.n_buffers > 2 ? arr.buffers[2] : nullptr;
    auto r = column_from_c_capsules(&arr, &sch);
    sch.release(&sch);
    // A constructor can't use ASSERT, which returns from the function. On failure the column stays
    // default-constructed, and a later values_of may throw for the wrong type.
    EXPECT_TRUE(r) << r.error().describe();
    if (r) column = std::move(*r);
  }
};

// V names the storage the column should have; std::get throws if it holds another. The pointer is
// returned untyped so that it compares directly with the producer's buffer address.
template <class V>
const void* values_of(const Column& c) {
  return std::get<V>(c.data).values.data();
}

TEST(ZeroCopy, IntsAlwaysBorrowFloatsOnlyWithoutNulls) {
  {
    // Integer columns keep nulls in a separate validity, so the values can be used as they are,
    // whatever lies in the null rows.
    Import i(fmt("l"), prim<int64_t>({1, 2, 3}, std::vector<int>{1, 0, 1}));
    EXPECT_EQ(values_of<Column::I64>(i.column), i.values) << "int64 with nulls is borrowed";
    EXPECT_EQ(i.count.arrays, 0);
    // Shows that ownership is shared: dropping the first column leaves the count at 0 because the
    // clone still reads the buffer, and dropping the clone brings it to 1.
    Column copy = i.column.clone();
    i.column = Column();
    EXPECT_EQ(i.count.arrays, 0) << "a copy of the column keeps the array";
    copy = Column();
    EXPECT_EQ(i.count.arrays, 1);
  }
  {
    Import i(fmt("i"), prim<int32_t>({1, 2}));
    EXPECT_EQ(values_of<Column::I32>(i.column), i.values);
  }
  {
    Import f(fmt("g"), prim<double>({1.0, 2.0}));
    EXPECT_EQ(values_of<Column::F64>(f.column), f.values);
    EXPECT_EQ(f.count.arrays, 0);
  }
  {
    // A null in a float column has to be written into the values as NaN. The producer's memory may
    // not be changed, so the values go to new storage and the array is no longer needed.
    Import f(fmt("g"), prim<double>({1.0, 2.0}, std::vector<int>{1, 0}));
    EXPECT_NE(values_of<Column::F64>(f.column), f.values) << "nulls need new storage";
    EXPECT_EQ(f.count.arrays, 1) << "nothing borrowed, released at once";
  }
  {
    Import f(fmt("f"), prim<float>({1.0f}, std::vector<int>{1}));
    EXPECT_EQ(values_of<Column::F32>(f.column), f.values) << "a bitmap without a clear bit is no null";
  }
  {
    // Nanosecond timestamps need no scaling, so they can be borrowed. With an array offset of 1
    // the column starts one int64 into the buffer, not at its beginning.
    Import t(fmt("tsn:UTC"), sliced(prim<int64_t>({1, 2, 3}), 1, 2));
    EXPECT_EQ(values_of<Column::Datetime>(t.column), static_cast<const int64_t*>(t.values) + 1)
        << "borrowed at the array's offset";
  }
}

TEST(ZeroCopy, WriteCopiesAndDropsTheBorrow) {
  Import i(fmt("l"), prim<int64_t>({1, 2, 3}));
  Column reader = i.column.clone();
  // make_mut gives this column its own copy before the write, because the storage is borrowed. The
  // clone taken above continues to point at the producer's buffer.
  std::get<Column::I64>(i.column.data).values.make_mut()[0] = 7;
  EXPECT_NE(values_of<Column::I64>(i.column), i.values);
  // Reading through i.values is valid here because reader still holds the array. This check must
  // stay ahead of the line that resets reader.
  EXPECT_EQ(static_cast<const int64_t*>(i.values)[0], 1) << "the producer's memory is never written";
  EXPECT_EQ(values_of<Column::I64>(reader), i.values);
  EXPECT_EQ(i.count.arrays, 0) << "the other column still borrows";
  reader = Column();
  EXPECT_EQ(i.count.arrays, 1) << "released with the last borrow";
}

TEST(ZeroCopy, StringsBorrowBytesAndOffsetsWhereTheyStartAtZero) {
  {
    // The offsets start at 0 and are 64-bit already, so both buffers can be used unchanged.
    Import s(fmt("U"), utf8({"ab", "c"}, true));
    const auto& sb = std::get<Column::Str>(s.column.data).values;
    EXPECT_EQ(static_cast<const void*>(sb.offsets.data()), s.values);
    EXPECT_EQ(static_cast<const void*>(sb.bytes.data()), s.data);
  }
  {
    // The full offsets are 0, 2, 3, 6 and the slice sees 2, 3, 6. Column offsets have to start at
    // 0, so they are rewritten as 0, 1, 4, and the bytes are borrowed from position 2 with a
    // length of 4.
    Import s(fmt("U"), sliced(utf8({"ab", "c", "def"}, true), 1, 2));
    const auto& sb = std::get<Column::Str>(s.column.data).values;
    EXPECT_NE(static_cast<const void*>(sb.offsets.data()), s.values) << "rebased offsets are new";
    EXPECT_EQ(sb.offsets[0], 0);
    EXPECT_EQ(static_cast<const void*>(sb.bytes.data()), static_cast<const uint8_t*>(s.data) + 2)
        << "bytes borrowed from the first offset";
    EXPECT_EQ(sb.bytes.size(), 4u);
  }
  {
    // Utf8 has 32-bit offsets, whereas the column borrowed 64-bit ones above, so the bytes are the
    // part that can be shared.
    Import s(fmt("u"), utf8({"ab", "c"}));
    const auto& sb = std::get<Column::Str>(s.column.data).values;
    EXPECT_EQ(static_cast<const void*>(sb.bytes.data()), s.data) << "Utf8 bytes are borrowed too";
  }
}

TEST(ZeroCopy, MisalignedValuesAreCopied) {
  ArrSpec a = prim<int64_t>({5, 6});
  // Places the buffers 3 bytes off their alignment. An int64 array can't be read in place from
  // such an address, so the values are copied and the array is released at once.
  a.misalign = 3;
  Import i(fmt("l"), a);
  EXPECT_NE(values_of<Column::I64>(i.column), i.values);
  EXPECT_TRUE(i.column.equals(Column::i64({5, 6})));
  EXPECT_EQ(i.count.arrays, 1);

  ArrSpec s = utf8({"ab", "c"}, true);
  // The 64-bit offsets are misaligned here, while text bytes have no alignment to keep. The test
  // pins the resulting strings and leaves open which buffers are borrowed.
  s.misalign = 1;
  Import t(fmt("U"), s);
  EXPECT_TRUE(t.column.equals(Column::str_with({"ab", "c"}, {})));
}

TEST(Validity, ReadsBitsAtAnyOffset) {
  std::vector<int> flags(300);
  // An irregular pattern, so that a read shifted by a bit or a byte gives a visible mismatch. Row
  // 0 gives 0 and is null, row 1 gives 7 % 3 = 1 and is valid, row 5 gives (35 + 1) % 3 = 0 and is
  // null.
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = (i * 7 + i / 5) % 3 != 0;
  Bytes b = bits(flags);
  // The offsets lie on and around byte and 64-bit word boundaries, where code that gathers bits in
  // larger units has to join two neighbours.
  for (size_t offset : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 130u}) {
    size_t n = flags.size() - offset;
    Validity v = validity_of(b.data(), offset, n);
    ASSERT_TRUE(v.present());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(v.is_valid(i), flags[offset + i] != 0) << offset << " " << i;
  }
  // Offset 3 plus 67 rows ends exactly at bit 70. The last byte has two spare bits behind that,
  // which must not be taken for rows.
  Bytes all = bits(std::vector<int>(70, 1));
  EXPECT_FALSE(validity_of(all.data(), 3, 67).present()) << "every bit set gives none";
  EXPECT_FALSE(validity_of(nullptr, 0, 5).present());
  EXPECT_FALSE(validity_of(all.data(), 0, 0).present());
}

// With no rows there are no values to infer from, so the dtype has to come from the Arrow type
// alone. empty_array builds the input here, without the C structures and their release counts.
TEST(EmptyArray, EveryImportableTypeGivesAnEmptyColumn) {
  const std::vector<std::pair<std::string, core::DType>> cases = {
      {"n", core::DType::F64},   {"b", core::DType::Bool},  {"c", core::DType::I64},  {"i", core::DType::I32},
      {"f", core::DType::F32},   {"tsm:", core::DType::Datetime}, {"u", core::DType::Str}, {"U", core::DType::Str},
      {"vu", core::DType::Str},  {"d:5,1", core::DType::F64}};
  for (const auto& [f, d] : cases) {
    auto t = parse_format(f);
    ASSERT_TRUE(t);
    auto c = column_from_arrow(empty_array(*t));
    ASSERT_TRUE(c) << f << ": " << c.error().describe();
    EXPECT_EQ(c->dtype(), d) << f;
    EXPECT_EQ(c->len(), 0u);
  }
  // Built by hand because a format string describes the keys only; a dictionary's value type comes
  // from a nested schema that parse_format is not given here.
  DataType dict(TypeId::Dictionary);
  dict.dict_index = std::make_shared<const DataType>(TypeId::Int16);
  dict.dict_value = std::make_shared<const DataType>(TypeId::Utf8);
  auto c = column_from_arrow(empty_array(dict));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dtype(), core::DType::Str);
  // Having no rows does not make an unsupported type acceptable; the error is the same as for an
  // array with values.
  auto e = column_from_arrow(empty_array(DataType(TypeId::Float16)));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().describe(), refused("Float16"));
}

}  // namespace
}  // namespace tarvo::arrow
