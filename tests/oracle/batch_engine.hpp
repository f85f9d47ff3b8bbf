#pragma once
// A batch evaluator of directives kept for the tests: an independent reading
// of a bound tree over a whole frame, node by node in the order of the text
// (depth first, a command's inputs in order), against which the live
// evaluator's columns, states and errors are compared. A name reads any
// frame column as it stands, cached directive columns included.
//
//   auto tree = TRY(parse("close > ma:20"));
//   Column c = TRY(oracle::execute(frame, *tree));           // bool column
//   auto [col, state] = TRY(oracle::execute_with_state(frame, *tree));
#include <optional>
#include <string_view>
#include <vector>

#include "compute/indicators/table.hpp"
#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::oracle {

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
// parameter.
struct CommandCall {
  const indicators::Indicator* entry = nullptr;
  std::vector<Column> columns;
  std::vector<indicators::Series> inputs;
  std::vector<indicators::Arg> args;

  indicators::Call call() const { return {*entry, inputs, args}; }
};
Result<CommandCall> prepare_call(const DataFrame& frame, const Command& cmd);

}  // namespace tarvo::directive::oracle
