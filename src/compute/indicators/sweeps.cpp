/*
 * Finds a command's sweeps and picks the one a first read of a line runs. The rows of kSweepLists
 * are sorted by pointer at compile time, and each query below starts with sweep_row's binary
 * search over them; a command with no row gives null, false, None or no lines. first_read_sweeps
 * then chooses by what is known of the sibling lines, while the smaller queries tell a caller what
 * that row can do.
 */
#include <algorithm>
#include <array>
#include <cstddef>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"

namespace tarvo::indicators {
namespace {

// Every row, by command: shorter commands first, then in text order, so a
// search compares lengths before it reads text.
constexpr bool before(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}
constexpr auto kRows = [] {
  std::size_t n = 0;
  for (const auto list : kSweepLists) n += list.size();
  return n;
}();
constexpr auto kByCommand = [] {
  std::array<const SweepRow*, kRows> out{};
  std::size_t k = 0;
  for (const auto list : kSweepLists)
    for (const SweepRow& row : list) out[k++] = &row;
  std::ranges::sort(out, [](const SweepRow* a, const SweepRow* b) { return before(a->command, b->command); });
  return out;
}();

// The sweep a first read of one line takes with no sibling in view.
SweepFn own_sweep(const SweepRow& row) { return row.alone ? row.alone : row.combined; }

}  // namespace

const SweepRow* sweep_row(std::string_view command) {
  const auto it = std::ranges::partition_point(
      kByCommand, [command](const SweepRow* row) { return before(row->command, command); });
  // An unknown command stops at the next row in order or at the end, so both are checked.
  return it != kByCommand.end() && (*it)->command == command ? *it : nullptr;
}

SweepFn sweep_of(std::string_view command) {
  const SweepRow* row = sweep_row(command);
  return row ? own_sweep(*row) : nullptr;
}

// A solo row still counts when it has a rest sweep: stochf does, vortex does not.
bool computes_siblings(std::string_view command) {
  const SweepRow* row = sweep_row(command);
  return row && (row->rest || (!row->solo && (row->combined || row->wide)));
}

StatesOut states_out(const Call& c) {
  const SweepRow* row = sweep_row(c.entry.command);
  if (!row) return StatesOut::None;
  // Asked is tried first: supertrend, a pair that also has an alone sweep, answers Asked and not
  // InLines.
  if (row->states_along && row->alone && row->states_along(c)) return StatesOut::Asked;
  if (row->pair && row->combined && row->swept_along && row->swept_along(c, {})) return StatesOut::InLines;
  return StatesOut::None;
}

bool sweep_hands_out_states(const Call& c, std::span<const CurrentLine> current) {
  const SweepRow* row = sweep_row(c.entry.command);
  return row && row->swept_along && row->swept_along(c, current);
}

bool keeps_pair(std::string_view command) {
  const SweepRow* row = sweep_row(command);
  return row && row->pair && row->combined;
}

std::vector<LineRun> first_read_sweeps(const Call& c, const Siblings& at) {
  const SweepRow* row = sweep_row(c.entry.command);
  if (!row) return {};
  // A pair with columns at hand and no line current is swept whole even if it has an alone sweep,
  // as ht_sine does.
  if (at.columns && at.current.empty() && at.described && row->pair && row->combined) return row->combined(c);
  if (!at.columns || (at.current.empty() && at.described)) {
    // Asked for its states along the rows, a pair whose own sweep hands out
    // none is swept whole (about one line's cost).
    const SweepFn own = kernels::AskStates::asked() && states_out(c) == StatesOut::InLines ? row->combined
                                                                                           : own_sweep(*row);
    return own ? own(c) : std::vector<LineRun>{};
  }
  std::vector<LineRun> lines;
  // Here a described command has some line current. If rest yields nothing, a row that is not solo
  // is swept whole, and a solo one returns no lines.
  if (row->rest && at.described) lines = row->rest(c, *at.columns, at.current);
  if (lines.empty() && !row->solo) {
    if (row->wide) lines = row->wide(c, *at.columns);
    else if (row->combined) lines = row->combined(c);
  }
  return lines;
}

}  // namespace tarvo::indicators
