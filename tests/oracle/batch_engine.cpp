/*
 * Walks a bound directive tree over a whole frame with loops in place of recursion. Operators and
 * commands are suspended while an operand is worked out, then resumed to take its value. A command
 * gathers its inputs, then its arguments, and last runs its table entry, except that a root
 * command in Prepare mode hands the gathered call back unrun. The first error leaves the loop at
 * once with the stacks as they stand, so each public function builds a fresh Engine for its single
 * run.
 */
#include "batch_engine.hpp"

#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/exec.hpp"

namespace tarvo::directive::oracle {
namespace {

using indicators::Indicator;
using indicators::Input;

template <class... A>
std::unexpected<TarvoError> invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

// The span does not own the values, so the column has to outlive it. A column of another dtype
// makes std::get throw.
std::span<const double> f64_view(const Column& c) { return std::get<Column::F64>(c.data).values.view(); }

using Val = exec::Value;

// An item left empty in a command's series list counts as not written, so its input can fall back
// to a default column.
bool empty_name(const Node& n) {
  const auto* name = n.as<Node::Name>();
  return name && name->text.empty();
}

Column line_column(indicators::Line line) {
  if (auto* f = std::get_if<std::vector<double>>(&line)) return Column::f64(std::move(*f));
  return Column::bool_(std::move(std::get<std::vector<uint8_t>>(line)));
}

// The engine. Each open node is a task on an explicit stack; finished values
// wait on a value stack for the node that reads them. A command reads its
// inputs in order: a written operand is evaluated as a subtree, an absent
// one is the default column, so errors come in the order of the inputs.
class Engine {
 public:
  explicit Engine(const DataFrame& frame) : frame_(frame) {}

  // What to do with the root command once its inputs and arguments are read.
  enum class Root : uint8_t { Run, RunAndCapture, Prepare };

  Result<Val> run_node(const Node& root, Root mode) {
    mode_ = mode;
    tasks_.push_back({&root, -1, 0});
    return loop();
  }
  Result<Val> run_command(const Command& cmd, Root mode) {
    mode_ = mode;
    open_command(cmd);
    return loop();
  }

  // Filled only by a root command under RunAndCapture whose entry has a final_state.
  std::optional<indicators::ResumeState> state;
  std::optional<CommandCall> prepared;

 private:
  struct Task {
    const Node* node;
    int work;  // a command being read, or -1
    uint32_t step;
  };
  struct Work {
    const Command* cmd;
    // Held by pointer so that `cmd` stays valid when works_ grows and its records move.
    std::unique_ptr<Command> owned{};  // a bare name bound as a command
    const Indicator* entry = nullptr;
    CommandCall call{};
    size_t next = 0;       // the input being read
    bool waiting = false;  // its operand is being evaluated
    bool root = false;
  };

  const DataFrame& frame_;
  Root mode_ = Root::Run;
  std::vector<Task> tasks_;
  std::vector<Val> vals_;
  std::vector<Work> works_;

  size_t height() const { return frame_.height(); }

  Val pop_val() {
    Val v = std::move(vals_.back());
    vals_.pop_back();
    return v;
  }

  void open_command(const Command& cmd) {
    // An empty task stack means that nobody waits for this command's value, so it is the root.
    // This holds because loop() pops a node's own task before opening its command. In `close >
    // ma:20` the Binary task is still on the stack, so ma is not the root.
    const bool root = tasks_.empty();
    works_.push_back(Work{.cmd = &cmd, .root = root});
    tasks_.push_back({nullptr, static_cast<int>(works_.size() - 1), 0});
  }
  void open_bare(Command cmd) {
    const bool root = tasks_.empty();
    auto owned = std::make_unique<Command>(std::move(cmd));
    const Command* p = owned.get();
    works_.push_back(Work{.cmd = p, .owned = std::move(owned), .root = root});
    tasks_.push_back({nullptr, static_cast<int>(works_.size() - 1), 0});
  }

  Result<Val> loop() {
    while (!tasks_.empty()) {
      // This reference dies as soon as tasks_ is pushed to or popped, so the step is advanced
      // first. The node pointers below point into the tree and survive both.
      Task& t = tasks_.back();
      if (t.work >= 0) {
        TRY(step_command(static_cast<size_t>(t.work)));
        continue;
      }
      const Node& n = *t.node;
      if (auto* x = n.as<Node::Name>()) {
        tasks_.pop_back();
        TRY(name(x->text));
      } else if (auto* x = n.as<Node::Number>()) {
        tasks_.pop_back();
        vals_.emplace_back(x->value);
      } else if (auto* u = n.as<Node::Unary>()) {
        if (t.step++ == 0) {
          tasks_.push_back({u->operand.get(), -1, 0});
          continue;
        }
        tasks_.pop_back();
        Val v = pop_val();
        TRY(exec::check_operand(v));
        vals_.push_back(exec::unary_value(u->op, std::move(v), height()));
      } else if (auto* b = n.as<Node::Binary>()) {
        // Step 0 sends out the left operand, step 1 the right, and step 2 combines them.
        const uint32_t step = t.step++;
        if (step < 2) {
          tasks_.push_back({(step == 0 ? b->left : b->right).get(), -1, 0});
          continue;
        }
        tasks_.pop_back();
        // The right operand was evaluated last, so it is on top. Both are evaluated before either
        // is checked, so an evaluation error on the right comes ahead of a refused left value.
        Val r = pop_val();
        Val l = pop_val();
        TRY(exec::check_operand(l));
        TRY(exec::check_operand(r));
        vals_.push_back(exec::binary_value(b->op, std::move(l), std::move(r), height()));
      } else {
        const Command& c = std::get<Command>(n.v);
        tasks_.pop_back();
        open_command(c);
      }
    }
    return pop_val();
  }

