// Value counts, modes and the distinct values of a series.
#include "python/series_sets.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "core/column/order.hpp"
#include "core/index.hpp"
#include "python/classes.hpp"

namespace tarvo::python::series_sets {

using core::Column;
using core::DType;
using core::GroupRecord;

namespace {

// The grouping of the core has the cell keys' identity: floats by value with
// the two zeros together, instants, integers of either width, bools and
// texts by value, every missing cell in one group.
std::vector<GroupRecord> present_groups(const Column& column) {
  // The core lists groups in order of first appearance, the missing group among them. Erasing that
  // group leaves the others in order, which the stable sort in value_counts and the ascending rows
  // of mode_positions both depend on.
  std::vector<GroupRecord> groups = column.group_records();
  std::erase_if(groups, [](const GroupRecord& g) { return g.is_missing; });
  return groups;
}

// Picks one row to stand for each group, in the order the groups are given, so a take by these
// rows lists each distinct value once. For the cells b, a, b the groups start at rows 0 and 1,
// giving {0, 1}.
std::vector<size_t> first_rows(const std::vector<GroupRecord>& groups) {
  std::vector<size_t> rows(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) rows[i] = static_cast<size_t>(groups[i].first_row);
  return rows;
}

PySeries on_range_index(const PySeries& series, Column column) {
  // The length must be read here, since the column is moved from on the next line.
  const size_t n = column.len();
  return PySeries{std::move(column), series.name, std::make_shared<core::Index>(core::Index::range(n))};
}

// The index of value_counts: the distinct values as labels.
core::Index value_labels(const PySeries& series, const Column& values) {
  // The values passed in hold no missing cell, as value_counts drops that group first, so they can
  // be read without their validity. The default branch dereferences the int64 reading unchecked
  // and relies on value_counts having refused float columns already.
  switch (values.dtype()) {
    case DType::Datetime: {
      // Instants carry the zone of the series' own datetime index.
      const auto* dt = series.index->as_datetime();
      const auto v = std::get<Column::Datetime>(values.data).values.view();
      return core::Index::datetime(std::vector<int64_t>(v.begin(), v.end()), dt ? dt->tz : core::Tz::naive());
    }
    case DType::Str: return core::Index::str(std::get<Column::Str>(values.data).values.to_vec());
    default: return core::Index::i64(*values.as_i64_vec());  // int64, int32 widened, bool 1 and 0
  }
}

}  // namespace

PyResult<PySeries> value_counts(const PySeries& series, bool normalize, bool sort, bool ascending, bool dropna) {
  // This check precedes the dtype check, so a float series with dropna=False gets the ValueError,
  // not the TypeError.
  if (!dropna)
    return host::err(Exc::ValueError,
                     "value_counts(dropna=False) is unsupported: a tarvo index has no missing-label slot; count NA "
                     "separately via isna().sum()");
  const Column& column = series.column;
  if (column.dtype() == DType::F64 || column.dtype() == DType::F32)
    return host::err(Exc::TypeError,
                     "value_counts needs discrete labels; tarvo has no float index \u2014 round or astype the series "
                     "first");
  std::vector<GroupRecord> groups = present_groups(column);
  if (sort)
    std::stable_sort(groups.begin(), groups.end(), [ascending](const GroupRecord& a, const GroupRecord& b) {
      // Only the counts are compared, so equal counts keep first-appearance order in both
      // directions: with a once, b twice and c twice, descending gives b, c, a and ascending a, b,
      // c.
      return ascending ? a.count < b.count : b.count < a.count;
    });
  // Taken after the sort, so that label i and count i come from the same group.
  const Column values = column.take(first_rows(groups));
  Column counts;
  if (normalize) {
    double total = 0.0;
    // Only present cells add up here: x, x, y and a missing cell give a total of 3 and shares of
    // 2/3 and 1/3. With no groups the total stays 0.0, but then the division loop below does not
    // run.
    for (const GroupRecord& g : groups) total += static_cast<double>(g.count);
    std::vector<double> share(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) share[i] = static_cast<double>(groups[i].count) / total;
    counts = Column::f64(std::move(share));
  } else {
    std::vector<int64_t> n(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) n[i] = static_cast<int64_t>(groups[i].count);
    counts = Column::i64(std::move(n));
  }
  return PySeries{std::move(counts), std::nullopt, std::make_shared<core::Index>(value_labels(series, values))};
}

// Works in two passes: the first finds the highest count, the second collects each group that
// reaches it. The cells 3, 1, 3, 1, 2 have a highest count of 2 and give rows {0, 1}. Without
// groups the result is empty.
std::vector<size_t> mode_positions(const Column& column) {
  const std::vector<GroupRecord> groups = present_groups(column);
  uint64_t most = 0;
  for (const GroupRecord& g : groups) most = std::max(most, g.count);
  // Groups come in first-appearance order, so their first rows ascend.
  std::vector<size_t> rows;
  for (const GroupRecord& g : groups)
    if (g.count == most) rows.push_back(static_cast<size_t>(g.first_row));
  return rows;
}

PySeries mode(const PySeries& series) { return on_range_index(series, series.column.take(mode_positions(series.column))); }

PySeries unique(const PySeries& series) {
  // The groups are used unfiltered here, unlike in mode, so the missing group keeps its place: NA,
  // 2, NA, 2 gives rows {0, 1}, that is NA and 2.
  return on_range_index(series, series.column.take(first_rows(series.column.group_records())));
}

namespace {


constexpr Sig kValueCounts{"value_counts", Borrow::Shared, Arg<bool>{"normalize", false}, Arg<bool>{"sort", true},
                           Arg<bool>{"ascending", false}, Arg<bool>{"dropna", true}};
PyResult<Ref> value_counts_method(SeriesObj& self, bool normalize, bool sort, bool ascending, bool dropna) {
  return PySeries::wrap(TRY(value_counts(self.state, normalize, sort, ascending, dropna)));
}

constexpr Sig kMode{"mode", Borrow::Shared};
PyResult<Ref> mode_method(SeriesObj& self) { return PySeries::wrap(mode(self.state)); }

constexpr Sig kUnique{"unique", Borrow::Shared};
PyResult<Ref> unique_method(SeriesObj& self) { return PySeries::wrap(unique(self.state)); }

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<value_counts_method, kValueCounts>(
      "Counts of unique values, most frequent first, indexed by the value\n"
      "(pandas `value_counts`). Discrete dtypes only: tarvo has no float index,\n"
      "so a float series must be rounded / astype'd first (C4 fail-loud).");
  b.method<mode_method, kMode>("The most frequent value(s), ascending, on a fresh RangeIndex (pandas `mode`).");
  b.method<unique_method, kUnique>(
      "The distinct values in order of first appearance (pandas `unique`), as a\n"
      "**`Series`** that preserves the dtype and `tarvo.NA` (API contract C1: a\n"
      "variable-length column result stays a `Series`, not a numpy array that would\n"
      "collapse a nullable int/bool to float64 + NaN). One missing slot is kept if\n"
      "the series has any NA; the result carries a fresh `RangeIndex` (the distinct\n"
      "values have no row correspondence to the original).");
});

}  // namespace
}  // namespace tarvo::python::series_sets
