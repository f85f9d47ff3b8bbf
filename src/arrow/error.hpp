#pragma once
// Errors of the Arrow layer. Their text is "{kind prefix}{message}"; the
// Python layer raises it inside "Arrow C-Data interface error: {}".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"

namespace tarvo::arrow {

enum class ArrowErrorKind : uint8_t {
  NotYetImplemented,  // a type the columns cannot hold
  InvalidArgument,    // values or shapes the conversion refuses
  CDataInterface,     // malformed or released C structures, failing streams
};

struct ArrowError {
  ArrowErrorKind kind;
  std::string text;

  bool operator==(const ArrowError&) const = default;

  std::string_view prefix() const {
    switch (kind) {
      case ArrowErrorKind::NotYetImplemented: return "Not yet implemented: ";
      case ArrowErrorKind::InvalidArgument: return "Invalid argument error: ";
      case ArrowErrorKind::CDataInterface: return "C Data interface error: ";
    }
    return "";
  }
  // The kind prefix followed by the text.
  std::string describe() const { return std::string(prefix()) + text; }
};

template <class T>
using ArrowResult = std::expected<T, ArrowError>;

template <class... Args>
std::unexpected<ArrowError> arrow_fail(ArrowErrorKind kind, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(ArrowError{kind, fmt::format(f, std::forward<Args>(args)...)});
}

template <class... Args>
std::unexpected<ArrowError> invalid(fmt::format_string<Args...> f, Args&&... args) {
  return arrow_fail(ArrowErrorKind::InvalidArgument, f, std::forward<Args>(args)...);
}

template <class... Args>
std::unexpected<ArrowError> c_data_error(fmt::format_string<Args...> f, Args&&... args) {
  return arrow_fail(ArrowErrorKind::CDataInterface, f, std::forward<Args>(args)...);
}

}  // namespace tarvo::arrow
