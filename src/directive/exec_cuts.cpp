// A record's state before a row of its frame, and the cuts (df.slice,
// df.tail) and trims (a windowed frame's front) that keep each record's
// history: its marks, recent states and the state before its first row.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compute/indicators/table.hpp"
#include "directive/exec_plan.hpp"
#include "directive/exec_resume.hpp"

namespace tarvo::directive::exec_resume {

using core::dataframe::History;
using core::dataframe::Mark;
using indicators::Call;
using indicators::Series;

namespace {

// Copies into `state`, standing before row `upto` of `frame` after `origin`
// rows cut from its front, the rows of the frame's columns that its nodes
// over them read again and would otherwise read from the frame.
void keep_rows_in(TreeState& state, const Plan& plan, const DataFrame& frame, size_t upto, uint64_t origin) {
  if (state.nodes.size() != plan.steps.size()) return;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    NodeState& node = state.nodes[i];
    if (!s.cmd || !node.tail.empty()) continue;
    const size_t keep = static_cast<size_t>(rows_kept(s, node, origin + upto));
    if (keep == 0 || keep > upto || reads_column(plan, i, frame) || !frame_backed(s, frame)) continue;
    const size_t k_in = s.entry->inputs.size();
    std::array<Series, kMaxInputs> in;
    for (size_t k = 0; k < k_in; ++k) in[k] = std::get<Column::F64>(frame_input(s, k, frame)->data).values.view();
    keep_tail(node, {in.data(), k_in}, upto, keep);
  }
}

// Whether an evaluation leaves anything in a state: a command or a cross reads
// rows before the new ones; names, numbers and row-wise operators do not.
bool carries(const Plan& plan) {
  return std::any_of(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    if (s.cmd) return true;
    const auto* b = s.kind == Step::Kind::Binary ? s.node->as<Node::Binary>() : nullptr;
    return b && is_cross(b->op);
  });
}

}  // namespace

void keep_frame_rows(DataFrame& frame) {
  std::vector<std::string> keys;
  for (const auto& e : frame.computed()) keys.push_back(e.key);
  for (const auto& key : keys) {
    ComputedMeta& rec = *frame.edit_record(key);
    if (!rec.state || rec.rows == 0) continue;
    const auto plan = plan_of(rec.directive);
    if (!plan) continue;
    keep_rows_in(*rec.state, **plan, frame, state_row(rec), rec.origin);
  }
}

namespace {

// A state a cut evaluates its way to over at least this many rows is kept
// as a mark.
constexpr size_t kMarkedAfter = 64;

}  // namespace

