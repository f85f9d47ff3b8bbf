/*
 * Turns the indicator table into lookup rows and uses them to check command names, sub-commands
 * and argument texts. The rows are built once, on the first lookup, and then stay unchanged, so
 * command_spec can hand out pointers into them. Comparisons are exact: a name goes through
 * normalize first, its sub-command through canon_sub, and the pair then through command_spec. The
 * rules found there check written texts with ArgBound::bind, and ArgDefault::value supplies what
 * was omitted.
 */
#include "directive/command_table.hpp"

#include <charconv>
#include <cmath>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "directive/number.hpp"

namespace tarvo::directive {
namespace {

// Sub-command aliases: for each group of commands, written text -> result
// ("" stands for the main output).
struct Alias {
  std::string_view written, result;
};
// Aliases are kept per command because one short text can mean different lines: "u" is "upper" for
// boll but "up" for aroon.
struct AliasGroup {
  std::initializer_list<std::string_view> commands;
  std::initializer_list<Alias> aliases;
};

// No command appears in two groups, and no written text twice within a group. canon_sub stops at
// the first match, so a later duplicate would have no effect.
const AliasGroup kAliases[] = {
    {{"macd", "macdext", "macdfix"},
     {{"dif", ""}, {"signal", "signal"}, {"s", "signal"}, {"dea", "signal"},
      {"histogram", "histogram"}, {"h", "histogram"}, {"macd", "histogram"}}},
    {{"accbands", "boll", "keltner", "donchian"},
     {{"middle", ""}, {"m", ""}, {"lower", "lower"}, {"l", "lower"}, {"upper", "upper"}, {"u", "upper"}}},
    {{"dma"}, {{"ddd", ""}, {"ama", "ama"}}},
    {{"vortex"}, {{"minus", "minus"}, {"m", "minus"}, {"plus", "plus"}, {"p", "plus"}}},
    {{"pivot_points"}, {{"pp", ""}, {"p", ""}}},
    {{"ichimoku"},
     {{"tenkan", "tenkan"}, {"conversion", "tenkan"}, {"kijun", "kijun"}, {"base", "kijun"},
      {"chikou", "chikou"}, {"lagging", "chikou"}, {"senkou_a", "senkou_a"}, {"span_a", "senkou_a"},
      {"senkou_b", "senkou_b"}, {"span_b", "senkou_b"}}},
    {{"supertrend"}, {{"line", ""}, {"direction", "direction"}, {"d", "direction"}, {"trend", "direction"}}},
    {{"stoch"}, {{"k", "k"}, {"slowk", "k"}, {"d", "d"}, {"slowd", "d"}}},
    {{"stochf", "stochrsi"}, {{"k", "k"}, {"fastk", "k"}, {"d", "d"}, {"fastd", "d"}}},
    {{"aroon"}, {{"up", "up"}, {"u", "up"}, {"down", "down"}, {"d", "down"}}},
    {{"ht_phasor"}, {{"inphase", ""}, {"i", ""}, {"quadrature", "quadrature"}, {"quad", "quadrature"}, {"q", "quadrature"}}},
    {{"ht_sine"}, {{"sine", ""}, {"leadsine", "leadsine"}, {"lead", "leadsine"}}},
    {{"mama"}, {{"mama", ""}, {"fama", "fama"}}},
};

// A parameter of the indicator table as the binder's rule and default.
ArgSpec arg_spec(const indicators::Param& p) {
  using indicators::Bound;
  using K = ArgBound::Kind;
  ArgSpec a;
  // The two enums pair up one to one. A new Bound needs its own case here, or the kind stays
  // AnyStr and accepts every text.
  switch (p.bound) {
    case Bound::AtLeast: a.bound.kind = K::UsizeMin; break;
    case Bound::Within: a.bound.kind = K::UsizeRange; break;
    case Bound::OneOf: a.bound.kind = K::I64OneOf; break;
    case Bound::IntAtLeast: a.bound.kind = K::I64Min; break;
    case Bound::Finite: a.bound.kind = K::Finite; break;
    case Bound::FiniteAtLeast: a.bound.kind = K::FiniteMin; break;
    case Bound::FiniteAbove: a.bound.kind = K::FiniteAbove; break;
    case Bound::RealWithin: a.bound.kind = K::F64Range; break;
    case Bound::AnyText: a.bound.kind = K::AnyStr; break;
  }
  a.bound.umin = p.umin;
  a.bound.umax = p.umax;
  a.bound.imin = p.imin;
  a.bound.fmin = p.fmin;
  a.bound.fmax = p.fmax;
  a.bound.one_of.assign(p.one_of.begin(), p.one_of.end());
  if (p.required) {
    a.def.v = ArgDefault::Required{};
    return a;
  }
  // The stored type follows the parameter's kind, and read_args later asks for exactly that type:
  // a Count held as int64_t would be refused there.
  switch (p.kind) {
    case indicators::ParamKind::Count:
    case indicators::ParamKind::MaType: a.def.v = p.u; break;
    case indicators::ParamKind::Int: a.def.v = p.i; break;
    case indicators::ParamKind::Real: a.def.v = p.f; break;
    case indicators::ParamKind::TimeFrame: a.def.v = p.text; break;
  }
  return a;
}

// by_name holds indexes into rows, so the rows must not be reordered once it is filled.
struct Tables {
  std::vector<SpecRow> rows;
  // Every command has a row: its name is a key here.
  absl::flat_hash_map<std::string_view, std::vector<size_t>> by_name;

