// Sizes, names, the windowing state, the protocol slots, the indexer
// getters and the zone methods. None of these applies the stale guard, and
// none changes the frame. Subscript reads live in frame_columns_access.cpp.
#include "core/tz.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"

namespace tarvo::python {
namespace {


// A frame with window 50 that holds 200 rows has length 50.
PyResult<Py_ssize_t> length(FrameObj& self) { return static_cast<Py_ssize_t>(self.state.visible_len()); }

// Without this slot Python would fall back on the length, and `if df:` would quietly mean "has
// visible rows".
PyResult<bool> truth(FrameObj&) {
  return host::err(Exc::ValueError,
                   "The truth value of a DataFrame is ambiguous \u2014 use len(df) or an explicit reduction");
}

// An alias counts as contained, because the key is resolved to its column name before the lookup.
// A key that to_str refuses is an error, not False.
PyResult<bool> contains(FrameObj& self, PyObject* key) {
  std::string_view name = TRY(host::to_str(key, "key"));
  const auto& f = self.state.frame;
  return f.positions().contains(core::dataframe::hash_key(f.resolve(name)));
}

// Walks a list of the names built at this moment, so iteration does not follow later changes to
// the frame. The iterator keeps the list alive after `names` is released.
PyResult<Ref> iterate(FrameObj& self) {
  Ref names = TRY(host::py_str_list(self.state.frame.names()));
  return host::new_ref(PyObject_GetIter(names.get()));
}

PyResult<Ref> columns(FrameObj& self) { return host::py_str_list(self.state.frame.names()); }

// Maps names to dtype names in column order; should two columns share a name, the later one's
// dtype replaces the earlier one's.
PyResult<Ref> dtypes(FrameObj& self) {
  const auto& f = self.state.frame;
  Ref out = TRY(host::new_ref(PyDict_New()));
  for (size_t i = 0; i < f.width(); ++i) {
    Ref key = TRY(host::py_str(f.names()[i]));
    Ref value = TRY(host::py_str(core::dtype_name(f.columns()[i].dtype())));
    // PyDict_SetItem takes its own references, so `key` and `value` still release theirs at the
    // end of each pass.
    if (PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return host::python_error();
  }
  return out;
}

// Pairs the visible rows with the full column count. The `n` format reads a Py_ssize_t from the
// variable arguments, hence the explicit casts.
PyResult<Ref> shape(FrameObj& self) {
  return host::new_ref(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(self.state.visible_len()),
                                     static_cast<Py_ssize_t>(self.state.frame.width())));
}

// The shared pointer is a temporary that lives until the whole expression ends, which keeps the
// index alive during the conversion.
PyResult<Ref> index(FrameObj& self) { return convert::index_to_numpy(*self.state.visible_index()); }

// Compares physical rows, not visible ones: with warmup 120 a windowed frame is not ready at 119
// rows and is ready at 120. An unbounded frame is ready even when empty.
PyResult<Ref> ready(FrameObj& self) { return host::boolean(self.state.ready()); }

// Counts the warm-up margin too, so it can exceed `len(df)`: 200 against 50 for a window of 50
// over 200 rows.
PyResult<Ref> physical_height(FrameObj& self) { return host::py_uint(self.state.frame.height()); }

// None covers both a naive datetime index and an index that holds no datetimes.
PyResult<Ref> tz(FrameObj& self) {
  auto name = self.state.tz();
  if (!name) return host::none();
  return host::py_str(*name);
}

// Each read hands out a new indexer referring to this frame.
template <host::Class& C>
PyResult<Ref> indexer(FrameObj& self) {
  // The indexer owns a reference to the frame object, so it stays usable after the caller drops
  // the frame.
  return host::create<FrameRef>(C, FrameRef{Ref::borrow(self.py())});
}

// The zone methods work on every physical row and return an unbounded frame
// without time frame; the frame itself is unchanged.
template <auto Op>
PyResult<Ref> rezone(FrameObj& self, std::string_view tz) {
  // Parsed first, so a zone name that cannot be read returns its error before any frame is built.
  const core::Tz zone = TRY(core::Tz::parse(tz));
  // As the result has no window, former warm-up rows become visible in it: a frame showing 50 of
  // its 200 rows gives one of length 200.
  return PyDataFrame::wrap(TRY((self.state.frame.*Op)(zone)));
}

constexpr Sig kLocalize{"tz_localize", Borrow::Shared, Arg<std::string_view>{"tz"}};
constexpr Sig kConvert{"tz_convert", Borrow::Shared, Arg<std::string_view>{"tz"}};
constexpr Sig kSetTz{"_set_index_tz", Borrow::Shared, Arg<std::string_view>{"tz"}};

// Entries marked Borrow::None do not read the frame's state: the truth test only raises, and the
// indexer getters only take a reference to the object. The others read it under a shared borrow.
const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.slot<length, Borrow::Shared>(Py_mp_length);
  b.slot<truth, Borrow::None>(Py_nb_bool);
  b.slot<contains, Borrow::Shared>(Py_sq_contains);
  b.slot<iterate, Borrow::Shared>(Py_tp_iter);
  b.getter<columns, Borrow::Shared>("columns");
  b.getter<dtypes, Borrow::Shared>("dtypes");
  b.getter<shape, Borrow::Shared>("shape");
  b.getter<index, Borrow::Shared>("index");
  b.getter<ready, Borrow::Shared>("ready");
  b.getter<physical_height, Borrow::Shared>("_physical_height");
  b.getter<tz, Borrow::Shared>("tz");
  b.getter<indexer<cls::DataFrameLoc>, Borrow::None>("loc");
  b.getter<indexer<cls::DataFrameILoc>, Borrow::None>("iloc");
  b.getter<indexer<cls::DataFrameAt>, Borrow::None>("at");
  b.getter<indexer<cls::DataFrameIat>, Borrow::None>("iat");
  b.method<rezone<&core::DataFrame::tz_localize>, kLocalize>(
      "Reinterpret the wall clock of a naive DatetimeIndex as local time in `tz` (every instant is recomputed).");
  b.method<rezone<&core::DataFrame::tz_convert>, kConvert>(
      "Restate an aware DatetimeIndex in another zone (the instants stay the same).");
  b.method<rezone<&core::DataFrame::set_index_tz>, kSetTz>(
      "Attach `tz` to a DatetimeIndex without moving any instant (naive or not).");
});

// The indexers hold the frame they were taken from.
const host::Block loc(cls::DataFrameLoc, [](host::BlockDef& b) { b.state<FrameRef>(); });
// The four indexer classes share one state type; only the class tells them apart.
const host::Block iloc(cls::DataFrameILoc, [](host::BlockDef& b) { b.state<FrameRef>(); });
const host::Block at(cls::DataFrameAt, [](host::BlockDef& b) { b.state<FrameRef>(); });
const host::Block iat(cls::DataFrameIat, [](host::BlockDef& b) { b.state<FrameRef>(); });

}  // namespace
}  // namespace tarvo::python
