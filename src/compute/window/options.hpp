#pragma once
// The text options of the sorted-window kernels, as enums. Text is parsed
// once where it enters (the Python methods, with their own messages); the
// kernels never see it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo::window {

// How quantile reads between the two ordered values around its position.
enum class Interpolation : uint8_t { Linear, Lower, Higher, Nearest, Midpoint };
// How rank shares a rank among tied values.
enum class RankMethod : uint8_t { Average, Min, Max };

inline constexpr std::array<std::string_view, 5> kInterpolationNames = {"linear", "lower", "higher", "nearest",
                                                                        "midpoint"};
inline constexpr std::array<std::string_view, 3> kRankMethodNames = {"average", "min", "max"};

constexpr std::string_view name(Interpolation i) { return kInterpolationNames[static_cast<uint8_t>(i)]; }
constexpr std::string_view name(RankMethod m) { return kRankMethodNames[static_cast<uint8_t>(m)]; }

// Exactly one of the names, or nothing.
constexpr std::optional<Interpolation> parse_interpolation(std::string_view text) {
  for (size_t i = 0; i < kInterpolationNames.size(); ++i)
    if (text == kInterpolationNames[i]) return static_cast<Interpolation>(i);
  return std::nullopt;
}
constexpr std::optional<RankMethod> parse_rank_method(std::string_view text) {
  for (size_t i = 0; i < kRankMethodNames.size(); ++i)
    if (text == kRankMethodNames[i]) return static_cast<RankMethod>(i);
  return std::nullopt;
}

}  // namespace tarvo::window
