#include "directive/parser.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "directive/bind.hpp"
#include "directive/number.hpp"

namespace tarvo::directive {
namespace {

bool is_ws(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || is_digit(c); }
bool digit_or_point(unsigned char x) { return is_digit(x) || x == '.'; }

using Err = std::unexpected<TarvoError>;

// A finished operand with what the depth rule needs: the height of its tree
// counted as its canonical text nests it (a unary, binary or series level
// each one deeper, plus the parentheses that text must write), and whether
// that text may end in a command's argument, which a left operand then puts
// in parentheses.
struct Operand {
  CstNode node;
  unsigned height = 0;
  bool tail = false;
};

const CstNode::Binary* as_binary(const CstNode& n) { return n.as<CstNode::Binary>(); }

// The parser runs as a loop over an explicit stack of open constructs, so
// neither nesting nor long operator chains deepen the C++ stack. Two depths
// are tracked: the text's own nesting (each parenthesis, unary operand,
// right operand and series operand one level; it bounds the work on
// redundant parentheses) and the height of the tree being built, which is
// what later passes walk: a left operand that grows into a long chain makes
// every enclosing node deeper, and that is counted where it happens.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<CstNode> parse_top() {
    skip_ws();
    if (at_end()) return err("empty directive");
    CstNode e = TRY(parse_expr());
    skip_ws();
    if (!at_end()) return err("expected end of directive");
    return e;
  }

 private:
  // An open construct waiting for the operand parsed inside it.
  struct Open {
    enum class Kind : uint8_t { Unary, Paren, Binary, Series } kind;
    unsigned ctx;  // tree depth of what is parsed inside
    unsigned td;   // text depth of what is parsed inside
    UnaryOp uop = UnaryOp::Not;
    BinOp bop = BinOp::Add;
    Operand left{};      // Binary: the left operand
    CstCommand cmd{};    // Series: the command whose series list is being read
    unsigned cmd_height = 0;
  };

  std::string_view s_;
  size_t pos_ = 0;
  std::vector<Open> open_;

