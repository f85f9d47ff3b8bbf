#pragma once
// The record kept beside each cached directive column of a frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dataframe/ordered_map.hpp"

namespace tarvo::core::dataframe {

// What one node of a cached directive's tree carries from one refresh to the
// next: its kernel's state after the last row it took in (opaque: only the
// kernel reads it) and the last rows of its inputs that it reads again.
struct NodeState {
  std::vector<double> carry;
  std::vector<double> tail;
  bool operator==(const NodeState&) const = default;
};

// The resume state of a cached directive: one NodeState per node of its
// tree, in the order the refresh walks them. It stands after the first
// `rows - held` rows of the column; the `held` rows after them (the forming
// row of a time-framed frame) are computed again by the next refresh.
struct TreeState {
  std::vector<NodeState> nodes;
  uint64_t held = 0;

  TreeState() = default;
  // A one-node tree whose kernel carries `carry`.
  TreeState(std::vector<double> carry) : nodes{NodeState{std::move(carry), {}}} {}  // NOLINT: implicit by design
  bool operator==(const TreeState&) const = default;
};

// A record's history before the frame's first row, kept by a frame that
// drops its front rows itself (a windowed frame's trim), so that a slice cut
// at the back can go on from it without the dropped rows: the state before
// row 0 (at `origin` rows of history), and the state the last trim left,
// before row `mark_row` (shared: the next trim takes it as its base).
struct PastStates {
  std::shared_ptr<const TreeState> base;
  std::shared_ptr<const TreeState> mark;
  uint64_t mark_row = 0;
  bool operator==(const PastStates&) const = default;
};

struct ComputedMeta {
  std::string directive;           // canonical directive text
  std::optional<TreeState> state;  // resume state after the first rows - held rows
  uint64_t lookback = 0;
  uint64_t rows = 0;    // leading rows of the frame that hold computed values
  uint64_t origin = 0;  // rows cut from the front since the state was taken
  // Null while the history starts at row 0 (origin 0) or is not on hand.
  std::shared_ptr<const PastStates> past = nullptr;
  bool operator==(const ComputedMeta&) const = default;
};

// Keyed by column name, in insertion order (the order a refresh visits them).
using ComputedMap = OrderedMap<ComputedMeta>;

}  // namespace tarvo::core::dataframe
