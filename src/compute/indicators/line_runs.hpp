#pragma once
// Runs of single lines kept beside the folders' lists in families.hpp.
#include <span>

#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

// The candle patterns (candles/runs.cpp).
std::span<const FamilyRow> candle_runs();

}  // namespace tarvo::indicators
