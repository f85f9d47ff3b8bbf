// s[key], s[key] = value, s.iloc[key] (also s.iat) and s.loc[key] (also
// s.at). An integer key of s[...] is always a position, never a label;
// labels are reached through s.loc or keys of another type. Masks work by
// position. A series has no window and no directive columns: no stale guard.
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame_index.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python {
namespace {


// A new series of the rows at `rows`, in their order: values gathered, the
// index's labels gathered (a range index becomes int64 labels), name copied.
PyResult<Ref> take(const PySeries& s, std::span<const size_t> rows) {
  return PySeries::make(s.column.take(rows), s.name, std::make_shared<core::Index>(s.index->take(rows)));
}

PyResult<Ref> slice_series(const PySeries& s, PyObject* slice) {
  const auto r = TRY(frame_index::resolve_slice(slice, s.len()));
  return take(s, series_support::strided(r.start, r.stop, r.step));
}

PyResult<Ref> cell(const PySeries& s, int64_t position) {
  return convert::np_scalar_to_py(s.column, TRY(frame_index::normalize(position, s.len())));
}

PyResult<Ref> label_cell(const PySeries& s, PyObject* key) {
  const core::Label label = TRY(scalar::parse_label(key, s.index->kind));
  const auto pos = s.index->position_of(label);
  if (!pos) return host::err(Exc::KeyError, "label not found");
  return convert::np_scalar_to_py(s.column, *pos);
}

// The positions of a mask key's true entries; none when the key is no mask.
PyResult<std::optional<std::vector<size_t>>> mask_rows(const PySeries& s, PyObject* key) {
  const auto mask = TRY(series_support::bool_mask_key(key));
  if (!mask) return std::nullopt;
  if (mask->size() != s.len())
    return host::err(Exc::ValueError, "boolean mask length {} != series length {}", mask->size(), s.len());
  std::vector<size_t> rows;
  for (size_t i = 0; i < mask->size(); ++i)
    if ((*mask)[i]) rows.push_back(i);
  return rows;
}

PyResult<Ref> get_item(SeriesObj& self, PyObject* key) {
  const PySeries& s = self.state;
  if (auto rows = TRY(mask_rows(s, key))) return take(s, *rows);
  if (auto p = TRY(frame_index::py_position(key))) return cell(s, *p);
  if (PySlice_Check(key)) return slice_series(s, key);
  return label_cell(s, key);
}

PyResult<void> set_item(SeriesObj& self, PyObject* key, PyObject* value) {
  if (!value) return host::err(Exc::NotImplementedError, "can't delete item");
  auto g = TRY(self.borrow_mut());
  PySeries& s = self.state;
  std::vector<size_t> rows;
  if (auto mask = TRY(mask_rows(s, key))) {
    rows = std::move(*mask);
  } else {
    const auto p = TRY(frame_index::py_position(key));
    if (!p) return host::err(Exc::TypeError, "Series assignment takes a boolean mask or an integer position");
    rows.push_back(TRY(frame_index::normalize(*p, s.len())));
  }
  if (rows.empty()) return {};
  const core::Column one = TRY(frame_index::scalar_to_column(value, s.column.dtype()));
  // Buffers shared with a frame or another series are copied first.
  TRY(s.column.scatter_in_place(rows, one));
  return {};
}

PyResult<Ref> iloc_get(SeriesObj& self, PyObject* key) {
  const PySeries& s = self.state;
  if (auto p = TRY(frame_index::py_position(key))) return cell(s, *p);
  if (PySlice_Check(key)) return slice_series(s, key);
  return host::err(Exc::IndexError, "iloc key must be an integer or slice");
}

PyResult<Ref> loc_get(SeriesObj& self, PyObject* key) {
  const PySeries& s = self.state;
  if (PySlice_Check(key)) {
    const auto [start, stop] = TRY(frame_index::label_bounds(key, s.index->kind));
    const auto [lo, hi] = s.index->label_slice(start, stop);
    std::vector<size_t> rows(hi - lo);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = lo + i;
    return take(s, rows);
  }
  return label_cell(s, key);
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.slot<get_item, Borrow::Shared>(Py_mp_subscript);
  b.slot<set_item, Borrow::None>(Py_mp_ass_subscript);
});
const host::Block iloc(cls::SeriesILoc, [](host::BlockDef& b) { b.slot<iloc_get, Borrow::Shared>(Py_mp_subscript); });
const host::Block loc(cls::SeriesLoc, [](host::BlockDef& b) { b.slot<loc_get, Borrow::Shared>(Py_mp_subscript); });

}  // namespace
}  // namespace tarvo::python
