// copy(), equals() and get_column(): whole-frame copies, value equality and
// a stored column read without the directive machinery.
#include "core/overloaded.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"

namespace tarvo::python {
namespace {


// Gives DataFrame three methods that read a frame without changing it, bound to Python by the
// block at the end. Copying clones the frame state and wraps the clone. Equality narrows in steps,
// from visible length and column names to index labels and then cell values, and stops at the
// first difference. Column lookup goes straight to the stored frame.
constexpr Sig kCopy{"copy", Borrow::Shared};
PyResult<Ref> copy(FrameObj& self) { return PyDataFrame::wrap(self.state.clone()); }

// Labels compared by value: range and int64 alike, datetimes by instant
// (zones aside), texts by text; names never.
bool same_labels(const core::Index& a, const core::Index& b) {
  using K = core::IndexKind;
  if (a.len() != b.len()) return false;
  // The kind is checked even when both are empty: a text index of length 0 differs from a range of
  // length 0, while an empty range equals an empty int64 index.
  if (a.is_str() || b.is_str()) {
    if (!a.is_str() || !b.is_str()) return false;
    return std::get<K::Str>(a.kind.data).labels == std::get<K::Str>(b.kind.data).labels;
  }
  if (a.is_datetime() || b.is_datetime()) {
    if (!a.is_datetime() || !b.is_datetime()) return false;
    return a.as_datetime()->labels == b.as_datetime()->labels;
  }
  auto label = [](const core::Index& ix, size_t i) {
    // A range row's label is its position, so a range of length 3 equals int64 labels 0, 1, 2. The
    // catch-all only completes the visit, as text and datetime have returned by now.
    return std::visit(core::overloaded{[&](const K::Range&) { return static_cast<int64_t>(i); },
                                       [&](const K::I64& k) { return k.labels[i]; },
                                       [&](const auto&) { return int64_t{0}; }},
                      ix.kind.data);
  };
  for (size_t i = 0; i < a.len(); ++i)
    if (label(a, i) != label(b, i)) return false;
  return true;
}

constexpr Sig kEquals{"equals", Borrow::Shared, Arg<FrameArg>{"other"}};
PyResult<Ref> equals(FrameObj& self, FrameArg other) {
  // Held in a local so the borrow of the other frame lasts through the whole comparison.
  auto g = TRY(other.obj->borrow());
  TRY(self.state.stale_guard());
  TRY(other.obj->state.stale_guard());
  const PyDataFrame& a = self.state;
  const PyDataFrame& b = other.obj->state;
  // Names must match in order, which also keeps the loop's index i in range for both frames.
  if (a.visible_len() != b.visible_len() || a.frame.names() != b.frame.names()) return host::boolean(false);
  if (!same_labels(*a.visible_index(), *b.visible_index())) return host::boolean(false);
  const size_t sa = a.visible_start(), sb = b.visible_start();
  for (size_t i = 0; i < a.frame.width(); ++i) {
    const core::Column& ca = a.frame.columns()[i];
    const core::Column& cb = b.frame.columns()[i];
    // With both windows starting at row 0, the columns are compared whole, without slicing.
    const bool same = sa == 0 && sb == 0 ? ca.equals(cb)
                                          : ca.slice(sa, a.frame.height()).equals(cb.slice(sb, b.frame.height()));
    if (!same) return host::boolean(false);
  }
  return host::boolean(true);
}

constexpr Sig kGetColumn{"get_column", Borrow::Shared, Arg<std::string_view>{"key"}};
PyResult<Ref> get_column(FrameObj& self, std::string_view key) {
  const core::Column* column = TRY(self.state.frame.column(key));
  // The series is given the requested key, so a lookup by alias passes on the alias.
  return self.state.present_series(std::string(key), column->clone());
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<copy, kCopy>(
      "A copy that keeps everything the frame needs to go on living: its window, its cached directive columns\n"
      "and their cursor, and for a frame with a time frame the cumulation state, so the copy keeps folding.\n"
      "Columns share their buffers until either side writes.");
  b.method<equals, kEquals>("Value equality (same columns + index + values, `NaN == NaN`).");
  b.method<get_column, kGetColumn>(
      "Get a column from the frame by name (alias-aware) as a Series; nothing is computed or refreshed.");
});

}  // namespace
}  // namespace tarvo::python
