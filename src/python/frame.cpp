// The frame record's shared helpers: visible rows, the stale guard and the
// three ways frame methods build their results.
#include "python/frame.hpp"

#include "directive/exec_resume.hpp"
#include "python/classes.hpp"
#include "python/series.hpp"

namespace tarvo::python {

using core::Column;

core::DataFrame PyDataFrame::visible() const {
  if (!window) return frame.clone();
  // A read: the records come as the slice rule keeps them, without the
  // history before the cut, which only a frame that goes on needs.
  return frame.slice(visible_start(), frame.height());
}

core::DataFrame cut_rows(const core::DataFrame& frame, size_t lo, size_t hi) {
  return directive::exec_resume::cut_rows(frame, lo, hi);
}

core::dataframe::Shared<core::Index> PyDataFrame::visible_index() const {
  const size_t s = visible_start();
  if (s == 0) return frame.shared_index();
  return std::make_shared<core::Index>(frame.index().slice(s, frame.height()));
}

std::optional<std::string> PyDataFrame::tz() const {
  const auto* dt = frame.index().as_datetime();
  if (!dt || dt->tz.is_naive()) return std::nullopt;
  return core::Tz::name(dt->tz);
}

PyResult<void> PyDataFrame::stale_guard() const {
  if (frame.has_stale_computed())
    return host::err(Exc::ValueError,
                     "frame has stale computed (directive) columns after append; call fulfill() before a bulk or "
                     "positional read");
  return {};
}

PyDataFrame PyDataFrame::clone() const {
  return PyDataFrame{window, warmup, frame.clone(), tf ? std::optional<TfState>(tf->clone()) : std::nullopt};
}

namespace {

// A fresh frame (no aliases, no records) of these names and columns over a
// copy of `rows`' index; a frame without columns keeps the index's height.
PyResult<core::DataFrame> rebuilt(const core::DataFrame& rows, std::vector<Column> columns) {
  if (columns.empty() && rows.width() == 0)
    return core::DataFrame().same_schema({}, std::make_shared<core::Index>(rows.index()));
  return core::DataFrame::create(rows.names(), std::move(columns), rows.index());
}

}  // namespace

PyResult<Ref> PyDataFrame::with_columns(std::vector<Column> columns) const {
  return wrap(TRY(rebuilt(visible(), std::move(columns))));
}

PyResult<void> PyDataFrame::rebuild_with(std::vector<Column> columns) {
  frame = TRY(rebuilt(frame, std::move(columns)));
  return {};
}

PyResult<Ref> PyDataFrame::present_series(std::string name, Column column) const {
  const size_t s = visible_start();
  if (s == 0) return PySeries::make(std::move(column), std::move(name), frame.shared_index());
  const size_t h = frame.height();
  return PySeries::make(column.slice(s, h), std::move(name), std::make_shared<core::Index>(frame.index().slice(s, h)));
}

PyResult<Ref> PyDataFrame::wrap(PyDataFrame record) { return host::create<PyDataFrame>(cls::DataFrame, std::move(record)); }

PyResult<Ref> PyDataFrame::wrap(core::DataFrame frame) {
  return wrap(PyDataFrame{std::nullopt, 0, std::move(frame), std::nullopt});
}

FrameObj* as_frame(PyObject* o) { return host::cast<PyDataFrame>(cls::DataFrame, o); }

PyResult<FrameArg> FrameArg::from_py(PyObject* o, std::string_view pname) {
  FrameObj* f = as_frame(o);
  if (!f) return host::arg_type_error(pname, "DataFrame", o);
  return FrameArg{f};
}

}  // namespace tarvo::python
