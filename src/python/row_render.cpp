// What a Row looks like: one "name   value" line per column, and for
// repr/str the row's label as a last "Name: .." line.
#include "io/render.hpp"
#include "python/classes.hpp"
#include "python/frame_row.hpp"

namespace tarvo::python {
namespace {


PyResult<Ref> repr(RowObj& self) { return host::py_str(format::render_row(self.state.frame, true)); }

constexpr Sig kToString{"to_string", Borrow::Shared};
PyResult<Ref> to_string(RowObj& self) { return host::py_str(format::render_row(self.state.frame, false)); }

const host::Block block(cls::Row, [](host::BlockDef& b) {
  b.slot<repr, Borrow::Shared>(Py_tp_repr);
  b.slot<repr, Borrow::Shared>(Py_tp_str);
  b.method<to_string, kToString>("The row as text, one `name   value` line per column, without the `Name` line.");
});

}  // namespace
}  // namespace tarvo::python
