// Row and column reshapes of a frame: head, tail, drop, rename, astype,
// set_index, reset_index and sort_index. Each returns a new unbounded frame
// over the visible rows; the receiver never changes.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "directive/reads.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_reduce.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

// |n| of a negative n, without overflow at the lowest int64.
uint64_t magnitude(int64_t n) { return static_cast<uint64_t>(-(n + 1)) + 1; }

constexpr Sig kHead{"head", Borrow::Shared, Arg<int64_t>{"n", 5}};
PyResult<Ref> head(FrameObj& self, int64_t n) {
  // The guard runs ahead of the bounds being read, so a refusal returns its error before any row
  // is touched.
  TRY(self.state.stale_guard());
  // `s` is an offset into the physical frame and `w` a count of visible rows, so every cut must
  // add `s`.
  const size_t s = self.state.visible_start(), w = self.state.visible_len();
  // With 10 visible rows, n = 3 gives k = 3, n = -3 gives 10 - 3 = 7 and n = -12 gives 0. The
  // comparison with `w` comes before the subtraction because the unsigned difference would
  // otherwise wrap to a huge count.
  const size_t k = n >= 0 ? std::min<uint64_t>(static_cast<uint64_t>(n), w) : (magnitude(n) >= w ? 0 : w - magnitude(n));
  // A slice of the physical rows carries the directive records along.
  return PyDataFrame::wrap(cut_rows(self.state.frame, s, s + k));
}

constexpr Sig kTail{"tail", Borrow::Shared, Arg<int64_t>{"n", 5}};
PyResult<Ref> tail(FrameObj& self, int64_t n) {
  TRY(self.state.stale_guard());
  const size_t s = self.state.visible_start(), w = self.state.visible_len();
  // `o` is the number of visible rows to skip. With 10 rows, n = 3 skips 7, n = -3 skips 3, and
  // both n = 0 and n = -12 skip all 10, which leaves an empty frame.
  const size_t o = n >= 0 ? (static_cast<uint64_t>(n) >= w ? 0 : w - static_cast<size_t>(n))
                          : std::min<uint64_t>(magnitude(n), w);
  return PyDataFrame::wrap(cut_rows(self.state.frame, s + o, s + w));
}

// `labels` of drop: any sequence but a str, read in the body.
struct LabelSeq {
  // A bare pointer without a reference of its own: it holds only as long as the caller's argument
  // does.
  PyObject* obj = nullptr;
  static PyResult<LabelSeq> from_py(PyObject* o, std::string_view pname) {
    // A str is itself a sequence, so without the first test "abc" would be taken as the labels
    // "a", "b" and "c".
    if (PyUnicode_Check(o) || !PySequence_Check(o)) return host::arg_type_error(pname, "a sequence", o);
    return LabelSeq{o};
  }
};

// A list or tuple comes back as itself with a new reference, and other input is copied into a
// list. The item macros used by the two drop helpers check nothing, so they may only be given this
// result.
PyResult<Ref> fast_sequence(PyObject* o) {
  Ref seq = Ref::steal(PySequence_Fast(o, "labels must be a sequence"));
  if (!seq) return host::python_error();
  return seq;
}

PyResult<Ref> drop_columns(const core::DataFrame& rows, PyObject* seq, bool raise) {
  const Py_ssize_t m = PySequence_Fast_GET_SIZE(seq);
  // Holds views, not copies: the text belongs to the str objects in `seq`, which must stay alive
  // until `kept` is built. A label given twice counts once.
  absl::flat_hash_set<std::string_view> gone;
  for (Py_ssize_t i = 0; i < m; ++i) gone.insert(TRY(host::to_str(PySequence_Fast_GET_ITEM(seq, i), "labels")));
  const auto& names = rows.names();
  if (raise) {
    const absl::flat_hash_set<std::string_view> have(names.begin(), names.end());
    // Walks the sequence and not `gone`, so the error names the first missing label in the
    // caller's order; a hash set has no dependable order.
    for (Py_ssize_t i = 0; i < m; ++i) {
      const std::string_view item = TRY(host::to_str(PySequence_Fast_GET_ITEM(seq, i), "labels"));
      if (!have.contains(item)) return host::err(Exc::KeyError, "[{}] not found in axis", text::quote_debug(item));
    }
  }
  // The result follows the frame's column order, not that of the labels: dropping ["c", "a"] from
  // a, b, c, d leaves b, d.
  std::vector<std::string> kept;
  for (const auto& n : names)
    if (!gone.contains(n)) kept.push_back(n);
  return PyDataFrame::wrap(TRY(rows.select(kept)));
}

