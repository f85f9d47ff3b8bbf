// A record's state before a row of its frame, and the cuts (df.slice,
// df.tail) and trims (a windowed frame's front) that keep each record's
// history: its marks, recent states and the state before its first row.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compute/indicators/table.hpp"
#include "directive/exec.hpp"
#include "directive/exec_plan.hpp"
#include "directive/exec_resume.hpp"
#include "directive/stringify.hpp"

namespace tarvo::directive::exec_resume {

using core::dataframe::History;
using core::dataframe::keep_found;
using core::dataframe::Mark;
using core::dataframe::own_history;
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

bool carries(const Plan& plan) { return std::any_of(plan.steps.begin(), plan.steps.end(), step_carries); }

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

std::optional<TreeState> formed_state(const DataFrame& frame, const Plan& plan, size_t at, const History* h,
                                      uint32_t step0);

// The rows [a, b) of an operand step: its own text evaluated over those
// rows, from no state where it is read row by row, else from its state
// formed at row a (its steps are the plan's steps just before it, in the
// same order: their states along the rows in `h` stand at step0 on from the
// first of them).
std::optional<Column> operand_value(const DataFrame& frame, const Plan& plan, uint32_t op, size_t a, size_t b,
                                    const History* h, uint32_t step0) {
  const auto found = recent_plan(stringify::stringify(*plan.steps[op].node));
  if (!found) return std::nullopt;
  const std::shared_ptr<const Plan> sub = **found;
  std::optional<TreeState> state(std::in_place);
  if (carries(*sub)) {
    const size_t n = sub->steps.size();
    if (!h || n > size_t{op} + 1) return std::nullopt;
    const uint32_t first = op + 1 - static_cast<uint32_t>(n);
    for (size_t j = 0; j < n; ++j)
      if (sub->steps[j].kind != plan.steps[first + j].kind || sub->steps[j].entry != plan.steps[first + j].entry)
        return std::nullopt;
    if (a > 0 && !(state = formed_state(frame, *sub, a, h, step0 + first))) return std::nullopt;
  }
  // From row 0 a walk starts from no state.
  if (state->nodes.empty()) state->nodes.resize(sub->steps.size());
  Evaluation ev;
  if (!evaluate_to(frame, *sub, &*state, a, 0, b, false, ev) || ev.origin != 0 || !ev.rows ||
      ev.rows->len() != b - a)
    return std::nullopt;
  return std::move(*ev.rows);
}

// The same as the command input `kind` reads them.
std::optional<std::vector<double>> operand_rows(const DataFrame& frame, const Plan& plan, uint32_t op,
                                                indicators::Input kind, size_t a, size_t b, const History* h,
                                                uint32_t step0) {
  auto rows = operand_value(frame, plan, op, a, b, h, step0);
  if (!rows) return std::nullopt;
  auto floats = exec::input_floats(std::move(*rows), kind, b - a);
  if (!floats || floats->len() != b - a || !std::holds_alternative<Column::F64>(floats->data)) return std::nullopt;
  const Series v = std::get<Column::F64>(floats->data).values.view();
  return std::vector<double>(v.begin(), v.end());
}

// An operand of a cross on row `at` - 1, as the cross reads it (a number as
// it stands, a missing cell NaN).
std::optional<double> operand_before(const DataFrame& frame, const Plan& plan, uint32_t op, size_t at,
                                     const History* h, uint32_t step0) {
  const auto row = [](const Column& c, size_t i) {
    if (const auto* f = std::get_if<Column::F64>(&c.data)) return f->values[i];
    return c.is_valid(i) ? c.get_f64(i) : std::numeric_limits<double>::quiet_NaN();
  };
  const Step& o = plan.steps[op];
  if (o.kind == Step::Kind::Number) return o.node->as<Node::Number>()->value;
  if (const Column* c = o.kind == Step::Kind::Name ? name_column(plan, op, frame, false) : nullptr)
    return row(*c, at - 1);
  const auto v = operand_value(frame, plan, op, at - 1, at, h, step0);
  if (!v) return std::nullopt;
  return row(*v, 0);
}

// A window or row-by-row line's state before row `at` over inputs some of
// which are operands (the rest frame columns, `cols`, null for an operand):
// the first row at which every input is present, found a stretch at a
// time from row 0, and its inputs' last rows, as a walk leaves them.
bool form_window_over_operands(const DataFrame& frame, const Plan& plan, const Step& s,
                               std::span<const Column* const> cols, size_t at, NodeState& node, const History* h,
                               uint32_t step0) {
  const size_t k_in = cols.size();
  std::array<std::vector<double>, kMaxInputs> held;
  std::array<Series, kMaxInputs> in{};
  // Each input's rows [a, b) into `in`.
  auto rows = [&](size_t a, size_t b) {
    for (size_t k = 0; k < k_in; ++k) {
      if (cols[k]) {
        in[k] = std::get<Column::F64>(cols[k]->data).values.view().first(b).subspan(a);
        continue;
      }
      auto got = operand_rows(frame, plan, s.inputs[k], s.entry->inputs[k], a, b, h, step0);
      if (!got) return false;
      held[k] = std::move(*got);
      in[k] = held[k];
    }
    return true;
  };
  size_t q = at;
  for (size_t a = 0, len = 256; a < at; a += len, len *= 2) {
    const size_t b = std::min(at, a + len);
    if (!rows(a, b)) return false;
    if (const size_t r = indicators::present_row({in.data(), k_in}); r < b - a) {
      q = a + r;
      break;
    }
  }
  node.carry.assign(1, q < at ? static_cast<double>(q) : -1.0);
  if (const size_t keep = static_cast<size_t>(rows_kept(s, node, at)); keep > 0) {
    if (!rows(at - keep, at)) return false;
    keep_tail(node, {in.data(), k_in}, keep, keep);
  }
  return true;
}

// A line over the frame's columns whose state is formed from its last rows,
// or a window or row-by-row line (its state says only where its inputs'
// present rows begin): its state before row `at`, taken from the rows before
// it with no walk (while the history starts at row 0, so those rows are all
// it has seen), as a walk from row 0 leaves it. The same of a directive of
// such lines and the names, numbers and row-wise operators over them (which
// carry nothing), or of lines over the frame's columns whose first read
// kept their states along the rows in `h` (each gone on from the nearest);
// none where another node carries a state. A cross's is left to the caller.
std::optional<TreeState> formed_nodes(const DataFrame& frame, const Plan& plan, size_t at, const History* h,
                                      uint32_t step0) {
  std::optional<TreeState> out(std::in_place);
  out->nodes.resize(plan.steps.size());
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    if (!s.cmd) continue;
    const bool window = s.mode == Mode::Window;
    // A window or row-by-row line's state says only where its inputs'
    // present rows begin, wherever they are read from.
    const bool present_only = window || s.mode == Mode::Rows;
    // Kept by the first read for a line it does not form from its last
    // rows, or for one over operands read row by row.
    const History::Trail* along = h && s.mode == Mode::State ? h->line(step0 + static_cast<uint32_t>(i)) : nullptr;
    if (!(present_only || recent_state(s) || along) || !s.refused.empty() || s.arg_error ||
        (plan.steps.size() > 1 && reads_column(plan, i, frame)))
      return std::nullopt;
    // Its inputs: default columns, or operands that name data columns (read
    // as they stand; the node then keeps their last rows, as a walk leaves
    // it, since it does not read them from the frame).
    std::array<Series, kMaxInputs> in{};
    std::array<const Column*, kMaxInputs> cols{};
    const size_t k_in = s.entry->inputs.size();
    bool written = false, operands = false;
    for (size_t k = 0; k < k_in; ++k) {
      const Column* c = frame_input(s, k, frame);
      if (!c && s.inputs[k] != kNone) {
        c = name_column(plan, s.inputs[k], frame, false);
        written = true;
        // A window or row-by-row line, or a line with states along the
        // rows, may read an operand: one read row by row (close*2, volume >
        // 5000), or one whose own state is formed (ma:5, close - ema:10).
        if (!c && (present_only || along)) {
          operands = true;
          continue;
        }
      }
      if (!c || !std::holds_alternative<Column::F64>(c->data)) return std::nullopt;
      cols[k] = c;
      in[k] = std::get<Column::F64>(c->data).values.view().first(at);
    }
    NodeState& node = out->nodes[i];
    std::array<std::vector<double>, kMaxInputs> held;
    size_t base = 0;  // the row `in` begins at
    if (along) {
      // Before its first state it is formed from row 0, over fewer rows
      // than those states stand apart.
      const size_t k = along->last_at(at);
      const bool from_start = k >= along->size();
      const size_t r = from_start ? 0 : static_cast<size_t>(along->row(k));
      if (!from_start) {
        const std::span<const double> kept = along->carry(k);
        node.carry.assign(kept.begin(), kept.end());
      }
      // Operands are evaluated over the rows the resume reads alone: those
      // it keeps before its start (a Hilbert line's from an even row), on.
      if (operands) {
        base = r - std::min<size_t>(s.margin, r);
        if (s.parity && (base & 1) != 0) --base;
        for (size_t j = 0; j < k_in; ++j) {
          if (cols[j]) {
            in[j] = in[j].subspan(base);
            continue;
          }
          auto got = operand_rows(frame, plan, s.inputs[j], s.entry->inputs[j], base, at, h, step0);
          if (!got) return std::nullopt;
          held[j] = std::move(*got);
          in[j] = held[j];
        }
      }
      if (from_start) {
        if (at > 0)
          if (auto st = s.entry->final_state(Call{*s.entry, {in.data(), k_in}, s.args})) node.carry = std::move(*st);
      } else if (r < at) {
        auto resumed = s.entry->resume_from(Call{*s.entry, {in.data(), k_in}, s.args}, {r - base, node.carry, base});
        if (!resumed || resumed->first.size() != at - r) return std::nullopt;
        node.carry = std::move(resumed->second);
      }
    } else if (operands) {
      // Over no row a row-by-row line has no state yet.
      if (s.mode == Mode::Rows && at == 0) continue;
      if (!form_window_over_operands(frame, plan, s, {cols.data(), k_in}, at, node, h, step0)) return std::nullopt;
      continue;
    } else if (window) {
      // The first row at which every input is present, -1 while none is.
      const size_t q = at > 0 ? indicators::present_row({in.data(), k_in}) : at;
      node.carry.assign(1, q < at ? static_cast<double>(q) : -1.0);
    } else if (at > 0) {
      const Call rows{*s.entry, {in.data(), k_in}, s.args};
      // Over rows where it is not (its search from row 0 ends far), the
      // cut walks there, its marks serving the next.
      if (recent_state(s) && !s.entry->recent_state(rows)) return std::nullopt;
      if (auto st = s.entry->final_state(rows)) node.carry = std::move(*st);
    }
    if (written)
      if (const size_t keep = static_cast<size_t>(rows_kept(s, node, at)); keep > 0)
        keep_tail(node, {in.data(), k_in}, at - base, keep);
  }
  return out;
}

