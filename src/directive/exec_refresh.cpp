// What a refresh leaves besides its rows: the states a record went on from,
// kept as its recent states where a cut asks for them, and the write of the
// rows into the frame. (Refresher::refresh itself stands beside the
// evaluator, into which a live refresh's evaluation is inlined.)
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

}  // namespace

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
    core::dataframe::flatten_one(carry, r.next(core::dataframe::flat_size_one(carry.size())));
  } else {
    core::dataframe::flatten(state, r.next(core::dataframe::flat_size(state)));
  }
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
