#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tarvo::core {

// The value order is the order of the Python layer's list of dtype names.
enum class DType : uint8_t { F64 = 0, F32 = 1, Bool = 2, I64 = 3, I32 = 4, Datetime = 5, Str = 6 };

inline constexpr std::array<std::string_view, 7> kDTypeNames = {
    "float64", "float32", "bool", "int64", "int32", "datetime64[ns]", "str"};

constexpr std::string_view dtype_name(DType d) { return kDTypeNames[static_cast<uint8_t>(d)]; }

}  // namespace tarvo::core
