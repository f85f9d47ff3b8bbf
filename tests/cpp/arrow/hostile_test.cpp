// Malformed, truncated, released and lying structures: each gets an error,
// never a crash, and whatever was handed over is released exactly once.
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrow/ffi.hpp"
#include "c_fixture.hpp"

namespace tarvo::arrow {
namespace {

using namespace fixture;

// Used for lengths, offsets and buffer counts, so that any sum or byte size computed from them in
// int64 is at or past its limit.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A schema with nothing but its format set. The other SchemaSpec fields keep their defaults, so a
// case adds a dictionary or children itself.
SchemaSpec fmt(std::string f) {
  SchemaSpec s;
  s.format = std::move(f);
  return s;
}

// An Int64 array of n zeros with no validity buffer. It is well formed on its own, so the one lie
// a case adds through mutate is what gets refused. n must not be negative, because it becomes a
// vector size.
ArrSpec i64s(int64_t n) {
  std::vector<int64_t> v(static_cast<size_t>(n));
  return raw(n, 0, {std::nullopt, bytes_of(v)});
}

// Takes the offsets as they are instead of deriving them from strings, which lets a case pass
// decreasing or negative ones. The row count is one less than the number of offsets: {0, 3, 1}
// describes two rows. The list must not be empty, or the length would come out as -1.
ArrSpec utf8(std::vector<int32_t> offsets, std::string data, int64_t null_count = 0,
             std::optional<Bytes> validity = std::nullopt) {
  return raw(static_cast<int64_t>(offsets.size()) - 1, null_count,
             {validity, bytes_of(offsets), Bytes(data.begin(), data.end())});
}

// A Utf8View array of one out-of-line view.
ArrSpec view(int32_t len, int32_t idx, int32_t off, int64_t data_size) {
  // One view is 16 bytes: length at byte 0, a four-byte prefix at 4, buffer index at 8 and offset
  // at 12. The prefix stays zero, since the cases built here are refused for their length, index,
  // range or buffer size.
  Bytes v(16, 0);
  std::memcpy(v.data(), &len, 4);
  std::memcpy(v.data() + 8, &idx, 4);
  std::memcpy(v.data() + 12, &off, 4);
  // The data buffer is clamped to empty for a negative data_size, while the trailing sizes buffer
  // still reports the negative number. That is how view_negative_size can claim -1 bytes without
  // asking for an impossible allocation.
  return raw(1, 0, {std::nullopt, v, Bytes(static_cast<size_t>(std::max<int64_t>(data_size, 0)), 'a'),
                    bytes_of(std::vector<int64_t>{data_size})});
}

// The specs describe what the fixture builds, and mutate then edits the finished C structures for
// lies that are told after building, such as a cleared release callback or a length of -1. It is
// null where the spec is already malformed. The error is compared in full, so changed wording in
// the importer fails the case.
struct HostileCase {
  std::string name;
  SchemaSpec schema;
  ArrSpec array;
  std::function<void(ArrowArray&, ArrowSchema&)> mutate;
  std::string error;
};

class HostileArray : public ::testing::TestWithParam<HostileCase> {};

// The fixture's counter goes up once per released structure, not once per import, so the expected
// total includes the dictionary and children at every depth. The stray_dictionary case gives 1 + 1
// = 2.
int structures(const ArrSpec& a) {
  int n = 1 + (a.dictionary ? structures(*a.dictionary) : 0);
  for (const auto& c : a.children) n += structures(c);
  return n;
}

// Each case builds the structures, applies its lie, imports, and then settles who still owns what.
// A refused array has to be released by the importer before the call returns, while the schema is
// left for the test to release.
TEST_P(HostileArray, RefusedWithoutACrash) {
  const auto& c = GetParam();
  Counter count;
  ArrowArray arr;
  ArrowSchema sch;
  make_array(c.array, &arr, &count.arrays);
  make_schema(c.schema, &sch, &count.schemas);
  // These shallow copies are taken before mutate runs, so the original release callbacks, counts
  // and buffer lists remain at hand. Without them a case that clears release would leave the test
  // no way to free the structures.
  ArrowArray arr_owner = arr;
  ArrowSchema sch_owner = sch;
  if (c.mutate) c.mutate(arr, sch);
  // Must be read after mutate and before the import, because the importer clears the caller's
  // release when it takes the array. A null here means the case itself marked the array as already
  // released.
  bool handed_over = arr.release != nullptr;

  auto r = column_from_c_capsules(&arr, &sch);
  ASSERT_FALSE(r) << "imported a hostile array";
  EXPECT_EQ(r.error().describe(), c.error);
  if (handed_over) {
    EXPECT_EQ(count.arrays, structures(c.array)) << "the moved array is released at once, once";
  } else {
    // With release cleared beforehand nothing changes hands, so the count has to stay at zero
    // until the test frees the array through its own copy.
    EXPECT_EQ(count.arrays, 0) << "a released array is never released again";
    arr_owner.release(&arr_owner);
  }
  EXPECT_EQ(count.schemas, 0) << "the schema is never released by the importer";
  // The copy is released rather than sch, whose release callback is null in the schema_released
  // case and whose child count is altered in others.
  sch_owner.release(&sch_owner);
}

// The message quotes the format string between double quotes, so an empty format ends in a bare
// pair of quotes.
std::string malformed(std::string f) {
  return "C Data interface error: unknown or malformed format string \"" + f + "\"";
}

// Some numbers sit just past one check to reach the next. In huge_offset_bits, (kMax - 1) + 1
// still fits in int64, so the size check has to refuse it, while kMax + 1 overflows. In
// huge_length, kMax / 4 rows of 8 bytes exceed int64. In view_beyond_data, 15 + 20 = 35 runs past
// 30 bytes. In not_utf8, row 1 is 0xc3 followed by "(", which is no continuation byte, and the
// surrogate case spells U+D800 in three bytes.
INSTANTIATE_TEST_SUITE_P(
    Structures, HostileArray,
    ::testing::Values(
        HostileCase{"no_format", fmt("l"), i64s(1), [](ArrowArray&, ArrowSchema& s) { s.format = nullptr; },
             "C Data interface error: the schema has no format string"},
        HostileCase{"schema_released", fmt("l"), i64s(1), [](ArrowArray&, ArrowSchema& s) { s.release = nullptr; },
             "C Data interface error: the schema has been released"},
        HostileCase{"array_released", fmt("l"), i64s(1), [](ArrowArray& a, ArrowSchema&) { a.release = nullptr; },
             "C Data interface error: the array has been released"},
        HostileCase{"negative_length", fmt("l"), i64s(1), [](ArrowArray& a, ArrowSchema&) { a.length = -1; },
             "Invalid argument error: array length -1 is negative"},
        HostileCase{"negative_offset", fmt("l"), i64s(1), [](ArrowArray& a, ArrowSchema&) { a.offset = -2; },
             "Invalid argument error: array offset -2 is negative"},
        HostileCase{"offset_plus_length_overflows", fmt("l"), i64s(1),
             [](ArrowArray& a, ArrowSchema&) { a.offset = kMax; },
             "Invalid argument error: array offset 9223372036854775807 plus length 1 overflows"},
        HostileCase{"huge_length", fmt("l"), i64s(1), [](ArrowArray& a, ArrowSchema&) { a.length = kMax / 4; },
             "Invalid argument error: an array of length 2305843009213693951 at offset 0 is larger than any buffer"},
        HostileCase{"huge_null_length", fmt("n"), raw(1, 0, {}),
             [](ArrowArray& a, ArrowSchema&) { a.length = int64_t{1} << 60; },
             "Invalid argument error: Arrow Null array of length 1152921504606846976 is larger than any column"},
        HostileCase{"huge_offset_bits", fmt("b"), raw(1, 1, {bits({0}), bits({1})}),
             [](ArrowArray& a, ArrowSchema&) { a.offset = kMax - 1; },
             "Invalid argument error: an array of length 1 at offset 9223372036854775806 is larger than any buffer"},
        HostileCase{"null_count_below_minus_one", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.null_count = -5; },
             "Invalid argument error: null count -5 does not fit an array of length 2"},
        HostileCase{"null_count_above_length", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.null_count = 3; },
             "Invalid argument error: null count 3 does not fit an array of length 2"},
        HostileCase{"too_few_buffers", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.n_buffers = 1; },
             "C Data interface error: Arrow Int64 array has 1 buffers, expected 2"},
        HostileCase{"too_many_buffers", fmt("u"), utf8({0, 1}, "a"), [](ArrowArray& a, ArrowSchema&) { a.n_buffers = 2; },
             "C Data interface error: Arrow Utf8 array has 2 buffers, expected 3"},
        HostileCase{"negative_buffers", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.n_buffers = -1; },
             "C Data interface error: Arrow Int64 array has -1 buffers"},
        HostileCase{"huge_buffer_count", fmt("vu"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.n_buffers = kMax; },
             "C Data interface error: Arrow Utf8View array has 9223372036854775807 buffers"},
        HostileCase{"no_buffer_list", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.buffers = nullptr; },
             "C Data interface error: Arrow Int64 array has no buffer list"},
        HostileCase{"null_values", fmt("g"), raw(2, 0, {std::nullopt, std::nullopt}), nullptr,
             "C Data interface error: Arrow Float64 array of length 2 has a null values buffer"},
        HostileCase{"null_bool_values", fmt("b"), raw(2, 0, {std::nullopt, std::nullopt}), nullptr,
             "C Data interface error: Arrow Boolean array of length 2 has a null values buffer"},
        HostileCase{"nulls_without_bitmap", fmt("l"), i64s(2), [](ArrowArray& a, ArrowSchema&) { a.null_count = 1; },
             "C Data interface error: Arrow Int64 array reports 1 nulls but has no validity bitmap"},
        HostileCase{"null_offsets", fmt("u"), raw(2, 0, {std::nullopt, std::nullopt, Bytes{'a'}}), nullptr,
             "C Data interface error: Arrow Utf8 array of length 2 has a null offsets buffer"},
        HostileCase{"null_string_data", fmt("U"), raw(1, 0, {std::nullopt, bytes_of(std::vector<int64_t>{0, 4}), std::nullopt}),
             nullptr, "C Data interface error: Arrow LargeUtf8 array of length 1 has a null data buffer"},
        HostileCase{"decreasing_offsets", fmt("u"), utf8({0, 3, 1}, "abc"), nullptr,
             "Invalid argument error: Arrow Utf8 array's offsets decrease at row 1"},
        HostileCase{"negative_first_offset", fmt("u"), utf8({-4, 1}, "abc"), nullptr,
             "Invalid argument error: Arrow Utf8 array's offsets start at -4"},
        HostileCase{"not_utf8", fmt("u"), utf8({0, 1, 3}, "a\xc3("), nullptr,
             "Invalid argument error: Arrow Utf8 array holds text that is not UTF-8 at row 1"},
        HostileCase{"truncated_utf8", fmt("u"), utf8({0, 2, 3}, "ab\xe2"), nullptr,
             "Invalid argument error: Arrow Utf8 array holds text that is not UTF-8 at row 1"},
        HostileCase{"surrogate_utf8", fmt("U"),
             raw(1, 0, {std::nullopt, bytes_of(std::vector<int64_t>{0, 3}), Bytes{0xed, 0xa0, 0x80}}), nullptr,
             "Invalid argument error: Arrow LargeUtf8 array holds text that is not UTF-8 at row 0"},
        HostileCase{"view_buffer_index", fmt("vu"), view(20, 1, 0, 30), nullptr,
             "Invalid argument error: Arrow Utf8View array's view at row 0 names data buffer 1 of 1"},
        HostileCase{"view_beyond_data", fmt("vu"), view(20, 0, 15, 30), nullptr,
             "Invalid argument error: Arrow Utf8View array's view at row 0 reaches outside its data buffer"},
        HostileCase{"view_negative_length", fmt("vu"), view(-3, 0, 0, 30), nullptr,
             "Invalid argument error: Arrow Utf8View array has a view of negative length at row 0"},
        HostileCase{"view_negative_size", fmt("vu"), view(20, 0, 0, -1), nullptr,
             "Invalid argument error: Arrow Utf8View array's data buffer 0 has negative size -1"},
        HostileCase{"view_without_sizes", fmt("vu"), raw(0, 0, {std::nullopt, Bytes{}}), nullptr,
             "C Data interface error: Arrow Utf8View array has 2 buffers, expected at least 3"},
        HostileCase{"dictionary_missing", []{ SchemaSpec s = fmt("c"); s.dictionary = std::make_shared<SchemaSpec>(fmt("u")); return s; }(),
             raw(1, 0, {std::nullopt, Bytes{0}}), nullptr,
             "C Data interface error: Arrow Dictionary(Int8, Utf8) array has no dictionary"},
        HostileCase{"dictionary_key_out_of_range",
             []{ SchemaSpec s = fmt("c"); s.dictionary = std::make_shared<SchemaSpec>(fmt("l")); return s; }(),
             []{ ArrSpec a = raw(2, 0, {std::nullopt, Bytes{1, 5}}); a.dictionary = std::make_shared<ArrSpec>(i64s(2)); return a; }(),
             nullptr, "Invalid argument error: dictionary key 5 at row 1 is out of range for a dictionary of 2 values"},
        HostileCase{"dictionary_negative_key",
             []{ SchemaSpec s = fmt("c"); s.dictionary = std::make_shared<SchemaSpec>(fmt("l")); return s; }(),
             []{ ArrSpec a = raw(1, 0, {std::nullopt, Bytes{0xff}}); a.dictionary = std::make_shared<ArrSpec>(i64s(2)); return a; }(),
             nullptr, "Invalid argument error: dictionary key -1 at row 0 is out of range for a dictionary of 2 values"},
        HostileCase{"float_dictionary_keys",
             []{ SchemaSpec s = fmt("g"); s.dictionary = std::make_shared<SchemaSpec>(fmt("l")); return s; }(),
             i64s(1), nullptr, "C Data interface error: dictionary keys of format \"g\" are not integers"},
        HostileCase{"stray_dictionary", fmt("l"),
             []{ ArrSpec a = i64s(1); a.dictionary = std::make_shared<ArrSpec>(i64s(1)); return a; }(), nullptr,
             "C Data interface error: Arrow Int64 array carries a dictionary"},
        HostileCase{"stray_child", fmt("l"), []{ ArrSpec a = i64s(1); a.children.push_back(i64s(1)); return a; }(), nullptr,
             "C Data interface error: Arrow Int64 array has 1 children, expected 0"},
        HostileCase{"negative_children", fmt("l"), i64s(1), [](ArrowArray& a, ArrowSchema&) { a.n_children = -1; },
             "C Data interface error: Arrow Int64 array has -1 children"},
        HostileCase{"list_without_item", fmt("+l"), i64s(1), nullptr,
             "C Data interface error: a schema of format \"+l\" has 0 children, expected 1"},
        HostileCase{"schema_negative_children", fmt("l"), i64s(1), [](ArrowArray&, ArrowSchema& s) { s.n_children = -3; },
             "C Data interface error: a schema of format \"l\" has -3 children"},
        HostileCase{"schema_without_child_list", fmt("+s"), i64s(1), [](ArrowArray&, ArrowSchema& s) { s.n_children = 2; },
             "C Data interface error: a schema of format \"+s\" has 2 children but no child list"},
        HostileCase{"child_without_format",
             []{ SchemaSpec s = fmt("+l"); s.children.push_back(fmt("l")); return s; }(), i64s(1),
             [](ArrowArray&, ArrowSchema& s) { s.children[0]->format = nullptr; },
             "C Data interface error: the schema has no format string"},
        HostileCase{"deep_schema",
             [] {
               // Wraps an Int64 in 100 lists, giving 101 levels against a limit of 64. The array
               // stays a flat Int64: the expected error is about the schema's depth, not about an
               // array that does not match it.
               SchemaSpec s = fmt("l");
               for (int i = 0; i < 100; ++i) {
                 SchemaSpec outer = fmt("+l");
                 outer.children.push_back(std::move(s));
                 // Moving the chain into its new parent and back keeps a pass cheap. Copying it
                 // would duplicate the children built so far on each turn.
                 s = std::move(outer);
               }
               return s;
             }(),
             i64s(1), nullptr, "C Data interface error: the schema nests deeper than 64 levels"},
        HostileCase{"struct_child_count",
             []{ SchemaSpec s = fmt("+s"); s.children = {fmt("l"), fmt("l")}; return s; }(),
             raw(1, 0, {std::nullopt}, 0, {i64s(1)}), nullptr,
             "C Data interface error: Arrow Struct([Field { name: \"\", data_type: Int64, nullable: true }, Field { "
             "name: \"\", data_type: Int64, nullable: true }]) array has 1 children, expected 2"}),
    [](const auto& info) { return info.param.name; });

