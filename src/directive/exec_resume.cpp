#include "directive/exec_resume.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compute/indicators/families.hpp"
#include "compute/indicators/table.hpp"
#include "compute/kernels/series.hpp"
#include "core/overloaded.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/stringify.hpp"

namespace tarvo::directive::exec_resume {

using core::DType;
using exec::Value;
using indicators::Arg;
using indicators::Call;
using indicators::Indicator;
using indicators::Input;
using indicators::Resume;
using indicators::ResumeState;
using indicators::Series;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kMaxInputs = 5;
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

template <class... A>
std::unexpected<TarvoError> invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

bool numeric(DType d) { return d != DType::Str && d != DType::Datetime; }

bool empty_name(const Node& n) {
  const auto* name = n.as<Node::Name>();
  return name && name->text.empty();
}

bool is_cross(BinOp op) { return op == BinOp::CrossAbove || op == BinOp::CrossBelow || op == BinOp::Cross; }

// The Hilbert-transform lines alternate on the bar's parity, counted from
// the first bar they saw: they resume only from a row of even position.
bool alternates(const Indicator& e) { return e.command.starts_with("ht_") || e.command == "mama"; }

size_t saturated(uint64_t v) {
  return v > std::numeric_limits<size_t>::max() / 2 ? std::numeric_limits<size_t>::max() / 2 : static_cast<size_t>(v);
}

// How the kernel of a command goes on over new rows.
enum class Mode : uint8_t {
  Window,  // its value reads only its lookback window: the batch over the kept rows and the new ones
  Rows,    // each row from its inputs within reach; the state holds where their present rows begin
  State,   // continued from its state
};

Mode mode_of(const Indicator& e) {
  if (!e.resume_from || !e.final_state || e.resume == Resume::None) return Mode::Window;
  return e.resume == Resume::Rows ? Mode::Rows : Mode::State;
}

// The rows before a new one that the kernel reads again: its lookback (a
// kernel leaves the rows of its warm-up empty, counted from the first row it
// is handed), or more where its resume reaches further back. A window
// kernel's first value may read the row before its window (a change from the
// previous bar), and a Hilbert line starts from a row of even position: one
// row more for each.
size_t margin_of(const Indicator& e, std::span<const Arg> args) {
  std::array<uint64_t, 8> counts{};
  for (size_t k = 0; k < args.size() && k < counts.size(); ++k)
    if (const auto* u = std::get_if<uint64_t>(&args[k])) counts[k] = *u;
  uint64_t m = e.lookback_rows({counts.data(), std::min(args.size(), counts.size())});
  if (mode_of(e) != Mode::Window) {
    const auto needs = e.resume_needs(Call{e, {}, args});
    m = std::max<uint64_t>({m, needs.reach, needs.first_start});
  }
  return saturated(m) + (mode_of(e) == Mode::Window || alternates(e) ? 1 : 0);
}

// Names of a frame of bars differ mostly in length or first letter: those
// are compared before the bytes.
bool same_name(const std::string& a, std::string_view b) {
  return a.size() == b.size() && (b.empty() || a[0] == b[0]) && std::string_view(a) == b;
}

// A frame column by name, through an alias. A narrow frame without aliases
// is searched by its names (the last of duplicate names wins, as in the name
// map): cheaper than hashing the name for the few columns of a frame of bars.
const Column* column_of(const DataFrame& frame, std::string_view name) {
  constexpr size_t kScanWidth = 16;
  if (frame.aliases().empty() && frame.width() <= kScanWidth) {
    const auto& names = frame.names();
    if (frame.positions().size() == names.size()) {
      for (size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i], name)) return &frame.columns()[i];
      return nullptr;
    }
    for (size_t i = names.size(); i-- > 0;)
      if (same_name(names[i], name)) return &frame.columns()[i];
    return nullptr;
  }
  const auto pos = frame.column_pos(name);
  return pos ? &frame.columns()[*pos] : nullptr;
}

// The column a name inside a directive reads: a frame column that is not
// itself a cached directive column (a name such as "obv" is then the
// command, evaluated afresh, never read back from a possibly stale cache).
const Column* data_column(const DataFrame& frame, std::string_view name) {
  const auto pos = frame.column_pos(name);
  if (!pos) return nullptr;
  if (!frame.computed().empty() && frame.is_computed(frame.names()[*pos])) return nullptr;
  return &frame.columns()[*pos];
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

}  // namespace

// One node of a directive: a name, a number, an operator, or a command (a
// name may bind as one), its operands by step.
struct Step {
  enum class Kind : uint8_t { Name, Number, Unary, Binary, Command };
  Kind kind = Kind::Number;
  // The plan is this command alone over default columns, its arguments and
  // inputs readable, its line floats read from any row: a refresh may take
  // it straight from its state (Evaluator::direct). What a refresh reads
  // stands first, in one cache line.
  bool alone = false;
  bool parity = false;
  Mode mode = Mode::Window;
  const Node* node = nullptr;
  uint32_t a = kNone, b = kNone;
  // A command: the bound command (null for a name that binds as none), its
  // entry and arguments, each input's operand step (kNone: its default
  // column), and what it reads again.
  const Command* cmd = nullptr;
  const Indicator* entry = nullptr;
  size_t margin = 0;
  std::vector<Arg> args;
  std::array<uint32_t, kMaxInputs> inputs{};
  std::string refused;  // why an input cannot be read; empty when all can
  size_t refused_at = kMaxInputs;  // the input refused
  // Why the arguments cannot be read: raised once the inputs are read, as
  // the command reads its arguments after its inputs.
  std::optional<TarvoError> arg_error;
  // The inputs a command reads before one of its written operands, checked
  // before this step (the operand's first) so that errors come in the order
  // of the text: (command step, input), the outer command's first.
  std::vector<std::pair<uint32_t, uint8_t>> checks;
  // The command input this step's value is, read as that input's floats as
  // soon as the step is done.
  std::optional<Input> feeds;
};

