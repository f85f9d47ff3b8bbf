/*
 * Hands the bars to the core fold, after refusing a frame that carries no time frame to fold by.
 */
#include "python/frame_fold.hpp"

#include "time/fold.hpp"

namespace tarvo::python {

host::PyResult<void> fold_bars(PyDataFrame& df, const core::DataFrame& incoming) {
  if (!df.tf) return std::unexpected(host::PyErr(internal_error("fold_append on a plain frame")));
  TRY(time::fold_append(df.frame, *df.tf, incoming));
  return {};
}

}  // namespace tarvo::python
