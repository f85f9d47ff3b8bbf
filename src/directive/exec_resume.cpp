#include "directive/exec_resume.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"
#include "directive/parser.hpp"

namespace tarvo::directive::exec_resume {
namespace {

using core::DType;
using indicators::Arg;
using indicators::Call;
using indicators::Indicator;
using indicators::Input;
using indicators::Resume;
using indicators::Series;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kMaxInputs = 5;

bool numeric(DType d) { return d != DType::Str && d != DType::Datetime; }

const Indicator* entry_of(const Command& cmd) {
  const auto sub = cmd.sub ? std::optional<std::string_view>(*cmd.sub) : std::nullopt;
  const CommandSpec* spec = command_spec(cmd.name, sub);
  return spec ? spec->indicator : nullptr;
}

bool empty_name(const Node& n) {
  const auto* name = n.as<Node::Name>();
  return name && name->text.empty();
}

// The inputs of one call, each over the rows [from, height) of the frame: a
// float64 column as a view of its own values, anything else converted.
struct Fetched {
  std::array<Series, kMaxInputs> spans{};
  std::array<std::vector<double>, kMaxInputs> owned{};
  std::array<std::optional<Column>, kMaxInputs> kept{};
  size_t count = 0;

  std::span<const Series> inputs() const { return {spans.data(), count}; }
};

bool take_rows(const Column& c, size_t from, Fetched& f, size_t k) {
  if (const auto* x = std::get_if<Column::F64>(&c.data)) {
    const auto all = x->values.view();
    f.spans[k] = all.subspan(std::min(from, all.size()));
    return true;
  }
  if (!numeric(c.dtype())) return false;
  const size_t len = c.len(), a = std::min(from, len);
  f.owned[k] = a == 0 ? c.to_f64_vec() : c.slice(a, len).to_f64_vec();
  f.spans[k] = f.owned[k];
  return true;
}

// Every input of `entry` for `cmd`: the written operand, else the default
// column. A written column name costs nothing; a written number is spread
// over the rows only; any other written operand is evaluated over the whole
// frame. False when an input cannot be read.
bool fetch(const DataFrame& frame, const Command& cmd, const Indicator& entry, size_t from, Fetched& f) {
  const size_t n = entry.inputs.size();
  if (n > kMaxInputs) return false;
  const size_t h = frame.height();
  for (size_t k = 0; k < n; ++k) {
    const Input kind = entry.inputs[k];
    if (kind == Input::Flags) return false;  // no resumable line reads truth values
    const Node* op = k < cmd.series.size() && !empty_name(cmd.series[k]) ? &cmd.series[k] : nullptr;
    if (!op) {
      if (kind == Input::Operand) return false;
      auto col = frame.column(indicators::default_column(kind));
      if (!col || !take_rows(**col, from, f, k)) return false;
      continue;
    }
    if (const auto* num = op->as<Node::Number>()) {
      f.owned[k].assign(h - std::min(from, h), num->value);
      f.spans[k] = f.owned[k];
      continue;
    }
    auto col = exec::execute(frame, *op);
    if (!col) return false;
    f.kept[k] = std::move(*col);
    if (!take_rows(*f.kept[k], from, f, k)) return false;
  }
  f.count = n;
  return true;
}

// The entry's own lookback for the bound arguments.
uint64_t own_lookback(const Indicator& e, std::span<const Arg> args) {
  std::array<uint64_t, 8> a{};
  for (size_t k = 0; k < args.size() && k < a.size(); ++k)
    if (const auto* u = std::get_if<uint64_t>(&args[k])) a[k] = *u;
  return e.lookback_rows({a.data(), std::min(args.size(), a.size())});
}

// The first row to read for a resume at `start`. Kernels are handed the rows
// from there on, with start and origin moved by it: they may read `reach`
// rows back, refuse below `first_start`, and leave their warm-up rows (up to
// the lookback) empty, so at least that many rows stay before start; an even
// first row keeps the bar parity the Hilbert engine alternates on.
size_t first_row(const Indicator& e, const Call& probe, size_t start) {
  const auto needs = e.resume_needs(probe);
  const uint64_t margin = std::max<uint64_t>({needs.reach, needs.first_start, own_lookback(e, probe.args)});
  if (start <= margin) return 0;
  return static_cast<size_t>(start - margin) & ~size_t{1};
}

// The resume of one bound command over the rows from `start`, reading the
// frame's rows from first_row on.
std::optional<Resumed> resume_command(const DataFrame& frame, const Command& cmd, const Indicator& e,
                                      const ResumeState& state, size_t start, size_t origin) {
  const size_t h = frame.height();
  if (start > h || !e.resume_from) return std::nullopt;
  std::vector<Arg> args;
  if (!exec::read_args(cmd, e, args)) return std::nullopt;
  const Call probe{e, {}, args};
  if (state.size() != e.state_size(probe)) return std::nullopt;
  const size_t from = first_row(e, probe, start);
  if (origin > std::numeric_limits<size_t>::max() - from) return std::nullopt;
  Fetched f;
  if (!fetch(frame, cmd, e, from, f)) return std::nullopt;
  auto r = e.resume_from(Call{e, f.inputs(), args}, {start - from, state, origin + from});
  if (!r || r->first.size() != h - start) return std::nullopt;
  return Resumed{Column::f64(std::move(r->first)), std::move(r->second)};
}

// The rows [start, end) of a direct command, from the frame's own columns.
std::optional<std::vector<double>> direct_rows(const DataFrame& frame, const Direct& d, size_t start, size_t end) {
  const Indicator& e = *d.entry;
  std::vector<Arg> args;
  if (d.period) args.emplace_back(*d.period);
  const Call probe{e, {}, args};
  const size_t from = first_row(e, probe, start);
  Fetched f;
  for (size_t k = 0; k < e.inputs.size(); ++k) {
    auto col = frame.column(indicators::default_column(e.inputs[k]));
    if (!col || !take_rows(**col, from, f, k)) return std::nullopt;
    f.spans[k] = f.spans[k].first(std::min(f.spans[k].size(), end - from));
  }
  f.count = e.inputs.size();
  const ResumeState none;
  auto r = e.resume_from(Call{e, f.inputs(), args}, {start - from, none, 0});
  if (!r) return std::nullopt;
  return std::move(r->first);
}

// A cell as a float for the seam check: float64 as is, int64 converted, bool
// as 1 or 0, a missing cell and any other dtype NaN.
double seam_value(const Column* c, size_t row) {
  if (!c || row >= c->len()) return kNaN;
  switch (c->dtype()) {
    case DType::F64: return std::get<Column::F64>(c->data).values[row];
    case DType::I64:
    case DType::Bool: return c->is_valid(row) ? c->get_f64(row) : kNaN;
    default: return kNaN;
  }
}

Result<Column> evaluate(const DataFrame& frame, const Node& tree) {
  if (const auto* name = tree.as<Node::Name>()) return exec::exec_bare_command(frame, name->text);
  return exec::execute(frame, tree);
}

bool is_column_or_number(const DataFrame& frame, const Node& n) {
  if (n.as<Node::Number>()) return true;
  const auto* name = n.as<Node::Name>();
  return name && (name->text.empty() || frame.column_pos(name->text));
}

bool gives_truth(const Node& n) {
  if (const auto* u = n.as<Node::Unary>()) return u->op == UnaryOp::Not;
  if (const auto* b = n.as<Node::Binary>())
    return b->op != BinOp::Add && b->op != BinOp::Sub && b->op != BinOp::Mul && b->op != BinOp::Div;
  return false;
}

// The operands whose values a comparison, a cross, a logical operator or a
// command's written series reads. The seam check compares the result only:
// a truth value, a rank or a window position can agree at the seam while the
// operand it was taken from still carries the slice's shorter history (an
// average seeded inside the slice), and then differ further on. Columns,
// numbers and truth-valued operands (whose own operands are listed) need no
// check.
std::vector<const Node*> seam_operands(const DataFrame& frame, const Node& tree) {
  std::vector<const Node*> out, work{&tree};
  auto consider = [&](const Node& op) {
    if (!is_column_or_number(frame, op) && !gives_truth(op)) out.push_back(&op);
  };
  while (!work.empty()) {
    const Node& n = *work.back();
    work.pop_back();
    if (const auto* u = n.as<Node::Unary>()) {
      if (u->op == UnaryOp::Not) consider(*u->operand);
      work.push_back(u->operand.get());
    } else if (const auto* b = n.as<Node::Binary>()) {
      if (gives_truth(n)) {
        consider(*b->left);
        consider(*b->right);
      }
      work.push_back(b->left.get());
      work.push_back(b->right.get());
    } else if (const auto* c = n.as<Node::Command>()) {
      for (const Node& op : c->series) {
        consider(op);
        work.push_back(&op);
      }
    }
  }
  return out;
}

// Rows [from, to) of two evaluations agree: equal, both NaN, or finite and
// within the seam tolerance. `a` starts at row a0 of the frame, `b` at b0.
bool agree(const Column& a, size_t a0, const Column& b, size_t b0, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const double x = seam_value(&a, i - a0), y = seam_value(&b, i - b0);
    if (x == y || (std::isnan(x) && std::isnan(y))) continue;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x - y) > std::max(std::fabs(y), 1.0) * kSeamTolerance)
      return false;
  }
  return true;
}