class Plan {
 public:
  std::string text;
  std::shared_ptr<const Node> tree;
  std::vector<std::unique_ptr<Command>> bound;  // the names bound as commands
  std::vector<Step> steps;                      // children before parents; the root last
};

namespace {

// A command's entry, arguments, inputs and margin. Errors as the evaluator
// words them.
Result<void> set_command(Step& s, const Command& cmd) {
  const CommandSpec* known = command_spec(cmd.name, cmd.sub);
  s.entry = known ? known->indicator : nullptr;
  if (!s.entry) return invalid("unknown command '{}'", cmd.name);
  const Indicator& e = *s.entry;
  if (e.inputs.size() > kMaxInputs) return fail(internal_error("a command with more than five inputs"));
  if (auto read = exec::read_args(cmd, e, s.args); !read) {
    s.arg_error = std::move(read).error();
    s.args.assign(e.params.size(), Arg{});
  }
  s.cmd = &cmd;
  s.kind = Step::Kind::Command;
  s.mode = mode_of(e);
  s.margin = s.arg_error ? 0 : margin_of(e, s.args);
  s.parity = alternates(e);
  s.inputs.fill(kNone);
  for (size_t k = 0; k < e.inputs.size() && s.refused.empty(); ++k) {
    const bool written = k < cmd.series.size() && !empty_name(cmd.series[k]);
    if (e.inputs[k] == Input::Flags && cmd.series.empty()) s.refused = "a boolean series argument is required";
    else if (e.inputs[k] == Input::Operand && !written) s.refused = fmt::format("series argument #{} is required", k);
    if (!s.refused.empty()) s.refused_at = k;
  }
  return {};
}

// A command input read from the frame's default column of its kind: the
// column, which must be numeric. Errors as the frame words a column it
// cannot give as floats.
Result<const Column*> default_input(const DataFrame& frame, Input kind) {
  const std::string_view name = indicators::default_column(kind);
  const Column* c = column_of(frame, name);
  if (!c || !numeric(c->dtype())) return std::unexpected(exec::col_f64(frame, name).error());
  return c;
}

// Sets where each command's input rules are checked: an input that is not
// written (a default column, or refused) before its command's next written
// operand, otherwise at the command itself; inputs past a refused one are
// never read.
void place_checks(std::vector<Step>& steps) {
  std::vector<uint32_t> first(steps.size());
  for (uint32_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    first[i] = i;
    if (s.a != kNone) first[i] = first[s.a];
    if (s.kind != Step::Kind::Command || !s.entry) continue;
    std::vector<std::pair<uint32_t, uint8_t>> pending;
    for (size_t k = 0; k < s.entry->inputs.size(); ++k) {
      const uint32_t op = s.inputs[k];
      if (op == kNone) {
        if (k <= s.refused_at) pending.emplace_back(i, static_cast<uint8_t>(k));
        continue;
      }
      if (first[i] == i) first[i] = first[op];
      steps[op].feeds = s.entry->inputs[k];
      auto& at = steps[first[op]].checks;
      at.insert(at.begin(), pending.begin(), pending.end());
      pending.clear();
    }
  }
}

// The operands a node reads, in order: a command only those of the inputs
// its entry has (a written operand beyond them is never evaluated).
std::vector<const Node*> operands_of(const Node& n) {
  if (const auto* u = n.as<Node::Unary>()) return {u->operand.get()};
  if (const auto* b = n.as<Node::Binary>()) return {b->left.get(), b->right.get()};
  std::vector<const Node*> out;
  if (const auto* c = n.as<Node::Command>()) {
    const CommandSpec* known = command_spec(c->name, c->sub);
    const size_t inputs = known && known->indicator ? known->indicator->inputs.size() : 0;
    for (size_t k = 0; k < c->series.size() && k < inputs; ++k) {
      const Input kind = known->indicator->inputs[k];
      // A flags input is evaluated even when written empty (and refused).
      if (!empty_name(c->series[k]) || kind == Input::Flags) out.push_back(&c->series[k]);
    }
  }
  return out;
}

Result<std::shared_ptr<const Plan>> compile(std::string_view text) {
  auto plan = std::make_shared<Plan>();
  plan->text = std::string(text);
  plan->tree = TRY(parse(text));
  // Children before parents, left before right: the reverse of a visit that
  // visits a node, then its operands from the right.
  std::vector<const Node*> order, work{plan->tree.get()};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    order.push_back(n);
    for (const Node* op : operands_of(*n)) work.push_back(op);
  }
  std::reverse(order.begin(), order.end());
  std::unordered_map<const Node*, uint32_t> step_of;
  plan->steps.resize(order.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    const Node& n = *order[i];
    Step& s = plan->steps[i];
    s.node = &n;
    step_of.emplace(&n, i);
    if (const auto* name = n.as<Node::Name>()) {
      s.kind = Step::Kind::Name;
      if (name->text.empty()) continue;
      auto bound = bind_command(name->text, std::nullopt, {}, {});
      if (!bound) continue;
      auto owned = std::make_unique<Command>(std::move(*bound));
      Step tried;
      if (!set_command(tried, *owned)) continue;
      tried.node = &n;
      tried.kind = Step::Kind::Name;
      s = std::move(tried);
      plan->bound.push_back(std::move(owned));
    } else if (n.as<Node::Number>()) {
      s.kind = Step::Kind::Number;
    } else if (const auto* u = n.as<Node::Unary>()) {
      s.kind = Step::Kind::Unary;
      s.a = step_of.at(u->operand.get());
    } else if (const auto* b = n.as<Node::Binary>()) {
      s.kind = Step::Kind::Binary;
      s.a = step_of.at(b->left.get());
      s.b = step_of.at(b->right.get());
    } else {
      const Command& c = std::get<Command>(n.v);
      TRY(set_command(s, c));
      for (size_t k = 0; k < c.series.size() && k < s.entry->inputs.size(); ++k)
        if (const auto it = step_of.find(&c.series[k]); it != step_of.end()) s.inputs[k] = it->second;
    }
  }
  place_checks(plan->steps);
  if (plan->steps.size() == 1) {
    Step& s = plan->steps[0];
    s.alone = s.cmd && s.refused.empty() && !s.arg_error && !s.parity && !(s.mode == Mode::Window && s.entry->flags);
  }
  return std::shared_ptr<const Plan>(std::move(plan));
}

