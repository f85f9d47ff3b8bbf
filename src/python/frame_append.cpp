// DataFrame.append: the live hot path. Rows of another frame, a Row or one
// dict bar are added in place (or folded into the forming bar of a
// time-framed frame); a windowed frame refreshes its cached directive
// columns and drops its oldest rows once it holds twice its warm-up.
//
// All or nothing up to the commit of the rows: names, values, dtypes, index
// kinds and labels are checked before the first row is written.
#include <limits>
#include <optional>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "core/text.hpp"
#include "directive/exec_resume.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/frame.hpp"
#include "python/frame_fold.hpp"
#include "python/frame_refresh.hpp"
#include "python/frame_row.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

// Appended rows that give one column twice (by its name and an alias, or by
// two aliases): keeping either value would silently drop the other.
std::unexpected<host::PyErr> given_twice(std::string_view column, std::string_view first, std::string_view second) {
  return host::err(Exc::ValueError, "append: column {} is given twice, as {} and {}", text::quote_debug(column),
                   text::quote_debug(first), text::quote_debug(second));
}

// Every column of appended rows must already be in the target (through an
// alias), and only once; a column the rows lack is padded instead.
PyResult<void> require_no_new_columns(const core::DataFrame& target, const std::vector<std::string>& names) {
  constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();
  absl::InlinedVector<uint32_t, 16> given(target.width(), kUnseen);  // by target position: the name giving it
  for (size_t j = 0; j < names.size(); ++j) {
    const std::string& name = names[j];
    const auto pos = target.column_pos(name);
    if (!pos)
      return host::err(Exc::ValueError,
                       "append: column {} is not in the target frame \u2014 appended rows must not introduce a new "
                       "column (a missing column is NaN-padded; an extra one is rejected so data is never silently "
                       "dropped)",
                       text::quote_debug(name));
    if (given[*pos] != kUnseen) return given_twice(target.names()[*pos], names[given[*pos]], name);
    given[*pos] = static_cast<uint32_t>(j);
  }
  return {};
}

// Whether a dict bar carries its label under the index's name. A range index
// extends by itself, and on a windowed frame so does an unnamed int64 index:
// what its range index becomes once the frame drops its first rows.
bool bar_needs_label(const PyDataFrame& df) {
  const core::Index& index = df.frame.index();
  if (index.is_range()) return false;
  if (df.window && std::holds_alternative<core::IndexKind::I64>(index.kind.data) && !index.name) return false;
  return true;
}

DType label_dtype(const core::Index& index) {
  if (index.is_datetime()) return DType::Datetime;
  if (index.is_str()) return DType::Str;
  return DType::I64;
}

// One dict bar: one cell per frame column (a placeholder for the cached
// directive columns, which the append pads) and its one-row index.
struct DictBar {
  absl::InlinedVector<core::RowCell, 16> cells;  // by frame position
  std::vector<std::optional<Column>> held;       // the one-row columns cells point to
  core::Index label = core::Index::range(1);

  // The bar as a frame of the data columns alone, in frame order.
  PyResult<core::DataFrame> frame(const core::DataFrame& target) const {
    std::vector<std::string> names;
    std::vector<Column> columns;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (const auto* v = std::get_if<double>(&cells[i])) columns.push_back(Column::f64({*v}));
      else if (const auto* c = std::get_if<const Column*>(&cells[i])) columns.push_back(**c);
      else continue;
      names.push_back(target.names()[i]);
    }
    return core::DataFrame::create(std::move(names), std::move(columns), label);
  }
};

PyResult<DictBar> bar_from_dict(const PyDataFrame& df, PyObject* dict) {
  const core::DataFrame& frame = df.frame;
  const core::Index& index = frame.index();
  const bool needs_label = bar_needs_label(df);
  if (needs_label && !index.name)
    return host::err(Exc::ValueError,
                     "append(dict): the frame's index is unnamed \u2014 name it (set_index) so a bar's timestamp has a "
                     "key, or append a Row / DataFrame instead");
  // The keys first. Nothing here runs Python code, so walking the dict in
  // place is safe; the values are held while they are converted below.
  const size_t width = frame.width();
  const auto& names = frame.names();
  // Which positions hold cached directive columns (records are keyed by the
  // column's exact name).
  const bool unique_names = frame.positions().size() == width;
  absl::InlinedVector<uint8_t, 16> cached(width, 0);
  if (!unique_names) {
    for (size_t i = 0; i < width; ++i) cached[i] = frame.is_computed(names[i]);
  } else {
    // Cached columns usually sit last, in the order of their records: each
    // record's name is compared at that place first and looked up only when
    // it is not there (names are unique here, so a match is the column).
    const size_t records = frame.computed().size();
    size_t guess = width >= records ? width - records : 0;
    for (const auto& e : frame.computed()) {
      if (guess < width && names[guess] == e.key) {
        cached[guess++] = 1;
        continue;
      }
      if (auto it = frame.positions().find(core::dataframe::hash_key(e.key)); it != frame.positions().end())
        cached[it->second] = 1;
      ++guess;
    }
  }
  // Keys usually come in frame order: a key equal to the next column's name
  // is that column unless an alias could stand in between.
  const bool plain_names = unique_names && frame.aliases().empty();
  size_t next = 0;
  absl::InlinedVector<Ref, 16> values(width);
  absl::InlinedVector<std::string_view, 16> given(width);  // the key that gave each column's value
  Ref label;
  Py_ssize_t at = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(dict, &at, &key, &value)) {
    const std::string_view name = TRY(host::to_str(key, "key"));
    if (needs_label && name == *index.name) {
      label = Ref::borrow(value);
      continue;
    }
    std::optional<size_t> pos;
    if (plain_names && next < width && names[next] == name) pos = next;
    else pos = frame.column_pos(name);
    if (!pos)
      return host::err(Exc::ValueError, "append(dict): unknown key {} \u2014 not a column of the frame nor its index",
                       text::quote_debug(name));
    next = *pos + 1;
    const std::string& column = names[*pos];
    if (cached[*pos])
      return host::err(Exc::ValueError,
                       "append(dict): {} is a cached directive column \u2014 recomputed by fulfill, not set per bar",
                       text::quote_debug(name));
    if (values[*pos]) return given_twice(column, given[*pos], name);
    values[*pos] = Ref::borrow(value);
    given[*pos] = name;
  }
  DictBar bar;
  bar.cells.resize(width);
  for (size_t i = 0; i < width; ++i) {
    if (cached[i]) continue;
    PyObject* v = values[i].get();
    if (!v)
      return host::err(Exc::ValueError, "append(dict): missing column {} \u2014 every data column must be provided",
                       text::quote_debug(names[i]));
    const core::DType dtype = frame.columns()[i].dtype();
    // A float into a float64 column is the common bar: its value as is (a
    // NaN is the missing cell it stands for).
    if (dtype == core::DType::F64 && PyFloat_CheckExact(v)) {
      bar.cells[i] = PyFloat_AS_DOUBLE(v);
      continue;
    }
    if (bar.held.empty()) bar.held.resize(width);
    bar.held[i] = TRY(coerce::bar_scalar_to_column(v, dtype));
    bar.cells[i] = &*bar.held[i];
  }
  if (needs_label) {
    if (!label)
      return host::err(Exc::ValueError, "append(dict): missing index key {} (the bar's timestamp)",
                       text::quote_debug(*index.name));
    const Column labels = TRY(coerce::bar_scalar_to_column(label.get(), label_dtype(index)));
    const auto* dt = index.as_datetime();
    bar.label = TRY(core::Index::from_column_tz(labels, dt ? dt->tz : core::Tz::naive()));
  }
  return bar;
}