// The same with the crosses over such lines: a cross keeps only its
// operands' values on the row before, right once it has gone on over one
// row from any state, and a cross over a cross once the inner one is. So
// the state formed as many rows before `at` as crosses nest, every cross
// then holding anything, gone on over those rows, is the walk's.
// A cross under a command (ema:5@(close >< ma:3)) would hand the command
// a wrong value on those rows: each node is formed at `at` instead.
std::optional<TreeState> formed_state(const DataFrame& frame, const Plan& plan, size_t at, const History* h,
                                      uint32_t step0) {
  std::vector<size_t> crosses;
  std::vector<size_t> depth(plan.steps.size(), 0);
  size_t nest = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    if (s.cmd) continue;
    if (s.kind == Step::Kind::Unary) depth[i] = depth[s.a];
    if (s.kind == Step::Kind::Binary) depth[i] = std::max(depth[s.a], depth[s.b]);
    if (step_carries(s)) {
      crosses.push_back(i);
      nest = std::max(nest, ++depth[i]);
    }
  }
  if (crosses.empty()) return formed_nodes(frame, plan, at, h, step0);
  if (at < nest) return std::nullopt;
  // The steps a command reads, the root last: each step's readers stand after it.
  std::vector<char> read(plan.steps.size(), 0);
  for (size_t i = plan.steps.size(); i-- > 0;) {
    const Step& s = plan.steps[i];
    if (s.cmd) {
      for (size_t k = 0; k < s.entry->inputs.size(); ++k)
        if (s.inputs[k] != kNone) read[s.inputs[k]] = 1;
    } else if (read[i] && s.kind == Step::Kind::Unary) {
      read[s.a] = 1;
    } else if (read[i] && s.kind == Step::Kind::Binary) {
      read[s.a] = read[s.b] = 1;
    }
  }
  if (std::ranges::any_of(crosses, [&](size_t i) { return read[i] != 0; })) {
    // A command reads a cross: every command formed at `at` (one over a
    // cross evaluates it over the rows it resumes, from the cross's own
    // state formed there), and each cross's operands on the row before.
    std::optional<TreeState> out = formed_nodes(frame, plan, at, h, step0);
    if (!out) return std::nullopt;
    for (const size_t i : crosses) {
      const Step& s = plan.steps[i];
      const auto l = operand_before(frame, plan, s.a, at, h, step0), r = operand_before(frame, plan, s.b, at, h, step0);
      if (!l || !r) return std::nullopt;
      out->nodes[i].tail = {*l, *r};
    }
    return out;
  }
  std::optional<TreeState> before = formed_nodes(frame, plan, at - nest, h, step0);
  if (!before) return std::nullopt;
  for (const size_t i : crosses) before->nodes[i].tail.assign(2, std::numeric_limits<double>::quiet_NaN());
  Evaluation evaluated;
  if (!evaluate_to(frame, plan, &*before, at - nest, 0, at, false, evaluated) || evaluated.origin != 0)
    return std::nullopt;
  evaluated.state.held = 0;
  return std::move(evaluated.state);
}

}  // namespace

