#pragma once
// Order and equality on the values of one column: Column::cmp_at,
// Column::cum_extreme and Column::group_records (declared on Column), and
// the sorts built on that order.
//
//   std::vector<size_t> pos = argsort_values(column, /*ascending=*/false, NaPosition::Last);
//   std::vector<size_t> top = argsort_head(column, 10, /*ascending=*/false);   // first 10 of that order
//   Column sorted = column.take(pos);
//
// Every sort is stable in both directions: descending order reverses the
// comparison, so equal values keep their row order. Missing cells (NaN, NaT,
// a cleared validity bit) never compare; they keep their row order at the
// end, or in front with NaPosition::First. Values order as Column::cmp_at
// does: floats numerically (0.0 equals -0.0), integers and instants exactly,
// false before true, strings bytewise with a proper prefix first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/column.hpp"

namespace tarvo::core {

// One group of equal values, or the single group of every missing row.
struct GroupRecord {
  uint64_t first_row;
  uint64_t count;
  bool is_missing;

  bool operator==(const GroupRecord&) const = default;
};

enum class NaPosition : uint8_t { Last, First };

// The row positions in sorted order (radix sorts on order-preserving keys;
// strings by runs of their bytes).
std::vector<size_t> argsort_values(const Column& column, bool ascending, NaPosition na);

// The first min(k, rows) positions of argsort_values(column, ascending,
// NaPosition::Last), found by partial selection when k is small. Without
// `with_missing` missing cells never enter, so fewer than k may come back.
std::vector<size_t> argsort_head(const Column& column, size_t k, bool ascending, bool with_missing = true);

// Whether no neighbouring pair of values decreases (increasing) or
// increases (decreasing) by the column's own order; false when a cell is
// missing, true for fewer than two rows.
bool is_monotonic(const Column& column, bool increasing);

}  // namespace tarvo::core
