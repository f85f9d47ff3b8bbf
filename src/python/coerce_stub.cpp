// Placeholder until the timestamp label parser is merged.
#include "core/tz.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::convert {
host::PyResult<int64_t> parse_ts_in_tz(PyObject*, core::Tz) {
  return host::err(host::Exc::NotImplementedError, "timestamp parsing is not built yet");
}
}  // namespace tarvo::python::convert
