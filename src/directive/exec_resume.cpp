// The evaluator: one pass over a plan, each command's node built by one
// builder (Evaluator::command) for a first read, a refresh and its live
// case, df.exec, and the lines of a command's sweep; and the refresh of a
// record (Refresher::refresh), which inlines it.
#include "directive/exec_resume.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "compute/indicators/families.hpp"
#include "compute/indicators/table.hpp"
#include "compute/kernels/series.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"
#include "directive/exec_plan.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace tarvo::directive::exec_resume {

using exec::Value;
using indicators::Call;
using indicators::ResumeState;
using indicators::Series;
using core::dataframe::History;
using core::dataframe::keep_found;
using core::dataframe::own_history;

// The lines a first read's command sweep gives besides its own (see
// Evaluator::family_sweep), which materialize hands out as siblings, each
// read from its rows and state by its own first read.
struct Family {
  bool swept = false;
  const Indicator* own = nullptr;
  std::vector<std::string> tokens;  // the written arguments of the line read
  std::vector<indicators::LineRun> lines;
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class... A>
std::unexpected<TarvoError> invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

// Rows [from, end) of a numeric column as floats (a missing cell is NaN).
std::vector<double> rows_as_f64(const Column& c, size_t from, size_t end = SIZE_MAX) {
  const size_t len = std::min(c.len(), end), a = std::min(from, len);
  std::vector<double> out(len - a);
  for (size_t i = a; i < len; ++i) out[i - a] = c.is_valid(i) ? c.get_f64(i) : kNaN;
  return out;
}

// Row i of a value as a float, as the comparisons read it.
double float_at(const Value& v, size_t i) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  const Column& c = std::get<Column>(v);
  if (const auto* f = std::get_if<Column::F64>(&c.data)) return f->values[i];
  return c.is_valid(i) ? c.get_f64(i) : kNaN;
}

// A value with one row put before its first (a number stays a number).
Value with_row_before(double before, Value v) {
  if (std::holds_alternative<double>(v)) return v;
  const Column& c = std::get<Column>(v);
  std::vector<double> out(c.len() + 1);
  out[0] = before;
  for (size_t i = 0; i < c.len(); ++i) out[i + 1] = float_at(v, i);
  return Column::f64(std::move(out));
}

// The floats of a line from row `skip` on.
Column line_rows(indicators::Line line, size_t skip) {
  if (auto* f = std::get_if<std::vector<double>>(&line)) {
    f->erase(f->begin(), f->begin() + static_cast<std::ptrdiff_t>(std::min(skip, f->size())));
    return Column::f64(std::move(*f));
  }
  auto& b = std::get<std::vector<uint8_t>>(line);
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(skip, b.size())));
  return Column::bool_(std::move(b));
}

// A window line's batch over `all`, whose first row is row `first` of the
// whole series. `p` is where the inputs' present rows begin, as a row of the
// whole series (-1 while none has been): rows handed from there on continue
// the series, so a missing value at their front is an interior one.
indicators::Line window_batch(const Call& all, double p, uint64_t first) {
  if (p >= 0.0 && p <= static_cast<double>(first)) {
    const indicators::ContinuedSeries continued;
    return all.entry.batch(all);
  }
  return all.entry.batch(all);
}

// `p` once the first `rows` rows of `cut` (row `first` of the whole series
// on) are seen: the first row at which every input is present, while none
// had been.
double present_start(double p, std::span<const Series> cut, size_t rows, uint64_t first) {
  if (p >= 0.0 || rows == 0) return p;
  std::array<Series, kMaxInputs> head{};
  for (size_t k = 0; k < cut.size() && k < kMaxInputs; ++k) head[k] = cut[k].first(rows);
  const size_t q = cut.empty() ? 0 : indicators::present_row({head.data(), std::min(cut.size(), kMaxInputs)});
  return q < rows ? static_cast<double>(first + q) : p;
}

// A numeric frame column as floats over the rows [from, end): its own rows
// where it is float64, else converted into `held`.
Series column_rows(const Column& c, size_t from, size_t end, std::optional<Column>& held) {
  if (const auto* f = std::get_if<Column::F64>(&c.data)) return f->values.view().first(end).subspan(from);
  held = Column::f64(rows_as_f64(c, from, end));
  return std::get<Column::F64>(held->data).values.view();
}

// The frame's default columns that some line of `command` reads, as floats
// over every row (converted into `held` where not float64); a column that is
// absent or not numeric is left out.
indicators::DefaultColumns default_columns(const DataFrame& frame, std::string_view command,
                                           std::array<std::optional<Column>, 5>& held) {
  std::array<bool, 5> read{};
  for (const Indicator& e : indicators::indicator_table())
    if (e.command == command)
      for (const Input k : e.inputs)
        if (k <= Input::Volume) read[static_cast<size_t>(k)] = true;
  indicators::DefaultColumns cols;
  for (size_t k = 0; k < 5; ++k) {
    const Column* c = read[k] ? input_column(frame, static_cast<Input>(k)) : nullptr;
    if (c && numeric(c->dtype())) cols.by_input[k] = column_rows(*c, 0, c->len(), held[k]);
  }
  return cols;
}

// The text that reads line `e` with the arguments of the line read: by
// parameter name, its written token, else the default.
std::string sibling_text(const Indicator& e, const Indicator& own, std::span<const std::string> tokens) {
  std::string text(e.command);
  if (!e.line.empty()) {
    text += '.';
    text += e.line;
  }
  std::vector<std::string> items(e.params.size());
  for (size_t k = 0; k < e.params.size(); ++k)
    for (size_t j = 0; j < own.params.size() && j < tokens.size(); ++j)
      if (own.params[j].name == e.params[k].name) items[k] = tokens[j];
  return text + stringify::join_with(':', items);
}

// The one command step of a plan that reads line `e` alone, its arguments
// and inputs readable; else null.
const Step* line_step(const Plan* plan, const Indicator& e) {
  const Step* t = plan && plan->steps.size() == 1 ? &plan->steps[0] : nullptr;
  return t && t->cmd && t->entry == &e && t->refused.empty() && !t->arg_error ? t : nullptr;
}

