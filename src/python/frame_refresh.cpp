// Materialising directive keys into cached columns and refreshing them after
// appends: the Python side of the directive-column cache.
#include "python/frame_refresh.hpp"

#include "core/text.hpp"
#include "directive/exec.hpp"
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

// One stale record: its new rows computed, then written.
PyResult<void> refresh_one(resume::Refresher& r, core::DataFrame& frame, std::string_view key,
                           const ComputedMeta& record) {
  auto plan = r.refresh(key, record);
  if (!plan) return std::unexpected(directive_err(std::move(plan).error()));
  TRY(resume::apply_refresh(frame, key, std::move(*plan)));
  return {};
}

// The record of the column at `pos` (keyed by its own name), refreshed in
// place when stale. The refresh only reads the frame, and applying it
// changes no record but this one; the column and record are found once.
PyResult<void> refresh_at(core::DataFrame& frame, size_t pos) {
  const std::string& key = frame.names()[pos];
  ComputedMeta* rec = frame.computed_record(key);
  if (!rec || rec->rows >= frame.height()) return {};
  resume::Refresher r(frame);
  auto plan = r.refresh(key, *rec);
  if (!plan) return std::unexpected(directive_err(std::move(plan).error()));
  TRY(resume::apply_refresh_at(frame, pos, std::move(*plan), rec));
  return {};
}

}  // namespace

PyResult<void> refresh_computed(PyDataFrame& df, std::optional<std::string_view> name) {
  core::DataFrame& frame = df.frame;
  if (name) {
    // The record keyed `name` belongs to the column that name maps to.
    const auto it = frame.positions().find(core::dataframe::hash_key(*name));
    if (it == frame.positions().end()) {
      if (!frame.is_computed(*name)) return {};
      // A record without its column: the write reports the missing column.
      ComputedMeta* rec = frame.computed_record(*name);
      if (rec->rows >= frame.height()) return {};
      resume::Refresher r(frame);
      return refresh_one(r, frame, *name, *rec);
    }
    return refresh_at(frame, it->second);
  }
  auto stale = core::dataframe::stale_computed_entries(frame);
  if (stale.empty()) return {};
  resume::Refresher r(frame);
  for (const auto& [key, record] : stale) TRY(refresh_one(r, frame, key, record));
  return {};
}

PyResult<std::pair<std::string, Column>> materialize_refresh(PyDataFrame& df, std::string_view key) {
  auto [name, pos] = TRY(materialize_refresh_at(df, key));
  return std::pair{std::move(name), df.frame.columns()[pos].clone()};
}

PyResult<std::pair<std::string, size_t>> materialize_refresh_at(PyDataFrame& df, std::string_view key) {
  core::DataFrame& frame = df.frame;
  // A column, or an alias of one: its own record (through the alias) is
  // refreshed, and the column is named by the key as written.
  if (const auto pos = frame.column_pos(key)) {
    // The refresh rewrites cells in place and never moves a column.
    TRY(refresh_at(frame, *pos));
    return std::pair{std::string(key), *pos};
  }
  auto tree = directive::parse(key);
  if (!tree) return std::unexpected(directive_err(std::move(tree).error()));
  std::string canonical = directive::stringify::stringify(**tree);
  if (!frame.column_pos(canonical)) {
    const uint64_t lookback = TRY(directive::lookback::lookback(**tree));
    // A windowed frame keeps `warmup` rows after each trim: a directive that
    // needs more history could never be refreshed correctly.
    if (df.window && lookback > df.warmup)
      return host::err(Exc::ValueError, "directive {} needs a lookback of {} rows but the frame keeps {}",
                       text::quote_debug(canonical), lookback, df.warmup);
    auto evaluated = directive::exec::execute_with_state(frame, **tree);
    if (!evaluated) return std::unexpected(value_err(std::move(evaluated).error()));
    std::optional<indicators::ResumeState> state =
        evaluated->state ? std::move(evaluated->state) : resume::initial_state(frame, **tree);
    TRY(frame.set_column(canonical, std::move(evaluated->column)));
    frame.set_computed(canonical, ComputedMeta{canonical, std::move(state), lookback, frame.height(), 0});
    const auto pos = frame.column_pos(canonical);
    if (!pos) return std::unexpected(host::pyerr(TarvoError::column_not_found(canonical)));
    return std::pair{std::move(canonical), *pos};
  }
  const size_t pos = *frame.column_pos(canonical);
  TRY(refresh_at(frame, pos));
  return std::pair{std::move(canonical), pos};
}

}  // namespace tarvo::python
