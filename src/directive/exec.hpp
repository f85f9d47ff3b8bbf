#pragma once
// The value rules of directive evaluation, shared by every read of a
// directive (exec_resume.hpp's evaluator): operators over values, the truth
// and float readings of an operand, a command's arguments by its parameters,
// and the time-frame text.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "compute/indicators/table.hpp"
#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::exec {

using core::Column;
using core::DataFrame;

// One argument per parameter of `entry` from a command bound to it, by the
// parameter's kind (a time frame as its minutes), into `out`. Reads no
// column: a plan reads its commands' arguments when it is compiled, before
// any row (exec_plan.cpp).
Result<void> read_args(const Command& cmd, const indicators::Indicator& entry, std::vector<indicators::Arg>& out);
// The same into the first entry.params.size() places of `out`, which has
// room; each place is constructed anew, so it may be raw storage.
Result<void> read_args(const Command& cmd, const indicators::Indicator& entry, std::span<indicators::Arg> out);

// An intermediate value of an evaluation over `rows` rows: a column of that many
// rows, or a number not yet spread over them.
using Value = std::variant<Column, double>;
// An operator over values; the operands are numeric (check_operand).
Value binary_value(BinOp op, Value left, Value right, size_t rows);
Value unary_value(UnaryOp op, Value operand, size_t rows);
Result<void> check_operand(const Value& v);
// A value as the float64 series of one command input over `rows` rows: a
// Flags input as truth values 0.0 / 1.0, any other numeric as floats.
Result<Column> input_floats(Value v, indicators::Input kind, size_t rows);
// A value as a column of `rows` rows.
Column value_column(Value v, size_t rows);

// A binary operator over two numeric columns; the result has the left
// operand's length (rows past the shorter operand are false or NaN).
Column apply_binary(BinOp op, const Column& left, const Column& right);
// Truth values of a numeric column: a bool column's stored bytes, otherwise
// value != 0 (NaN is true).
std::vector<uint8_t> as_bool(const Column& column);
// A frame column (alias resolved) as a float64 column: the column itself
// when it is float64, else its values converted.
Result<Column> col_f64(const DataFrame& frame, std::string_view name);
Result<void> require_numeric(core::DType dtype);
// A time-frame text such as "15m", "4h" or "1d" as minutes.
Result<int64_t> tf_to_minutes(std::string_view text);

}  // namespace tarvo::directive::exec
