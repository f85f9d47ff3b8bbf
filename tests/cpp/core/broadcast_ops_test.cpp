// Scalar (broadcast) operands, division, the pairwise sums, selection
// quantiles and the lane-wise extremes, each against a plain restatement.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/column/ops.hpp"
#include "core/column_fixture.hpp"
#include "core/stats.hpp"

namespace tarvo::core {
namespace {

using fixture::kNaN;
using fixture::missing;

const double kInf = std::numeric_limits<double>::infinity();

// Builds the reference operand for the broadcast tests by taking row 0 n times, so `one` needs at
// least one row whenever n is above 0. With n = 0 the index list is empty.
Column repeat(const Column& one, size_t n) { return one.take(std::vector<size_t>(n, 0)); }

// Columns of every numeric dtype over n rows, a few missing, with zeros,
// negatives and values at the integer limits.
std::vector<Column> numeric_columns(size_t n) {
  // Seeding with n gives each length its own data, the same on each run, so a failure can be
  // replayed from the n in its message.
  std::mt19937_64 rng(n);
  std::vector<double> f(n);
  std::vector<float> g(n);
  std::vector<uint8_t> b(n);
  std::vector<int64_t> l(n);
  std::vector<int32_t> i(n);
  std::vector<size_t> holes;
  for (size_t r = 0; r < n; ++r) {
    // The remainder is cast to signed before 20 is subtracted, so a draw of 5 becomes -15 instead
    // of wrapping. The range is -20 to 20.
    const int64_t v = static_cast<int64_t>(rng() % 41) - 20;
    // Quarters here and eighths below are exact in binary (v = -7 gives -1.75), so the inputs
    // themselves carry no rounding. The float columns mark missing rows with NaN, while the other
    // three share the `holes` list.
    f[r] = r % 11 == 3 ? kNaN : static_cast<double>(v) / 4.0;
    g[r] = r % 13 == 5 ? std::nanf("") : static_cast<float>(v) / 8.0f;
    b[r] = v > 0;
    // The limits sit at rows 1, 18, 35 and so on, and the i32 minimum at rows 2, 21 and so on, so
    // the one-row columns never contain them.
    l[r] = r % 17 == 1 ? std::numeric_limits<int64_t>::max() : v;
    i[r] = r % 19 == 2 ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(v);
    if (r % 7 == 6) holes.push_back(r);
  }
  return {Column::f64(f), Column::f32(g), Column::bool_with(b, missing(n, holes)), Column::i64_with(l, missing(n, holes)),
          Column::i32_with(i, missing(n, holes))};
}

// One-row columns for the broadcast side: present and missing values of several dtypes, an integer
// zero for the division paths, and a negative integer, where flooring and truncating differ.
std::vector<Column> scalars() {
  return {Column::f64({2.5}), Column::f64({kNaN}), Column::f32({-0.5f}), Column::bool_({1}),
          Column::na_of(DType::Bool, 1), Column::i64({-3}), Column::i64({0}), Column::na_of(DType::I64, 1),
          Column::i32({7}), Column::na_of(DType::I32, 1)};
}

// `where` is a callable rather than a string because gtest evaluates the streamed message only on
// failure, which spares formatting text for each passing comparison.
template <class F>
void expect_same(const Result<Column>& got, const Result<Column>& want, F where) {
  // Must be fatal, since the lines below dereference both results. ASSERT returns from this helper
  // only, so the calling test carries on with its next case.
  ASSERT_EQ(got.has_value(), want.has_value()) << where();
  // Both sides failed at this point, so there is no column to read. A broadcast refusal must carry
  // the same error as the column one.
  if (!want) {
    EXPECT_EQ(got.error(), want.error()) << where();
    return;
  }
  EXPECT_EQ(got->dtype(), want->dtype()) << where();
  EXPECT_TRUE(got->equals(*want)) << where();
  // equals() reads NaN as missing; the float results must match bit for bit.
  if (want->dtype() != DType::F64) return;
  for (size_t r = 0; r < want->len(); ++r) {
    // NaN rows are skipped because their bit patterns may differ, and equals() has already checked
    // them as missing. Comparing bits for the rest tells -0.0 from 0.0, which == would not.
    if (std::isnan(want->get_f64(r))) continue;
    EXPECT_EQ(std::bit_cast<uint64_t>(got->get_f64(r)), std::bit_cast<uint64_t>(want->get_f64(r))) << where();
  }
}

TEST(BroadcastOperands, EqualTheRepeatedColumn) {
  // 37 rows cross the sixteen-row compare step; 20000 cross a result block.
  for (size_t n : {0u, 1u, 37u, 20000u}) {
    for (const Column& col : numeric_columns(n)) {
      for (const Column& one : scalars()) {
        const Column full = repeat(one, n);
        auto where = [&] { return fmt::format("n={} {} vs scalar {}", n, dtype_name(col.dtype()), dtype_name(one.dtype())); };
        // Operators are reached by casting 0, 1 and 2, so an enumerator with a higher value is not
        // covered until the bound is raised. The comparison loop below works the same way with
        // six.
        for (int op = 0; op < 3; ++op) {
          const auto a = static_cast<ArithOp>(op);
          expect_same(binary_op(Operand::of(col), Operand::scalar(one), a), Column::binary(col, full, a), where);
          expect_same(binary_op(Operand::scalar(one), Operand::of(col), a), Column::binary(full, col, a), where);
        }
        for (int op = 0; op < 6; ++op) {
          const auto c = static_cast<CmpOp>(op);
          expect_same(compare_op(Operand::of(col), Operand::scalar(one), c), Column::compare(col, full, c), where);
          // Swapping the sides matters for the ordered operators: op 2 is a < b, so a scalar on
          // the left asks a different question from a scalar on the right.
          expect_same(compare_op(Operand::scalar(one), Operand::of(col), c), Column::compare(full, col, c), where);
        }
        // The reference for division is the same function given two full columns, so these four
        // checks prove that the two forms agree, not that the quotients are right. The Division
        // test pins actual values.
        expect_same(true_divide(Operand::of(col), Operand::scalar(one)), true_divide(Operand::of(col), Operand::of(full)), where);
        expect_same(true_divide(Operand::scalar(one), Operand::of(col)), true_divide(Operand::of(full), Operand::of(col)), where);
        expect_same(floor_divide(Operand::of(col), Operand::scalar(one)), floor_divide(Operand::of(col), Operand::of(full)), where);
        expect_same(floor_divide(Operand::scalar(one), Operand::of(col)), floor_divide(Operand::of(full), Operand::of(col)), where);
      }
    }
  }
}

TEST(BroadcastOperands, StrAndDatetimeComparisons) {
  // "a" is a prefix of the scalar "ab", so ordering them depends on length as well as shared
  // characters. Row 4 is missing although "x" is stored under it.
  Column s = Column::str_with({"a", "ab", "", "b", "x"}, missing(5, {4}));
  // Against the scalar 0 these rows are below, equal, missing and above. The second scalar, kNaT,
  // makes the broadcast side missing instead.
  Column d = Column::datetime({-5, 0, kNaT, 7, 3});
  const Column ones[] = {Column::str_with({"ab"}, {}), Column::str_with({""}, missing(1, {0}))};
  for (const Column& one : ones)
    for (int op = 0; op < 6; ++op) {
      auto where = [&] { return fmt::format("str op {}", op); };
      expect_same(compare_op(Operand::of(s), Operand::scalar(one), static_cast<CmpOp>(op)),
                  Column::compare(s, repeat(one, 5), static_cast<CmpOp>(op)), where);
    }
  for (const Column& one : {Column::datetime({0}), Column::datetime({kNaT})})
    for (int op = 0; op < 6; ++op) {
      auto where = [&] { return fmt::format("datetime op {}", op); };
      // The scalar is on the left here, whereas the string loop above has it on the right.
      expect_same(compare_op(Operand::scalar(one), Operand::of(d), static_cast<CmpOp>(op)),
                  Column::compare(repeat(one, 5), d, static_cast<CmpOp>(op)), where);
    }
}

TEST(FloatCompare, EveryOperatorOverNaNAndSignedZeros) {
  // Long enough for the vector steps and a tail; both sides columns.
  std::vector<double> x, y;
  // Pairing each of the eight values with all eight gives 64 rows, including NaN against NaN and
  // 0.0 against -0.0 in both orders.
  const double pool[] = {1.0, -1.0, 0.0, -0.0, kNaN, kInf, -kInf, 2.5};
  for (double a : pool)
    for (double b : pool) {
      x.push_back(a);
      y.push_back(b);
    }
  for (int op = 0; op < 6; ++op) {
    auto got = compare_op(Operand::of(Column::f64(x)), Operand::of(Column::f64(y)), static_cast<CmpOp>(op));
    // Reads the stored booleans directly, without consulting validity, so a NaN row must hold a
    // real true or false. std::get throws if the result is not a Bool column.
    const auto& v = std::get<Column::Bool>(got->data).values;
    for (size_t r = 0; r < x.size(); ++r) {
      const double a = x[r], b = y[r];
      // Spells out the meaning of each CmpOp value, so reordering that enum breaks this line. With
      // NaN on either side only op 1 (!=) is true. 0.0 and -0.0 are equal, so <= holds between
      // them and < does not.
      const bool want = op == 0 ? a == b : op == 1 ? a != b : op == 2 ? a < b : op == 3 ? a <= b : op == 4 ? a > b : a >= b;
      EXPECT_EQ(v[r], want) << op << " " << a << " " << b;
    }
  }
}

TEST(Division, RefusalsAndDtypes) {
  // A success becomes an empty string, so a division that should have been refused fails the text
  // comparison instead of reading a missing error.
  auto err = [](Result<Column> r) { return r ? std::string() : r.error().text; };
  EXPECT_EQ(err(true_divide(Operand::of(Column::str_with({"a"}, {})), Operand::of(Column::datetime({1})))),
            "a numeric operation is not supported on a str column");
  // The f64 operand on the left is acceptable, so the message names the right one. In the case
  // above both are unsupported and the left one is named.
  EXPECT_EQ(err(floor_divide(Operand::of(Column::f64({1})), Operand::of(Column::datetime({1})))),
            "a numeric operation is not supported on a datetime64[ns] column");
  EXPECT_EQ(err(true_divide(Operand::of(Column::bool_({1})), Operand::scalar(Column::bool_({1})))),
            "division is not supported between two bool columns");
  EXPECT_EQ(err(floor_divide(Operand::of(Column::bool_({1})), Operand::of(Column::bool_({1})))),
            "floor division is not supported between two bool columns");
  // i32 with an i64 scalar widens to I64. -7 / 2 is -3.5, which floors to -4 where integer
  // truncation would give -3.
  auto q = floor_divide(Operand::of(Column::i32_with({7, -7, 5}, missing(3, {2}))), Operand::scalar(Column::i64({2})));
  EXPECT_EQ(q->dtype(), DType::I64);
  EXPECT_EQ(q->get_i64(1), -4);
  EXPECT_FALSE(q->is_valid(2));
  // A zero under a missing denominator keeps the integer path.
  auto z = floor_divide(Operand::of(Column::i32({6, 6})), Operand::of(Column::i32_with({3, 0}, missing(2, {1}))));
  EXPECT_EQ(z->dtype(), DType::I32);
  EXPECT_EQ(z->get_i64(0), 2);
  EXPECT_FALSE(z->is_valid(1));
  // A present zero anywhere sends the whole division to floats.
  auto f = floor_divide(Operand::of(Column::i64({6, 6})), Operand::scalar(Column::bool_({0})));
  EXPECT_EQ(f->dtype(), DType::F64);
  EXPECT_EQ(f->get_f64(0), kInf);
}

TEST(BuildValues, EveryBlockBoundary) {
  const size_t block = build_block<double>();
  // The sizes fall just below, on and just above one block. The last one makes three full blocks
  // and a remainder of five.
  for (size_t n : {size_t{0}, size_t{1}, block - 1, block, block + 1, 3 * block + 5}) {
    // The callback fills k values starting at row i, and `o` is indexed from 0 within that run.
    // Each value is its own row number, so a skipped, repeated or misplaced block shows up as a
    // wrong value.
    auto v = build_values<double>(n, [](size_t i, size_t k, double* o) {
      for (size_t j = 0; j < k; ++j) o[j] = static_cast<double>(i + j);
    });
    ASSERT_EQ(v.size(), n);
    for (size_t r = 0; r < n; ++r) ASSERT_EQ(v[r], static_cast<double>(r));
  }
}

// NumPy's pairwise summation, restated (NaN read as 0).
double numpy_pairwise(const double* a, size_t n) {
  // NaN is replaced rather than removed, so each value keeps its position and the grouping depends
  // on the full length, not on how many values are present.
  auto t = [](double x) { return std::isnan(x) ? 0.0 : x; };
  if (n < 8) {
    double res = 0.0;
    for (size_t i = 0; i < n; ++i) res += t(a[i]);
    return res;
  }
  if (n <= 128) {
    double r[8];
    for (size_t j = 0; j < 8; ++j) r[j] = t(a[j]);
    size_t i = 8;
    for (; i < n - n % 8; i += 8)
      for (size_t j = 0; j < 8; ++j) r[j] += t(a[i + j]);
    // The bracketing is part of the expected result: floating-point addition is not associative,
    // so another order could change the last bits. The leftover n % 8 values are added after this,
    // one by one.
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += t(a[i]);
    return res;
  }
  size_t n2 = n / 2;
  // Rounding down to a multiple of 8 keeps the left part free of a tail. For n = 255, 127 becomes
  // 120, and the remaining 135 is above 128, so it splits again into 64 and 71.
  n2 -= n2 % 8;
  return numpy_pairwise(a, n2) + numpy_pairwise(a + n2, n - n2);
}

TEST(PairwiseSum, MatchesNumPysOrderAndCounts) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal(0.0, 1e3);
  // The lengths surround the switches at 8 and 128, and the larger ones exercise the recursive
  // split.
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 127u, 128u, 129u, 255u, 1000u, 65537u}) {
    std::vector<double> v(n);
    size_t present = 0;
    for (size_t i = 0; i < n; ++i) {
      v[i] = i % 9 == 4 ? kNaN : normal(rng);
      present += !std::isnan(v[i]);
    }
    // Adding 0.0 turns a -0.0 total into +0.0. The eight running sums start from the data, so
    // without it a long run of negative zeros would keep its sign.
    const double want = 0.0 + numpy_pairwise(v.data(), n);
    EXPECT_EQ(std::bit_cast<uint64_t>(stats::pairwise_sum(v)), std::bit_cast<uint64_t>(want)) << n;
    const auto sc = stats::sum_count(v);
    EXPECT_EQ(sc.count, present) << n;
    // The mean divides by the present count, not by n. Row 0 is never NaN, so only n = 0 reaches
    // the else branch.
    if (present) EXPECT_EQ(stats::mean(v), want / static_cast<double>(present)) << n;
    else EXPECT_TRUE(std::isnan(stats::mean(v))) << n;
  }
  // A sum of no values, or of negative zeros only, is +0.0.
  EXPECT_FALSE(std::signbit(stats::pairwise_sum(std::vector<double>{})));
  EXPECT_FALSE(std::signbit(stats::pairwise_sum(std::vector<double>(20, -0.0))));
  EXPECT_FALSE(std::signbit(stats::pairwise_sum(std::vector<float>{-0.0f})));
  EXPECT_TRUE(std::isnan(stats::mean(std::vector<double>{kNaN})));
  EXPECT_TRUE(std::isnan(stats::var(std::vector<double>{1.0, kNaN})));
  // The present values 1 and 3 have mean 2 and squared deviations summing to 2. Dividing by 2 - 1
  // gives 2, which is why a single present value above yields NaN. The standard error below is
  // sqrt(2 / 2) = 1.
  EXPECT_EQ(stats::var(std::vector<double>{1.0, 3.0, kNaN}), 2.0);
  EXPECT_EQ(stats::sem(std::vector<double>{1.0, 3.0}), 1.0);
}

