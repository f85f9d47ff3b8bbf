/*
 * Checks the column operations that build a new column from old ones: shift, round, select,
 * select_nulls and fill_dir. Results are mostly compared whole with equals, and some checks look
 * into the stored values or the validity to pin what a missing row holds and whether a buffer is
 * shared. round and select can refuse their input, so their results are unwrapped before use, and
 * the refusals are matched by exact message.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/column/transform.hpp"
#include "core/column_fixture.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

const double kInf = std::numeric_limits<double>::infinity();

// The result is dereferenced unchecked, so this helper is only for calls where round succeeds, as
// it must for float64.
std::vector<double> round_f64(std::vector<double> v, int32_t d) { return Column::f64(std::move(v)).round(d)->to_f64_vec(); }

TEST(ColumnShift, MovesRowsAndMarksVacatedOnesMissing) {
  Column c = Column::i64({1, 2, 3});
  struct Case {
    int64_t n;
    Column want;
  };
  // A positive n moves values to later rows, a negative one to earlier rows, and a distance of at
  // least the length leaves every row missing. The minimum of int64_t is included because its
  // negation does not fit the type, so a distance cannot be had by negating n.
  Case cases[] = {
      {1, Column::i64_with({0, 1, 2}, missing(3, {0}))},
      {-1, Column::i64_with({2, 3, 0}, missing(3, {2}))},
      {3, Column::na_of(DType::I64, 3)},
      {-5, Column::na_of(DType::I64, 3)},
      {std::numeric_limits<int64_t>::min(), Column::na_of(DType::I64, 3)},
      {std::numeric_limits<int64_t>::max(), Column::na_of(DType::I64, 3)},
      {0, Column::i64({1, 2, 3})},
  };
  for (auto& k : cases) {
    Column r = c.shift(k.n);
    EXPECT_TRUE(r.equals(k.want)) << k.n;
    // The stored value of row 0 is compared directly as well, so a vacated row has to hold the
    // expected filler and not a leftover: after a shift by 1 it is 0.
    EXPECT_EQ(std::get<Column::I64>(r.data).values[0], std::get<Column::I64>(k.want.data).values[0]) << k.n;
  }
  // The source's own missing rows travel with their values.
  EXPECT_TRUE(Column::i32_with({1, 2, 3}, missing(3, {0})).shift(1).equals(Column::i32_with({0, 1, 2}, missing(3, {0, 1}))));

  Column s = Column::str_with({"ab", "c", "d"}, {}).shift(1);
  EXPECT_TRUE(s.equals(Column::str_with({"", "ab", "c"}, missing(3, {0}))));
  EXPECT_EQ(std::get<Column::Str>(s.data).values.get(0), "");

  EXPECT_TRUE(Column::datetime({7, 8}).shift(-1).equals(Column::datetime({8, kNaT})));
  auto f = Column::f32({1.5f, 2.5f}).shift(1);
  // NaN is unequal to itself, so the bits are compared. This pattern is the positive quiet NaN of
  // float32 with no payload.
  EXPECT_EQ(std::bit_cast<uint32_t>(std::get<Column::F32>(f.data).values[0]), 0x7fc00000u);
  EXPECT_EQ(Column::bool_({}).shift(2).len(), 0u);
}

TEST(ColumnRound, FloatsHalfToEven) {
  // Ties go to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4. The same holds after scaling,
  // where 0.125 at two decimals is 12.5 and gives 0.12, and 1350 at -2 is 13.5 and gives 1400.
  auto r = round_f64({2.5, 3.5, -2.5, kNaN, 0.125, 1250.0}, 0);
  EXPECT_EQ(r[0], 2.0);
  EXPECT_EQ(r[1], 4.0);
  EXPECT_EQ(r[2], -2.0);
  EXPECT_TRUE(std::isnan(r[3]));
  EXPECT_EQ(round_f64({0.125}, 2)[0], 0.12);
  EXPECT_EQ(round_f64({1250.0, 1350.0}, -2), (std::vector<double>{1200.0, 1400.0}));

  auto f = Column::f32({2.5f, 0.125f}).round(2);
  EXPECT_EQ(f->dtype(), DType::F32);
  EXPECT_EQ(std::get<Column::F32>(f->data).values[0], 2.5f);
  EXPECT_EQ(std::get<Column::F32>(f->data).values[1], static_cast<float>(0.12));
}

TEST(ColumnRound, LargeDecimalsNeverMakeAFiniteValueNonFinite) {
  double big = std::numeric_limits<double>::max();
  struct Case {
    double v;
    int32_t d;
    double want;
  };
  Case cases[] = {
      {1.5, 400, 1.5},                   // factor infinite: kept
      {1e300, 10, 1e300},                // scaled value overflows: kept
      {1.5, std::numeric_limits<int32_t>::max(), 1.5},
      {-123.0, -400, -0.0},              // factor 0: a zero of the value's sign
      {123.0, std::numeric_limits<int32_t>::min(), 0.0},
      {big, -308, big},                  // rounding up to 2e308 would overflow: kept
      {kInf, 3, kInf},
      {-kInf, -3, -kInf},
  };
  for (auto& c : cases) {
    double r = round_f64({c.v}, c.d)[0];
    EXPECT_EQ(r, c.want) << c.v << " at " << c.d;
    // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(r), std::signbit(c.want)) << c.v << " at " << c.d;
  }
  float fmax = std::numeric_limits<float>::max();
  auto f = Column::f32({fmax, 1.5f}).round(-35);  // 3403e35 does not fit float32
  EXPECT_EQ(std::get<Column::F32>(f->data).values[0], fmax);
  EXPECT_EQ(std::get<Column::F32>(Column::f32({1.5f}).round(60)->data).values[0], 1.5f);
}

TEST(ColumnRound, IntegersToTiesEvenMultiples) {
  // 25 and 35 are ties at 2.5 and 3.5 tens and go to 20 and 40. The last row is missing, yet its
  // stored 99 is rounded to 100 like the others, which lets the result share the source's validity
  // untouched.
  Column c = Column::i64_with({25, 35, -25, 7, 99}, missing(5, {4}));
  auto r = c.round(-1);
  ASSERT_TRUE(r);
  const auto& v = std::get<Column::I64>(r->data);
  EXPECT_EQ(std::vector<int64_t>(v.values.begin(), v.values.end()), (std::vector<int64_t>{20, 40, -20, 10, 100}));
  EXPECT_TRUE(v.validity.shares_with(std::get<Column::I64>(c.data).validity));
  EXPECT_TRUE(c.round(2)->equals(c));
  // 10^19 is above the largest int64_t, about 9.22 * 10^18, so the step itself cannot be held in
  // the type. The nearest multiple for these small values is 0.
  EXPECT_TRUE(c.round(-19)->equals(Column::i64_with({0, 0, 0, 0, 0}, missing(5, {4}))));
  EXPECT_TRUE(c.round(std::numeric_limits<int32_t>::min())->equals(Column::i64_with({0, 0, 0, 0, 0}, missing(5, {4}))));
  // -51 is no tie: it lies nearer to -100 than to 0.
  EXPECT_EQ(Column::i64({-150, 150, 250, -51}).round(-2)->get_i64(3), -100);
  EXPECT_TRUE(Column::i64({-150, 150, 250}).round(-2)->equals(Column::i64({-200, 200, 200})));
  // Results beyond the range wrap instead of trapping.
  EXPECT_EQ(Column::i64({std::numeric_limits<int64_t>::max()}).round(-18)->get_i64(0), 9000000000000000000);
  // The maximum ends in 807 and rounds up to a number ending in 810, which is 3 past the top and
  // wraps to the minimum plus 2.
  EXPECT_EQ(Column::i64({std::numeric_limits<int64_t>::max()}).round(-1)->get_i64(0),
            std::numeric_limits<int64_t>::min() + 2);
  // The two ends round outward to 2147483650 and -2147483650, which wrap modulo 2^32 to
  // -2147483646 and 2147483646. 45 is a tie and goes to 40.
  auto i = Column::i32({2147483647, 45, -2147483647 - 1}).round(-1);
  const auto& iv = std::get<Column::I32>(i->data).values;
  EXPECT_EQ(iv[1], 40);
  EXPECT_EQ(iv[0], static_cast<int32_t>(static_cast<uint32_t>(2147483650u)));
  EXPECT_EQ(iv[2], static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(-2147483650ll))));
  EXPECT_TRUE(Column::i32({5, 15}).round(-12)->equals(Column::i32({0, 0})));
}

TEST(ColumnRound, OtherDTypes) {
  Column b = Column::bool_with({1, 0}, missing(2, {1}));
  auto rb = b.round(-3);
  EXPECT_TRUE(std::get<Column::Bool>(rb->data).validity.shares_with(std::get<Column::Bool>(b.data).validity));
  // These types are refused even at 0 decimals, where rounding would have nothing to change.
  for (auto [c, msg] : {std::pair{Column::str_with({"a"}, {}), "cannot round a str column"},
                        std::pair{Column::datetime({1}), "cannot round a datetime64[ns] column"}}) {
    auto r = c.round(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), TarvoError::type_mismatch(msg));
  }
}

TEST(ColumnSelect, ConvertsBothColumnsThenChoosesByRow) {
  // A nonzero mask entry takes the row from the first column, a zero entry from the second.
  std::vector<uint8_t> mask{1, 0, 1};
  auto r = Column::select(Column::i64({1, 2, 3}), mask, Column::na_of(DType::I64, 3), DType::I64);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->equals(Column::i64_with({1, 0, 3}, missing(3, {1}))));

  // Rows 0 and 2 come from texts that are not numbers and row 1 from a missing int32, so all three
  // end up as NaN. Text that does not parse is no error when the target is float64.
  auto f = Column::select(Column::str_with({"a", "b", "c"}, {}), mask, Column::i32_with({7, 8, 9}, missing(3, {1})),
                          DType::F64);
  auto fv = f->to_f64_vec();
  EXPECT_TRUE(std::isnan(fv[0]) && std::isnan(fv[1]) && std::isnan(fv[2]));

  // Row 2 is chosen from the first column, where it is missing, so the result is missing there
  // although the other column has "z".
  auto s = Column::select(Column::str_with({"a", "b", "c"}, missing(3, {2})), std::vector<uint8_t>{0, 1, 1},
                          Column::str_with({"x", "y", "z"}, {}), DType::Str);
  EXPECT_TRUE(s->equals(Column::str_with({"x", "b", ""}, missing(3, {2}))));

  auto d = Column::select(Column::datetime({1, 2}), std::vector<uint8_t>{0, 1}, Column::datetime({kNaT, 5}),
                          DType::Datetime);
  EXPECT_TRUE(d->equals(Column::datetime({kNaT, 2})));

  auto b = Column::select(Column::bool_({1, 1}), std::vector<uint8_t>{1, 0}, Column::na_of(DType::Bool, 2), DType::Bool);
  EXPECT_TRUE(b->equals(Column::bool_with({1, 0}, missing(2, {1}))));

  auto f32 = Column::select(Column::f32({1.5f}), std::vector<uint8_t>{1}, Column::f64({2}), DType::F32);
  EXPECT_EQ(f32->dtype(), DType::F32);

  auto i32 = Column::select(Column::bool_({1, 0}), std::vector<uint8_t>{1, 1}, Column::i32({5, 6}), DType::I32);
  EXPECT_TRUE(i32->equals(Column::i32({1, 0})));

  auto empty = Column::select(Column::i64({}), std::vector<uint8_t>{}, Column::i64({}), DType::I64);
  EXPECT_EQ(empty->len(), 0u);
}

TEST(ColumnSelect, Refusals) {
  // The mask takes only rows of the first column, so refusals caused by the second one show that
  // both are checked in full.
  std::vector<uint8_t> mask{1, 1};
  struct Case {
    Column a, b;
    DType to;
    const char* msg;
  };
  Case cases[] = {
      // The float column is converted whole, whatever the mask says at its row.
      {Column::i64({1, 2}), Column::f64({0, 1.5}), DType::I64, "value 1.5 does not fit int64"},
      {Column::i64({1, int64_t{1} << 31}), Column::i32({0, 0}), DType::I32, "value 2147483648 does not fit int32"},
      {Column::str_with({"a", "b"}, {}), Column::i64({1, 2}), DType::Str, "cannot select a int64 column as str"},
      {Column::f64({1, 2}), Column::i64({1, 2}), DType::Str, "cannot select a float64 column as str"},
      {Column::bool_({1, 0}), Column::i64({1, 2}), DType::Bool, "expected a bool column, got int64"},
      {Column::datetime({1, 2}), Column::str_with({"a", "b"}, {}), DType::Datetime,
       "cannot select a str column as datetime"},
  };
  for (auto& c : cases) {
    auto r = Column::select(c.a, mask, c.b, c.to);
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.error(), TarvoError::type_mismatch(c.msg));
  }
  auto shortcol = Column::select(Column::i64({1}), mask, Column::i64({1, 2}), DType::I64);
  EXPECT_FALSE(shortcol) << "a column shorter than the mask is refused, not read past its end";
}

TEST(ColumnSelectNulls, FollowsTheChosenColumn) {
  Column a = Column::i64_with({1, 2, 3}, missing(3, {0}));
  Column b = Column::i64_with({1, 2, 3}, missing(3, {1}));
  // Row 0 is missing in a and row 1 in b. This mask takes each from the other column, so nothing
  // is missing and no validity is kept. The opposite choice below picks both gaps.
  Validity v = Column::select_nulls(a, std::vector<uint8_t>{0, 1, 1}, b);
  EXPECT_FALSE(v.present());
  v = Column::select_nulls(a, std::vector<uint8_t>{1, 0, 1}, b);
  EXPECT_EQ(v.null_count(), 2u);
  // The mask sets the length of the result: with no entries there are no rows to be missing,
  // though a and b have three each.
  EXPECT_FALSE(Column::select_nulls(a, std::vector<uint8_t>{}, b).present());
}

TEST(ColumnFillDir, FillsForwardAndBackward) {
  Column f = Column::f64({kNaN, 1.0, kNaN, kNaN, 2.0, kNaN});
  // Forward filling repeats the last present value and backward filling takes the next one. A gap
  // with no present value on that side stays missing, here row 0 going forward and row 5 going
  // backward.
  EXPECT_TRUE(f.fill_dir(true).equals(Column::f64({kNaN, 1.0, 1.0, 1.0, 2.0, 2.0})));
  EXPECT_TRUE(f.fill_dir(false).equals(Column::f64({1.0, 1.0, 2.0, 2.0, 2.0, kNaN})));

  Column s = Column::str_with({"", "a", "", "b", ""}, missing(5, {0, 2, 4}));
  EXPECT_TRUE(s.fill_dir(true).equals(Column::str_with({"", "a", "a", "b", "b"}, missing(5, {0}))));
  EXPECT_TRUE(s.fill_dir(false).equals(Column::str_with({"a", "a", "b", "b", ""}, missing(5, {4}))));

  EXPECT_TRUE(Column::datetime({kNaT, 4, kNaT}).fill_dir(true).equals(Column::datetime({kNaT, 4, 4})));
  EXPECT_TRUE(Column::bool_with({0, 1, 0}, missing(3, {0, 2})).fill_dir(false).equals(
      Column::bool_with({1, 1, 0}, missing(3, {2}))));

  // With no present value to copy, filling has to leave the column as it was.
  Column none = Column::na_of(DType::I64, 3);
  EXPECT_TRUE(none.fill_dir(true).equals(none));

  Column full = Column::i32({1, 2});
  Column same = full.fill_dir(true);
  // Equal data pointers show that the values were not copied, which comparing contents could not
  // tell.
  EXPECT_EQ(std::get<Column::I32>(same.data).values.data(), std::get<Column::I32>(full.data).values.data())
      << "nothing missing: a clone sharing the buffer";
}

}  // namespace
}  // namespace tarvo::core
