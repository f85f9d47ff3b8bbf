#pragma once
// All lines of a multi-line command from one run of its kernels: the first
// read of one line computes its siblings in the same run, and the frame keeps
// them aside until they are read.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compute/indicators/table.hpp"

namespace tarvo::indicators {

// One line of a run: its entry, its arguments (by the entry's parameter
// positions), its values as the entry's batch gives them, and its state as
// the entry's final_state gives it (none for a line without a state form, or
// where final_state gives none). Bit for bit the same as those two calls.
struct LineRun {
  const Indicator* entry = nullptr;
  std::vector<Arg> args;
  Line line;
  std::optional<ResumeState> state;
};

// Every line of the command of `c.entry`, c's own line included, over c's
// inputs. A sibling takes c's argument of the same parameter name, and the
// default where c has none. Empty when the run cannot serve them (the
// caller then computes the line alone).
using FamilyFn = std::vector<LineRun> (*)(const Call& c);

// The frame's default column of each input (by Input: open, high, low,
// close, volume), for a run whose lines read other inputs than the line read
// (accbands: the close for its middle line, high and low for its bands). A
// column the frame lacks has a null span; the run then leaves out the lines
// that read it.
struct DefaultColumns {
  std::array<Series, 5> by_input{};
  bool has(Input k) const { return by_input[static_cast<std::size_t>(k)].data() != nullptr; }
  Series of(Input k) const { return by_input[static_cast<std::size_t>(k)]; }
};
// As FamilyFn, the siblings' inputs taken from `columns` by their entries'
// inputs (c's own inputs are the same columns).
using FamilyWideFn = std::vector<LineRun> (*)(const Call& c, const DefaultColumns& columns);

// A command's run: `run`, or `wide` where the lines read different inputs.
struct FamilyRow {
  std::string_view command;
  FamilyFn run = nullptr;
  FamilyWideFn wide = nullptr;
};

// The combined runs, in two lists kept in two files.
std::span<const FamilyRow> families();
std::span<const FamilyRow> more_families();

// The combined run of a command, or null (family_of: null also for a row
// with a `wide` run).
FamilyFn family_of(std::string_view command);
const FamilyRow* family_row(std::string_view command);

}  // namespace tarvo::indicators