// The other lines of `own`'s command, read with the same arguments, that
// are cached columns standing over every row of the frame. `described`: each
// of them is a float column whose record holds its state as its first read
// took it, continued over every row since (nothing cut from the front, no
// forming row held), so a sweep may take its values and state for its own.
struct CurrentSiblings {
  std::vector<std::vector<Arg>> args;
  std::vector<indicators::CurrentLine> lines;
  bool described = true;
  bool any() const { return !lines.empty() || !described; }
};
CurrentSiblings current_siblings(const DataFrame& frame, const Indicator& own, std::span<const std::string> tokens,
                                 std::string_view canonical) {
  CurrentSiblings out;
  if (frame.computed().empty()) return out;
  for (const Indicator& e : indicators::indicator_table()) {
    if (e.command != own.command || &e == &own) continue;
    auto tree = parse(sibling_text(e, own, tokens));
    if (!tree) continue;
    const std::string name = stringify::stringify(**tree);
    if (name == canonical || !frame.column_pos(name)) continue;
    const ComputedMeta* rec = frame.computed().find(name);
    if (!rec || rec->rows < frame.height()) continue;
    const Column* col = column_of(frame, name);
    const auto* values = col ? std::get_if<Column::F64>(&col->data) : nullptr;
    const auto plan = plan_of(name);
    const Step* t = line_step(plan ? *plan : nullptr, e);
    if (!values || !t || rec->rows != frame.height() || rec->origin != 0 || !rec->state || rec->state->held != 0 ||
        rec->state->nodes.size() != 1) {
      out.described = false;
      continue;
    }
    indicators::CurrentLine line{&e, {}, values->values.view(), std::nullopt};
    const std::vector<double>& carry = rec->state->nodes[0].carry;
    if (t->mode == Mode::State && !carry.empty()) line.state = carry;
    if (const auto& h = rec->history; t->mode == Mode::State && h && !h->trail.empty())
      line.along = {h->trail.rows(), h->trail.starts(), h->trail.floats()};
    out.args.push_back(t->args);
    out.lines.push_back(std::move(line));
  }
  for (size_t k = 0; k < out.lines.size(); ++k) out.lines[k].args = out.args[k];
  return out;
}

// The evaluator's spare state: the buffers of a record's previous state, reused
// for the next one.
TreeState& spare() {
  thread_local TreeState s;
  return s;
}

// One evaluation of a plan over the rows [from, end), the state standing
// after row `upto` - 1 once done. A step that cannot go on from the state it
// was given (none kept, or its kernel declines) stops it: it is then done
// again from row 0. Without states it takes every row from row 0.
class Evaluator {
 public:
  // `out` takes a refreshed line's rows as its kernel gave them (needed by
  // the refresh switch). `own`: the record's state that `prev` is, which
  // the live case moves on in place.
  Evaluator(const DataFrame& frame, const Plan& plan, const TreeState* prev, size_t from, uint64_t abs_from,
            size_t upto, size_t end, TreeState& next, const Switches& switches, Evaluation* out = nullptr,
            TreeState* own = nullptr)
      : frame_(frame), plan_(plan), prev_(prev), from_(from), end_(end), n_(end - from), abs_from_(abs_from),
        upto_(upto), next_(next), sw_(switches), out_(out), own_(own) {}
  // The rows held may share a frame column's buffer: let go of them.
  ~Evaluator() {
    if (vals_) release();
  }
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // False when a step could not go on; else root() holds the rows. Inlined
  // into each evaluation: a refresh's live case costs no call beyond it.
  [[gnu::always_inline]] Result<bool> evaluate() {
    const size_t count = plan_.steps.size();
    for (size_t i = 0; i < count; ++i) {
      const Step& s = plan_.steps[i];
      // The live case of a command (see direct) ahead of the step's course:
      // its node, the plan's only one, goes on in the record's own state,
      // and `next` is left untouched.
      if (s.alone && own_ && direct(s, prev_node(i))) {
        const auto live = command<true>(i);
        if (live && *live) {
          in_place_ = true;
          return true;
        }
      }
      if (next_.nodes.size() != count) next_.nodes.resize(count);
      NodeState& out = next_.nodes[i];
      out.carry.clear();
      out.tail.clear();
      if (!TRY(step(i))) return false;
    }
    next_.held = end_ - upto_;
    return true;
  }

  // Step i's course: its input rules checked, then its rows. Out of
  // evaluate()'s line, which the live case takes alone.
  [[gnu::noinline]] Result<bool> step(size_t i) {
    const Step& s = plan_.steps[i];
    for (const auto& [c, k] : s.checks) TRY(check_input(plan_.steps[c], k));
    switch (s.kind) {
      case Step::Kind::Number: vals()[i] = s.node->as<Node::Number>()->value; break;
      case Step::Kind::Unary: {
        Value v = std::move(vals()[s.a]);
        TRY(exec::check_operand(v));
        vals()[i] = exec::unary_value(s.node->as<Node::Unary>()->op, std::move(v), n_);
        break;
      }
      case Step::Kind::Binary:
        if (!TRY(binary(i))) return false;
        break;
      case Step::Kind::Name:
        if (const Column* c = name_column(plan_, i, frame_, sw_.as_stands)) {
          vals()[i] = from_ == 0 && end_ == c->len() ? *c : c->slice(from_, end_);
          break;
        }
        if (!s.cmd) return name_error(s.node->as<Node::Name>()->text);
        [[fallthrough]];
      case Step::Kind::Command:
        if (!TRY(command<false>(i))) return false;
        break;
    }
    if (s.feeds) vals()[i] = TRY(exec::input_floats(std::move(vals()[i]), *s.feeds, n_));
    return true;
  }

  // The root's rows, once evaluated (unless handed out).
  Column root() { return exec::value_column(std::move(vals().back()), n_); }
  // Whether the root's rows went out as its kernel gave them
  // (Evaluation::values).
  bool handed_out() const { return handed_; }
  // Whether the state went on in place (`own`), leaving `next` unused.
  bool in_place() const { return in_place_; }

 private:
  const DataFrame& frame_;
  const Plan& plan_;
  const TreeState* prev_;
  size_t from_, end_, n_;
  uint64_t abs_from_;
  size_t upto_;
  TreeState& next_;
  const Switches& sw_;
  Evaluation* out_;
  TreeState* own_;
  bool handed_ = false;
  bool in_place_ = false;
  [[gnu::noinline]] void release() { vals_->clear(); }

  // Each step's rows, the buffer reused from pass to pass: taken when a
  // step first gives rows (a refresh whose command hands them out takes none).
  std::vector<Value>* vals_ = nullptr;
  std::vector<Value>& vals() {
    if (!vals_) {
      vals_ = &values();
      vals_->assign(plan_.steps.size(), Value(0.0));
    }
    return *vals_;
  }

  static std::vector<Value>& values() {
    thread_local std::vector<Value> v;
    return v;
  }

