/*
 * Turns the Python arguments for a time frame and its cumulators into values of the time library,
 * stopping at the first one that fails.
 */
#include "python/frame_timeframe.hpp"

#include "python/classes.hpp"
#include "python/timeframe.hpp"

namespace tarvo::python::timeframe {


PyResult<time::TimeFrame> resolve_time_frame(PyObject* value) {
  if (const TimeFrameObj* tf = host::cast<PyTimeFrame>(cls::TimeFrame, value)) return tf->state.tf;
  if (!PyUnicode_Check(value)) return std::unexpected(host::pyerr(time::time_frame_type_error()));
  return time::resolve_time_frame(TRY(host::to_str(value, "time_frame")));
}

PyResult<time::AggSpec> build_agg_spec_for(PyObject* cumulators, std::span<const std::string> names) {
  time::AggSpec spec = time::AggSpec::with_defaults();
  if (!cumulators) return spec;
  // A snapshot: reading the entries must not see the dict change under it.
  Ref items = TRY(host::new_ref(PyDict_Items(cumulators)));
  // The list owns its pairs, so the borrowed keys and values stay valid while `items` lives.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    std::string_view key = TRY(host::to_str(PyTuple_GET_ITEM(pair, 0), "cumulators"));
    PyObject* v = PyTuple_GET_ITEM(pair, 1);
    std::optional<std::string_view> value;
    // A value that is not a str stays nullopt and is left for `add_cumulator` to judge.
    if (PyUnicode_Check(v)) value = TRY(host::to_str(v, "cumulators"));
    TRY(time::add_cumulator(spec, names, key, value));
  }
  return spec;
}

}  // namespace tarvo::python::timeframe
