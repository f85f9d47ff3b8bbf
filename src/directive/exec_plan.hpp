#pragma once
// What the evaluator's files share (exec_resume.hpp has the interface): the
// plan of a directive, its steps, and the rules every pass over it reads.
//
//   exec_plan.cpp     a text compiled into a Plan, kept per thread
//   exec_resume.cpp   the evaluator: one pass over a plan, each command's
//                     node built by Evaluator::command; df.exec, first reads
//                     and the sibling lines of a command's sweep
//   exec_refresh.cpp  what a refresh keeps besides its rows (a record's
//                     recent states) and the write of its rows; the
//                     refresh itself is in exec_resume.cpp, inlining the
//                     live case
//   exec_cuts.cpp     a record's state before a row (state_before), and the
//                     cuts and trims that keep its history
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include "compute/indicators/table.hpp"
#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "directive/exec_resume.hpp"
#include "directive/types.hpp"

namespace tarvo::indicators {
struct LineRun;
}  // namespace tarvo::indicators

namespace tarvo::directive::exec_resume {

using core::DType;
using indicators::Arg;
using indicators::Indicator;
using indicators::Input;

inline constexpr size_t kMaxInputs = 5;
inline constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

inline bool numeric(DType d) { return d != DType::Str && d != DType::Datetime; }

inline bool is_cross(BinOp op) { return op == BinOp::CrossAbove || op == BinOp::CrossBelow || op == BinOp::Cross; }

// How the kernel of a command goes on over new rows.
enum class Mode : uint8_t {
  Window,  // its value reads only its lookback window: the batch over the kept rows and the new ones
  Rows,    // each row from its inputs within reach; the state holds where their present rows begin
  State,   // continued from its state
};

// One node of a directive: a name, a number, an operator, or a command (a
// name may bind as one), its operands by step.
struct Step {
  enum class Kind : uint8_t { Name, Number, Unary, Binary, Command };
  Kind kind = Kind::Number;
  // The plan is this command alone over default columns, its arguments and
  // inputs readable, its line floats read from any row: a refresh may take
  // its live case (Evaluator::direct). What a refresh reads stands first,
  // in one cache line.
  bool alone = false;
  bool parity = false;
  Mode mode = Mode::Window;
  const Node* node = nullptr;
  uint32_t a = kNone, b = kNone;
  // A command: the bound command (null for a name that binds as none), its
  // entry and arguments, each input's operand step (kNone: its default
  // column), and what it reads again.
  const Command* cmd = nullptr;
  const Indicator* entry = nullptr;
  size_t margin = 0;
  std::vector<Arg> args;
  std::array<uint32_t, kMaxInputs> inputs{};
  std::string refused;  // why an input cannot be read; empty when all can
  size_t refused_at = kMaxInputs;  // the input refused
  // Why the arguments cannot be read: raised once the inputs are read, as
  // the command reads its arguments after its inputs.
  std::optional<TarvoError> arg_error;
  // The inputs a command reads before one of its written operands, checked
  // before this step (the operand's first) so that errors come in the order
  // of the text: (command step, input), the outer command's first.
  std::vector<std::pair<uint32_t, uint8_t>> checks;
  // The command input this step's value is, read as that input's floats as
  // soon as the step is done.
  std::optional<Input> feeds;
};

class Plan {
 public:
  std::string text;
  std::shared_ptr<const Node> tree;
  std::vector<std::unique_ptr<Command>> bound;  // the names bound as commands
  std::vector<Step> steps;                      // children before parents; the root last
};

// The plan of a text in a table kept per thread (valid until the next call).
// Errors: the parser's.
Result<const std::shared_ptr<const Plan>*> recent_plan(std::string_view text);

// Names of a frame of bars differ mostly in length or first letter: those
// are compared before the bytes.
inline bool same_name(const std::string& a, std::string_view b) {
  return a.size() == b.size() && (b.empty() || a[0] == b[0]) && std::string_view(a) == b;
}

// A frame column by name, through an alias. A narrow frame without aliases
// is searched by its names (the last of duplicate names wins, as in the name
// map): cheaper than hashing the name for the few columns of a frame of bars.
inline const Column* column_of(const DataFrame& frame, std::string_view name) {
  constexpr size_t kScanWidth = 16;
  if (frame.aliases().empty() && frame.width() <= kScanWidth) {
    const auto& names = frame.names();
    if (frame.positions().size() == names.size()) {
      for (size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i], name)) return &frame.columns()[i];
      return nullptr;
    }
    for (size_t i = names.size(); i-- > 0;)
      if (same_name(names[i], name)) return &frame.columns()[i];
    return nullptr;
  }
  const auto pos = frame.column_pos(name);
  return pos ? &frame.columns()[*pos] : nullptr;
}

// The frame column a command input of kind `kind` reads where it is not
// written: the default column of its kind (the one lookup of an input).
inline const Column* input_column(const DataFrame& frame, Input kind) {
  return column_of(frame, indicators::default_column(kind));
}

// Input k of a command as a float64 frame column: not written, its default
// column float64; else null. A command whose inputs all are reads the rows
// it keeps from the frame.
inline const Column* frame_input(const Step& s, size_t k, const DataFrame& frame) {
  if (s.inputs[k] != kNone) return nullptr;
  const Column* c = input_column(frame, s.entry->inputs[k]);
  return c && c->dtype() == DType::F64 ? c : nullptr;
}

