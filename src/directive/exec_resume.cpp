#include "directive/exec_resume.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/overloaded.hpp"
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

// Equal texts; short names are compared in place rather than through a
// library call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

const Indicator* lookup_entry(const Command& cmd) {
  const auto sub = cmd.sub ? std::optional<std::string_view>(*cmd.sub) : std::nullopt;
  const CommandSpec* known = command_spec(cmd.name, sub);
  return known ? known->indicator : nullptr;
}

// The table entry of a bound command. A live loop asks for the same few
// commands bar after bar, so the last answers are kept per thread by the
// command's address; a kept answer is used only when its entry names the
// same command and line, so a reused address cannot give a wrong entry.
const Indicator* entry_of(const Command& cmd) {
  struct Slot {
    const Command* cmd = nullptr;
    const Indicator* entry = nullptr;
  };
  thread_local std::array<Slot, 64> recent{};
  Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(&cmd) >> 4) % recent.size()];
  const std::string_view line = cmd.sub ? std::string_view(*cmd.sub) : std::string_view();
  if (slot.cmd == &cmd && slot.entry && same_text(slot.entry->command, cmd.name) && same_text(slot.entry->line, line))
    return slot.entry;
  const Indicator* e = lookup_entry(cmd);
  if (e && same_text(e->command, cmd.name) && same_text(e->line, line)) slot = {&cmd, e};
  return e;
}

// A bare name bound as a command with every argument at its default. The
// binding depends on the text alone, so the last few are kept per thread
// (a cached column named "obv" is resumed bar after bar); null when the
// name is no such command.
std::shared_ptr<const Command> bound_name(const Node& node) {
  const auto* name = node.as<Node::Name>();
  if (!name || name->text.empty()) return nullptr;
  struct Bound {
    std::string text;
    std::shared_ptr<const Command> cmd;
  };
  thread_local std::array<Bound, 16> recent;
  thread_local size_t next = 0;
  for (const Bound& b : recent)
    if (b.cmd && b.text == name->text) return b.cmd;
  auto bound = bind_command(name->text, std::nullopt, {}, {});
  if (!bound) return nullptr;
  auto cmd = std::make_shared<const Command>(std::move(*bound));
  recent[next] = {name->text, cmd};
  next = (next + 1) % recent.size();
  return cmd;
}

// A frame column by name, through an alias. A narrow frame without aliases
// is searched from its last name back (the last of duplicate names wins, as
// in the name map): cheaper than hashing the name for the few columns of a
// frame of bars.
const Column* column_of(const DataFrame& frame, std::string_view name) {
  constexpr size_t kScanWidth = 16;
  if (frame.aliases().empty() && frame.width() <= kScanWidth) {
    const auto& names = frame.names();
    // With unique names the data columns, which come before the cached
    // directive columns, are found first from the front.
    if (frame.positions().size() == names.size()) {
      for (size_t i = 0; i < names.size(); ++i)
        if (same_text(names[i], name)) return &frame.columns()[i];
      return nullptr;
    }
    for (size_t i = names.size(); i-- > 0;)
      if (same_text(names[i], name)) return &frame.columns()[i];
    return nullptr;
  }
  const std::string_view key = frame.resolve(name);
  const auto it = frame.positions().find(core::dataframe::hash_key(key));
  return it == frame.positions().end() ? nullptr : &frame.columns()[it->second];
}

bool empty_name(const Node& n) {
  const auto* name = n.as<Node::Name>();
  return name && name->text.empty();
}

// The arguments of one call, in place: storage for any entry's parameters,
// of which only those it has are constructed (nothing is cleared first).
class Args {
 public:
  static constexpr size_t kRoom = 8;

  bool read(const Command& cmd, const Indicator& e) {
    if (e.params.size() > kRoom || !exec::read_args(cmd, e, std::span<Arg>(slots(), e.params.size()))) return false;
    count_ = e.params.size();
    return true;
  }
  std::span<const Arg> view() const {
    if (count_ == 0) return {};
    return {std::launder(reinterpret_cast<const Arg*>(room_)), count_};
  }

