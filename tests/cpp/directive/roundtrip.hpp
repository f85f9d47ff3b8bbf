#pragma once
// Round-trip check of the canonical (bound-form) text: it must parse and
// bind to the same directive and be its own canonical text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "directive/bind.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"
#include "directive/stringify.hpp"

namespace tarvo::directive::testing {

// Negation of a literal is written like a negative literal ("-5").
inline const Node* fold_neg(const Node& n, Node& scratch) {
  auto* u = n.as<Node::Unary>();
  if (!u || u->op != UnaryOp::Neg) return &n;
  Node tmp;
  const Node* inner = fold_neg(*u->operand, tmp);
  auto* num = inner->as<Node::Number>();
  if (!num) return &n;
  scratch = Node{Node::Number{-num->value}};
  return &scratch;
}

bool same_directive(const Node& a, const Node& b, std::string& why);

// A series operand that reads the default column: absent, an empty item,
// or the default name itself.
inline bool is_default_operand(const Command& c, size_t j) {
  if (j >= c.series.size()) return true;
  auto* n = c.series[j].as<Node::Name>();
  if (!n) return false;
  if (n->text.empty()) return true;
  std::optional<std::string_view> sub;
  if (c.sub) sub = *c.sub;
  const CommandSpec* sig = command_spec(c.name, sub);
  return sig && j < sig->series.size() && n->text == sig->series[j];
}

inline bool same_command(const Command& a, const Command& b, std::string& why) {
  if (a.name != b.name || a.sub != b.sub) return why = "command " + a.name + " vs " + b.name, false;
  if (a.args != b.args) return why = "arguments of " + a.name, false;
  size_t n = std::max(a.series.size(), b.series.size());
  for (size_t j = 0; j < n; ++j) {
    bool da = is_default_operand(a, j), db = is_default_operand(b, j);
    if (da && db) continue;
    if (da != db) return why = "series operand " + std::to_string(j) + " of " + a.name, false;
    if (!same_directive(a.series[j], b.series[j], why)) return false;
  }
  return true;
}

inline bool same_directive(const Node& a0, const Node& b0, std::string& why) {
  Node sa, sb;
  const Node& a = *fold_neg(a0, sa);
  const Node& b = *fold_neg(b0, sb);
  // A command written with nothing but defaults reads back as its bare name.
  auto as_command = [](const Node& n) -> std::optional<Command> {
    if (n.as<Command>()) return std::nullopt;
    if (auto* nm = n.as<Node::Name>()) {
      auto c = bind_command(nm->text, std::nullopt, {}, {});
      if (c) return std::move(*c);
    }
    return std::nullopt;
  };
  if (a.v.index() != b.v.index()) {
    auto* ca = a.as<Command>();
    auto* cb = b.as<Command>();
    if (ca && !cb) {
      auto bc = as_command(b);
      if (bc) return same_command(*ca, *bc, why);
    }
    if (cb && !ca) {
      auto ac = as_command(a);
      if (ac) return same_command(*ac, *cb, why);
    }
    return why = "node kinds differ", false;
  }
  if (auto* x = a.as<Node::Name>()) return x->text == b.as<Node::Name>()->text || (why = "name " + x->text, false);
  if (auto* x = a.as<Node::Number>()) {
    double y = b.as<Node::Number>()->value;
    return x->value == y || (std::isnan(x->value) && std::isnan(y)) || (why = "number", false);
  }
  if (auto* x = a.as<Node::Unary>()) {
    auto* y = b.as<Node::Unary>();
    return (x->op == y->op || (why = "unary op", false)) && same_directive(*x->operand, *y->operand, why);
  }
  if (auto* x = a.as<Node::Binary>()) {
    auto* y = b.as<Node::Binary>();
    return (x->op == y->op || (why = "binary op", false)) && same_directive(*x->left, *y->left, why) &&
           same_directive(*x->right, *y->right, why);
  }
  return same_command(*a.as<Command>(), *b.as<Command>(), why);
}

// Checks the round trip of a text that binds; returns its canonical text.
inline std::string expect_round_trip(std::string_view text) {
  auto input = parse(text);
  EXPECT_TRUE(input) << text;
  if (!input) return {};
  std::string t = stringify::stringify(**input);
  auto again = parse(t);
  EXPECT_TRUE(again) << text << " -> " << t << ": " << (again ? "" : again.error().text);
  if (!again) return t;
  EXPECT_EQ(stringify::stringify(**again), t) << text;
  std::string why;
  EXPECT_TRUE(same_directive(**input, **again, why)) << text << " -> " << t << ": " << why;
  return t;
}

}  // namespace tarvo::directive::testing
