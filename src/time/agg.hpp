#pragma once
// How fine bars fold into one coarse bar: the aggregation of each column
// (`Agg`, `AggSpec`), built from the user's `cumulators`, and the folding of
// the rows of one or many periods into one row each.
//
//   AggSpec spec = TRY(build_agg_spec_for(items, names));   // open first, high max, ...
//   DataFrame bar = TRY(aggregate_period(rows_of_one_period, spec, TimeFrame::m15));
//
// Rows that a later row with the same timestamp repeats take no part, so a
// re-sent bar replaces the one it repeats. Missing values are skipped by max,
// min and int sums; a float sum turns missing with one missing value; a
// period with nothing present gives a missing value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "time/time_frame.hpp"

namespace tarvo::time {

enum class Agg : uint8_t { First = 0, Max = 1, Min = 2, Last = 3, Sum = 4 };

// "first", "max", "min", "last", "sum".
std::string_view agg_name(Agg agg);
std::optional<Agg> parse_agg(std::string_view name);
// The in-place fold of one value into the forming row for this aggregation.
core::FoldEntry::Op fold_op(Agg agg);

struct AggSpec {
  absl::flat_hash_map<std::string, Agg> map;  // column name -> Agg, names matched exactly
  Agg default_ = Agg::Last;                   // every column without an entry

  // open first, high max, low min, close last, volume sum; last otherwise.
  static AggSpec with_defaults();
  Agg agg_for(std::string_view name) const;
  bool operator==(const AggSpec&) const = default;
};

// One item of the user's `cumulators`, in the dict's order: the key (already
// text) and the value, absent when it is not text.
struct CumulatorItem {
  std::string key;
  std::optional<std::string> value;
};

// Adds one cumulators item to `spec`; the Python layer calls it item by
// item as it walks the dict, so the first bad item, whatever is wrong with
// it, is the one reported.
Result<void> add_cumulator(AggSpec& spec, std::span<const std::string> column_names, std::string_view key,
                           std::optional<std::string_view> value);
// The defaults, then every item in order; the first failing item ends it.
Result<AggSpec> build_agg_spec_for(std::optional<std::span<const CumulatorItem>> cumulators,
                                   std::span<const std::string> column_names);

// Whether every column of the frame folds with its aggregation: max, min and
// sum need a number or (max, min) a datetime. "cannot {} a {} column".
Result<void> check_aggs(const core::DataFrame& frame, const AggSpec& spec);

// The rows of one period, in time order on a datetime index, as one bar
// labelled with the first instant of their period in the index's zone.
Result<core::DataFrame> aggregate_period(const core::DataFrame& period, const AggSpec& spec, TimeFrame tf);

// Many periods in one pass: rows [bounds[k], bounds[k + 1]) become row k,
// labelled labels[k]. `bounds` is ascending, one longer than `labels`, and
// ends within the frame, whose index is a datetime index.
Result<core::DataFrame> aggregate_runs(const core::DataFrame& frame, std::span<const size_t> bounds,
                                       std::vector<int64_t> labels, const AggSpec& spec);

}  // namespace tarvo::time
