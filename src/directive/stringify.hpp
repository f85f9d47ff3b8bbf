#pragma once
// Canonical directive text: normalised command name, canonical sub-command,
// only the arguments and operands that differ from their defaults, no
// spaces, and only the parentheses needed to read back the same tree.
//
// The bound form (the frame's column name) compares each argument's token
// with the default's token; the unbound form (directive_stringify) compares
// the text as written, so "stddev:20,1.0" keeps its "1.0" there.
#include <span>
#include <string>

#include "directive/types.hpp"

namespace tarvo::directive::stringify {

std::string stringify(const Node& node);
std::string stringify(const CstNode& node);
std::string stringify_command(const Command& cmd);
std::string stringify_command(const CstCommand& cmd);
// sep + items joined by ",", trailing empty items dropped; "" when none is left.
std::string join_with(char sep, std::span<const std::string> items);

}  // namespace tarvo::directive::stringify