  bool at_end() const { return pos_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[pos_]); }
  bool next_is(size_t off, auto pred) const {
    return pos_ + off < s_.size() && pred(static_cast<unsigned char>(s_[pos_ + off]));
  }
  void skip_ws() {
    while (!at_end() && is_ws(cur())) ++pos_;
  }
  unsigned ctx() const { return open_.empty() ? 0 : open_.back().ctx; }
  unsigned td() const { return open_.empty() ? 0 : open_.back().td; }

  [[gnu::noinline]] Err err(std::string_view reason) const {
    size_t i = std::min(pos_, s_.size());
    size_t line = 1, col = pos_ + 1;
    for (size_t k = 0; k < i; ++k)
      if (s_[k] == '\n') ++line, col = pos_ - k;
    return std::unexpected(TarvoError::syntax(fmt::format("{} (line {}, column {})", reason, line, col)));
  }
  Result<void> limit(unsigned depth) const {
    if (depth > kMaxDepth) return err("directive nested too deeply");
    return {};
  }

  // Which operator stands at the position, and its length; never moves.
  std::optional<std::pair<BinOp, size_t>> peek_binop() const {
    if (at_end()) return std::nullopt;
    unsigned char b = cur();
    bool last = pos_ + 1 == s_.size();
    unsigned char c = last ? 0 : static_cast<unsigned char>(s_[pos_ + 1]);
    switch (b) {
      case '&': return std::pair{BinOp::And, size_t{1}};
      case '*': return std::pair{BinOp::Mul, size_t{1}};
      case '+': return std::pair{BinOp::Add, size_t{1}};
      case '-': return std::pair{BinOp::Sub, size_t{1}};
      case '^': return std::pair{BinOp::Xor, size_t{1}};
      case '|': return std::pair{BinOp::Or, size_t{1}};
      case '!':
        if (!last && c == '=') return std::pair{BinOp::Ne, size_t{2}};
        return std::nullopt;
      case '=':
        if (!last && c == '=') return std::pair{BinOp::Eq, size_t{2}};
        return std::nullopt;
      case '<':
        if (!last && c == '=') return std::pair{BinOp::Le, size_t{2}};
        return std::pair{BinOp::Lt, size_t{1}};
      case '>':
        if (!last && c == '<') return std::pair{BinOp::Cross, size_t{2}};
        if (!last && c == '=') return std::pair{BinOp::Ge, size_t{2}};
        return std::pair{BinOp::Gt, size_t{1}};
      case '/':
        if (!last && c == '/') return std::pair{BinOp::CrossAbove, size_t{2}};
        return std::pair{BinOp::Div, size_t{1}};
      case '\\':
        if (!last && c == '\\') return std::pair{BinOp::CrossBelow, size_t{2}};
        return std::pair{BinOp::CrossBelow, size_t{1}};
      default:
        return std::nullopt;
    }
  }

  // Whether a left operand of `op` is written in parentheses in canonical
  // text: a looser binary, or a text that may end in an argument.
  static bool left_parens(const Operand& l, BinOp op) {
    const auto* b = as_binary(l.node);
    return (b && strength(b->op) < strength(op)) || l.tail;
  }
  static bool right_parens(const Operand& r, BinOp op) {
    const auto* b = as_binary(r.node);
    return b && strength(b->op) <= strength(op);
  }

  // The unary of the innermost open construct applied to x.
  Result<void> close_unary(Operand& x) {
    Open& o = open_.back();
    const bool inner_binary = as_binary(x.node) != nullptr;
    const unsigned h = 1 + x.height + (inner_binary ? 1 : 0);
    TRY(limit(o.ctx - 1 + h));
    x = Operand{CstNode{CstNode::Unary{o.uop, std::make_unique<CstNode>(std::move(x.node))}}, h,
                !inner_binary && x.tail};
    open_.pop_back();
    return {};
  }

  // The binary of the innermost open construct, with x as right operand.
  Result<void> close_binary(Operand& x) {
    Open& o = open_.back();
    const bool lp = left_parens(o.left, o.bop), rp = right_parens(x, o.bop);
    const unsigned h = 1 + std::max(o.left.height + (lp ? 1 : 0), x.height + (rp ? 1 : 0));
    TRY(limit(o.ctx - 1 + h));
    x = Operand{CstNode{CstNode::Binary{o.bop, std::make_unique<CstNode>(std::move(o.left.node)),
                                        std::make_unique<CstNode>(std::move(x.node))}},
                h, !rp && x.tail};
    open_.pop_back();
    return {};
  }

  // The whole expression: a loop of "read an operand, then an operator or a
  // closing parenthesis". Operators join left to right; a pending operator
  // is joined once an operator binding no tighter follows.
  Result<CstNode> parse_expr() {
    Operand x;
    bool have = false;
    for (;;) {
      if (!have) {
        auto got = TRY(read_operand());
        if (!got) continue;  // an open construct was pushed
        x = std::move(*got);
        have = true;
      }
      // Prefix operators bind tighter than every binary operator.
      while (!open_.empty() && open_.back().kind == Open::Kind::Unary) TRY(close_unary(x));
      skip_ws();
      if (auto op = peek_binop()) {
        const uint8_t s = strength(op->first);
        while (!open_.empty() && open_.back().kind == Open::Kind::Binary && strength(open_.back().bop) >= s)
          TRY(close_binary(x));
        TRY(limit(td() + 1));
        TRY(limit(ctx() + 1 + x.height + (left_parens(x, op->first) ? 1 : 0)));
        open_.push_back(Open{.kind = Open::Kind::Binary, .ctx = ctx() + 1, .td = td() + 1, .bop = op->first,
                             .left = std::move(x)});
        pos_ += op->second;
        have = false;
        continue;
      }
      while (!open_.empty() && open_.back().kind == Open::Kind::Binary) TRY(close_binary(x));
      if (open_.empty()) return std::move(x.node);
      // The innermost group closes here.
      if (at_end() || cur() != ')') return err("expected ')'");
      ++pos_;
      if (open_.back().kind == Open::Kind::Paren) {
        open_.pop_back();
        continue;  // parentheses leave no node
      }
      Open o = std::move(open_.back());
      open_.pop_back();
      o.cmd_height = std::max(o.cmd_height, 1 + x.height);
      o.cmd.series.push_back(std::move(x.node));
      skip_ws();
      bool done = true;
      if (!at_end() && cur() == ',') {
        ++pos_;
        done = TRY(series_items(o.cmd, o.cmd_height, o.ctx - 1, o.td - 1));
      }
      if (!done) {
        have = false;
        continue;
      }
      x = Operand{CstNode{std::move(o.cmd)}, o.cmd_height, true};
    }
  }

  // Prefix operators and opening parentheses are pushed (none is returned);
  // otherwise a number, a name or a command is read.
  Result<std::optional<Operand>> read_operand() {
    skip_ws();
    if (at_end()) return err("unexpected end of directive");
    unsigned char c = cur();
    bool minus_op = c == '-' && !next_is(1, digit_or_point);
    if (minus_op || c == '~') {
      TRY(limit(td() + 1));
      TRY(limit(ctx() + 1));
      open_.push_back(Open{.kind = Open::Kind::Unary, .ctx = ctx() + 1, .td = td() + 1,
                           .uop = minus_op ? UnaryOp::Neg : UnaryOp::Not});
      ++pos_;
      return std::nullopt;
    }
    if (c == '(') {
      TRY(limit(td() + 1));
      open_.push_back(Open{.kind = Open::Kind::Paren, .ctx = ctx(), .td = td() + 1});
      ++pos_;
      return std::nullopt;
    }
    if (is_digit(c) || (c == '.' && next_is(1, is_digit)) || (c == '-' && next_is(1, digit_or_point)))
      return Operand{TRY(parse_number())};
    if (is_ident_start(c)) return parse_command();
    return unexpected_token(c);
  }

  [[gnu::noinline]] Result<CstNode> parse_number() {
    size_t start = pos_;
    if (cur() == '-') ++pos_;
    while (!at_end() && digit_or_point(cur())) ++pos_;
    std::string_view token = s_.substr(start, pos_ - start);
    auto v = read_decimal(token);
    if (!v) return err(fmt::format("invalid number '{}'", token));
    return CstNode{CstNode::Number{*v}};
  }

  // The byte shown as the character of that code (Latin-1 above 127).
  [[gnu::noinline]] Err unexpected_token(unsigned char c) const {
    std::string shown;
    if (c < 0x80) {
      shown.push_back(static_cast<char>(c));
    } else {
      shown.push_back(static_cast<char>(0xC0 | (c >> 6)));
      shown.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return err(fmt::format("unexpected token '{}'", shown));
  }

  std::string_view read_ident() {
    size_t start = pos_;
    if (!at_end() && is_ident_start(cur())) read_ident_chars();
    return s_.substr(start, pos_ - start);
  }

  // A sub-command may start with a digit: nine candle patterns do
  // ("cdl.3blackcrows"), and nothing else can follow a "." there.
  std::string_view read_sub() {
    size_t start = pos_;
    read_ident_chars();
    return s_.substr(start, pos_ - start);
  }

  void read_ident_chars() {
    while (!at_end() && is_ident_char(cur())) ++pos_;
  }

  // A name, or a command with its sub-command, arguments and series list.
  // A parenthesised series item opens a construct; the command is then
  // finished when that item closes.
  Result<std::optional<Operand>> parse_command() {
    const unsigned cmd_ctx = ctx(), cmd_td = td();
    std::string_view ident = read_ident();
    bool command = false;
    CstCommand cmd;
    skip_ws();
    if (!at_end() && cur() == '.') {
      command = true;
      ++pos_;
      skip_ws();
      cmd.sub = std::string(read_sub());
    }
    skip_ws();
    if (!at_end() && cur() == ':') {
      command = true;
      ++pos_;
      for (;;) {
        skip_ws();
        size_t start = pos_;
        while (!at_end() && !is_ws(cur()) && cur() != ')' && cur() != ',' && cur() != '@') ++pos_;
        if (pos_ == start) cmd.args.emplace_back(std::nullopt);
        else cmd.args.emplace_back(std::string(s_.substr(start, pos_ - start)));
        skip_ws();
        if (at_end() || cur() != ',') break;
        ++pos_;
      }
    }
    if (!command) {
      skip_ws();
      if (at_end() || cur() != '@') return Operand{CstNode{CstNode::Name{std::string(ident)}}};
    }
    cmd.name = std::string(ident);
    for (char& ch : cmd.name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    unsigned height = 0;
    skip_ws();
    if (!at_end() && cur() == '@') {
      ++pos_;
      if (!TRY(series_items(cmd, height, cmd_ctx, cmd_td))) return std::nullopt;
    }
    return Operand{CstNode{std::move(cmd)}, height, true};
  }

  // Reads series items until the list ends (true) or an item opens a
  // parenthesis (false: the command moves into the opened construct).
  Result<bool> series_items(CstCommand& cmd, unsigned& height, unsigned cmd_ctx, unsigned cmd_td) {
    for (;;) {
      skip_ws();
      TRY(limit(cmd_td + 1));
      TRY(limit(cmd_ctx + 1));
      if (!at_end() && cur() == '(') {
        open_.push_back(Open{.kind = Open::Kind::Series, .ctx = cmd_ctx + 1, .td = cmd_td + 1,
                             .cmd = std::move(cmd), .cmd_height = height});
        ++pos_;
        return false;
      }
      if (!at_end() && is_ident_start(cur())) cmd.series.push_back(CstNode{CstNode::Name{std::string(read_ident())}});
      else cmd.series.push_back(CstNode{CstNode::Name{}});
      height = std::max(height, 1u);
      skip_ws();
      if (at_end() || cur() != ',') return true;
      ++pos_;
    }
  }
};

struct Cache {
  absl::flat_hash_map<std::string, std::shared_ptr<const Node>> map;
};

Cache& cache() {
  thread_local Cache c;
  return c;
}

}  // namespace

Result<CstNode> parse_cst(std::string_view text) { return Parser(text).parse_top(); }

Result<std::shared_ptr<const Node>> parse(std::string_view text) {
  auto& c = cache();
  if (auto it = c.map.find(absl::string_view(text.data(), text.size())); it != c.map.end()) return it->second;
  CstNode cst = TRY(parse_cst(text));
  auto shared = std::make_shared<const Node>(TRY(bind_node(cst)));
  if (c.map.size() >= kParseCacheLimit) c.map.clear();
  c.map.emplace(std::string(text), shared);
  return shared;
}

size_t parse_cache_size() { return cache().map.size(); }

}  // namespace tarvo::directive
