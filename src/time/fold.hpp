#pragma once
// Live folding of fine bars into a time-framed frame: each appended bar
// either opens a new last row (a new period) or folds into the last row, the
// forming bar of the open period.
//
//   TfState tf{.spec = spec, .time_frame = TimeFrame::m15};
//   TRY(fold_append(frame, tf, one_minute_bar));
//
// A bar of the open period updates the last row in place through a cached
// fold plan, at a cost that does not grow with the frame; a re-sent bar (the
// timestamp of the forming period's latest bar) replaces that bar, and the
// period is aggregated again from its fine bars. Periods and labels are those
// of the frame's own zone. All or nothing: every timestamp, dtype and
// aggregation is checked before the first row changes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "time/agg.hpp"
#include "time/time_frame.hpp"

namespace tarvo::time {

// The recipe for folding one bar into the frame's last row, valid while the
// frame keeps the same name list (by identity), the same column dtypes, and
// bars come with the same column names.
struct FoldPlan {
  std::vector<uint8_t> target_dtypes;  // DType code of every frame column
  std::vector<std::string> source_names;
  std::vector<core::FoldEntry> entries;  // number and datetime columns, folded by their op
  std::vector<core::FoldEntry> cells;    // bool and str columns that take the bar's value (last)
  std::shared_ptr<const std::vector<std::string>> target_names;
};

// Whether a stored plan still fits the frame and the bar.
bool plan_is_valid(const FoldPlan& plan, const core::DataFrame& frame, const core::DataFrame& bar);
// A plan for folding bars like `bar` into the frame. Bool and str columns
// only aggregate with first or last, so they keep their cell or take the
// bar's; none when a bar's bool or str column would need another fold (the
// aggregation then words the error).
std::optional<FoldPlan> build_fold_plan(const core::DataFrame& frame, const core::DataFrame& bar,
                                        const AggSpec& spec);

// The time-frame state of a frame.
struct TfState {
  std::optional<core::DataFrame> forming = std::nullopt;  // the fine bars of the open period
  std::optional<FoldPlan> plan = std::nullopt;
  AggSpec spec = AggSpec::with_defaults();
  TimeFrame time_frame = TimeFrame::s1;
  // Periods of the frame's zone from earlier calls; a cache, rebuilt when
  // the time frame or zone differs.
  std::optional<PeriodFinder> periods = std::nullopt;

  // A copy of every field; the plan keeps its name-list reference.
  TfState clone() const { return *this; }
};

// Folds the rows of `incoming` (fine bars on a datetime index, in time
// order) into the frame, one by one. A column the frame lacks is not
// folded; the caller refuses such bars first.
Result<void> fold_append(core::DataFrame& frame, TfState& state, const core::DataFrame& incoming);

}  // namespace tarvo::time
