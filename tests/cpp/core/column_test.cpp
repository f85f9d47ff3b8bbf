/*
 * Checks the typed column store through literal inputs: how each dtype reads out as other types,
 * how rows are taken, sliced, appended and scattered, and what counts as missing or equal. Two
 * ways of marking a missing row run through the cases: a value in the data itself, NaN for floats
 * and kNaT for datetimes, and a separate Validity mask for bool, integer and str columns. The
 * helpers build masks and turn a failed result into an optional error, so that tables can list
 * messages beside calls. Clones share a buffer until one side is written.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/column.hpp"

namespace tarvo::core {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// Validity over n rows with the listed rows missing.
Validity missing(size_t n, std::vector<size_t> rows) {
  // The predicate answers true for a valid row, so a row found in the list gives false: missing(3,
  // {1}) yields valid, missing, valid.
  return Validity::from_fn(n, [&](size_t i) { return std::find(rows.begin(), rows.end(), i) == rows.end(); });
}

// An empty optional stands for success, so a call that wrongly succeeds is caught by the has_value
// check in the table loop.
template <class R>
std::optional<TarvoError> err(const R& r) {
  if (r) return std::nullopt;
  return r.error();
}

// The order is part of the test: each column's position must equal its tag().
std::vector<Column> one_of_each() {
  return {Column::f64({1.5}), Column::f32({1.5f}), Column::bool_({1}),     Column::i64({2}),
          Column::i32({2}),   Column::datetime({5}), Column::str_with({"x"}, {})};
}

TEST(Column, DTypesAndTags) {
  const char* names[] = {"float64", "float32", "bool", "int64", "int32", "datetime64[ns]", "str"};
  // The cast relies on the DType values running from 0 to 6 in the order of the names.
  for (int d = 0; d < 7; ++d) EXPECT_EQ(dtype_name(static_cast<DType>(d)), names[d]);
  auto cols = one_of_each();
  DType want[] = {DType::F64, DType::F32, DType::Bool, DType::I64, DType::I32, DType::Datetime, DType::Str};
  for (size_t t = 0; t < cols.size(); ++t) {
    EXPECT_EQ(cols[t].tag(), t);
    EXPECT_EQ(cols[t].dtype(), want[t]);
  }
}

TEST(Column, EmptyColumns) {
  for (int d = 0; d < 7; ++d) {
    auto c = Column::na_of(static_cast<DType>(d), 0);
    EXPECT_EQ(c.len(), 0u);
    EXPECT_EQ(c.null_count(), 0u);
    // The pointer is tested first because a column may have no mask to give; where there is one,
    // zero rows must not leave a bitmap behind.
    if (auto* v = c.validity()) {
      EXPECT_FALSE(v->present());
    }
  }
  Column s = Column::Str{{}, StrBuffer()};  // no offsets at all
  EXPECT_EQ(s.len(), 0u);
}

TEST(Column, NullCountAndValidity) {
  auto s = Column::str_with({"a", "b", "c"}, missing(3, {1}));
  EXPECT_EQ(s.null_count(), 1u);
  for (double v : s.to_f64_vec()) EXPECT_TRUE(std::isnan(v)) << "str reads as NaN whatever the validity";
  // No mask is passed here: NaN and kNaT in the data are themselves the missing rows.
  EXPECT_EQ(Column::f64({1, kNaN, kNaN}).null_count(), 2u);
  EXPECT_EQ(Column::datetime({kNaT, 0}).null_count(), 1u);
  EXPECT_FALSE(Column::datetime({kNaT}).is_valid(0));
}

TEST(Column, RawReaders) {
  // The raw reader hands out the stored number, here -2^63, whereas to_f64_vec below turns the
  // same kNaT into NaN.
  EXPECT_EQ(Column::datetime({kNaT}).get_f64(0), -9223372036854775808.0);
  auto f = Column::f64({2.9, -2.9, kNaN, 1e300, -1e300});
  // Fractions are cut toward zero, NaN reads as 0 and values beyond the range stop at its ends. A
  // bare C++ cast would be undefined for the last three inputs.
  int64_t want[] = {2, -2, 0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(f.get_i64(i), want[i]);
  EXPECT_TRUE(std::isnan(Column::str_with({"1"}, {}).get_f64(0)));
  EXPECT_EQ(Column::bool_({1}).get_f64(0), 1.0);
}

TEST(Column, ToVecConversions) {
  // Row 2 stores a 1 under a missing bit, so a reader that skipped the mask would give 1.0 instead
  // of NaN.
  auto b = Column::bool_with({1, 0, 1}, missing(3, {2}));
  auto v = b.to_f64_vec();
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_TRUE(std::isnan(v[2]));
  auto d = Column::datetime({kNaT, 7}).to_f64_vec();
  EXPECT_TRUE(std::isnan(d[0]));
  EXPECT_EQ(d[1], 7.0);
  auto f32 = Column::f64({0.1}).to_f32_vec();
  EXPECT_EQ(f32[0], 0.1f);
}

TEST(Column, AsI64Vec) {
  // NaN counts as a missing row and reads as 0 without an error, unlike infinity, which is refused
  // in the error table below.
  EXPECT_EQ(*Column::f64({1.0, kNaN}).as_i64_vec(), (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(*Column::f64({2.0, -0.0}).as_i64_vec(), (std::vector<int64_t>{2, 0}));
  // The masked bool row reads 0 although 1 is stored, while the masked int64 row further down
  // keeps its stored 9.
  EXPECT_EQ(*Column::bool_with({1, 0, 1}, missing(3, {2})).as_i64_vec(), (std::vector<int64_t>{1, 0, 0}));
  // Datetimes keep every bit (no trip through double).
  int64_t big = (int64_t{1} << 60) + 1;
  // 2^60 + 1 needs 61 significant bits and a double holds 53, so a detour through double would
  // lose the final 1.
  EXPECT_EQ(*Column::datetime({big, kNaT}).as_i64_vec(), (std::vector<int64_t>{big, kNaT}));
  auto i64 = Column::i64_with({5, 9}, missing(2, {1}));
  EXPECT_EQ(*i64.as_i64_vec(), (std::vector<int64_t>{5, 9})) << "int64 copied as stored";
}

TEST(Column, ReaderErrors) {
  // The numeric limits are probed one step outside: 2^63 for int64, and 2^31 and -2^31 - 1 for
  // int32. A str value has no number, so its message speaks of NaN.
  const struct {
    std::optional<TarvoError> got;
    const char* want;
  } cases[] = {
      {err(Column::f64({1.0, kInf}).as_i64_vec()), "value inf does not fit int64"},
      {err(Column::f64({1.0, 2.5}).as_i64_vec()), "value 2.5 does not fit int64"},
      {err(Column::f64({9223372036854775808.0}).as_i64_vec()),
       "value 9223372036854775808 does not fit int64"},
      {err(Column::str_with({"1"}, {}).as_i64_vec()), "value NaN does not fit int64"},
      {err(Column::i64({2147483648}).as_i32_vec()),
       "value 2147483648 does not fit int32"},
      {err(Column::f64({-2147483649.0}).as_i32_vec()),
       "value -2147483649 does not fit int32"},
      {err(Column::i32({1}).as_bool_vec()), "expected a bool column, got int32"},
      {err(Column::str_with({"a"}, {}).as_datetime_vec()),
       "cannot select a str column as datetime"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got.has_value()) << c.want;
    EXPECT_EQ(c.got->kind, ErrorKind::TypeMismatch);
    EXPECT_EQ(c.got->text, c.want);
  }
  // The range check passes over missing rows: 2^40 would not fit int32, but its row is masked and
  // reads 0.
  EXPECT_EQ(*Column::i64_with({int64_t{1} << 40, 3}, missing(2, {0})).as_i32_vec(), (std::vector<int32_t>{0, 3}));
}

TEST(Column, TakeAndSlice) {
  auto c = Column::i64_with({10, 11, 12}, missing(3, {2}));
  // Positions may repeat and run backwards, and the mask follows them: row 2 is missing, so
  // outputs 0 and 2 are missing too.
  std::vector<size_t> pos{2, 0, 2};
  auto t = c.take(pos);
  EXPECT_EQ(t.len(), 3u);
  EXPECT_FALSE(t.is_valid(0));
  EXPECT_TRUE(t.is_valid(1));
  EXPECT_FALSE(t.is_valid(2));
  std::vector<size_t> valid_only{1, 0};
  // Only valid rows were picked, so the result drops the bitmap rather than carry one with every
  // bit set.
  EXPECT_FALSE(c.take(valid_only).validity()->present());
  EXPECT_EQ(c.take(std::vector<size_t>{}).len(), 0u);

  auto s = Column::str_with({"ab", "c", "de"}, missing(3, {0}));
  // The range is half open. In the source "c" starts at byte 2, after "ab"; in the slice it must
  // start at 0. The missing row 0 falls outside, so no bitmap remains.
  auto sl = s.slice(1, 3);
  const auto& sb = std::get<Column::Str>(sl.data).values;
  EXPECT_EQ(sb.offsets[0], 0) << "str slices rebase their offsets";
  EXPECT_EQ(sb.to_vec(), (std::vector<std::string>{"c", "de"}));
  EXPECT_FALSE(sl.validity()->present());
  EXPECT_EQ(s.slice(1, 1).len(), 0u);
  EXPECT_EQ(s.take(std::vector<size_t>{2, 2}).len(), 2u);

  auto f = Column::f64({1, 2, 3});
  // The full range is the case where sharing would be easiest, and it still has to copy.
  auto fs = f.slice(0, 3);
  EXPECT_NE(std::get<Column::F64>(fs.data).values.data(), std::get<Column::F64>(f.data).values.data())
      << "a slice never shares the source buffer";
}

TEST(Column, AppendRulesAndMessages) {
  auto f = Column::f64({1.0});
  // Dtypes must match exactly, even where widening would lose nothing, and a refused append leaves
  // the length at 1.
  auto r = f.append(Column::f32({1.0f}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "cannot append a float32 column onto a float64 column");
  EXPECT_EQ(Column::f64({1}).append(Column::i32({1})).error().text,
            "cannot append a int32 column onto a float64 column");
  EXPECT_EQ(f.len(), 1u);

  auto a = Column::i64_with({1, 0}, missing(2, {1}));
  // The appended side has no mask, so its two rows join as valid and only row 1 stays missing.
  ASSERT_TRUE(a.append(Column::i64({5, 6})));
  EXPECT_EQ(a.len(), 4u);
  EXPECT_EQ(a.null_count(), 1u);
  EXPECT_FALSE(a.is_valid(1));
  EXPECT_TRUE(a.is_valid(3));

  auto plain = Column::i32({1});
  ASSERT_TRUE(plain.append(Column::i32({2})));
  EXPECT_FALSE(plain.validity()->present());
}

TEST(Column, AppendLeavesClonesAndSelfAppendWorks) {
  auto s = Column::str_with({"a", "bc"}, missing(2, {0}));
  auto snap = s.clone();
  // Source and target are the same object, so the append must not read a buffer it is already
  // growing. Row 2 is the copy of the missing row 0.
  ASSERT_TRUE(s.append(s));
  EXPECT_EQ(std::get<Column::Str>(s.data).values.to_vec(), (std::vector<std::string>{"a", "bc", "a", "bc"}));
  EXPECT_FALSE(s.is_valid(2));
  EXPECT_EQ(snap.len(), 2u);
  EXPECT_EQ(snap.null_count(), 1u);

  auto f = Column::f64({1, 2});
  auto fsnap = f.clone();
  ASSERT_TRUE(f.append(f));
  EXPECT_EQ(f.to_f64_vec(), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ(fsnap.len(), 2u);
}

TEST(Column, AppendNaAndNaOf) {
  auto s = Column::str_with({"x"}, {});
  // The column starts without missing rows, so the mask has to mark the two new blanks; an empty
  // string alone is a valid value.
  s.append_na(2);
  EXPECT_EQ(std::get<Column::Str>(s.data).values.to_vec(), (std::vector<std::string>{"x", "", ""}));
  EXPECT_EQ(s.null_count(), 2u);
  s.append_na(0);
  EXPECT_EQ(s.len(), 3u);

  auto d = Column::na_of(DType::Datetime, 3);
  EXPECT_EQ(*d.as_datetime_vec(), (std::vector<int64_t>{kNaT, kNaT, kNaT}));
  auto i = Column::na_of(DType::I64, 3);
  EXPECT_EQ(*i.as_i64_vec(), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(i.null_count(), 3u);
  auto f = Column::na_of(DType::F64, 1);
  // Bits are compared because NaN never equals itself; the pattern is the plain positive quiet
  // NaN, in 64 bits here and 32 bits below.
  EXPECT_EQ(std::bit_cast<uint64_t>(f.get_f64(0)), 0x7ff8000000000000u);
  auto g = Column::f32({1});
  g.append_na(1);
  EXPECT_EQ(std::bit_cast<uint32_t>(std::get<Column::F32>(g.data).values[1]), 0x7fc00000u);
}

TEST(Column, Scatter) {
  std::vector<size_t> p02{0, 2};
  auto f = Column::f64({1, 2, 3});
  // A single value is spread over all the positions.
  EXPECT_EQ(f.scatter(p02, Column::f64({9}))->to_f64_vec(), (std::vector<double>{9, 2, 9}));
  std::vector<size_t> same{1, 1};
  // With a repeated position the last value wins, so row 1 ends as 8; the integers are converted
  // to the target's float64.
  EXPECT_EQ(f.scatter(same, Column::i64({7, 8}))->to_f64_vec(), (std::vector<double>{1, 8, 3}));
  EXPECT_EQ(f.to_f64_vec(), (std::vector<double>{1, 2, 3})) << "the input is never changed";

  std::vector<size_t> p1{1};
  auto i = Column::i64({1, 2, 3});
  // The missing mark travels with the value: an int64 target masks the row, while the float64
  // target below stores NaN.
  auto w = i.scatter(p1, Column::i64_with({0}, missing(1, {0})));
  EXPECT_FALSE(w->is_valid(1));
  EXPECT_TRUE(std::isnan(f.scatter(p1, Column::i64_with({0}, missing(1, {0})))->to_f64_vec()[1]));
  // A float may go into an int64 column when it is whole, as 2.0 is; 1.5 is refused in the table
  // below.
  EXPECT_EQ(*i.scatter(p1, Column::f64({2.0}))->as_i64_vec(), (std::vector<int64_t>{1, 2, 3}));
  auto s = Column::str_with({"a", "b"}, missing(2, {1}));
  auto sw = s.scatter(p1, Column::str_with({"zz"}, {}));
  EXPECT_FALSE(sw->validity()->present());
  EXPECT_EQ(std::get<Column::Str>(sw->data).values.to_vec(), (std::vector<std::string>{"a", "zz"}));

  const struct {
    Column target, values;
    const char* want;
  } errors[] = {
      {Column::f64({1, 2, 3}), Column::str_with({"a"}, {}), "cannot assign str values into a float64 column"},
      {Column::f32({1, 2, 3}), Column::datetime({0}), "cannot assign datetime64[ns] values into a float32 column"},
      {Column::i32({1, 2, 3}), Column::str_with({"a"}, {}), "cannot assign str values into a int32 column"},
      {Column::bool_({1, 0, 1}), Column::i64({1}), "expected a bool column, got int64"},
      {Column::i64({1, 2, 3}), Column::f64({1.5}), "value 1.5 does not fit int64"},
      {Column::i32({1, 2, 3}), Column::i64({int64_t{1} << 40}), "value 1099511627776 does not fit int32"},
      {Column::str_with({"a", "b", "c"}, {}), Column::i64({1}), "cannot select a int64 column as str"},
      {Column::datetime({1, 2, 3}), Column::i64({1}), "cannot select a int64 column as datetime"},
  };
  for (const auto& e : errors) {
    auto r = e.target.scatter(p1, e.values);
    ASSERT_FALSE(r) << e.want;
    EXPECT_EQ(r.error().kind, ErrorKind::TypeMismatch);
    EXPECT_EQ(r.error().text, e.want);
  }
}

TEST(Column, EqualsIsLogical) {
  EXPECT_TRUE(Column::f64({1, kNaN}).equals(Column::f64({1, kNaN})));
  EXPECT_TRUE(Column::f64({0.0}).equals(Column::f64({-0.0})));
  EXPECT_FALSE(Column::f64({1}).equals(Column::f32({1})));
  EXPECT_FALSE(Column::i64({1}).equals(Column::i32({1})));
  EXPECT_FALSE(Column::i64({1, 2}).equals(Column::i64({1})));
  EXPECT_FALSE(Column::i64({1, 2}).equals(Column::i64_with({1, 2}, missing(2, {1}))));
  // Values under missing rows do not count; an all-set bitmap equals absent.
  EXPECT_TRUE(Column::i64_with({1, 5}, missing(2, {1})).equals(Column::i64_with({1, 6}, missing(2, {1}))));
  // Marking both rows missing and then valid again is how the test gets a bitmap with all bits set
  // instead of none.
  Validity all_set;
  all_set.set(0, 2, false);
  all_set.set(0, 2, true);
  EXPECT_TRUE(Column::i64_with({1, 2}, all_set).equals(Column::i64({1, 2})));
  EXPECT_FALSE(Column::str_with({"a"}, {}).equals(Column::str_with({"b"}, {})));
  EXPECT_TRUE(Column::datetime({kNaT}).equals(Column::datetime({kNaT})));
}

TEST(Column, CloneSharesWriteDoesNot) {
  auto c = Column::i64({1, 2});
  auto k = c.clone();
  // Equal data pointers show that the clone took no copy; the append that follows must then leave
  // the clone at two rows.
  EXPECT_EQ(std::get<Column::I64>(c.data).values.data(), std::get<Column::I64>(k.data).values.data());
  ASSERT_TRUE(c.append(Column::i64({3})));
  EXPECT_EQ(k.len(), 2u);
  auto solo = Column::i64({1});
  const int64_t* before = std::get<Column::I64>(solo.data).values.data();
  // Appending zero rows must not move the buffer either, since the address taken before it is
  // compared after the write.
  solo.append_na(0);
  std::get<Column::I64>(solo.data).values.make_mut()[0] = 4;
  EXPECT_EQ(std::get<Column::I64>(solo.data).values.data(), before) << "an unshared write copies nothing";
}

}  // namespace
}  // namespace tarvo::core
