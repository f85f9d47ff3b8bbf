#pragma once
// The record behind every Python `DataFrame` and the helpers that every
// frame method builds on. A method file adds its methods with a block:
//
//   constexpr Sig kHead{"head", Borrow::Shared, Arg<int64_t>{"n", 5}};
//   PyResult<Ref> head(FrameObj& self, int64_t n) {
//     TRY(self.state.stale_guard());
//     const size_t s = self.state.visible_start();          // what Python sees
//     // A new unbounded frame whose records go on from this one's history;
//     // this frame is only read (its records keep, as a cache, the states the
//     // cut walked through: no copy of the frame sees them).
//     return PyDataFrame::wrap(cut_rows(self.state.frame, s, s + ...));
//   }
//   const host::Block block(cls::DataFrame, [](host::BlockDef& b) { b.method<head, kHead>("..."); });
//
// Visible rows: a windowed frame shows only its last `window` physical rows
// (all of them while it holds fewer); the rows before them are the warm-up
// margin of its directive columns. Reads see the visible rows unless their
// method says otherwise; frames they return are unbounded, without time frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/index.hpp"
#include "python/host/class.hpp"
#include "time/fold.hpp"

namespace tarvo::python {

// The time-frame state of a time-framed frame: the forming bars of the open
// period, the cached fold plan, the per-column aggregation and the period.
using TfState = time::TfState;

struct PyDataFrame {
  std::optional<uint64_t> window;  // rows shown to Python; absent: unbounded
  uint64_t warmup = 0;             // window + lookback bound; read only while windowed
  core::DataFrame frame;           // every physical row, the warm-up margin included
  std::optional<TfState> tf;

  // --- visible rows ---
  size_t height() const { return frame.height(); }
  // First visible row: h - window, or 0 while fewer rows are held.
  size_t visible_start() const {
    const size_t h = frame.height();
    return window && h > *window ? h - static_cast<size_t>(*window) : 0;
  }
  size_t visible_len() const { return frame.height() - visible_start(); }
  // The visible rows as a frame to read: a clone (O(1)) when unbounded, else
  // a slice (copies those rows; records kept by the slice rule, without the
  // history a frame that goes on from them needs: cut_rows gives that).
  core::DataFrame visible() const;
  // The visible part of the index (a shared reference when unbounded).
  core::dataframe::Shared<core::Index> visible_index() const;
  // False only for a windowed frame still holding fewer than `warmup` rows.
  bool ready() const { return !window || frame.height() >= warmup; }
  // The zone name of an aware datetime index; none otherwise.
  std::optional<std::string> tz() const;

  // --- guards and results ---
  // ValueError while a cached directive column covers fewer rows than the
  // frame holds (after an append, until fulfill()). Bulk and positional reads
  // call it first.
  host::PyResult<void> stale_guard() const;
  // A copy of every field, for copy(): buffers shared, records and the
  // time-frame state copied.
  PyDataFrame clone() const;

  // A new frame of column-wise results over the visible rows: their names
  // and a copy of their index; unbounded, no aliases, no records.
  host::PyResult<host::Ref> with_columns(std::vector<core::Column> columns) const;
  // Replaces the columns in place over the physical rows (same names and
  // index, no aliases, no records); window, warmup and tf stay. On error the
  // frame is unchanged.
  host::PyResult<void> rebuild_with(std::vector<core::Column> columns);
  // A column of this frame (physical length) as the user sees it: the
  // visible rows of it and of the index, named `name`. Unbounded frames
  // share the column and the index.
  host::PyResult<host::Ref> present_series(std::string name, core::Column column) const;

  // A new Python DataFrame holding `record`.
  static host::PyResult<host::Ref> wrap(PyDataFrame record);
  // A new unbounded Python DataFrame without time frame over `frame`.
  static host::PyResult<host::Ref> wrap(core::DataFrame frame);
};

using FrameObj = host::Obj<PyDataFrame>;

// `o` as a DataFrame object, or nullptr.
FrameObj* as_frame(PyObject* o);

// A parameter that must be a DataFrame (`equals(other)`): anything else is
// the binding layer's TypeError naming the parameter. Borrow it in the body.
struct FrameArg {
  FrameObj* obj = nullptr;
  static host::PyResult<FrameArg> from_py(PyObject* o, std::string_view pname);
};

// The state of the four indexers (`df.loc`, `df.iloc`, `df.at`, `df.iat`): a
// reference to the frame object, borrowed afresh on every use.
struct FrameRef {
  host::Ref frame;
  FrameObj& obj() const { return *reinterpret_cast<FrameObj*>(frame.get()); }
};

// Rows [lo, hi) of `frame` as a frame of their own, its directive records
// kept by the slice rules with the history they go on from (the state before
// the cut's first row, holding the rows before it that its nodes read again,
// and the marks inside the cut): directive::exec_resume::cut_rows. `frame`
// is read, not written: its records only turn on their recent states and
// keep the states a walk to the cut found (core::dataframe::keep_found).
core::DataFrame cut_rows(const core::DataFrame& frame, size_t lo, size_t hi);

}  // namespace tarvo::python
