#pragma once
// Element-wise arithmetic and comparison of two columns aligned by position,
// and the extremes of one column. Integer results wrap in their own width.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/column.hpp"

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

}  // namespace tarvo::core
