#pragma once
// The directive-column cache of a frame: a key read as a cached column, and
// the refresh that brings stale cached columns up to the frame's rows.
//
//   auto [name, column] = TRY(materialize_refresh(self.state, "ma:5"));
//   TRY(refresh_computed(self.state));            // every stale record
//   TRY(refresh_computed(self.state, "ma:5"));    // only the one keyed so
//
// A refresh computes each record's new rows first and writes them after, so
// a failing record leaves its column as it was; the records before it stay
// refreshed, it and those after it stay stale.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/column.hpp"
#include "directive/exec_resume.hpp"
#include "python/frame.hpp"

namespace tarvo::python {

// Refreshes the stale record keyed exactly `name`, or every stale record
// when no name is given. Errors: DirectiveSyntaxError for a stored text that
// no longer parses, DirectiveValueError (or the core mapping) from
// evaluation, the core mapping for the column writes.
host::PyResult<void> refresh_computed(PyDataFrame& df, std::optional<std::string_view> name = std::nullopt);

// `key` read as a column: a column or alias (its cached record refreshed
// first, through the alias), else a directive computed and cached under its
// canonical text, or refreshed when that text is already a column. Gives
// the name to present the column under (the key as written for a column,
// the canonical text for a directive) and the column over every physical row.
host::PyResult<std::pair<std::string, core::Column>> materialize_refresh(PyDataFrame& df, std::string_view key);
// Where a key was found the last time: guesses, each checked before use
// (a wrong one costs the ordinary lookup), so a live loop reading the same
// keys bar after bar skips hashing them.
struct KeyHint {
  size_t column = SIZE_MAX;  // position of its column
  // The frame layout (DataFrame::layout) in which `column` is the column the
  // key reads, by its own name or (`canonical_column`) by its canonical
  // text; 0 when none is known. Taken only by a caller that holds the key
  // unchanged since (the same text).
  uint64_t layout = 0;
  bool canonical_column = false;
  size_t record = SIZE_MAX;  // place of its record among the frame's records
  directive::exec_resume::RefreshHint refresh;  // of its record
  // A directive key written otherwise than its canonical text ("ma:20,0",
  // "MA: 20"): the text it was read as and that canonical text, so a loop
  // reading it again parses nothing. Frame-independent; empty until known.
  std::string text;
  std::string canonical;
  // The key's own text, while the caller holds the key (empty until read).
  std::string_view key_text{};
};

// Where materialize_refresh_at found a key: the column's position, and the
// name to present it under: the key as written, or the canonical text of a
// directive read by another spelling.
struct Found {
  size_t pos = 0;
  std::optional<std::string> canonical;
  // The canonical text held by the key's hint (valid while the hint is).
  std::string_view hinted{};
  std::string_view name(std::string_view key) const {
    return canonical ? std::string_view(*canonical) : hinted.empty() ? key : hinted;
  }
};

// As materialize_refresh, giving the column's position in the frame instead
// of a copy of it (valid until the frame's columns change). `hint`, when
// given, is tried first and updated.
host::PyResult<Found> materialize_refresh_at(PyDataFrame& df, std::string_view key, KeyHint* hint = nullptr);

}  // namespace tarvo::python
