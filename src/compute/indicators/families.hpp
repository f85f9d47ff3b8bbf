#pragma once
// The sweeps: a command's one-pass read of its lines, each line with its
// state (a LineRun), by command, and the rule (first_read_sweeps) by which a
// first read of one line takes them: while no sibling line stands current,
// its row's `alone` sweep, that line and its state and no other (over the
// frame's own columns a `pair` row's combined sweep instead; a row without
// `alone`, its `combined` sweep); while other lines of the command stand
// current over every row, its `rest` sweep, which computes only the lines
// not current and builds what derives from a current line from that line;
// failing that, unless the row is `solo`, its `wide` (or `combined`) sweep
// computes every line. The lines such a read computes beyond its own are
// kept aside on the frame (DataFrame::keep_siblings) until they are read or
// the frame changes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compute/indicators/table.hpp"

namespace tarvo::indicators {

// One line with its state from one pass, as a sweep gives each of its
// lines: its entry, its arguments (by the entry's parameter positions), its
// values as the entry's batch gives them, and its state as the entry's
// final_state gives it (none for a line without a state form, or where
// final_state gives none). Bit for bit the same as those two calls.
struct LineRun {
  const Indicator* entry = nullptr;
  std::vector<Arg> args;
  Line line;
  std::optional<ResumeState> state;
  // Its states along its rows, where a first read asked the sweep for them
  // (kernels::AskStates) and the sweep hands them out for this line: moved
  // to c's rows and slotted, as a line's run leaves them. Lines of one state
  // share them.
  std::shared_ptr<const kernels::StatesAlong> along = nullptr;
};

// Every line of the command of `c.entry`, c's own line included, over c's
// inputs. A sibling takes c's argument of the same parameter name, and the
// default where c has none. Empty when the sweep cannot serve them (the
// caller then computes the line alone).
using SweepFn = std::vector<LineRun> (*)(const Call& c);

// The frame's default column of each input (by Input: open, high, low,
// close, volume), for a sweep whose lines read other inputs than the line
// read (accbands: the close for its middle line, high and low for its bands).
// A column the frame lacks has a null span; the sweep then leaves out the
// lines that read it.
struct DefaultColumns {
  std::array<Series, 5> by_input{};
  bool has(Input k) const {
    return k <= Input::Volume && by_input[static_cast<std::size_t>(k)].data() != nullptr;
  }
  Series of(Input k) const { return by_input[static_cast<std::size_t>(k)]; }
};
// As SweepFn, the siblings' inputs taken from `columns` by their entries'
// inputs (c's own inputs are the same columns).
using WideSweepFn = std::vector<LineRun> (*)(const Call& c, const DefaultColumns& columns);

// A line of the command that stands current over every row of the frame:
// its arguments, its values over every row (as its batch gives them) and its
// record's state (as its final_state gives it, the present-row slot last),
// none where the record keeps none.
struct CurrentLine {
  const Indicator* entry = nullptr;
  std::span<const Arg> args;
  std::span<const double> values;
  std::optional<ResumeState> state;
  // Its states along its rows, where its record keeps them.
  kernels::KeptAlong along = {};
};
// The lines of c's command that `current` does not hold, c's own included,
// each bit for bit as the combined sweep gives it; what is shared with a
// current line is taken from it instead of computed again. Empty when the
// lines cannot be served so (the caller then takes the combined sweep).
using RestSweepFn = std::vector<LineRun> (*)(const Call& c, const DefaultColumns& columns,
                                              std::span<const CurrentLine> current);

// A command's sweeps (its row in sweeps.hpp). A multi-line command has its
// `combined` sweep; one whose lines read different inputs also has a `wide`
// sweep, which the first read over a frame's own columns takes to serve
// every line (`combined` then serves the lines whose inputs c has). A
// single-line command has only `alone`, its line's run.
struct SweepRow {
  std::string_view command;
  SweepFn combined = nullptr;
  WideSweepFn wide = nullptr;
  // c's own line alone with its state, in one pass that writes no other
  // line: a first read of one line takes it (a combined sweep writes them
  // all).
  SweepFn alone = nullptr;
  // Its lines read one by one cost less than its combined sweep, whose lines
  // are then never kept aside for later reads.
  bool solo = false;
  // The lines a read of one computes while others of the command are current.
  RestSweepFn rest = nullptr;
  // Two lines of one engine, neither derived from the other: a first read
  // over the frame's own columns takes the combined sweep, which costs about
  // one line, and keeps the other line aside.
  bool pair = false;
  // Whether its `alone` sweep over a call hands out its states along its
  // rows where a first read asks for them (kernels::AskStates).
  bool (*states_along)(const Call& c) = nullptr;
  // Whether the sweeps a first read over the frame's own columns takes of
  // a call beside the current lines (its combined sweep of a pair, else its
  // rest or wide sweep), asked, hand out their lines' states along their
  // rows (LineRun::along).
  bool (*swept_along)(const Call& c, std::span<const CurrentLine> current) = nullptr;
};

// The row of a command, or null where it has no sweep (sweeps.cpp).
const SweepRow* sweep_row(std::string_view command);
// The sweep of a command that serves one line's first read, or null: its
// `alone` sweep where it has one, else its `combined` sweep.
SweepFn sweep_of(std::string_view command);

// Whether a first read of a line of `command` over the frame's own columns
// computes its sibling with no other line current (a `pair` row).
bool keeps_pair(std::string_view command);
// Whether the sweep a first read of c's line alone takes hands out its
// states along its rows, asked: a `states_along` row's `alone` sweep hands
// them to the request itself (kernels::AskStates); a pair whose `alone`
// sweep hands out none is swept whole instead, its combined sweep handing
// them out in its lines (LineRun::along).
enum class StatesOut { None, Asked, InLines };
StatesOut states_out(const Call& c);
inline bool hands_out_states(const Call& c) { return states_out(c) != StatesOut::None; }
// Whether the sweeps a first read of c's line over the frame's own columns
// takes (first_read_sweeps with the frame's columns), asked, hand out their
// lines' states along the rows (a `swept_along` row).
bool sweep_hands_out_states(const Call& c, std::span<const CurrentLine> current);
inline bool always(const Call&) { return true; }
inline bool always(const Call&, std::span<const CurrentLine>) { return true; }
// Whether the line named `line` of c's command, where it stands current,
// kept its states along the rows (a line formed from it forms its own from
// them).
inline bool beside_kept(const Call& c, std::span<const CurrentLine> current, std::string_view line) {
  for (const CurrentLine& l : current)
    if (l.entry && l.entry->command == c.entry.command && l.entry->line == line) return !l.along.empty();
  return true;
}

// Where the first read of one line stands among the lines of its command:
// the frame's default columns (null: the read has c's own inputs only, and
// takes its line alone), the lines standing current over every row, and
// whether each of those has its values and state on hand.
struct Siblings {
  const DefaultColumns* columns = nullptr;
  std::span<const CurrentLine> current;
  bool described = true;
};
// The lines a first read of c's line computes, c's own among them: the
// sibling rule above. Empty where no sweep serves them (the line is then
// computed by its own batch).
std::vector<LineRun> first_read_sweeps(const Call& c, const Siblings& at);
// Whether a first read of a line of `command` may compute sibling lines
// (a row with a `rest` sweep, or a combined sweep that is not `solo`).
bool computes_siblings(std::string_view command);

// One line and its final state from one pass, over the present tail of c's
// inputs as batch and final_state take it: `run(tail)` gives the values and
// the state over the tail (the state without its present-row slot, none
// where final_state gives none). The states a run hands out along its rows
// (kernels::AskStates) are moved to c's rows and take the slot here.
template <class F>
std::vector<LineRun> tail_run(const Call& c, F run) {
  const std::size_t p = present_row(c.inputs);
  std::size_t len = c.inputs.empty() ? 0 : c.inputs[0].size();
  for (const Series& s : c.inputs) len = std::min(len, s.size());
  std::array<Series, 5> part{};
  const std::size_t count = std::min(c.inputs.size(), part.size());
  for (std::size_t k = 0; k < count; ++k) part[k] = c.inputs[k].subspan(std::min(p, c.inputs[k].size()));
  kernels::StatesAlong* along = kernels::AskStates::asked();
  if (along) along->counted_from(p);
  auto [line, state] = run(Call{c.entry, std::span<const Series>(part.data(), count), c.args});
  if (state) state->push_back(p < len ? static_cast<double>(p) : -1.0);
  if (along) along->moved(p, static_cast<double>(p));
  std::vector<LineRun> out(1);
  out[0].entry = &c.entry;
  out[0].args.assign(c.args.begin(), c.args.end());
  out[0].line = p == 0 ? std::move(line) : pad_to_present(c.entry, std::move(line), p);
  out[0].state = std::move(state);
  return out;
}

// As tail_run, for a kernel's `foo_run` form: run(tail) gives the values and
// the state (kernels::BatchState).
template <class F>
std::vector<LineRun> kernel_run(const Call& c0, F run) {
  return tail_run(c0, [run](const Call& c) {
    auto [v, state] = run(c);
    return std::pair{Line(std::move(v)), std::move(state)};
  });
}

}  // namespace tarvo::indicators
