#pragma once
// Binding: the parser's tree to the typed tree every later stage reads.
// Names are normalised, sub-command aliases resolved, argument texts
// checked against their rules and defaults filled in.
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive {

Result<Command> bind_command(std::string_view name, std::optional<std::string_view> sub,
                             std::span<const RawArg> args, std::span<const CstNode> series);
Result<Node> bind_node(const CstNode& node);

// The checks of the canonical-text function on an unbound tree: every
// command as binding would see it, except that omitted arguments are fine.
Result<void> check_form(const CstNode& node);
// The checks of the lookback function on a bound tree: its bare names.
Result<void> check_bare(const Node& node);
// A bare name of a command that cannot stand without a sub-command fails.
Result<void> check_bare_name(std::string_view name);

}  // namespace tarvo::directive
