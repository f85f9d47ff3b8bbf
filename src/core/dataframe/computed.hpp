#pragma once
// The record kept beside each cached directive column of a frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dataframe/ordered_map.hpp"

namespace tarvo::core::dataframe {

struct ComputedMeta {
  std::string directive;                     // canonical directive text
  std::optional<std::vector<double>> state;  // kernel resume state after the last computed row
  uint64_t lookback = 0;
  uint64_t rows = 0;    // leading rows of the frame that hold computed values
  uint64_t origin = 0;  // rows cut from the front since the state was taken
  bool operator==(const ComputedMeta&) const = default;
};

// Keyed by column name, in insertion order (the order a refresh visits them).
using ComputedMap = OrderedMap<ComputedMeta>;

}  // namespace tarvo::core::dataframe