std::optional<TreeState> state_before(const DataFrame& frame, const ComputedMeta& record, const Plan* plan, size_t at,
                                      bool keep_rows) {
  if (at > frame.height()) return std::nullopt;
  const size_t n = plan->steps.size();
  std::optional<TreeState> out;
  if (!carries(*plan)) {
    out.emplace();
    out->nodes.resize(n);
    return out;
  }
  // The nearest state on hand at or before `at`: the record's own, a recent
  // one, a mark, the one before row 0, or none from row 0 where the history
  // starts there.
  History* h = record.history.get();
  std::shared_ptr<const TreeState> held;  // a mark's, alive while marks are added
  std::optional<TreeState> recent;        // a recent state, read back
  const TreeState* start = nullptr;
  size_t from = 0;
  auto take = [&](size_t row, const TreeState& st) {
    if (row > at || st.nodes.size() != n || (start && row <= from)) return false;
    start = &st;
    from = row;
    return true;
  };
  if (record.state) take(state_row(record), *record.state);
  if (h) {
    // The newest recent state at or before `at` (they stand in row order).
    size_t lo = 0, hi = h->recent.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (h->recent.row(mid) <= at) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0 && (!start || h->recent.row(lo - 1) > from))
      if ((recent = core::dataframe::unflatten(h->recent.floats(lo - 1))))
        take(static_cast<size_t>(h->recent.row(lo - 1)), *recent);
    auto it = std::upper_bound(h->marks.begin(), h->marks.end(), static_cast<uint64_t>(at),
                               [](uint64_t r, const Mark& m) { return r < m.row; });
    if (it != h->marks.begin() && take(static_cast<size_t>(std::prev(it)->row), *std::prev(it)->state))
      held = std::prev(it)->state;
  }
  if (!start && record.origin > 0) {
    if (!h || !h->base || h->base->nodes.size() != n) return std::nullopt;  // the rows before row 0 are gone
    held = h->base;
    start = &*held;
  }
  // A line whose state is formed from its last rows takes it from them: its
  // final state over the rows before `at`, with no evaluation (while the
  // history starts at row 0, so those rows are all it has seen).
  if (!(start && from == at) && record.origin == 0 && n == 1) {
    const Step& s = plan->steps[0];
    if (s.cmd && s.mode == Mode::State && s.entry->recent_state && s.refused.empty() && !s.arg_error &&
        frame_backed(s, frame)) {
      std::array<Series, kMaxInputs> in{};
      const size_t k_in = s.entry->inputs.size();
      for (size_t k = 0; k < k_in; ++k) in[k] = std::get<Column::F64>(frame_input(s, k, frame)->data).values.view().first(at);
      out.emplace();
      out->nodes.resize(1);
      if (at > 0)
        if (auto st = s.entry->final_state(Call{*s.entry, {in.data(), k_in}, s.args})) out->nodes[0].carry = std::move(*st);
      if (keep_rows) keep_rows_in(*out, *plan, frame, at, 0);
      return out;
    }
  }
  // An evaluation over many rows leaves a mark every kMarkEvery rows, up to
  // the record's own state: every copy of the record sharing its history
  // agrees on the rows before it.
  const size_t settled = record.state ? state_row(record) : 0;
  while (h && at - from > History::kMarkEvery) {
    const size_t next = (from / History::kMarkEvery + 1) * History::kMarkEvery;
    if (next > settled || next >= at) break;
    Evaluation evaluated;
    if (!evaluate_to(frame, *plan, start, from, record.origin, next, false, evaluated) ||
        evaluated.origin != record.origin)
      return std::nullopt;
    evaluated.state.held = 0;
    held = std::make_shared<const TreeState>(std::move(evaluated.state));
    auto it = std::lower_bound(h->marks.begin(), h->marks.end(), static_cast<uint64_t>(next),
                               [](const Mark& m, uint64_t r) { return m.row < r; });
    if (it == h->marks.end() || it->row != next) h->marks.insert(it, Mark{next, held});
    start = &*held;
    from = next;
  }
  if (start && from == at) {
    if (recent && start == &*recent) out = std::move(recent);
    else out = *start;
  } else {
    Evaluation evaluated;
    if (!evaluate_to(frame, *plan, start, from, record.origin, at, false, evaluated)) return std::nullopt;
    // An evaluation that had to start again from row 0 follows another history
    // unless the record's own starts there too.
    if (evaluated.origin != record.origin) return std::nullopt;
    out = std::move(evaluated.state);
    out->held = 0;
    // A state evaluated to over many rows is kept for the next cut there.
    if (h && at - from >= kMarkedAfter && at <= settled) {
      auto it = std::lower_bound(h->marks.begin(), h->marks.end(), static_cast<uint64_t>(at),
                                 [](const Mark& m, uint64_t r) { return m.row < r; });
      if (it == h->marks.end() || it->row != at) h->marks.insert(it, Mark{at, std::make_shared<const TreeState>(*out)});
    }
  }
  out->held = 0;
  if (keep_rows) keep_rows_in(*out, *plan, frame, at, record.origin);
  return out;
}

std::optional<TreeState> state_before(const DataFrame& frame, const ComputedMeta& record, size_t at, bool keep_rows) {
  const auto found = recent_plan(record.directive);
  if (!found) return std::nullopt;
  const std::shared_ptr<const Plan> plan = **found;  // held across later look-ups
  return state_before(frame, record, plan.get(), at, keep_rows);
}

