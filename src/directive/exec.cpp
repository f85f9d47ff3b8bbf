/*
 * Evaluates directive operators over values that are either a column or a single number, and
 * prepares operands and arguments for the indicators. An operator reduces its sides to pointers or
 * constants, runs one loop over them, and returns a new column, an operand's reused buffer or, for
 * arithmetic on two constants, a number. The left operand sets the row count, and a constant takes
 * the frame's. The operators do not test column types themselves, so check_operand or input_floats
 * has to refuse text and dates beforehand.
 */
#include "directive/exec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "compute/indicators/ma/typed.hpp"
#include "core/text.hpp"
#include "directive/bind.hpp"
#include "directive/command_table.hpp"

namespace tarvo::directive::exec {
namespace {

using core::DType;
using indicators::Arg;
using indicators::Input;
using indicators::Indicator;
using indicators::ParamKind;

template <class... A>
std::unexpected<TarvoError> invalid(fmt::format_string<A...> f, A&&... a) {
  return fail(ErrorKind::InvalidValue, f, std::forward<A>(a)...);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bool columns pass, so a condition can be used as an operand in arithmetic.
bool numeric(DType d) { return d != DType::Str && d != DType::Datetime; }

// std::get throws for a column of another type, so callers test dtype() first.
std::span<const double> f64_view(const Column& c) { return std::get<Column::F64>(c.data).values.view(); }

// An intermediate value: a column, or a number not yet spread over the
// frame's rows (so "rsi:14 > 70" builds no column of 70s).
using Val = std::variant<Column, double>;

// The sign test is needed because -0.0 == 0.0 holds: the zero-filled shortcut would lose the sign,
// and dividing 1 by the value would give inf instead of -inf.
Column spread(double v, size_t rows) {
  // +0.0 comes from a zero-filled allocation.
  if (v == 0.0 && !std::signbit(v)) return Column::f64(std::vector<double>(rows));
  return Column::f64(std::vector<double>(rows, v));
}

// Float values of a numeric column: a view of a float64 column's own values,
// else the converted values, held here.
struct Floats {
  // Filled when the column had to be converted, and view then points into it, so a copied Floats
  // would still view the original's buffer. Otherwise view needs the column to stay alive.
  std::vector<double> owned;
  std::span<const double> view;

  explicit Floats(const Column& c) {
    if (c.dtype() == DType::F64) {
      view = f64_view(c);
    } else {
      owned = c.to_f64_vec();
      view = owned;
    }
  }
};

// Element accessors for the loops: a sequence, or one value for every row.
template <class T>
struct Seq {
  const T* p;
  T operator()(size_t i) const { return p[i]; }
};
template <class T>
struct Same {
  T v;
  T operator()(size_t) const { return v; }
};

// Calls f with concrete accessors for both sides, so every loop is compiled
// for sequences and constants alike.
template <class T, class F>
void with_access(const T* a, T av, const T* b, T bv, F&& f) {
  // A null pointer marks a constant. An empty column may give null as well and take a constant
  // branch, but the callers' row count is then 0 and no loop body runs.
  if (a && b) f(Seq<T>{a}, Seq<T>{b});
  else if (a) f(Seq<T>{a}, Same<T>{bv});
  else if (b) f(Same<T>{av}, Seq<T>{b});
  else f(Same<T>{av}, Same<T>{bv});
}

size_t rows_of(const Val& v, size_t height) {
  if (auto* c = std::get_if<Column>(&v)) return c->len();
  return height;
}

// A float64 column that only this value holds, so it can be written in place.
std::vector<double>* reusable(Val& v, size_t rows) {
  auto* c = std::get_if<Column>(&v);
  if (!c) return nullptr;
  auto* f = std::get_if<Column::F64>(&c->data);
  // The size must match too, because the buffer becomes the whole result.
  if (!f || !f->values.is_unique() || f->values.size() != rows) return nullptr;
  return &f->values.make_mut();
}

// Float values of one side: a view, converted values held in `keep`, or a
// constant.
struct Side {
  std::vector<double> keep;
  const double* p = nullptr;
  double v = 0.0;
};
// The pointer stays valid when the Side is returned, since moving a vector hands over its buffer.
// For a float64 column it points into the column itself, so v must outlive the result.
Side float_side(const Val& v) {
  Side s;
  if (auto* c = std::get_if<Column>(&v)) {
    if (c->dtype() == DType::F64) {
      s.p = f64_view(*c).data();
    } else {
      s.keep = c->to_f64_vec();
      s.p = s.keep.data();
    }
  } else {
    s.v = std::get<double>(v);
  }
  return s;
}

struct TruthSide {
  std::vector<uint8_t> keep;
  const uint8_t* p = nullptr;
  uint8_t v = 0;
};
TruthSide truth_side(const Val& v) {
  TruthSide s;
  if (auto* c = std::get_if<Column>(&v)) {
    if (auto* b = std::get_if<Column::Bool>(&c->data)) {
      s.p = b->values.data();
    } else {
      s.keep = as_bool(*c);
      s.p = s.keep.data();
    }
  } else {
    const double x = std::get<double>(v);
    // NaN differs from 0 and so counts as true, as it does in as_bool.
    s.v = x != 0.0;
  }
  return s;
}

Val binary(BinOp op, Val l, Val r, size_t height) {
  // With 5 rows on the left and 3 on the right, rows is 5 and m is 3. The loops cover rows 0 to 2;
  // rows 3 and 4 become NaN in arithmetic and false in logic and comparisons. Extra rows on the
  // right are ignored.
  const size_t rows = rows_of(l, height), m = std::min(rows, rows_of(r, height));
  switch (op) {
    case BinOp::Add:
    case BinOp::Sub:
    case BinOp::Mul:
    case BinOp::Div: {
      // Two constants stay a number, so "2 * 3" builds no column here.
      if (!std::holds_alternative<Column>(l) && !std::holds_alternative<Column>(r)) {
        const double a = std::get<double>(l), b = std::get<double>(r);
        return op == BinOp::Add ? a + b : op == BinOp::Sub ? a - b : op == BinOp::Mul ? a * b : a / b;
      }
      const Side a = float_side(l), b = float_side(r);
      // Write into an operand's own buffer when nothing else holds it.
      std::vector<double> fresh;
      // The output may be the very buffer that a or b points into. This works because step i reads
      // index i of both sides before writing it and touches no other index.
      std::vector<double>* out = reusable(l, rows);
      Val* owner = &l;
      // In "100 - x" the left side is a number and has no buffer, so the result can go into x's. A
      // right side shorter than the result cannot hold it.
      if (!out && rows == m) {
        out = reusable(r, rows);
        owner = &r;
      }
      if (!out) {
        fresh.resize(rows);
        out = &fresh;
      }
      double* o = out->data();
      with_access(a.p, a.v, b.p, b.v, [&](auto x, auto y) {
        switch (op) {
          case BinOp::Add: for (size_t i = 0; i < m; ++i) o[i] = x(i) + y(i); break;
          case BinOp::Sub: for (size_t i = 0; i < m; ++i) o[i] = x(i) - y(i); break;
          case BinOp::Mul: for (size_t i = 0; i < m; ++i) o[i] = x(i) * y(i); break;
          default: for (size_t i = 0; i < m; ++i) o[i] = x(i) / y(i); break;
        }
      });
      // Rows with no partner on the right. In a reused left buffer this also overwrites the old
      // operand values still standing there.
      std::fill(out->begin() + static_cast<std::ptrdiff_t>(m), out->end(), kNaN);
      if (out == &fresh) return Column::f64(std::move(fresh));
      return std::move(*owner);
    }
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor: {
      const TruthSide a = truth_side(l), b = truth_side(r);
      std::vector<uint8_t> out(rows, 0);
      uint8_t* o = out.data();
      with_access(a.p, a.v, b.p, b.v, [&](auto x, auto y) {
        switch (op) {
          // Testing against 0 first makes any nonzero byte count as true. Taken raw, 2 ^ 1 would
          // be 3, although two true values give 0.
          case BinOp::And: for (size_t i = 0; i < m; ++i) o[i] = (x(i) != 0) & (y(i) != 0); break;
          case BinOp::Or: for (size_t i = 0; i < m; ++i) o[i] = (x(i) != 0) | (y(i) != 0); break;
          default: for (size_t i = 0; i < m; ++i) o[i] = (x(i) != 0) ^ (y(i) != 0); break;
        }
      });
      return Column::bool_(std::move(out));
    }
    default: break;
  }
  // Comparisons and crosses: false wherever a NaN takes part, but != .
  const Side a = float_side(l), b = float_side(r);
  // Zero-filling settles the rows the loops skip: those past m, and row 0 of a cross, which has no
  // previous row.
  std::vector<uint8_t> out(rows, 0);
  uint8_t* o = out.data();
  with_access(a.p, a.v, b.p, b.v, [&](auto x, auto y) {
    switch (op) {
      case BinOp::Lt: for (size_t i = 0; i < m; ++i) o[i] = x(i) < y(i); break;
      case BinOp::Le: for (size_t i = 0; i < m; ++i) o[i] = x(i) <= y(i); break;
      case BinOp::Eq: for (size_t i = 0; i < m; ++i) o[i] = x(i) == y(i); break;
      case BinOp::Ne: for (size_t i = 0; i < m; ++i) o[i] = x(i) != y(i); break;
      case BinOp::Ge: for (size_t i = 0; i < m; ++i) o[i] = x(i) >= y(i); break;
      case BinOp::Gt: for (size_t i = 0; i < m; ++i) o[i] = x(i) > y(i); break;
      case BinOp::CrossAbove:
        // Equality on the previous row still counts as a cross: x = 2, 3 against y = 2, 2 crosses
        // above at row 1, while x = 3, 4 does not, having been above already.
        for (size_t i = 1; i < m; ++i) o[i] = (x(i - 1) <= y(i - 1)) & (x(i) > y(i));
        break;
      case BinOp::CrossBelow:
        for (size_t i = 1; i < m; ++i) o[i] = (x(i - 1) >= y(i - 1)) & (x(i) < y(i));
        break;
      default:
        for (size_t i = 1; i < m; ++i) {
          const bool above = (x(i - 1) <= y(i - 1)) & (x(i) > y(i));
          const bool below = (x(i - 1) >= y(i - 1)) & (x(i) < y(i));
          o[i] = above | below;
        }
        break;
    }
  });
  return Column::bool_(std::move(out));
}

// Negating a number gives a number, but the logical not gives a bool column even for a constant,
// which is spread over height rows.
Val unary(UnaryOp op, Val x, size_t height) {
  if (op == UnaryOp::Neg) {
    if (auto* d = std::get_if<double>(&x)) return -*d;
    const Column& c = std::get<Column>(x);
    const size_t rows = c.len();
    if (std::vector<double>* out = reusable(x, rows)) {
      for (double& v : *out) v = -v;
      return x;
    }
    const Side s = float_side(x);
    std::vector<double> out(rows);
    for (size_t i = 0; i < rows; ++i) out[i] = -s.p[i];
    return Column::f64(std::move(out));
  }
  const size_t rows = rows_of(x, height);
  if (auto* d = std::get_if<double>(&x)) return Column::bool_(std::vector<uint8_t>(rows, *d == 0.0));
  const Side s = float_side(x);
  std::vector<uint8_t> out(rows);
  // NaN == 0.0 is false, so the not of NaN is false, in line with NaN counting as true.
  for (size_t i = 0; i < rows; ++i) out[i] = s.p[i] == 0.0;
  return Column::bool_(std::move(out));
}

Column to_column(Val v, size_t height) {
  if (auto* c = std::get_if<Column>(&v)) return std::move(*c);
  return spread(std::get<double>(v), height);
}

}  // namespace

// Operands come by value: a caller that moves in a column nobody else holds lets its buffer carry
// the result.
Value binary_value(BinOp op, Value left, Value right, size_t rows) {
  return binary(op, std::move(left), std::move(right), rows);
}

Value unary_value(UnaryOp op, Value operand, size_t rows) { return unary(op, std::move(operand), rows); }

Result<void> check_operand(const Value& v) {
  if (auto* c = std::get_if<Column>(&v)) return require_numeric(c->dtype());
  return {};
}

// The row count applies to constants; a column keeps its own length. For Flags, 2.5 becomes 1.0,
// while other kinds keep their values.
Result<Column> input_floats(Value v, Input kind, size_t rows) {
  if (kind == Input::Flags) {
    // A bool column's stored bytes, else value != 0 (NaN counts as true).
    if (auto* d = std::get_if<double>(&v)) return spread(*d != 0.0 ? 1.0 : 0.0, rows);
    const Column& c = std::get<Column>(v);
    std::vector<double> out(c.len());
    if (auto* b = std::get_if<Column::Bool>(&c.data)) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = b->values[i] != 0 ? 1.0 : 0.0;
      return Column::f64(std::move(out));
    }
    TRY(require_numeric(c.dtype()));
    const Floats f(c);
    for (size_t i = 0; i < out.size(); ++i) out[i] = f.view[i] != 0.0 ? 1.0 : 0.0;
    return Column::f64(std::move(out));
  }
  if (auto* d = std::get_if<double>(&v)) return spread(*d, rows);
  Column& c = std::get<Column>(v);
  TRY(require_numeric(c.dtype()));
  // v belongs to this function, so a float64 column can be moved out as it is.
  if (c.dtype() == DType::F64) return std::move(c);
  return Column::f64(c.to_f64_vec());
}

Column value_column(Value v, size_t rows) { return to_column(std::move(v), rows); }

// Arguments are matched by position and exact type: an int64_t 14 is refused for a Count. A
// missing argument leaves a null and fails the same way. After a failure, the entries before k
// have already been written.
Result<void> read_args(const Command& cmd, const indicators::Indicator& e, std::span<indicators::Arg> out) {
  if (out.size() < e.params.size()) return fail(internal_error("no room for the arguments"));
  for (size_t k = 0; k < e.params.size(); ++k) {
    const ArgValue* a = k < cmd.args.size() ? &cmd.args[k] : nullptr;
    switch (e.params[k].kind) {
      case indicators::ParamKind::Count:
      case indicators::ParamKind::MaType: {
        const auto* u = a ? std::get_if<uint64_t>(a) : nullptr;
        if (!u) return fail(internal_error(fmt::format("argument is not a usize: {}", arg_debug(cmd.args, k))));
        if (e.params[k].kind == indicators::ParamKind::MaType && *u >= indicators::ma::kMaTypes)
          return fail(internal_error(fmt::format("matype {} is refused when the directive is bound", *u)));
        std::construct_at(&out[k], *u);
        break;
      }
      case indicators::ParamKind::Int: {
        const auto* i = a ? std::get_if<int64_t>(a) : nullptr;
        if (!i) return fail(internal_error(fmt::format("argument is not an i64: {}", arg_debug(cmd.args, k))));
        std::construct_at(&out[k], *i);
        break;
      }
      case indicators::ParamKind::Real: {
        const auto* f = a ? std::get_if<double>(a) : nullptr;
        if (!f) return fail(internal_error(fmt::format("argument is not an f64: {}", arg_debug(cmd.args, k))));
        std::construct_at(&out[k], *f);
        break;
      }
      case indicators::ParamKind::TimeFrame: {
        const auto* s = a ? std::get_if<std::string>(a) : nullptr;
        if (!s) return fail(internal_error(fmt::format("argument is not a string: {}", arg_debug(cmd.args, k))));
        // The text is turned into minutes here, "1d" into 1440. A string can still be refused at
        // this point, with an invalid-value error instead of an internal one.
        std::construct_at(&out[k], TRY(tf_to_minutes(*s)));
        break;
      }
    }
  }
  return {};
}

// assign discards earlier contents, so one vector can serve several commands in turn.
Result<void> read_args(const Command& cmd, const indicators::Indicator& e, std::vector<indicators::Arg>& out) {
  out.assign(e.params.size(), indicators::Arg{});
  return read_args(cmd, e, std::span<indicators::Arg>(out));
}

// The operands are copied into the call, so the caller's columns keep their values even when
// binary writes in place.
Column apply_binary(BinOp op, const Column& left, const Column& right) {
  return to_column(binary(op, left, right, left.len()), left.len());
}

// Bool bytes are copied as stored and not reduced to 0 and 1, which is why binary tests them
// against 0.
std::vector<uint8_t> as_bool(const Column& column) {
  if (auto* b = std::get_if<Column::Bool>(&column.data)) return {b->values.begin(), b->values.end()};
  const Floats f(column);
  std::vector<uint8_t> out(f.view.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = f.view[i] != 0.0;
  return out;
}

Result<Column> col_f64(const DataFrame& frame, std::string_view name) {
  const Column* c = TRY(frame.column(name));
  TRY(require_numeric(c->dtype()));
  if (c->dtype() == DType::F64) return *c;
  return Column::f64(c->to_f64_vec());
}

Result<void> require_numeric(DType dtype) {
  if (!numeric(dtype)) return invalid("directive operand must be a numeric column, got {}", core::dtype_name(dtype));
  return {};
}

// Case matters in the unit: "15m" is 15 minutes, while "1M" is 43200, a month of 30 days. A week
// is 7 days and a year 365.
Result<int64_t> tf_to_minutes(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  if (t.size() < 2) return invalid("invalid time frame '{}'", t);
  // The unit is the last character, however many bytes it takes.
  size_t unit_at = t.size() - 1;
  // UTF-8 continuation bytes look like 10xxxxxx, and a character has at most three. Stepping back
  // over them keeps "5é" split into count 5 and unit "é", so the error names the unit and not the
  // count.
  for (int k = 0; k < 3 && unit_at > 0 && (static_cast<unsigned char>(t[unit_at]) & 0xC0) == 0x80; ++k) --unit_at;
  std::string_view count_text = t.substr(0, unit_at), unit = t.substr(unit_at);
  // The count: an optional sign, then decimal digits within 64 bits.
  const bool negative = !count_text.empty() && count_text[0] == '-';
  if (!count_text.empty() && (count_text[0] == '+' || negative)) count_text.remove_prefix(1);
  uint64_t magnitude = 0;
  const char* end = count_text.data() + count_text.size();
  const bool digits = !count_text.empty() && count_text.find_first_not_of("0123456789") == std::string_view::npos;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (!digits || std::from_chars(count_text.data(), end, magnitude).ptr != end || magnitude > limit)
    return invalid("invalid time frame '{}'", t);
  // Negating while unsigned lets magnitude 2^63 become the lowest int64_t without signed overflow.
  const int64_t count = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  int64_t per = 0;
  // A unit of several bytes is mapped to '\0' and so reaches the default case.
  switch (unit.size() == 1 ? unit[0] : '\0') {
    case 's': return std::max<int64_t>(1, count / 60);
    case 'm': per = 1; break;
    case 'h': per = 60; break;
    case 'd': per = 1440; break;
    case 'W': per = 10080; break;
    case 'M': per = 43200; break;
    case 'Y': per = 525600; break;
    default: return invalid("invalid time frame unit in '{}'", t);
  }
  // Minutes beyond 64 bits are as invalid as a count of zero.
  if (count <= 0 || count > std::numeric_limits<int64_t>::max() / per) return invalid("invalid time frame '{}'", t);
  return count * per;
}

}  // namespace tarvo::directive::exec
