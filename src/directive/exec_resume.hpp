#pragma once
// Cached directive columns after appended rows.
//
// A frame caches a directive column with a record (core ComputedMeta): the
// canonical text, the rows it covers, its lookback, the rows cut from the
// frame's front since (origin) and, where the command allows, a resume
// state: the carry of the indicator after the last covered row. This module
// captures that state after a full computation and brings a stale column up
// to date by one of three paths, all dispatched through the indicator table:
//
//   direct     the few commands whose rows follow from the bar's own inputs
//              ("tr", "mom:5", ...) are updated from their canonical text,
//              without parsing it;
//   resume     a command with a state continues its kernel from the state
//              over the new rows (a stateless command computes them);
//   recompute  anything else is evaluated again over a slice of twice its
//              lookback before the first stale row, checked at the seam
//              against the stored value, else over the whole frame.
//
// The resume and direct paths read only the rows they need: a float64 column
// is handed to the kernel as a view of its own values (nothing is copied, and
// the kernel reads only the rows before the first new one that it needs); any
// other numeric column converts just the rows from a little before the first
// new row. So one new bar costs O(1) in the frame's length.
//
// What a frame's refresh does per stale record (Refresher and apply_refresh
// do all of it):
//
//   exec_resume::Refresher r(frame);                 // one per refresh call
//   for (auto& [key, rec] : core::dataframe::stale_computed_entries(frame, name)) {
//     auto plan = TRY(r.refresh(key, rec));          // computes, writes nothing
//     TRY(exec_resume::apply_refresh(frame, key, std::move(plan)));
//   }
//
// and when it first materialises a directive:
//
//   auto [column, state] = TRY(exec::execute_with_state(frame, *tree));
//   // or: column = TRY(exec::execute(frame, *tree)); state = initial_state(frame, *tree);
//   record = {canonical, state, lookback::lookback(*tree), frame.height(), 0};
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "compute/indicators/table.hpp"
#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::exec_resume {

using core::Column;
using core::ComputedMeta;
using core::DataFrame;
using indicators::ResumeState;

// The command a resume dispatches on: the node's own command, or a bare name
// bound with every argument at its default (then it has no series).
class ResumeCommand {
 public:
  explicit ResumeCommand(const Command& node_command) : borrowed_(&node_command) {}
  explicit ResumeCommand(Command&& bound) : owned_(std::move(bound)) {}

  const Command& command() const { return owned_ ? *owned_ : *borrowed_; }
  std::string_view name() const { return command().name; }
  std::optional<std::string_view> sub() const {
    const auto& s = command().sub;
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  }
  std::span<const ArgValue> args() const { return command().args; }
  std::span<const Node> series() const { return command().series; }

 private:
  const Command* borrowed_ = nullptr;
  std::optional<Command> owned_;
};

// A Command node, or a Name that binds as a command; none for anything else
// (an expression, a number, an empty name, a name that is no command).
std::optional<ResumeCommand> as_command(const Node& node);

// The state of the directive over all rows of `frame`: empty for a command
// whose new rows need no carry (read nothing), the kernel's final state for a
// stateful one, none when the directive cannot be resumed (not a command, no
// resume form, an operand missing or not numeric, too little data).
std::optional<ResumeState> initial_state(const DataFrame& frame, const Node& node);

// The rows from `start` to the end of `frame` continued from `state`, and
// the state after the last row; none when the column cannot be resumed this
// time (the caller recomputes). `start` is the rows the column covers,
// `origin` the rows cut from the frame's front since the state was taken.
struct Resumed {
  Column column;  // float64, height - start rows
  ResumeState state;
};
std::optional<Resumed> execute_resume(const DataFrame& frame, const Node& node, const ResumeState& state,
                                      size_t start, size_t origin);

// The period of a text that is exactly `name`, ':' and an unsigned decimal
// integer (one leading '+' allowed); none otherwise.
std::optional<uint64_t> period_of(std::string_view text, std::string_view name);

// --- direct path ---

// A canonical text the refresh updates without the engine: a command whose
// rows follow from the bar's inputs, written bare or (when it takes a
// period) as name:period, with no series operand.
struct Direct {
  const indicators::Indicator* entry = nullptr;
  std::optional<uint64_t> period;
};
std::optional<Direct> direct_command(std::string_view text);
// The value at `row` (below the height); NaN without reading anything for a
// row before the command's first value; none when an input column is
// missing or not numeric.
std::optional<double> direct_value(const DataFrame& frame, const Direct& direct, size_t row);
// Rows `start` to the end, float64; none when an input cannot be read.
std::optional<Column> direct_tail(const DataFrame& frame, const Direct& direct, size_t start);

// --- recompute path ---

// Relative tolerance of the seam check, and the recompute window in
// lookbacks before the first stale row.
inline constexpr double kSeamTolerance = 1e-9;
inline constexpr uint64_t kWindowFactor = 2;

struct Recomputed {
  Column tail;                       // rows `rows` to the end of the frame
  std::optional<ResumeState> state;  // initial_state over the whole frame
  bool whole = false;                // evaluated over every row (no seam)
};
// Evaluates `tree` over rows [rows - m, height) with m = max(2 * lookback, 1)
// and keeps the rows from `rows` on when its value at rows - 1 agrees with
// the stored one (`stored`, may be null) within the tolerance; otherwise,
// or when rows <= m, over the whole frame. A bare name is evaluated as a
// command, never read back as a column. Evaluation errors are returned.
Result<Recomputed> recompute_tail(const DataFrame& frame, const Node& tree, size_t rows, uint64_t lookback,
                                  const Column* stored);

// --- one record ---

enum class Path : uint8_t {
  Current,     // the record already covers the frame: nothing to write
  DirectRow,   // one new row of a direct command; the state stays
  DirectTail,  // several new rows of a direct command; the state becomes empty
  Resume,      // continued from the state (or computed, stateless)
  Recompute,   // evaluated again; the state is captured afresh, origin 0
};

// What a refresh writes: `tail` from row `start`, then the record's state
// and origin become `state` and `origin`.
struct Refresh {
  Path path = Path::Current;
  size_t start = 0;
  Column tail;
  std::optional<ResumeState> state;
  uint64_t origin = 0;
};

// One refresh call over a frame. The base frame (the columns that are not
// cached directive columns) is built once, when a directive with a written
// series operand or an expression needs it, so such an operand is evaluated
// afresh and never read from another, possibly stale, cached column.
class Refresher {
 public:
  explicit Refresher(const DataFrame& frame) : frame_(frame) {}

  // Errors: the parser's for a stored text that no longer parses (syntax
  // kind), evaluation errors of the recompute path.
  Result<Refresh> refresh(std::string_view key, const ComputedMeta& record);

 private:
  Result<const DataFrame*> base();

  const DataFrame& frame_;
  std::optional<DataFrame> base_;
};

// Writes a refresh into the column named exactly `key` and its record.
// Errors: the column is missing (column-not-found), a direct row into a
// column that is not float64 ("computed scalar dtype F64 does not match
// column ..."), and those of DataFrame::update_computed_tail.
Result<void> apply_refresh(DataFrame& frame, std::string_view key, Refresh refresh);
// As above with the record keyed `key` already found (it must be that
// record: the tail write keeps it in place).
Result<void> apply_refresh(DataFrame& frame, std::string_view key, Refresh refresh, ComputedMeta* record);
// As above with the column's position and its record (null when it has
// none) already found.
Result<void> apply_refresh_at(DataFrame& frame, size_t pos, Refresh&& refresh, ComputedMeta* record);

}  // namespace tarvo::directive::exec_resume
