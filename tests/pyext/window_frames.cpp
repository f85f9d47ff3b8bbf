// Frames no Python method builds yet, for the frame windows' tests.
#include "hosttest.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// A frame with no columns over the visible index of `df` (one of this extension's frames).
constexpr Sig kColumnless{"columnless", Arg<PyObject*>{"df"}};
PyResult<Ref> columnless(PyObject* df) {
  FrameObj* f = as_frame(df);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  return PyDataFrame::wrap(core::DataFrame().same_schema({}, f->state.visible_index()));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<columnless, kColumnless>("A frame without columns over df's visible index.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