 private:
  // Storage for the places read_args constructs.
  Arg* slots() { return reinterpret_cast<Arg*>(room_); }

  alignas(Arg) std::byte room_[kRoom * sizeof(Arg)];
  size_t count_ = 0;
};
static_assert(std::is_trivially_destructible_v<Arg>);

// The entry's own lookback for the bound arguments.
uint64_t own_lookback(const Indicator& e, std::span<const Arg> args) {
  std::array<uint64_t, 8> a{};
  for (size_t k = 0; k < args.size() && k < a.size(); ++k)
    if (const auto* u = std::get_if<uint64_t>(&args[k])) a[k] = *u;
  return e.lookback_rows({a.data(), std::min(args.size(), a.size())});
}

// The first row of the frame handed to a kernel resuming at `start`, or
// none. Kernels are handed the rows from there on, with start and origin
// moved by it. They may read `reach` rows back, refuse below `first_start`
// and leave their warm-up rows (up to the lookback) empty, so when rows are
// skipped at least that many stay before start. The Hilbert engine
// alternates on the bar's parity, counted from the first bar it ever saw:
// origin + first row stays even, also after the frame dropped an odd number
// of rows from its front. With `whole` (every input a float64 view) only
// that parity needs a row skipped; otherwise as many rows as may be are, so
// that only the rows near start are converted.
std::optional<size_t> first_row(const Indicator& e, const Call& probe, size_t start, size_t origin, bool whole) {
  const size_t parity = origin & 1;
  if (whole && parity == 0) return 0;
  const auto needs = e.resume_needs(probe);
  const uint64_t margin = std::max<uint64_t>({needs.reach, needs.first_start, own_lookback(e, probe.args)});
  if (start < margin + parity) return parity == 0 ? std::optional<size_t>(0) : std::nullopt;
  if (whole) return parity;
  const size_t from = static_cast<size_t>(start - margin);
  return (from & 1) == parity ? from : from - 1;
}

// Rows [from, len) of a numeric column as floats, as Column::to_f64_vec
// reads every row: a missing cell is NaN.
std::vector<double> rows_as_f64(const Column& c, size_t from) {
  const size_t len = c.len(), a = std::min(from, len);
  std::vector<double> out(len - a);
  double* o = out.data();
  auto valued = [&](const auto& x, auto value) {
    for (size_t i = a; i < len; ++i) o[i - a] = x.validity.is_valid(i) ? value(x.values[i]) : kNaN;
  };
  std::visit(core::overloaded{[&](const Column::F64& x) { std::copy(x.values.begin() + a, x.values.end(), o); },
                              [&](const Column::F32& x) {
                                for (size_t i = a; i < len; ++i) o[i - a] = x.values[i];
                              },
                              [&](const Column::Bool& x) { valued(x, [](uint8_t v) { return v ? 1.0 : 0.0; }); },
                              [&](const Column::I64& x) { valued(x, [](int64_t v) { return static_cast<double>(v); }); },
                              [&](const Column::I32& x) { valued(x, [](int32_t v) { return static_cast<double>(v); }); },
                              [&](const Column::Datetime& x) {
                                for (size_t i = a; i < len; ++i)
                                  o[i - a] = x.values[i] == core::kNaT ? kNaN : static_cast<double>(x.values[i]);
                              },
                              [&](const Column::Str&) { std::fill(out.begin(), out.end(), kNaN); }},
             c.data);
  return out;
}

// The inputs of one call over the rows [from, height) of the frame, from
// being first_row. When every input is a float64 column each input is a
// view of its column: nothing is read but what the kernel reads. Otherwise
// the other dtypes convert just the rows from `from` on.
struct Fetched {
  struct Held {
    std::array<std::vector<double>, kMaxInputs> rows;
    std::vector<Column> operands;
  };
  std::array<Series, kMaxInputs> spans;
  std::array<const Column*, kMaxInputs> cols;
  std::array<double, kMaxInputs> numbers;
  std::unique_ptr<Held> held;  // converted rows and evaluated operands, when any
  size_t count = 0;
  size_t from = 0;

