#include "directive/parser.hpp"

#include <optional>
#include <string>
#include <utility>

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

CstNode bin(CstNode left, BinOp op, CstNode right) {
  return CstNode{CstNode::Binary{op, std::make_unique<CstNode>(std::move(left)),
                                 std::make_unique<CstNode>(std::move(right))}};
}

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
  std::string_view s_;
  size_t pos_ = 0;
  unsigned depth_ = 0;

  bool at_end() const { return pos_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[pos_]); }
  bool next_is(size_t off, auto pred) const {
    return pos_ + off < s_.size() && pred(static_cast<unsigned char>(s_[pos_ + off]));
  }
  void skip_ws() {
    while (!at_end() && is_ws(cur())) ++pos_;
  }

  [[gnu::noinline]] std::unexpected<TarvoError> err(std::string_view reason) const {
    size_t i = std::min(pos_, s_.size());
    size_t line = 1, col = pos_ + 1;
    for (size_t k = 0; k < i; ++k)
      if (s_[k] == '\n') ++line, col = pos_ - k;
    return std::unexpected(TarvoError::syntax(fmt::format("{} (line {}, column {})", reason, line, col)));
  }

  // One more level of nesting, refused beyond the cap at the current byte.
  std::optional<std::unexpected<TarvoError>> enter() {
    if (++depth_ > kMaxDepth) return err("directive nested too deeply");
    return std::nullopt;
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

  Result<CstNode> parse_expr() { return parse_binary(1); }

  // The four binary levels (strength 1 loosest to 4 tightest) in one loop:
  // an operator of at least `min_strength` joins the left operand with a
  // right operand made of tighter operators only, so every level is
  // left-associative. One frame per level of a mixed chain, not per
  // grammar rule, keeps deep nesting cheap on the stack. Each further
  // operand of a chain deepens the (left-leaning) tree by one.
  Result<CstNode> parse_binary(unsigned min_strength) {
    CstNode left = TRY(parse_unary());
    unsigned saved = depth_;
    for (;;) {
      skip_ws();
      auto op = peek_binop();
      if (!op || strength(op->first) < min_strength) break;
      if (auto e = enter()) return *e;
      pos_ += op->second;
      CstNode right = TRY(parse_binary(strength(op->first) + 1u));
      left = bin(std::move(left), op->first, std::move(right));
    }
    depth_ = saved;
    return left;
  }

  Result<CstNode> parse_unary() {
    skip_ws();
    if (at_end()) return err("unexpected end of directive");
    unsigned char c = cur();
    bool minus_op = c == '-' && !next_is(1, [](unsigned char x) { return is_digit(x) || x == '.'; });
    if (minus_op || c == '~') {
      if (auto e = enter()) return *e;
      ++pos_;
      auto operand = std::make_unique<CstNode>(TRY(parse_unary()));
      --depth_;
      return CstNode{CstNode::Unary{minus_op ? UnaryOp::Neg : UnaryOp::Not, std::move(operand)}};
    }
    return parse_primary();
  }

  // "(" expression ")", with the opening byte at the position.
  Result<CstNode> parse_paren() {
    if (auto e = enter()) return *e;
    ++pos_;
    CstNode inner = TRY(parse_expr());
    skip_ws();
    if (at_end() || cur() != ')') return err("expected ')'");
    ++pos_;
    --depth_;
    return inner;
  }

  // Kept lean: this frame is on the stack once per nesting level; the
  // leaf and error paths live in their own functions.
  Result<CstNode> parse_primary() {
    skip_ws();
    if (at_end()) return err("unexpected end of directive");
    unsigned char c = cur();
    if (c == '(') return parse_paren();
    if (is_digit(c) || (c == '.' && next_is(1, is_digit)) || (c == '-' && next_is(1, digit_or_point)))
      return parse_number();
    if (is_ident_start(c)) return parse_command();
    return unexpected_token(c);
  }

  static bool digit_or_point(unsigned char x) { return is_digit(x) || x == '.'; }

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
  [[gnu::noinline]] std::unexpected<TarvoError> unexpected_token(unsigned char c) const {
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

  [[gnu::noinline]] Result<CstNode> parse_command() {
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
    skip_ws();
    if (!at_end() && cur() == '@') {
      command = true;
      ++pos_;
      for (;;) {
        skip_ws();
        if (!at_end() && cur() == '(') {
          cmd.series.push_back(TRY(parse_paren()));
        } else if (!at_end() && is_ident_start(cur())) {
          cmd.series.push_back(CstNode{CstNode::Name{std::string(read_ident())}});
        } else {
          cmd.series.push_back(CstNode{CstNode::Name{}});
        }
        skip_ws();
        if (at_end() || cur() != ',') break;
        ++pos_;
      }
    }
    if (!command) return CstNode{CstNode::Name{std::string(ident)}};
    cmd.name = std::string(ident);
    for (char& ch : cmd.name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return CstNode{std::move(cmd)};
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