// Adds `rows` in place: folded into a time-framed frame, appended otherwise.
PyResult<void> commit(PyDataFrame& df, const core::DataFrame& rows) {
  if (df.tf) {
    TRY(fold_bars(df, rows));
  } else {
    TRY(df.frame.append(rows));
  }
  return {};
}

// A dict bar goes straight into the columns; a time-framed frame folds it.
PyResult<void> commit(PyDataFrame& df, const DictBar& bar) {
  if (df.tf) return commit(df, TRY(bar.frame(df.frame)));
  TRY(df.frame.append_row(bar.cells, bar.label));
  return {};
}

// A windowed frame at twice its warm-up refreshes every cached column and
// keeps its last `warmup` rows (the rows its records read again, and their
// history before the kept rows, are kept in their states first). The rows
// are committed by now: a refresh error leaves the records stale (the next
// read or fulfill() reports it) and the frame untrimmed (the next append
// tries again); it is not raised, since a caller retrying the append would
// add the bar twice.
void trim(PyDataFrame& df) {
  if (!df.window) return;
  const uint64_t h = df.frame.height(), keep = df.warmup;
  if (h < keep || h - keep < keep) return;
  if (auto refreshed = refresh_computed(df); !refreshed) {
    if (refreshed.error().cls() == Exc::Current) PyErr_Clear();
    return;
  }
  directive::exec_resume::drop_front(df.frame, static_cast<size_t>(h - keep));
}

constexpr Sig kAppend{"append", Borrow::Exclusive, Arg<PyObject*>{"other"}};
PyResult<Ref> append(FrameObj& self, PyObject* other) {
  PyDataFrame& df = self.state;
  if (FrameObj* src = as_frame(other)) {
    if (src == &self) {
      // Appending a frame to itself appends what it held before the call.
      const core::DataFrame rows = df.frame.clone();
      TRY(commit(df, rows));
    } else {
      auto g = TRY(src->borrow());
      TRY(require_no_new_columns(df.frame, src->state.frame.names()));
      TRY(commit(df, src->state.frame));
    }
  } else if (auto* row = host::cast<PyRow>(cls::Row, other)) {
    auto g = TRY(row->borrow());
    TRY(require_no_new_columns(df.frame, row->state.frame.names()));
    TRY(commit(df, row->state.frame));
  } else if (PyDict_Check(other)) {
    const DictBar bar = TRY(bar_from_dict(df, other));
    TRY(commit(df, bar));
  } else {
    return host::err(Exc::TypeError, "append expects a DataFrame, a Row, or a bar dict");
  }
  trim(df);
  return Ref::borrow(self.py());
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<append, kAppend>(
      "Append the rows of another DataFrame, a single Row, or one bar as a dict, in place; returns the frame so\n"
      "calls chain. Amortised O(1) per bar like a list append: every column grows in place, with no full-column\n"
      "copy.\n"
      "\n"
      "On a frame with a time frame the rows are finer bars folded into it: a bar in the open period updates\n"
      "the forming last row, a bar in a new period opens a row, and a re-sent forming bar (same timestamp)\n"
      "updates rather than double-counts.\n"
      "\n"
      "Columns the rows lack are NaN-padded; a column the frame lacks is refused. Cached directive columns go\n"
      "stale until read or `fulfill()`. A snapshot taken by `copy()` or `iloc` is unaffected (the frame pays\n"
      "one copy-on-write the next time it is appended to).\n"
      "\n"
      "other: DataFrame, Row or dict. A dict is one bar holding every data column plus the timestamp under the\n"
      "key equal to the index's name (a RangeIndex auto-extends).");
});

}  // namespace
}  // namespace tarvo::python
