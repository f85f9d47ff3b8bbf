#pragma once
// Price transforms: one value per bar from that bar's prices alone, so the
// directive engine computes appended bars directly; and the price levels
// drawn from the previous bar (pivot points, CDP) or a window (MIKE).
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace tarvo::indicators::transform {

// (((open + high) + low) + close) / 4
std::vector<double> avgprice(std::span<const double> open, std::span<const double> high,
                             std::span<const double> low, std::span<const double> close);
// (high + low) / 2
std::vector<double> medprice(std::span<const double> high, std::span<const double> low);
// ((high + low) + close) / 3
std::vector<double> typprice(std::span<const double> high, std::span<const double> low,
                             std::span<const double> close);
// ((high + low) + 2 close) / 4
std::vector<double> wclprice(std::span<const double> high, std::span<const double> low,
                             std::span<const double> close);

// Levels from the previous bar; NaN at bar 0. Line codes:
// pivot_points 0 P, 1 R1, 2 S1, 3 R2, 4 S2, 5 R3, 6+ S3;
// cdp 0 CDP, 1 AH, 2 NH, 3 NL, 4+ AL.
std::vector<double> pivot_points(std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, unsigned line);
std::vector<double> cdp(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        unsigned line);
// MIKE on the same bar: 0 weak, 1 middle, 2 strong resistance, 3 weak,
// 4 middle, 5+ strong support.
std::vector<double> mike(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                         std::size_t n, unsigned line);

// Every line of pivot_points, cdp and mike at once, indexed by their line
// codes above.
std::array<std::vector<double>, 7> pivot_levels(std::span<const double> high, std::span<const double> low,
                                                std::span<const double> close);
std::array<std::vector<double>, 5> cdp_levels(std::span<const double> high, std::span<const double> low,
                                              std::span<const double> close);
std::array<std::vector<double>, 6> mike_levels(std::span<const double> high, std::span<const double> low,
                                               std::span<const double> close, std::size_t n);

}  // namespace tarvo::indicators::transform