PyResult<Ref> drop_rows(const core::DataFrame& rows, PyObject* seq, bool raise) {
  const Py_ssize_t m = PySequence_Fast_GET_SIZE(seq);
  const core::Index& index = rows.index();
  absl::flat_hash_set<core::Label> gone;
  // Labels are parsed to the index's own kind so that they compare equal to what `label_at`
  // returns. A label that fails to parse ends the call even when `raise` is false.
  for (Py_ssize_t i = 0; i < m; ++i) gone.insert(TRY(scalar::parse_label(PySequence_Fast_GET_ITEM(seq, i), index.kind)));
  // Collects the distinct labels met in the index; the row count would not do, since an index may
  // repeat a label.
  absl::flat_hash_set<core::Label> found;
  std::vector<size_t> kept;
  kept.reserve(rows.height());
  for (size_t r = 0; r < index.len(); ++r) {
    core::Label label = index.label_at(r);
    // Each row carrying a dropped label goes, repeats included. Positions are pushed in rising
    // order, so the remaining rows keep their order.
    if (!gone.contains(label)) kept.push_back(r);
    else if (raise) found.insert(std::move(label));
  }
  // `found` is a subset of `gone`, so equal sizes mean that no label is missing. For labels x, x,
  // y over an index x, x, z, `gone` has 2 entries and `found` has 1, which is a KeyError.
  if (raise && found.size() != gone.size()) return host::err(Exc::KeyError, "label not found in axis");
  return PyDataFrame::wrap(rows.take(kept));
}

constexpr Sig kDrop{"drop", Borrow::Shared, Arg<LabelSeq>{"labels"}, Arg<int64_t>{"axis", 0},
                    Arg<std::string_view>{"errors", "raise"}};
PyResult<Ref> drop(FrameObj& self, LabelSeq labels, int64_t axis, std::string_view errors) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  if (errors != "raise" && errors != "ignore")
    return host::err(Exc::ValueError, "drop: errors must be 'raise' or 'ignore', got {}", text::quote_debug(errors));
  // This reference must live until the helper returns, because the helpers work on borrowed items.
  const Ref seq = TRY(fast_sequence(labels.obj));
  if (axis == 1) return drop_columns(rows, seq.get(), errors == "raise");
  return drop_rows(rows, seq.get(), errors == "raise");
}

// The (key, value) texts of a dict in its order; a key or value that is not
// a str is the argument's TypeError.
PyResult<std::vector<std::pair<std::string, std::string>>> text_pairs(PyObject* dict, std::string_view pname) {
  std::vector<std::pair<std::string, std::string>> out;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  // PyDict_Next lends its key and value, so both texts are copied into strings that no longer
  // depend on the dict. The dict must not be resized during the walk.
  while (PyDict_Next(dict, &pos, &key, &value))
    out.emplace_back(TRY(host::to_str(key, pname)), TRY(host::to_str(value, pname)));
  return out;
}