Found state_before(const DataFrame& frame, const ComputedMeta& record, const Plan* plan, size_t at, bool keep_rows) {
  Found found;
  std::optional<TreeState>& out = found.state;
  if (at > frame.height()) return found;
  const size_t n = plan->steps.size();
  if (!carries(*plan)) {
    out.emplace();
    out->nodes.resize(n);
    return found;
  }
  // The nearest state on hand at or before `at`: the record's own, a recent
  // one, a mark, the one before row 0, or none from row 0 where the history
  // starts there.
  const History* h = record.history.get();
  std::shared_ptr<const TreeState> held;  // a mark's
  std::optional<TreeState> recent;        // a recent state, read back
  std::optional<TreeState> trailed;       // a state of the trail, read back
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
    // The first read's nearest, read back where it stands later.
    const size_t k = h->trail.last_at(static_cast<uint64_t>(at));
    if (k < h->trail.size() && (!start || h->trail.row(k) > from))
      if (take(static_cast<size_t>(h->trail.row(k)), trailed.emplace(h->trail.state(k)))) held.reset();
  }
  if (!start && record.origin > 0) {
    if (!h || !h->base || h->base->nodes.size() != n) return found;  // the rows before row 0 are gone
    held = h->base;
    start = &*held;
  }
  // A line whose state is formed from its last rows takes it from them.
  if (!(start && from == at) && record.origin == 0)
    if ((out = formed_state(frame, *plan, at, h, 0))) {
      if (keep_rows) keep_rows_in(*out, *plan, frame, at, 0);
      return found;
    }
  // A walk over many rows leaves a mark every kMarkEvery rows, up to the
  // record's own state (every copy of the record agrees on the rows before
  // it), and the state it ends at: each handed back to the caller.
  const size_t settled = record.state ? state_row(record) : 0;
  while (at - from > History::kMarkEvery) {
    const size_t next = (from / History::kMarkEvery + 1) * History::kMarkEvery;
    if (next > settled || next >= at) break;
    Evaluation evaluated;
    if (!evaluate_to(frame, *plan, start, from, record.origin, next, false, evaluated) ||
        evaluated.origin != record.origin)
      return found;
    evaluated.state.held = 0;
    held = std::make_shared<const TreeState>(std::move(evaluated.state));
    found.marks.push_back(Mark{next, held});
    start = &*held;
    from = next;
  }
  if (start && from == at) {
    if (recent && start == &*recent) out = std::move(recent);
    else if (trailed && start == &*trailed) out = std::move(trailed);
    else out = *start;
  } else {
    Evaluation evaluated;
    if (!evaluate_to(frame, *plan, start, from, record.origin, at, false, evaluated)) return found;
    // An evaluation that had to start again from row 0 follows another history
    // unless the record's own starts there too.
    if (evaluated.origin != record.origin) return found;
    out = std::move(evaluated.state);
    out->held = 0;
    if (at - from >= History::kMarkedAfter && at <= settled)
      found.marks.push_back(Mark{at, std::make_shared<const TreeState>(*out)});
  }
  out->held = 0;
  if (keep_rows) keep_rows_in(*out, *plan, frame, at, record.origin);
  return found;
}