// The evaluator's spare state: the buffers of a record's previous state, reused
// for the next one.
TreeState& spare() {
  thread_local TreeState s;
  return s;
}

// Input k of a command as a float64 frame column: not written, its default
// column float64; else null. A command whose inputs all are reads the rows
// it keeps from the frame.
const Column* frame_input(const Step& s, size_t k, const DataFrame& frame) {
  if (s.inputs[k] != kNone) return nullptr;
  const Column* c = column_of(frame, indicators::default_column(s.entry->inputs[k]));
  return c && c->dtype() == DType::F64 ? c : nullptr;
}

bool frame_backed(const Step& s, const DataFrame& frame) {
  for (size_t k = 0; k < s.entry->inputs.size(); ++k)
    if (!frame_input(s, k, frame)) return false;
  return true;
}

// The rows of its inputs a command keeps once it has seen `seen` rows: its
// margin, or every row while its kernel has no state.
uint64_t rows_kept(Mode mode, size_t margin, const NodeState& node, uint64_t seen) {
  if (mode == Mode::State && node.carry.empty()) return seen;
  return std::min<uint64_t>(margin, seen);
}
uint64_t rows_kept(const Step& s, const NodeState& node, uint64_t seen) { return rows_kept(s.mode, s.margin, node, seen); }

// The column a name step reads in `frame`, or null where it is the command
// it binds as. A cached read takes no cached directive column and never reads
// the root from a column (the root names a directive); read as it stands,
// every name that is a frame column reads it.
const Column* name_column(const Plan& plan, size_t i, const DataFrame& frame, bool as_stands) {
  const Step& s = plan.steps[i];
  if (s.kind != Step::Kind::Name) return nullptr;
  const std::string& text = s.node->as<Node::Name>()->text;
  if (as_stands) {
    const auto pos = frame.column_pos(text);
    return pos ? &frame.columns()[*pos] : nullptr;
  }
  return i + 1 < plan.steps.size() ? data_column(frame, text) : nullptr;
}

bool reads_column(const Plan& plan, size_t i, const DataFrame& frame) {
  return name_column(plan, i, frame, false) != nullptr;
}

// The switches of an evaluation: whether the nodes' states are taken (a
// cached read) or not (df.exec), and whether names read the frame's columns
// as they stand, cached directive columns included (df.exec), or a cached
// directive column's command is evaluated instead (a cached read). What the
// evaluation is for sets what a command step may take: a first read, the
// run of a multi-line command, whose sibling lines go to `siblings`; a
// refresh (of a frame that holds no forming row), a one-command plan's rows
// as its kernel gives them, its inputs found through `hint`.
struct Switches {
  bool states = true;
  bool as_stands = false;
  bool refresh = false;
  core::dataframe::SiblingMemo* siblings = nullptr;  // a first read
  RefreshHint* hint = nullptr;
};

// The node an evaluation from row 0 over every row leaves for a command over the
// frame's default columns (`in`, float64 frame columns where `backed`),
// given its line's final state: as Evaluator::command builds it in one whole
// pass, no row held.
NodeState first_node(Mode mode, size_t margin, std::span<const Series> in, bool backed, size_t height,
                     std::optional<ResumeState> state) {
  NodeState out;
  if (mode == Mode::Window) {
    out.carry.assign(1, present_start(-1.0, in, height, 0));
  } else if (height > 0 && state) {
    out.carry = std::move(*state);
  }
  const size_t keep = static_cast<size_t>(rows_kept(mode, margin, out, height));
  if (keep > 0 && !backed) {
    out.tail.reserve(keep * in.size());
    for (const Series& sp : in) out.tail.insert(out.tail.end(), sp.end() - static_cast<std::ptrdiff_t>(keep), sp.end());
  }
  return out;
}