// The parameter is the format string itself; the expected message is derived from it with
// malformed().
class MalformedFormat : public ::testing::TestWithParam<std::string> {};

// The array is a valid one-row Int64, so the format is the sole reason to refuse. The array must
// still be released once, even though its type was never understood, and the schema is still the
// test's to release.
TEST_P(MalformedFormat, NamesTheText) {
  Counter count;
  ArrowArray arr;
  ArrowSchema sch;
  make_array(i64s(1), &arr, &count.arrays);
  make_schema(fmt(GetParam()), &sch, &count.schemas);
  auto r = column_from_c_capsules(&arr, &sch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), malformed(GetParam()));
  EXPECT_EQ(count.arrays, 1);
  sch.release(&sch);
}

// The texts fail in different ways: a missing unit ("ts"), a missing colon ("tsn"), an unknown
// unit ("tsx:"), a missing or empty number ("d:10", "d:,2", "w:"), trailing characters ("w:3x"), a
// negative size ("w:-3"), a decimal width of 100 bits, and a precision of 99999999999, which does
// not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Formats, MalformedFormat,
                         ::testing::Values("", "q", "gg", "ts", "tsn", "tsx:", "tdX", "td", "ttx", "tDq", "tix", "d:10",
                                           "d:10,", "d:,2", "d:1x,2", "d:10,2,100", "d:-1,2", "w:", "w:-3", "w:3x",
                                           "+w:", "+ud:0,", "+us:200", "+ud:a", "+x", "vq", "d:99999999999,2"));

