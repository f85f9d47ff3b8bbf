#pragma once
// Tree visits without recursion, so that a pass costs constant C++ stack
// whatever the depth of the directive.
#include <vector>

#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive {

// Calls visit(node, state) on every node, parents before children and
// children in order (a binary's left before its right, a command's series
// operands first to last). visit returns the state its children receive,
// or an error that ends the visit.
template <class Arg, class State, class Visit>
Result<void> visit_down(const BasicNode<Arg>& root, State state, Visit visit) {
  using N = BasicNode<Arg>;
  struct Item {
    const N* node;
    State state;
  };
  std::vector<Item> stack{{&root, std::move(state)}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const N& n = *item.node;
    State inner = TRY(visit(n, item.state));
    if (auto* u = n.template as<typename N::Unary>()) {
      stack.push_back({u->operand.get(), std::move(inner)});
    } else if (auto* b = n.template as<typename N::Binary>()) {
      stack.push_back({b->right.get(), inner});
      stack.push_back({b->left.get(), std::move(inner)});
    } else if (auto* c = n.template as<typename N::Command>()) {
      for (auto it = c->series.rbegin(); it != c->series.rend(); ++it) stack.push_back({&*it, inner});
    }
  }
  return {};
}

}  // namespace tarvo::directive
