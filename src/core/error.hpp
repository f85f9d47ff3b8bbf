#pragma once
// The error value of every fallible core operation. Nothing in the core
// throws; callers get a Result and the Python layer turns errors into
// exceptions at the boundary.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tarvo {

enum class ErrorKind : uint8_t {
  ColumnNotFound = 0,  // text is the bare column name
  TypeMismatch = 1,
  Shape = 2,
  Other = 3,
  InvalidValue = 4,
  Syntax = 5,  // text already ends with the line and column
  Internal = 6,  // a broken invariant; the text begins "internal error: "
};

struct TarvoError {
  ErrorKind kind;
  std::string text;

  bool operator==(const TarvoError&) const = default;

  static TarvoError column_not_found(std::string name) { return {ErrorKind::ColumnNotFound, std::move(name)}; }
  static TarvoError type_mismatch(std::string msg) { return {ErrorKind::TypeMismatch, std::move(msg)}; }
  static TarvoError shape(std::string msg) { return {ErrorKind::Shape, std::move(msg)}; }
  static TarvoError other(std::string msg) { return {ErrorKind::Other, std::move(msg)}; }
  static TarvoError invalid_value(std::string msg) { return {ErrorKind::InvalidValue, std::move(msg)}; }
  static TarvoError syntax(std::string msg) { return {ErrorKind::Syntax, std::move(msg)}; }
};

template <class T>
using Result = std::expected<T, TarvoError>;

// Unwraps a Result, or returns its error from the enclosing function:
// `Column c = TRY(cast(x, DType::F64));`. The error converts to the caller's
// error type on the way (a TarvoError becomes a Python error in the binding layer).
#ifndef TRY
#define TRY(...)                                                              \
  ({                                                                          \
    auto&& try_result_ = (__VA_ARGS__);                                       \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    *std::move(try_result_);                                                  \
  })
#endif

// Shorthand for the failing branch: `return fail(ErrorKind::Shape, "...", args...)`.
template <class... Args>
std::unexpected<TarvoError> fail(ErrorKind kind, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(TarvoError{kind, fmt::format(f, std::forward<Args>(args)...)});
}
inline std::unexpected<TarvoError> fail(TarvoError e) { return std::unexpected(std::move(e)); }

// Invariants that valid input cannot break; the Python layer raises them as
// RuntimeError with this prefix.
inline TarvoError internal_error(std::string_view what) {
  return TarvoError{ErrorKind::Internal, fmt::format("internal error: entered unreachable code: {}", what)};
}

}  // namespace tarvo
