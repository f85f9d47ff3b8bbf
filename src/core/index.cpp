/*
 * Builds row indexes from columns, looks labels up by value or range, and cuts, reorders and grows
 * them. Most methods visit the variant in kind.data, where a range stores just a length and its
 * labels are the positions themselves. Lookups go through is_sorted(), which caches its answer in
 * sorted_ and selects binary search or a scan. Growth goes from extend() to extend_labels() and,
 * for int64 and text labels, append_unique(), which uses the hash set kept beside the labels to
 * refuse repeats. Datetime labels may repeat and have no such set.
 */
#include "core/index.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <string_view>

#include "core/overloaded.hpp"
#include "core/column.hpp"
#include "core/column/order.hpp"
#include "core/text.hpp"

namespace tarvo::core {

namespace {

std::string duplicate_labels_msg(std::string_view dtype) {
  return fmt::format("cannot use a {} column with duplicate labels as an index (label access assumes unique labels)",
                     dtype);
}

TarvoError missing_label_error(DType dtype) {
  const auto n = dtype_name(dtype);
  return TarvoError::invalid_value(fmt::format(
      "cannot use a {} column containing tarvo.NA as an index (a missing label has no {} representation); drop or "
      "fill the NA rows first",
      n, n));
}

// The set of the labels, or the duplicate-labels error at the first repeat.
template <class T, class Range>
Result<LabelSet<T>> unique_set(const Range& labels, std::string_view dtype) {
  // An insert that reports no new element marks the first repeat, so the build stops there and the
  // partial set is dropped.
  auto set = std::make_shared<absl::flat_hash_set<T>>();
  set->reserve(std::size(labels));
  for (const auto& l : labels)
    if (!set->insert(T(l)).second) return fail(TarvoError::invalid_value(duplicate_labels_msg(dtype)));
  return set;
}

// The label set of an index about to grow: built on first use, copied when shared.
template <class T>
absl::flat_hash_set<T>& writable_set(LabelSet<T>& seen, const std::vector<T>& labels) {
  // A missing set is built from the labels already held, which costs one pass over them; later
  // appends reuse it and pay for their new labels alone.
  if (!seen) {
    seen = std::make_shared<absl::flat_hash_set<T>>(labels.begin(), labels.end());
  } else if (seen.use_count() > 1) {
    // Another index copy holds the same set here. Inserting in place would make that copy refuse
    // labels it does not contain, so this index switches to a private set first.
    seen = std::make_shared<absl::flat_hash_set<T>>(*seen);
  }
  return *seen;
}

// The two overloads let the append_unique template format either label type in its error message.
std::string label_text(int64_t v) { return fmt::format("{}", v); }
std::string label_text(const std::string& v) { return text::quote_debug(v); }

// Appends `added` to labels whose set is `seen`, refusing a label already
// present; all or nothing.
template <class T>
Result<void> append_unique(std::vector<T>& labels, LabelSet<T>& seen, std::vector<T> added) {
  // The set is updated completely before the label vector is touched, so a refused label needs
  // only the set undone.
  auto& set = writable_set(seen, labels);
  for (size_t i = 0; i < added.size(); ++i) {
    if (!set.insert(added[i]).second) {
      // Only the labels inserted by this call are removed. With labels {1, 2} and added {7, 1},
      // the 7 goes in, the 1 is refused, and erasing the 7 restores the set; the 1 must stay
      // because it belongs to the existing labels.
      for (size_t j = 0; j < i; ++j) set.erase(added[j]);
      return fail(ErrorKind::InvalidValue, "cannot append: label {} is already in the index", label_text(added[i]));
    }
  }
  // Grown by insert, which keeps the vector's geometric growth: reserving the
  // exact new size would reallocate, and copy every label, on each append.
  labels.insert(labels.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return {};
}

// Copies labels in the order of the positions, which may repeat or go backwards. There is no
// bounds check: each position must be below v.size().
template <class T>
std::vector<T> gather(const std::vector<T>& v, std::span<const size_t> positions) {
  std::vector<T> out;
  out.reserve(positions.size());
  for (size_t p : positions) out.push_back(v[p]);
  return out;
}

// The sum is taken in uint64, where overflow wraps; in int64 it would be undefined. Starting at
// the largest int64 with n = 2, the second value is the smallest int64.
std::vector<int64_t> iota_i64(int64_t start, size_t n) {
  std::vector<int64_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int64_t>(static_cast<uint64_t>(start) + i);
  return out;
}

// The prefix and suffix rule of a label range over labels [begin, end) of
// `all` (positions of the whole list): a search when the labels are sorted,
// else the counting scans from both ends.
template <class T, class Less>
std::pair<size_t, size_t> scan_bounds(const std::vector<T>& all, size_t begin, size_t end, bool sorted, const T* start,
                                      const T* stop, Less less) {
  const auto first = all.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = all.begin() + static_cast<std::ptrdiff_t>(end);
  // On sorted {1, 3, 3, 5} with start 3 and stop 4, lo is 1 and hi is 3, so both 3s are in the
  // range. Searching for hi from lo onwards also keeps hi from falling below lo when stop is less
  // than start.
  if (sorted) {
    const auto lo = start ? std::lower_bound(first, last, *start, less) : first;
    const auto hi = stop ? std::upper_bound(lo, last, *stop, less) : last;
    return {static_cast<size_t>(lo - all.begin()), static_cast<size_t>(hi - all.begin())};
  }
  // Unsorted labels give the run from the first label not below start to the last label not above
  // stop. For {5, 1, 4, 2} with start 2 and stop 3 that is rows [0, 4), so labels outside the
  // bounds can lie inside the run.
  size_t lo = begin;
  if (start) {
    lo = end;
    for (size_t i = begin; i < end; ++i)
      if (!less(all[i], *start)) {
        lo = i;
        break;
      }
  }
  size_t hi = end;
  if (stop) {
    // If no label is at or below stop, hi stays at lo and the range is empty.
    hi = lo;
    for (size_t i = end; i > begin; --i)
      if (!less(*stop, all[i - 1])) {
        hi = i;
        break;
      }
  }
  // The two scans are independent and can cross: {1, 2, 5} with start 5 and stop 1 gives lo 2 and
  // hi 1, which becomes the empty range [2, 2).
  return {lo, std::max(hi, lo)};
}

}  // namespace

size_t IndexKind::len() const {
  return std::visit(overloaded{[](const Range& r) { return r.len; }, [](const auto& k) { return k.labels.size(); }},
                    data);
}

// The labels come back as a new vector, with a range written out as 0 to len - 1. A string index
// gives an internal error, so callers must rule it out beforehand.
Result<std::vector<int64_t>> IndexKind::to_i64_labels() const {
  return std::visit(overloaded{[](const Range& r) -> Result<std::vector<int64_t>> { return iota_i64(0, r.len); },
                               [](const I64& k) -> Result<std::vector<int64_t>> { return k.labels; },
                               [](const Datetime& k) -> Result<std::vector<int64_t>> { return k.labels; },
                               [](const Str&) -> Result<std::vector<int64_t>> {
                                 return fail(internal_error("string indexes have no i64 labels"));
                               }},
                    data);
}

// Runs unique_set() for its duplicate check alone and discards the set. An empty span passes.
Result<void> index::require_unique_labels(std::span<const int64_t> labels) {
  TRY(unique_set<int64_t>(labels, "int64"));
  return {};
}

Result<Index> Index::from_column_tz(Column column, Tz tz) {
  switch (column.dtype()) {
    case DType::I64: {
      auto& c = std::get<Column::I64>(column.data);
      if (c.validity.null_count() > 0) return fail(missing_label_error(DType::I64));
      // Rising labels are unique without a set; the set an append needs is
      // then built by the first append.
      const std::span<const int64_t> v = c.values.view();
      // Looks for a neighbouring pair where the left label is greater than or equal to the right
      // one. Equality counts as a break, so {1, 3, 3} is not rising and goes on to unique_set(),
      // which reports the repeated 3.
      const bool rising = std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
      LabelSet<int64_t> set = rising ? nullptr : TRY(unique_set<int64_t>(v, "int64"));
      // The values are moved out only now because v views the same storage, and both the rising
      // test and unique_set() have to finish reading it first.
      Index out{std::nullopt, {IndexKind::I64{std::move(c.values).take(), std::move(set)}}};
      // Strictly rising labels are sorted, so the first lookup can skip the scan in is_sorted().
      if (rising) out.sorted_ = 1;
      return out;
    }
    case DType::Str: {
      const auto& c = std::get<Column::Str>(column.data);
      if (c.validity.null_count() > 0) return fail(missing_label_error(DType::Str));
      std::vector<std::string> labels = c.values.to_vec();
      auto set = TRY(unique_set<std::string>(labels, "str"));
      return Index{std::nullopt, {IndexKind::Str{std::move(labels), std::move(set)}}};
    }
    case DType::Datetime: {
      auto& c = std::get<Column::Datetime>(column.data);
      // Instants are taken over without a check for missing or duplicate labels, unlike the int64
      // and str cases. This is also the only case that uses tz.
      return Index::datetime(std::move(c.values).take(), tz);
    }
    default:
      return fail(ErrorKind::TypeMismatch, "cannot use a {} column as an index (only datetime / int64 / string)",
                  dtype_name(column.dtype()));
  }
}

std::optional<size_t> Index::position_of(const Label& label) const { return position_in(label, 0, len()); }

std::optional<size_t> Index::position_in(const Label& label, size_t begin, size_t end) const {
  // The end is clamped before begin so that begin <= end <= len() holds for the iterators below.
  // With 5 rows, a request for [8, 20) becomes the empty window [5, 5).
  end = std::min(end, len());
  begin = std::min(begin, end);
  const int64_t* num = std::get_if<int64_t>(&label);
  const std::string* txt = std::get_if<std::string>(&label);
  auto find = [&](const auto& labels, const auto& want) -> std::optional<size_t> {
    const auto first = labels.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = labels.begin() + static_cast<std::ptrdiff_t>(end);
    // Both routes give the first matching row of the window when a label repeats, so the result
    // does not depend on whether the index is sorted.
    const auto it = is_sorted() ? std::lower_bound(first, last, want) : std::find(first, last, want);
    // lower_bound stops at the first label not below the wanted one, which need not be equal:
    // searching {1, 3, 5} for 4 stops at 5, and that counts as not found.
    if (it == last || !(*it == want)) return std::nullopt;
    return static_cast<size_t>(it - labels.begin());
  };
  return std::visit(overloaded{[&](const IndexKind::Range&) -> std::optional<size_t> {
                                 if (!num || *num < 0) return std::nullopt;
                                 const uint64_t p = static_cast<uint64_t>(*num);
                                 if (p < begin || p >= end) return std::nullopt;
                                 return static_cast<size_t>(p);
                               },
                               [&](const IndexKind::Str& k) -> std::optional<size_t> {
                                 // A label of the other variant is simply not found; it is not an
                                 // error.
                                 if (!txt) return std::nullopt;
                                 return find(k.labels, *txt);
                               },
                               [&](const auto& k) -> std::optional<size_t> {
                                 if (!num) return std::nullopt;
                                 return find(k.labels, *num);
                               }},
                    kind.data);
}

std::pair<size_t, size_t> Index::label_slice(const std::optional<Label>& start,
                                              const std::optional<Label>& stop) const {
  return label_slice_in(start, stop, 0, len());
}

std::pair<size_t, size_t> Index::label_slice_in(const std::optional<Label>& start, const std::optional<Label>& stop,
                                                size_t begin, size_t end) const {
  end = std::min(end, len());
  begin = std::min(begin, end);
  // The tag argument is never read; its pointer type tells the lambda which variant alternative to
  // fetch. A null result, from an absent bound or one of the other type, leaves that side of the
  // range open.
  auto bound = [](const std::optional<Label>& b, auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return b ? std::get_if<T>(&*b) : static_cast<const T*>(nullptr);
  };
  if (const auto* s = std::get_if<IndexKind::Str>(&kind.data))
    return scan_bounds(s->labels, begin, end, is_sorted(), bound(start, (std::string*)nullptr),
                       bound(stop, (std::string*)nullptr),
                       [](const std::string& a, const std::string& b) { return a < b; });
  const int64_t* lo = bound(start, (int64_t*)nullptr);
  const int64_t* hi = bound(stop, (int64_t*)nullptr);
  if (std::holds_alternative<IndexKind::Range>(kind.data)) {
    // The labels are the positions themselves, ascending: the scans reduce to clamps.
    auto clamp = [&](int64_t v) {
      // Negative values return here, before the cast to size_t could turn them into huge
      // positions.
      if (v <= static_cast<int64_t>(begin)) return begin;
      return std::min<size_t>(static_cast<size_t>(v), end);
    };
    const size_t first = lo ? clamp(*lo) : begin;
    // Labels up to *hi: positions below *hi + 1 (computed without overflow).
    size_t last = end;
    // Taking the minimum with end - 1 before adding 1 keeps the largest int64 from overflowing.
    // Over rows [2, 10), start 5 and stop 7 give first = 5 and last = min(7, 9) + 1 = 8.
    if (hi) last = *hi < static_cast<int64_t>(begin) ? begin : std::min<size_t>(static_cast<size_t>(*hi), end - 1) + 1;
    // In an empty window at row 0, end - 1 wraps around and the line above can produce a last
    // beyond the window; this puts it back.
    if (end == begin) last = begin;
    return {first, std::max(last, first)};
  }
  const auto& labels = std::holds_alternative<IndexKind::I64>(kind.data)
                           ? std::get<IndexKind::I64>(kind.data).labels
                           : std::get<IndexKind::Datetime>(kind.data).labels;
  return scan_bounds(labels, begin, end, is_sorted(), lo, hi, [](int64_t a, int64_t b) { return a < b; });
}

// Positions taken from a range become int64 labels, since they need not be consecutive any more.
// The result starts without a label set and with its order unknown, because positions can repeat
// or come in any order.
Index Index::take(std::span<const size_t> positions) const {
  Index out{name, {}};
  out.kind.data = std::visit(
      overloaded{[&](const IndexKind::Range&) -> IndexKind::Data {
                   std::vector<int64_t> labels(positions.size());
                   for (size_t i = 0; i < positions.size(); ++i) labels[i] = static_cast<int64_t>(positions[i]);
                   return IndexKind::I64{std::move(labels), {}};
                 },
                 [&](const IndexKind::I64& k) -> IndexKind::Data { return IndexKind::I64{gather(k.labels, positions), {}}; },
                 [&](const IndexKind::Datetime& k) -> IndexKind::Data {
                   return IndexKind::Datetime{gather(k.labels, positions), k.tz};
                 },
                 [&](const IndexKind::Str& k) -> IndexKind::Data { return IndexKind::Str{gather(k.labels, positions), {}}; }},
      kind.data);
  return out;
}

Index Index::slice(size_t start, size_t end) const {
  Index out{name, {}};
  // Only a known 1 is passed on. A run cut from unsorted labels may itself be sorted, so 0 has to
  // become unknown again.
  if (sorted_ == 1) out.sorted_ = 1;  // a run of sorted labels is sorted
  // An end below start gives an empty cut. Neither bound is checked against the length, so callers
  // must keep both within len().
  auto cut = [&](const auto& v) { return std::vector(v.begin() + start, v.begin() + std::max(start, end)); };
  out.kind.data = std::visit(
      overloaded{[&](const IndexKind::Range&) -> IndexKind::Data {
                   // A range can only describe labels counting from 0, so a cut that starts later
                   // turns into int64 labels: slice(3, 6) holds 3, 4 and 5.
                   if (start == 0) return IndexKind::Range{end};
                   return IndexKind::I64{iota_i64(static_cast<int64_t>(start), end > start ? end - start : 0), {}};
                 },
                 [&](const IndexKind::I64& k) -> IndexKind::Data { return IndexKind::I64{cut(k.labels), {}}; },
                 [&](const IndexKind::Datetime& k) -> IndexKind::Data { return IndexKind::Datetime{cut(k.labels), k.tz}; },
                 [&](const IndexKind::Str& k) -> IndexKind::Data { return IndexKind::Str{cut(k.labels), {}}; }},
      kind.data);
  return out;
}

namespace {

template <class T>
bool non_decreasing(const std::vector<T>& labels, size_t from) {
  // Each label is compared with the one before it, so the loop cannot start below row 1. With from
  // = 3 the first comparison is row 3 against row 2, the join between old and new labels.
  for (size_t i = std::max<size_t>(from, 1); i < labels.size(); ++i)
    if (labels[i] < labels[i - 1]) return false;
  return true;
}

// Whether the labels from row `from` on never decrease, the step into row
// `from` included.
bool sorted_from(const IndexKind& kind, size_t from) {
  return std::visit(overloaded{[](const IndexKind::Range&) { return true; },
                               [&](const auto& k) { return non_decreasing(k.labels, from); }},
                    kind.data);
}

}  // namespace

bool Index::is_sorted() const {
  if (sorted_ < 0) sorted_ = sorted_from(kind, 0) ? 1 : 0;
  return sorted_ == 1;
}

Result<void> Index::extend(const Index& other) {
  if (&other == this) {
    // Appending an index to itself works from a copy, since a vector must not be given its own
    // elements as the source range of an insert.
    const Index copy = other;
    return extend(copy);
  }
  const size_t before = len();
  TRY(extend_labels(other));
  // Appending keeps a sorted index sorted only when the new labels continue it.
  if (sorted_ == 1) sorted_ = sorted_from(kind, before) ? 1 : 0;
  return {};
}

Result<void> Index::extend_labels(const Index& other) {
  if (is_str() != other.is_str())
    return fail(ErrorKind::Shape, "cannot append a string index to a non-string index");
  if (is_datetime() && !other.is_datetime())
    return fail(ErrorKind::Shape, "cannot append a non-datetime index to a datetime index");
  if (!is_datetime() && other.is_datetime())
    return fail(ErrorKind::Shape, "cannot append a datetime index to a non-datetime index");

  if (auto* s = std::get_if<IndexKind::Str>(&kind.data))
    return append_unique(s->labels, s->seen, std::get<IndexKind::Str>(other.kind.data).labels);
  if (auto* d = std::get_if<IndexKind::Datetime>(&kind.data)) {
    const auto& more = std::get<IndexKind::Datetime>(other.kind.data).labels;
    // Instants are appended without a uniqueness check, and this index keeps its own zone.
    d->labels.insert(d->labels.end(), more.begin(), more.end());
    return {};
  }
  auto* r = std::get_if<IndexKind::Range>(&kind.data);
  const auto* orange = std::get_if<IndexKind::Range>(&other.kind.data);
  if (r && orange) {
    r->len += orange->len;
    return {};
  }
  // Int64 labels on at least one side: the result is an int64 index.
  std::vector<int64_t> added;
  if (orange) {
    const auto& own = std::get<IndexKind::I64>(kind.data).labels;
    // Positions continue after the last label (wrapping, never undefined).
    added = iota_i64(own.empty() ? 0 : static_cast<int64_t>(static_cast<uint64_t>(own.back()) + 1), orange->len);
  } else {
    added = std::get<IndexKind::I64>(other.kind.data).labels;
  }
  if (r) {
    // The range is written out into a local value and replaces kind.data only after the append
    // succeeds, so a refused label leaves the index a range.
    IndexKind::I64 k{iota_i64(0, r->len), {}};
    TRY(append_unique(k.labels, k.seen, std::move(added)));
    kind.data = std::move(k);
    return {};
  }
  auto& k = std::get<IndexKind::I64>(kind.data);
  return append_unique(k.labels, k.seen, std::move(added));
}

std::vector<size_t> Index::argsort(bool ascending) const {
  std::vector<size_t> pos(len());
  std::iota(pos.begin(), pos.end(), size_t{0});
  auto by = [&](const auto& labels, auto less) {
    std::stable_sort(pos.begin(), pos.end(), [&](size_t a, size_t b) {
      // Descending order swaps the arguments instead of reversing the result, which keeps equal
      // labels in row order: {b, a, b} gives 0, 2, 1.
      return ascending ? less(labels[a], labels[b]) : less(labels[b], labels[a]);
    });
  };
  std::visit(overloaded{[&](const IndexKind::Range&) {
                          // Positions are distinct, so there are no ties and a plain reversal is
                          // enough.
                          if (!ascending) std::reverse(pos.begin(), pos.end());
                        },
                        // Integer and instant labels sort by the column radix sort, stable
                        // in both directions; NaT is missing there, so it goes last.
                        [&](const IndexKind::I64& k) {
                          pos = argsort_values(Column::i64(k.labels), ascending, NaPosition::Last);
                        },
                        [&](const IndexKind::Str& k) { by(k.labels, std::less<std::string>()); },
                        [&](const IndexKind::Datetime& k) {
                          pos = argsort_values(Column::datetime(k.labels), ascending, NaPosition::Last);
                        }},
             kind.data);
  return pos;
}

// The position is not checked, so callers must pass one below len().
Label Index::label_at(size_t pos) const {
  return std::visit(overloaded{[&](const IndexKind::Range&) -> Label { return static_cast<int64_t>(pos); },
                               [&](const IndexKind::Str& k) -> Label { return k.labels[pos]; },
                               [&](const auto& k) -> Label { return k.labels[pos]; }},
                    kind.data);
}

// Only the labels go into the column; the index name and the zone of datetime labels are left
// behind.
Column Index::to_column() const {
  return std::visit(overloaded{[](const IndexKind::Range& r) { return Column::i64(iota_i64(0, r.len)); },
                               [](const IndexKind::I64& k) { return Column::i64(k.labels); },
                               [](const IndexKind::Datetime& k) { return Column::datetime(k.labels); },
                               [](const IndexKind::Str& k) {
                                 return Column(Column::Str{Validity(), StrBuffer::from_views(k.labels)});
                               }},
                    kind.data);
}

bool Index::operator==(const Index& o) const {
  // Indexes of different kinds are unequal even when their labels agree, such as a range of 3 and
  // int64 labels {0, 1, 2}. The test also guarantees that each std::get below finds its
  // alternative. The label set and sorted_ take no part.
  if (name != o.name || kind.data.index() != o.kind.data.index()) return false;
  return std::visit(overloaded{[&](const IndexKind::Range& r) { return r.len == std::get<IndexKind::Range>(o.kind.data).len; },
                               [&](const IndexKind::I64& k) { return k.labels == std::get<IndexKind::I64>(o.kind.data).labels; },
                               [&](const IndexKind::Str& k) { return k.labels == std::get<IndexKind::Str>(o.kind.data).labels; },
                               [&](const IndexKind::Datetime& k) {
                                 const auto& ok = std::get<IndexKind::Datetime>(o.kind.data);
                                 return k.tz == ok.tz && k.labels == ok.labels;
                               }},
                    kind.data);
}

}  // namespace tarvo::core
