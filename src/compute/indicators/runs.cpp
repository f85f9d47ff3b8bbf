/*
 * Looks up a command's row across the family lists and chooses which of its functions a first read
 * calls, going by the sibling columns, the current ones and the described flag.
 */
#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"

namespace tarvo::indicators {

std::span<const std::span<const FamilyRow>> run_lists() {
  static const std::array<std::span<const FamilyRow>, 7> lists{
      families(), more_families(), smoothing_runs(), signal_runs(), cycle_runs(), trend_runs(), candle_runs()};
  return lists;
}

FamilyFn family_of(std::string_view command) {
  // The first match ends the search, so list order decides for a command listed twice.
  for (const auto list : run_lists())
    for (const FamilyRow& row : list)
      if (row.command == command) return row.alone ? row.alone : row.run;
  return nullptr;
}

bool computes_siblings(std::string_view command) {
  const FamilyRow* row = family_row(command);
  return row && (row->rest || (!row->solo && (row->run || row->wide)));
}

bool keeps_pair(std::string_view command) {
  const FamilyRow* row = family_row(command);
  return row && row->pair && row->run;
}

std::vector<LineRun> first_read_runs(const Call& c, const Siblings& at) {
  // Calls run directly, because family_of would prefer the row's alone when it has one.
  if (at.columns && at.current.empty() && at.described && keeps_pair(c.entry.command))
    return family_row(c.entry.command)->run(c);
  if (!at.columns || (at.current.empty() && at.described)) {
    const FamilyFn alone = family_of(c.entry.command);
    return alone ? alone(c) : std::vector<LineRun>{};
  }
  const FamilyRow* row = family_row(c.entry.command);
  if (!row) return {};
  std::vector<LineRun> runs;
  if (row->rest && at.described) runs = row->rest(c, *at.columns, at.current);
  // An empty result from rest falls through to wide, or to run where wide is null; a solo row
  // returns empty instead.
  if (runs.empty() && !row->solo) {
    if (row->wide) runs = row->wide(c, *at.columns);
    else if (row->run) runs = row->run(c);
  }
  return runs;
}

}  // namespace tarvo::indicators
