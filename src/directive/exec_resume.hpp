#pragma once
// The evaluator of directives: every read of a directive is one pass over
// its plan, children before parents.
//
// A directive is compiled once per text into a Plan: the nodes, children
// before parents, with each command's entry, arguments, inputs and margin.
// evaluate() takes the nodes in that order over the rows from `from` to the
// end; where an error is met is where the plan stands, so df.exec and a
// cached read word the same bad text alike. Two switches set what a pass is:
//
//   df.exec (evaluate_as_stands)   every row from row 0, names reading the
//                                  frame's columns as they stand (cached
//                                  directive columns included), no state kept
//   a cached read                  names that are cached directive columns
//                                  are their commands, evaluated afresh; the
//                                  pass leaves a TreeState, one NodeState per
//                                  node, to go on from over new rows alone
//
// What a NodeState keeps:
//
//   command        its kernel's state after the last row it took in (a
//                  stateful line), and the last rows of its inputs that the
//                  kernel reads again (its lookback, or its resume's reach
//                  where longer); until its kernel has a state, every row it
//                  has seen. A frame column's kept rows are read from the
//                  frame while it still holds them.
//   cross          the operands' values on the row before
//   the rest       nothing: names read the frame's new rows, numbers are
//                  numbers, arithmetic, comparison and logic act row by row
//                  on their operands' new values
//
// A first read (materialize) is the pass from row 0 with empty states; a
// refresh goes on from the record's state. Both are this one pass, and one
// builder makes every command's node (its inputs, the rows it kept, its rows
// by its kernel's mode, what it keeps next); what the pass is for only sets
// where a command's rows come from:
//
//   a first read   a line of a multi-line command over the frame's own
//                  columns (no forming row held), its plan that one
//                  command, read while other lines of it stand current (or
//                  its command keeps a pair): the command's sweep (the
//                  rule in indicators::first_read_sweeps), whose other lines
//                  it hands out as siblings (Materialized::siblings), each
//                  built by its own first read from its rows and state in
//                  the sweep
//   a refresh      the live case: a plan of one command over the frame's
//                  own float64 columns, going on from a state that holds no
//                  row: its kernel's rows as they come (Evaluation::values),
//                  its input columns found through the RefreshHint, its node
//                  moved on in the record's own state
//
// A state that does not fit the plan, or a kernel that declines to resume,
// makes the pass start again from row 0 (the column computed anew, its
// origin 0).
//
//   exec_resume::Refresher r(frame, /*hold_last=*/tf);
//   exec_resume::Evaluation fresh;
//   for each stale record rec of column pos:
//     if (TRY(r.refresh(rec, fresh)))       // the state moves on, the rows are computed
//       TRY(exec_resume::apply_refresh_at(frame, pos, fresh, &rec));
//
// A time-framed frame folds bars into its last row: its states stand before
// that row (hold_last), so a fold only sends the records back one row
// (DataFrame::reopen_computed_row) and the next refresh computes it again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::exec_resume {

using core::Column;
using core::ComputedMeta;
using core::DataFrame;
using core::dataframe::NodeState;
using core::dataframe::TreeState;

class Plan;

// The plan of a canonical directive text, kept per thread for the texts a
// live loop refreshes bar after bar (valid until the next call). Errors: the
// parser's for a text that does not parse.
Result<const Plan*> plan_of(std::string_view text);

// Rows `from` to the end of the frame, and the state after them.
struct Evaluation {
  size_t from = 0;
  std::optional<Column> rows;
  // A one-command directive's float rows as its kernel gave them, from
  // `skip` on (when `rows` is empty): written without a column around them.
  std::vector<double> values;
  size_t skip = 0;
  TreeState state;
  uint64_t origin = 0;  // of the state: 0 when the evaluation started again from row 0
  // A first read's states near the frame's end, or along it (see
  // materialize): the history its record starts with. Held apart, so that
  // the evaluation of a live bar, which has none, is dropped at little cost.
  std::shared_ptr<core::dataframe::History> kept;
};

// Evaluates `plan` over the rows from `from` on, continuing `state` (which
// stands after row from - 1; null: from row 0), into `out`. `origin` is the
// rows cut from the frame's front since the state was taken. With
// `hold_last` the next state stands before the frame's last row. Errors:
// evaluation errors (unknown names, operands that are not numeric, missing
// columns).
Result<void> evaluate(const DataFrame& frame, const Plan& plan, const TreeState* state, size_t from, uint64_t origin,
                      bool hold_last, Evaluation& out);

