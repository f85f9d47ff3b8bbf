// The Python class TimeFrame: 17 constants, shown by their label. There is
// no constructor, comparison or hash: each constant is a single object, so
// equality is identity.
#include "python/timeframe.hpp"

#include <utility>

#include <fmt/format.h>

#include "python/classes.hpp"

namespace tarvo::python {
namespace {


template <time::TimeFrame::Code C>
PyResult<Ref> make_constant(PyTypeObject* type) {
  return host::create_in<PyTimeFrame>(type, time::TimeFrame(C));
}

PyResult<Ref> str(TimeFrameObj& self) { return host::py_str(self.state.tf.label()); }

PyResult<Ref> repr(TimeFrameObj& self) { return host::py_str(fmt::format("TimeFrame.{}", self.state.tf.label())); }

// The constants in code order; their names are literals, so NUL-terminated.
template <size_t... I>
void add_constants(host::BlockDef& b, std::index_sequence<I...>) {
  using Code = time::TimeFrame::Code;
  (b.class_attr(time::TimeFrame(static_cast<Code>(I)).constant_name().data(), &make_constant<static_cast<Code>(I)>),
   ...);
}

const host::Block block(cls::TimeFrame, [](host::BlockDef& b) {
  b.state<PyTimeFrame>();
  add_constants(b, std::make_index_sequence<time::TimeFrame::kCount>{});
  b.slot<str, Borrow::None>(Py_tp_str);
  b.slot<repr, Borrow::None>(Py_tp_repr);
});

}  // namespace
}  // namespace tarvo::python