// A bare name or a command with only default operands reads the frame's own
// columns; anything else is evaluated on the base frame.
bool needs_base(const Node& tree) {
  if (tree.as<Node::Name>()) return false;
  const auto* cmd = tree.as<Node::Command>();
  return !cmd || !std::all_of(cmd->series.begin(), cmd->series.end(), empty_name);
}

}  // namespace

std::optional<ResumeCommand> as_command(const Node& node) {
  if (const auto* cmd = node.as<Node::Command>()) return ResumeCommand(*cmd);
  const auto* name = node.as<Node::Name>();
  if (!name || name->text.empty()) return std::nullopt;
  auto bound = bind_command(name->text, std::nullopt, {}, {});
  if (!bound) return std::nullopt;
  return ResumeCommand(std::move(*bound));
}

std::optional<ResumeState> initial_state(const DataFrame& frame, const Node& node) {
  const auto rc = as_command(node);
  if (!rc) return std::nullopt;
  const Command& cmd = rc->command();
  const Indicator* e = entry_of(cmd);
  if (!e || e->resume == Resume::None || !e->final_state) return std::nullopt;
  if (e->resume == Resume::Rows) return ResumeState{};
  std::vector<Arg> args;
  if (!exec::read_args(cmd, *e, args)) return std::nullopt;
  Fetched f;
  if (!fetch(frame, cmd, *e, 0, f)) return std::nullopt;
  return e->final_state(Call{*e, f.inputs(), args});
}

