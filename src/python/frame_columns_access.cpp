// df[key] (columns, directive columns, lists of names, boolean masks and
// row slices), alias() and fulfill(). Column reads refresh the cached
// directive columns they return; mask and slice reads refuse a stale frame.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "directive/reads.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"
#include "python/frame_refresh.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python {
namespace {

using core::Column;

constexpr std::string_view kBadKey = "key must be a column name, directive, list, boolean mask, or slice";

bool is_text(PyObject* o) { return o && o != Py_None && PyUnicode_Check(o); }

// The rows [b, e) of the visible rows, cut from the physical frame: a slice
// of a windowed frame goes on from the frame's history, as its head does.
PyResult<Ref> slice_rows(PyDataFrame& df, PyObject* key) {
  auto* sl = reinterpret_cast<PySliceObject*>(key);
  TRY(df.stale_guard());
  const size_t s = df.visible_start();
  if (is_text(sl->start) || is_text(sl->stop)) {
    // A label slice, stop included; the step is not read.
    const auto index = df.visible_index();
    const core::IndexKind& kind = index->kind;
    std::optional<core::Label> lo, hi;
    if (sl->start != Py_None) lo = TRY(scalar::parse_label(sl->start, kind));
    if (sl->stop != Py_None) hi = TRY(scalar::parse_label(sl->stop, kind));
    const auto [b, e] = index->label_slice(lo, hi);
    return PyDataFrame::wrap(cut_rows(df.frame, s + b, s + e));
  }
  Py_ssize_t start = 0, stop = 0, step = 0;
  if (PySlice_Unpack(key, &start, &stop, &step) < 0) return host::python_error();
  PySlice_AdjustIndices(static_cast<Py_ssize_t>(df.visible_len()), &start, &stop, step);
  if (step == 1) {
    const size_t b = static_cast<size_t>(std::max<Py_ssize_t>(start, 0));
    const size_t e = static_cast<size_t>(std::max<Py_ssize_t>(stop, 0));
    return PyDataFrame::wrap(cut_rows(df.frame, s + b, s + std::max(b, e)));
  }
  return PyDataFrame::wrap(df.visible().take(series_support::strided(start, stop, step)));
}

bool is_ndarray(PyObject* o) {
  for (PyTypeObject* t = Py_TYPE(o); t; t = t->tp_base)
    if (std::string_view(t->tp_name) == "numpy.ndarray") return true;
  return false;
}

PyResult<Ref> mask_rows(PyDataFrame& df, PyObject* key, const std::vector<uint8_t>& mask) {
  TRY(df.stale_guard());
  const size_t n = df.visible_len();
  // A plain list of the wrong length is an IndexError; a Series or array
  // mask reports the core's length error.
  const bool listed = !as_series(key) && !is_ndarray(key);
  if (listed && mask.size() != n)
    return host::err(Exc::IndexError, "boolean index has wrong length: {} instead of {}", mask.size(), n);
  return PyDataFrame::wrap(TRY(df.visible().filter_mask(mask)));
}

// The names of a sequence of texts; none when `key` is no such sequence.
PyResult<std::optional<std::vector<std::string>>> text_list(PyObject* key) {
  if (PyUnicode_Check(key) || PyBytes_Check(key) || !PySequence_Check(key)) return std::nullopt;
  Ref seq = Ref::steal(PySequence_Fast(key, ""));
  if (!seq) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<std::string> names;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  names.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!PyUnicode_Check(item)) return std::nullopt;
    names.emplace_back(TRY(host::to_str(item, "key")));
  }
  return names;
}

// df[[names...]]: each name materialised in turn (directives computed or
// refreshed, and kept in the frame); a new unbounded frame of the visible
// rows under the names as written.
PyResult<Ref> list_columns(PyDataFrame& df, const std::vector<std::string>& names) {
  std::vector<Column> columns;
  columns.reserve(names.size());
  for (const auto& name : names) columns.push_back(std::move(TRY(materialize_refresh(df, name)).second));
  const size_t s = df.visible_start(), h = df.height();
  core::Index index = s == 0 ? df.frame.index() : df.frame.index().slice(s, h);
  if (columns.empty()) return PyDataFrame::wrap(core::DataFrame().same_schema({}, std::move(index)));
  if (s != 0)
    for (auto& c : columns) c = c.slice(s, h);
  return PyDataFrame::wrap(TRY(core::DataFrame::create(names, std::move(columns), std::move(index))));
}

