#pragma once
// Small building blocks of the directive language: candle colour, the
// fractional change over a window and boolean run tests. Booleans are one
// byte per bar (0 or 1), as bool columns store them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::indicators::tools {

// close < open (bearish) or close > open (bullish); a NaN or a doji is false.
std::vector<std::uint8_t> style(bool bearish, std::span<const double> open, std::span<const double> close);

// x[i] / x[i - n + 1] - 1 where |base| > 1e-10, NaN otherwise.
std::vector<double> change(std::span<const double> values, std::size_t n);

// True where the n values ending at the bar are all true.
std::vector<std::uint8_t> repeat(std::span<const std::uint8_t> flags, std::size_t n);

// True where the n + 1 values ending at the bar rise (direction 1) or fall
// (direction -1) strictly; a NaN or an equal neighbour breaks the run.
std::vector<std::uint8_t> increase(std::span<const double> values, std::size_t n, std::int64_t direction);

}  // namespace tarvo::indicators::tools
