#pragma once
// Row transforms of one column, each returning a new column:
// Column::shift, Column::round, Column::select (with Column::select_nulls)
// and Column::fill_dir (declared on Column), and the element-wise, running
// and ranking transforms below, which the series and frame methods share.
//
//   Column lg = TRY(math_f64(c, MathFn::Ln));                  // float64, NaN where missing
//   Column run = TRY(cumulative(c, CumOp::Sum));               // int sums wrap in their width
//   std::vector<double> r = rank(c, RankTies::Average, true, false, RankNa::Keep);
//   Column kept = TRY(select_op(Operand::of(c), keep, Operand::scalar(zero), DType::F64));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/column.hpp"
#include "core/column/ops.hpp"

namespace tarvo::core {

// ---- element-wise -----------------------------------------------------------

enum class MathFn : uint8_t { Ln, Log10, Exp, Sqrt, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Floor, Ceil };

// fn of every row's float reading (missing rows read NaN) as a float64
// column; a str or datetime column is a type mismatch ("a numeric operation
// is not supported on a {} column").
Result<Column> math_f64(const Column& column, MathFn fn);

// Absolute values in the column's own dtype: floats lose their sign (NaN
// kept as it is), bool unchanged, ints wrap (the minimum maps to itself)
// under the shared validity; str and datetime refused ("expected a numeric
// column, got {}").
Result<Column> abs_values(const Column& column);

// Values bounded to [lower, upper] (either optional; a value below lower
// becomes lower, then one above upper becomes upper). Floats keep their
// dtype (float32 bounds rounded to float32 first); bool reads the bounds as
// truths; ints stay ints when every bound is a whole number inside their
// range, else become float64. lower > upper is an invalid value; str and
// datetime are refused ("cannot clip a {} column").
Result<Column> clip(const Column& column, std::optional<double> lower, std::optional<double> upper);

// ---- running ------------------------------------------------------------------

enum class CumOp : uint8_t { Sum, Prod, Max, Min };

// The running sum, product, maximum or minimum of the present cells; a
// missing cell stays missing and leaves the running value alone. Floats
// keep their width (float32 arithmetic in float32); bool sums and products
// are int64 and bool extremes bool; ints wrap in their own width; str and
// datetime take the extremes only ("expected a numeric column, got {}").
// Bool and int results share the column's validity.
Result<Column> cumulative(const Column& column, CumOp op);

// x[i] - x[i - n], missing where i - n falls outside the rows or either
// side is missing: floats in their own width, ints wrapping; bool, str and
// datetime are refused with the subtraction's own messages.
Result<Column> diff(const Column& column, int64_t n);

// Linear interpolation in row position across interior gaps of the float
// reading; leading and trailing gaps stay NaN. str and datetime refused.
Result<Column> interpolate_linear(const Column& column);

// ---- ranking ------------------------------------------------------------------

enum class RankTies : uint8_t { Average, Min, Max, First, Dense };
enum class RankNa : uint8_t { Keep, Top, Bottom };

// 1-based ranks of the present cells in the column's own order (floats by
// value with the two zeros equal, ints and datetimes as integers, bools
// false first, strings bytewise), equal values sharing a rank by `ties`;
// `pct` divides by the number of present cells (by the number of distinct
// values for Dense). Without `pct`, Top and Bottom rank the missing rows
// before or after the rest, in row order and never tied (after the last
// dense rank for Dense); otherwise missing rows are NaN.
std::vector<double> rank(const Column& column, RankTies ties, bool ascending, bool pct, RankNa na);

// ---- selection ------------------------------------------------------------------

// Column::select with either side possibly one row standing for every row.
// Both sides are converted whole to `dtype`, the first before the second.
Result<Column> select_op(Operand first, std::span<const uint8_t> mask, Operand second, DType dtype);

// select_op of the column where it is present and `fill` elsewhere, in
// one pass for a float column.
Result<Column> fill_missing(const Column& column, Operand fill, DType dtype);

// Whether any row is missing (stops at the first).
bool has_missing(const Column& column);

// The present (valid) rows in ascending order.
std::vector<size_t> present_positions(const Column& column);

// 1 for every present row, 0 for every missing one.
std::vector<uint8_t> present_mask(const Column& column);

}  // namespace tarvo::core