namespace {

// Whether node i of a state standing before row `row` of `frame` (its carry
// and tail empty or not) reads more than `limit` rows before it from the
// frame (those keep_rows_in would copy): a frame cut so that only `limit`
// rows stand before the state cannot go on from it as it is.
bool node_reads_before(const Plan& plan, size_t i, const DataFrame& frame, uint64_t seen, size_t limit,
                       bool carry_empty, bool tail_empty) {
  const Step& s = plan.steps[i];
  if (!s.cmd || !tail_empty || rows_kept(s, !carry_empty, seen) <= limit) return false;
  return !reads_column(plan, i, frame) && frame_backed(s, frame);
}
bool reads_before(const TreeState& state, const Plan& plan, const DataFrame& frame, size_t row, uint64_t origin,
                  size_t limit) {
  if (state.nodes.size() != plan.steps.size()) return true;
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (node_reads_before(plan, i, frame, origin + row, limit, state.nodes[i].carry.empty(),
                          state.nodes[i].tail.empty()))
      return true;
  return false;
}
// The same of a state as floats (core::dataframe::read_flat).
bool reads_before(std::span<const double> floats, const Plan& plan, const DataFrame& frame, size_t row,
                  uint64_t origin, size_t limit) {
  const size_t n = plan.steps.size();
  if (floats.empty() || floats[0] != static_cast<double>(n)) return true;
  size_t i = 0;
  bool reads = false;
  const bool read = core::dataframe::read_flat(floats, [&](std::span<const double> carry, std::span<const double> tail) {
    reads = reads || node_reads_before(plan, i, frame, origin + row, limit, carry.empty(), tail.empty());
    ++i;
  });
  return !read || reads;
}

// The marks and trail of `from` in rows [lo, hi] of `frame` that a cut of
// the frame at row lo leaves standing, moved to the cut's rows.
void keep_marks(History& to, const History& from, const Plan& plan, const DataFrame& frame, size_t lo, size_t hi,
                uint64_t origin) {
  auto m = std::lower_bound(from.marks.begin(), from.marks.end(), static_cast<uint64_t>(lo),
                            [](const Mark& x, uint64_t r) { return x.row < r; });
  for (; m != from.marks.end() && m->row <= hi; ++m)
    if (!reads_before(*m->state, plan, frame, m->row, origin, m->row - lo)) to.marks.push_back({m->row - lo, m->state});
  const History::Trail& t = from.trail;
  if (t.empty() || plan.steps.size() != 1) return;
  // The first at or after lo: past the last before it, if any.
  const size_t before = lo > 0 ? t.last_at(lo - 1) : t.size();
  const size_t first = before < t.size() ? before + 1 : 0;
  size_t end = first;
  while (end < t.size() && t.row(end) <= hi) ++end;
  if (first == end) return;
  // Grown once: a cut's first read of its parent's trail otherwise grows
  // each block a few times, in memory the parent's read has left cold.
  const auto starts = t.starts();
  to.trail.reserve(end - first, (end < t.size() ? starts[end] : t.floats().size()) - starts[first]);
  for (size_t k = first; k < end; ++k)
    if (!node_reads_before(plan, 0, frame, origin + t.row(k), t.row(k) - lo, t.carry(k).empty(), true))
      to.trail.push(t.row(k) - lo, t.carry(k));
}

// How a cut is taken: a slice of the frame (a read of it), or the frame's
// own front dropped (a windowed frame's trim), whose recent states and
// recording go along and whose state becomes the next trim's mark.
enum class Cut : uint8_t { Slice, Trim };

// What a cut [b, e) of `frame` keeps of its record `rec`, the one rule for a
// slice and a trim: `got` is the record the core slice carried (its rows
// and values, its state where that stands inside the cut), and gets the
// rest of its history here: the state before its first row (found through
// rec's history; the one before row 0 where b is 0), the marks inside the
// cut, and, where it holds no state of its own and none stands inside the
// cut, that state as its state. A slice whose history before its first row
// is not on hand starts afresh, so no column mixes two histories; a trim
// keeps its record as it stands. `own`: rec's history where the trimmed
// frame alone holds it, its recent states then moved rather than copied.
void keep_history(const DataFrame& frame, const ComputedMeta& rec, const Plan& plan, size_t b, size_t e,
                  ComputedMeta& got, Cut cut, History* own = nullptr) {
  const bool stands = rec.state.has_value();
  const size_t at = stands ? state_row(rec) : 0;
  const History* was = rec.history.get();
  std::shared_ptr<const TreeState> base;
  std::vector<Mark> walked;
  if (b > 0) {
    // The state before the slice's first row, with the rows before it that
    // its nodes read again. The marks the walk there found stand before the
    // cut: the slice has no use for them; a slice keeps them in the frame's
    // record for its next cut (a trim drops those rows).
    Found found = state_before(frame, rec, &plan, b, true);
    if (found.state) base = std::make_shared<const TreeState>(std::move(*found.state));
    if (cut == Cut::Slice) walked = std::move(found.marks);
  } else if (rec.origin > 0 && was) {
    base = was->base;
  }
  if (!base && (b > 0 || rec.origin > 0) && cut == Cut::Slice) {
    // Gone with the parent: a slice whose rows need that state starts afresh.
    if (b > 0) {
      got.reset();
      return;
    }
    if (!got.state) {
      got.rows = 0;
      got.history.reset();
      return;
    }
  }
  auto kept = std::make_shared<History>();
  if (was) keep_marks(*kept, *was, plan, frame, b, e, rec.origin);
  // A state before the front (its held rows in the slice), or a slice of no
  // computed row, goes on from the state before the slice's first row.
  if (base && !got.state && ((stands && at < b) || got.rows == 0)) {
    got.state = *base;
    got.state->held = got.rows;
  }
  kept->base = std::move(base);
  if (cut == Cut::Trim) {
    got.recording = rec.recording;
    if (was) {
      // Their storage moves over where the trimmed frame alone held it.
      if (own == was) kept->recent = std::move(own->recent);
      else kept->recent = was->recent;
      kept->recent.keep_if(
          [&](uint64_t row, std::span<const double> floats) {
            return row >= b && !reads_before(floats, plan, frame, static_cast<size_t>(row), rec.origin, row - b);
          },
          b);
    }
  }
  if (kept->base || !kept->marks.empty() || !kept->trail.empty() || !kept->recent.empty())
    got.history = std::move(kept);
  else got.history.reset();
  keep_found(rec, std::move(walked));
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
    // The frame is being cut: its record keeps its recent states from now
    // on, so the next cut near its end finds its state without a walk.
    rec.recording = true;
    keep_history(frame, rec, *plan, b, e, *got, Cut::Slice);
    // A state kept from the parent whose rows before it the slice does not
    // hold takes them along.
    const size_t at = rec.state ? state_row(rec) : 0;
    if (got->state && rec.state && at >= b && at <= e &&
        reads_before(*got->state, *plan, frame, at, rec.origin, at - b))
      keep_rows_in(*got->state, *plan, frame, at, rec.origin);
  }
  return out;
}