// The frame's default columns that some line of `command` reads, as floats:
// float64 columns as they are, other numeric ones converted into `held`; a
// column that is absent or not numeric is left out (so is every column of a
// frame of no rows).
indicators::DefaultColumns default_columns(const DataFrame& frame, std::string_view command,
                                           std::array<std::vector<double>, 5>& held, std::array<bool, 5>& f64) {
  std::array<bool, 5> read{};
  for (const Indicator& e : indicators::indicator_table())
    if (e.command == command)
      for (const Input k : e.inputs)
        if (k <= Input::Volume) read[static_cast<size_t>(k)] = true;
  indicators::DefaultColumns cols;
  for (size_t k = 0; k < 5; ++k) {
    f64[k] = false;
    if (!read[k]) continue;
    const Column* c = column_of(frame, indicators::default_column(static_cast<Input>(k)));
    if (!c || !numeric(c->dtype())) continue;
    if (const auto* f = std::get_if<Column::F64>(&c->data)) {
      cols.by_input[k] = f->values.view();
      f64[k] = true;
    } else {
      held[k] = rows_as_f64(*c, 0);
      cols.by_input[k] = held[k];
    }
  }
  return cols;
}

// One line of a run as its first read would cache it: the column and the
// record under `canonical`.
struct Cached {
  Column column;
  ComputedMeta record;
};
std::optional<Cached> cached_line(indicators::LineRun& run, const indicators::DefaultColumns& cols,
                                  const std::array<bool, 5>& f64, Mode mode, size_t margin, std::string canonical,
                                  uint64_t lookback, size_t height) {
  const Indicator& e = *run.entry;
  std::array<Series, kMaxInputs> in{};
  bool backed = true;
  for (size_t k = 0; k < e.inputs.size(); ++k) {
    const auto at = static_cast<size_t>(e.inputs[k]);
    if (at >= 5 || !cols.has(e.inputs[k])) return std::nullopt;
    in[k] = cols.of(e.inputs[k]);
    backed = backed && f64[at];
  }
  Column column = line_rows(std::move(run.line), 0);
  if (column.len() != height) return std::nullopt;
  TreeState state;
  state.nodes.push_back(first_node(mode, margin, {in.data(), e.inputs.size()}, backed, height, std::move(run.state)));
  return Cached{std::move(column), ComputedMeta{std::move(canonical), std::move(state), lookback, height, 0,
                                                std::make_shared<core::dataframe::History>()}};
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

// The other lines of `own`'s command, read with the same arguments, that
// are cached columns standing over every row of the frame. `described`: each
// of them is a float column whose record holds its state as its first read
// took it, continued over every row since (nothing cut from the front, no
// forming row held), so a run may take its values and state for its own.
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
    const Step* t = plan && (*plan)->steps.size() == 1 ? &(*plan)->steps[0] : nullptr;
    if (!values || !t || t->entry != &e || !t->refused.empty() || t->arg_error || rec->rows != frame.height() || rec->origin != 0 ||
        !rec->state || rec->state->held != 0 || rec->state->nodes.size() != 1) {
      out.described = false;
      continue;
    }
    indicators::CurrentLine line{&e, {}, values->values.view(), std::nullopt};
    const std::vector<double>& carry = rec->state->nodes[0].carry;
    if (t->mode == Mode::State && !carry.empty()) line.state = carry;
    out.args.push_back(t->args);
    out.lines.push_back(std::move(line));
  }
  for (size_t k = 0; k < out.lines.size(); ++k) out.lines[k].args = out.args[k];
  return out;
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
      // The live case of a command step (see direct) ahead of its course:
      // its node, the plan's only one, goes on in the record's own state,
      // and `next` is left untouched.
      if (s.alone && own_ && direct(s, prev_node(i)) && resume_direct(s, own_->nodes[i])) {
        in_place_ = true;
        return true;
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

  // Step i's course: its input rules checked, then its rows. Out of the
  // walk's line, which the live case takes alone.
  [[gnu::noinline]] Result<bool> step(size_t i) {
    const Step& s = plan_.steps[i];
    {
      for (const auto& [c, k] : s.checks) TRY(check_input(plan_.steps[c], k));
      switch (s.kind) {
        case Step::Kind::Number: vals()[i] = s.node->as<Node::Number>()->value; break;
        case Step::Kind::Name: {
          const std::string& text = s.node->as<Node::Name>()->text;
          if (const Column* c = name_column(plan_, i, frame_, sw_.as_stands)) {
            vals()[i] = from_ == 0 && end_ == c->len() ? *c : c->slice(from_, end_);
            break;
          }
          if (!s.cmd) return name_error(text);
          if (!TRY(command(i))) return false;
          break;
        }
        case Step::Kind::Unary: {
          Value v = std::move(vals()[s.a]);
          TRY(exec::check_operand(v));
          vals()[i] = exec::unary_value(s.node->as<Node::Unary>()->op, std::move(v), n_);
          break;
        }
        case Step::Kind::Binary:
          if (!TRY(binary(i))) return false;
          break;
        case Step::Kind::Command:
          if (!TRY(command(i))) return false;
          break;
      }
      if (s.feeds) vals()[i] = TRY(exec::input_floats(std::move(vals()[i]), *s.feeds, n_));
    }
    return true;
  }

  // The root's rows, once run (unless handed out).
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
  // default column numeric.
  Result<const Column*> check_input(const Step& s, size_t k) const {
    if (k == s.refused_at) return invalid("{}", s.refused);
    return default_input(frame_, s.entry->inputs[k]);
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

  // Each input of a command over its kept rows and the new ones.
  struct Inputs {
    std::array<std::optional<Column>, kMaxInputs> held;  // operands and converted columns
    std::array<Series, kMaxInputs> spans;
  };
  // The kept rows, then the new ones, of each input: buffers reused from
  // call to call.
  static std::array<std::vector<double>, kMaxInputs>& joined() {
    thread_local std::array<std::vector<double>, kMaxInputs> j;
    return j;
  }

  // A stateful line from row 0 by its run: the values over `part` (kept
  // from row `off` on), the state after them, and the held row (in `all`
  // past `part`) resumed from it. False where the line has no run or the
  // run cannot serve it.
  // With late marks (see late_marks) the run goes over the rows before the
  // first, its line made with room for the rest, which are resumed from its
  // state through the others.
  bool one_pass(size_t i, const Call& part, const Call& all, size_t off, NodeState& out,
                std::optional<Column>& rows, std::span<const size_t> late) {
    const Indicator& e = *plan_.steps[i].entry;
    const size_t upto = part.inputs.empty() ? 0 : part.inputs[0].size();
    const size_t n = all.inputs.empty() ? 0 : all.inputs[0].size();
    const size_t m = late.empty() ? upto : late.front();
    std::vector<indicators::LineRun> lines;
    {
      const kernels::OutputSlack room(n - m);
      lines = indicators::first_read_runs(late.empty() ? part : first_rows(part, m), {});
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
    if (state) out.carry = std::move(*state);
    return true;
  }

  // A first read of a long line of one command over the frame's columns
  // takes its final state through states 256, 1024, 4096, ... rows before
  // the state's row (up to a 128th of the rows), each resumed from the one
  // before (the same floats: a resume ends where the whole form does), and
  // keeps them as marks, so a cut near the frame's end (df.tail(k)) walks at
  // most the rows since the nearest. Their rows, ascending (none for a short
  // line).
  static constexpr size_t kLateMark = 256;
  std::vector<size_t> late_marks(const Step& s, bool backed, size_t upto_rows, size_t rows) const {
    std::vector<size_t> out;
    if (!sw_.siblings || !out_ || plan_.steps.size() != 1 || s.mode != Mode::State || !backed || rows != upto_rows)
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
    out_->marks = std::move(kept);
    return true;
  }
  // The state after `part` through the late marks.
  bool settle_through(const Indicator& e, const Call& part, std::span<const size_t> marks, NodeState& out) {
    auto state = e.final_state(first_rows(part, marks.front()));
    if (!state || !through_marks(e, part, marks, *state)) return false;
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

  void hand_out(std::vector<double> values, size_t skip) {
    out_->values = std::move(values);
    out_->skip = skip;
    handed_ = true;
  }

  // A first read of a line of a multi-line command over the frame's own
  // columns, from row 0 over every row, while another line of it stands
  // current (or the command keeps a pair): the line from its command's run
  // (the rule in indicators::first_read_runs), the run's other lines handed
  // out as siblings, each with the column and record its own first read
  // would give. None where no run serves it: the line is computed alone.
  std::optional<indicators::LineRun> family_run(const Step& s) {
    const size_t h = end_;
    if (!sw_.siblings || plan_.steps.size() != 1 || abs_from_ != 0 || upto_ != h || h == 0 || h != frame_.height() ||
        !sw_.states || !s.refused.empty() || s.arg_error || !indicators::computes_siblings(s.entry->command))
      return std::nullopt;
    const Indicator& own = *s.entry;
    std::vector<std::string> tokens;
    for (size_t k = 0; k < own.params.size() && k < s.cmd->args.size(); ++k) tokens.push_back(to_token(s.cmd->args[k]));

    std::array<std::vector<double>, 5> held;
    std::array<bool, 5> f64{};
    const indicators::DefaultColumns cols = default_columns(frame_, own.command, held, f64);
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
    std::vector<indicators::LineRun> runs =
        indicators::first_read_runs(call, {&cols, current.lines, current.described});
    const auto mine = std::find_if(runs.begin(), runs.end(), [&](const indicators::LineRun& r) {
      return r.entry == &own && r.args == s.args;
    });
    if (mine == runs.end() || std::visit([](const auto& v) { return v.size(); }, mine->line) != h) return std::nullopt;
    core::dataframe::SiblingMemo siblings{plan_.text, h, {}};
    for (auto it = runs.begin(); it != runs.end(); ++it) {
      if (it == mine || !it->entry) continue;
      // Its name as a read of it would give it, and the plan that read would
      // evaluate: the same entry, arguments and inputs, or it is not kept.
      auto tree = parse(sibling_text(*it->entry, own, tokens));
      if (!tree) continue;
      std::string name = stringify::stringify(**tree);
      if (name == plan_.text || frame_.column_pos(name)) continue;
      const auto sib_lookback = lookback::lookback(**tree);
      const auto plan = plan_of(name);
      if (!sib_lookback || !plan || (*plan)->steps.size() != 1) continue;
      const Step& t = (*plan)->steps[0];
      if (!t.cmd || t.entry != it->entry || t.args != it->args || !t.refused.empty() || t.arg_error) continue;
      auto sib = cached_line(*it, cols, f64, t.mode, t.margin, name, *sib_lookback, h);
      if (!sib) continue;
      siblings.lines.push_back({std::move(name), std::move(sib->column), std::move(sib->record)});
    }
    *sw_.siblings = std::move(siblings);
    return std::move(*mine);
  }

  // Every input of a command as a float64 frame column over every row, by
  // the input rule of frame_input; their places in this frame layout as
  // the last refresh of the record found them (looked up by name once per
  // layout). False where one is not.
  bool frame_columns(const Step& s, std::span<Series> spans) {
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
      if (!f || f->values.size() != end_) return false;
      spans[k] = f->values.view();
      if (hint && !known) hint->inputs[k] = static_cast<uint32_t>(c - columns.data());
    }
    if (hint && !known && hint->plan.get() == &plan_) hint->layout = layout;
    return true;
  }

  // The live case (see direct): the kernel goes on from its state over the
  // rows it reads again, which are the frame's, and hands its rows out as
  // it gives them; the node moves on in place, its new state written over
  // the old. False where it cannot: the step then takes its course (from
  // row 0 where a kernel took the state and then failed).
  bool resume_direct(const Step& s, NodeState& node) {
    const NodeState& before = node;
    NodeState& out = node;
    const Indicator& e = *s.entry;
    const size_t k_in = e.inputs.size();
    std::array<Series, kMaxInputs> spans{};
    if (!frame_columns(s, {spans.data(), k_in})) return false;
    // A node that has kept every row it saw, or whose kernel has no state
    // to go on from, is computed by the step's course.
    const size_t kept = static_cast<size_t>(rows_kept(s, before, abs_from_));
    if (kept > from_ || kept == abs_from_ || (s.mode == Mode::State && before.carry.empty())) return false;
    for (size_t k = 0; k < k_in; ++k) spans[k] = spans[k].subspan(from_ - kept);
    const Call all{e, {spans.data(), k_in}, s.args};
    const uint64_t first = abs_from_ - kept;
    if (s.mode == Mode::Window) {
      const double p = before.carry.empty() ? -1.0 : before.carry[0];
      indicators::Line line = window_batch(all, p, first);
      auto* v = std::get_if<std::vector<double>>(&line);
      if (!v || v->size() != kept + n_) return false;
      out.carry.assign(1, present_start(p, {spans.data(), k_in}, kept + n_, first));
      hand_out(std::move(*v), kept);
      return true;
    }
    // The new state goes to the old one's storage (node is before and out).
    auto r = e.resume_from(all, {kept, before.carry, static_cast<size_t>(first), &node.carry});
    if (!r || r->first.size() != n_) return false;
    out.carry = std::move(r->second);
    hand_out(std::move(r->first), 0);
    return true;
  }

  Result<bool> command(size_t i) {
    const Step& s = plan_.steps[i];
    const Indicator& e = *s.entry;
    const size_t k_in = e.inputs.size();
    const NodeState* before = prev_node(i);
    // Each input's new rows, and a frame column's whole rows.
    Inputs in;
    std::array<Series, kMaxInputs> fresh{}, column{};
    bool backed = true;  // every input a float64 frame column
    for (size_t k = 0; k < k_in; ++k) {
      if (s.inputs[k] != kNone) {
        // Read as the input's floats when its step was done.
        in.held[k] = std::get<Column>(std::move(vals()[s.inputs[k]]));
        fresh[k] = std::get<Column::F64>(in.held[k]->data).values.view();
        backed = false;
        continue;
      }
      const Column* c = TRY(check_input(s, k));
      if (const auto* f = std::get_if<Column::F64>(&c->data)) {
        column[k] = f->values.view().first(end_);
        fresh[k] = column[k].subspan(from_);
      } else {
        in.held[k] = Column::f64(rows_as_f64(*c, from_, end_));
        fresh[k] = std::get<Column::F64>(in.held[k]->data).values.view();
        backed = false;
      }
    }
    if (s.arg_error) return std::unexpected(*s.arg_error);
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

    for (size_t k = 0; k < k_in; ++k) {
      if (kept == 0) {
        in.spans[k] = fresh[k];
      } else if (column[k].data() && from_ >= kept) {
        // The rows before `from` never change while the record stands (a
        // write resets it): the kept rows are the frame's own.
        in.spans[k] = column[k].subspan(from_ - kept);
      } else {
        auto& j = joined()[k];
        const auto tail = std::span<const double>(before->tail).subspan(k * kept, kept);
        j.reserve(kept + fresh[k].size());
        j.assign(tail.begin(), tail.end());
        j.insert(j.end(), fresh[k].begin(), fresh[k].end());
        in.spans[k] = j;
      }
    }
    // What the node keeps: the rows before the state's row, the last
    // `margin` of them, or all while its kernel has no state.
    const size_t before_upto = kept + (upto_ - from_);
    NodeState& out = next_.nodes[i];

    // A Hilbert line starts from a row of even position.
    uint64_t first = abs_from_ - kept;
    size_t off = kept, skip = 0;
    if (s.parity && (first & 1) != 0) {
      if (off == 0) return false;
      skip = 1;
      --off;
      ++first;
    }
    std::array<Series, kMaxInputs> full{}, cut{};
    const size_t upto_rows = off + (upto_ - from_);
    for (size_t k = 0; k < k_in; ++k) {
      full[k] = in.spans[k].subspan(skip);
      cut[k] = full[k].first(upto_rows);
    }
    const Call all{e, {full.data(), k_in}, s.args}, part{e, {cut.data(), k_in}, s.args};
    const size_t origin = static_cast<size_t>(first);

    std::optional<Column> rows;
    std::optional<indicators::LineRun> run = family_run(s);
    switch (s.mode) {
      case Mode::Window: {
        const double p = before && !before->carry.empty() ? before->carry[0] : -1.0;
        rows = line_rows(run ? std::move(run->line) : window_batch(all, p, first), off);
        if (sw_.states) out.carry.assign(1, present_start(p, {cut.data(), k_in}, upto_rows, first));
        break;
      }
      // A row-by-row line's state only says where its inputs' present rows
      // begin; a record from before it had one goes on with none.
      case Mode::Rows:
      case Mode::State: {
        if (whole) {
          if (!sw_.states) {
            rows = line_rows(e.batch(all), off);
            break;
          }
          if (run) {
            rows = line_rows(std::move(run->line), off);
            if (upto_rows > 0 && run->state) out.carry = std::move(*run->state);
            break;
          }
          // From row 0 a line with a run leaves its state in the same pass.
          const std::vector<size_t> late = first == 0 ? late_marks(s, backed, upto_rows, off + n_) : std::vector<size_t>{};
          if (s.mode == Mode::State && first == 0 && upto_rows > 0 && one_pass(i, part, all, off, out, rows, late))
            break;
          rows = line_rows(e.batch(all), off);
          if (upto_rows > 0 && !(!late.empty() && settle_through(e, part, late, out)))
            if (auto c = e.final_state(part)) out.carry = std::move(*c);
          break;
        }
        // Up to the state's row the state moves on; past it (the forming
        // row) the rows are computed from there and that state dropped.
        std::vector<double> values;
        static const ResumeState kNone;
        const ResumeState* carry = before ? &before->carry : &kNone;
        ResumeState moved;
        if (upto_rows > off) {
          auto r = e.resume_from(part, {off, *carry, origin});
          if (!r) return false;
          values = std::move(r->first);
          moved = std::move(r->second);
          carry = &moved;
        }
        if (off + n_ > upto_rows) {
          auto r = e.resume_from(all, {upto_rows, *carry, origin});
          if (!r) return false;
          values.insert(values.end(), r->first.begin(), r->first.end());
        }
        out.carry = carry == &moved ? std::move(moved) : *carry;
        rows = Column::f64(std::move(values));
        break;
      }
    }
    if (rows->len() != n_)
      return fail(internal_error(fmt::format("command '{}' gave {} rows for {}", e.command, rows->len(), n_)));
    const size_t keep = static_cast<size_t>(rows_kept(s, out, before_upto));
    // A node over frame columns leaves its rows in the frame, which holds the
    // rows before the state's row until it drops rows from its front.
    if (keep > 0 && sw_.states && !(backed && upto_ >= keep)) {
      out.tail.reserve(keep * k_in);
      for (size_t k = 0; k < k_in; ++k) {
        const Series sp = in.spans[k].first(before_upto).last(keep);
        out.tail.insert(out.tail.end(), sp.begin(), sp.end());
      }
    }
    vals()[i] = std::move(*rows);
    return true;
  }
};

}  // namespace

namespace {

// The plan of a text in the table kept per thread (valid until the next call).
Result<const std::shared_ptr<const Plan>*> recent_plan(std::string_view text) {
  // Open addressing by a hash of the text; a full table starts afresh.
  struct Recent {
    std::array<std::shared_ptr<const Plan>, 64> slots;
    size_t used = 0;
  };
  thread_local Recent recent;
  uint64_t hash = 1469598103934665603ULL;
  for (const char ch : text) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
  const size_t n = recent.slots.size();
  size_t at = (hash ^ (hash >> 29)) % n;
  for (; recent.slots[at]; at = (at + 1) % n)
    if (recent.slots[at]->text == text) return &recent.slots[at];
  auto plan = TRY(compile(text));
  if (recent.used + 1 >= n) {
    for (auto& p : recent.slots) p.reset();
    recent.used = 0;
    at = (hash ^ (hash >> 29)) % n;
  }
  recent.slots[at] = std::move(plan);
  ++recent.used;
  return &recent.slots[at];
}

}  // namespace

Result<const Plan*> plan_of(std::string_view text) { return TRY(recent_plan(text))->get(); }

namespace {

// evaluate() over the rows before `end` alone, its command steps switched
// by what the evaluation is for.
// `replaces`: the state the new one replaces (a record's): the new state
// is written into spare buffers and traded into it, whose old buffers the
// next evaluation fills; else the new state is out.state.
[[gnu::always_inline]] inline Result<void> evaluate_to(const DataFrame& frame, const Plan& plan,
                                                       const TreeState* state, size_t from, uint64_t origin,
                                                       size_t end, bool hold_last, Evaluation& out,
                                                       const Switches& switches = {}, TreeState* replaces = nullptr) {
  const size_t h = std::min(end, frame.height());
  if (from > h) return fail(internal_error(fmt::format("an evaluation from row {} of a frame of {}", from, h)));
  TreeState& buffers = switches.hint ? switches.hint->spare : spare();
  TreeState* next = &buffers;
  if (!replaces) {
    out.state = std::move(buffers);
    next = &out.state;
  }
  auto upto = [&](size_t f) { return std::max(f, hold_last && h > 0 ? h - 1 : h); };
  auto ran = [&](Evaluator& w, size_t f, uint64_t o) __attribute__((always_inline)) {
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
      ran(w, from, origin);
      if (w.in_place()) return {};
    }
  }
  if (!done) {
    Evaluator w(frame, plan, nullptr, 0, 0, upto(0), h, *next, switches, &out);
    if (!TRY(w.evaluate()))
      return fail(internal_error(fmt::format("directive {} cannot be computed from row 0", plan.text)));
    ran(w, 0, 0);
  }
  if (replaces) {
    replaces->nodes.swap(buffers.nodes);
    replaces->held = buffers.held;
  }
  return {};
}

}  // namespace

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