  const NodeState* prev_node(size_t i) const { return prev_ ? &prev_->nodes[i] : nullptr; }

  // The rule of input k of command `s` that is not written: refused, or its
  // default column numeric. Errors as the frame words a column it cannot
  // give as floats.
  Result<const Column*> check_input(const Step& s, size_t k) const {
    if (k == s.refused_at) return invalid("{}", s.refused);
    const Input kind = s.entry->inputs[k];
    const Column* c = input_column(frame_, kind);
    if (!c || !numeric(c->dtype())) return std::unexpected(exec::col_f64(frame_, indicators::default_column(kind)).error());
    return c;
  }

  std::unexpected<TarvoError> name_error(const std::string& text) const {
    if (text.empty()) return invalid("empty column / command name");
    auto bound = bind_command(text, std::nullopt, {}, {});
    if (!bound) return std::unexpected(std::move(bound).error());
    return invalid("unknown command '{}'", text);
  }

  Result<bool> binary(size_t i) {
    const Step& s = plan_.steps[i];
    const BinOp op = s.node->as<Node::Binary>()->op;
    Value l = std::move(vals()[s.a]), r = std::move(vals()[s.b]);
    TRY(exec::check_operand(l));
    TRY(exec::check_operand(r));
    if (!is_cross(op)) {
      vals()[i] = exec::binary_value(op, std::move(l), std::move(r), n_);
      return true;
    }
    // A cross reads the operands on the row before: kept from the last pass.
    const NodeState* before = prev_node(i);
    NodeState& out = next_.nodes[i];
    if (!sw_.states) {
    } else if (upto_ > from_) {
      out.tail = {float_at(l, upto_ - 1 - from_), float_at(r, upto_ - 1 - from_)};
    } else if (before) {
      out.tail = before->tail;
    }
    if (abs_from_ == 0) {
      vals()[i] = exec::binary_value(op, std::move(l), std::move(r), n_);
      return true;
    }
    if (!before || before->tail.size() != 2) return false;
    Value both = exec::binary_value(op, with_row_before(before->tail[0], std::move(l)),
                                    with_row_before(before->tail[1], std::move(r)), n_ + 1);
    vals()[i] = exec::value_column(std::move(both), n_ + 1).slice(1, n_ + 1);
    return true;
  }

  // Where a command's resumed rows go: the evaluation's (handed out) in the
  // live case, else `own`.
  template <bool Live, class Own>
  std::vector<double>& rows_buffer(Own& own) {
    if constexpr (Live) return out_->values;
    else return own;
  }
  // Each input from row `skip` on, and its first `upto` rows from there,
  // in buffers reused from call to call.
  [[gnu::noinline]] static std::pair<const Series*, const Series*> shifted(std::span<const Series> in, size_t skip,
                                                                            size_t upto) {
    thread_local std::array<Series, kMaxInputs> full, cut;
    for (size_t k = 0; k < in.size() && k < kMaxInputs; ++k) {
      full[k] = in[k].subspan(skip);
      cut[k] = full[k].first(upto);
    }
    return {full.data(), cut.data()};
  }
  // The rows of the forming row on (the rows of `all` from `at`), resumed
  // from `state`, appended to `values`.
  [[gnu::noinline]] static bool forming_rows(const Call& all, size_t at, const ResumeState& state, size_t origin,
                                             std::vector<double>& values) {
    auto r = all.entry.resume_from(all, {at, state, origin});
    if (r) values.insert(values.end(), r->first.begin(), r->first.end());
    return r.has_value();
  }
  // Input k's kept rows, then its new ones, in a buffer reused from call to
  // call.
  [[gnu::noinline]] static Series joined(size_t k, std::span<const double> kept, Series fresh) {
    thread_local std::array<std::vector<double>, kMaxInputs> j;
    std::vector<double>& rows = j[k];
    rows.reserve(kept.size() + fresh.size());
    rows.assign(kept.begin(), kept.end());
    rows.insert(rows.end(), fresh.begin(), fresh.end());
    return rows;
  }

  // A stateful line from row 0 by its command's sweep with no sibling in
  // view (indicators::first_read_sweeps): the values over `part` (kept from
  // row `off` on), the state after them, and the held row (in `all` past
  // `part`) resumed from it. False where the line has no sweep or the sweep
  // cannot serve it.
  // With late marks (see late_marks) the sweep goes over the rows before the
  // first, its line made with room for the rest, which are resumed from its
  // state through the others.
  // With `along`, the sweep hands out its states along the rows, kept as
  // the record's trail.
  bool one_pass(size_t i, const Call& part, const Call& all, size_t off, NodeState& out,
                std::optional<Column>& rows, std::span<const size_t> late, bool along = false) {
    const Indicator& e = *plan_.steps[i].entry;
    const size_t upto = part.inputs.empty() ? 0 : part.inputs[0].size();
    const size_t n = all.inputs.empty() ? 0 : all.inputs[0].size();
    const size_t m = late.empty() ? upto : late.front();
    std::vector<indicators::LineRun> lines;
    std::optional<kernels::StatesAlong> states;
    if (along) states.emplace(along_rows(upto));
    {
      const kernels::OutputSlack room(n - m);
      const kernels::AskStates ask(states ? &*states : nullptr);
      lines = indicators::first_read_sweeps(late.empty() ? part : first_rows(part, m), {});
    }
    auto own = std::find_if(lines.begin(), lines.end(), [&](const indicators::LineRun& l) { return l.entry == &e; });
    if (own == lines.end()) return false;
    auto* values = std::get_if<std::vector<double>>(&own->line);
    if (!values || values->size() != m) return false;
    std::optional<ResumeState> state = std::move(own->state);
    if (!late.empty() && !(state && through_marks(e, part, late, *state, values))) return false;
    if (n > upto) {
      if (!state) return false;
      auto held = e.resume_from(all, {upto, *state, 0});
      if (!held || held->first.size() != n - upto) return false;
      values->insert(values->end(), held->first.begin(), held->first.end());
    }
    rows = line_rows(std::move(*values), off);
    // A pair swept whole hands its line's states out in the line.
    const bool in_lines = states && indicators::states_out(part) == indicators::StatesOut::InLines;
    if (states && state && (!in_lines || own->along)) {
      auto trail = in_lines ? trail_before(*own->along, upto) : trail_before(std::move(*states), upto);
      if (plan_.steps.size() == 1) kept_history().trail = std::move(trail);
      else kept_history().lines.emplace_back(static_cast<uint32_t>(i), std::move(trail));
    }
    if (state) out.carry = std::move(*state);
    return true;
  }

