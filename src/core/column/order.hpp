#pragma once
// Order and equality on the values of one column: Column::cmp_at,
// Column::cum_extreme and Column::group_records (declared on Column).
#include <cstdint>

#include "core/column.hpp"

namespace tarvo::core {

// One group of equal values, or the single group of every missing row.
struct GroupRecord {
  uint64_t first_row;
  uint64_t count;
  bool is_missing;

  bool operator==(const GroupRecord&) const = default;
};

}  // namespace tarvo::core