  std::span<const Series> inputs() const { return {spans.data(), count}; }
  Held& hold() {
    if (!held) held = std::make_unique<Held>();
    return *held;
  }
};

// Every input of `entry` for `cmd`: the written operand, else the default
// column. A written column name costs nothing; a written number is spread
// over the rows read; any other written operand is evaluated over the whole
// frame. False when an input cannot be read.
bool fetch(const DataFrame& frame, const Command& cmd, const Indicator& e, std::span<const Arg> args, size_t start,
           size_t origin, Fetched& f) {
  const size_t n = e.inputs.size();
  if (n > kMaxInputs) return false;
  bool all_f64 = true;
  for (size_t k = 0; k < n; ++k) {
    const Input kind = e.inputs[k];
    if (kind == Input::Flags) return false;  // no resumable line reads truth values
    const Node* op = k < cmd.series.size() && !empty_name(cmd.series[k]) ? &cmd.series[k] : nullptr;
    const Column* col = nullptr;
    if (!op) {
      if (kind == Input::Operand) return false;
      col = column_of(frame, indicators::default_column(kind));
    } else if (const auto* num = op->as<Node::Number>()) {
      f.numbers[k] = num->value;
    } else {
      auto c = exec::execute(frame, *op);
      if (!c) return false;
      auto& kept = f.hold().operands;
      kept.reserve(n);
      kept.push_back(std::move(*c));
      col = &kept.back();
    }
    if (col ? !numeric(col->dtype()) : !op || !op->as<Node::Number>()) return false;
    f.cols[k] = col;
    all_f64 = all_f64 && col && col->dtype() == DType::F64;
  }
  f.count = n;
  const auto first = first_row(e, Call{e, {}, args}, start, origin, all_f64);
  if (!first) return false;
  f.from = *first;
  const size_t h = frame.height(), from = std::min(f.from, h);
  for (size_t k = 0; k < n; ++k) {
    const Column* col = f.cols[k];
    if (!col) {
      f.hold().rows[k].assign(h - from, f.numbers[k]);
    } else if (const auto* x = std::get_if<Column::F64>(&col->data)) {
      const auto all = x->values.view();
      f.spans[k] = all.subspan(std::min(from, all.size()));
      continue;
    } else {
      f.hold().rows[k] = rows_as_f64(*col, from);
    }
    f.spans[k] = f.held->rows[k];
  }
  return true;
}

// The resume of one bound command over the rows from `start`.
std::optional<Resumed> resume_command(const DataFrame& frame, const Command& cmd, const Indicator& e,
                                      const ResumeState& state, size_t start, size_t origin) {
  const size_t h = frame.height();
  if (start > h || !e.resume_from) return std::nullopt;
  Args a;
  if (!a.read(cmd, e)) return std::nullopt;
  const auto args = a.view();
  // A row-by-row line's state may be empty: kept before it held a slot.
  if (state.size() != e.state_size(Call{e, {}, args}) && !(e.resume == Resume::Rows && state.empty()))
    return std::nullopt;
  Fetched f;
  if (!fetch(frame, cmd, e, args, start, origin, f)) return std::nullopt;
  if (origin > std::numeric_limits<size_t>::max() - f.from) return std::nullopt;
  auto r = e.resume_from(Call{e, f.inputs(), args}, {start - f.from, state, origin + f.from});
  if (!r || r->first.size() != h - start) return std::nullopt;
  return Resumed{Column::f64(std::move(r->first)), std::move(r->second)};
}