  // A first read of a long line of one command over the frame's columns
  // takes its final state through states 256, 1024, 4096, ... rows before
  // the state's row (up to a 128th of the rows), each resumed from the one
  // before (the same floats: a resume ends where the whole form does), and
  // keeps them as marks, so a cut near the frame's end (df.tail(k)) goes
  // over at most the rows since the nearest. Marks along the whole frame
  // would slow the first read twofold and more (a resumed piece walks its
  // rows slower than the batch kernel): a cut far from the end walks there
  // once, and its cut leaves the marks it walked through. Their rows,
  // ascending (none for a short line, nor for one whose state a cut forms
  // from its last rows: resuming to them would cost the read more than they
  // save a cut).
  static constexpr size_t kLateMark = 256;
  // A first read of a long line of one command over the frame's columns
  // whose sweep hands out its states along its rows keeps one every
  // kStatesEvery rows or so instead, all along the frame: a cut anywhere
  // then walks at most that many rows, about what a fresh read of a few
  // hundred rows costs. They cost the read a state's floats each (no walk),
  // and the frame a few floats per 256 rows; twice that spacing left a cut
  // that starts between them walking about half what a fresh read of 2,000
  // rows costs.
  static constexpr size_t kStatesEvery = 256;
  // Past 1,024 of them (frames beyond 262,144 rows) they stand further apart:
  // a state formed after the pass reads its rows again from memory the
  // pass has left, which on a frame of 10^6 rows cost some reads a sixth.
  static constexpr size_t kStatesMost = 1024;
  // Shorter lines keep none: their cuts walk little, and the states' setup
  // would cost their read a tenth.
  static constexpr size_t kStatesFrom = 2048;
  // The schedule of a first read over `upto` rows: a state every
  // kStatesEvery rows or so, and one near the end, where most cuts are
  // taken.
  static kernels::StatesAlong along_rows(size_t upto) {
    return kernels::StatesAlong(std::max(kStatesEvery, upto / kStatesMost), std::vector<size_t>{upto - kLateMark}, upto);
  }
  // The history a first read hands its record, made when it keeps a state.
  core::dataframe::History& kept_history() {
    if (!out_->kept) out_->kept = std::make_shared<core::dataframe::History>();
    return *out_->kept;
  }
  // Whether a cut may have each input of step i again without a walk: the
  // frame's float columns (by default or by name) alone, or with operands
  // among them (evaluated again from no state where they are read row by
  // row, else from their own states formed); inputs_formed below.
  enum class InputsFormed { No, Columns, Operands };
  // The same of each such line of a directive of several steps, whose cut
  // forms the directive's state from them, its operands frame columns, names
  // of them or other steps, which the cut evaluates again over the rows it
  // resumes (see inputs_formed). A line whose state a cut forms from its last
  // rows keeps them only over such operands: its cut would evaluate them over
  // every row before it.
  bool states_along(const Step& s, const Call& part, InputsFormed formed, size_t upto_rows, size_t rows) const {
    if (!sw_.family || !out_ || s.mode != Mode::State || rows != upto_rows || upto_rows < kStatesFrom) return false;
    if (formed == InputsFormed::No || (recent_state(s) && formed != InputsFormed::Operands)) return false;
    return indicators::hands_out_states(part);
  }
  // A line whose state a cut forms from its last rows (a window's sums)
  // over operands, whose run hands out no states along the rows: its states
  // formed after the pass, each the final state over the rows before it,
  // from its last windows. Formed one by one, they stand
  // kernels::kFormedApart rows apart, which costs the read a per cent or two,
  // and further for a wide state (the variable-period average's, a part per
  // period), whose forming costs about its floats' steps.
  static constexpr size_t kFormedFloats = 64;
  bool forms_states_along(const Step& s, const Call& part, InputsFormed formed, size_t upto_rows, size_t rows) const {
    return sw_.family && out_ && s.mode == Mode::State && recent_state(s) && formed == InputsFormed::Operands &&
           rows == upto_rows && upto_rows >= kStatesFrom && s.entry->recent_state(part);
  }
  void keep_formed_states(size_t i, const Call& part, size_t upto, size_t floats) {
    const Step& s = plan_.steps[i];
    const size_t p = indicators::present_row(part.inputs);
    if (p >= upto || floats == 0) return;
    kernels::StatesAlong states(kernels::kFormedApart, std::vector<size_t>{upto - kLateMark}, upto);
    states.spread((floats + kFormedFloats - 1) / kFormedFloats);
    // Each over the present rows, as the line's final state takes it: no
    // search for them again, and its slot, 0 there, becomes p once moved.
    std::array<Series, kMaxInputs> tail{};
    for (size_t k = 0; k < part.inputs.size() && k < kMaxInputs; ++k) tail[k] = part.inputs[k].subspan(p);
    const Call present{part.entry, {tail.data(), std::min(part.inputs.size(), kMaxInputs)}, part.args};
    states.counted_from(p);
    kernels::offer_along(&states, 1, upto - p, [&](size_t r, ResumeState& spare) {
      auto st = s.entry->final_state(first_rows(present, r));
      if (!st || st->empty() || st->back() != 0.0) return false;
      st->pop_back();
      spare = std::move(*st);
      return true;
    });
    states.moved(p, static_cast<double>(p));
    kept_history().lines.emplace_back(static_cast<uint32_t>(i), trail_before(std::move(states), upto));
  }
  InputsFormed inputs_formed(size_t i) const {
    const Step& s = plan_.steps[i];
    InputsFormed out = InputsFormed::Columns;
    for (size_t k = 0; k < s.entry->inputs.size(); ++k) {
      const Column* c = s.inputs[k] == kNone ? frame_input(s, k, frame_) : name_column(plan_, s.inputs[k], frame_, false);
      if (!c && s.inputs[k] != kNone) {
        out = InputsFormed::Operands;
        continue;
      }
      if (!c || !std::holds_alternative<Column::F64>(c->data)) return InputsFormed::No;
    }
    return out;
  }
  // None for a line whose state a cut forms from its last rows, unless over
  // these rows it does not (a walk whose search from the first row ends
  // far): a cut near the end then goes on from a mark, not from row 0.
  std::vector<size_t> late_marks(const Step& s, const Call& part, bool backed, size_t upto_rows, size_t rows) const {
    std::vector<size_t> out;
    if (!sw_.family || !out_ || plan_.steps.size() != 1 || s.mode != Mode::State || !backed || rows != upto_rows ||
        (recent_state(s) && s.entry->recent_state(part)))
      return out;
    for (size_t d = kLateMark; d <= upto_rows / 128 && s.margin < upto_rows - d; d *= 4) {
      const size_t m = upto_rows - d;
      out.push_back(s.parity ? m & ~size_t{1} : m);
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
  static Call first_rows(const Call& c, size_t m) {
    thread_local std::array<Series, kMaxInputs> head{};
    for (size_t k = 0; k < c.inputs.size() && k < kMaxInputs; ++k) head[k] = c.inputs[k].first(m);
    return Call{c.entry, {head.data(), std::min(c.inputs.size(), kMaxInputs)}, c.args};
  }
  // `state`, standing at the first of `marks`, resumed over `part` through
  // the others to its end, each kept as a mark; the rows resumed appended to
  // `values` when given.
  bool through_marks(const Indicator& e, const Call& part, std::span<const size_t> marks, ResumeState& state,
                     std::vector<double>* values = nullptr) {
    const size_t upto = part.inputs.empty() ? 0 : part.inputs[0].size();
    std::vector<core::dataframe::Mark> kept;
    for (size_t j = 0; j < marks.size(); ++j) {
      const size_t to = j + 1 < marks.size() ? marks[j + 1] : upto;
      std::array<Series, kMaxInputs> span{};
      for (size_t k = 0; k < part.inputs.size() && k < kMaxInputs; ++k) span[k] = part.inputs[k].first(to);
      auto resumed = e.resume_from(Call{e, {span.data(), part.inputs.size()}, part.args}, {marks[j], state, 0});
      if (!resumed || resumed->first.size() != to - marks[j]) return false;
      if (values) values->insert(values->end(), resumed->first.begin(), resumed->first.end());
      kept.push_back({marks[j], std::make_shared<const TreeState>(std::move(state))});
      state = std::move(resumed->second);
    }
    kept_history().marks = std::move(kept);
    return true;
  }
  // A stateful line from row 0 with late marks and no sweep: its batch over
  // the rows before the first mark (made with room for the rest) and its
  // state there, resumed through the others to the end of `part` (the same
  // floats as its batch over every row), then the held row (in `all` past
  // `part`). False where the line is not one of floats or does not resume.
  bool in_pieces(const Indicator& e, const Call& part, const Call& all, size_t off, NodeState& out,
                 std::optional<Column>& rows, std::span<const size_t> late) {
    const size_t upto = part.inputs.empty() ? 0 : part.inputs[0].size();
    const size_t n = all.inputs.empty() ? 0 : all.inputs[0].size();
    const size_t m = late.front();
    indicators::Line line;
    {
      const kernels::OutputSlack room(n - m);
      line = e.batch(first_rows(part, m));
    }
    auto* values = std::get_if<std::vector<double>>(&line);
    if (!values || values->size() != m) return false;
    auto state = e.final_state(first_rows(part, m));
    if (!state || !through_marks(e, part, late, *state, values)) return false;
    if (n > upto) {
      auto held = e.resume_from(all, {upto, *state, 0});
      if (!held || held->first.size() != n - upto) return false;
      values->insert(values->end(), held->first.begin(), held->first.end());
    }
    rows = line_rows(std::move(line), off);
    out.carry = std::move(*state);
    return true;
  }

  // The live case: a refresh of a plan of one command going on from a
  // state that holds no row (its inputs' kept rows are the frame's).
  bool direct(const Step& s, const NodeState* before) const {
    // A refresh is switched on only where no row is held (upto_ is end_)
    // and has new rows; a state is given only past row 0.
    return s.alone && sw_.refresh && before && prev_->held == 0 && before->tail.empty();
  }

  // A first read of a line of a multi-line command over the frame's own
  // columns, from row 0 over every row, while another line of it stands
  // current (or the command keeps a pair): the line from its command's
  // sweep (the rule in indicators::first_read_sweeps), the sweep's other
  // lines left in the family for materialize to hand out as siblings. None
  // where no sweep serves it: the line is computed alone.
  std::optional<indicators::LineRun> family_sweep(const Step& s) {
    const size_t h = end_;
    if (!sw_.family || plan_.steps.size() != 1 || abs_from_ != 0 || upto_ != h || h == 0 || h != frame_.height() ||
        !sw_.states || !s.refused.empty() || s.arg_error || !indicators::computes_siblings(s.entry->command))
      return std::nullopt;
    const Indicator& own = *s.entry;
    std::vector<std::string> tokens;
    for (size_t k = 0; k < own.params.size() && k < s.cmd->args.size(); ++k) tokens.push_back(to_token(s.cmd->args[k]));

    std::array<std::optional<Column>, 5> held;
    const indicators::DefaultColumns cols = default_columns(frame_, own.command, held);
    std::array<Series, kMaxInputs> in{};
    for (size_t k = 0; k < own.inputs.size(); ++k) {
      if (own.inputs[k] > Input::Volume || !cols.has(own.inputs[k])) return std::nullopt;
      in[k] = cols.of(own.inputs[k]);
    }
    // With no sibling current the rule takes the line alone, as the pass
    // does without it, except for a pair of one engine.
    const CurrentSiblings current = current_siblings(frame_, own, tokens, plan_.text);
    if (!current.any() && !indicators::keeps_pair(own.command)) return std::nullopt;
    const Call call{own, {in.data(), own.inputs.size()}, s.args};
    // A long read's sweep over the frame's own columns is asked for its
    // lines' states along the rows (LineRun::along), on the schedule a
    // single line's run keeps: each line's first read keeps them.
    std::optional<kernels::StatesAlong> states;
    const bool own_columns = std::ranges::all_of(held, [](const auto& h) { return !h; });
    if (out_ && s.mode == Mode::State && !recent_state(s) && own_columns && h >= kStatesFrom &&
        indicators::sweep_hands_out_states(call, current.lines))
      states.emplace(along_rows(h));
    std::vector<indicators::LineRun> lines;
    {
      const kernels::AskStates ask(states ? &*states : nullptr);
      lines = indicators::first_read_sweeps(call, {&cols, current.lines, current.described});
    }
    const auto mine = std::find_if(lines.begin(), lines.end(), [&](const indicators::LineRun& r) {
      return r.entry == &own && r.args == s.args;
    });
    if (mine == lines.end() || std::visit([](const auto& v) { return v.size(); }, mine->line) != h) return std::nullopt;
    Family& family = *sw_.family;
    family.swept = true;
    family.own = &own;
    family.tokens = std::move(tokens);
    for (auto it = lines.begin(); it != lines.end(); ++it)
      if (it != mine && it->entry) family.lines.push_back(std::move(*it));
    return std::move(*mine);
  }

  // The states a run handed out along a line's rows, those standing before
  // its state's row, as a trail.
  static core::dataframe::History::Trail trail_before(kernels::StatesAlong along, size_t upto) {
    auto kept = std::move(along).take_before(upto);
    return core::dataframe::History::Trail::of(std::move(kept.rows), std::move(kept.starts), std::move(kept.floats));
  }
  // Those a sweep handed out, as the record's trail (a sibling's share
  // them: each takes its own copy).
  void keep_swept_states(const kernels::StatesAlong& along, size_t upto) {
    kept_history().trail = trail_before(along, upto);
  }

  // The line of its command's sweep that a first read takes, or none: the
  // line given (a sibling's first read), else the family sweep's.
  std::optional<indicators::LineRun> swept_line(const Step& s) {
    if (sw_.line && plan_.steps.size() == 1 && abs_from_ == 0) return std::move(*sw_.line);
    return family_sweep(s);
  }

  // Every input of a command as a float64 frame column over every row, by
  // the input rule of frame_input; their places in this frame layout as
  // the last refresh of the record found them (looked up by name once per
  // layout). False where one is not.
  [[gnu::always_inline]] bool hinted_columns(const Step& s, std::span<Series> spans) {
    const size_t k_in = spans.size();
    RefreshHint* hint = sw_.hint;
    const uint64_t layout = hint ? frame_.layout() : 0;
    const bool known = hint && hint->layout == layout && hint->plan.get() == &plan_;
    if (hint && !known) hint->layout = 0;  // until every input is found again
    const auto& columns = frame_.columns();
    for (size_t k = 0; k < k_in; ++k) {
      const Column* c = !known                              ? frame_input(s, k, frame_)
                        : hint->inputs[k] < columns.size() ? &columns[hint->inputs[k]]
                                                           : nullptr;
      const auto* f = c ? std::get_if<Column::F64>(&c->data) : nullptr;
      if (!f) return false;
      spans[k] = f->values.view();
      if (spans[k].size() != end_) return false;
      if (hint && !known) hint->inputs[k] = static_cast<uint32_t>(c - columns.data());
    }
    if (hint && !known && hint->plan.get() == &plan_) hint->layout = layout;
    return true;
  }

  // Step i's command over the rows [from, end): its node and rows. The one
  // builder of a command's node, in four parts: its inputs (a written
  // operand's rows, else its default frame column), the rows it kept from
  // the pass before (in its state, or the frame's own), its rows by its
  // kernel's mode (from a sweep, a batch, or its state resumed), and what its
  // node keeps for the next pass. False where it cannot go on from its
  // state.
  //
  // Live: the live case (see direct). Its inputs are frame columns found
  // through the refresh's hint, its node is the record's own, going on in
  // place (the new state written over the old), and its rows go out as its
  // kernel gives them (Evaluation::values); false where it cannot, and the
  // step then takes its course (from row 0 where a kernel took the state and
  // then failed).
  template <bool Live>
  [[gnu::always_inline]] Result<bool> command(size_t i) {
    const Step& s = plan_.steps[i];
    const Indicator& e = *s.entry;
    const size_t k_in = e.inputs.size();
    const NodeState* before = prev_node(i);
    NodeState& out = Live ? own_->nodes[i] : next_.nodes[i];
    // Each input's new rows (`fresh`, unless a frame column's), and a frame
    // column's whole rows; the operands and converted columns held (the
    // live case holds none).
    std::conditional_t<Live, std::monostate, std::array<std::optional<Column>, kMaxInputs>> held;
    std::conditional_t<Live, std::monostate, std::array<Series, kMaxInputs>> fresh;
    std::array<Series, kMaxInputs> column;
    bool backed = true;  // every input a float64 frame column
    if constexpr (Live) {
      if (!hinted_columns(s, {column.data(), k_in})) return false;
    } else {
      for (size_t k = 0; k < k_in; ++k) {
        if (s.inputs[k] != kNone) {
          // Read as the input's floats when its step was done.
          held[k] = std::get<Column>(std::move(vals()[s.inputs[k]]));
          fresh[k] = std::get<Column::F64>(held[k]->data).values.view();
          backed = false;
          continue;
        }
        const Column* c = TRY(check_input(s, k));
        fresh[k] = column_rows(*c, from_, end_, held[k]);
        if (held[k]) backed = false;
        else column[k] = std::get<Column::F64>(c->data).values.view().first(end_);
      }
      if (s.arg_error) return std::unexpected(*s.arg_error);
    }
    // The rows it kept: in its state, or the frame's own (a node over frame
    // columns) while the frame holds them.
    size_t kept = 0;
    if (before && !before->tail.empty()) {
      kept = k_in ? before->tail.size() / k_in : 0;
      if (kept * k_in != before->tail.size()) return false;
    } else if (before && backed) {
      kept = static_cast<size_t>(rows_kept(s, *before, abs_from_));
      if (kept > from_) return false;
    }
    if (kept > abs_from_) return false;
    // Every row the node has seen is kept: its batch over them is exact.
    const bool whole = kept == abs_from_;
    const bool carried = before && !before->carry.empty();
    if (!whole && s.mode == Mode::State && !carried) return false;
    // The live case only goes on from a state.
    if (Live && whole) return false;

    // Each input over the kept rows and the new ones (the live case's in
    // place of its columns, which it needs no more).
    std::conditional_t<Live, std::monostate, std::array<Series, kMaxInputs>> own_spans;
    std::array<Series, kMaxInputs>& spans = [&]() -> std::array<Series, kMaxInputs>& {
      if constexpr (Live) return column;
      else return own_spans;
    }();
    for (size_t k = 0; k < k_in; ++k) {
      if constexpr (!Live) {
        if (!column[k].data() || from_ < kept) {
          spans[k] = kept == 0 ? fresh[k] : joined(k, std::span<const double>(before->tail).subspan(k * kept, kept), fresh[k]);
          continue;
        }
      }
      // The rows before `from` never change while the record stands (a
      // write resets it): the kept rows are the frame's own (a live node's
      // always are).
      spans[k] = column[k].subspan(from_ - kept);
    }
    // What the node keeps: the rows before the state's row, the last
    // `margin` of them, or all while its kernel has no state.
    [[maybe_unused]] const size_t before_upto = kept + (upto_ - from_);

    // A Hilbert line starts from a row of even position.
    uint64_t first = abs_from_ - kept;
    size_t off = kept, skip = 0;
    if (s.parity && (first & 1) != 0) {
      if (off == 0) return false;
      skip = 1;
      --off;
      ++first;
    }
    // Its inputs from the even row on (`full`), and up to the state's row
    // (`cut`): the spans themselves where they are the same rows.
    const size_t upto_rows = off + (upto_ - from_);
    const Series* full = spans.data();
    const Series* cut = spans.data();
    if (skip != 0 || upto_ != end_) {
      const auto both = shifted({spans.data(), k_in}, skip, upto_rows);
      full = both.first;
      cut = both.second;
    }
    const Call all{e, {full, k_in}, s.args}, part{e, {cut, k_in}, s.args};
    const size_t origin = static_cast<size_t>(first);

    // Its rows: a column, or (the live case) the kernel's floats from
    // `live_skip` on, handed out (Evaluation::values).
    std::conditional_t<Live, std::monostate, std::optional<Column>> rows;
    size_t live_skip = 0;
    std::conditional_t<Live, std::monostate, std::optional<indicators::LineRun>> swept;
    if constexpr (!Live)
      if (whole) swept = swept_line(s);
    switch (s.mode) {
      case Mode::Window: {
        const double p = before && !before->carry.empty() ? before->carry[0] : -1.0;
        if constexpr (Live) {
          indicators::Line line = window_batch(all, p, first);
          // Checked before the state, which is the record's own, changes.
          auto* v = std::get_if<std::vector<double>>(&line);
          if (!v || v->size() != off + n_) return false;
          out_->values = std::move(*v);
          live_skip = off;
        } else {
          rows = line_rows(swept ? std::move(swept->line) : window_batch(all, p, first), off);
        }
        if (sw_.states) out.carry.assign(1, present_start(p, {cut, k_in}, upto_rows, first));
        break;
      }
      // A row-by-row line's state only says where its inputs' present rows
      // begin; a record from before it had one goes on with none.
      case Mode::Rows:
      case Mode::State: {
        if constexpr (!Live) {
          if (whole) {
            if (!sw_.states) {
              rows = line_rows(e.batch(all), off);
              break;
            }
            if (swept) {
              rows = line_rows(std::move(swept->line), off);
              if (upto_rows > 0 && swept->state) {
                out.carry = std::move(*swept->state);
                if (swept->along && out_ && off == 0 && backed && !recent_state(s))
                  keep_swept_states(*swept->along, upto_rows);
              }
              break;
            }
            // From row 0 a line with a sweep leaves its state in the same pass.
            const InputsFormed inputs =
                first != 0 || off != 0 ? InputsFormed::No : backed ? InputsFormed::Columns : inputs_formed(i);
            const bool along = states_along(s, part, inputs, upto_rows, off + n_);
            const bool formed = !along && forms_states_along(s, part, inputs, upto_rows, off + n_);
            const std::vector<size_t> late =
                first == 0 && !along ? late_marks(s, part, backed, upto_rows, off + n_) : std::vector<size_t>{};
            if (s.mode == Mode::State && first == 0 && upto_rows > 0 &&
                one_pass(i, part, all, off, out, rows, late, along)) {
              if (formed) keep_formed_states(i, part, upto_rows, out.carry.size());
              break;
            }
            if (!late.empty() && in_pieces(e, part, all, off, out, rows, late)) break;
            rows = line_rows(e.batch(all), off);
            if (upto_rows > 0)
              if (auto c = e.final_state(part)) out.carry = std::move(*c);
            if (formed) keep_formed_states(i, part, upto_rows, out.carry.size());
            break;
          }
        }
        // Up to the state's row the state moves on; past it (the forming
        // row) the rows are computed from there and that state dropped. The
        // live case's new state goes to the old one's storage, its rows
        // straight out.
        static const ResumeState kNoState;
        const ResumeState& carry = before ? before->carry : kNoState;
        std::conditional_t<Live, std::monostate, std::vector<double>> own_rows;
        std::vector<double>& values = rows_buffer<Live>(own_rows);
        if (upto_rows > off) {
          auto r = e.resume_from(part, {off, carry, origin, Live ? &out.carry : nullptr});
          if (!r || (Live && r->first.size() != n_)) return false;
          values = std::move(r->first);
          if (off + n_ > upto_rows && !forming_rows(all, upto_rows, r->second, origin, values)) return false;
          out.carry = std::move(r->second);
        } else {
          if (off + n_ > upto_rows && !forming_rows(all, upto_rows, carry, origin, values)) return false;
          out.carry = carry;
        }
        if constexpr (!Live) rows = Column::f64(std::move(values));
        break;
      }
    }
    if constexpr (!Live)
      if (rows->len() != n_)
        return fail(internal_error(fmt::format("command '{}' gave {} rows for {}", e.command, rows->len(), n_)));
    // A node over frame columns leaves its rows in the frame, which holds the
    // rows before the state's row until it drops rows from its front (the
    // live case's always are: it kept no more than the rows before `from`).
    if constexpr (!Live) {
      const size_t keep = static_cast<size_t>(rows_kept(s, out, before_upto));
      if (keep > 0 && sw_.states && !(backed && upto_ >= keep)) keep_tail(out, {spans.data(), k_in}, before_upto, keep);
    }
    if constexpr (Live) {
      out_->skip = live_skip;
      handed_ = true;
    } else {
      vals()[i] = std::move(*rows);
    }
    return true;
  }
};

}  // namespace

namespace {

// evaluate_to, inlined into a record's refresh.
[[gnu::always_inline]] inline Result<void> evaluate_in(const DataFrame& frame, const Plan& plan, const TreeState* state,
                                                       size_t from, uint64_t origin, size_t end, bool hold_last,
                                                       Evaluation& out, const Switches& switches, TreeState* replaces) {
  const size_t h = std::min(end, frame.height());
  if (from > h) return fail(internal_error(fmt::format("an evaluation from row {} of a frame of {}", from, h)));
  TreeState& buffers = switches.hint ? switches.hint->spare : spare();
  TreeState* next = &buffers;
  if (!replaces) {
    out.state = std::move(buffers);
    next = &out.state;
  }
  auto upto = [&](size_t f) { return std::max(f, hold_last && h > 0 ? h - 1 : h); };
  auto took = [&](Evaluator& w, size_t f, uint64_t o) __attribute__((always_inline)) {
    out.from = f;
    out.origin = o;
    if (!w.handed_out()) out.rows.emplace(w.root());
    else if (out.rows) out.rows.reset();
  };
  bool done = false;
  if (state && origin + from > 0 && state->nodes.size() == plan.steps.size()) {
    Evaluator w(frame, plan, state, from, origin + from, upto(from), h, *next, switches, &out,
                replaces == state ? replaces : nullptr);
    if ((done = TRY(w.evaluate()))) {
      took(w, from, origin);
      if (w.in_place()) return {};
    }
  }
  if (!done) {
    Evaluator w(frame, plan, nullptr, 0, 0, upto(0), h, *next, switches, &out);
    if (!TRY(w.evaluate()))
      return fail(internal_error(fmt::format("directive {} cannot be computed from row 0", plan.text)));
    took(w, 0, 0);
  }
  if (replaces) {
    replaces->nodes.swap(buffers.nodes);
    replaces->held = buffers.held;
  }
  return {};
}

// A record without a state (a slice that ends before its parent's) takes
// the state at its end from its history.
[[gnu::noinline]] void take_state_at_end(const DataFrame& frame, ComputedMeta& record, const Plan* plan) {
  Found found = state_before(frame, record, plan, static_cast<size_t>(record.rows), false);
  keep_found(record, std::move(found.marks));
  if (found.state) record.state = std::move(found.state);
}

}  // namespace

Result<void> evaluate_to(const DataFrame& frame, const Plan& plan, const TreeState* state, size_t from,
                         uint64_t origin, size_t end, bool hold_last, Evaluation& out, const Switches& switches,
                         TreeState* replaces) {
  return evaluate_in(frame, plan, state, from, origin, end, hold_last, out, switches, replaces);
}

Result<bool> Refresher::refresh(ComputedMeta& record, Evaluation& out, RefreshHint* hint) {
  const size_t h = frame_.height();
  if (record.rows >= h) return false;
  const bool same = hint && hint->plan &&
                    ((hint->record == &record && hint->layout != 0 && hint->layout == frame_.layout()) ||
                     hint->plan->text == record.directive);
  const Plan* plan = same ? hint->plan.get() : nullptr;
  // The plan, where no hint holds it, held across the look-ups of other
  // texts that finding a state may make (the table of plans may drop it).
  std::shared_ptr<const Plan> held;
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
  // from its history, taken where it is first needed; the states found on
  // the way go into the record's own history.
  if (!record.state && (record.rows > 0 || (record.history && record.history->base))) [[unlikely]] {
    if (!hint) held = *TRY(recent_plan(record.directive));  // the one `plan` points at
    take_state_at_end(frame_, record, plan);
  }
  const size_t from = record.state ? state_row(record) : static_cast<size_t>(record.rows);
  TreeState* const state = record.state ? &*record.state : nullptr;
  // The state it goes on from joins the record's recent states, once a cut
  // has looked for them.
  const bool recording = state && record.recording;
  if (recording) keep_recent(own_history(record), *state);
  const Switches refresh{.refresh = !hold_last_, .hint = hint};
  TRY(evaluate_in(frame_, *plan, state, from, record.origin, h, hold_last_, out, refresh, state));
  // Started again from row 0: the history before it is another one.
  if (out.from == 0 && out.origin == 0) record.history.reset();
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

Result<void> evaluate(const DataFrame& frame, const Plan& plan, const TreeState* state, size_t from, uint64_t origin,
                      bool hold_last, Evaluation& out) {
  return evaluate_to(frame, plan, state, from, origin, frame.height(), hold_last, out);
}

Result<Column> evaluate_as_stands(const DataFrame& frame, std::string_view text) {
  const std::shared_ptr<const Plan> plan = *TRY(recent_plan(text));
  thread_local TreeState scratch;
  const size_t h = frame.height();
  const Switches as_stands{.states = false, .as_stands = true};
  Evaluator ev(frame, *plan, nullptr, 0, 0, h, h, scratch, as_stands);
  if (!TRY(ev.evaluate())) return fail(internal_error(fmt::format("directive {} cannot be computed", plan->text)));
  return ev.root();
}

namespace {

// A first read of `plan` (named by its text): its column over every row and
// its record, lookback `lookback`.
Result<Materialized> first_read(const DataFrame& frame, const Plan& plan, uint64_t lookback, bool hold_last,
                                const Switches& switches) {
  Evaluation evaluated;
  TRY(evaluate_to(frame, plan, nullptr, 0, 0, frame.height(), hold_last, evaluated, switches));
  ComputedMeta record{plan.text, std::move(evaluated.state), lookback, frame.height(), 0,
                      evaluated.from == 0 && evaluated.kept ? std::move(evaluated.kept)
                                                            : std::make_shared<core::dataframe::History>()};
  return Materialized{std::move(*evaluated.rows), std::move(record), {}};
}

// The lines of a first read's sweep besides its own, each with the column and
// record its own first read gives, taking its rows and state from the sweep:
// those named as a read of them would name them, that evaluate the same
// entry and arguments, and that the frame does not hold.
core::dataframe::SiblingMemo siblings_of(const DataFrame& frame, Family& family, const std::string& text) {
  core::dataframe::SiblingMemo memo{text, frame.height(), {}};
  for (indicators::LineRun& line : family.lines) {
    auto tree = parse(sibling_text(*line.entry, *family.own, family.tokens));
    if (!tree) continue;
    std::string name = stringify::stringify(**tree);
    if (name == text || frame.column_pos(name)) continue;
    const auto lookback = lookback::lookback(**tree);
    const auto found = recent_plan(name);
    if (!lookback || !found) continue;
    const std::shared_ptr<const Plan> plan = **found;  // held across the look-ups of its read
    const Step* t = line_step(plan.get(), *line.entry);
    if (!t || t->args != line.args) continue;
    auto read = first_read(frame, *plan, *lookback, false, {.line = &line});
    if (!read) continue;
    memo.lines.push_back({std::move(name), std::move(read->column), std::move(read->record)});
  }
  return memo;
}

}  // namespace

Result<Materialized> materialize(const DataFrame& frame, std::string_view canonical, uint64_t lookback,
                                 bool hold_last) {
  // Held across the plans a sweep's sibling lines look up.
  const std::shared_ptr<const Plan> plan = *TRY(recent_plan(canonical));
  Family family;
  Materialized out = TRY(first_read(frame, *plan, lookback, hold_last, {.family = &family}));
  if (family.swept) out.siblings = siblings_of(frame, family, plan->text);
  return out;
}

}  // namespace tarvo::directive::exec_resume