// `out` made the rows [s, h) of `index`, as Index::slice makes them, in the
// storage `out` already holds: for int64 labels and positions after the
// first (which slice to int64 labels). When `same`, `out` holds the rows
// [s0, h0) of these labels: the rows both hold move to the front instead of
// being read again. False, and `out` unchanged, for any other kind.
bool refill(core::Index& out, const core::Index& index, size_t s, size_t h, bool same, size_t s0, size_t h0) {
  auto* dst = std::get_if<core::IndexKind::I64>(&out.kind.data);
  if (!dst || s == 0 || h < s) return false;
  const auto* src = std::get_if<core::IndexKind::I64>(&index.kind.data);
  if (!src && !index.is_range()) return false;
  // The rows [s, keep) are already in `out`, from its row s - s0 on.
  size_t keep = s;
  if (same && s0 < h0 && s0 <= s && s < h0 && h0 <= h && dst->labels.size() == h0 - s0) {
    keep = h0;
    std::memmove(dst->labels.data(), dst->labels.data() + (s - s0), (h0 - s) * sizeof(int64_t));
  }
  dst->labels.resize(h - s);
  int64_t* to = dst->labels.data() + (keep - s);
  if (src) {
    std::copy(src->labels.begin() + static_cast<std::ptrdiff_t>(keep),
              src->labels.begin() + static_cast<std::ptrdiff_t>(h), to);
  } else {
    for (size_t i = keep; i < h; ++i) *to++ = static_cast<int64_t>(i);
  }
  dst->seen.reset();
  out.name = index.name;
  out.sorted_ = index.sorted_ == 1 ? 1 : -1;
  return true;
}

// What the column reads of one thread keep from call to call: the hints of
// the keys read, and the visible rows of the indexes read from. Reached once
// per read.
struct ReadCache {
  // A key object and its hint. The slot holds a reference to its key, so a
  // key found in a slot is the very object (the same text) the hint was made
  // for. The references go with a slot's next key, or when the thread ends
  // (release_hook, else the orphans).
  struct Key {
    PyObject* key = nullptr;
    KeyHint hint;
  };
  // The rows [start, height) of an index, keyed by the index object (a weak
  // reference: no count is added that would make the next append copy the
  // index) and its length: the index only ever changes in place by growing.
  struct Rows {
    std::weak_ptr<const core::Index> source;
    size_t height = 0;
    size_t start = 0;
    bool positions = false;  // the rows are of a position index
    core::dataframe::Shared<core::Index> rows;
  };
  std::array<Key, 256> keys;
  std::array<Rows, 4> rows;
  size_t next_rows = 0;
  bool hooked = false;  // the release hook is set (see hook_release)

  // Empties the key slots; `release` drops their references (under the
  // interpreter lock), else they are forgotten (the interpreter is gone).
  void clear_keys(bool release) {
    for (Key& slot : keys) {
      PyObject* k = std::exchange(slot.key, nullptr);
      if (!k) continue;
      slot.hint = {};
      if (release) Py_DECREF(k);  // may run code that reads again: the slot is empty first
    }
  }
};

// The reading thread's cache, once it keeps a key: a release hook checks
// that it runs on the cache's own thread.
constinit thread_local ReadCache* t_cache = nullptr;

// Key references of threads that ended with them still held, without the
// interpreter lock (their release hook did not run on their own thread): a
// later read drops them. Never destroyed, and not drained once the
// interpreter is gone.
struct Orphans {
  std::mutex mu;
  std::vector<PyObject*> keys;
};
Orphans& orphans() {
  static Orphans* o = new Orphans;
  return *o;
}
constinit std::atomic<bool> g_orphans{false};

void drop_orphans() {
  std::vector<PyObject*> doomed;
  {
    Orphans& o = orphans();
    std::lock_guard lock(o.mu);
    doomed.swap(o.keys);
    g_orphans.store(false, std::memory_order_relaxed);
  }
  for (PyObject* k : doomed) Py_DECREF(k);
}