// The present values in stable ascending order.
std::vector<double> stable_sorted(std::vector<double> v) {
  // NaN has to go before sorting, because it breaks the strict weak ordering std::stable_sort
  // requires. Stability matters as 0.0 and -0.0 compare equal: they stay in input order, and the
  // tests compare bits.
  std::erase_if(v, [](double x) { return std::isnan(x); });
  std::stable_sort(v.begin(), v.end());
  return v;
}

// The quantile as a stable sort defines it, from its sorted values.
double quantile_of_sorted(const std::vector<double>& v, double q) {
  if (v.empty()) return kNaN;
  // Linear interpolation between neighbouring ranks, for q from 0 to 1. For {-1, 0, 1, 2} and q =
  // 0.75, pos is 2.25, so the result is 1 + 0.25 * (2 - 1) = 1.25.
  const double pos = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(pos)), hi = static_cast<size_t>(std::ceil(pos));
  const double frac = pos - std::floor(pos);
  // Returning the element itself keeps the sign of -0.0, which adding 0.0 would lose. The next
  // line avoids inf - inf, which is NaN.
  if (frac == 0.0) return v[lo];
  if (v[lo] == v[hi] && std::isinf(v[lo])) return v[lo];
  return v[lo] + frac * (v[hi] - v[lo]);
}