// df.exec: `text` over every row the frame holds, its names reading the
// frame's columns as they stand, no state taken. Errors: the parser's, then
// the evaluation's, as a first read of the same text gives them.
Result<Column> evaluate_as_stands(const DataFrame& frame, std::string_view text);

// The first evaluation of a directive: its column over every row and the
// record that caches it under `canonical`, lookback `lookback`; a long line
// of one command leaves in the record's history its state a few hundred rows
// before the end, so a cut near the end evaluates only those rows. A line of a
// multi-line command over the frame's own columns read while another line of
// that command stands over every row is computed in one sweep with its
// sibling lines, which come back in `siblings` (owned by
// `canonical`) for the frame to keep until they are read
// (DataFrame::keep_siblings, DataFrame::adopt_sibling): each with the column
// and record its own first read would give.
struct Materialized {
  Column column;
  ComputedMeta record;
  core::dataframe::SiblingMemo siblings;
};
Result<Materialized> materialize(const DataFrame& frame, std::string_view canonical, uint64_t lookback,
                                 bool hold_last);

// What the last refresh of a record found, kept by a caller that refreshes
// it again (a live loop reading the same key bar after bar): the plan of the
// record's text, and the positions of its command's input columns in the
// frame layout `layout` (DataFrame::layout; 0: none known). Each is checked
// before use.
struct RefreshHint {
  std::shared_ptr<const Plan> plan;
  uint64_t layout = 0;
  std::array<uint32_t, 5> inputs{};
  // The record the plan was taken for, in the layout `layout`: a record's
  // text changes only with the layout number.
  const ComputedMeta* record = nullptr;
  // Buffers for the record's next state where a refresh takes the general
  // course of its step: the state it replaces is kept here for the next.
  TreeState spare;
};

// One refresh call over a frame.
class Refresher {
 public:
  Refresher(const DataFrame& frame, bool hold_last) : frame_(frame), hold_last_(hold_last) {}

  // Computes the record's stale rows into `out` and moves its state and
  // origin on (its rows are set when the column is written); false when the
  // record was current. On error the record is as it was. Errors: the
  // parser's for a stored text that no longer parses, evaluation errors.
  // `hint`, when given, holds what an earlier refresh of this record found:
  // taken when its plan's text is still the record's, else replaced.
  Result<bool> refresh(ComputedMeta& record, Evaluation& out, RefreshHint* hint = nullptr);

 private:
  const DataFrame& frame_;
  bool hold_last_;
};

// Before the frame drops rows from its front: the commands over frame
// columns, which read the rows they keep from the frame, copy them into
// their states.
void keep_frame_rows(DataFrame& frame);

// The rows [lo, hi) of a frame (DataFrame::slice), each record going on from
// the frame's history, whatever the slice's length: it keeps the rows the
// frame's record computed and their values, its state where that stands
// inside the slice (else its state at the slice's end is taken from its
// history when first needed), and, cut at the front, its state before the
// slice's first row with the marks inside the slice, so that a later cut
// evaluates only the slice's own rows. A record that starts past the slice's
// front stays at 0 rows; one whose history is not on hand starts afresh at
// 0 rows, so no column mixes two histories. The frame's records keep the
// states the walks to the slice's first row went through (keep_found), so
// its next cut there walks no further than the nearest.
DataFrame cut_rows(const DataFrame& frame, size_t lo, size_t hi);

// Drops the first `rows` rows of a frame whose records stand over them (a
// windowed frame's trim), keeping each record's history: its state before
// the new first row (the last trim's mark when it stands there), its marks
// and recent states after it, and its current state as the next trim's mark.
void drop_front(DataFrame& frame, size_t rows);

// Writes a refresh into the column at `pos` and its record (which covers the
// rows written). A failed write resets the record, so the next read
// computes the column anew. Errors: those of
// DataFrame::update_computed_tail_at.
Result<void> apply_refresh_at(DataFrame& frame, size_t pos, const Evaluation& refresh, ComputedMeta* record);

}  // namespace tarvo::directive::exec_resume