// The rows [start, end) of a direct command, from the frame's own columns.
std::optional<std::vector<double>> direct_rows(const DataFrame& frame, const Direct& d, size_t start, size_t end) {
  const Indicator& e = *d.entry;
  const std::array<Arg, 1> one{d.period.value_or(0)};
  const std::span<const Arg> args(one.data(), d.period ? 1 : 0);
  const Command none_written{};
  Fetched f;
  if (!fetch(frame, none_written, e, args, start, 0, f)) return std::nullopt;
  for (size_t k = 0; k < f.count; ++k) f.spans[k] = f.spans[k].first(std::min(f.spans[k].size(), end - f.from));
  const ResumeState empty;
  auto r = e.resume_from(Call{e, f.inputs(), args}, {start - f.from, empty, 0});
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

// The batch line of a command that reads only its default float64 columns,
// run over the rows [s, height) of the frame: the values the engine gives
// for that command over `frame.slice(s, height)`, without building the
// slice. None for anything else (the caller evaluates the slice).
std::optional<Column> batch_rows(const DataFrame& frame, const Node& tree, size_t s) {
  const auto* written = tree.as<Node::Command>();
  const auto bare = written ? nullptr : bound_name(tree);
  if (!written && !bare) return std::nullopt;
  const Command& cmd = written ? *written : *bare;
  if (!std::all_of(cmd.series.begin(), cmd.series.end(), empty_name)) return std::nullopt;
  const Indicator* e = entry_of(cmd);
  if (!e || !e->batch || e->flags || e->inputs.size() > kMaxInputs) return std::nullopt;
  const size_t h = frame.height();
  if (s > h) return std::nullopt;
  std::array<Series, kMaxInputs> spans;
  for (size_t k = 0; k < e->inputs.size(); ++k) {
    const Input kind = e->inputs[k];
    if (kind == Input::Flags || kind == Input::Operand) return std::nullopt;
    const Column* col = column_of(frame, indicators::default_column(kind));
    const auto* x = col ? std::get_if<Column::F64>(&col->data) : nullptr;
    if (!x || x->values.size() != h) return std::nullopt;
    spans[k] = x->values.view().subspan(s);
  }
  Args a;
  if (!a.read(cmd, *e)) return std::nullopt;
  auto line = e->batch(Call{*e, {spans.data(), e->inputs.size()}, a.view()});
  auto* values = std::get_if<std::vector<double>>(&line);
  if (!values || values->size() != h - s) return std::nullopt;
  return Column::f64(std::move(*values));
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
  Args a;
  if (!a.read(cmd, *e)) return std::nullopt;
  Fetched f;
  // A line computed row by row without its inputs keeps the empty state,
  // which resumes by finding the first present row in the rows it reads.
  if (!fetch(frame, cmd, *e, a.view(), 0, 0, f))
    return e->resume == Resume::Rows ? std::optional<ResumeState>(ResumeState{}) : std::nullopt;
  return e->final_state(Call{*e, f.inputs(), a.view()});
}

std::optional<Resumed> execute_resume(const DataFrame& frame, const Node& node, const ResumeState& state,
                                      size_t start, size_t origin) {
  // A command node is read in place; a bare name is bound once per thread.
  const auto* written = node.as<Node::Command>();
  const auto bare = written ? nullptr : bound_name(node);
  if (!written && !bare) return std::nullopt;
  const Command& cmd = written ? *written : *bare;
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
  // The main lines whose rows follow from their inputs, found once.
  static const std::vector<const Indicator*> rows_lines = [] {
    std::vector<const Indicator*> v;
    for (const Indicator& e : indicators::indicator_table())
      if (e.resume == Resume::Rows && e.line.empty()) v.push_back(&e);
    return v;
  }();
  for (const Indicator* ep : rows_lines) {
    const Indicator& e = *ep;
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
    // A command over its own default columns runs its kernel on the rows
    // in place; anything else is evaluated over a slice of the frame.
    std::optional<Column> direct = batch_rows(frame, tree, s);
    const bool sliced = !direct;
    Column part = direct ? std::move(*direct) : TRY(evaluate(frame.slice(s, h), tree));
    const double old = seam_value(stored, rows - 1), fresh = seam_value(&part, rows - 1 - s);
    done = std::isfinite(fresh) && std::fabs(fresh - old) <= std::max(std::fabs(old), 1.0) * kSeamTolerance;
    // Each listed operand must come out the same over twice the history
    // (or all of it), from the seam on.
    const auto operands = done && sliced ? seam_operands(frame, tree) : std::vector<const Node*>{};
    if (!operands.empty()) {
      const DataFrame slice = frame.slice(s, h);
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

namespace {

// What a refresh learns from a record's text alone: whether it is a direct
// command, and its tree once parsed. A live loop refreshes the same few
// texts bar after bar, so the last ones are kept per thread and found by
// comparing the texts (a parse failure is not kept).
struct KnownText {
  std::string text;
  std::optional<Direct> direct;
  std::shared_ptr<const Node> tree;
  bool base = false;  // needs_base(*tree), found with the tree
};

KnownText& known_text(std::string_view text) {
  struct Recent {
    std::array<KnownText, 16> slots;
    size_t next = 0;
  };
  thread_local Recent recent;
  for (KnownText& k : recent.slots)
    if (!k.text.empty() && same_text(k.text, text)) return k;
  KnownText& k = recent.slots[recent.next];
  recent.next = (recent.next + 1) % recent.slots.size();
  k = KnownText{std::string(text), direct_command(text), nullptr, false};
  return k;
}

}  // namespace

Result<Refresh> Refresher::refresh(std::string_view key, const ComputedMeta& record) {
  const size_t h = frame_.height();
  const size_t r = static_cast<size_t>(std::min<uint64_t>(record.rows, h));
  if (record.rows >= h) return Refresh{Path::Current, r, Column::f64({}), record.state, record.origin};
  KnownText& known = known_text(record.directive);
  if (record.state) {
    if (const auto& d = known.direct) {
      if (h == r + 1)
        if (const auto v = direct_value(frame_, *d, r))
          return Refresh{Path::DirectRow, r, Column::f64({*v}), record.state, record.origin};
      if (auto tail = direct_tail(frame_, *d, r))
        return Refresh{Path::DirectTail, r, std::move(*tail), ResumeState{}, record.origin};
    }
  }
  if (!known.tree) {
    known.tree = TRY(parse(record.directive));
    known.base = needs_base(*known.tree);
  }
  const std::shared_ptr<const Node> tree = known.tree;
  const DataFrame* eval = known.base ? TRY(base()) : &frame_;
  if (record.state)
    if (auto res = execute_resume(*eval, *tree, *record.state, r, static_cast<size_t>(record.origin)))
      return Refresh{Path::Resume, r, std::move(res->column), std::move(res->state), record.origin};
  const auto stored = frame_.column(key);
  auto re = TRY(recompute_tail(*eval, *tree, r, record.lookback, stored ? *stored : nullptr));
  // The new state counts positions from this frame's first row.
  return Refresh{Path::Recompute, r, std::move(re.tail), std::move(re.state), 0};
}

Result<void> apply_refresh(DataFrame& frame, std::string_view key, Refresh refresh) {
  return apply_refresh(frame, key, std::move(refresh), nullptr);
}

Result<void> apply_refresh(DataFrame& frame, std::string_view key, Refresh refresh, ComputedMeta* record) {
  if (refresh.path == Path::Current) return {};
  const auto it = frame.positions().find(core::dataframe::hash_key(key));
  if (it == frame.positions().end()) return fail(TarvoError::column_not_found(std::string(key)));
  return apply_refresh_at(frame, it->second, std::move(refresh), record ? record : frame.computed_record(key));
}

Result<void> apply_refresh_at(DataFrame& frame, size_t pos, Refresh&& refresh, ComputedMeta* record) {
  if (refresh.path == Path::Current) return {};
  if (refresh.path == Path::DirectRow) {
    const DType d = pos < frame.width() ? frame.columns()[pos].dtype() : DType::F64;
    if (d != DType::F64)
      return fail(ErrorKind::TypeMismatch, "computed scalar dtype F64 does not match column \"{}\" dtype {}",
                  frame.names()[pos], core::dtype_name(d));
  }
  TRY(frame.update_computed_tail_at(pos, record, refresh.start, refresh.tail));
  if (record) {
    if (refresh.path != Path::DirectRow) record->state = std::move(refresh.state);
    record->origin = refresh.origin;
  }
  return {};
}

}  // namespace tarvo::directive::exec_resume
