// Materialising directive keys into cached columns and refreshing them after
// appends: the Python side of the directive-column cache.
#include "python/frame_refresh.hpp"

#include "core/text.hpp"
#include "directive/exec_resume.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"
#include "python/exceptions.hpp"

namespace tarvo::python {

using core::Column;
using core::ComputedMeta;
using host::Exc;
using host::PyResult;
namespace resume = directive::exec_resume;

namespace {

// The states of a time-framed frame stand before its last row, the forming
// bar that later bars fold into.
bool holds_last(const PyDataFrame& df) { return df.tf.has_value(); }

// One stale record: its new rows computed, then written into its column
// (at `pos` when known).
PyResult<void> refresh_record(resume::Refresher& r, core::DataFrame& frame, std::string_view key, ComputedMeta& rec,
                              std::optional<size_t> pos = std::nullopt, KeyHint* hint = nullptr) {
  resume::Evaluation fresh;
  auto stale = r.refresh(rec, fresh, hint ? &hint->refresh : nullptr);
  if (!stale) return std::unexpected(directive_err(std::move(stale).error()));
  if (!*stale) return {};
  if (!pos) {
    const auto it = frame.positions().find(core::dataframe::hash_key(key));
    if (it == frame.positions().end()) return std::unexpected(host::pyerr(TarvoError::column_not_found(std::string(key))));
    pos = it->second;
  }
  TRY(resume::apply_refresh_at(frame, *pos, fresh, &rec));
  return {};
}

// The record of the column at `pos` (keyed by its own name), refreshed in
// place when stale. `laid_out`: the hint's record place was found in the
// frame's present layout (SIZE_MAX: the column has none).
PyResult<void> refresh_at(PyDataFrame& df, size_t pos, KeyHint* hint = nullptr, bool laid_out = false) {
  core::DataFrame& frame = df.frame;
  if (frame.computed().empty()) return {};
  const std::string& name = frame.names()[pos];
  const ComputedMeta* rec = nullptr;
  if (hint && laid_out) {
    rec = frame.computed_at(hint->record);
  } else if (hint) {
    rec = frame.computed_record(name, hint->record);
    if (!rec) hint->record = SIZE_MAX;
  } else {
    rec = frame.computed_record(name);
  }
  if (!rec || rec->rows >= frame.height()) return {};
  resume::Refresher r(frame, holds_last(df));
  return refresh_record(r, frame, name, frame.edit_record(*rec), pos, hint);
}

}  // namespace

PyResult<void> refresh_computed(PyDataFrame& df, std::optional<std::string_view> name) {
  core::DataFrame& frame = df.frame;
  if (name) {
    // The record keyed `name` belongs to the column that name maps to.
    const auto it = frame.positions().find(core::dataframe::hash_key(*name));
    if (it != frame.positions().end()) return refresh_at(df, it->second);
    const ComputedMeta* rec = frame.computed_record(*name);
    if (!rec || rec->rows >= frame.height()) return {};
    // A record without its column: the write reports it.
    resume::Refresher r(frame, holds_last(df));
    return refresh_record(r, frame, *name, frame.edit_record(*rec));
  }
  if (!frame.has_stale_computed()) return {};
  resume::Refresher r(frame, holds_last(df));
  std::vector<std::string> stale;
  for (const auto& e : frame.computed())
    if (e.value.rows < frame.height()) stale.push_back(e.key);
  for (const auto& key : stale) TRY(refresh_record(r, frame, key, *frame.edit_record(key)));
  return {};
}

PyResult<std::pair<std::string, Column>> materialize_refresh(PyDataFrame& df, std::string_view key) {
  const Found found = TRY(materialize_refresh_at(df, key));
  return std::pair{std::string(found.name(key)), df.frame.columns()[found.pos].clone()};
}

PyResult<Found> materialize_refresh_at(PyDataFrame& df, std::string_view key, KeyHint* hint) {
  core::DataFrame& frame = df.frame;
  // Where the key was found in this very layout.
  if (hint && hint->layout != 0 && hint->layout == frame.layout() && hint->column < frame.width()) {
    const size_t pos = hint->column;
    // The refresh rewrites cells in place and never moves a column.
    TRY(refresh_at(df, pos, hint, true));
    return hint->canonical_column ? Found{pos, std::nullopt, hint->canonical} : Found{pos, std::nullopt};
  }
  if (hint) hint->layout = 0;
  // A column, or an alias of one: its own record (through the alias) is
  // refreshed, and the column is named by the key as written.
  if (const auto pos = hint ? frame.column_pos(key, hint->column) : frame.column_pos(key)) {
    TRY(refresh_at(df, *pos, hint));
    if (hint) {
      hint->layout = frame.layout();
      hint->canonical_column = false;
    }
    return Found{*pos, std::nullopt};
  }
  // The canonical text of a key read before: its cached column found and
  // refreshed through the hint, as a read of the canonical key would.
  if (hint && !hint->canonical.empty() && hint->text == key)
    if (const auto pos = frame.column_pos(hint->canonical, hint->column)) {
      TRY(refresh_at(df, *pos, hint));
      hint->layout = frame.layout();
      hint->canonical_column = true;
      return Found{*pos, std::nullopt, hint->canonical};
    }
  auto tree = directive::parse(key);
  if (!tree) return std::unexpected(directive_err(std::move(tree).error()));
  std::string canonical = directive::stringify::stringify(**tree);
  if (hint) {
    hint->text.assign(key);
    hint->canonical = canonical;
  }
  if (!frame.column_pos(canonical)) {
    const uint64_t lookback = TRY(directive::lookback::lookback(**tree));
    // A windowed frame keeps `warmup` rows after each trim: a directive that
    // needs more history could never be refreshed correctly.
    if (df.window && lookback > df.warmup)
      return host::err(Exc::ValueError, "directive {} needs a lookback of {} rows but the frame keeps {}",
                       text::quote_debug(canonical), lookback, df.warmup);
    // A line computed beside one read before is kept aside until read.
    if (!TRY(frame.adopt_sibling(canonical))) {
      auto made = resume::materialize(frame, canonical, lookback, holds_last(df));
      if (!made) return std::unexpected(value_err(std::move(made).error()));
      TRY(frame.add_first_read(canonical, std::move(made->column), std::move(made->record),
                               std::move(made->siblings)));
    }
    const auto pos = frame.column_pos(canonical);
    if (!pos) return std::unexpected(host::pyerr(TarvoError::column_not_found(canonical)));
    return Found{*pos, std::move(canonical)};
  }
  const size_t pos = hint ? *frame.column_pos(canonical, hint->column) : *frame.column_pos(canonical);
  TRY(refresh_at(df, pos, hint));
  return Found{pos, std::move(canonical)};
}

}  // namespace tarvo::python