  Result<void> name(const std::string& text) {
    if (text.empty()) return invalid("empty column / command name");
    // Columns are looked up first, so a column hides a command of the same name.
    if (auto pos = frame_.column_pos(text)) {
      vals_.emplace_back(frame_.columns()[*pos]);
      return {};
    }
    open_bare(TRY(bind_command(text, std::nullopt, {}, {})));
    return {};
  }

  static void take_input(Work& w, Column col) {
    w.call.inputs.push_back(f64_view(col));
    w.call.columns.push_back(std::move(col));
    ++w.next;
  }

  // Runs once at the start and once more after each written operand. With three inputs that have
  // defaults and only the second written, the first pass loads input 0 and sends out operand 1;
  // the second pass takes its value, loads input 2 and runs the entry.
  Result<void> step_command(size_t wi) {
    if (!works_[wi].entry) {
      Work& w = works_[wi];
      const CommandSpec* known = command_spec(w.cmd->name, w.cmd->sub);
      w.entry = known ? known->indicator : nullptr;
      if (!w.entry) return invalid("unknown command '{}'", w.cmd->name);
      w.call.entry = w.entry;
      w.call.columns.reserve(w.entry->inputs.size());
      w.call.inputs.reserve(w.entry->inputs.size());
    }
    if (works_[wi].waiting) {
      Work& w = works_[wi];
      w.waiting = false;
      Column col = TRY(exec::input_floats(pop_val(), w.entry->inputs[w.next], height()));
      take_input(w, std::move(col));
    }
    for (;;) {
      Work& w = works_[wi];
      const auto& ins = w.entry->inputs;
      if (w.next >= ins.size()) break;
      const Input kind = ins[w.next];
      const auto& series = w.cmd->series;
      bool written = w.next < series.size() && !empty_name(series[w.next]);
      if (kind == Input::Flags) {
        if (series.empty()) return invalid("a boolean series argument is required");
        written = true;  // an empty item is evaluated, and refused, as a name
      } else if (kind == Input::Operand && !written) {
        return invalid("series argument #{} is required", w.next);
      }
      if (written) {
        w.waiting = true;
        tasks_.push_back({&series[w.next], -1, 0});
        return {};
      }
      take_input(w, TRY(exec::col_f64(frame_, indicators::default_column(kind))));
    }
    // Nested commands have finished by now, so this record and its task are the last on their
    // stacks.
    Work w = std::move(works_[wi]);
    works_.pop_back();
    tasks_.pop_back();
    TRY(exec::read_args(*w.cmd, *w.entry, w.call.args));
    if (w.root && mode_ == Root::Prepare) {
      // The caller runs the entry itself.
      prepared = std::move(w.call);
      prepared->entry = w.entry;
      // loop() ends by popping a value, so a placeholder is left for it.
      vals_.emplace_back(0.0);
      return {};
    }
    const indicators::Call call = w.call.call();
    vals_.emplace_back(line_column(w.entry->batch(call)));
    if (w.root && mode_ == Root::RunAndCapture && w.entry->final_state) state = w.entry->final_state(call);
    return {};
  }
};


}  // namespace

Result<Column> execute(const DataFrame& frame, const Node& node) {
  Engine e(frame);
  return exec::value_column(TRY(e.run_node(node, Engine::Root::Run)), frame.height());
}

Result<Evaluated> execute_with_state(const DataFrame& frame, const Node& node) {
  Engine e(frame);
  Column c = exec::value_column(TRY(e.run_node(node, Engine::Root::RunAndCapture)), frame.height());
  return Evaluated{std::move(c), std::move(e.state)};
}

Result<Column> exec_bare_command(const DataFrame& frame, std::string_view name) {
  Command cmd = TRY(bind_command(name, std::nullopt, {}, {}));
  Engine e(frame);
  return exec::value_column(TRY(e.run_command(cmd, Engine::Root::Run)), frame.height());
}

Result<CommandCall> prepare_call(const DataFrame& frame, const Command& cmd) {
  Engine e(frame);
  // The command opens on an empty stack and is therefore the root, so success means that
  // `prepared` is set.
  TRY(e.run_command(cmd, Engine::Root::Prepare));
  return std::move(*e.prepared);
}


}  // namespace tarvo::directive::oracle
