/*
 * Checks parsed commands against the command table and turns the syntax tree into bound nodes.
 * Both binding entry points go through bind_head, which resolves the signature, converts each
 * argument and fills in defaults; nested nodes are assembled by bind_node. check_form applies the
 * same name and argument tests to the unbound tree but builds nothing and tolerates omitted
 * arguments. Binding copies bare names through untested, so check_form and check_bare are what
 * reject a command name that lacks its sub-command. The first error ends the work and is returned.
 */
#include "directive/bind.hpp"

#include <string>
#include <utility>
#include <vector>

#include "directive/command_table.hpp"
#include "directive/visit.hpp"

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

// The name is normalised first because the sub-command and signature lookups both take the
// normalised form. A Head that is returned has a non-null sig. Only too many arguments are refused
// here; bind_head finds the missing ones.
Result<Head> resolve_head(std::string_view name, std::optional<std::string_view> sub, size_t written) {
  Head h{normalize(name), std::nullopt, nullptr};
  h.sub = canon_sub(h.name, sub);
  h.sig = command_spec(h.name, h.sub);
  if (!h.sig) {
    // The name is tested before the sub-command, so a misspelt name is reported as unknown even
    // when a sub-command came with it.
    if (!is_command_name(h.name)) return invalid("unknown command \"{}\"", h.name);
    if (h.sub) return invalid("command \"{}\" has no sub-command \"{}\"", h.name, *h.sub);
    return invalid("command \"{}\" requires a sub-command", h.name);
  }
  if (written > h.sig->args.size())
    return invalid("command \"{}\" accepts at most {} argument(s), got {}", h.name, h.sig->args.size(), written);
  return h;
}

// The position i counts from zero, so a bad second argument is reported as #1.
Err refused(const Head& h, size_t i, const std::string& reason, std::string_view text) {
  return invalid("{}: argument #{} {}, got '{}'", h.name, i, reason, text);
}

// The two periods the command's table entry orders (mavp's least and
// greatest): an error when both are known and out of order. value(k) gives
// the argument at position k, or none.
template <class Value>
Result<void> check_order(const Head& h, Value value) {
  const auto* e = h.sig->indicator;
  // A negative low position means the entry orders no pair.
  if (!e || e->ordered.low < 0) return {};
  const auto lo = value(e->ordered.low), hi = value(e->ordered.high);
  // Equal periods pass: 5 and 5 is accepted, 5 and 3 is refused.
  if (!lo || !hi || *lo <= *hi) return {};
  return invalid("{}: {} ({}) must be <= {} ({})", h.name, e->params[e->ordered.low].name, *lo,
                 e->params[e->ordered.high].name, *hi);
}

// The command's name, sub-command and arguments, without its series.
Result<Command> bind_head(std::string_view name, std::optional<std::string_view> sub,
                          std::span<const RawArg> args) {
  auto head = TRY(resolve_head(name, sub, args.size()));
  const auto& sig = *head.sig;
  Command cmd;
  cmd.args.reserve(sig.args.size());
  // Runs over the signature, not the written arguments, so cmd.args ends with one value per
  // signature position. With three positions and one written argument, positions 1 and 2 take
  // their defaults, as an empty slot does.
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
  // Runs once defaults are in place, so a written period is also compared with a defaulted one.
  // Ordered positions must hold uint64_t, or std::get throws.
  TRY(check_order(head, [&](size_t k) { return std::optional(std::get<uint64_t>(cmd.args[k])); }));
  if (head.sub) cmd.sub = std::string(*head.sub);
  cmd.name = std::move(head.name);
  return cmd;
}

}  // namespace

Result<Command> bind_command(std::string_view name, std::optional<std::string_view> sub,
                             std::span<const RawArg> args, std::span<const CstNode> series) {
  Command cmd = TRY(bind_head(name, sub, args));
  cmd.series.reserve(series.size());
  for (const auto& s : series) cmd.series.push_back(TRY(bind_node(s)));
  return cmd;
}