  Tables() {
    for (const auto& e : indicators::indicator_table()) {
      SpecRow row;
      row.name = e.command;
      if (!e.line.empty()) row.sub = e.line;
      for (const auto& p : e.params) row.sig.args.push_back(arg_spec(p));
      // The default columns, up to the first operand that must be written.
      for (auto in : e.inputs) {
        const auto column = indicators::default_column(in);
        // Stopping instead of skipping keeps series[i] the default of operand i. If operands 0 and
        // 2 had defaults but 1 had none, just the first would be kept.
        if (column.empty()) break;
        row.sig.series.push_back(column);
      }
      // The row keeps this address and views of the entry's texts, so the indicator table has to
      // outlive the rows.
      row.sig.indicator = &e;
      rows.push_back(std::move(row));
    }
    for (size_t i = 0; i < rows.size(); ++i) by_name[rows[i].name].push_back(i);
  }
};

// A local static is built on first use, and concurrent first callers wait for that one
// construction.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Unsigned (optionally signed) integer text: an optional sign, then digits
// only, within the 64-bit range.
template <class T>
std::optional<T> read_int(std::string_view s) {
  bool neg = false;
  // For uint64_t a minus is not removed, so "-5" fails the digit test below. One sign at most is
  // taken off, so "+-5" fails there too.
  if (!s.empty() && (s[0] == '+' || (std::is_signed_v<T> && s[0] == '-'))) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // from_chars stops at the first foreign character without an error, so "12x" would read as 12
  // without this test.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    // Read the magnitude unsigned so that the most negative value fits.
    uint64_t m = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), m);
    if (r.ec != std::errc()) return std::nullopt;
    // The negative side reaches one further: magnitude 2^63 is accepted after a minus and refused
    // without one. Negating in uint64_t avoids signed overflow.
    uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (m > limit) return std::nullopt;
    return neg ? static_cast<T>(uint64_t{0} - m) : static_cast<T>(m);
  } else {
    T v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
  }
}

}  // namespace

// The indexes follow ArgDefault's variant, whose order differs from ArgValue's: double is 2 and
// int64_t is 3 here, the reverse of their order there. Required, index 0, gives none.
std::optional<ArgValue> ArgDefault::value() const {
  switch (v.index()) {
    case 1: return ArgValue{std::get<uint64_t>(v)};
    case 2: return ArgValue{std::get<double>(v)};
    case 3: return ArgValue{std::get<int64_t>(v)};
    case 4: return ArgValue{std::string(std::get<std::string_view>(v))};
    default: return std::nullopt;
  }
}

std::string ArgBound::reason() const {
  using text::format_f64;
  switch (kind) {
    case Kind::UsizeMin: return fmt::format("must be an integer >= {}", umin);
    case Kind::UsizeRange: return fmt::format("must be an integer in [{}, {}]", umin, umax);
    case Kind::I64OneOf: return fmt::format("must be one of {}", fmt::join(one_of, " / "));
    case Kind::I64Min: return fmt::format("must be an integer >= {}", imin);
    case Kind::Finite: return "must be a finite number";
    case Kind::FiniteMin: return fmt::format("must be a finite number >= {}", format_f64(fmin));
    case Kind::FiniteAbove: return fmt::format("must be a finite number > {}", format_f64(fmin));
    case Kind::F64Range: return fmt::format("must be a number in [{}, {}]", format_f64(fmin), format_f64(fmax));
    case Kind::AnyStr: break;
  }
  return {};
}

