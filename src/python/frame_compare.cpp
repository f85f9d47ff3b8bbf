// df == x and df != x: a bool frame, cell by cell, against another frame of
// the same columns and index or against one scalar. Ordering comparisons
// are not defined for frames.
#include <vector>

#include "core/column/ops.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/series_ops.hpp"

namespace tarvo::python {
namespace {

using core::Column;

PyResult<std::vector<Column>> compare_frames(const core::DataFrame& left, const PyDataFrame& right_state,
                                             core::CmpOp op) {
  TRY(right_state.stale_guard());
  const core::DataFrame right = right_state.visible();
  if (left.names() != right.names()) return host::err(Exc::ValueError, "cannot compare DataFrames with different columns");
  if (left.shared_index() != right.shared_index() && !(left.index() == right.index()))
    return host::err(Exc::ValueError,
                     "operands have different indexes; tarvo aligns by position, not by label — reindex or slice them "
                     "to a common index first");
  std::vector<Column> out;
  out.reserve(left.width());
  for (size_t i = 0; i < left.width(); ++i) out.push_back(TRY(Column::compare(left.columns()[i], right.columns()[i], op)));
  return out;
}

PyResult<std::vector<Column>> compare_scalar(const core::DataFrame& left, PyObject* value, core::CmpOp op) {
  std::vector<Column> out;
  out.reserve(left.width());
  for (const Column& c : left.columns()) {
    // One row stands for every row: the same cells as a repeated column.
    const Column one = TRY(series_support::cmp_scalar_one(value, c.dtype()));
    out.push_back(TRY(core::compare_op(core::Operand::of(c), core::Operand::scalar(one), op)));
  }
  return out;
}

PyResult<Ref> compare(const PyDataFrame& self, PyObject* other, bool not_equal) {
  TRY(self.stale_guard());
  const core::DataFrame left = self.visible();
  const core::CmpOp op = not_equal ? core::CmpOp::Ne : core::CmpOp::Eq;
  std::vector<Column> columns;
  if (FrameObj* f = as_frame(other)) {
    auto g = f->try_borrow();
    if (!g) return Ref::borrow(Py_NotImplemented);
    columns = TRY(compare_frames(left, f->state, op));
  } else {
    columns = TRY(compare_scalar(left, other, op));
  }
  return self.with_columns(std::move(columns));
}

PyResult<Ref> richcompare(PyObject* self, PyObject* other, int op) {
  FrameObj* f = as_frame(self);
  if (!f) return Ref::borrow(Py_NotImplemented);
  auto g = f->try_borrow();
  if (!g) return Ref::borrow(Py_NotImplemented);
  if (op == Py_EQ || op == Py_NE) return compare(f->state, other, op == Py_NE);
  // Frames have no order: Python tries the other side, then raises its own TypeError.
  return Ref::borrow(Py_NotImplemented);
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) { b.slot<richcompare>(Py_tp_richcompare); });

}  // namespace
}  // namespace tarvo::python