namespace {

// Whether a state standing before row `row` of `frame` has a node that
// reads more than `limit` rows before it from the frame (those keep_rows_in
// would copy), its node i's carry and tail empty or not as `empty(i)` says:
// a frame cut so that only `limit` rows stand before the state cannot go on
// from it as it is.
template <class Empty>
bool reads_before_by(const Plan& plan, const DataFrame& frame, size_t row, uint64_t origin, size_t limit,
                     Empty&& empty) {
  const uint64_t seen = origin + row;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    if (!s.cmd) continue;
    const auto [carry, tail] = empty(i);
    const uint64_t keep = rows_kept(s, !carry, seen);
    if (!tail || keep <= limit) continue;
    if (!reads_column(plan, i, frame) && frame_backed(s, frame)) return true;
  }
  return false;
}
bool reads_before(const TreeState& state, const Plan& plan, const DataFrame& frame, size_t row, uint64_t origin,
                  size_t limit) {
  if (state.nodes.size() != plan.steps.size()) return true;
  return reads_before_by(plan, frame, row, origin, limit, [&](size_t i) {
    return std::pair{state.nodes[i].carry.empty(), state.nodes[i].tail.empty()};
  });
}
// The same of a state as floats (core::dataframe::flatten).
bool reads_before(std::span<const double> floats, const Plan& plan, const DataFrame& frame, size_t row,
                  uint64_t origin, size_t limit) {
  const size_t n = plan.steps.size();
  if (floats.empty() || floats[0] != static_cast<double>(n)) return true;
  // Each node's lengths, read from the floats in order.
  size_t at = 1, node = 0;
  std::pair<bool, bool> empty{};
  bool bad = false;
  auto flags = [&](size_t i) {
    for (; node <= i && !bad; ++node) {
      if (floats.size() - at < 2) {
        bad = true;
        break;
      }
      const double carry = floats[at], tail = floats[at + 1];
      if (!(carry >= 0.0 && tail >= 0.0 && carry + tail <= static_cast<double>(floats.size() - at - 2))) {
        bad = true;
        break;
      }
      empty = {carry == 0.0, tail == 0.0};
      at += 2 + static_cast<size_t>(carry) + static_cast<size_t>(tail);
    }
    return bad ? std::pair{false, false} : empty;
  };
  return reads_before_by(plan, frame, row, origin, limit, flags) || bad;
}

// The marks of `from` in rows [lo, hi] of `frame` that a cut of the frame at
// row lo leaves standing, moved to the cut's rows.
void keep_marks(std::vector<Mark>& to, const History& from, const Plan& plan, const DataFrame& frame, size_t lo,
                size_t hi, uint64_t origin) {
  auto m = std::lower_bound(from.marks.begin(), from.marks.end(), static_cast<uint64_t>(lo),
                            [](const Mark& x, uint64_t r) { return x.row < r; });
  for (; m != from.marks.end() && m->row <= hi; ++m)
    if (!reads_before(*m->state, plan, frame, m->row, origin, m->row - lo)) to.push_back({m->row - lo, m->state});
}

}  // namespace

DataFrame cut_rows(const DataFrame& frame, size_t lo, size_t hi) {
  const size_t h = frame.height(), b = std::min(lo, h), e = std::min(h, std::max(hi, b));
  DataFrame out = frame.slice(b, e);
  if (frame.computed().empty()) return out;
  for (const auto& [key, rec] : frame.computed()) {
    // A record that starts past the slice's front stays at 0 rows (the
    // slice rule), computed from the slice's own rows.
    if (rec.rows < b) continue;
    ComputedMeta* got = out.edit_record(key);
    const auto found = recent_plan(rec.directive);
    if (!got || !found) continue;
    const std::shared_ptr<const Plan> plan = **found;  // held across state_before's look-ups
    const bool stands = rec.state.has_value();
    const size_t at = stands ? state_row(rec) : 0;
    // The frame is being cut: its records keep their recent states from now
    // on, so the next cut near its end finds its state without an evaluation.
    if (rec.history) rec.history->recording = true;
    if (b > 0) {
      // The state before the slice's first row, with the rows before it
      // that its nodes read again: the history a later cut goes on from.
      auto base = state_before(frame, rec, plan.get(), b, true);
      if (!base) {
        // Gone with the parent: the record starts afresh rather than mix
        // two histories.
        got->reset();
        continue;
      }
      auto kept = std::make_shared<History>();
      if (rec.history) keep_marks(kept->marks, *rec.history, *plan, frame, b, e, rec.origin);
      // A state before the front (its held rows in the slice), or a slice
      // of no computed row, goes on from there.
      if (!got->state && ((stands && at < b) || got->rows == 0)) {
        got->state = *base;
        got->state->held = got->rows;
      }
      kept->base = std::make_shared<const TreeState>(std::move(*base));
      got->history = std::move(kept);
    } else if (!got->state && rec.origin > 0) {
      if (!rec.history || !rec.history->base) {
        // Its history before row 0 is not on hand: it starts afresh.
        got->rows = 0;
        got->history.reset();
      } else if (got->rows == 0) {
        got->state = *rec.history->base;
      }
    }
    // A state kept from the parent whose rows before it the slice does not
    // hold takes them along.
    if (got->state && stands && at >= b && at <= e && reads_before(*got->state, *plan, frame, at, rec.origin, at - b))
      keep_rows_in(*got->state, *plan, frame, at, rec.origin);
  }
  return out;
}

