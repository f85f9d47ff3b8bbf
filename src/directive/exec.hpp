#pragma once
// The evaluator: a bound directive tree to one column of a frame.
//
// Names are frame columns (through the alias map) or, failing that, bare
// commands; numbers are constant columns; operators act row by row; a
// command reads one float series per input of its indicator-table entry
// (the written operand, or the default column) and runs the entry's batch
// line. The walk keeps its own stack, so any depth the parser accepts
// evaluates in constant C++ stack. The frame is only read.
//
//   auto tree = TRY(parse("close > ma:20"));
//   Column c = TRY(exec::execute(frame, *tree));           // bool column
//   auto [col, state] = TRY(exec::execute_with_state(frame, *tree));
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

// Any node: a column of the frame's height (a name gives the named column
// itself, of its own dtype), or the first error met, depth first and left
// before right.
Result<Column> execute(const DataFrame& frame, const Node& node);

// The column, and when the root is a command (or a bare command name) whose
// table entry captures one, its final state, taken from the same inputs the
// column was computed from (none when the entry has no state or finds too
// little data).
struct Evaluated {
  Column column;
  std::optional<indicators::ResumeState> state;
};
Result<Evaluated> execute_with_state(const DataFrame& frame, const Node& node);

// A name evaluated as a command with nothing written: binding errors come
// back unchanged.
Result<Column> exec_bare_command(const DataFrame& frame, std::string_view name);

// One command's call of its table entry: the entry, the float64 columns that
// back its inputs (written operands evaluated, absent ones read from their
// default columns), the inputs as views of them and one argument per
// parameter. The evaluator builds one for each command it reads, and hands
// it to the entry's batch (and final_state where a state is captured).
struct CommandCall {
  const indicators::Indicator* entry = nullptr;
  std::vector<Column> columns;
  std::vector<indicators::Series> inputs;
  std::vector<indicators::Arg> args;

  indicators::Call call() const { return {*entry, inputs, args}; }
};
Result<CommandCall> prepare_call(const DataFrame& frame, const Command& cmd);

// One argument per parameter of `entry` from a command bound to it, by the
// parameter's kind (a time frame as its minutes), into `out`. Reads no
// column: what the resume code needs before it knows which rows to read.
Result<void> read_args(const Command& cmd, const indicators::Indicator& entry, std::vector<indicators::Arg>& out);
// The same into the first entry.params.size() places of `out`, which has
// room; each place is constructed anew, so it may be raw storage.
Result<void> read_args(const Command& cmd, const indicators::Indicator& entry, std::span<indicators::Arg> out);

// An intermediate value of a walk over `rows` rows: a column of that many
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
