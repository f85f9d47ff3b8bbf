/*
 * Flattens a raw or bound directive tree into one line by recursion. tree_text tries the node
 * kinds in turn, calls itself for operands and series, and leaves each command argument to the
 * arg_text overload for its type.
 */
#pragma once
// Compact structural text of directive trees for assertions:
// 'name', #number, (Op operand...), {command.sub:args@series}.
#include <string>

#include "core/text.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::testing {

// The table is indexed by the numeric value of BinOp, so its order must follow the enum, and a new
// operator needs its entry at the same place.
inline const char* op_name(BinOp op) {
  static const char* n[] = {"Lt", "Le", "Eq", "Ne", "Ge", "Gt", "CrossAbove", "CrossBelow",
                            "Cross", "Add", "Sub", "Mul", "Div", "And", "Or", "Xor"};
  return n[static_cast<int>(op)];
}

// An omitted argument still shows its slot: "ma:,5" gives {ma:_,5}.
inline std::string arg_text(const RawArg& a) { return a ? *a : "_"; }
// The cases are positions in the variant, and the leading letter keeps an unsigned 5 apart from a
// double 5.
inline std::string arg_text(const ArgValue& a) {
  switch (a.index()) {
    case 0: return "u" + std::to_string(std::get<uint64_t>(a));
    case 1: return "i" + std::to_string(std::get<int64_t>(a));
    case 2: return "f" + text::format_f64(std::get<double>(a));
    default: return "s" + std::get<std::string>(a);
  }
}

template <class Arg>
std::string tree_text(const BasicNode<Arg>& n) {
  using N = BasicNode<Arg>;
  if (auto* x = n.template as<typename N::Name>()) return "'" + x->text + "'";
  if (auto* x = n.template as<typename N::Number>()) return "#" + text::format_f64(x->value);
  if (auto* x = n.template as<typename N::Unary>())
    return std::string("(") + (x->op == UnaryOp::Neg ? "Neg " : "Not ") + tree_text(*x->operand) + ")";
  if (auto* x = n.template as<typename N::Binary>())
    return std::string("(") + op_name(x->op) + " " + tree_text(*x->left) + " " + tree_text(*x->right) + ")";
  // With the other four kinds ruled out, the node must hold a command; std::get throws otherwise.
  const auto& c = std::get<BasicCommand<Arg>>(n.v);
  std::string s = "{" + c.name;
  if (c.sub) s += "." + *c.sub;
  if (!c.args.empty()) {
    s += ":";
    for (size_t i = 0; i < c.args.size(); ++i) s += (i ? "," : "") + arg_text(c.args[i]);
  }
  if (!c.series.empty()) {
    s += "@";
    for (size_t i = 0; i < c.series.size(); ++i) s += (i ? "," : "") + tree_text(c.series[i]);
  }
  return s + "}";
}

}  // namespace tarvo::directive::testing
