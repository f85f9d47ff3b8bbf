#include "directive/reads.hpp"

#include "compute/indicators/table.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/parser.hpp"
#include "directive/visit.hpp"

namespace tarvo::directive {

bool reads(const core::DataFrame& frame, std::string_view text, std::string_view name) {
  auto tree = parse(text);
  if (!tree) return false;
  bool found = false;
  auto defaults_read = [&](const Command& cmd) {
    const CommandSpec* row = command_spec(cmd.name, cmd.sub);
    if (!row || !row->indicator) return false;
    const auto& inputs = row->indicator->inputs;
    for (size_t k = 0; k < inputs.size(); ++k) {
      const auto* written = k < cmd.series.size() ? cmd.series[k].as<Node::Name>() : nullptr;
      if (k < cmd.series.size() && !(written && written->text.empty())) continue;
      if (indicators::default_column(inputs[k]) == name) return true;
    }
    return false;
  };
  (void)visit_down(**tree, 0, [&](const Node& n, int) -> Result<int> {
    if (const auto* x = n.as<Node::Name>()) {
      if (x->text == name) {
        found = true;
      } else if (const auto pos = frame.column_pos(x->text); !pos || frame.is_computed(frame.names()[*pos])) {
        // Not a data column: evaluated as the command of that name.
        if (auto bare = bind_command(x->text, std::nullopt, {}, {})) found |= defaults_read(*bare);
      }
    } else if (const auto* c = n.as<Node::Command>()) {
      found |= defaults_read(*c);
    }
    return 0;
  });
  return found;
}

}  // namespace tarvo::directive
