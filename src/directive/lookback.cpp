#include "directive/lookback.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/table.hpp"
#include "compute/kernels/saturating.hpp"
#include "core/text.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"
#include "directive/visit.hpp"

namespace tarvo::directive::lookback {
namespace {

// The entry of a line: the pair itself, else the command's main line, else
// any of its lines (a command without a main line has one formula for all,
// and style's unknown or missing patterns count 0 like its colour lines).
const indicators::Indicator* entry_of(std::string_view name, std::optional<std::string_view> sub) {
  if (sub)
    if (const auto* e = indicators::find_indicator(name, *sub)) return e;
  if (const auto* e = indicators::find_indicator(name)) return e;
  for (const auto& e : indicators::indicator_table())
    if (e.command == name) return &e;
  return nullptr;
}

}  // namespace

uint64_t ma_lookback(uint64_t n, uint64_t matype) { return indicators::ma::type_lookback(n, matype); }

Result<uint64_t> arg(std::span<const ArgValue> args, size_t pos) {
  if (pos < args.size())
    if (auto* v = std::get_if<uint64_t>(&args[pos])) return *v;
  return std::unexpected(internal_error(fmt::format("argument is not a usize: {}", arg_debug(args, pos))));
}

Result<uint64_t> own_lookback(std::string_view name, std::optional<std::string_view> sub,
                              std::span<const ArgValue> args) {
  const auto* e = entry_of(name, sub);
  if (!e) return std::unexpected(internal_error("every bound command has a lookback arm"));
  // Only the positions the formula names are periods; it never reads another.
  std::array<uint64_t, 8> a{};
  for (size_t i = 0; i < a.size(); ++i)
    if (e->lookback.reads & (1u << i)) a[i] = TRY(arg(args, i));
  return e->lookback_rows(a);
}

// The deepest path: a command adds its own lookback to that of its deepest
// operand, an operator takes the larger of its operands'. Walked top-down
// with the sum so far along each path, so any depth costs constant stack.
Result<uint64_t> lookback(const Node& node) {
  uint64_t deepest = 0;
  TRY(visit_down(node, uint64_t{0}, [&](const Node& n, uint64_t above) -> Result<uint64_t> {
    uint64_t own = 0;
    if (auto* x = n.as<Node::Name>()) {
      // A bare command name counts as that command with its defaults; any
      // other name (a column, or a command that cannot stand bare) counts 0.
      if (auto c = bind_command(x->text, std::nullopt, {}, {})) {
        std::optional<std::string_view> sub;
        if (c->sub) sub = *c->sub;
        own = TRY(own_lookback(c->name, sub, c->args));
      }
    } else if (auto* c = n.as<Command>()) {
      std::optional<std::string_view> sub;
      if (c->sub) sub = *c->sub;
      own = TRY(own_lookback(c->name, sub, c->args));
    }
    const uint64_t total = kernels::sat::add(above, own);
    deepest = std::max(deepest, total);
    return total;
  }));
  return deepest;
}

}  // namespace tarvo::directive::lookback