std::optional<Resumed> execute_resume(const DataFrame& frame, const Node& node, const ResumeState& state,
                                      size_t start, size_t origin) {
  const auto rc = as_command(node);
  if (!rc) return std::nullopt;
  const Command& cmd = rc->command();
  const Indicator* e = entry_of(cmd);
  if (!e || e->resume == Resume::None) return std::nullopt;
  return resume_command(frame, cmd, *e, state, start, origin);
}

std::optional<uint64_t> period_of(std::string_view text, std::string_view name) {
  if (!text.starts_with(name) || text.size() == name.size()) return std::nullopt;
  std::string_view rest = text.substr(name.size());
  if (rest.front() != ':') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.empty() || rest == "+" || rest == "-") return std::nullopt;
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(ch - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::optional<Direct> direct_command(std::string_view text) {
  if (text.find('@') != std::string_view::npos) return std::nullopt;
  for (const Indicator& e : indicators::indicator_table()) {
    if (e.resume != Resume::Rows || !e.line.empty()) continue;
    if (e.params.empty()) {
      if (text == e.command) return Direct{&e, std::nullopt};
      continue;
    }
    // A line with one period: only its explicit form, the default is
    // dropped from canonical text and goes through the engine.
    if (e.params.size() != 1 || e.params[0].kind != indicators::ParamKind::Count) continue;
    if (const auto p = period_of(text, e.command)) {
      if (*p < e.params[0].umin) return std::nullopt;
      return Direct{&e, *p};
    }
  }
  return std::nullopt;
}

std::optional<double> direct_value(const DataFrame& frame, const Direct& d, size_t row) {
  if (!d.entry || row >= frame.height()) return std::nullopt;
  const uint64_t first = d.period ? d.entry->lookback_rows(std::span<const uint64_t>(&*d.period, 1))
                                  : d.entry->lookback_rows({});
  if (row < first) return kNaN;
  auto v = direct_rows(frame, d, row, row + 1);
  if (!v || v->size() != 1) return std::nullopt;
  return (*v)[0];
}

std::optional<Column> direct_tail(const DataFrame& frame, const Direct& d, size_t start) {
  const size_t h = frame.height();
  if (!d.entry || start > h) return std::nullopt;
  auto v = direct_rows(frame, d, start, h);
  if (!v || v->size() != h - start) return std::nullopt;
  return Column::f64(std::move(*v));
}

Result<Recomputed> recompute_tail(const DataFrame& frame, const Node& tree, size_t rows, uint64_t lookback,
                                  const Column* stored) {
  const size_t h = frame.height();
  if (rows > h)
    return fail(internal_error(fmt::format("a computed column covers {} rows of a frame of {}", rows, h)));
  const uint64_t span =
      lookback > std::numeric_limits<uint64_t>::max() / kWindowFactor ? std::numeric_limits<uint64_t>::max()
                                                                      : std::max<uint64_t>(kWindowFactor * lookback, 1);
  Recomputed out;
  bool done = false;
  if (rows > span) {
    const size_t m = static_cast<size_t>(span), s = rows - m;
    const DataFrame slice = frame.slice(s, h);
    Column part = TRY(evaluate(slice, tree));
    const double old = seam_value(stored, rows - 1), fresh = seam_value(&part, rows - 1 - s);
    done = std::isfinite(fresh) && std::fabs(fresh - old) <= std::max(std::fabs(old), 1.0) * kSeamTolerance;
    // Each listed operand must come out the same over twice the history
    // (or all of it), from the seam on.
    const auto operands = done ? seam_operands(frame, tree) : std::vector<const Node*>{};
    if (!operands.empty()) {
      const size_t s2 = s >= m ? s - m : 0;
      const DataFrame longer = frame.slice(s2, h);
      for (const Node* op : operands) {
        const Column a = TRY(exec::execute(slice, *op)), b = TRY(exec::execute(longer, *op));
        if (!agree(a, s, b, s2, rows - 1, h)) {
          done = false;
          break;
        }
      }
    }
    if (done) out.tail = part.slice(std::min(m, part.len()), part.len());
  }
  if (!done) {
    Column all = TRY(evaluate(frame, tree));
    out.tail = all.slice(std::min(rows, all.len()), all.len());
    out.whole = true;
  }
  out.state = initial_state(frame, tree);
  return out;
}

Result<const DataFrame*> Refresher::base() {
  if (!base_) {
    std::vector<std::string> plain;
    for (const auto& name : frame_.names())
      if (!frame_.is_computed(name)) plain.push_back(name);
    base_ = TRY(frame_.select(plain));
  }
  return &*base_;
}

Result<Refresh> Refresher::refresh(std::string_view key, const ComputedMeta& record) {
  const size_t h = frame_.height();
  const size_t r = static_cast<size_t>(std::min<uint64_t>(record.rows, h));
  if (record.rows >= h) return Refresh{Path::Current, r, Column::f64({}), record.state, record.origin};
  if (record.state) {
    if (const auto d = direct_command(record.directive)) {
      if (h == r + 1)
        if (const auto v = direct_value(frame_, *d, r))
          return Refresh{Path::DirectRow, r, Column::f64({*v}), record.state, record.origin};
      if (auto tail = direct_tail(frame_, *d, r))
        return Refresh{Path::DirectTail, r, std::move(*tail), ResumeState{}, record.origin};
    }
  }
  const auto tree = TRY(parse(record.directive));
  const DataFrame* eval = needs_base(*tree) ? TRY(base()) : &frame_;
  if (record.state)
    if (auto res = execute_resume(*eval, *tree, *record.state, r, static_cast<size_t>(record.origin)))
      return Refresh{Path::Resume, r, std::move(res->column), std::move(res->state), record.origin};
  const auto stored = frame_.column(key);
  auto re = TRY(recompute_tail(*eval, *tree, r, record.lookback, stored ? *stored : nullptr));
  // The new state counts positions from this frame's first row.
  return Refresh{Path::Recompute, r, std::move(re.tail), std::move(re.state), 0};
}

Result<void> apply_refresh(DataFrame& frame, std::string_view key, Refresh refresh) {
  if (refresh.path == Path::Current) return {};
  if (refresh.path == Path::DirectRow) {
    const auto it = frame.positions().find(core::dataframe::hash_key(key));
    if (it == frame.positions().end()) return fail(TarvoError::column_not_found(std::string(key)));
    const DType d = frame.columns()[it->second].dtype();
    if (d != DType::F64)
      return fail(ErrorKind::TypeMismatch, "computed scalar dtype F64 does not match column \"{}\" dtype {}", key,
                  core::dtype_name(d));
  }
  TRY(frame.update_computed_tail(key, refresh.start, refresh.tail));
  if (ComputedMeta* rec = frame.computed_record(key)) {
    if (refresh.path != Path::DirectRow) rec->state = std::move(refresh.state);
    rec->origin = refresh.origin;
  }
  return {};
}

}  // namespace tarvo::directive::exec_resume
