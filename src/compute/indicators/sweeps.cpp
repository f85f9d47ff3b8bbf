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
  for (const auto list : kRunLists) n += list.size();
  return n;
}();
constexpr auto kByCommand = [] {
  std::array<const FamilyRow*, kRows> out{};
  std::size_t k = 0;
  for (const auto list : kRunLists)
    for (const FamilyRow& row : list) out[k++] = &row;
  std::ranges::sort(out, [](const FamilyRow* a, const FamilyRow* b) { return before(a->command, b->command); });
  return out;
}();

// The run a first read of one line takes with no sibling in view.
FamilyFn own_run(const FamilyRow& row) { return row.alone ? row.alone : row.combined; }

}  // namespace

const FamilyRow* family_row(std::string_view command) {
  const auto it = std::ranges::partition_point(
      kByCommand, [command](const FamilyRow* row) { return before(row->command, command); });
  return it != kByCommand.end() && (*it)->command == command ? *it : nullptr;
}

FamilyFn family_of(std::string_view command) {
  const FamilyRow* row = family_row(command);
  return row ? own_run(*row) : nullptr;
}

bool computes_siblings(std::string_view command) {
  const FamilyRow* row = family_row(command);
  return row && (row->rest || (!row->solo && (row->combined || row->wide)));
}

bool keeps_pair(std::string_view command) {
  const FamilyRow* row = family_row(command);
  return row && row->pair && row->combined;
}

std::vector<LineRun> first_read_runs(const Call& c, const Siblings& at) {
  const FamilyRow* row = family_row(c.entry.command);
  if (!row) return {};
  if (at.columns && at.current.empty() && at.described && row->pair && row->combined) return row->combined(c);
  if (!at.columns || (at.current.empty() && at.described)) {
    const FamilyFn own = own_run(*row);
    return own ? own(c) : std::vector<LineRun>{};
  }
  std::vector<LineRun> runs;
  if (row->rest && at.described) runs = row->rest(c, *at.columns, at.current);
  if (runs.empty() && !row->solo) {
    if (row->wide) runs = row->wide(c, *at.columns);
    else if (row->combined) runs = row->combined(c);
  }
  return runs;
}

}  // namespace tarvo::indicators
