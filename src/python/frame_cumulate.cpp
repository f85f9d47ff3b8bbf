// DataFrame.cumulate: bars folded into a coarser time frame, returned as a
// time-framed frame that keeps the fine bars of its open period, so later
// appends of fine bars fold into its last row.
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_timeframe.hpp"
#include "time/cumulate.hpp"

namespace tarvo::python {
namespace {

using convert::DictArg;

// Folds the visible rows through a time::Cumulator and wraps the outcome as a new frame, while the
// source is only read. The target is resolved first and compared with the source's own time frame,
// if it has one, before any row is folded. The cumulator gives both the coarser rows and the bars
// of the open period; these go into the new frame together with the spec and the target, which
// later appends need.
constexpr Sig kCumulate{"cumulate", Borrow::Shared, Arg<PyObject*>{"time_frame"},
                        Arg<std::optional<DictArg>>{"cumulators"}};
PyResult<Ref> cumulate(FrameObj& self, PyObject* time_frame, std::optional<DictArg> cumulators) {
  const PyDataFrame& df = self.state;
  TRY(df.stale_guard());
  const time::TimeFrame target = TRY(timeframe::resolve_time_frame(time_frame));
  if (df.tf) {
    // Returns before cumulators is looked at. The whole state is cloned, so a windowed source
    // gives a windowed copy.
    if (df.tf->time_frame == target) return PyDataFrame::wrap(df.clone());
    if (!time::TimeFrame::can_coarsen(df.tf->time_frame, target))
      return host::err(Exc::ValueError, "cannot cumulate {} -> {}: the target is not a whole multiple of the source frame",
                       df.tf->time_frame.label(), target.label());
  }
  const core::DataFrame rows = df.visible();
  time::AggSpec spec = TRY(timeframe::build_agg_spec_for(cumulators ? cumulators->dict : nullptr, rows.names()));
  // spec is not moved in here because it is needed again for the new frame's state.
  time::Cumulator c{.spec = spec, .time_frame = target};
  TRY(c.append(rows));
  // Copied out first, since into_frame consumes the cumulator.
  std::optional<core::DataFrame> forming = c.forming;
  core::DataFrame out = TRY(std::move(c).into_frame());
  // The empty window and the warmup of 0 make this a plain frame that shows all its rows, even
  // when the source was windowed. The second empty value is the fold plan, not built yet.
  return PyDataFrame::wrap(
      PyDataFrame{std::nullopt, 0, std::move(out), TfState{std::move(forming), std::nullopt, std::move(spec), target}});
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<cumulate, kCumulate>(
      "Resample to a coarser timeframe (OHLCV cumulation / down-sampling),\n"
      "returning a **tf-aware** DataFrame you can keep ``append``-ing finer bars\n"
      "into (the forming period is the live last row).\n"
      "\n"
      "Requires a DatetimeIndex. Each column is aggregated with a sensible\n"
      "default (open=first, high=max, low=min, close=last, volume=sum); override\n"
      "per column via ``cumulators``. If the source already has a ``time_frame``,\n"
      "the target must be a whole multiple of it (e.g. 5m\u219215m, not 5m\u21927m, and not\n"
      "a week/3-day into a month); cumulating to the *same* frame is a ``copy()``.\n"
      "\n"
      "Args:\n"
      "    time_frame (str | TimeFrame): the target bucket, e.g. ``'1d'``,\n"
      "        ``'15m'``, ``'1w'``.\n"
      "    cumulators (dict[str, str], optional): per-column aggregator\n"
      "        overrides, e.g. ``{'volume': 'sum', 'close': 'last'}``.\n"
      "\n"
      "Usage::\n"
      "\n"
      "    daily = df.cumulate('1d')          # a tf-aware 1d frame\n"
      "    daily.append(intraday_bar)         # folds into the forming day\n"
      "\n"
      "Returns:\n"
      "    DataFrame: the resampled, tf-aware frame.");
});

}  // namespace
}  // namespace tarvo::python
