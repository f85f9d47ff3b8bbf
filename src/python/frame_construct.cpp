// DataFrame(data, columns=None, index=None, time_frame=None, cumulators=None,
// dtype=None, window=None, max_lookback=None, indicators=None). The checks
// run in a fixed order and the first failure raises; nothing half-built
// survives.
#include <absl/container/flat_hash_set.h>

#include "core/text.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_timeframe.hpp"

namespace tarvo::python {
namespace {

using convert::DictArg;
using convert::StrList;
using convert::U64;
using core::Column;

// Builds a frame from a dict of columns or from another frame, then applies index, dtype, window
// and time frame in that order, each step working on the result of the one before. construct
// drives it: the locals frame, tf and labels carry the state from step to step, and the Python
// object is created only in its last statement, so a failing step leaves just locals to drop.
// Column names are tested first, for an empty list and for repeats, because from_frame and
// from_dict both pick by them. The window trim comes before the time-frame checks, which therefore
// see only the kept rows.
PyResult<void> check_columns_arg(const std::optional<StrList>& columns) {
  if (!columns) return {};
  if (columns->items.empty()) return host::err(Exc::ValueError, "columns must not be empty");
  absl::flat_hash_set<std::string_view> seen;
  for (const auto& n : columns->items)
    if (!seen.insert(n).second) return host::err(Exc::ValueError, "duplicate column \"{}\" in columns", n);
  return {};
}

// The source frame's rows and time-frame state (borrowed for reading meanwhile).
PyResult<std::pair<core::DataFrame, std::optional<TfState>>> from_frame(FrameObj& src,
                                                                        const std::optional<StrList>& columns) {
  auto g = TRY(src.borrow());
  const PyDataFrame& s = src.state;
  // Copies s.frame, the rows the source holds, not just its visible ones, so the warmup rows of a
  // windowed source come along. The new frame's own window comes from its arguments alone.
  if (!columns) return std::pair{s.frame.clone(), s.tf ? std::optional(s.tf->clone()) : std::nullopt};
  core::DataFrame picked = TRY(s.frame.select(columns->items));
  std::optional<TfState> tf;
  if (s.tf) {
    // The same columns of the forming bars; the fold plan is built afresh.
    tf = TfState{std::nullopt, std::nullopt, s.tf->spec, s.tf->time_frame};
    // forming stays empty when the source has no forming bars. Picking the same names here as in
    // the frame keeps both sets of columns alike.
    if (s.tf->forming) tf->forming = TRY(s.tf->forming->select(columns->items));
  }
  return std::pair{std::move(picked), std::move(tf)};
}

// The columns of a dict, read in order; plain NumPy arrays are copied at the
// end, together (`convert::ArrayBatch`), and every other value right away.
// Index labels given as such an array (or a range) join that copy; their
// column comes back beside the frame, none when the labels are left for the
// caller.
struct Labels {
  Column column;
  bool rising;  // int64 labels each above the one before
};

PyResult<std::pair<core::DataFrame, std::optional<Labels>>> from_dict(PyObject* dict,
                                                                      const std::optional<StrList>& columns,
                                                                      std::optional<PyObject*> index) {
  std::vector<std::string> names;
  std::vector<std::optional<Column>> read;
  convert::ArrayBatch batch;
  // Keeps read at one entry per value: an empty entry marks a value the batch has taken, to be
  // filled from the batch's copies once they are made.
  auto add = [&](PyObject* value, std::string_view name) -> PyResult<void> {
    if (TRY(batch.add(value, false))) read.emplace_back();
    else read.emplace_back(TRY(coerce::pyany_to_column(value, name)));
    return {};
  };
  if (columns) {
    for (const auto& name : columns->items) {
      Ref key = TRY(host::py_str(name));
      Ref value = Ref::borrow(PyDict_GetItemWithError(dict, key.get()));
      if (!value) {
        // A null result means either a missing key or a lookup that raised. Only the pending
        // Python error tells them apart, and it must be passed on rather than replaced by the
        // column error.
        if (PyErr_Occurred()) return host::python_error();
        return std::unexpected(host::pyerr(TarvoError::column_not_found(name)));
      }
      TRY(add(value.get(), name));
      names.push_back(name);
    }
  } else {
    // A snapshot of the entries: coercion runs Python code that may change the dict.
    Ref items = TRY(host::new_ref(PyDict_Items(dict)));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      PyObject* pair = PyList_GET_ITEM(items.get(), i);
      names.emplace_back(TRY(host::to_str(PyTuple_GET_ITEM(pair, 0), "data")));
      TRY(add(PyTuple_GET_ITEM(pair, 1), names.back()));
    }
  }
  bool with_labels = false;
  // The labels are offered to the batch after all the columns, so their copy is the last one,
  // which copied.back() relies on. They are tried as given, then as a datetime array, then as an
  // integer range; if none fits, with_labels stays false and construct converts them.
  if (index) {
    with_labels = TRY(batch.add(*index, false));
    if (!with_labels)
      if (Ref array = TRY(coerce::datetime_ns_array(*index))) with_labels = TRY(batch.add(array.get(), false));
    if (!with_labels)
      if (auto range = TRY(convert::int_range(*index))) {
        batch.add_range(*range);
        with_labels = true;
      }
  }
  std::vector<Column> copied = TRY(std::move(batch).run());
  std::vector<Column> cols;
  cols.reserve(read.size());
  size_t next = 0;
  // Puts the copies back among the values read right away. With an array, a list and an array,
  // read is {empty, list, empty} and copied holds two columns, so next goes 0, 1 and the columns
  // keep their order. A labels copy at the end is never reached by next.
  for (auto& c : read) cols.push_back(c ? std::move(*c) : std::move(copied[next++]));
  std::optional<Labels> labels;
  // Moving out of copied.back() does not shorten the vector, so copied.size() - 1 is still the
  // position of the labels in the batch.
  if (with_labels) labels = Labels{std::move(copied.back()), batch.rising(copied.size() - 1)};
  return std::pair{TRY(core::DataFrame::create(std::move(names), std::move(cols))), std::move(labels)};
}

// The lookback bound of a windowed frame: max_lookback, or the largest
// lookback of the indicators (parsed and bound only; nothing is computed).
PyResult<uint64_t> lookback_bound(std::optional<U64> max_lookback, const std::optional<StrList>& indicators) {
  // check_window_args has to run first: it ensures that indicators is present whenever
  // max_lookback is not, and the loop below dereferences it untested. An empty indicator list
  // gives a bound of 0.
  if (max_lookback) return max_lookback->value;
  uint64_t bound = 0;
  for (const auto& text : indicators->items) {
    auto tree = TRY(directive::parse(text));
    bound = std::max(bound, TRY(directive::lookback::lookback(*tree)));
  }
  return bound;
}

// On success a window is at least 1 and comes with exactly one source for its bound, either
// max_lookback or indicators; without a window neither may be given.
PyResult<void> check_window_args(std::optional<U64> window, std::optional<U64> max_lookback,
                                 const std::optional<StrList>& indicators) {
  if (window && window->value == 0) return host::err(Exc::ValueError, "window must be a positive integer");
  if (window && !max_lookback && !indicators)
    return host::err(Exc::ValueError,
                     "a windowed frame needs its lookback bound \u2014 pass max_lookback= or indicators=");
  if (window && max_lookback && indicators)
    return host::err(Exc::ValueError, "give either max_lookback or indicators, not both");
  if (!window && (max_lookback || indicators))
    return host::err(Exc::ValueError,
                     "max_lookback / indicators only apply to a windowed frame \u2014 pass window=");
  return {};
}

// The index tests a time-framed frame needs.
PyResult<void> check_time_frame_index(const core::Index& index) {
  const auto* dt = index.as_datetime();
  if (!dt)
    return host::err(Exc::ValueError,
                     "time_frame requires a DatetimeIndex (build one with to_datetime(df[col]) then df.set_index(col))");
  // NaT is looked for over all labels before any order test, so a missing timestamp gets its own
  // message and the next loop compares only real times.
  for (size_t i = 0; i < dt->labels.size(); ++i) {
    if (dt->labels[i] == core::kNaT)
      return host::err(Exc::ValueError,
                       "time_frame requires a DatetimeIndex without NaT; drop or fill the missing index timestamps "
                       "first");
  }
  // Only a step backwards fails: equal neighbours pass, and an index of no or one label has
  // nothing to compare.
  for (size_t i = 1; i < dt->labels.size(); ++i) {
    if (dt->labels[i] < dt->labels[i - 1])
      return host::err(Exc::ValueError,
                       "time_frame requires a monotonic (time-sorted) DatetimeIndex; sort the bars by time first");
  }
  return {};
}

// A fresh time-frame state: no forming bars and no plan yet.
PyResult<TfState> time_frame_state(PyObject* time_frame, std::optional<DictArg> cumulators,
                                   const core::DataFrame& frame) {
  const time::TimeFrame tf = TRY(timeframe::resolve_time_frame(time_frame));
  TRY(check_time_frame_index(frame.index()));
  time::AggSpec spec = TRY(timeframe::build_agg_spec_for(cumulators ? cumulators->dict : nullptr, frame.names()));
  return TfState{std::nullopt, std::nullopt, std::move(spec), tf};
}

// The entries stand in the order of construct's parameters after type, with the same types; change
// both together.
constexpr Sig kNew{"DataFrame",
                   Arg<PyObject*>{"data"},
                   Arg<std::optional<StrList>>{"columns"},
                   Arg<std::optional<PyObject*>>{"index"},
                   Arg<std::optional<PyObject*>>{"time_frame"},
                   Arg<std::optional<DictArg>>{"cumulators"},
                   Arg<std::optional<std::string_view>>{"dtype"},
                   Arg<std::optional<U64>>{"window"},
                   Arg<std::optional<U64>>{"max_lookback"},
                   Arg<std::optional<StrList>>{"indicators"}};

PyResult<Ref> construct(PyTypeObject* type, PyObject* data, std::optional<StrList> columns,
                        std::optional<PyObject*> index, std::optional<PyObject*> time_frame,
                        std::optional<DictArg> cumulators, std::optional<std::string_view> dtype,
                        std::optional<U64> window, std::optional<U64> max_lookback, std::optional<StrList> indicators) {
  TRY(check_columns_arg(columns));

  core::DataFrame frame;
  std::optional<TfState> tf;
  std::optional<Labels> labels;  // the index labels, when copied with the columns
  if (FrameObj* src = as_frame(data)) {
    std::tie(frame, tf) = TRY(from_frame(*src, columns));
  } else if (PyDict_Check(data)) {
    std::tie(frame, labels) = TRY(from_dict(data, columns, index));
  } else {
    return host::err(Exc::TypeError,
                     "DataFrame(data): data must be a dict of columns or a tarvo DataFrame (for a pandas DataFrame "
                     "use DataFrame.from_pandas)");
  }

  if (index) {
    // labels is still empty when data was a frame, or when the batch did not take the index. The
    // false here only means that nobody has looked at the order of these labels.
    if (!labels) labels = Labels{TRY(coerce::pyany_to_column(*index)), false};
    core::Index ix = TRY(convert::index_of_labels(std::move(labels->column), labels->rising));
    // The frame is built again from its own names and columns, so the given index replaces
    // whatever index it had before.
    frame = TRY(core::DataFrame::create(frame.names(), frame.columns(), std::move(ix)));
  }

  if (dtype) {
    const core::DType to = TRY(coerce::parse_dtype(*dtype));
    // The cast columns are gathered beside the frame, since the loop reads frame.columns(). The
    // frame is replaced only after every cast has worked, and its index is passed on uncast.
    std::vector<Column> cast;
    cast.reserve(frame.width());
    for (const Column& c : frame.columns()) cast.push_back(TRY(c.cast(to)));
    frame = TRY(core::DataFrame::create(frame.names(), std::move(cast), frame.index()));
  }

  // Called without a window too, because max_lookback or indicators given alone must be refused.
  TRY(check_window_args(window, max_lookback, indicators));
  uint64_t warmup = 0;
  if (window) {
    const uint64_t bound = TRY(lookback_bound(max_lookback, indicators));
    // The sum goes into warmup and is tested for wrapping, as a wrapped value would be small and
    // trim away rows that are needed. A window of 100 with a bound of 19 gives 119.
    if (__builtin_add_overflow(window->value, bound, &warmup))
      return host::err(Exc::ValueError, "window {} plus a lookback bound of {} overflows the row count",
                       window->value, bound);
    // Keeps the last warmup rows: with 500 rows and a warmup of 119 that is rows 381 up to 500. A
    // frame no longer than warmup stays whole, which also keeps the subtraction from going below
    // zero. The cast to size_t loses nothing, as warmup is below the height here.
    if (frame.height() > warmup) frame = frame.slice(frame.height() - static_cast<size_t>(warmup), frame.height());
  }

  // A given time_frame replaces any state taken over from a source frame. cumulators without it is
  // an error even when the source frame has a time frame of its own.
  if (time_frame) {
    tf = TRY(time_frame_state(*time_frame, cumulators, frame));
  } else if (cumulators) {
    return host::err(Exc::ValueError, "cumulators requires time_frame");
  }

  // Stays empty for a frame without a window, whose warmup is then 0.
  std::optional<uint64_t> shown;
  if (window) shown = window->value;
  return host::create_in<PyDataFrame>(type, PyDataFrame{shown, warmup, std::move(frame), std::move(tf)});
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.state<PyDataFrame>();
  b.constructor<construct, kNew>();
});

}  // namespace
}  // namespace tarvo::python
