#pragma once
// The time-frame arguments of the frame methods (`time_frame=`, `cumulators=`)
// read into the time library's values.
#include <span>
#include <string>

#include "python/host/error.hpp"
#include "time/agg.hpp"
#include "time/time_frame.hpp"

namespace tarvo::python::timeframe {

// A TimeFrame object or a label text ("5m", "1d", ...); ValueError for any
// other text, TypeError for any other type.
host::PyResult<time::TimeFrame> resolve_time_frame(PyObject* value);

// The default aggregation (open first, high max, low min, close last, volume
// sum, last otherwise) with the entries of a `cumulators` dict (nullptr: none)
// laid over it, item by item in the dict's order.
host::PyResult<time::AggSpec> build_agg_spec_for(PyObject* cumulators, std::span<const std::string> names);

}  // namespace tarvo::python::timeframe