// A null pointer for either structure is reported as an error. The two calls differ in ownership:
// the first has no array to consume, the second has one and must release it.
TEST(HostileArray, MissingStructuresAreErrors) {
  ArrowSchema sch;
  int schemas = 0;
  make_schema(fmt("l"), &sch, &schemas);
  auto r = column_from_c_capsules(nullptr, &sch);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), "C Data interface error: an array structure is missing");

  Counter count;
  ArrowArray arr;
  make_array(i64s(1), &arr, &count.arrays);
  // The array counts as handed over as soon as the call is made, so it is released even though
  // there is no schema to read it with. A producer that released it again after this error would
  // do so twice.
  r = column_from_c_capsules(&arr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), "C Data interface error: a schema structure is missing");
  EXPECT_EQ(count.arrays, 1);
  // The schema went into the first call alone and was merely read there, so the test still owns it
  // and frees it once here.
  sch.release(&sch);
}

TEST(HostileArray, NullRowsMayHoldAnyBytes) {
  // Only valid rows are read as text: the slot of a null row is not.
  Counter count;
  ArrowArray arr;
  ArrowSchema sch;
  // Offsets {0, 1, 3} give row 0 the text "a" and row 1 the bytes 0xff 0xfe, which can't occur in
  // UTF-8. The bitmap {1, 0} marks row 1 as null, which is what lets the import succeed; the
  // not_utf8 case above has similar bytes in a valid row and is refused.
  make_array(utf8({0, 1, 3}, "a\xff\xfe", 1, bits({1, 0})), &arr, &count.arrays);
  make_schema(fmt("u"), &sch, &count.schemas);
  // The result is declared after count and so destroyed before it. If the column borrows the
  // array, the release that its destructor triggers still finds a live counter.
  auto r = column_from_c_capsules(&arr, &sch);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->null_count(), 1u);
  sch.release(&sch);
}