inline bool frame_backed(const Step& s, const DataFrame& frame) {
  for (size_t k = 0; k < s.entry->inputs.size(); ++k)
    if (!frame_input(s, k, frame)) return false;
  return true;
}

// A stateful command whose state after a row is formed from the rows just
// before it, for its arguments (Indicator::recent_state).
inline bool recent_state(const Step& s) {
  return s.cmd && s.mode == Mode::State && s.entry->recent_state && !s.arg_error && s.entry->accepts(s.args) &&
         s.entry->recent_state(indicators::Call{*s.entry, {}, s.args});
}

// Whether a step leaves anything in a state: a command or a cross reads rows
// before the new ones; names, numbers and row-wise operators do not.
inline bool step_carries(const Step& s) {
  if (s.cmd) return true;
  const auto* b = s.kind == Step::Kind::Binary ? s.node->as<Node::Binary>() : nullptr;
  return b && is_cross(b->op);
}

// Whether step `a` and the steps under it are names, numbers and row-wise
// operators alone: its value at a row reads only that row.
bool row_wise(const Plan& plan, uint32_t a);

// The rows of its inputs a command keeps once it has seen `seen` rows: its
// margin, or every row while its kernel has no state.
// `carried`: whether its node holds a state.
inline uint64_t rows_kept(const Step& s, bool carried, uint64_t seen) {
  if (s.mode == Mode::State && !carried) return seen;
  return std::min<uint64_t>(s.margin, seen);
}
inline uint64_t rows_kept(const Step& s, const NodeState& node, uint64_t seen) {
  return rows_kept(s, !node.carry.empty(), seen);
}

// Into a node's rows kept (NodeState::tail), input by input, the last
// `keep` of each input's rows before row `upto` of `inputs`.
inline void keep_tail(NodeState& node, std::span<const indicators::Series> inputs, size_t upto, size_t keep) {
  node.tail.reserve(keep * inputs.size());
  for (const indicators::Series in : inputs) {
    const indicators::Series rows = in.first(upto).last(keep);
    node.tail.insert(node.tail.end(), rows.begin(), rows.end());
  }
}

// The column a name step reads in `frame`, or null where it is the command
// it binds as. A cached read takes no cached directive column and never reads
// the root from a column (the root names a directive); read as it stands,
// every name that is a frame column reads it.
const Column* name_column(const Plan& plan, size_t i, const DataFrame& frame, bool as_stands);

inline bool reads_column(const Plan& plan, size_t i, const DataFrame& frame) {
  return name_column(plan, i, frame, false) != nullptr;
}

// Each name a cached read of `plan` looks up in `frame`, with the column it
// finds (null where none: a name not a data column is then the command it
// binds as): the names of the tree but the root's, and the default column
// of every command input left unwritten that the command reads. The lookups
// of evaluate_to, for those who ask which directives a write touches.
void for_each_lookup(const Plan& plan, const DataFrame& frame,
                     absl::FunctionRef<void(std::string_view name, const Column* found)> f);

// Where a record's state stands: the rows before those it holds.
inline size_t state_row(const ComputedMeta& rec) {
  return static_cast<size_t>(rec.rows - std::min(rec.state->held, rec.rows));
}

struct Family;

// The switches of an evaluation: whether the nodes' states are taken (a
// cached read) or not (df.exec), and whether names read the frame's columns
// as they stand, cached directive columns included (df.exec), or a cached
// directive column's command is evaluated instead (a cached read). What the
// evaluation is for sets what a command step may take: a first read, the
// sweep of a multi-line command, whose other lines go to `family`; the first
// read of such a line, its rows and state from that sweep (`line`); a refresh
// (of a frame that holds no forming row), a one-command plan's rows as its
// kernel gives them, its inputs found through `hint`.
struct Switches {
  bool states = true;
  bool as_stands = false;
  bool refresh = false;
  Family* family = nullptr;
  indicators::LineRun* line = nullptr;
  RefreshHint* hint = nullptr;
};

// One evaluation of `plan` over the rows before `end` alone, from row `from`
// on and going on from `state` (see evaluate), its command steps switched by
// what the evaluation is for. `replaces`: the state the new one replaces (a
// record's): the new state is written into spare buffers and traded into
// it, whose old buffers the next evaluation fills; else the new state is
// out.state.
Result<void> evaluate_to(const DataFrame& frame, const Plan& plan, const TreeState* state, size_t from,
                         uint64_t origin, size_t end, bool hold_last, Evaluation& out, const Switches& switches = {},
                         TreeState* replaces = nullptr);

// Copies `state` into the next recent state of `h` (pushed once the refresh
// that goes on from it is done); see exec_refresh.cpp.
void keep_recent(core::dataframe::History& h, const TreeState& state);

// A record's state before row `at` of its frame (`plan` its text's, held by
// the caller), from the nearest state on hand before it (its own, a recent
// or marked state of its history, the one before row 0, or none where the
// history starts at row 0) gone on over the rows up to `at`. With
// `keep_rows` the rows its nodes read again are copied into it (the state
// before a cut). No state where the history before row 0 is not on hand or
// the evaluation fails. It reads the record alone: the states it evaluated
// its way through on a long walk come back as marks (ascending), for the
// caller that owns the record to keep (History::add_marks).
struct Found {
  std::optional<TreeState> state;
  std::vector<core::dataframe::Mark> marks;
};
Found state_before(const DataFrame& frame, const ComputedMeta& record, const Plan* plan, size_t at, bool keep_rows);

}  // namespace tarvo::directive::exec_resume
