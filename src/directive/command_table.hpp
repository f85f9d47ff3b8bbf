#pragma once
// The vocabulary of the directive language: the command names, the
// sub-command aliases, and for every (command, sub-command) pair its
// argument rules and default operand columns, read from the pair's entry in
// the indicator table.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compute/indicators/table.hpp"
#include "directive/types.hpp"

namespace tarvo::directive {

// Default of one argument position; `Required` has no value.
struct ArgDefault {
  struct Required {
    bool operator==(const Required&) const = default;
  };
  std::variant<Required, uint64_t, double, int64_t, std::string_view> v;

  // The default as a bound value, or none when the argument is required.
  std::optional<ArgValue> value() const;
};

// The rule a written argument text must satisfy.
struct ArgBound {
  enum class Kind : uint8_t {
    UsizeMin = 0, UsizeRange = 1, I64OneOf = 2, I64Min = 3,
    Finite = 4, FiniteMin = 5, FiniteAbove = 6, F64Range = 7, AnyStr = 8,
  };
  Kind kind = Kind::AnyStr;
  uint64_t umin = 0, umax = 0;
  int64_t imin = 0;
  double fmin = 0, fmax = 0;
  std::vector<int64_t> one_of;

  // The bound value, or the reason the text is refused ("must be ...").
  std::expected<ArgValue, std::string> bind(std::string_view text) const;
  std::string reason() const;
};

struct ArgSpec {
  ArgDefault def;
  ArgBound bound;
};

struct CommandSpec {
  std::vector<ArgSpec> args;
  std::vector<std::string_view> series;  // default operand columns, in order
  const indicators::Indicator* indicator = nullptr;  // the line's entry in the indicator table
};

// One accepted (command, sub-command) pair; `sub` is none for the main output.
struct SpecRow {
  std::string_view name;
  std::optional<std::string_view> sub;
  CommandSpec sig;
};

// The command names in their fixed order: the indicator table's.
std::span<const std::string_view> command_names();
bool is_command_name(std::string_view normalised);

// Lower-cases ASCII letters; "cdl" in any case becomes "style".
std::string normalize(std::string_view name);

// Resolves a sub-command alias: none for the main output, the canonical
// text, or the given text unchanged when it is no alias of the command.
std::optional<std::string_view> canon_sub(std::string_view name, std::optional<std::string_view> sub);

// The pair's signature, or null when the language has no such pair.
// The pointer stays valid for the life of the process.
const CommandSpec* command_spec(std::string_view name, std::optional<std::string_view> sub);

// Every accepted pair: the table rows in order, then style's rows.
std::span<const SpecRow> spec_rows();

// Token text of a bound value: integers in decimal, floats as numbers are
// written in directives, text unchanged.
std::string to_token(const ArgValue& v);

// The debug form of the argument at a position, for internal errors:
// Usize(5), I64(-1), F64(2.0), Str("1d"), or "no argument at position 3".
std::string arg_debug(std::span<const ArgValue> args, size_t pos);

}  // namespace tarvo::directive
