#pragma once
// Price transforms: one value per bar from that bar's prices alone, so the
// directive engine computes appended bars directly.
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

}  // namespace tarvo::indicators::transform
