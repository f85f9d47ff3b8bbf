// Hooks of the live-loop tests: what no Python method offers yet.
#include "hosttest.hpp"
#include "python/frame.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// A new frame whose index is the named column (the index takes its name).
constexpr Sig kIndexedBy{"indexed_by", Arg<PyObject*>{"df"}, Arg<std::string_view>{"name"}};
PyResult<Ref> indexed_by(PyObject* df, std::string_view name) {
  FrameObj* f = as_frame(df);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  auto g = TRY(f->borrow());
  return PyDataFrame::wrap(TRY(f->state.frame.set_index(name)));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<indexed_by, kIndexedBy>("A new frame indexed by one of its columns.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