constexpr Sig kRename{"rename", Borrow::Shared, Arg<convert::DictArg>{"columns"}};
PyResult<Ref> rename(FrameObj& self, convert::DictArg columns) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  core::dataframe::RenameMap map;
  for (auto& [from, to] : TRY(text_pairs(columns.dict, "columns"))) map.insert_or_assign(std::move(from), std::move(to));
  // Holds the names as they will be after the rename, so the check is on the final set. Swapping
  // with {a: b, b: a} passes, while {a: b} beside an untouched column b fails on the second b.
  absl::flat_hash_set<std::string_view> seen;
  for (const auto& name : rows.names()) {
    const auto it = map.find(name);
    const std::string_view now = it == map.end() ? std::string_view(name) : std::string_view(it->second);
    if (!seen.insert(now).second)
      return host::err(Exc::ValueError, "rename would produce duplicate column {}", text::quote_debug(now));
  }
  return PyDataFrame::wrap(TRY(rows.rename(map)));
}

constexpr Sig kAstype{"astype", Borrow::Shared, Arg<convert::DictArg>{"dtypes"}};
PyResult<Ref> astype(FrameObj& self, convert::DictArg dtypes) {
  TRY(self.state.stale_guard());
  // The result keeps the records, going on from their history.
  core::DataFrame work = cut_rows(self.state.frame, self.state.visible_start(), self.state.frame.height());
  // Plain casts wait here until the loop ends, then run together on the frame that already has its
  // datetime columns.
  std::vector<std::pair<std::string, DType>> casts;
  // Datetime conversions apply at once, before every cast, whatever the order.
  for (auto& [key, text] : TRY(text_pairs(dtypes.dict, "dtypes"))) {
    if (const auto unit = coerce::datetime_unit_of(text)) {
      // `c` points into `work`, so the converted column must be complete before `set_column`
      // replaces the one being read.
      const Column* c = TRY(work.column(key));
      // Text and datetime columns are converted with UTC and ignore the unit; other dtypes are
      // read as epoch counts in that unit.
      Column converted = c->dtype() == DType::Str || c->dtype() == DType::Datetime
                             ? TRY(c->to_datetime_tz(core::Tz::utc()))
                             : TRY(c->epoch_to_datetime(*unit));
      // That column is plain now; the directives that read it, by its name
      // or an alias's, start afresh.
      TRY(work.set_column(key, std::move(converted), directive::readers_of(work, key)));
    } else {
      // An unknown dtype text returns here, before any plain cast has run. Earlier conversions
      // changed only `work`, so the receiver is untouched.
      casts.emplace_back(std::move(key), TRY(coerce::parse_dtype(text)));
    }
  }
  if (!casts.empty()) work = TRY(work.astype(casts));
  return PyDataFrame::wrap(std::move(work));
}

constexpr Sig kSetIndex{"set_index", Borrow::Shared, Arg<std::string_view>{"keys"}};
// Despite its plural name, `keys` is the name of a single column.
PyResult<Ref> set_index(FrameObj& self, std::string_view keys) {
  TRY(self.state.stale_guard());
  return PyDataFrame::wrap(TRY(self.state.visible().set_index(keys)));
}

constexpr Sig kResetIndex{"reset_index", Borrow::Shared, Arg<bool>{"drop", false}};
PyResult<Ref> reset_index(FrameObj& self, bool drop) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  // Names and columns are copied because the index may be inserted into both lists below.
  std::vector<std::string> names = rows.names();
  std::vector<Column> columns = rows.columns();
  // When dropping, the lists go on unchanged and `create` is given no index, which leaves the old
  // labels behind.
  if (drop) {
    // A frame without columns keeps its rows.
    if (columns.empty())
      return PyDataFrame::wrap(core::DataFrame().same_schema({}, core::Index::range(rows.height())));
  } else {
    // An index named "ts" becomes a column "ts", an unnamed one a column "index". A clash is
    // refused before anything is inserted.
    std::string name = rows.index().name.value_or("index");
    for (const auto& n : names)
      if (n == name)
        return host::err(Exc::ValueError, "reset_index: column name {} already exists (would duplicate)",
                         text::quote_debug(name));
    // The name is moved only now, after the duplicate check and its error text are done with it.
    // Name and column both go to the front, which keeps the two lists aligned.
    names.insert(names.begin(), std::move(name));
    columns.insert(columns.begin(), rows.index().to_column());
  }
  return PyDataFrame::wrap(TRY(core::DataFrame::create(std::move(names), std::move(columns))));
}

