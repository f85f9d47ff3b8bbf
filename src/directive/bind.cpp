#include "directive/bind.hpp"

#include <string>
#include <utility>

#include "directive/command_table.hpp"

namespace tarvo::directive {
namespace {

using Err = std::unexpected<TarvoError>;

template <class... A>
Err invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

// Steps shared by binding and the form check: the name, the sub-command,
// the pair's signature and the count of written positions.
struct Head {
  std::string name;
  std::optional<std::string_view> sub;
  const CommandSpec* sig;
};

Result<Head> resolve_head(std::string_view name, std::optional<std::string_view> sub, size_t written) {
  Head h{normalize(name), std::nullopt, nullptr};
  h.sub = canon_sub(h.name, sub);
  h.sig = command_spec(h.name, h.sub);
  if (!h.sig) {
    if (!is_command_name(h.name)) return invalid("unknown command \"{}\"", h.name);
    if (h.sub) return invalid("command \"{}\" has no sub-command \"{}\"", h.name, *h.sub);
    return invalid("command \"{}\" requires a sub-command", h.name);
  }
  if (written > h.sig->args.size())
    return invalid("command \"{}\" accepts at most {} argument(s), got {}", h.name, h.sig->args.size(), written);
  return h;
}

Err refused(const Head& h, size_t i, const std::string& reason, std::string_view text) {
  return invalid("{}: argument #{} {}, got '{}'", h.name, i, reason, text);
}

// The two periods the command's table entry orders (mavp's least and
// greatest): an error when both are known and out of order. value(k) gives
// the argument at position k, or none.
template <class Value>
Result<void> check_order(const Head& h, Value value) {
  const auto* e = h.sig->indicator;
  if (!e || e->ordered.low < 0) return {};
  const auto lo = value(e->ordered.low), hi = value(e->ordered.high);
  if (!lo || !hi || *lo <= *hi) return {};
  return invalid("{}: {} ({}) must be <= {} ({})", h.name, e->params[e->ordered.low].name, *lo,
                 e->params[e->ordered.high].name, *hi);
}

}  // namespace

Result<Command> bind_command(std::string_view name, std::optional<std::string_view> sub,
                             std::span<const RawArg> args, std::span<const CstNode> series) {
  auto head = TRY(resolve_head(name, sub, args.size()));
  const auto& sig = *head.sig;
  Command cmd;
  cmd.args.reserve(sig.args.size());
  for (size_t i = 0; i < sig.args.size(); ++i) {
    if (i >= args.size() || !args[i]) {
      auto d = sig.args[i].def.value();
      if (!d) return invalid("{}: argument #{} is required", head.name, i);
      cmd.args.push_back(std::move(*d));
      continue;
    }
    auto v = sig.args[i].bound.bind(*args[i]);
    if (!v) return refused(head, i, v.error(), *args[i]);
    cmd.args.push_back(std::move(*v));
  }
  TRY(check_order(head, [&](size_t k) { return std::optional(std::get<uint64_t>(cmd.args[k])); }));
  cmd.series.reserve(series.size());
  for (const auto& s : series) {
    cmd.series.push_back(TRY(bind_node(s)));
  }
  if (head.sub) cmd.sub = std::string(*head.sub);
  cmd.name = std::move(head.name);
  return cmd;
}

Result<Node> bind_node(const CstNode& node) {
  if (auto* n = node.as<CstNode::Name>()) return Node{Node::Name{n->text}};
  if (auto* n = node.as<CstNode::Number>()) return Node{Node::Number{n->value}};
  if (auto* c = node.as<CstCommand>()) {
    std::optional<std::string_view> sub;
    if (c->sub) sub = *c->sub;
    return Node{TRY(bind_command(c->name, sub, c->args, c->series))};
  }
  if (auto* u = node.as<CstNode::Unary>()) {
    return Node{Node::Unary{u->op, std::make_unique<Node>(TRY(bind_node(*u->operand)))}};
  }
  const auto& b = std::get<CstNode::Binary>(node.v);
  auto left = std::make_unique<Node>(TRY(bind_node(*b.left)));
  auto right = std::make_unique<Node>(TRY(bind_node(*b.right)));
  return Node{Node::Binary{b.op, std::move(left), std::move(right)}};
}

Result<void> check_form(const CstNode& node) {
  if (auto* n = node.as<CstNode::Name>()) return check_bare_name(n->text);
  if (node.as<CstNode::Number>()) return {};
  if (auto* u = node.as<CstNode::Unary>()) return check_form(*u->operand);
  if (auto* b = node.as<CstNode::Binary>()) {
    TRY(check_form(*b->left));
    return check_form(*b->right);
  }
  const auto& c = std::get<CstCommand>(node.v);
  std::optional<std::string_view> sub;
  if (c.sub) sub = *c.sub;
  auto head = TRY(resolve_head(c.name, sub, c.args.size()));
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (!c.args[i]) continue;
    auto v = head.sig->args[i].bound.bind(*c.args[i]);
    if (!v) return refused(head, i, v.error(), *c.args[i]);
  }
  auto written = [&](size_t k) -> std::optional<uint64_t> {
    if (k >= c.args.size() || !c.args[k]) return std::nullopt;
    auto v = head.sig->args[k].bound.bind(*c.args[k]);
    return v ? std::optional(std::get<uint64_t>(*v)) : std::nullopt;
  };
  TRY(check_order(head, written));
  for (const auto& s : c.series) TRY(check_form(s));
  return {};
}

Result<void> check_bare(const Node& node) {
  if (auto* n = node.as<Node::Name>()) return check_bare_name(n->text);
  if (node.as<Node::Number>()) return {};
  if (auto* u = node.as<Node::Unary>()) return check_bare(*u->operand);
  if (auto* b = node.as<Node::Binary>()) {
    TRY(check_bare(*b->left));
    return check_bare(*b->right);
  }
  for (const auto& s : std::get<Command>(node.v).series) TRY(check_bare(s));
  return {};
}

Result<void> check_bare_name(std::string_view name) {
  std::string n = normalize(name);
  if (is_command_name(n) && !command_spec(n, std::nullopt))
    return invalid("command \"{}\" requires a sub-command", n);
  return {};
}

}  // namespace tarvo::directive