void drop_front(DataFrame& frame, size_t rows) {
  const size_t h = frame.height(), d = std::min(rows, h);
  if (d == 0) return;
  // The records standing past the new first row, each to keep its history.
  std::vector<std::string> keys;
  for (const auto& [key, rec] : frame.computed())
    if (rec.state && rec.rows > 0 && state_row(rec) >= d) keys.push_back(key);
  // The rows before a state that its nodes read from the frame and the frame
  // will no longer hold go into it.
  for (const std::string& key : keys) {
    const ComputedMeta* rec = frame.computed_record(key);
    const auto found = recent_plan(rec->directive);
    const size_t at = state_row(*rec);
    if (found && reads_before(*rec->state, ***found, frame, at, rec->origin, at - d))
      keep_rows_in(*frame.edit_record(key)->state, ***found, frame, at, rec->origin);
  }
  DataFrame out = frame.slice(d, h);
  for (const std::string& key : keys) {
    const ComputedMeta* rec = frame.computed_record(key);
    ComputedMeta* got = out.edit_record(key);
    const auto found = recent_plan(rec->directive);
    if (!got || !found) continue;
    const std::shared_ptr<const Plan> plan = **found;  // held across state_before's look-ups
    History* own = rec->history.use_count() == 1 ? frame.edit_record(key)->history.get() : nullptr;
    keep_history(frame, *rec, *plan, d, h, *got, Cut::Trim, own);
    // The state it stands at now is a mark: the next trim's state before
    // its first row.
    if (!got->state) continue;
    History& kept = own_history(*got);
    const uint64_t row = state_row(*rec) - d;
    std::erase_if(kept.marks, [&](const Mark& m) { return m.row >= row; });
    kept.trail.keep_before(row);
    auto mark = std::make_shared<TreeState>(*got->state);
    mark->held = 0;
    kept.marks.push_back({row, std::move(mark)});
  }
  frame = std::move(out);
}

}  // namespace tarvo::directive::exec_resume