Result<Materialized> materialize(const DataFrame& frame, std::string_view canonical, uint64_t lookback,
                                 bool hold_last) {
  // Held across the plans a run's sibling lines look up.
  const std::shared_ptr<const Plan> plan = *TRY(recent_plan(canonical));
  Evaluation evaluated;
  core::dataframe::SiblingMemo siblings;
  TRY(evaluate_to(frame, *plan, nullptr, 0, 0, frame.height(), hold_last, evaluated, {.siblings = &siblings}));
  ComputedMeta record{std::string(canonical), std::move(evaluated.state), lookback, frame.height(), 0,
                      std::make_shared<core::dataframe::History>()};
  if (evaluated.from == 0) record.history->marks = std::move(evaluated.marks);
  return Materialized{std::move(*evaluated.rows), std::move(record), std::move(siblings)};
}

namespace {

// Where a record's state stands: the rows before those it holds.
size_t state_row(const ComputedMeta& rec) {
  return static_cast<size_t>(rec.rows - std::min(rec.state->held, rec.rows));
}

using core::dataframe::History;
using core::dataframe::Mark;
using core::dataframe::RecentStates;

// A full ring's oldest recent state, kept as a mark (see keep_recent).
[[gnu::noinline]] void mark_leaving(History& h) {
  const RecentStates& r = h.recent;
  if (auto leaving = core::dataframe::unflatten(r.floats(0)))
    h.marks.push_back({r.row(0), std::make_shared<const TreeState>(std::move(*leaving))});
}

// Copies `state` into the next recent state of `h` (pushed once the refresh
// that goes on from it is done): a full ring's oldest leaves first, kept as
// a mark where the marks end a mark's spacing before it. A live line's state
// (one node, its rows in the frame) is copied without a walk over its nodes.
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

namespace {
std::optional<TreeState> state_before(const DataFrame& frame, const ComputedMeta& record, const Plan* plan, size_t at,
                                      bool keep_rows);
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
    node.tail.reserve(keep * s.entry->inputs.size());
    for (size_t k = 0; k < s.entry->inputs.size(); ++k) {
      const auto rows = std::get<Column::F64>(column_of(frame, indicators::default_column(s.entry->inputs[k]))->data)
                            .values.view()
                            .subspan(upto - keep, keep);
      node.tail.insert(node.tail.end(), rows.begin(), rows.end());
    }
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
    const size_t upto = static_cast<size_t>(rec.rows - std::min(rec.state->held, rec.rows));
    keep_rows_in(*rec.state, **plan, frame, upto, rec.origin);
  }
}

