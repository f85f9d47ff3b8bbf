#pragma once
// The directive tree. One shape serves both stages: the parser's tree keeps
// each argument as the raw text written (absent for an empty position), the
// binder's tree holds typed values with the defaults filled in.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo::directive {

enum class UnaryOp : uint8_t { Not = 0, Neg = 1 };

enum class BinOp : uint8_t {
  Lt = 0, Le = 1, Eq = 2, Ne = 3, Ge = 4, Gt = 5,
  CrossAbove = 6, CrossBelow = 7, Cross = 8,
  Add = 9, Sub = 10, Mul = 11, Div = 12,
  And = 13, Or = 14, Xor = 15,
};

// 1 binds loosest, 4 tightest; unary operators bind tighter than all.
inline constexpr std::array<uint8_t, 16> kBinStrength = {2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 1, 1, 1};

inline uint8_t strength(BinOp op) { return kBinStrength[static_cast<size_t>(op)]; }

// The spelling written back: the first of an operator's spellings.
inline std::string_view spelling(BinOp op) {
  static constexpr std::array<std::string_view, 16> kSpell = {
      "<", "<=", "==", "!=", ">=", ">", "//", "\\\\", "><", "+", "-", "*", "/", "&", "|", "^"};
  return kSpell[static_cast<size_t>(op)];
}
inline std::string_view spelling(UnaryOp op) { return op == UnaryOp::Not ? "~" : "-"; }

// A bound argument: Usize, I64, F64 or Str, in this order.
using ArgValue = std::variant<uint64_t, int64_t, double, std::string>;
// A written argument position; empty positions are absent.
using RawArg = std::optional<std::string>;

template <class Arg>
struct BasicNode;

template <class Arg>
struct BasicCommand {
  std::string name;                // lower-cased (normalised once bound)
  std::optional<std::string> sub;  // as written; canonical once bound
  std::vector<Arg> args;
  std::vector<BasicNode<Arg>> series;  // only the operands written after '@'
};

template <class Arg>
struct BasicNode {
  struct Name { std::string text; };
  struct Number { double value; };
  using Command = BasicCommand<Arg>;
  struct Unary { UnaryOp op; std::unique_ptr<BasicNode> operand; };
  struct Binary { BinOp op; std::unique_ptr<BasicNode> left, right; };
  using Variant = std::variant<Name, Number, Command, Unary, Binary>;

  Variant v;

  BasicNode() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, BasicNode> && std::is_constructible_v<Variant, T &&>)
  BasicNode(T&& x) : v(std::forward<T>(x)) {}
  BasicNode(BasicNode&&) noexcept = default;
  BasicNode& operator=(BasicNode&&) noexcept = default;
  // Frees the subtree without recursing, so a tree of any depth is
  // destroyed in constant stack.
  ~BasicNode() { release_children(); }

  template <class T> const T* as() const { return std::get_if<T>(&v); }

 private:
  bool has_children() const {
    if (auto* c = std::get_if<Command>(&v)) return !c->series.empty();
    if (auto* u = std::get_if<Unary>(&v)) return u->operand != nullptr;
    if (auto* b = std::get_if<Binary>(&v)) return b->left || b->right;
    return false;
  }
  // Moves the node's children to the back of `out`, leaving it a leaf.
  void take_children(std::vector<BasicNode>& out) {
    if (auto* u = std::get_if<Unary>(&v)) {
      if (u->operand) out.push_back(std::move(*u->operand));
      u->operand.reset();
    } else if (auto* b = std::get_if<Binary>(&v)) {
      if (b->left) out.push_back(std::move(*b->left));
      b->left.reset();
      if (b->right) out.push_back(std::move(*b->right));
      b->right.reset();
    } else if (auto* c = std::get_if<Command>(&v)) {
      for (auto& s : c->series) out.push_back(std::move(s));
      c->series.clear();
    }
  }
  void release_children() noexcept {
    if (!has_children()) return;
    try {
      std::vector<BasicNode> work;
      take_children(work);
      while (!work.empty()) {
        BasicNode n = std::move(work.back());
        work.pop_back();
        n.take_children(work);
      }
    } catch (...) {
      // Out of memory: what is left is freed by the ordinary destructors.
    }
  }
};

using CstNode = BasicNode<RawArg>;
using CstCommand = BasicCommand<RawArg>;
using Node = BasicNode<ArgValue>;
using Command = BasicCommand<ArgValue>;

}  // namespace tarvo::directive
