/*
 * Checks the column kernels: arithmetic, comparison, minimum and maximum, and integer floor
 * division. Inputs are small columns, and the results are read back through the stored values and
 * the validity mask separately, because a missing row still has a stored value. The kernels treat
 * missing rows differently: arithmetic passes them on, comparison turns them into plain verdicts,
 * and the extremes skip them. Integer results wrap on overflow, and a mask is created only when
 * some row needs it.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/column/ops.hpp"
#include "core/column_fixture.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Copies the stored bytes without looking at validity, so a missing row shows whatever the kernel
// computed there. Pair it with valid_rows when missing rows matter. std::get throws for a column
// that is not Bool.
std::vector<uint8_t> bytes(const Column& c) {
  const auto& v = std::get<Column::Bool>(c.data).values;
  return {v.begin(), v.end()};
}

std::vector<bool> valid_rows(const Column& c) {
  std::vector<bool> out;
  for (size_t i = 0; i < c.len(); ++i) out.push_back(c.is_valid(i));
  return out;
}

TEST(ColumnBinary, ResultDTypeFollowsPromotionTable) {
  // The order here fixes the rows and columns of the table below: float64, float32, bool, int64,
  // int32.
  std::vector<Column> cols = {Column::f64({1}), Column::f32({1}), Column::bool_({1}), Column::i64({1}),
                              Column::i32({1})};
  DType F = DType::F64, S = DType::F32, L = DType::I64, I = DType::I32, B = DType::Bool;
  // Rows are the left operand and columns the right, and the table is symmetric. float32 survives
  // only with itself; with an integer or bool it widens to float64. A bool takes the type of the
  // integer beside it, and int64 wins over int32.
  DType want[5][5] = {{F, F, F, F, F}, {F, S, F, F, F}, {F, F, B, L, I}, {F, F, L, L, L}, {F, F, I, L, I}};
  for (size_t a = 0; a < 5; ++a)
    for (size_t b = 0; b < 5; ++b) {
      auto r = Column::binary(cols[a], cols[b], ArithOp::Add);
      ASSERT_TRUE(r) << a << "," << b;
      EXPECT_EQ(r->dtype(), want[a][b]) << a << "," << b;
    }
}

TEST(ColumnBinary, IntegersCombineNullsAndWrap) {
  // Row 1 is missing on the left and row 2 on the right; either is enough to make the result
  // missing, so just row 0, 1 + 10, survives.
  auto r = Column::binary(Column::i64_with({1, 0, 3}, missing(3, {1})), Column::i32_with({10, 20, 0}, missing(3, {2})),
                          ArithOp::Add);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dtype(), DType::I64);
  EXPECT_EQ(valid_rows(*r), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(r->get_i64(0), 11);

  // The smallest int32 is written as -2147483647 - 1 because 2147483648 does not fit in an int
  // literal. Signed overflow is undefined in C++, so the wrapped results asserted here cannot come
  // from plain int arithmetic.
  auto w = Column::binary(Column::i32({2147483647, -2147483647 - 1}), Column::i32({1, 1}), ArithOp::Add);
  EXPECT_EQ(std::get<Column::I32>(w->data).values[0], -2147483647 - 1);
  w = Column::binary(Column::i32({-2147483647 - 1}), Column::i32({1}), ArithOp::Sub);
  EXPECT_EQ(std::get<Column::I32>(w->data).values[0], 2147483647);
  // The product is 2^32, whose low 32 bits are all zero.
  w = Column::binary(Column::i32({65536}), Column::i32({65536}), ArithOp::Mul);
  EXPECT_EQ(std::get<Column::I32>(w->data).values[0], 0);
  // Twice the largest int64 is 2^64 - 2, which wraps to -2. The smallest times -1 is 2^63, which
  // wraps back to the smallest.
  auto m = Column::binary(Column::i64({kMax64, kMin64}), Column::i64({2, -1}), ArithOp::Mul);
  EXPECT_EQ(m->get_i64(0), -2);
  EXPECT_EQ(m->get_i64(1), kMin64);
  auto none = Column::binary(Column::i64({1}), Column::i64({2}), ArithOp::Add);
  EXPECT_FALSE(std::get<Column::I64>(none->data).validity.present());
}

TEST(ColumnBinary, FloatsAndBools) {
  auto f = Column::binary(Column::f32({1.5f}), Column::f32({2.25f}), ArithOp::Add);
  EXPECT_EQ(f->dtype(), DType::F32);
  EXPECT_EQ(std::get<Column::F32>(f->data).values[0], 3.75f);
  // float32 arithmetic stays single precision: 1 + 2^-30 rounds back to 1.
  f = Column::binary(Column::f32({1.0f}), Column::f32({std::ldexp(1.0f, -30)}), ArithOp::Add);
  EXPECT_EQ(std::get<Column::F32>(f->data).values[0], 1.0f);

  // With a float operand the result has no need of a mask to be read: to_f64_vec gives the missing
  // bool row as NaN.
  auto g = Column::binary(Column::bool_with({1, 0, 0}, missing(3, {2})), Column::f64({1, 2, 3}), ArithOp::Mul);
  auto gv = g->to_f64_vec();
  EXPECT_EQ(gv[0], 1.0);
  EXPECT_EQ(gv[1], 0.0);
  EXPECT_TRUE(std::isnan(gv[2]));

  Column a = Column::bool_with({1, 0, 0}, missing(3, {2}));
  Column b = Column::bool_({0, 0, 1});
  // Between two bools Add acts as "or" and Mul as "and". Row 2 is missing in a, yet its stored
  // byte is still computed, 0 or 1 giving 1, so the validity is checked separately.
  auto sum = Column::binary(a, b, ArithOp::Add);
  EXPECT_EQ(bytes(*sum), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(valid_rows(*sum), (std::vector<bool>{true, true, false}));
  auto prod = Column::binary(a, b, ArithOp::Mul);
  EXPECT_EQ(bytes(*prod), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(valid_rows(*prod), (std::vector<bool>{true, true, false}));

  auto bi = Column::binary(Column::bool_({1, 1}), Column::i64({5, -1}), ArithOp::Sub);
  EXPECT_EQ(bi->dtype(), DType::I64);
  EXPECT_EQ(bi->get_i64(0), -4);
  EXPECT_EQ(bi->get_i64(1), 2);
}

TEST(ColumnBinary, UnequalLengthsUseTheShorter) {
  // The missing row 2 lies beyond the shorter operand, so it is cut off and the null count is 0.
  auto r = Column::binary(Column::i64_with({1, 2, 3}, missing(3, {2})), Column::i64({1, 1}), ArithOp::Add);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->len(), 2u);
  EXPECT_EQ(r->null_count(), 0u);
  auto f = Column::binary(Column::f64({1}), Column::i32({1, 2, 3}), ArithOp::Sub);
  EXPECT_EQ(f->len(), 1u);
}

TEST(ColumnBinary, Refusals) {
  struct Case {
    Column l, r;
    ArithOp op;
    const char* msg;
  };
  // When both operands are unsupported the message names the left one, as the datetime and str
  // case shows. Bool subtraction is refused even though its operand types are otherwise accepted.
  Case cases[] = {
      {Column::str_with({"a"}, {}), Column::f64({1}), ArithOp::Add, "a numeric operation is not supported on a str column"},
      {Column::f64({1}), Column::datetime({1}), ArithOp::Mul,
       "a numeric operation is not supported on a datetime64[ns] column"},
      {Column::datetime({1}), Column::str_with({"a"}, {}), ArithOp::Add,
       "a numeric operation is not supported on a datetime64[ns] column"},
      {Column::bool_({1}), Column::bool_({0}), ArithOp::Sub,
       "the `-` operator is not supported for bool columns (use `^`)"},
  };
  for (auto& c : cases) {
    auto r = Column::binary(c.l, c.r, c.op);
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.error(), TarvoError::type_mismatch(c.msg));
  }
}

// The operator is not validated: a value that is neither Add nor Sub falls through to
// multiplication, so 3 and 4 give 12. The kernel also stops at the shorter span, which leaves the
// single result 1 - 5.
TEST(BinaryKernel, AnyOtherOperatorMultiplies) {
  std::vector<int64_t> a{3, kMax64}, b{4, 2};
  EXPECT_EQ(binary_kernel(std::span<const int64_t>(a), std::span<const int64_t>(b), static_cast<ArithOp>(7)),
            (std::vector<int64_t>{12, -2}));
  std::vector<int32_t> c{1, 2, 3}, d{5};
  EXPECT_EQ(binary_kernel(std::span<const int32_t>(c), std::span<const int32_t>(d), ArithOp::Sub),
            (std::vector<int32_t>{-4}));
}

// Row verdicts for the six operators, in CmpOp order.
std::vector<std::vector<uint8_t>> all_ops(const Column& l, const Column& r) {
  std::vector<std::vector<uint8_t>> out;
  for (int op = 0; op < 6; ++op) {
    // The cast depends on the enumerators of CmpOp running from 0 to 5 in the order of the
    // expected table; reordering them would shift the verdicts.
    auto c = Column::compare(l, r, static_cast<CmpOp>(op));
    EXPECT_TRUE(c);
    EXPECT_FALSE(std::get<Column::Bool>(c->data).validity.present());
    out.push_back(bytes(*c));
  }
  return out;
}

TEST(ColumnCompare, MissingRowsAreOnlyNotEqual) {
  //                        Eq    Ne    Lt    Le    Gt    Ge   per row: less, equal, greater, missing
  std::vector<std::vector<uint8_t>> want = {{0, 1, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0},
                                            {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}};
  struct Case {
    const char* what;
    Column l, r;
  };
  // Every pair lays its four rows out as less, equal, greater, missing. In several pairs the
  // missing row stores equal values on both sides, such as 4 and 4, so a kernel that ignored the
  // mask would wrongly report Eq there.
  Case cases[] = {
      {"float64", Column::f64({1, 2, 3, kNaN}), Column::f64({2, 2, 2, kNaN})},
      {"float32/int32", Column::f32({1, 2, 3, 4}), Column::i32_with({2, 2, 2, 4}, missing(4, {3}))},
      {"bool", Column::bool_with({0, 1, 1, 1}, missing(4, {3})), Column::bool_({1, 1, 0, 1})},
      {"int64/bool", Column::i64({0, 1, 2, 1}), Column::bool_with({1, 1, 1, 1}, missing(4, {3}))},
      {"str", Column::str_with({"ab", "abc", "b", ""}, missing(4, {3})), Column::str_with({"abc", "abc", "abc", ""}, {})},
      {"datetime", Column::datetime({-5, 7, 9, kNaT}), Column::datetime({0, 7, 8, 1})},
  };
  for (auto& c : cases) EXPECT_EQ(all_ops(c.l, c.r), want) << c.what;
}

TEST(ColumnCompare, BytesCompareUnsignedAndIntegersExactly) {
  // The first byte 0xc3 is 195, above 'z' at 122. Compared as signed char it would be -61 and the
  // verdict would flip.
  auto hi = Column::compare(Column::str_with({"\xc3\xa9"}, {}), Column::str_with({"z"}, {}), CmpOp::Gt);
  EXPECT_EQ(bytes(*hi), (std::vector<uint8_t>{1}));
  // 2^53 + 1 and 2^53 round to one double but are different integers.
  int64_t big = (int64_t{1} << 53) + 1;
  // Converted to doubles, both pairs would compare equal, since the largest int64 and its
  // neighbour both round to 2^63. Two integer columns must therefore be compared as integers.
  auto eq = Column::compare(Column::i64({big, kMax64}), Column::i64({big - 1, kMax64 - 1}), CmpOp::Eq);
  EXPECT_EQ(bytes(*eq), (std::vector<uint8_t>{0, 0}));
  auto gt = Column::compare(Column::i64({big}), Column::i32({0}), CmpOp::Gt);
  EXPECT_EQ(bytes(*gt), (std::vector<uint8_t>{1}));
  // With a float on one side the comparison goes through doubles.
  auto fe = Column::compare(Column::i64({big}), Column::f64({9007199254740992.0}), CmpOp::Eq);
  EXPECT_EQ(bytes(*fe), (std::vector<uint8_t>{1}));
}

TEST(ColumnCompare, RefusesMixedFamilies) {
  struct Case {
    Column l, r;
    const char* msg;
  };
  Case cases[] = {
      {Column::str_with({"a"}, {}), Column::i64({1}), "cannot compare a str column with a int64 column"},
      {Column::f64({1}), Column::datetime({1}), "cannot compare a float64 column with a datetime64[ns] column"},
      {Column::datetime({1}), Column::str_with({"a"}, {}), "cannot compare a datetime64[ns] column with a str column"},
  };
  for (auto& c : cases) {
    auto r = Column::compare(c.l, c.r, CmpOp::Eq);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), TarvoError::type_mismatch(c.msg));
  }
}

TEST(ColumnExtreme, PerDType) {
  auto f64_of = [](const TypedScalar& s) { return std::get<TypedScalar::F64>(s.data).value; };
  // The flag picks the maximum when true and the minimum when false. NaN entries are skipped, and
  // a NaN comes back only when no number is left.
  auto mx = Column::extreme(Column::f64({kNaN, 1, 3, kNaN, 2}), true);
  EXPECT_EQ(f64_of(mx), 3.0);
  auto zero = Column::extreme(Column::f64({0.0, -0.0}), false);
  EXPECT_FALSE(std::signbit(f64_of(zero))) << "ties keep the earlier value";
  EXPECT_TRUE(std::isnan(f64_of(Column::extreme(Column::f64({kNaN}), true))));

  // An empty float32 column keeps its own scalar type, tag 1, and reports NaN inside it.
  auto f32 = Column::extreme(Column::f32({}), true);
  ASSERT_EQ(f32.tag(), 1u);
  EXPECT_TRUE(std::isnan(std::get<TypedScalar::F32>(f32.data).value));
  EXPECT_EQ(std::get<TypedScalar::F32>(Column::extreme(Column::f32({2, -1}), false).data).value, -1.0f);

  // The 100 is the largest stored value but is missing, so the answer is 7.
  auto i = Column::extreme(Column::i64_with({100, -5, 7}, missing(3, {0})), true);
  EXPECT_EQ(std::get<TypedScalar::I64>(i.data).value, 7);
  auto j = Column::extreme(Column::i32_with({100, -5, 7}, missing(3, {1})), false);
  EXPECT_EQ(std::get<TypedScalar::I32>(j.data).value, 7);
  // An integer scalar cannot express "no value", so a column with no present row answers with a
  // float64 NaN, tag 0. Callers must check the tag before reading an I64 or I32.
  auto none = Column::extreme(Column::na_of(DType::I64, 3), true);
  ASSERT_EQ(none.tag(), 0u);
  EXPECT_TRUE(std::isnan(f64_of(none)));

  Column b = Column::bool_with({0, 1, 1}, missing(3, {1}));
  EXPECT_TRUE(std::get<TypedScalar::Bool>(Column::extreme(b, true).data).value);
  EXPECT_FALSE(std::get<TypedScalar::Bool>(Column::extreme(b, false).data).value);
  EXPECT_TRUE(std::get<TypedScalar::Bool>(Column::extreme(Column::bool_({1, 1}), false).data).value);
  EXPECT_TRUE(std::isnan(f64_of(Column::extreme(Column::na_of(DType::Bool, 2), false))));

  // The extreme of a datetime column comes back as a float64, with kNaT skipped; a str column
  // gives NaN and not an error.
  EXPECT_EQ(f64_of(Column::extreme(Column::datetime({kNaT, 5, -3}), false)), -3.0);
  EXPECT_TRUE(std::isnan(f64_of(Column::extreme(Column::str_with({"a"}, {}), true))));
}

TEST(IntFloorDiv, RoundsDownWrapsAndTracksMissing) {
  Column l = Column::i64_with({-7, 7, kMin64, 6, 5, 0}, missing(6, {4}));
  Column r = Column::i64({2, -2, -1, 3, 1, 0});
  auto lv = *l.as_i64_vec(), rv = *r.as_i64_vec();
  auto q = int_floordiv(l, r, lv, rv);
  // Quotients round toward negative infinity: -7 / 2 is -3.5 and gives -4, where C++ division
  // would give -3. The smallest int64 divided by -1 overflows and wraps to itself. The missing row
  // and the zero divisor both store 0 and are marked missing.
  EXPECT_EQ(q.values, (std::vector<int64_t>{-4, -4, kMin64, 2, 0, 0}));
  std::vector<bool> valid;
  for (size_t i = 0; i < 6; ++i) valid.push_back(q.validity.is_valid(i));
  EXPECT_EQ(valid, (std::vector<bool>{true, true, true, true, false, false}))
      << "a zero divisor that slips through is a missing row, not a trap";

  auto all = int_floordiv(Column::i64({9}), Column::i64({4}), std::vector<int64_t>{9}, std::vector<int64_t>{4});
  EXPECT_FALSE(all.validity.present());
}

TEST(IntFloorDiv, Int32ResultKeepsLow32Bits) {
  Column l = Column::i32({-2147483647 - 1, -7});
  Column r = Column::bool_({1, 1});
  auto lv = *l.as_i64_vec(), rv = *r.as_i64_vec();
  auto neg = Column::i32({-1, 2});
  auto q = int_floordiv(l, neg, lv, *neg.as_i64_vec());
  // Both operand lists are already int64, so the width of the result has to come from the columns.
  // The first quotient is 2147483648; its low 32 bits, read as int32, are -2147483648.
  EXPECT_EQ(q.values, (std::vector<int64_t>{-2147483647 - 1, -4}));
  EXPECT_EQ(int_floordiv(l, r, lv, rv).values, (std::vector<int64_t>{-2147483647 - 1, -7}));
}

}  // namespace
}  // namespace tarvo::core
