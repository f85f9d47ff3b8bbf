// A directive's text compiled into its plan: the steps, children before
// parents, each command's entry, arguments, inputs and margin.
#include "directive/exec_plan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compute/indicators/table.hpp"
#include "compute/kernels/saturating.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"
#include "directive/parser.hpp"

namespace tarvo::directive::exec_resume {

using indicators::Call;
using indicators::Resume;

namespace {

template <class... A>
std::unexpected<TarvoError> invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

bool empty_name(const Node& n) {
  const auto* name = n.as<Node::Name>();
  return name && name->text.empty();
}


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
  return kernels::sat::add(m, mode_of(e) == Mode::Window || e.alternates ? 1 : 0);
}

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
  s.parity = e.alternates;
  s.inputs.fill(kNone);
  for (size_t k = 0; k < e.inputs.size() && s.refused.empty(); ++k) {
    const bool written = k < cmd.series.size() && !empty_name(cmd.series[k]);
    if (e.inputs[k] == Input::Flags && cmd.series.empty()) s.refused = "a boolean series argument is required";
    else if (e.inputs[k] == Input::Operand && !written) s.refused = fmt::format("series argument #{} is required", k);
    if (!s.refused.empty()) s.refused_at = k;
  }
  return {};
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

// The column a name inside a directive reads: a frame column that is not
// itself a cached directive column (a name such as "obv" is then the
// command, evaluated afresh, never read back from a possibly stale cache).
const Column* data_column(const DataFrame& frame, std::string_view name) {
  const auto pos = frame.column_pos(name);
  if (!pos) return nullptr;
  if (!frame.computed().empty() && frame.is_computed(frame.names()[*pos])) return nullptr;
  return &frame.columns()[*pos];
}

}  // namespace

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

Result<const Plan*> plan_of(std::string_view text) { return TRY(recent_plan(text))->get(); }

bool row_wise(const Plan& plan, uint32_t a) {
  const Step& s = plan.steps[a];
  if (step_carries(s)) return false;
  if (s.kind == Step::Kind::Unary) return row_wise(plan, s.a);
  if (s.kind == Step::Kind::Binary) return row_wise(plan, s.a) && row_wise(plan, s.b);
  return true;
}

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

void for_each_lookup(const Plan& plan, const DataFrame& frame,
                     absl::FunctionRef<void(std::string_view name, const Column* found)> f) {
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    if (s.kind == Step::Kind::Name) {
      const Column* c = name_column(plan, i, frame, false);
      if (i + 1 < plan.steps.size()) f(s.node->as<Node::Name>()->text, c);
      if (c || !s.cmd) continue;
    } else if (s.kind != Step::Kind::Command) {
      continue;
    }
    // Inputs past a refused one are never read.
    for (size_t k = 0; k < s.entry->inputs.size() && k < s.refused_at; ++k) {
      const Input kind = s.entry->inputs[k];
      if (s.inputs[k] == kNone) f(indicators::default_column(kind), input_column(frame, kind));
    }
  }
}

}  // namespace tarvo::directive::exec_resume
