#pragma once
// Appended bars folded into a time-framed frame: each bar opens a new last
// row (a new period) or folds into the forming last row. `append` calls it
// for a frame with a time frame, after refusing columns the frame lacks.
#include "core/dataframe.hpp"
#include "python/frame.hpp"

namespace tarvo::python {

// All or nothing: a refused bar (no datetime index, NaT, out of order, a
// dtype or aggregation that does not fit) leaves the frame and its state as
// they were. A bar folded into the forming row sends every cached directive
// column back to that row (their states stand before it); a new row leaves
// them one row short.
host::PyResult<void> fold_bars(PyDataFrame& df, const core::DataFrame& incoming);

}  // namespace tarvo::python