// Runs as the thread ends, after its interpreter state is gone (and before
// its cache goes, being made after it): the keys still held become orphans.
struct Orphaner {
  ReadCache* cache;
  ~Orphaner() {
    t_cache = nullptr;
    Orphans& o = orphans();
    std::lock_guard lock(o.mu);
    for (ReadCache::Key& slot : cache->keys)
      if (slot.key) try {
          o.keys.push_back(std::exchange(slot.key, nullptr));
        } catch (...) {  // no room: the rest stay held
          break;
        }
    if (!o.keys.empty()) g_orphans.store(true, std::memory_order_relaxed);
  }
};

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing();
#else
  return _Py_IsFinalizing();
#endif
}

constexpr const char* kHookName = "tarvo_native.read_cache";

// Destructor of the capsule kept in the thread's state dict, which the
// interpreter clears under its lock as the thread ends: the thread's keys
// are released there. A state cleared from another thread (a daemon thread's
// at exit) leaves its cache to the orphans.
void release_hook(PyObject* capsule) {
  auto* cache = static_cast<ReadCache*>(PyCapsule_GetPointer(capsule, kHookName));
  if (!cache || cache != t_cache) return;
  cache->hooked = false;
  cache->clear_keys(!interpreter_finalizing());
}

// Sets the release hook in the thread's state; once per thread, on the
// first key kept. Where it cannot be set, the thread's keys go to the
// orphans when it ends.
void hook_release(ReadCache& cache) {
  if (!t_cache) {
    thread_local Orphaner orphaner{&cache};
    t_cache = &cache;
  }
  if (PyObject* dict = PyThreadState_GetDict()) {
    Ref hook = Ref::steal(PyCapsule_New(&cache, kHookName, release_hook));
    if (!hook || PyDict_SetItemString(dict, kHookName, hook.get()) < 0) PyErr_Clear();
  }
  cache.hooked = true;
}

ReadCache& read_cache() {
  thread_local ReadCache cache;
  return cache;
}

// The visible rows [s, h) of a windowed frame's index. A live loop reads
// several columns per bar over the same rows, so the last few are kept.
core::dataframe::Shared<core::Index> visible_index_of(ReadCache& cache, const PyDataFrame& df, size_t s) {
  using Slot = ReadCache::Rows;
  const auto& index = df.frame.shared_index();
  const size_t h = df.frame.height();
  auto same = [&](const Slot& slot) {
    return slot.rows && slot.height == h && slot.start == s && !slot.source.expired() &&
           !slot.source.owner_before(index) && !index.owner_before(slot.source);
  };
  for (const Slot& slot : cache.rows)
    if (same(slot)) return slot.rows;
  Slot& slot = cache.rows[cache.next_rows];
  cache.next_rows = (cache.next_rows + 1) % cache.rows.size();
  // The slot's own rows, once no series holds them, take the new labels in
  // place: a live loop then slices its index each bar without allocating.
  // Rows of the same index stay its rows (it changes in place only by
  // growing), and positions stay positions.
  const bool kept = (slot.positions && index->is_range()) ||
                    (!slot.source.expired() && !slot.source.owner_before(index) && !index.owner_before(slot.source));
  if (slot.rows && slot.rows.use_count() == 1 && refill(*slot.rows, *index, s, h, kept, slot.start, slot.height)) {
    slot.source = index;
    slot.height = h;
    slot.start = s;
    slot.positions = index->is_range();
    return slot.rows;
  }
  auto rows = std::make_shared<core::Index>(index->slice(s, h));
  slot = {index, h, s, index->is_range(), rows};
  return rows;
}

// The frame's column at `pos` presented as a Series of the visible rows. On
// a windowed frame a float64 column is shown as a view of its rows, sharing
// the buffer: nothing is copied per read, and the frame copies the buffer
// before its next write only while such a Series lives.
PyResult<Ref> present_column(ReadCache& cache, const PyDataFrame& df, std::string_view name, size_t pos) {
  const Column& column = df.frame.columns()[pos];
  const size_t s = df.visible_start();
  if (s == 0) return df.present_series(std::string(name), column.clone());
  const size_t h = df.frame.height();
  const auto* x = std::get_if<Column::F64>(&column.data);
  if (x && x->values.size() == h)
    return PySeries::make(Column::F64{core::Buffer<double>::foreign(x->values.data() + s, h - s, x->values.owner())},
                          std::optional<std::string>(std::in_place, name), visible_index_of(cache, df, s));
  return PySeries::make(column.slice(s, h), std::optional<std::string>(std::in_place, name),
                        visible_index_of(cache, df, s));
}

