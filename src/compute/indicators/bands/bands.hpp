#pragma once
// Band indicators around a rolling mean (Bollinger and acceleration bands)
// and the annualised historical volatility. Stateless batch kernels: after
// new bars the directive engine recomputes them over a lookback slice.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::indicators::bands {

// Rolling mean plus (minus) k population standard deviations over n values.
std::vector<double> boll_upper(std::span<const double> values, std::size_t n, double k);
std::vector<double> boll_lower(std::span<const double> values, std::size_t n, double k);

// Middle line of both band families: the simple moving average.
std::vector<double> accbands_middle(std::span<const double> values, std::size_t n);

// Per-bar raw acceleration-band value: the widened high (`upper`) or low.
std::vector<double> accbands_raw(std::span<const double> high, std::span<const double> low, bool upper);
std::vector<double> accbands_upper(std::span<const double> high, std::span<const double> low, std::size_t n);
std::vector<double> accbands_lower(std::span<const double> high, std::span<const double> low, std::size_t n);

// Sample standard deviation of n log returns, annualised for bars of
// `bar_minutes` minutes and `days_per_year` trading days.
std::vector<double> hv(std::span<const double> values, std::size_t n, std::int64_t bar_minutes,
                       std::int64_t days_per_year);

}  // namespace tarvo::indicators::bands
