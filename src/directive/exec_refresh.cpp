// A record's refresh: its state moved on over the frame's new rows, the
// states it went on from kept as its recent states where a cut asks for them.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "directive/exec_plan.hpp"
#include "directive/exec_resume.hpp"

namespace tarvo::directive::exec_resume {

using core::dataframe::History;
using core::dataframe::RecentStates;

namespace {

// A full ring's oldest recent state, kept as a mark (see keep_recent).
[[gnu::noinline]] void mark_leaving(History& h) {
  const RecentStates& r = h.recent;
  if (auto leaving = core::dataframe::unflatten(r.floats(0)))
    h.marks.push_back({r.row(0), std::make_shared<const TreeState>(std::move(*leaving))});
}

// Copies `state` into the next recent state of `h` (pushed once the refresh
// that goes on from it is done): a full ring's oldest leaves first, kept as
// a mark where the marks end a mark's spacing before it. A live line's state
// (one node, its rows in the frame) is copied without a loop over its nodes.
void keep_recent(History& h, const TreeState& state) {
  RecentStates& r = h.recent;
  if (r.full() && (h.marks.empty() || r.row(0) >= h.marks.back().row + History::kMarkEvery)) [[unlikely]]
    mark_leaving(h);
  if (state.nodes.size() == 1 && state.nodes[0].tail.empty()) [[likely]] {
    const std::vector<double>& carry = state.nodes[0].carry;
    double* o = r.next(3 + carry.size());
    o[0] = 1.0;
    o[1] = static_cast<double>(carry.size());
    o[2] = 0.0;
    std::copy(carry.begin(), carry.end(), o + 3);
  } else {
    core::dataframe::flatten(state, r.next(core::dataframe::flat_size(state)));
  }
}

}  // namespace

Result<bool> Refresher::refresh(ComputedMeta& record, Evaluation& out, RefreshHint* hint) {
  const size_t h = frame_.height();
  if (record.rows >= h) return false;
  const bool same = hint && hint->plan &&
                    ((hint->record == &record && hint->layout != 0 && hint->layout == frame_.layout()) ||
                     hint->plan->text == record.directive);
  const Plan* plan = same ? hint->plan.get() : nullptr;
  if (!plan) {
    const auto& found = *TRY(recent_plan(record.directive));
    if (hint) {
      hint->plan = found;
      hint->layout = 0;
    }
    plan = found.get();
  }
  if (hint) hint->record = &record;
  // A slice that ends before its parent's state has its state at its end
  // from its history, taken where it is first needed.
  if (!record.state && (record.rows > 0 || (record.history && record.history->base)))
    if (auto taken = state_before(frame_, record, plan, static_cast<size_t>(record.rows), false))
      record.state = std::move(*taken);
  const size_t from = record.state ? state_row(record) : static_cast<size_t>(record.rows);
  TreeState* const state = record.state ? &*record.state : nullptr;
  // The state it goes on from joins the record's recent states, once a cut
  // has looked for them. A record keeps a history from its first refresh,
  // where a cut can ask it to.
  if (!record.history) [[unlikely]]
    record.history = std::make_shared<History>();
  const bool recording = state && record.history->recording;
  if (recording) keep_recent(own_history(record), *state);
  const Switches refresh{.refresh = !hold_last_, .hint = hint};
  TRY(evaluate_to(frame_, *plan, state, from, record.origin, h, hold_last_, out, refresh, state));
  // Started again from row 0: the history before it is another one.
  if (out.from == 0 && out.origin == 0) record.history = std::make_shared<History>();
  else if (recording) record.history->recent.push(from);
  // Computed again from row 0 (no state, as on a slice that kept its rows):
  // the rows already current keep their values, which may have seen bars
  // this frame no longer holds.
  if (out.from == 0 && record.rows > 0 && out.rows) {
    const size_t keep_rows = std::min(static_cast<size_t>(record.rows), out.rows->len());
    out.rows = out.rows->slice(keep_rows, out.rows->len());
    out.from = keep_rows;
  }
  if (!state) record.state = std::move(out.state);
  record.origin = out.origin;
  return true;
}

Result<void> apply_refresh_at(DataFrame& frame, size_t pos, const Evaluation& refresh, ComputedMeta* record) {
  if (!refresh.rows && refresh.values.empty()) return {};
  auto written = refresh.rows ? frame.update_computed_tail_at(pos, record, refresh.from, *refresh.rows)
                              : frame.update_computed_tail_at(pos, record, refresh.from,
                                                              std::span<const double>(refresh.values).subspan(refresh.skip));
  if (!written && record) record->reset();
  return written;
}

}  // namespace tarvo::directive::exec_resume