TEST(Quantiles, SelectionEqualsTheStableSort) {
  std::mt19937_64 rng(9);
  // Deliberately unsorted and with 0.25 twice: results must come back in the order of the request.
  const std::vector<double> qs = {0.9, 0.0, 0.5, 0.25, 0.25, 1.0, 1.0 / 3.0, 0.75, 0.501, 0.1};
  for (size_t n : {1u, 2u, 3u, 4u, 10u, 101u, 1000u}) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
      const int k = static_cast<int>(rng() % 9);
      // Ties, both zeros, infinities and holes.
      v[i] = k == 0 ? 0.0 : k == 1 ? -0.0 : k == 2 ? kNaN : k == 3 ? kInf : static_cast<double>(rng() % 5) - 2.0;
    }
    const auto got = stats::quantiles(v, qs);
    const auto sorted = stable_sorted(v);
    for (size_t j = 0; j < qs.size(); ++j) {
      const double want = quantile_of_sorted(sorted, qs[j]);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got[j])) << n << " " << qs[j];
      } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(got[j]), std::bit_cast<uint64_t>(want)) << n << " q=" << qs[j];
      }
      // A single quantile must match the batch result bit for bit, and here that includes NaN
      // results.
      EXPECT_EQ(std::bit_cast<uint64_t>(stats::quantile(v, qs[j])), std::bit_cast<uint64_t>(got[j]));
    }
  }
  EXPECT_TRUE(std::isnan(stats::quantile(std::vector<double>{kNaN, kNaN}, 0.5)));
}

