#pragma once
// Warm-up rows a directive needs, from the bound tree alone. The count
// saturates at the largest 64-bit value instead of wrapping.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "directive/types.hpp"

namespace tarvo::directive::lookback {

// Fails only on a tree the binder did not build (internal error).
Result<uint64_t> lookback(const Node& node);
Result<uint64_t> own_lookback(std::string_view name, std::optional<std::string_view> sub,
                              std::span<const ArgValue> args);
uint64_t ma_lookback(uint64_t n, uint64_t matype);
Result<uint64_t> arg(std::span<const ArgValue> args, size_t pos);

}  // namespace tarvo::directive::lookback
