#pragma once
// Row labels of a frame or series: positions only, int64 labels, datetime
// labels with a zone, or string labels, plus an optional name.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/column.hpp"
#include "core/error.hpp"
#include "core/tz.hpp"

namespace tarvo::core {

// One label: an int64 (a position, an int64 label or an instant) or a text.
using Label = std::variant<int64_t, std::string>;

// The labels already present in an int64 or str index, kept beside them so
// that an append checks only its new labels. Shared between copies; a writer
// copies it first. Absent until the first append that needs it. Code that
// changes labels other than through `Index::extend` resets it to absent.
template <class T>
using LabelSet = std::shared_ptr<absl::flat_hash_set<T>>;

struct IndexKind {
  struct Range {
    size_t len;
  };
  struct I64 {
    std::vector<int64_t> labels;
    LabelSet<int64_t> seen;
  };
  struct Datetime {
    std::vector<int64_t> labels;  // UTC nanoseconds, NaT for a missing label
    Tz tz;
  };
  struct Str {
    std::vector<std::string> labels;
    LabelSet<std::string> seen;
  };
  using Data = std::variant<Range, I64, Datetime, Str>;
  Data data{Range{0}};

  size_t len() const;
  // Range positions, int64 labels or instants; a str index has none.
  Result<std::vector<int64_t>> to_i64_labels() const;
};

struct Index {
  std::optional<std::string> name;
  IndexKind kind;

  static Index range(size_t len) { return {std::nullopt, {IndexKind::Range{len}}}; }
  static Index i64(std::vector<int64_t> labels) { return {std::nullopt, {IndexKind::I64{std::move(labels), {}}}}; }
  static Index datetime(std::vector<int64_t> labels, Tz tz) {
    return {std::nullopt, {IndexKind::Datetime{std::move(labels), tz}}};
  }
  static Index str(std::vector<std::string> labels) { return {std::nullopt, {IndexKind::Str{std::move(labels), {}}}}; }

  // An unnamed index from an int64, str or datetime column. The labels are
  // moved out of a column whose storage nothing else shares, copied otherwise.
  static Result<Index> from_column_tz(Column column, Tz tz);

  size_t len() const { return kind.len(); }
  bool is_range() const { return std::holds_alternative<IndexKind::Range>(kind.data); }
  bool is_datetime() const { return std::holds_alternative<IndexKind::Datetime>(kind.data); }
  bool is_str() const { return std::holds_alternative<IndexKind::Str>(kind.data); }
  const IndexKind::Datetime* as_datetime() const { return std::get_if<IndexKind::Datetime>(&kind.data); }

  std::optional<size_t> position_of(const Label& label) const;
  // Stop-inclusive label range [begin, end); bounds of the other variant are ignored.
  std::pair<size_t, size_t> label_slice(const std::optional<Label>& start, const std::optional<Label>& stop) const;
  // As position_of and label_slice, over the rows [begin, end) alone; the
  // positions given back are those of the whole index. Both search a sorted
  // index (O(log n)) and scan any other.
  std::optional<size_t> position_in(const Label& label, size_t begin, size_t end) const;
  std::pair<size_t, size_t> label_slice_in(const std::optional<Label>& start, const std::optional<Label>& stop,
                                           size_t begin, size_t end) const;
  Index take(std::span<const size_t> positions) const;
  Index slice(size_t start, size_t end) const;
  // Appends the other's labels; on error the index is unchanged.
  Result<void> extend(const Index& other);
  Result<void> extend_labels(const Index& other);  // extend() without the sorted_ update
  // Whether the labels never decrease (integers and instants as int64, text
  // bytewise; a range index always), so lookups may search instead of scan.
  // Known after the first call and kept with the labels: copies and slices
  // carry it and extend() updates it from the new labels alone. Code that
  // changes labels other than through extend() resets `sorted_` to -1.
  bool is_sorted() const;
  std::vector<size_t> argsort(bool ascending) const;
  Label label_at(size_t pos) const;
  Column to_column() const;

  bool operator==(const Index& o) const;

  mutable int8_t sorted_ = -1;  // is_sorted() once known: 1 or 0; -1 not yet known
};

namespace index {
Result<void> require_unique_labels(std::span<const int64_t> labels);
}

}  // namespace tarvo::core