// Bottom-up without recursion: a node's own parts are bound when it is
// reached (so errors come depth first, left before right), its children
// next, and the node is assembled from them when the last one is done.
Result<Node> bind_node(const CstNode& root) {
  // A node whose children are still being bound; next is the child to reach next.
  struct Open {
    const CstNode* src;
    Node out;
    size_t next = 0, children = 0;
  };
  std::vector<Open> stack;
  // Finished nodes waiting for their parent, in left-to-right order.
  std::vector<Node> done;
  auto reach = [&](const CstNode& n) -> Result<void> {
    if (auto* x = n.as<CstNode::Name>()) {
      done.push_back(Node{Node::Name{x->text}});
    } else if (auto* x = n.as<CstNode::Number>()) {
      done.push_back(Node{Node::Number{x->value}});
    } else if (auto* c = n.as<CstCommand>()) {
      std::optional<std::string_view> sub;
      if (c->sub) sub = *c->sub;
      Command cmd = TRY(bind_head(c->name, sub, c->args));
      cmd.series.reserve(c->series.size());
      stack.push_back({&n, Node{std::move(cmd)}, 0, c->series.size()});
    } else if (auto* u = n.as<CstNode::Unary>()) {
      stack.push_back({&n, Node{Node::Unary{u->op, nullptr}}, 0, 1});
    } else {
      stack.push_back({&n, Node{Node::Binary{std::get<CstNode::Binary>(n.v).op, nullptr, nullptr}}, 0, 2});
    }
    return {};
  };
  auto child = [](const CstNode& n, size_t k) -> const CstNode& {
    if (auto* u = n.as<CstNode::Unary>()) return *u->operand;
    if (auto* b = n.as<CstNode::Binary>()) return k == 0 ? *b->left : *b->right;
    return std::get<CstCommand>(n.v).series[k];
  };
  TRY(reach(root));
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next < top.children) {
      // next advances before reach is called, because reach may grow the stack and leave top
      // dangling. The child reference stays good, as it points into the source tree.
      const CstNode& c = child(*top.src, top.next++);
      TRY(reach(c));
      continue;
    }
    Node out = std::move(top.out);
    const size_t k = top.children;
    stack.pop_back();
    // The last k finished nodes are this node's children. For a binary over names a and b, done
    // ends in a, b; they become left and right, are erased, and the binary takes their place. An
    // empty series gives k = 0 and removes nothing.
    auto first = done.end() - static_cast<std::ptrdiff_t>(k);
    if (auto* u = std::get_if<Node::Unary>(&out.v)) {
      u->operand = std::make_unique<Node>(std::move(first[0]));
    } else if (auto* b = std::get_if<Node::Binary>(&out.v)) {
      b->left = std::make_unique<Node>(std::move(first[0]));
      b->right = std::make_unique<Node>(std::move(first[1]));
    } else {
      auto& series = std::get<Command>(out.v).series;
      for (auto it = first; it != done.end(); ++it) series.push_back(std::move(*it));
    }
    done.erase(first, done.end());
    done.push_back(std::move(out));
  }
  return std::move(done.back());
}

Result<void> check_form(const CstNode& node) {
  return visit_down(node, 0, [](const CstNode& n, int) -> Result<int> {
    if (auto* x = n.as<CstNode::Name>()) {
      TRY(check_bare_name(x->text));
      return 0;
    }
    const auto* c = n.as<CstCommand>();
    if (!c) return 0;
    std::optional<std::string_view> sub;
    if (c->sub) sub = *c->sub;
    auto head = TRY(resolve_head(c->name, sub, c->args.size()));
    for (size_t i = 0; i < c->args.size(); ++i) {
      // An omitted argument is skipped even when it has no default; only bind_head insists on it.
      if (!c->args[i]) continue;
      auto v = head.sig->args[i].bound.bind(*c->args[i]);
      if (!v) return refused(head, i, v.error(), *c->args[i]);
    }
    // Gives none for an omitted argument, so the order is tested only when both periods are
    // written. A low of 50 with no high passes here, while bind_head compares it with the default.
    auto written = [&](size_t k) -> std::optional<uint64_t> {
      if (k >= c->args.size() || !c->args[k]) return std::nullopt;
      auto v = head.sig->args[k].bound.bind(*c->args[k]);
      return v ? std::optional(std::get<uint64_t>(*v)) : std::nullopt;
    };
    TRY(check_order(head, written));
    return 0;
  });
}

Result<void> check_bare(const Node& node) {
  return visit_down(node, 0, [](const Node& n, int) -> Result<int> {
    if (auto* x = n.as<Node::Name>()) TRY(check_bare_name(x->text));
    return 0;
  });
}

Result<void> check_bare_name(std::string_view name) {
  std::string n = normalize(name);
  // Names that are not commands pass, as do commands that have a signature without a sub-command.
  if (is_command_name(n) && !command_spec(n, std::nullopt))
    return invalid("command \"{}\" requires a sub-command", n);
  return {};
}

}  // namespace tarvo::directive