// Before a slot takes a new key: out of line, as a loop finds its keys in
// their slots. A thread's first reads come here, so what ended threads left
// is dropped here.
[[gnu::noinline, gnu::cold]] void before_take(ReadCache& cache) {
  if (g_orphans.load(std::memory_order_relaxed)) drop_orphans();
  if (!cache.hooked) hook_release(cache);
}

// The hint of a text key, by the key object: a loop reads the same key
// objects bar after bar. The object's address picks a run of slots; a key
// found in none takes over the first of them, whose hint starts afresh.
KeyHint& hint_of(ReadCache& cache, PyObject* key) {
  using Slot = ReadCache::Key;
  constexpr size_t kRun = 4;
  auto& slots = cache.keys;
  auto take = [&](Slot& slot) -> KeyHint& {
    before_take(cache);
    PyObject* old = slot.key;
    slot.hint = {};
    slot.key = Py_NewRef(key);
    Py_XDECREF(old);
    return slot.hint;
  };
  const size_t at = static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >> 56);
  for (size_t i = 0; i < kRun; ++i) {
    Slot& slot = slots[(at + i) % slots.size()];
    if (slot.key == key) return slot.hint;
    if (!slot.key) return take(slot);
  }
  return take(slots[at]);
}

PyResult<Ref> get_item(FrameObj& self, PyObject* key) {
  PyDataFrame& df = self.state;
  if (PyUnicode_Check(key)) {
    ReadCache& cache = read_cache();
    KeyHint& hint = hint_of(cache, key);
    // The key's text, kept with its hint (which holds the key).
    if (!hint.key_text.data()) hint.key_text = TRY(host::to_str(key, "key"));
    const std::string_view text = hint.key_text;
    const Found found = TRY(materialize_refresh_at(df, text, &hint));
    return present_column(cache, df, found.name(text), found.pos);
  }
  if (auto mask = TRY(series_support::bool_mask_key(key))) return mask_rows(df, key, *mask);
  if (Py_IS_TYPE(key, &PySlice_Type)) return slice_rows(df, key);
  if (auto names = TRY(text_list(key))) return list_columns(df, *names);
  return host::err(Exc::KeyError, "{}", kBadKey);
}

constexpr Sig kAlias{"alias", Borrow::Exclusive, Arg<std::string_view>{"as_name"}, Arg<std::string_view>{"src_name"}};
PyResult<Ref> alias(FrameObj& self, std::string_view as_name, std::string_view src_name) {
  core::DataFrame& frame = self.state.frame;
  if (frame.positions().contains(core::dataframe::hash_key(as_name)))
    return host::err(Exc::ValueError, "column \"{}\" already exists", as_name);
  const auto pos = frame.column_pos(src_name);
  if (!pos) return host::err(Exc::ValueError, "column \"{}\" not exists", src_name);
  // The column's own name, so an alias of an alias resolves in one step.
  frame.set_alias(std::string(as_name), frame.names()[*pos], directive::alias_readers_of(frame, as_name));
  return host::none();
}

constexpr Sig kFulfill{"fulfill", Borrow::Exclusive};
PyResult<Ref> fulfill(FrameObj& self) {
  TRY(refresh_computed(self.state));
  return host::none();
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.slot<get_item, Borrow::Exclusive>(Py_mp_subscript);
  b.method<alias, kAlias>(
      "Define a column / directive alias: `as_name` resolves to `src_name`\n"
      "everywhere a column is looked up (mutates in place, pandas-like).");
  b.method<fulfill, kFulfill>(
      "Refresh the stale tail of every materialised directive column at once.\n"
      "\n"
      "Needed before any read that is not a column projection (indexers, reductions, exports, ...): those\n"
      "fail loud while the frame is stale. A column read (`df['ma:5']`) already refreshes on its own.\n"
      "Works in place and incrementally: O(lookback + new rows) per column, not O(n).");
});

}  // namespace
}  // namespace tarvo::python