// Whether the labels are already in the order asked for: equal labels keep
// their order, so a non-strict run is the sort's result. NaT sorts last
// against the numeric order, so a datetime index holding one is never taken
// as in order here.
bool in_order(const core::Index& index, bool ascending) {
  // Compares neighbours using `<` alone, so equal labels pass in both directions: 1, 2, 2, 5 is in
  // order ascending but not descending. Zero or one label never enters the loop and counts as in
  // order.
  const auto monotone = [&](const auto& labels) {
    for (size_t i = 1; i < labels.size(); ++i)
      if (ascending ? labels[i] < labels[i - 1] : labels[i - 1] < labels[i]) return false;
    return true;
  };
  using K = core::IndexKind;
  // Range labels are not scanned: they count as ascending, so a descending sort has work to do
  // only from two rows on.
  return std::visit(core::overloaded{[&](const K::Range& r) { return ascending || r.len <= 1; },
                                     [&](const K::I64& k) { return monotone(k.labels); },
                                     [&](const K::Str& k) { return monotone(k.labels); },
                                     [&](const K::Datetime& k) {
                                       return std::find(k.labels.begin(), k.labels.end(), core::kNaT) ==
                                                  k.labels.end() &&
                                              monotone(k.labels);
                                     }},
                    index.kind.data);
}

constexpr Sig kSortIndex{"sort_index", Borrow::Shared, Arg<bool>{"ascending", true}};
PyResult<Ref> sort_index(FrameObj& self, bool ascending) {
  TRY(self.state.stale_guard());
  const core::DataFrame rows = self.state.visible();
  // Rows already in order share their columns and index, as pandas does.
  if (in_order(rows.index(), ascending)) return PyDataFrame::wrap(rows.same_schema(rows.columns(), rows.shared_index()));
  // `argsort` gives row positions and `take` gathers them: labels 3, 1, 2 sorted ascending give
  // positions 1, 2, 0.
  return PyDataFrame::wrap(rows.take(rows.index().argsort(ascending)));
}

// Each function is bound together with its Sig, which holds the Python name, borrow mode and
// defaults, so a change to a function's parameters must be made in both.
const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<head, kHead>(
      "First `n` rows (pandas `head` = `iloc[:n]`, so a negative `n` drops the\n"
      "last `-n` rows \u2014 Python slicing semantics).");
  b.method<tail, kTail>(
      "Last `n` rows (pandas `tail` = `iloc[-n:]`, so a negative `n` drops the\n"
      "first `-n` rows \u2014 Python slicing semantics).");
  b.method<drop, kDrop>(
      "Drop rows by index label (`axis=0`) or columns by name (`axis=1`) \u2014\n"
      "returns a new DataFrame. Row labels are parsed against the index kind.");
  b.method<rename, kRename>(
      "Rename columns (pandas `rename(columns={old: new})`), returning a new\n"
      "frame.");
  b.method<astype, kAstype>(
      "Cast columns to new dtypes (pandas `astype({col: dtype})`), returning a\n"
      "new frame.");
  b.method<set_index, kSetIndex>(
      "Move a column into the row index (pandas `set_index(col)`), returning a\n"
      "new frame. A datetime / int / string column becomes the matching index.");
  b.method<reset_index, kResetIndex>(
      "Move the row index into an `'index'` column and restore a RangeIndex\n"
      "(pandas `reset_index`); `drop=True` discards the old index.");
  b.method<sort_index, kSortIndex>("Sort rows by index label (pandas `sort_index`).");
});

}  // namespace
}  // namespace tarvo::python
