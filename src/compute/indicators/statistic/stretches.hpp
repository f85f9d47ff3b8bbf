#pragma once
// Stretch tests: whether a window is all true, or rises or falls all the way.
// Booleans are one byte per bar (0 or 1), as bool columns store them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::indicators::statistic {

// True where the n values ending at the bar are all true.
std::vector<std::uint8_t> repeat(std::span<const std::uint8_t> flags, std::size_t n);

// True where the n + 1 values ending at the bar rise (direction 1) or fall
// (direction -1) strictly; a NaN or an equal neighbour breaks the stretch.
std::vector<std::uint8_t> increase(std::span<const double> values, std::size_t n, std::int64_t direction);

}  // namespace tarvo::indicators::statistic
