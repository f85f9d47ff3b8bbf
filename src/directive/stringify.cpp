#include "directive/stringify.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// Writes the canonical text into one buffer, parents before children, from
// an explicit list of pending pieces: the cost is linear in the text and the
// C++ stack stays flat whatever the depth of the tree.
template <class Arg>
class Writer {
  using N = BasicNode<Arg>;
  using C = BasicCommand<Arg>;

 public:
  std::string out;

  void node(const N& root) {
    todo_.push_back({&root, nullptr, {}});
    run();
  }
  void command(const C& c) {
    todo_.push_back({nullptr, &c, {}});
    run();
  }

 private:
  // A node, a command, or a literal piece of text.
  struct Piece {
    const N* node;
    const C* cmd;
    std::string_view text;
  };
  std::vector<Piece> todo_;

  // Name, sub-command and arguments, and how many series items are written
  // (trailing default operands dropped).
  struct Head {
    std::string text;
    bool args = false;
    bool sub = false;
    const CommandSpec* sig = nullptr;
    size_t series = 0;
  };

  static bool empty_item(const C& c, const CommandSpec* sig, size_t j) {
    const auto* name = c.series[j].template as<typename N::Name>();
    if (!name) return false;
    return name->text.empty() || (sig && j < sig->series.size() && name->text == sig->series[j]);
  }

  static Head head(const C& c) {
    Head h;
    std::string n = normalize(c.name);
    std::optional<std::string_view> written_sub;
    if (c.sub) written_sub = *c.sub;
    auto sub = canon_sub(n, written_sub);
    h.text = n;
    if (sub) {
      h.text += '.';
      h.text += *sub;
      h.sub = true;
    }
    h.sig = command_spec(n, sub);
    std::vector<std::string> items;
    items.reserve(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) items.push_back(arg_item(c.args[i], default_token(h.sig, i)));
    std::string args = join_with(':', items);
    h.args = !args.empty();
    h.text += args;
    for (size_t j = c.series.size(); j > 0; --j)
      if (!empty_item(c, h.sig, j - 1)) {
        h.series = j;
        break;
      }
    return h;
  }

  // Whether the text of n ends in a command's argument, so that as a left
  // operand it must be put in parentheses ("(ma:5)-3"). Follows the right
  // edge of n down to where its text ends.
  static bool ends_in_arg(const N* n) {
    for (;;) {
      if (auto* u = n->template as<typename N::Unary>()) {
        if (u->operand->template as<typename N::Binary>()) return false;
        n = u->operand.get();
      } else if (auto* b = n->template as<typename N::Binary>()) {
        auto* rb = b->right->template as<typename N::Binary>();
        if (rb && strength(rb->op) <= strength(b->op)) return false;
        n = b->right.get();
      } else if (auto* c = n->template as<C>()) {
        Head h = head(*c);
        return h.series == 0 && h.args;
      } else {
        return false;
      }
    }
  }

  // A command written as its bare name reads back as that name, which a
  // series item takes without parentheses.
  static bool bare(const N& n) {
    const auto* c = n.template as<C>();
    if (!c) return false;
    Head h = head(*c);
    return !h.sub && !h.args && h.series == 0 && is_identifier(h.text);
  }

  void push_text(std::string_view t) { todo_.push_back({nullptr, nullptr, t}); }
  void push_node(const N& n) { todo_.push_back({&n, nullptr, {}}); }

  void write_command(const C& c) {
    Head h = head(c);
    out += h.text;
    // Pieces go on the list last first.
    for (size_t j = h.series; j > 0; --j) {
      const N& s = c.series[j - 1];
      if (auto* name = s.template as<typename N::Name>()) {
        if (!empty_item(c, h.sig, j - 1)) push_text(name->text);
      } else if (bare(s)) {
        push_node(s);
      } else {
        push_text(")");
        push_node(s);
        push_text("(");
      }
      push_text(j == 1 ? "@" : ",");
    }
  }

  void write(const N& n) {
    if (auto* x = n.template as<typename N::Name>()) {
      out += x->text;
    } else if (auto* x = n.template as<typename N::Number>()) {
      out += number_text(x->value);
    } else if (auto* c = n.template as<C>()) {
      write_command(*c);
    } else if (auto* u = n.template as<typename N::Unary>()) {
      out += spelling(u->op);
      if (u->operand->template as<typename N::Binary>()) {
        push_text(")");
        push_node(*u->operand);
        push_text("(");
      } else {
        push_node(*u->operand);
      }
    } else {
      const auto& b = std::get<typename N::Binary>(n.v);
      const uint8_t s = strength(b.op);
      auto* lb = b.left->template as<typename N::Binary>();
      auto* rb = b.right->template as<typename N::Binary>();
      const bool lp = (lb && strength(lb->op) < s) || ends_in_arg(b.left.get());
      const bool rp = rb && strength(rb->op) <= s;
      if (rp) push_text(")");
      push_node(*b.right);
      if (rp) push_text("(");
      push_text(spelling(b.op));
      if (lp) push_text(")");
      push_node(*b.left);
      if (lp) push_text("(");
    }
  }

  void run() {
    while (!todo_.empty()) {
      Piece p = todo_.back();
      todo_.pop_back();
      if (p.node) write(*p.node);
      else if (p.cmd) write_command(*p.cmd);
      else out += p.text;
    }
  }
};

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
  Writer<ArgValue> w;
  w.node(node);
  return std::move(w.out);
}
std::string stringify(const CstNode& node) {
  Writer<RawArg> w;
  w.node(node);
  return std::move(w.out);
}
std::string stringify_command(const Command& cmd) {
  Writer<ArgValue> w;
  w.command(cmd);
  return std::move(w.out);
}
std::string stringify_command(const CstCommand& cmd) {
  Writer<RawArg> w;
  w.command(cmd);
  return std::move(w.out);
}

}  // namespace tarvo::directive::stringify
