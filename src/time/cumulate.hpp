#pragma once
// Bulk folding of fine bars into bars of a coarser time frame.
//
//   Cumulator c{.spec = spec, .time_frame = TimeFrame::D1};
//   TRY(c.append(minute_bars));          // whole periods move to `closed`
//   DataFrame daily = TRY(c.frame());    // closed bars + the open period
//
// The rows of the last period seen stay in `forming`, since later rows may
// still belong to it.
#include <optional>

#include "core/dataframe.hpp"
#include "core/error.hpp"
#include "time/agg.hpp"
#include "time/time_frame.hpp"

namespace tarvo::time {

struct Cumulator {
  std::optional<core::DataFrame> closed = std::nullopt;   // one row per completed period, in time order
  std::optional<core::DataFrame> forming = std::nullopt;  // the fine rows of the last period seen
  AggSpec spec = AggSpec::with_defaults();
  TimeFrame time_frame = TimeFrame::s1;

  // Folds the bars in: they join the pending rows, must be on a datetime
  // index without NaT and in time order, and are cut into periods. All or
  // nothing: on error the cumulator is as it was.
  Result<void> append(const core::DataFrame& fine);
  // The closed bars followed by the bar of the open period; an empty frame
  // when nothing was appended.
  Result<core::DataFrame> frame() const;
  // The same frame, taking the closed bars over instead of copying them;
  // the forming bars stay.
  Result<core::DataFrame> into_frame() &&;
};

}  // namespace tarvo::time
