#define TARVO_NUMPY_DEFINE_API
#include "python/host/numpy.hpp"

namespace tarvo::python::host {
namespace {
bool numpy_ready = false;
}

PyResult<void> numpy_api() {
  if (numpy_ready) return {};
  // May release the interpreter lock while numpy imports; a second setup
  // fills the same table with the same pointers.
  if (_import_array() < 0) return python_error();
  numpy_ready = true;
  return {};
}

}  // namespace tarvo::python::host