void drop_front(DataFrame& frame, size_t rows) {
  const size_t h = frame.height(), d = std::min(rows, h);
  if (d == 0) return;
  // Each record's history past the new first row: its state before that
  // row (a mark the last trim left, a recent state, or evaluated to), and the
  // marks and recent states after it.
  struct Kept {
    std::string key;
    std::shared_ptr<History> history;
    size_t at;
  };
  std::vector<Kept> kept;
  for (const auto& [key, rec] : frame.computed()) {
    if (!rec.state || rec.rows == 0) continue;
    const size_t at = state_row(rec);
    if (at < d) continue;
    const auto found = recent_plan(rec.directive);
    if (!found) continue;
    const std::shared_ptr<const Plan> plan = **found;  // held across state_before's look-ups
    auto next = std::make_shared<History>();
    // The last trim's mark, which keeps the rows it reads, is taken as it is.
    if (rec.history)
      for (const Mark& m : rec.history->marks)
        if (m.row == d && !reads_before(*m.state, *plan, frame, d, rec.origin, 0)) next->base = m.state;
    if (!next->base)
      if (auto base = state_before(frame, rec, plan.get(), d, true)) next->base = std::make_shared<const TreeState>(std::move(*base));
    if (History* was = rec.history.get()) {
      next->recording = was->recording;
      keep_marks(next->marks, *was, *plan, frame, d, h, rec.origin);
      // The recent states move over, their storage with them where no other
      // record shares it.
      if (rec.history.use_count() == 1) next->recent = std::move(was->recent);
      else next->recent = was->recent;
      next->recent.keep_if(
          [&](uint64_t row, std::span<const double> floats) {
            return row >= d && !reads_before(floats, *plan, frame, static_cast<size_t>(row), rec.origin, row - d);
          },
          d);
    }
    kept.push_back({key, std::move(next), at});
  }
  // The rows before a state that its nodes read from the frame and the frame
  // no longer holds go into it.
  for (const Kept& k : kept) {
    ComputedMeta* rec = frame.edit_record(k.key);
    const auto found = recent_plan(rec->directive);
    if (found && reads_before(*rec->state, ***found, frame, k.at, rec->origin, k.at - d))
      keep_rows_in(*rec->state, ***found, frame, k.at, rec->origin);
  }
  // The state each record stands at now is a mark: the next trim's state
  // before its first row.
  for (Kept& k : kept) {
    const ComputedMeta* rec = frame.computed_record(k.key);
    auto mark = std::make_shared<TreeState>(*rec->state);
    mark->held = 0;
    auto& marks = k.history->marks;
    const uint64_t row = k.at - d;
    std::erase_if(marks, [&](const Mark& m) { return m.row >= row; });
    marks.push_back({row, std::move(mark)});
  }
  frame = frame.slice(d, h);
  for (Kept& k : kept)
    if (ComputedMeta* rec = frame.edit_record(k.key); rec && rec->state) rec->history = std::move(k.history);
}

}  // namespace tarvo::directive::exec_resume