// Malformed text and out-of-range values end in the same reason. With UsizeRange and limits 1 and
// 5, "+3" gives 3, while "7", "-1" and "x" are each refused with "must be an integer in [1, 5]".
std::expected<ArgValue, std::string> ArgBound::bind(std::string_view text) const {
  switch (kind) {
    case Kind::UsizeMin:
    case Kind::UsizeRange: {
      auto v = read_int<uint64_t>(text);
      if (v && *v >= umin && (kind == Kind::UsizeMin || *v <= umax)) return ArgValue{*v};
      break;
    }
    case Kind::I64OneOf:
    case Kind::I64Min: {
      auto v = read_int<int64_t>(text);
      if (v && kind == Kind::I64Min && *v >= imin) return ArgValue{*v};
      if (v && kind == Kind::I64OneOf)
        for (int64_t x : one_of)
          if (x == *v) return ArgValue{*v};
      break;
    }
    case Kind::Finite:
    case Kind::FiniteMin:
    case Kind::FiniteAbove:
    case Kind::F64Range: {
      auto v = read_decimal(text);
      // Plain Finite has no further test, and infinity would pass the lower limit of FiniteMin or
      // FiniteAbove, so non-finite values are dropped here.
      if (!v || !std::isfinite(*v)) break;
      bool ok = kind == Kind::Finite || (kind == Kind::FiniteMin && *v >= fmin) ||
                (kind == Kind::FiniteAbove && *v > fmin) ||
                (kind == Kind::F64Range && *v >= fmin && *v <= fmax);
      if (ok) return ArgValue{*v};
      break;
    }
    case Kind::AnyStr:
      return ArgValue{std::string(text)};
  }
  return std::unexpected(reason());
}

std::span<const std::string_view> command_names() { return indicators::command_names(); }

bool is_command_name(std::string_view n) { return tables().by_name.contains(n); }

// Bytes outside A to Z, such as those of UTF-8 characters, pass through unchanged whatever the
// locale.
std::string normalize(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (out == "cdl") return "style";
  return out;
}

// The name must already be normalised: "macd" with "dea" gives "signal". The result may view the
// caller's own text, which then has to outlive it. An unknown sub-command is not refused here;
// command_spec later finds no row for it.
std::optional<std::string_view> canon_sub(std::string_view name, std::optional<std::string_view> sub) {
  if (!sub) return std::nullopt;
  for (const auto& g : kAliases) {
    bool mine = false;
    for (auto c : g.commands) mine = mine || c == name;
    if (!mine) continue;
    for (const auto& a : g.aliases) {
      if (a.written != *sub) continue;
      if (a.result.empty()) return std::nullopt;
      return a.result;
    }
  }
  return sub;
}

// An absent sub-command matches just a row that has none. There is no fallback to a named line, so
// a command with named lines alone gives null.
const CommandSpec* command_spec(std::string_view name, std::optional<std::string_view> sub) {
  const auto& t = tables();
  auto it = t.by_name.find(name);
  if (it == t.by_name.end()) return nullptr;
  for (size_t i : it->second)
    if (t.rows[i].sub == sub) return &t.rows[i].sig;
  return nullptr;
}

std::span<const SpecRow> spec_rows() { return tables().rows; }

std::string to_token(const ArgValue& v) {
  switch (v.index()) {
    case 0: return fmt::format("{}", std::get<uint64_t>(v));
    case 1: return fmt::format("{}", std::get<int64_t>(v));
    case 2: return number_text(std::get<double>(v));
    default: return std::get<std::string>(v);
  }
}

// A position past the end is an expected input: read_args passes the index of a missing argument
// to describe it.
std::string arg_debug(std::span<const ArgValue> args, size_t pos) {
  if (pos >= args.size()) return fmt::format("no argument at position {}", pos);
  const ArgValue& v = args[pos];
  switch (v.index()) {
    case 0: return fmt::format("Usize({})", std::get<uint64_t>(v));
    case 1: return fmt::format("I64({})", std::get<int64_t>(v));
    case 2: {
      // A float shows at least one decimal.
      std::string t = text::format_f64(std::get<double>(v));
      if (std::isfinite(std::get<double>(v)) && t.find('.') == std::string::npos) t += ".0";
      return fmt::format("F64({})", t);
    }
    default: return fmt::format("Str({})", text::quote_debug(std::get<std::string>(v)));
  }
}

}  // namespace tarvo::directive
