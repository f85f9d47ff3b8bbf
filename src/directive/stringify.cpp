#include "directive/stringify.hpp"

#include <optional>
#include <string_view>

#include "directive/number.hpp"
#include "directive/command_table.hpp"

namespace tarvo::directive::stringify {
namespace {

// The text of the default at position i, if there is one.
std::optional<std::string> default_token(const CommandSpec* sig, size_t i) {
  if (!sig || i >= sig->args.size()) return std::nullopt;
  auto v = sig->args[i].def.value();
  if (!v) return std::nullopt;
  return to_token(*v);
}

std::string arg_item(const RawArg& a, const std::optional<std::string>& def) {
  if (!a || (def && *a == *def)) return {};
  return *a;
}

std::string arg_item(const ArgValue& a, const std::optional<std::string>& def) {
  std::string t = to_token(a);
  if (def && t == *def) return {};
  return t;
}

bool is_identifier(std::string_view t) {
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (t.empty() || !start(t[0])) return false;
  for (char c : t)
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

template <class Arg>
std::string write_command(const BasicCommand<Arg>& c, bool* ends_in_arg);

template <class Arg>
std::string write(const BasicNode<Arg>& node, bool* ends_in_arg) {
  using N = BasicNode<Arg>;
  *ends_in_arg = false;
  if (auto* n = node.template as<typename N::Name>()) return n->text;
  if (auto* n = node.template as<typename N::Number>()) return number_text(n->value);
  if (auto* c = node.template as<BasicCommand<Arg>>()) return write_command(*c, ends_in_arg);
  if (auto* u = node.template as<typename N::Unary>()) {
    bool inner_binary = u->operand->template as<typename N::Binary>() != nullptr;
    std::string t = write(*u->operand, ends_in_arg);
    if (inner_binary) {
      *ends_in_arg = false;
      return std::string(spelling(u->op)) + "(" + t + ")";
    }
    return std::string(spelling(u->op)) + t;
  }
  const auto& b = std::get<typename N::Binary>(node.v);
  uint8_t s = strength(b.op);
  bool left_arg = false, right_arg = false;
  std::string l = write(*b.left, &left_arg);
  std::string r = write(*b.right, &right_arg);
  auto* lb = b.left->template as<typename N::Binary>();
  auto* rb = b.right->template as<typename N::Binary>();
  if ((lb && strength(lb->op) < s) || left_arg) l = "(" + l + ")";
  if (rb && strength(rb->op) <= s) {
    r = "(" + r + ")";
    right_arg = false;
  }
  *ends_in_arg = right_arg;
  return l + std::string(spelling(b.op)) + r;
}

template <class Arg>
std::string write_command(const BasicCommand<Arg>& c, bool* ends_in_arg) {
  using N = BasicNode<Arg>;
  std::string n = normalize(c.name);
  std::optional<std::string_view> written_sub;
  if (c.sub) written_sub = *c.sub;
  auto sub = canon_sub(n, written_sub);
  std::string out = n;
  if (sub) {
    out += '.';
    out += *sub;
  }
  const CommandSpec* sig = command_spec(n, sub);
  std::vector<std::string> items;
  items.reserve(c.args.size());
  for (size_t i = 0; i < c.args.size(); ++i) items.push_back(arg_item(c.args[i], default_token(sig, i)));
  std::string args = join_with(':', items);
  items.clear();
  for (size_t j = 0; j < c.series.size(); ++j) {
    const auto& s = c.series[j];
    if (auto* name = s.template as<typename N::Name>()) {
      bool is_default = sig && j < sig->series.size() && name->text == sig->series[j];
      items.push_back(name->text.empty() || is_default ? std::string() : name->text);
    } else {
      bool ignored;
      std::string t = write(s, &ignored);
      // A command written as its bare name reads back as that name, which a
      // series item takes without parentheses; writing it so keeps the text
      // its own canonical form.
      items.push_back(is_identifier(t) ? t : "(" + t + ")");
    }
  }
  std::string series = join_with('@', items);
  *ends_in_arg = series.empty() && !args.empty();
  return out + args + series;
}

}  // namespace

std::string join_with(char sep, std::span<const std::string> items) {
  size_t n = items.size();
  while (n > 0 && items[n - 1].empty()) --n;
  if (n == 0) return {};
  std::string out(1, sep);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

std::string stringify(const Node& node) {
  bool ignored;
  return write(node, &ignored);
}
std::string stringify(const CstNode& node) {
  bool ignored;
  return write(node, &ignored);
}
std::string stringify_command(const Command& cmd) {
  bool ignored;
  return write_command(cmd, &ignored);
}
std::string stringify_command(const CstCommand& cmd) {
  bool ignored;
  return write_command(cmd, &ignored);
}

}  // namespace tarvo::directive::stringify
