#pragma once
// Element-wise arithmetic, division and comparison of two columns aligned by
// position, and the extremes of one column. Integer results wrap in their
// own width.
//
// Either side may be one value standing for every row (a scalar operand):
//   Column one = Column::i64({2});
//   auto r = binary_op(Operand::of(s), Operand::scalar(one), ArithOp::Mul);   // s * 2
// which gives exactly what the same call gives with the value repeated n
// times, without building that column.
#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/column.hpp"
#include "core/vector_pool.hpp"

namespace tarvo::core {

enum class ArithOp : uint8_t { Add = 0, Sub = 1, Mul = 2 };
enum class CmpOp : uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

// A typed numeric value: what Column::extreme and the series reductions
// return. Alternatives in DType order, so the tag is the dtype code.
struct TypedScalar {
  struct F64 { double value; };
  struct F32 { float value; };
  struct Bool { bool value; };
  struct I64 { int64_t value; };
  struct I32 { int32_t value; };
  std::variant<F64, F32, Bool, I64, I32> data;

  size_t tag() const { return data.index(); }
  DType dtype() const { return static_cast<DType>(data.index()); }
};

// One side of an element-wise operation: a column, or the first row of a
// column repeated for every row. Holds a pointer: the column outlives the call.
struct Operand {
  const Column* column;
  bool broadcast = false;

  static Operand of(const Column& c) { return {&c, false}; }
  static Operand scalar(const Column& one_row) { return {&one_row, true}; }
};

// The row count of an operation: the shorter of two columns, the column's
// against a scalar, 1 for two scalars.
size_t operand_rows(Operand a, Operand b);

// Column::binary with either side possibly a scalar.
Result<Column> binary_op(Operand left, Operand right, ArithOp op);
// Column::compare with either side possibly a scalar.
Result<Column> compare_op(Operand left, Operand right, CmpOp op);

// num / den as float64 (IEEE: x/0 is an infinity, 0/0 NaN; missing cells
// read as NaN). Refuses a str or datetime side (the numerator checked
// first) and two bools.
Result<Column> true_divide(Operand num, Operand den);
// Floor quotients. Two integer-like sides (bool, int32, int64; not both
// bool) without a present zero in the denominator divide as integers
// (int64 when either side is int64, else int32; missing where either side
// is missing); anything else is floor(num / den) in float64.
Result<Column> floor_divide(Operand num, Operand den);

// left op right over the shorter length, wrapping on overflow; any operator
// other than Add and Sub multiplies.
std::vector<int64_t> binary_kernel(std::span<const int64_t> left, std::span<const int64_t> right, ArithOp op);
std::vector<int32_t> binary_kernel(std::span<const int32_t> left, std::span<const int32_t> right, ArithOp op);

struct FloorDivResult {
  std::vector<int64_t> values;  // 0 under missing rows
  Validity validity;
};

// Floor quotients of two integer-like columns (bool, int32, int64) read as
// int64. INT64_MIN / -1 wraps to INT64_MIN; an int32 result (neither side
// int64) keeps the low 32 bits of each quotient. Callers route a present
// zero divisor to the float path; one that slips through gives a missing row.
FloorDivResult int_floordiv(const Column& left, const Column& right, std::span<const int64_t> lv,
                            std::span<const int64_t> rv);

// ---- building result vectors -------------------------------------------------

// Rows per block of build_values: 16 KiB, which stays in the first-level cache.
template <class T>
constexpr size_t build_block() {
  return 16384 / sizeof(T);
}

// A vector of n values written by fill(start, count, out) block by block
// (count is build_block<T>() but for the last block): no zero fill first,
// and a large result on recycled pages or huge pages.
//   auto v = build_values<double>(n, [&](size_t i, size_t k, double* o) { for (...) o[j] = a[i + j] * 2; });
template <class T, class Fill>
std::vector<T> build_values(size_t n, Fill&& fill) {
  std::vector<T> out = reserved_vector<T>(n);
  constexpr size_t kBlock = build_block<T>();
  T buf[kBlock];
  for (size_t i = 0; i < n; i += kBlock) {
    const size_t k = std::min(kBlock, n - i);
    fill(i, k, buf);
    out.insert(out.end(), buf, buf + k);
  }
  return out;
}

}  // namespace tarvo::core