// ---------------------------------------------------------------- streams

ArrSpec f64s(std::vector<double> v) { return raw(static_cast<int64_t>(v.size()), 0, {std::nullopt, bytes_of(v)}); }

// Three schema structures in all, the struct and its two fields. That is the 3 which the stream
// cases expect in schemas_released once get_schema has succeeded.
SchemaSpec two_fields() {
  SchemaSpec a = fmt("g");
  a.name = "a";
  SchemaSpec b = fmt("l");
  b.name = "b";
  return struct_of({a, b});
}

// The two totals count structures, not batches. In get_next_fails one batch is read before the
// failure, and its struct plus two columns make 3. Both are 0 when the stream is refused before
// its schema is obtained.
struct StreamCase {
  std::string name;
  StreamSpec spec;
  // Edits the finished stream, for missing callbacks or a cleared release. It is null where the
  // spec itself makes the stream fail.
  std::function<void(ArrowArrayStream&)> mutate;
  std::string error;
  int arrays_released;  // structures of the batches read before the failure
  int schemas_released;  // structures of the schema the stream gave
};

class HostileStream : public ::testing::TestWithParam<StreamCase> {};

// Follows the array test, with one difference: the stream brings its own schema, so the importer
// owns that too and has to release it along with the batches it read. All of this must have
// happened by the time the error is returned.
TEST_P(HostileStream, RefusedAndReleased) {
  const auto& c = GetParam();
  Counter count;
  ArrowArrayStream s;
  make_stream(c.spec, &s, &count);
  // Copied before mutate, so that the stream can still be freed when a case clears its release
  // callback.
  ArrowArrayStream owner = s;
  if (c.mutate) c.mutate(s);
  bool handed_over = s.release != nullptr;
  auto r = table_from_c_stream(&s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), c.error);
  // Holds on both paths: the importer takes the stream out of the caller's structure, or the case
  // had already cleared the callback.
  EXPECT_EQ(s.release, nullptr);
  if (handed_over) {
    EXPECT_EQ(count.streams, 1) << "the stream is released once";
  } else {
    // Checked before the release on the next line, which is the test's own and would raise the
    // count.
    EXPECT_EQ(count.streams, 0);
    owner.release(&owner);
  }
  EXPECT_EQ(count.arrays, c.arrays_released);
  EXPECT_EQ(count.schemas, c.schemas_released) << "the schema read is released";
}