TEST(Quantiles, LongInputsOfEveryShape) {
  // Long enough to be bracketed by a sample: distinct values, few distinct
  // values, sorted runs, long NaN runs and zeros of both signs.
  const std::vector<double> qs = {0.0, 0.001, 0.25, 0.5, 0.5, 0.75, 0.999, 1.0};
  std::mt19937_64 rng(21);
  std::normal_distribution<double> normal;
  const size_t n = 150000;
  std::vector<std::vector<double>> inputs(5, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    inputs[0][i] = normal(rng);
    inputs[1][i] = static_cast<double>(rng() % 3) - 1.0;  // -1, 0, 1
    // Turns about half the zeros negative, so the sign of a quantile that falls among them depends
    // on their input order.
    if (inputs[1][i] == 0.0 && rng() % 2) inputs[1][i] = -0.0;
    inputs[2][i] = static_cast<double>(i);
    inputs[3][i] = i < n * 9 / 10 ? kNaN : normal(rng);  // the present values all at the end
    // A fifth of the rows are NaN and about one in a hundred of the rest is infinite, so the
    // highest quantiles land among the infinities.
    inputs[4][i] = i % 5 == 0 ? kNaN : (rng() % 100 == 0 ? kInf : normal(rng));
  }
  for (size_t c = 0; c < inputs.size(); ++c) {
    const auto got = stats::quantiles(inputs[c], qs);
    const auto present = stable_sorted(inputs[c]);
    for (size_t j = 0; j < qs.size(); ++j) {
      const double want = quantile_of_sorted(present, qs[j]);
      EXPECT_EQ(std::bit_cast<uint64_t>(got[j]), std::bit_cast<uint64_t>(want)) << c << " q=" << qs[j];
    }
    const double med = stats::median(inputs[c]);
    const size_t m = present.size();
    // The median is expected as half the sum of the two middle values, not through the
    // interpolation formula, since the two can round differently. No input here is all NaN, so m /
    // 2 - 1 does not wrap.
    const double want = m % 2 ? present[m / 2] : (present[m / 2 - 1] + present[m / 2]) * 0.5;
    EXPECT_EQ(std::bit_cast<uint64_t>(med), std::bit_cast<uint64_t>(want)) << c;
  }
  EXPECT_TRUE(std::isnan(stats::median(std::vector<double>{})));
  EXPECT_EQ(stats::median(std::vector<double>{4, kNaN, 1, 3, 2}), 2.5);
  EXPECT_EQ(stats::median(std::vector<double>{kInf, 1, kInf}), kInf);
}