namespace {

// A state a cut walks to over at least this many rows is kept as a mark.
constexpr size_t kWalkMarked = 64;

// state_before over the record's plan (held by the caller).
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
  // final state over the rows before `at`, with no walk (while the history
  // starts at row 0, so those rows are all it has seen).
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
  // A walk over many rows leaves a mark every kMarkEvery rows, up to the
  // record's own state: every copy of the record sharing its history agrees
  // on the rows before it.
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
    // A state walked to over many rows is kept for the next cut there.
    if (h && at - from >= kWalkMarked && at <= settled) {
      auto it = std::lower_bound(h->marks.begin(), h->marks.end(), static_cast<uint64_t>(at),
                                 [](const Mark& m, uint64_t r) { return m.row < r; });
      if (it == h->marks.end() || it->row != at) h->marks.insert(it, Mark{at, std::make_shared<const TreeState>(*out)});
    }
  }
  out->held = 0;
  if (keep_rows) keep_rows_in(*out, *plan, frame, at, record.origin);
  return out;
}

}  // namespace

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
    const uint64_t keep = s.mode == Mode::State && carry ? seen : std::min<uint64_t>(s.margin, seen);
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
  // Each node's lengths, found walking the floats once.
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
    // on, so the next cut near its end finds its state without a walk.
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
  // row (a mark the last trim left, a recent state, or walked), and the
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

Result<void> apply_refresh_at(DataFrame& frame, size_t pos, const Evaluation& refresh, ComputedMeta* record) {
  if (!refresh.rows && refresh.values.empty()) return {};
  auto written = refresh.rows ? frame.update_computed_tail_at(pos, record, refresh.from, *refresh.rows)
                              : frame.update_computed_tail_at(pos, record, refresh.from,
                                                              std::span<const double>(refresh.values).subspan(refresh.skip));
  if (!written && record) record->reset();
  return written;
}

}  // namespace tarvo::directive::exec_resume