// Guarantees a sound schema of two columns and nothing more. The batches go in unchecked, and
// several cases pass ones that do not fit the schema.
StreamSpec good(std::vector<ArrSpec> batches) {
  StreamSpec s;
  s.schema = two_fields();
  s.batches = std::move(batches);
  return s;
}

// Faults appear in the order the importer meets them: the stream structure, get_schema, get_next,
// then a batch's contents. Counts follow from that. In batch_child_count the batch has one column
// instead of two, so 2 array structures are released against 3 schema structures.
INSTANTIATE_TEST_SUITE_P(
    Streams, HostileStream,
    ::testing::Values(
        StreamCase{"released", good({}), [](ArrowArrayStream& s) { s.release = nullptr; },
                   "C Data interface error: the stream has been released", 0, 0},
        StreamCase{"no_get_next", good({}), [](ArrowArrayStream& s) { s.get_next = nullptr; },
                   "C Data interface error: the stream lacks its get_schema or get_next callback", 0, 0},
        StreamCase{"get_schema_fails",
                   [] {
                     // The callback's return value appears in the message as a number, 22 for
                     // EINVAL, followed by the stream's last error text. No schema was produced,
                     // so none is expected to be released.
                     StreamSpec s = good({});
                     s.schema_error = EINVAL;
                     s.last_error = "no schema today";
                     return s;
                   }(),
                   nullptr, "C Data interface error: get_schema failed with error code 22: no schema today", 0, 0},
        StreamCase{"get_next_fails",
                   [] {
                     StreamSpec s = good({batch(1, {f64s({1}), i64s(1)}), batch(1, {f64s({2}), i64s(1)})});
                     // fail_at is the zero-based get_next call that fails. With 1, the first batch
                     // arrives and the second does not, so the importer already holds a batch that
                     // it must release on the way out.
                     s.fail_at = 1;
                     s.last_error = "disk on fire";
                     return s;
                   }(),
                   nullptr, "C Data interface error: get_next failed with error code 5: disk on fire", 3, 3},
        StreamCase{"get_next_fails_silently",
                   [] {
                     StreamSpec s = good({});
                     // Fails on the first call and sets no last_error, so the message has to end
                     // after the code, without a dangling colon.
                     s.fail_at = 0;
                     return s;
                   }(),
                   nullptr, "C Data interface error: get_next failed with error code 5", 0, 3},
        StreamCase{"batch_child_count", good({batch(1, {f64s({1})})}), nullptr,
                   "C Data interface error: Arrow Struct([Field { name: \"a\", data_type: Float64, nullable: true }, "
                   "Field { name: \"b\", data_type: Int64, nullable: true }]) array has 1 children, expected 2",
                   2, 3},
        StreamCase{"short_column", good({batch(2, {f64s({1, 2}), i64s(1)})}), nullptr,
                   "Invalid argument error: column 1 of a record batch has 1 rows, fewer than the batch's 2 at offset 0",
                   3, 3},
        StreamCase{"top_level_nulls",
                   good({[] {
                     // A struct array may have null rows in Arrow, but a record batch has no place
                     // for them. Both columns are complete with two rows, so the null at the root
                     // is the one thing to refuse.
                     ArrSpec b = batch(2, {f64s({1, 2}), i64s(2)});
                     b.null_count = 1;
                     // Replaces the whole buffer list, because a struct array has a single buffer,
                     // its validity bitmap.
                     b.buffers = {bits({1, 0})};
                     return b;
                   }()}),
                   nullptr, "Invalid argument error: a record batch cannot have nulls at the top level", 3, 3},
        StreamCase{"refused_type_in_a_later_batch",
                   [] {
                     StreamSpec s;
                     SchemaSpec h = fmt("e");
                     h.name = "half";
                     s.schema = struct_of({h});
                     // Two zero bytes are one 16-bit value, so the batch itself is well formed and
                     // the column's type decides the outcome. The struct and its one column give 2
                     // for both totals.
                     s.batches = {batch(1, {raw(1, 0, {std::nullopt, Bytes{0, 0}})})};
                     return s;
                   }(),
                   nullptr, "Not yet implemented: tarvo cannot import an Arrow Float16 column", 2, 2}),
    [](const auto& info) { return info.param.name; });

// A lone Float64 schema is valid by itself but has no columns to build a table from. It is one
// structure, hence one schema release, and the stream must be released as well.
TEST(HostileStream, NotAStructOfColumns) {
  Counter count;
  StreamSpec spec;
  spec.schema = fmt("g");
  ArrowArrayStream s;
  make_stream(spec, &s, &count);
  auto r = table_from_c_stream(&s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().describe(), "C Data interface error: the stream's schema is Float64, not a struct of columns");
  EXPECT_EQ(count.streams, 1);
  EXPECT_EQ(count.schemas, 1);
  // A null stream pointer has to come back as an error too; its text is not pinned here.
  EXPECT_FALSE(table_from_c_stream(nullptr));
}

}  // namespace
}  // namespace tarvo::arrow