TEST(FloatExtreme, LanesTailsAndEdges) {
  for (size_t n : {1u, 7u, 8u, 9u, 33u, 1000u}) {
    // Moves the extreme through about seven positions for long inputs and through each row for
    // short ones. The floor of 1 keeps the loop advancing when n / 7 is 0.
    for (size_t at = 0; at < n; at += std::max<size_t>(1, n / 7)) {
      std::vector<double> v(n, 1.0);
      v[at] = -3.0;
      // Puts a NaN right after the extreme, wrapping to row 0 from the last row. With n = 1 it
      // would overwrite the extreme itself, hence the guard.
      if (n > 1) v[(at + 1) % n] = kNaN;
      EXPECT_EQ(std::get<TypedScalar::F64>(Column::extreme(Column::f64(v), false).data).value, -3.0) << n << " " << at;
      v[at] = 9.0;
      EXPECT_EQ(std::get<TypedScalar::F64>(Column::extreme(Column::f64(v), true).data).value, 9.0) << n << " " << at;
    }
  }
  auto min_of = [](std::vector<double> v) { return std::get<TypedScalar::F64>(Column::extreme(Column::f64(v), false).data).value; };
  // When each value is the worst possible one for the search, the answer must still be that
  // infinity. The f32 maximum at the end checks the same from the other side.
  EXPECT_EQ(min_of(std::vector<double>(20, kInf)), kInf);
  EXPECT_TRUE(std::isnan(min_of(std::vector<double>(20, kNaN))));
  std::vector<double> zeros(20, 1.0);
  zeros[12] = -0.0;
  zeros[3] = 0.0;  // the first zero in row order wins
  EXPECT_FALSE(std::signbit(min_of(zeros)));
  // Row 3 no longer holds a zero, which leaves the -0.0 in row 12 as the minimum, and its sign
  // must survive.
  zeros[3] = 2.0;
  EXPECT_TRUE(std::signbit(min_of(zeros)));
  auto f32 = Column::extreme(Column::f32(std::vector<float>(17, -std::numeric_limits<float>::infinity())), true);
  EXPECT_EQ(std::get<TypedScalar::F32>(f32.data).value, -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace tarvo::core
